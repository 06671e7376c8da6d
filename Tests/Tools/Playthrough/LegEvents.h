#pragma once
// What happens in a leg, as the playthrough checks it: the game is watched
// after every frame and each change a player would notice becomes one line
// (a Lumen line heard, an upgrade bought and used, a shrine lit, a continue
// from the title, a death and its respawn, a relic, the boss's defeat), with
// the leg's frame it happened on. Where the game flows fix the outcome (the
// tile a continue or a respawn lands on) a different one is a fault.
#include "Duskmere/GameData/SaveData.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "EngineCore/Coding.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace duskmere::playthrough {

struct LegEvent {
    int64_t frame = 0;
    std::string what;
    bool operator==(const LegEvent&) const = default;
    void encode(quarn::Encoder& encoder) const;
    static LegEvent decode(quarn::Decoder& decoder);
};

class LegWatch {
public:
    /// Looks at the game after the leg's frame `frame` (from 1).
    void observe(const DuskmereGame* game, int64_t frame);

    const std::vector<LegEvent>& events() const { return events_; }
    /// What broke the game's own rules, with the frame.
    const std::vector<std::string>& faults() const { return faults_; }
    /// Lumen's lines that were due while the knight stood in the hub.
    const std::set<std::string>& dueLines() const { return due_; }

private:
    void add(int64_t frame, std::string what) { events_.push_back({frame, std::move(what)}); }
    /// The tile the flows put the knight on when play resumes now.
    std::optional<Tile> expectedLanding(const DuskmereGame& game, bool afterDeath) const;

    std::vector<LegEvent> events_;
    std::vector<std::string> faults_;
    std::set<std::string> due_;
    std::optional<SaveData> last_;
    std::optional<AppState> lastState_;
    /// The landing to check on the next frame of play, and what led to it.
    std::optional<std::string> landing_;
    bool landingAfterDeath_ = false;
    std::optional<Tile> landingExpected_;
    bool dashedWithUpgrade_ = false;
    bool wasDashing_ = false;
    bool godModeSeen_ = false;
};

/// The events file of a recorded leg: a JSON array of {"frame", "event"}.
std::vector<LegEvent> readEvents(const std::filesystem::path& path);
std::string encodeEvents(const std::vector<LegEvent>& events);

/// The first difference between what a replay saw and the recording, as
/// one line naming the frame and the event expected; none when they agree.
std::optional<std::string> firstMismatch(const std::vector<LegEvent>& seen, const std::vector<LegEvent>& recorded,
                                         int64_t lastFrame);

} // namespace duskmere::playthrough

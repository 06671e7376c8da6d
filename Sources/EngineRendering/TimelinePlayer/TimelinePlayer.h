#pragma once
#include "EngineAssets/Timeline/Timeline.h"
#include "EngineCore/Coding.h"
#include "EngineRendering/TimelinePlayer/TimelineAssetSource.h"
#include "EngineRendering/TimelinePlayer/TimelineEvaluator.h"
#include "EngineScene/Reflection/FieldHints.h"
#include "EngineScene/World/Entity.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarn {

class AssetDatabase;
class World;

enum class TimelinePlaybackState : uint8_t { stopped, playing, paused, finished };

template <>
struct EnumText<TimelinePlaybackState> : EnumTextFromCases<TimelinePlaybackState> {
    static constexpr std::array<TimelinePlaybackState, 4> allCases = {
        TimelinePlaybackState::stopped, TimelinePlaybackState::playing, TimelinePlaybackState::paused,
        TimelinePlaybackState::finished};
    static std::string_view name(TimelinePlaybackState state);
};

/// An event key that fired: its name and value, its time and its track's id.
struct TimelineFiredEvent {
    std::string name;
    std::string value;
    float time = 0;
    std::string track;

    friend bool operator==(const TimelineFiredEvent&, const TimelineFiredEvent&) = default;
};

/// Plays one timeline asset on its entity. The four settings are saved; the
/// rest is run-time state kept by the timeline player system. Requests only
/// store themselves: the system carries out the latest at its next step.
struct TimelinePlayer {
    static constexpr std::string_view componentName = "TimelinePlayer";
    static FieldHintTable fieldHints();

    struct Request {
        enum class Kind : uint8_t { play, seek, pause, resume, stop, skip };
        Kind kind = Kind::play;
        /// The time of a play (none: from where it is) or of a seek.
        std::optional<float> time;

        friend bool operator==(const Request&, const Request&) = default;
    };

    /// An entity the player made and will despawn.
    struct Spawn {
        Entity entity;
        /// The world time after which it goes; infinity keeps it until the
        /// player clears its spawns; none keeps it while its sound plays.
        std::optional<double> until;
        /// It carries a dialogue the player started.
        bool dialogue = false;

        friend bool operator==(const Spawn&, const Spawn&) = default;
    };

    /// The timeline's key: a path under Assets/ or "asset:<id>".
    std::string timeline;
    bool playOnStart = true;
    /// 0 or below (or not finite) holds the clock.
    float speed = 1;
    /// Start over at the end even when the timeline does not loop.
    bool loop = false;

    float time = 0;
    TimelinePlaybackState state = TimelinePlaybackState::stopped;
    /// The event keys of the last step, in firing order.
    std::vector<TimelineFiredEvent> events;
    /// Only after the step in which playback finished (at the end or by a skip).
    bool didFinish = false;

    bool started = false;
    /// Keys have fired up to here; none: the keys at the start have not.
    std::optional<float> firedThrough;
    std::optional<Request> request;
    std::vector<Spawn> spawned;
    std::vector<Entity> dialogues;
    std::optional<Entity> waitingOn;
    bool fadeCleared = false;

    TimelinePlayer() = default;
    TimelinePlayer(std::string timeline, bool playOnStart, float speed, bool loop)
        : timeline(std::move(timeline)), playOnStart(playOnStart), speed(speed), loop(loop) {}

    friend bool operator==(const TimelinePlayer&, const TimelinePlayer&) = default;

    void play(std::optional<float> from = std::nullopt) { request = Request{Request::Kind::play, from}; }
    void seek(float to) { request = Request{Request::Kind::seek, to}; }
    void pause() { request = Request{Request::Kind::pause, std::nullopt}; }
    void resume() { request = Request{Request::Kind::resume, std::nullopt}; }
    void stop() { request = Request{Request::Kind::stop, std::nullopt}; }
    void skip() { request = Request{Request::Kind::skip, std::nullopt}; }
    /// Lets a finished timeline that holds its fade drop it.
    void clearFade() { fadeCleared = true; }

    bool isPlaying() const { return state == TimelinePlaybackState::playing; }
    bool isWaitingForDialogue() const { return waitingOn.has_value(); }
    std::optional<Entity> waitingDialogue() const { return waitingOn; }
    const std::vector<Entity>& startedDialogues() const { return dialogues; }

    /// The four settings, always all four; each optional on read.
    void encode(Encoder& encoder) const;
    static TimelinePlayer decode(Decoder& decoder);
};

/// Steps every `TimelinePlayer` of its world once a frame ("builtin.timelinePlayer"
/// at lateUpdate): requests, spawn expiry, the clock with dialogue waits,
/// loops and the end, the keys that fire (animations, sounds, effects,
/// events, dialogues) and the pose of the continuous tracks. When a player's
/// component or entity goes away, the sounds and effects it spawned are
/// despawned and its dialogues stopped at the next update. Main thread only.
class TimelinePlayerSystem {
public:
    static constexpr std::string_view systemName = "builtin.timelinePlayer";

    TimelinePlayerSystem(World& world, TimelineAssetSource source);

    World& world;
    TimelineAssetSource source;
    /// Called once per fired event, after all players have stepped.
    std::function<void(Entity, const TimelineFiredEvent&)> onEvent;

    void update();
    /// Takes the system out of its world.
    void remove();
    /// The normalized timeline for a key, read again when its revision
    /// changes (every time at revision 0); null for none.
    std::shared_ptr<const Timeline> timeline(const std::string& key);
    /// How many timelines this system has normalized.
    int64_t normalizations() const { return normalizations_; }

private:
    struct Owned {
        Entity entity;
        std::vector<TimelinePlayer::Spawn> spawned;
        std::vector<Entity> dialogues;
    };
    struct Cached {
        std::shared_ptr<const Timeline> timeline;
        int64_t revision = 0;
    };
    class Resolver;

    void step(TimelinePlayer& player, Entity entity);
    void carryOut(TimelinePlayer& player, Entity entity, const TimelinePlayer::Request& request,
                  const Timeline* timeline, Resolver& resolve);
    /// Fires the keys after `from` up to `to`; the waiting key's time when a wait began.
    std::optional<float> fire(TimelinePlayer& player, Entity entity, const Timeline& timeline,
                              std::optional<float> from, float to, Resolver& resolve);
    void skipToEnd(TimelinePlayer& player, Entity entity, const Timeline& timeline, Resolver& resolve);
    void expire(TimelinePlayer& player);
    void stopDialogues(std::vector<Entity>& dialogues);
    void despawnAll(std::vector<TimelinePlayer::Spawn>& spawned);
    void releaseOrphans();

    void playAnimation(const TimelineTrack& track, const TimelineKey& key, Entity owner, Resolver& resolve);
    std::optional<TimelinePlayer::Spawn> playSound(const TimelineTrack& track, const TimelineKey& key,
                                                   Resolver& resolve, double now);
    std::optional<TimelinePlayer::Spawn> spawnEffect(const TimelineTrack& track, const TimelineKey& key,
                                                     Resolver& resolve, double now);
    std::optional<std::pair<Entity, bool>> startDialogue(const TimelineTrack& track, const TimelineKey& key,
                                                         Entity owner, Resolver& resolve);

    std::unordered_map<std::string, Cached> cache_;
    std::map<uint32_t, Owned> owned_;
    std::vector<TimelineKeyRef> fired_;
    std::vector<std::pair<Entity, TimelineFiredEvent>> frameEvents_;
    int64_t normalizations_ = 0;
};

/// Adds the timeline player system with the source; null when the world
/// already has a system of that name.
std::shared_ptr<TimelinePlayerSystem> addTimelinePlayers(World& world, TimelineAssetSource source);
/// The same over whatever database `assets` answers at each lookup.
std::shared_ptr<TimelinePlayerSystem> addTimelinePlayers(World& world,
                                                         std::function<std::shared_ptr<AssetDatabase>()> assets);
/// Every player's events of its last step, players in store order.
std::vector<std::pair<Entity, TimelineFiredEvent>> timelineEvents(const World& world);

} // namespace quarn

#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// One named clip of a sprite animator.
struct SpriteClip {
    std::string name;
    /// Plays once and then stays on its last frame, instead of looping.
    bool playsOnce = false;

    bool operator==(const SpriteClip&) const = default;
};

/// Plays named sprite clips on its entity. Only the playing state lives here
/// so far: nothing advances `time` or fills `events` yet, and the component
/// is neither drawn nor saved.
struct SpriteAnimator {
    static constexpr std::string_view componentName = "SpriteAnimator";
    static constexpr bool isSerialized = false;

    std::vector<SpriteClip> clips;
    /// The clip playing, or none.
    std::optional<std::string> current;
    /// Seconds into the current clip.
    float time = 0;
    float speed = 1;
    bool isPlaying = false;
    bool isFinished = false;
    /// Set in the step in which a clip that plays once ends.
    bool justFinished = false;
    /// The clip events passed in the latest step.
    std::vector<std::string> events;
    /// The last frame index whose events were raised; -1 before the first.
    int64_t lastTick = -1;

    bool operator==(const SpriteAnimator&) const = default;

    /// Starts the clip from its beginning; nothing when that clip already
    /// plays and has not finished, unless `restart`.
    void play(std::string_view name, bool restart = false);
};

} // namespace quarn

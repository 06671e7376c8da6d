#pragma once
#include "EngineAssets/Sprites/PixelSprite.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineScene/World/Entity.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class World;
struct SpriteSheet;

/// How a clip's steps repeat; written as its text.
enum class SpriteLoopMode : uint8_t { loop, once, pingPong };

template <>
struct EnumText<SpriteLoopMode> : EnumTextFromCases<SpriteLoopMode> {
    static constexpr std::array<SpriteLoopMode, 3> allCases = {SpriteLoopMode::loop, SpriteLoopMode::once,
                                                               SpriteLoopMode::pingPong};
    static std::string_view name(SpriteLoopMode mode);
};

/// The loop mode of a pixel-sprite tag.
SpriteLoopMode spriteLoopMode(PixelSprite::TagMode mode);

/// A named point of a clip: `step` indexes the clip's frames list.
struct SpriteClipEvent {
    int64_t step = 0;
    std::string name;

    SpriteClipEvent() = default;
    SpriteClipEvent(int64_t step, std::string name) : step(step), name(std::move(name)) {}
    bool operator==(const SpriteClipEvent&) const = default;

    /// Both keys are required.
    void encode(Encoder& encoder) const;
    static SpriteClipEvent decode(Decoder& decoder);
};

/// A named run of atlas frames stepped `fps` times a second.
struct SpriteClip {
    std::string name;
    std::vector<int64_t> frames;
    float fps = 0;
    SpriteLoopMode mode = SpriteLoopMode::loop;
    std::vector<SpriteClipEvent> events;

    SpriteClip() = default;
    SpriteClip(std::string name, std::vector<int64_t> frames, float fps, SpriteLoopMode mode = SpriteLoopMode::loop,
               std::vector<SpriteClipEvent> events = {})
        : name(std::move(name)), frames(std::move(frames)), fps(fps), mode(mode), events(std::move(events)) {}
    bool operator==(const SpriteClip&) const = default;

    /// Whole steps elapsed by that time: floor(fps × max(time, 0)); 0 when
    /// fps is not above 0 or the product is not a finite 64-bit value.
    int64_t tick(float at) const;
    /// The index into `frames` for a tick.
    int64_t step(int64_t atTick) const;
    /// The atlas frame at that time; none without frames.
    std::optional<int64_t> frame(float at) const;
    /// Only a `once` clip whose tick has reached its frame count.
    bool isFinished(float at) const;
    /// Seconds of one pass (one period for `pingPong`); 0 when fps is not above 0.
    float duration() const;
    /// One clip per clip of the sheet, in order.
    static std::vector<SpriteClip> clips(const SpriteSheet& from);

    /// All five keys are required; "fps" must be finite.
    void encode(Encoder& encoder) const;
    static SpriteClip decode(Decoder& decoder);
};

/// Plays one of its entity's clips on the entity's `Sprite`. Main thread only.
struct SpriteAnimator {
    static constexpr std::string_view componentName = "SpriteAnimator";
    static constexpr bool isSerialized = true;

    using EventCallback = std::function<void(Entity, const std::string&)>;

    std::vector<SpriteClip> clips;
    /// The clip playing, or none.
    std::optional<std::string> current;
    /// Seconds into the current clip.
    float time = 0;
    float speed = 1;
    bool isPlaying = true;
    // Not saved: rebuilt when read.
    bool isFinished = false;
    /// True for the one advance in which a `once` clip reached its end.
    bool justFinished = false;
    /// The events raised by the latest advance, in order.
    std::vector<std::string> events;
    /// The last tick examined for events; -1 before the first advance after `play`.
    int64_t lastTick = -1;

    SpriteAnimator() = default;
    /// Without `current`, the first clip's name.
    explicit SpriteAnimator(std::vector<SpriteClip> clips, std::optional<std::string> current = std::nullopt,
                            float speed = 1, bool isPlaying = true);

    bool operator==(const SpriteAnimator&) const = default;

    /// The first clip named `current`.
    const SpriteClip* currentClip() const;

    /// Starts the clip from its beginning; nothing when that clip is
    /// already current and not finished (paused or not), unless `restart`.
    void play(std::string_view name, bool restart = false);

    /// Moves time on by dt × speed and raises the events of the ticks
    /// passed, at most one period of them; the atlas frame to show, or none.
    std::optional<int64_t> advance(float dt);

    /// Advances every animator that has a `Sprite` and writes its frame;
    /// the callback gets each raised event after the walk has ended.
    static void update(World& world, float dt, const EventCallback& onEvent = {});

    /// "clips", "time", "speed" and "isPlaying" always, "current" when set.
    void encode(Encoder& encoder) const;
    /// Every key may be missing; clips and their events must be whole.
    static SpriteAnimator decode(Decoder& decoder);
};

// Inline: the animation step calls these for every animator.
inline int64_t SpriteClip::tick(float at) const {
    if (!(fps > 0)) return 0;
    // A rate or time past the 64-bit range (or NaN) has no step count: hold the first.
    return floorToInt64(fps * std::max(at, 0.0f)).value_or(0);
}

inline int64_t SpriteClip::step(int64_t atTick) const {
    const int64_t n = int64_t(frames.size());
    if (n < 2) return 0;
    switch (mode) {
    case SpriteLoopMode::loop: {
        const int64_t r = atTick % n;
        return r < 0 ? r + n : r;
    }
    case SpriteLoopMode::once: return std::clamp<int64_t>(atTick, 0, n - 1);
    case SpriteLoopMode::pingPong: {
        const int64_t period = 2 * n - 2;
        int64_t r = atTick % period;
        if (r < 0) r += period;
        return r < n ? r : period - r;
    }
    }
    return 0;
}

/// A system at `update` that runs `SpriteAnimator::update` with the world's
/// scaled time step.
void addSpriteAnimationSystem(World& world, std::string name, SpriteAnimator::EventCallback onEvent = {});

} // namespace quarn

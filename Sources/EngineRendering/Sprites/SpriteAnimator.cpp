/*
 * Turns elapsed time into the atlas frame a sprite shows, and saves and reads clips and animators.
 * An update moves the time of the animators paired with a sprite, maps it to a whole tick, then to
 * an index into the clip's frames, and puts that frame number into the sprite. lastTick links one
 * advance to the next: only ticks above it can still raise events. play resets it along with the
 * time and the finished flags, while decode derives it from the saved time.
 */
#include "EngineRendering/Sprites/SpriteAnimator.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineAssets/Sprites/SpriteSheet.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineRendering/Sprites/Sprite.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quarn {

std::string_view EnumText<SpriteLoopMode>::name(SpriteLoopMode mode) {
    switch (mode) {
    case SpriteLoopMode::loop: return "loop";
    case SpriteLoopMode::once: return "once";
    case SpriteLoopMode::pingPong: return "pingPong";
    }
    // Reached only by a value outside the three enumerators; the switch has no default.
    return "loop";
}

SpriteLoopMode spriteLoopMode(PixelSprite::TagMode mode) {
    switch (mode.value) {
    case PixelSprite::TagMode::loop: return SpriteLoopMode::loop;
    case PixelSprite::TagMode::once: return SpriteLoopMode::once;
    case PixelSprite::TagMode::pingPong: return SpriteLoopMode::pingPong;
    }
    return SpriteLoopMode::loop;
}

// MARK: Clip events

void SpriteClipEvent::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(step, "step");
    c.encode(name, "name");
}

SpriteClipEvent SpriteClipEvent::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    SpriteClipEvent event;
    event.step = c.decode<int64_t>("step");
    event.name = c.decode<std::string>("name");
    return event;
}

// MARK: Clips

std::optional<int64_t> SpriteClip::frame(float at) const {
    if (frames.empty()) return std::nullopt;
    // With at least one frame, step stays within 0 to size - 1 in each mode, so the index needs no
    // further check. An empty list has to be turned away first, because step answers 0 for it as
    // well.
    return frames[std::size_t(step(tick(at)))];
}

bool SpriteClip::isFinished(float at) const {
    return mode == SpriteLoopMode::once && tick(at) >= int64_t(frames.size());
}

float SpriteClip::duration() const {
    if (!(fps > 0)) return 0;
    const int64_t n = int64_t(frames.size());
    // A ping-pong pass does not repeat its two end frames: 4 frames play as 0 1 2 3 2 1, which is
    // 2 * 4 - 2 = 6 steps, or 0.5 s at 12 fps. The lower bound of 1 covers lists of one frame or
    // none, which count as a single step.
    const int64_t steps = mode == SpriteLoopMode::pingPong ? std::max<int64_t>(2 * n - 2, 1) : std::max<int64_t>(n, 1);
    return float(steps) / fps;
}

std::vector<SpriteClip> SpriteClip::clips(const SpriteSheet& from) {
    std::vector<SpriteClip> result;
    result.reserve(from.clips.size());
    for (const SpriteSheetClip& clip : from.clips) {
        std::vector<SpriteClipEvent> events;
        events.reserve(clip.events.size());
        for (const SpriteSheetClip::Event& e : clip.events) events.emplace_back(e.step, e.name);
        result.emplace_back(clip.name, clip.frames, clip.fps, spriteLoopMode(clip.mode), std::move(events));
    }
    return result;
}

void SpriteClip::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encode(frames, "frames");
    c.encode(fps, "fps");
    c.encode(mode, "mode");
    c.encode(events, "events");
}

namespace {

void refuseNonFiniteSpriteNumber(KeyedDecodingContainer& c, const char* key, float value) {
    if (std::isfinite(value)) return;
    // The key is added to the container's path so that the error points at the number itself, not
    // at the clip around it.
    CodingPath path = c.codingPath();
    path.push_back(CodingKey(key));
    throw DecodingError::dataCorrupted(std::move(path), "A number here must be finite.");
}

} // namespace

SpriteClip SpriteClip::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    SpriteClip clip;
    clip.name = c.decode<std::string>("name");
    clip.frames = c.decode<std::vector<int64_t>>("frames");
    clip.fps = c.decode<float>("fps");
    refuseNonFiniteSpriteNumber(c, "fps", clip.fps);
    clip.mode = c.decode<SpriteLoopMode>("mode");
    clip.events = c.decode<std::vector<SpriteClipEvent>>("events");
    return clip;
}

// MARK: Animator

SpriteAnimator::SpriteAnimator(std::vector<SpriteClip> clips, std::optional<std::string> current, float speed,
                               bool isPlaying)
    : clips(std::move(clips)), current(std::move(current)), speed(speed), isPlaying(isPlaying) {
    // The parameters share the members' names and have been moved from by now, so this-> is needed
    // to reach the stored values.
    if (!this->current && !this->clips.empty()) this->current = this->clips.front().name;
}

const SpriteClip* SpriteAnimator::currentClip() const {
    if (!current) return nullptr;
    for (const SpriteClip& clip : clips)
        if (clip.name == *current) return &clip;
    return nullptr;
}

void SpriteAnimator::play(std::string_view name, bool restart) {
    if (!restart && current && *current == name && !isFinished) return;
    // The name is not checked against the clips. With an unknown one currentClip finds nothing,
    // and advance returns none until another clip is chosen.
    current = std::string(name);
    time = 0;
    isPlaying = true;
    isFinished = false;
    justFinished = false;
    events.clear();
    // Tick 0 lies above -1, so events on the first step are raised by the first advance.
    lastTick = -1;
}

std::optional<int64_t> SpriteAnimator::advance(float dt) {
    // Cleared ahead of the early returns, so an advance without a usable clip does not show the
    // previous advance's events again.
    events.clear();
    justFinished = false;
    const SpriteClip* clip = currentClip();
    if (!clip) return std::nullopt;
    const int64_t n = int64_t(clip->frames.size());
    if (n == 0) return std::nullopt;
    if (isPlaying && !isFinished) {
        const float moved = time + dt * speed;
        // A step that is not finite leaves time where it was.
        if (std::isfinite(moved)) time = moved;
    }
    const int64_t tick = clip->tick(time);
    // step holds a finished `once` clip on its last index, so without this cap each later tick
    // would raise the last step's events again.
    const int64_t target = clip->mode == SpriteLoopMode::once ? std::min(tick, n - 1) : tick;
    // False while the same tick is still showing, and also when a negative speed runs time
    // backwards: lastTick is never lowered here, so ticks already examined stay silent.
    if (lastTick < target) {
        // Most clips carry no events: no need to walk the ticks passed.
        if (!clip->events.empty()) {
            const int64_t period = clip->mode == SpriteLoopMode::pingPong ? std::max<int64_t>(2 * n - 2, 1) : n;
            // After a long pause only the latest period is walked. For a loop of 4 frames with
            // lastTick 2 and target 11, first is max(3, 8) = 8, so ticks 8 to 11 visit each step
            // once.
            const int64_t first = std::max(lastTick + 1, target - period + 1);
            for (int64_t t = first; t <= target; ++t) {
                const int64_t step = clip->step(t);
                for (const SpriteClipEvent& event : clip->events)
                    if (event.step == step) events.push_back(event.name);
            }
        }
        lastTick = target;
    }
    // Tests the uncapped tick, which gives the last frame its full time. With 3 frames at 2 fps
    // that frame appears at 1.0 s and the clip finishes at 1.5 s, when tick reaches 3.
    if (clip->mode == SpriteLoopMode::once && !isFinished && tick >= n) {
        isFinished = true;
        justFinished = true;
    }
    return clip->frames[std::size_t(clip->step(tick))];
}

void SpriteAnimator::update(World& world, float dt, const EventCallback& onEvent) {
    // Holds copies of the names, so they outlive changes a callback makes to the animators they
    // came from.
    std::vector<std::pair<Entity, std::string>> raised;
    // In place and in one batch on this thread: the plain mutating query
    // copies every animator, clips and all, in case the body throws.
    world.parallelQueryMutating<SpriteAnimator, Sprite>(
        std::numeric_limits<int64_t>::max(), "SpriteAnimator.update", JobSystem::shared(),
        [&](Entity entity, SpriteAnimator& animator, Sprite& sprite) {
            // Without a frame to show, the sprite keeps the one it has.
            if (std::optional<int64_t> frame = animator.advance(dt)) sprite.frame = *frame;
            if (onEvent)
                for (const std::string& name : animator.events) raised.emplace_back(entity, name);
        });
    // After the walk, so a callback may add, remove and despawn freely.
    for (const auto& [entity, name] : raised) onEvent(entity, name);
}

void SpriteAnimator::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(clips, "clips");
    c.encodeIfPresent(current, "current");
    c.encode(time, "time");
    c.encode(speed, "speed");
    c.encode(isPlaying, "isPlaying");
}

SpriteAnimator SpriteAnimator::decode(Decoder& decoder) {
    using componentCoding::readDefaulted;
    using componentCoding::readFinite;
    KeyedDecodingContainer c = decoder.container();
    SpriteAnimator animator;
    readDefaulted(c, "clips", animator.clips);
    readDefaulted(c, "current", animator.current);
    // Has to come before currentClip is asked below, or lastTick would be set as if there were no
    // clip.
    if (!animator.current && !animator.clips.empty()) animator.current = animator.clips.front().name;
    readFinite(c, "time", animator.time);
    readFinite(c, "speed", animator.speed);
    readDefaulted(c, "isPlaying", animator.isPlaying);
    // The step shown when saved raises its events again on the first advance.
    const SpriteClip* clip = animator.currentClip();
    // At 4 fps a saved time of 2.5 s is tick 10, so lastTick becomes 9 and tick 10 counts as new.
    animator.lastTick = clip ? clip->tick(animator.time) - 1 : -1;
    return animator;
}

void addSpriteAnimationSystem(World& world, std::string name, SpriteAnimator::EventCallback onEvent) {
    world.addSystem(std::move(name), SystemStage::update, [onEvent = std::move(onEvent)](World& w) {
        SpriteAnimator::update(w, w.time.delta, onEvent);
    });
}

} // namespace quarn

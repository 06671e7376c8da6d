#include "EngineRendering/Animation/Tween.h"

#include "EngineCore/Threads/MainThread.h"

#include <algorithm>

namespace quarn {

Tween::Tween(Made, float duration, float delay, Easing ease, int64_t repeatCount, bool yoyo, std::function<void()> begin,
             std::function<void(float)> apply, std::function<bool()> isTargetAlive)
    : checksTarget_(bool(isTargetAlive)), duration(duration > 0 ? duration : 0), delay(delay > 0 ? delay : 0),
      ease(ease), yoyo(yoyo), repeatCount(repeatCount), apply_(std::move(apply)),
      isTargetAlive_(std::move(isTargetAlive)), begin_(std::move(begin)) {}

std::optional<float> Tween::totalDuration() const {
    if (repeatCount < 0) return std::nullopt;
    // As floats, so that the largest count does not overflow when one is added.
    return duration * (float(repeatCount) + 1);
}

bool Tween::advance(float dt) {
    if (finished_) return true;
    if (checksTarget_ && !isTargetAlive_()) {
        finish();
        return true;
    }
    if (isPaused) return false;
    elapsed_ += dt * timeScale;
    const float t = elapsed_ - delay;
    if (!(t >= 0)) return false;
    if (!started_) {
        started_ = true;
        if (begin_) begin_();
    }

    int64_t cycle = 0;
    float progress = 1;
    bool done = true;
    if (!(duration > 0)) {
        // One application of the end, whatever the repeats say.
    } else if (ending_) {
        cycle = repeatCount;
    } else {
        const float cycles = t / duration;
        if (repeatCount >= 0 && cycles >= float(repeatCount) + 1) {
            cycle = repeatCount;
        } else if (cycles < 9223372036854775808.0f) {
            // Never negative here (t ≥ 0, duration > 0), so truncation is
            // the floor, and much cheaper than a float floor on this path.
            cycle = int64_t(cycles);
            progress = cycles - float(cycle);
            done = false;
        }
        // A time too large for a cycle count (or NaN) ends the tween at
        // progress 1.
    }
    const bool backwards = yoyo && cycle % 2 != 0;
    const float v = ease(backwards ? 1 - progress : progress);
    if (apply_) apply_(v);
    if (onUpdate) onUpdate(v);
    if (done) {
        finish();
        if (onComplete) onComplete();
    }
    return finished_;
}

void Tween::complete() {
    if (repeatCount < 0 || finished_) return;
    elapsed_ = duration * (float(repeatCount) + 1) + delay;
    ending_ = true;
    advance(0);
}

std::shared_ptr<Tween> TweenSystem::add(float duration, float delay, Easing ease, int64_t repeatCount, bool yoyo,
                                        std::function<void()> begin, std::function<void(float)> apply,
                                        std::function<bool()> isTargetAlive) {
    // One block for the tween and its count, so that an update walks fewer lines.
    auto tween = std::make_shared<Tween>(Tween::Made{}, duration, delay, ease, repeatCount, yoyo, std::move(begin),
                                         std::move(apply), std::move(isTargetAlive));
    tweens_.push_back(tween);
    return tween;
}

void TweenSystem::update(float dt) {
    assertMainThread("TweenSystem.update");
    // The list is walked by position up to its length at the start: tweens
    // made by callbacks are appended past it, and a `cancelAll` from a
    // callback moves the list aside and ends the pass, since every tween
    // still to come is finished.
    const size_t count = tweens_.size();
    const uint64_t finishesBefore = Tween::finishes_.load(std::memory_order_relaxed);
    bool anyFinished = false;
    updating_ = true;
    cancelledDuringUpdate_ = false;
    for (size_t i = 0; i < count && !cancelledDuringUpdate_; ++i) anyFinished |= tweens_[i]->advance(dt);
    updating_ = false;
    retired_.clear();
    // A tween is finished only if it was when walked or ended since the pass
    // began (a callback may end one already walked or one made meanwhile).
    if (anyFinished || Tween::finishes_.load(std::memory_order_relaxed) != finishesBefore)
        std::erase_if(tweens_, [](const std::shared_ptr<Tween>& t) { return t->isFinished(); });
}

void TweenSystem::cancelAll() {
    for (const std::shared_ptr<Tween>& t : tweens_) t->cancel();
    if (updating_) {
        // The tween whose callback called this is still running; keep every
        // object alive until the pass is over.
        retired_.insert(retired_.end(), std::make_move_iterator(tweens_.begin()),
                        std::make_move_iterator(tweens_.end()));
        cancelledDuringUpdate_ = true;
    }
    tweens_.clear();
}

void addTweenSystem(World& world, std::shared_ptr<TweenSystem> system, std::string name) {
    world.addSystem(std::move(name), SystemStage::update,
                    [system = std::move(system)](World& w) { system->update(w.time.delta); });
}

} // namespace quarn

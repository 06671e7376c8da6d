#pragma once
#include "EngineAssets/Animation/Animatable.h"
#include "EngineAssets/Animation/AnimationCurve.h"
#include "EngineAssets/Animation/Easing.h"
#include "EngineScene/World/World.h"

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace quarn {

class TweenSystem;

/// A code-driven interpolation: after its delay it runs `repeatCount + 1`
/// cycles of `duration` seconds (for ever when the count is negative),
/// eased, odd cycles backwards with `yoyo`. Made by a `TweenSystem`, which
/// advances it; nothing about it is saved. Main thread only.
class Tween {
    // What every advance reads comes first, so that a tween's hot state
    // shares as few cache lines as it can.
    float elapsed_ = 0;
    bool finished_ = false;
    bool started_ = false;
    // Set by `complete()`, so that its jump ends the tween however the end
    // time rounds.
    bool ending_ = false;
    // Whether a target check was given: fixed at creation and kept here, so
    // that a steady advance reads no function object it does not call.
    bool checksTarget_ = false;

public:
    /// Seconds of one cycle.
    float duration = 0;
    /// Seconds before the first cycle.
    float delay = 0;
    Easing ease = Easing::linear;
    /// Odd cycles run backwards.
    bool yoyo = false;
    /// A paused tween keeps its place and gathers no time.
    bool isPaused = false;
    /// Factor on every time step.
    float timeScale = 1;
    /// Cycles after the first; negative repeats for ever.
    int64_t repeatCount = 0;

    /// Called with the eased value after every application.
    std::function<void(float)> onUpdate;

private:
    std::function<void(float)> apply_;

public:
    /// Called once when the tween reaches its end (not when cancelled).
    std::function<void()> onComplete;

    /// Scaled time gathered, the delay included.
    float elapsed() const { return elapsed_; }
    /// Set when the tween has ended, was cancelled or lost its target.
    bool isFinished() const { return finished_; }
    /// Set when the delay has passed for the first time.
    bool hasStarted() const { return started_; }
    /// `duration` × (`repeatCount` + 1), the delay not included; none when
    /// it repeats for ever.
    std::optional<float> totalDuration() const;

    /// Advances by a time step and applies the value; answers whether the
    /// tween is finished. A step past the end applies the end value once.
    bool advance(float dt);
    /// Ends the tween: no callback runs and nothing is applied.
    void cancel() {
        if (!finished_) finish();
    }
    /// Jumps to the end of a tween that does not repeat for ever and is not
    /// finished: the end value is applied and `onComplete` runs (at the next
    /// advance when the tween is paused).
    void complete();

    /// Only a `TweenSystem` makes tweens: it alone can name this.
    class Made {
        friend class TweenSystem;
        Made() = default;
    };
    Tween(Made, float duration, float delay, Easing ease, int64_t repeatCount, bool yoyo, std::function<void()> begin,
          std::function<void(float)> apply, std::function<bool()> isTargetAlive);

private:
    friend class TweenSystem;
    void finish() {
        finished_ = true;
        finishes_.fetch_add(1, std::memory_order_relaxed);
    }

    std::function<bool()> isTargetAlive_;
    std::function<void()> begin_;
    // Tweens ended anywhere, so that an update in which none ended skips its
    // sweep of the list.
    static inline std::atomic<uint64_t> finishes_{0};
};

/// Holds running tweens in creation order, advances them and drops the
/// finished ones. Callbacks may create, cancel or complete tweens (this
/// system's too) while it advances. Main thread only.
class TweenSystem {
public:
    TweenSystem() = default;
    TweenSystem(const TweenSystem&) = delete;
    TweenSystem& operator=(const TweenSystem&) = delete;

    const std::vector<std::shared_ptr<Tween>>& tweens() const { return tweens_; }
    int64_t count() const { return int64_t(tweens_.size()); }

    /// From one value to another; `apply` receives the interpolated value.
    /// (Any callable taking a V; it is kept as given, not wrapped twice.)
    template <Animatable V, class Apply>
        requires std::invocable<Apply&, V>
    std::shared_ptr<Tween> tween(V from, std::type_identity_t<V> to, float duration, float delay, Easing ease,
                                 int64_t repeatCount, bool yoyo, Apply apply) {
        return add(duration, delay, ease, repeatCount, yoyo, nullptr,
                   [from, to, apply = std::move(apply)](float v) mutable { apply(AnimatableTraits<V>::lerp(from, to, v)); },
                   nullptr);
    }

    /// To a value from whatever `get` answers when the delay has passed.
    template <Animatable V>
    std::shared_ptr<Tween> tween(V to, float duration, float delay, Easing ease, int64_t repeatCount, bool yoyo,
                                 std::type_identity_t<std::function<V()>> get,
                                 std::type_identity_t<std::function<void(V)>> apply) {
        auto start = std::make_shared<V>(to);
        return add(duration, delay, ease, repeatCount, yoyo, [start, get = std::move(get)] { *start = get(); },
                   [start, to, apply = std::move(apply)](float v) { apply(AnimatableTraits<V>::lerp(*start, to, v)); },
                   nullptr);
    }

    /// A member of an object, which the tween keeps alive.
    template <class Object, Animatable V>
    std::shared_ptr<Tween> tween(std::shared_ptr<Object> object, V Object::*member, std::type_identity_t<V> to,
                                 float duration, float delay, Easing ease, int64_t repeatCount, bool yoyo) {
        return tween<V>(
            to, duration, delay, ease, repeatCount, yoyo, [object, member] { return (*object).*member; },
            [object, member](V value) { (*object).*member = value; });
    }

    /// A field of an entity's component. The start is the field when the
    /// delay has passed (the target itself without a component); writes go
    /// through `World::modify`, and the tween ends silently once the entity
    /// has no such component. The world must outlive the tween.
    template <Component C, Animatable V>
    std::shared_ptr<Tween> tween(V C::*member, Entity entity, World& world, std::type_identity_t<V> to, float duration,
                                 float delay, Easing ease, int64_t repeatCount, bool yoyo) {
        World* w = &world;
        auto start = std::make_shared<V>(to);
        return add(
            duration, delay, ease, repeatCount, yoyo,
            [start, member, entity, w, to] {
                const C* c = w->find<C>(entity);
                *start = c ? c->*member : to;
            },
            [start, member, entity, w, to](float v) {
                V value = AnimatableTraits<V>::lerp(*start, to, v);
                w->modify<C>(entity, [&](C& c) { c.*member = value; });
            },
            [entity, w] { return w->has<C>(entity); });
    }

    /// Plays a curve from its first key to its last; `speed` (at least
    /// 0.000001) divides its duration.
    template <Animatable V>
    std::shared_ptr<Tween> play(AnimationCurve<V> curve, float speed, float delay, Easing ease, int64_t repeatCount,
                                bool yoyo, std::type_identity_t<std::function<void(V)>> apply) {
        const float rate = speed > 1e-6f ? speed : 1e-6f;
        const float duration = curve.duration() / rate;
        return add(duration, delay, ease, repeatCount, yoyo, nullptr,
                   [curve = std::move(curve), apply = std::move(apply)](float v) {
                       apply(curve.evaluate(curve.startTime() + v * curve.duration()));
                   },
                   nullptr);
    }

    /// Advances the tweens as they stand when the update begins (tweens made
    /// meanwhile wait for the next update), then drops the finished ones.
    void update(float dt);
    /// Ends every tween without callbacks and empties the list.
    void cancelAll();

private:
    std::shared_ptr<Tween> add(float duration, float delay, Easing ease, int64_t repeatCount, bool yoyo,
                               std::function<void()> begin, std::function<void(float)> apply,
                               std::function<bool()> isTargetAlive);

    std::vector<std::shared_ptr<Tween>> tweens_;
    // While an update runs: the tweens a `cancelAll` took off the list, kept
    // alive until the pass is over.
    std::vector<std::shared_ptr<Tween>> retired_;
    bool updating_ = false;
    bool cancelledDuringUpdate_ = false;
};

/// Adds a system of the given name at the update stage that advances the
/// tween system by the world's frame time. The world's system keeps the
/// tween system alive; the name must be free, as every system name.
void addTweenSystem(World& world, std::shared_ptr<TweenSystem> system, std::string name);

} // namespace quarn

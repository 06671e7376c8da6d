#pragma once
#include "EngineCore/Coding.h"

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quarn {

/// A named value that steers an animator's state machine: a float that
/// blend spaces, state speeds and `greater`/`less` tests read, a bool, or
/// a trigger that the transition firing on it clears. Its kind is the kind
/// of its latest value.
struct AnimationParameter {
    /// The trigger case's payload: whether it is set.
    struct Trigger {
        bool isSet = false;
        bool operator==(const Trigger&) const = default;
    };

    std::variant<float, bool, Trigger> value;

    AnimationParameter() = default;
    static AnimationParameter makeFloat(float v) { return AnimationParameter(v); }
    static AnimationParameter makeBool(bool v) { return AnimationParameter(v); }
    static AnimationParameter makeTrigger(bool isSet) { return AnimationParameter(Trigger{isSet}); }

    const float* asFloat() const { return std::get_if<float>(&value); }
    const bool* asBool() const { return std::get_if<bool>(&value); }
    const Trigger* asTrigger() const { return std::get_if<Trigger>(&value); }
    /// Whether both hold the same kind.
    bool sameKind(const AnimationParameter& other) const { return value.index() == other.value.index(); }

    /// Same case and equal payload; a NaN float equals nothing.
    bool operator==(const AnimationParameter&) const = default;

    /// {"float": {"_0": n}}, {"bool": {"_0": b}} or {"trigger": {"_0": b}}.
    void encode(Encoder& encoder) const;
    static AnimationParameter decode(Decoder& decoder);

private:
    template <class T>
    explicit AnimationParameter(T v) : value(v) {}
};

/// An animator's parameters by name.
using AnimationParameters = std::map<std::string, AnimationParameter, std::less<>>;

/// A test of one parameter that a transition requires.
struct AnimationCondition {
    struct Greater {
        float threshold;
        bool operator==(const Greater&) const = default;
    };
    struct Less {
        float threshold;
        bool operator==(const Less&) const = default;
    };
    struct IsTrue {
        bool operator==(const IsTrue&) const = default;
    };
    struct IsFalse {
        bool operator==(const IsFalse&) const = default;
    };
    struct Triggered {
        bool operator==(const Triggered&) const = default;
    };
    /// What must hold. A missing parameter, or one of another kind, fails
    /// every test; a NaN float is neither greater nor less than anything.
    struct Test {
        std::variant<Greater, Less, IsTrue, IsFalse, Triggered> value;
        bool operator==(const Test&) const = default;

        /// {"greater": {"_0": t}}, {"less": {"_0": t}}, {"isTrue": {}},
        /// {"isFalse": {}} or {"triggered": {}}.
        void encode(Encoder& encoder) const;
        static Test decode(Decoder& decoder);
    };

    std::string parameter;
    Test test;

    AnimationCondition() = default;
    AnimationCondition(std::string parameter, Test test) : parameter(std::move(parameter)), test(test) {}
    static AnimationCondition greater(std::string parameter, float threshold) {
        return {std::move(parameter), Test{Greater{threshold}}};
    }
    static AnimationCondition less(std::string parameter, float threshold) {
        return {std::move(parameter), Test{Less{threshold}}};
    }
    static AnimationCondition isTrue(std::string parameter) { return {std::move(parameter), Test{IsTrue{}}}; }
    static AnimationCondition isFalse(std::string parameter) { return {std::move(parameter), Test{IsFalse{}}}; }
    static AnimationCondition triggered(std::string parameter) { return {std::move(parameter), Test{Triggered{}}}; }

    /// Whether the test holds on the parameters, looked up by exact name.
    bool holds(const AnimationParameters& parameters) const;
    bool isTriggerTest() const { return std::holds_alternative<Triggered>(test.value); }

    bool operator==(const AnimationCondition&) const = default;

    /// {"parameter", "test"}, both required.
    void encode(Encoder& encoder) const;
    static AnimationCondition decode(Decoder& decoder);
};

/// A move of the state machine from one state (or any) to another, when
/// every condition holds and the exit time, if any, is reached.
struct AnimationTransition {
    /// The state it leaves; none means any state.
    std::optional<std::string> from;
    /// The state it enters.
    std::string to;
    std::vector<AnimationCondition> conditions;
    /// The current state's normalised time at or after which it may fire;
    /// on a looping state, at each crossing of it plus a whole cycle.
    std::optional<float> exitTime;
    /// Seconds of cross-fade into the target; 0 or less switches at once.
    float duration = 0;
    /// Lets an any-state transition re-enter the playing state.
    bool canTransitionToSelf = false;

    AnimationTransition() = default;
    AnimationTransition(std::optional<std::string> from, std::string to, std::vector<AnimationCondition> conditions,
                        std::optional<float> exitTime, float duration, bool canTransitionToSelf)
        : from(std::move(from)), to(std::move(to)), conditions(std::move(conditions)), exitTime(exitTime),
          duration(duration), canTransitionToSelf(canTransitionToSelf) {}

    /// Whether every condition holds and the time condition is met, for a
    /// current state that does or does not loop, whose normalised time went
    /// from `previousTime` to `time`. Without conditions and without an exit
    /// time it never holds. (Which states it connects is the caller's.)
    bool isReady(const AnimationParameters& parameters, bool loops, float previousTime, float time) const;

    bool operator==(const AnimationTransition&) const = default;

    /// Every field, "from" and "exitTime" only when present; those two read
    /// as absent when missing, every other key is required.
    void encode(Encoder& encoder) const;
    static AnimationTransition decode(Decoder& decoder);
};

} // namespace quarn

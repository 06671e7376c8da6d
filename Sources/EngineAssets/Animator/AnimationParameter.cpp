/*
 * Stores parameters, conditions and transitions as keyed data and decides when a transition may
 * fire. A transition asks each of its conditions in turn, and a condition finds its parameter by
 * name and compares the value with its test. Evaluation only reads the parameters, so a set
 * trigger stays set here. Values with several cases are written as an object with one key naming
 * the case, and are read back by that key's place in a list.
 */
#include "EngineAssets/Animator/AnimationParameter.h"

#include "EngineAssets/Animator/PayloadCaseCoding.h"

#include <cmath>

namespace quarn {

void AnimationParameter::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    if (const float* f = asFloat()) {
        c.nestedContainer("float").encode(*f, unlabelledPayloadKey);
    } else if (const bool* b = asBool()) {
        c.nestedContainer("bool").encode(*b, unlabelledPayloadKey);
    } else {
        // With float and bool ruled out the variant holds a Trigger, so the pointer is not null.
        c.nestedContainer("trigger").encode(asTrigger()->isSet, unlabelledPayloadKey);
    }
}

AnimationParameter AnimationParameter::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    // The result indexes the list of names, so the list and the case labels must stay in the same
    // order; the last name is handled by default.
    switch (decodePayloadCase(c, {"float", "bool", "trigger"}, "AnimationParameter")) {
    case 0: return makeFloat(c.nestedContainer("float").decode<float>(unlabelledPayloadKey));
    case 1: return makeBool(c.nestedContainer("bool").decode<bool>(unlabelledPayloadKey));
    default: return makeTrigger(c.nestedContainer("trigger").decode<bool>(unlabelledPayloadKey));
    }
}

void AnimationCondition::Test::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    if (const Greater* g = std::get_if<Greater>(&value)) {
        c.nestedContainer("greater").encode(g->threshold, unlabelledPayloadKey);
    } else if (const Less* l = std::get_if<Less>(&value)) {
        c.nestedContainer("less").encode(l->threshold, unlabelledPayloadKey);
    } else if (std::holds_alternative<IsTrue>(value)) {
        // Opening the nested container is the whole write: it gives the case its empty object.
        c.nestedContainer("isTrue");
    } else if (std::holds_alternative<IsFalse>(value)) {
        c.nestedContainer("isFalse");
    } else {
        c.nestedContainer("triggered");
    }
}

AnimationCondition::Test AnimationCondition::Test::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    // A new test needs its name in this list, a matching label here and a branch in encode, at the
    // same place in the order.
    switch (decodePayloadCase(c, {"greater", "less", "isTrue", "isFalse", "triggered"}, "AnimationCondition.Test")) {
    case 0: return Test{Greater{c.nestedContainer("greater").decode<float>(unlabelledPayloadKey)}};
    case 1: return Test{Less{c.nestedContainer("less").decode<float>(unlabelledPayloadKey)}};
    // A case without payload still needs an object as its value.
    case 2: c.nestedContainer("isTrue"); return Test{IsTrue{}};
    case 3: c.nestedContainer("isFalse"); return Test{IsFalse{}};
    default: c.nestedContainer("triggered"); return Test{Triggered{}};
    }
}

bool AnimationCondition::holds(const AnimationParameters& parameters) const {
    auto found = parameters.find(parameter);
    if (found == parameters.end()) return false;
    const AnimationParameter& p = found->second;
    // The pointer is checked before it is read, so a bool or trigger parameter makes the test
    // false. The comparison is strict: a value equal to the threshold passes neither this test nor
    // Less.
    if (const Greater* g = std::get_if<Greater>(&test.value)) return p.asFloat() && *p.asFloat() > g->threshold;
    if (const Less* l = std::get_if<Less>(&test.value)) return p.asFloat() && *p.asFloat() < l->threshold;
    if (std::holds_alternative<IsTrue>(test.value)) return p.asBool() && *p.asBool();
    // Not simply the negation of IsTrue: a parameter that is not a bool fails both.
    if (std::holds_alternative<IsFalse>(test.value)) return p.asBool() && !*p.asBool();
    return p.asTrigger() && p.asTrigger()->isSet;
}

void AnimationCondition::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(parameter, "parameter");
    c.encode(test, "test");
}

AnimationCondition AnimationCondition::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AnimationCondition condition;
    condition.parameter = c.decode<std::string>("parameter");
    condition.test = c.decode<Test>("test");
    return condition;
}

bool AnimationTransition::isReady(const AnimationParameters& parameters, bool loops, float previousTime,
                                  float time) const {
    // Without this, an empty condition list would pass the loop below and the transition would be
    // ready at every call.
    if (conditions.empty() && !exitTime) return false;
    for (const AnimationCondition& condition : conditions)
        if (!condition.holds(parameters)) return false;
    if (!exitTime) return true;
    const float e = *exitTime;
    // A NaN time or exit time ends here. For a looping state the line also rejects crossings
    // before the first: with e = 1.5, going from 0.4 to 0.6 raises the floor from -2 to -1, yet
    // 1.5 has not been reached.
    if (!(time >= e)) return false;
    // Without looping, the transition stays ready at every later time while its conditions hold.
    // With looping and e = 0.75, going from 1.6 to 1.8 raises the floor from 0 to 1 and is ready;
    // going on to 1.9 leaves it at 1 and is not.
    if (!loops) return true;
    // Only in the update that carried the time past e plus a whole cycle;
    // the floors stay floats, so no conversion can overflow.
    return std::floor(previousTime - e) < std::floor(time - e);
}

void AnimationTransition::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encodeIfPresent(from, "from");
    c.encode(to, "to");
    c.encode(conditions, "conditions");
    c.encodeIfPresent(exitTime, "exitTime");
    c.encode(duration, "duration");
    c.encode(canTransitionToSelf, "canTransitionToSelf");
}

AnimationTransition AnimationTransition::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AnimationTransition t;
    // A missing "from" stays empty, which means any state, so it must not be turned into an empty
    // name.
    t.from = c.decodeIfPresent<std::string>("from");
    t.to = c.decode<std::string>("to");
    t.conditions = c.decode<std::vector<AnimationCondition>>("conditions");
    t.exitTime = c.decodeIfPresent<float>("exitTime");
    t.duration = c.decode<float>("duration");
    t.canTransitionToSelf = c.decode<bool>("canTransitionToSelf");
    return t;
}

} // namespace quarn

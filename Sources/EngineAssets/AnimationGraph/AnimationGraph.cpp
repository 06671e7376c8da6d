/*
 * Writes the graph model to keyed data and reads it back, and offers a few lookups on the model.
 * Each type has an encode and decode pair that must agree on its keys; decode starts from a
 * default-constructed value and overwrites what the data supplies. States and machines contain
 * each other, so coding them recurses once per nested level. That is why decodeFile() gives the
 * parser a depth limit, and why fitsNestingDepth() can measure a tree that is already in memory
 * before it is decoded.
 */
#include "EngineAssets/AnimationGraph/AnimationGraph.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/JSON/AssetJSON.h"

namespace quarn {

// These texts are what files store, so changing one breaks the reading of existing files. The
// return after the switch is reached only by a value outside the enumeration.
std::string_view EnumText<AnimationGraphTest>::name(AnimationGraphTest value) {
    switch (value) {
    case AnimationGraphTest::greater: return "greater";
    case AnimationGraphTest::less: return "less";
    case AnimationGraphTest::isTrue: return "isTrue";
    case AnimationGraphTest::isFalse: return "isFalse";
    case AnimationGraphTest::triggered: return "triggered";
    }
    return "greater";
}

// Groups the tests by the kind of parameter they read. As above, the last return serves only
// values outside the enumeration.
AnimationGraphParameterType parameterType(AnimationGraphTest test) {
    switch (test) {
    case AnimationGraphTest::greater:
    case AnimationGraphTest::less: return AnimationGraphParameterType::floatValue;
    case AnimationGraphTest::isTrue:
    case AnimationGraphTest::isFalse: return AnimationGraphParameterType::boolValue;
    case AnimationGraphTest::triggered: return AnimationGraphParameterType::trigger;
    }
    return AnimationGraphParameterType::floatValue;
}

// MARK: Model

std::vector<std::string> AnimationGraphState::clips() const {
    std::vector<std::string> keys;
    // The order of these branches is the motion's precedence. A state with a machine reports only
    // the machine's keys, even if the machine is empty and a clip is also set.
    if (machine) {
        for (const AnimationGraphState& state : machine->states) {
            std::vector<std::string> inner = state.clips();
            keys.insert(keys.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
        }
    } else if (blend) {
        keys.reserve(blend->clips.size());
        // Empty and repeated keys are kept here; AnimationGraph::clipKeys() filters them.
        for (const AnimationGraphBlendClip& point : blend->clips) keys.push_back(point.clip);
    } else if (clip) {
        keys.push_back(*clip);
    }
    return keys;
}

// The pointer aims into `states` and is invalid once that vector is resized or reordered.
const AnimationGraphState* AnimationGraph::state(std::string_view name) const {
    for (const AnimationGraphState& s : states)
        if (s.name == name) return &s;
    return nullptr;
}

const AnimationGraphParameter* AnimationGraph::parameter(std::string_view name) const {
    for (const AnimationGraphParameter& p : parameters)
        if (p.name == name) return &p;
    return nullptr;
}

// MARK: Coding

namespace {

// Leaves the field alone when the key has no value, so the default set in the struct stays, such
// as a transition's duration of 0.25.
template <class T>
void readInto(KeyedDecodingContainer& c, const char* key, T& field) {
    if (std::optional<T> value = c.decodeIfPresent<T>(key)) field = std::move(*value);
}

// Assigns in either case, so a key without a value leaves the field absent.
template <class T>
void readOptional(KeyedDecodingContainer& c, const char* key, std::optional<T>& field) {
    field = c.decodeIfPresent<T>(key);
}

} // namespace

void AnimationGraphParameter::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encode(type, "type");
    // A trigger writes no default, so whatever its defaultValue held comes back as 0. A bool keeps
    // only its truth: 5 is written as true and read back as 1.
    if (type == AnimationGraphParameterType::floatValue) c.encode(defaultValue, "default");
    // NaN is not 0, so it writes true.
    if (type == AnimationGraphParameterType::boolValue) c.encode(!(defaultValue == 0), "default");
}

AnimationGraphParameter AnimationGraphParameter::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AnimationGraphParameter p;
    readInto(c, "name", p.name);
    readInto(c, "type", p.type);
    if (c.protocol().hasValue("default")) {
        // A boolean first: a number is never taken for one.
        std::optional<bool> flag;
        // A failed boolean read is expected here and only means that the value must be read as a
        // number.
        try {
            flag = c.decode<bool>("default");
        } catch (const DecodingError&) {
        }
        // true gives 1, false gives 0, and 0.5 stays 0.5. Anything that is neither a boolean nor a
        // number fails in the float read, and that error reaches the caller.
        p.defaultValue = flag ? (*flag ? 1.0f : 0.0f) : c.decode<float>("default");
    }
    return p;
}

void AnimationGraphBlendClip::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(clip, "clip");
    c.encode(position, "position");
    // Left out when absent, so that "no y" and "y is 0" stay distinct after reading.
    c.encodeIfPresent(y, "y");
}

AnimationGraphBlendClip AnimationGraphBlendClip::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AnimationGraphBlendClip p;
    readInto(c, "clip", p.clip);
    readInto(c, "position", p.position);
    readOptional(c, "y", p.y);
    return p;
}

void AnimationGraphBlend::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(parameter, "parameter");
    // Writing this key only when present matters, because its mere presence makes the blend
    // two-dimensional.
    c.encodeIfPresent(parameterY, "parameterY");
    c.encode(clips, "clips");
}

AnimationGraphBlend AnimationGraphBlend::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AnimationGraphBlend b;
    readInto(c, "parameter", b.parameter);
    readOptional(c, "parameterY", b.parameterY);
    readInto(c, "clips", b.clips);
    return b;
}

void AnimationGraphCondition::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(parameter, "parameter");
    c.encode(test, "test");
    // The other tests lose their threshold on saving: an isTrue condition with value 3 is read
    // back with 0, and so compares unequal to the one that was written.
    if (test == AnimationGraphTest::greater || test == AnimationGraphTest::less) c.encode(value, "value");
}

AnimationGraphCondition AnimationGraphCondition::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AnimationGraphCondition k;
    readInto(c, "parameter", k.parameter);
    readInto(c, "test", k.test);
    readInto(c, "value", k.value);
    return k;
}

void AnimationGraphTransition::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encodeIfPresent(from, "from");
    c.encode(to, "to");
    c.encode(conditions, "conditions");
    c.encodeIfPresent(exitTime, "exitTime");
    c.encode(duration, "duration");
    c.encode(canTransitionToSelf, "canTransitionToSelf");
}

AnimationGraphTransition AnimationGraphTransition::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AnimationGraphTransition t;
    readOptional(c, "from", t.from);
    // Brings the three spellings of "any state" down to one, so the rest of the code only has to
    // test whether `from` is present. Saving then leaves the key out, even if the file had "*".
    if (t.from && (t.from->empty() || *t.from == "*")) t.from.reset();
    readInto(c, "to", t.to);
    readInto(c, "conditions", t.conditions);
    readOptional(c, "exitTime", t.exitTime);
    readInto(c, "duration", t.duration);
    readInto(c, "canTransitionToSelf", t.canTransitionToSelf);
    return t;
}

void AnimationGraphLayer::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encode(clip, "clip");
    c.encode(weight, "weight");
    c.encode(speed, "speed");
    c.encode(referenceTime, "referenceTime");
    c.encodeIfPresent(blend, "blend");
    // An empty mask is still present and is written as an empty list, which keeps it apart from no
    // mask.
    c.encodeIfPresent(mask, "mask");
}

AnimationGraphLayer AnimationGraphLayer::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AnimationGraphLayer l;
    readInto(c, "name", l.name);
    readInto(c, "clip", l.clip);
    readInto(c, "weight", l.weight);
    readInto(c, "speed", l.speed);
    readInto(c, "referenceTime", l.referenceTime);
    readOptional(c, "blend", l.blend);
    readOptional(c, "mask", l.mask);
    return l;
}

// Encoding the states leads back here for each state that holds a machine, so the depth of the
// call stack follows the nesting of the graph.
void AnimationGraphMachine::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(states, "states");
    c.encode(transitions, "transitions");
    c.encodeIfPresent(initialState, "initialState");
    c.encode(anyStatePosition, "anyStatePosition");
}

AnimationGraphMachine AnimationGraphMachine::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AnimationGraphMachine m;
    readInto(c, "states", m.states);
    readInto(c, "transitions", m.transitions);
    readOptional(c, "initialState", m.initialState);
    readInto(c, "anyStatePosition", m.anyStatePosition);
    return m;
}

void AnimationGraphState::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    // Clip, blend and machine are each written if present, not just the one that takes effect, so
    // a hidden motion survives saving.
    c.encodeIfPresent(clip, "clip");
    c.encodeIfPresent(blend, "blend");
    c.encodeIfPresent(machine, "machine");
    c.encode(speed, "speed");
    c.encodeIfPresent(speedParameter, "speedParameter");
    c.encode(loops, "loops");
    c.encode(position, "position");
}

AnimationGraphState AnimationGraphState::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AnimationGraphState s;
    readInto(c, "name", s.name);
    readOptional(c, "clip", s.clip);
    readOptional(c, "blend", s.blend);
    readOptional(c, "machine", s.machine);
    // From here on, a missing key keeps the struct's default, such as speed 1 and looping on.
    readInto(c, "speed", s.speed);
    readOptional(c, "speedParameter", s.speedParameter);
    readInto(c, "loops", s.loops);
    readInto(c, "position", s.position);
    return s;
}

void AnimationGraph::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encodeIfPresent(preview, "preview");
    c.encode(parameters, "parameters");
    c.encode(states, "states");
    c.encode(transitions, "transitions");
    c.encode(layers, "layers");
    c.encodeIfPresent(initialState, "initialState");
    c.encode(anyStatePosition, "anyStatePosition");
    c.encodeIfPresent(retarget, "retarget");
    // Empty lists can be left out without loss, since decode() then keeps the default empty
    // vector.
    if (!ik.empty()) c.encode(ik, "ik");
    if (!hitboxes.empty()) c.encode(hitboxes, "hitboxes");
}

AnimationGraph AnimationGraph::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AnimationGraph g;
    readOptional(c, "preview", g.preview);
    readInto(c, "parameters", g.parameters);
    readInto(c, "states", g.states);
    readInto(c, "transitions", g.transitions);
    readInto(c, "layers", g.layers);
    readOptional(c, "initialState", g.initialState);
    readInto(c, "anyStatePosition", g.anyStatePosition);
    readOptional(c, "retarget", g.retarget);
    readInto(c, "ik", g.ik);
    readInto(c, "hitboxes", g.hitboxes);
    return g;
}

std::string AnimationGraph::fileData() const { return AssetJSON::encode(*this); }

// The depth limit applies while parsing, before the recursive decoding begins, so text nested too
// deeply is refused before it can use up the call stack.
AnimationGraph AnimationGraph::decodeFile(std::string_view bytes) {
    return AssetJSON::decode<AnimationGraph>(
        JSONValueParser::parse(bytes, {.entityReferences = false, .maxDepth = maxNestingDepth}));
}

// Only arrays and objects count, and the root is level 1. In {"states": [{}]} the outer object is
// 1, the array 2 and the inner object 3. A container at level 512 passes, and one at 513 fails.
bool AnimationGraph::fitsNestingDepth(const JSONValue& tree) {
    // An explicit stack: the tree being measured may be far deeper than the call stack allows.
    std::vector<std::pair<const JSONValue*, std::size_t>> open = {{&tree, 1}};
    while (!open.empty()) {
        // Taken by value, because pop_back() destroys the entry and the later emplace_back() calls
        // may move the storage.
        auto [value, depth] = open.back();
        open.pop_back();
        const bool container = value->asArray() || value->asObject();
        // Plain values have no children and are skipped before the depth check, so a number inside
        // a container at level 512 is still accepted.
        if (!container) continue;
        // Stops at the first container that is too deep. The order of the visits does not matter,
        // since each entry carries its own depth.
        if (depth > maxNestingDepth) return false;
        if (const JSONArray* array = value->asArray())
            for (const JSONValue& element : *array) open.emplace_back(&element, depth + 1);
        if (const JSONObject* object = value->asObject())
            for (const JSONMember& member : *object) open.emplace_back(&member.value, depth + 1);
    }
    return true;
}

} // namespace quarn

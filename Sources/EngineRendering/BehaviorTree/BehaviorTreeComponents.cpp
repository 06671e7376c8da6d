/*
 * Converts blackboard values, an agent's tree settings and its run-time state into JSON or encoded
 * keys for storage and display. Values and settings can be read back; the state is written as a
 * summary that decoding discards. The summary builds on the query methods: encoding the state
 * calls the running path and the blackboard text, which in turn asks each value for its
 * description. The per-node queries pair ids and statuses by position, so both lists must keep the
 * compiled order.
 */
#include "EngineRendering/BehaviorTree/BehaviorTreeComponents.h"

#include "EngineAssets/BehaviorTree/BehaviorJSON.h"
#include "EngineCore/Text/FloatText.h"
#include "EngineScene/World/ComponentRegistry.h"

#include <algorithm>
#include <cmath>

namespace quarn {

// The enum's number is the index into the table, so the table must keep the enum's declaration
// order. A number past the end, such as 3, reads as "failure" instead of indexing outside it.
std::string_view EnumText<BehaviorStatus>::name(BehaviorStatus status) {
    static constexpr std::array<std::string_view, 3> names{"success", "failure", "running"};
    return names[std::size_t(status) < names.size() ? std::size_t(status) : 1];
}

// MARK: Values

std::optional<BehaviorValue> BehaviorValue::fromJSON(const JSONValue& json) {
    // The kind chosen here is what makes each dereference below valid: asBool is read only for a
    // bool_, asString only for a string.
    switch (json.kind()) {
    case JSONValue::Kind::bool_: return BehaviorValue(Bool{*json.asBool()});
    case JSONValue::Kind::int_:
    case JSONValue::Kind::double_: return BehaviorValue(Number{BehaviorJSON::number(json).value_or(0)});
    case JSONValue::Kind::string: return BehaviorValue(Text{*json.asString()});
    case JSONValue::Kind::array:
        // A vector is tried before a point list, so three plain numbers such as [0, 1, 0] become
        // one Vector. An array that fits neither form is refused as a whole.
        if (std::optional<vec3> v = BehaviorJSON::vector(json)) return BehaviorValue(Vector{*v});
        if (std::optional<std::vector<vec3>> p = BehaviorJSON::points(json)) return BehaviorValue(Points{std::move(*p)});
        return std::nullopt;
    case JSONValue::Kind::entity: return BehaviorValue(EntityValue{*json.asEntity()});
    case JSONValue::Kind::object:
    case JSONValue::Kind::null: return std::nullopt;
    }
    // Every case above returns, so only a kind value that no case names gets here.
    return std::nullopt;
}

// Each case is written as the JSON kind that fromJSON maps back to it, so a flag stays a boolean
// and never becomes 1. A number that came from an integer is written as a double, which reads back
// as a Number all the same.
JSONValue BehaviorValue::json() const {
    struct Visitor {
        JSONValue operator()(const Number& v) const { return JSONValue(v.value); }
        JSONValue operator()(const Bool& v) const { return JSONValue(v.value); }
        JSONValue operator()(const Text& v) const { return JSONValue(v.value); }
        JSONValue operator()(const Vector& v) const { return BehaviorJSON::vectorValue(v.value); }
        JSONValue operator()(const Points& v) const {
            JSONArray array;
            array.reserve(v.value.size());
            for (const vec3& p : v.value) array.push_back(BehaviorJSON::vectorValue(p));
            return JSONValue(std::move(array));
        }
        JSONValue operator()(const EntityValue& v) const { return JSONValue(v.value); }
    };
    // The visitor needs an overload for each case of the variant; a new case without one does not
    // compile.
    return std::visit(Visitor{}, storage_);
}

std::optional<double> BehaviorValue::number() const {
    if (const Number* n = as<Number>()) return n->value;
    if (const Bool* b = as<Bool>()) return b->value ? 1.0 : 0.0;
    // The whole text, untrimmed: " 12" is no number.
    if (const Text* t = as<Text>()) return parsePOSIXDouble(t->value);
    return std::nullopt;
}

std::optional<bool> BehaviorValue::boolean() const {
    if (const Bool* b = as<Bool>()) return b->value;
    // NaN != 0, so it counts as true.
    if (const Number* n = as<Number>()) return n->value != 0;
    // Texts end here too, unlike in number(): the text "1" has the number 1 but no flag, and
    // neither has "true".
    return std::nullopt;
}

// Made for reading, not for restoring: a point list shows only its length and an entity only its
// index.
std::string BehaviorValue::description() const {
    struct Visitor {
        std::string operator()(const Number& v) const { return BehaviorJSON::text(JSONValue(v.value)); }
        std::string operator()(const Bool& v) const { return v.value ? "true" : "false"; }
        std::string operator()(const Text& v) const { return v.value; }
        std::string operator()(const Vector& v) const {
            return shortestFloatText(v.value.x) + ", " + shortestFloatText(v.value.y) + ", " +
                   shortestFloatText(v.value.z);
        }
        std::string operator()(const Points& v) const { return std::to_string(v.value.size()) + " points"; }
        std::string operator()(const EntityValue& v) const { return "entity " + std::to_string(v.value.index); }
    };
    return std::visit(Visitor{}, storage_);
}

// MARK: Runner

void BehaviorBlackboardEntry::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(key, "key");
    c.encode(value, "value");
}

BehaviorBlackboardEntry BehaviorBlackboardEntry::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    return {c.decode<std::string>("key"), c.decode<std::string>("value")};
}

// The ranges are hints only. decode does not clamp to them, so a stored speed of 80 is kept
// although the hint stops at 50.
FieldHintTable BehaviorTreeRunner::fieldHints() {
    return {
        {"tree", tipHints("The .behavior asset (asset:<id> or a path under Assets/), or a tree registered with "
                          "BehaviorTreeLibrary")},
        {"target", tipHints("What target-based leaves (can see, chase, attack\xE2\x80\xA6) aim at when the "
                            "blackboard has no \"target\"")},
        {"isRunning", FieldHints{.displayName = "Running"}},
        {"speed", rangeHints(0, 50, 0.1, "Walking speed in m/s (0: the tree's)")},
        {"blackboard", tipHints("Starting blackboard values for this entity, over the tree's")},
        {"avoidance", tipHints("Steer around other agents moving at the same time (crowd avoidance)")},
        {"radius", rangeHints(0, 10, 0.05, "The agent's radius for avoidance in meters (0: the navigation's agent "
                                           "radius)")},
    };
}

void BehaviorTreeRunner::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(tree, "tree");
    c.encode(target, "target");
    c.encode(isRunning, "isRunning");
    c.encode(speed, "speed");
    c.encode(blackboard, "blackboard");
    c.encode(avoidance, "avoidance");
    c.encode(radius, "radius");
}

BehaviorTreeRunner BehaviorTreeRunner::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    // Absent, NaN and infinite all become 0, which for speed and radius means "use the tree's" or
    // "use the navigation's". A finite negative number passes unchanged.
    auto finiteOrZero = [](std::optional<float> value) { return value && std::isfinite(*value) ? *value : 0.0f; };
    BehaviorTreeRunner r;
    r.tree = c.decodeIfPresent<std::string>("tree").value_or("");
    r.target = c.decodeIfPresent<EntityRef>("target").value_or(EntityRef::none);
    // Defaults to true, as the member does, so data without this key gives a runner that runs.
    r.isRunning = c.decodeIfPresent<bool>("isRunning").value_or(true);
    r.speed = finiteOrZero(c.decodeIfPresent<float>("speed"));
    r.blackboard = c.decodeIfPresent<std::vector<BehaviorBlackboardEntry>>("blackboard").value_or(
        std::vector<BehaviorBlackboardEntry>{});
    r.avoidance = c.decodeIfPresent<bool>("avoidance").value_or(true);
    r.radius = finiteOrZero(c.decodeIfPresent<float>("radius"));
    return r;
}

// MARK: State

FieldHintTable BehaviorTreeState::fieldHints() {
    FieldHintTable hints;
    // These are the five keys encode writes. They are read-only because decode ignores its input,
    // so an edited value could not come back.
    for (const char* key : {"status", "running", "blackboard", "tree", "ticks"}) hints[key] = FieldHints{.readOnly = true};
    return hints;
}

// None has three causes: an unknown id, a node without an entry in statuses, or a node not ticked
// at the latest tick.
std::optional<BehaviorStatus> BehaviorTreeState::status(std::string_view id) const {
    auto it = std::find(nodeIDs.begin(), nodeIDs.end(), id);
    if (it == nodeIDs.end()) return std::nullopt;
    std::size_t position = std::size_t(it - nodeIDs.begin());
    if (position >= statuses.size()) return std::nullopt;
    return statuses[position];
}

std::vector<std::string> BehaviorTreeState::runningPath() const {
    std::vector<std::string> path;
    // The two lists can differ in length; stopping at the shorter keeps both indexes valid.
    std::size_t end = std::min(nodeIDs.size(), statuses.size());
    for (std::size_t i = 0; i < end; ++i)
        if (statuses[i] == BehaviorStatus::running) path.push_back(nodeIDs[i]);
    return path;
}

std::map<std::string, BehaviorStatus> BehaviorTreeState::statusByID() const {
    std::map<std::string, BehaviorStatus> table;
    std::size_t end = std::min(nodeIDs.size(), statuses.size());
    // Assignment lets a later node replace an earlier one, whereas status() stops at the first.
    // With ids "a", "a" and statuses success, running, this table says running and status("a")
    // says success.
    for (std::size_t i = 0; i < end; ++i)
        if (statuses[i]) table[nodeIDs[i]] = *statuses[i];
    return table;
}

std::string BehaviorTreeState::blackboardSummary() const {
    // std::map orders UTF-8 keys bytewise, which is code-point order.
    std::string text;
    bool first = true;
    for (const auto& [key, value] : blackboard) {
        // The separator goes before every entry but the first, so one entry has none and an empty
        // blackboard gives an empty text.
        if (!first) text += "; ";
        first = false;
        text += key;
        text += " = ";
        text += value.description();
    }
    return text;
}

void BehaviorTreeState::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(tree, "tree");
    // A tree without a root status yet is written as an empty text, so the key is present either
    // way.
    c.encode(rootStatus ? std::string(EnumText<BehaviorStatus>::name(*rootStatus)) : std::string(), "status");
    std::string running;
    std::vector<std::string> path = runningPath();
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i) running += " \xE2\x80\xBA ";
        running += path[i];
    }
    c.encode(running, "running");
    c.encode(blackboardSummary(), "blackboard");
    c.encode(tickCount, "ticks");
}

// The summary holds no node memory, path or clock, so a running tree could not be resumed from it.
BehaviorTreeState BehaviorTreeState::decode(Decoder&) { return BehaviorTreeState(); }

void BehaviorTreeComponents::registerComponents() {
    ComponentRegistry::registerTypes<BehaviorTreeRunner, BehaviorTreeState>();
}

} // namespace quarn

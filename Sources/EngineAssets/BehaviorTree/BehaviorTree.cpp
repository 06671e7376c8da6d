/*
 * Holds the table that describes every node kind, the lookups over a tree's nodes, and the reading
 * and writing of trees as JSON. A node stores its type as text and only the parameters it was
 * given; the kind and the defaults come from the table when a value is asked for. Lookups go by id
 * and take the first match in node order. Reading has two paths: over a parsed JSON object the
 * members are taken directly, and the general coding layer handles everything else and words the
 * failures. An absent or null field keeps its default.
 */
#include "EngineAssets/BehaviorTree/BehaviorTree.h"

#include "EngineAssets/BehaviorTree/BehaviorJSON.h"
#include "EngineAssets/BehaviorTree/BehaviorTreeIDs.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONCodedLevels.h"
#include "EngineScene/JSON/JSONPlainValue.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quarn {

namespace {

// The position is the enumerator's number, so the order must match BehaviorNodeKind and the rows
// of kindTable. These texts are also the type names in files, so changing one makes existing nodes
// of that type unknown.
constexpr std::array<std::string_view, 20> kindNames{
    "sequence", "selector", "parallel", "invert",     "repeat", "cooldown", "succeed",
    "canSeeTarget", "withinRange", "healthBelow", "checkBlackboard", "moveTo", "patrol", "chase",
    "flee", "attack", "wait", "playAnimation", "setBlackboard", "custom"};

// One kind's row: its category decides how many children it may have, and its specs give the
// defaults used when a node leaves a parameter out.
struct KindInfo {
    BehaviorNodeCategory category;
    std::string doc;
    std::vector<BehaviorParamSpec> params;
};

// Built on first use and never changed afterwards, so references and pointers into it, such as
// those from doc, params and param, stay valid while the program runs. Rows are found by position,
// with no name in them to check against: a new kind needs its row at the same place as its name in
// kindNames.
const std::array<KindInfo, 20>& kindTable() {
    using C = BehaviorNodeCategory;
    using T = BehaviorParamType;
    static const std::array<KindInfo, 20> table = [] {
        const std::string targetDoc = "Blackboard key holding the target (an entity name, entity or vector); "
                                      "\"target\" falls back to the runner's target entity";
        // The target and speed specs are shared by several kinds, so making them in one place
        // keeps their names, defaults and texts alike.
        auto target = [&] { return BehaviorParamSpec("target", T::key, "target", targetDoc); };
        auto speed = [] { return BehaviorParamSpec("speed", T::number, 0.0, "Meters per second (0: the tree's speed)"); };
        return std::array<KindInfo, 20>{{
            {C::composite,
             "Runs children in order until one fails (fails) or all succeed (succeeds). Resumes at the running "
             "child unless memory is off.",
             {{"memory", T::bool_, true, "Resume at the running child (off: re-check from the first child every tick)"}}},
            {C::composite,
             "Tries children in order until one succeeds or runs. Re-checks from the first child every tick "
             "(reactive) unless memory is on.",
             {{"memory", T::bool_, false, "Resume at the running child instead of re-checking earlier ones"}}},
            {C::composite,
             "Runs every child each tick; succeeds when all (or one) succeed, fails when one (or all) fail.",
             {{"succeedOn", T::choice, "all", "Succeed when all or one child succeeds", {"all", "one"}},
              {"failOn", T::choice, "one", "Fail when one or all children fail", {"one", "all"}}}},
            {C::decorator, "Swaps its child's success and failure.", {}},
            {C::decorator,
             "Runs its child again each time it succeeds: count times (0 = forever), or until it fails when "
             "untilFailure.",
             {{"count", T::number, 0.0, "Times to run the child (0: forever)"},
              {"untilFailure", T::bool_, false, "Repeat until the child fails, then succeed"}}},
            {C::decorator, "Fails without running its child for `seconds` after the child last finished.",
             {{"seconds", T::number, 1.0, "Time after the child finishes before it can run again"}}},
            {C::decorator, "Succeeds whatever its child does (running stays running).", {}},
            {C::condition,
             "The target is within range, inside the field of view (degrees, about -Z) and, with physics, not "
             "hidden behind a collider. Writes lastSeenPosition.",
             {target(),
              {"range", T::number, 10.0, "Meters"},
              {"fov", T::number, 120.0, "Field of view in degrees, centered on the entity's forward (-Z)"},
              {"lineOfSight", T::bool_, true, "With physics, a collider between the eyes and the target blocks the view"},
              {"eyeHeight", T::number, 1.0, "Height of the eyes above the entity's origin"}}},
            {C::condition, "The target is within range meters.", {target(), {"range", T::number, 2.0, "Meters"}}},
            {C::condition, "The blackboard number at key (default health) is below value.",
             {{"key", T::key, "health", "Blackboard number to test"}, {"value", T::number, 30.0, "Threshold"}}},
            {C::condition, "Compares the blackboard value at key with value (op: == != < <= > >= set unset).",
             {{"key", T::key, "", "Blackboard key"},
              {"op", T::choice, "==", "Comparison", {"==", "!=", "<", "<=", ">", ">=", "set", "unset"}},
              {"value", T::text, JSONValue(), "Value to compare with"}}},
            {C::action, "Walks to position (or the vector or entity at key) and succeeds on arrival.",
             {{"position", T::vector, JSONArray{0, 0, 0}, "World position to walk to"},
              {"key", T::key, "", "Or a blackboard key holding a vector or entity (wins over position)"},
              speed(),
              {"arriveDistance", T::number, 0.3, "Meters from the goal that count as arrived"}}},
            {C::action, "Walks the points in order, waiting at each; loops forever (running) unless loop is off.",
             {{"points", T::points, JSONArray{}, "Waypoints [[x, y, z], ...]"},
              {"key", T::key, "", "Or a blackboard key holding the waypoints"},
              {"relative", T::bool_, false, "Points are offsets from where the entity started"},
              {"loop", T::bool_, true, "Start over after the last point (off: succeed there)"},
              {"wait", T::number, 0.0, "Seconds to wait at each point"},
              speed(),
              {"arriveDistance", T::number, 0.3, "Meters from a point that count as arrived"}}},
            {C::action,
             "Walks toward the target; succeeds within stopDistance, fails if it gets farther than giveUpDistance "
             "(0: never) or there is no target.",
             {target(),
              speed(),
              {"stopDistance", T::number, 1.5, "Succeed this close"},
              {"giveUpDistance", T::number, 0.0, "Fail farther than this (0: never)"}}},
            {C::action, "Walks away from the target; succeeds once farther than safeDistance.",
             {target(), speed(), {"safeDistance", T::number, 10.0, "Succeed this far away"}}},
            {C::action,
             "Within range of the target: faces it, then hits it every cooldown seconds (lowers the target's "
             "blackboard health by damage and records an attack event). Fails out of range.",
             {target(),
              {"range", T::number, 2.0, "Meters"},
              {"damage", T::number, 10.0, "Taken off the target's blackboard health"},
              {"cooldown", T::number, 1.0, "Seconds between hits"},
              {"key", T::key, "health", "The target's blackboard key that damage lowers"},
              {"animation", T::text, "", "Animator state or sprite clip to play on each hit"}}},
            {C::action, "Waits seconds (plus up to randomness more), then succeeds.",
             {{"seconds", T::number, 1.0, "Time to wait"}, {"randomness", T::number, 0.0, "Up to this many extra seconds"}}},
            {C::action, "Plays an Animator state or SpriteAnimator clip named animation; with duration, runs that long first.",
             {{"animation", T::text, "", "Animator state or SpriteAnimator clip"},
              {"fade", T::number, 0.2, "Crossfade seconds (Animator)"},
              {"duration", T::number, 0.0, "Seconds to stay running (0: succeed at once)"}}},
            {C::action, "Sets the blackboard value at key to value, then succeeds.",
             {{"key", T::key, "", "Blackboard key"},
              {"value", T::text, JSONValue(), "New value (number, bool, text, [x, y, z]; null removes it)"}}},
            {C::action,
             "Runs the leaf game code registered with BehaviorTreeLeaves.register(leaf); its other parameters are "
             "passed along.",
             {{"leaf", T::text, "", "Name the game registered the leaf under"}}},
        }};
    }();
    return table;
}

// The index is not checked, so the kind must be a real enumerator; fromName returns only those.
const KindInfo& info(BehaviorNodeKind kind) { return kindTable()[std::size_t(kind)]; }

// One lasting null, so that functions returning a reference have something to return for an absent
// value.
const JSONValue& nullValue() {
    static const JSONValue null;
    return null;
}

// MARK: Reading values straight from a parsed tree

// A free value of a node or the blackboard, read from the tree. A value the
// coding layer could not write back is refused, so every tree that reads
// also writes; "$entity" objects are left to the coding layer.
JSONValue readFreeValue(const JSONValue& value, const JSONReadLink& at, const CodingUserInfo& userInfo) {
    // Numbers, texts, booleans and null have no nesting to measure and are taken as they are.
    if (!value.isArray() && !value.isObject()) return value;
    CodedShape shape = codedShape(value);
    // The check comes before anything is stored, so too deep a value stops the read with its
    // coding path in the failure.
    if (shape.levels > maxCodedNesting) throwUnwritable(codingPathOf(&at), {});
    if (!shape.loneEntityObject) return value;
    // The decoder starts at the same link as the value, so a failure inside it is reported at the
    // right place in the file.
    JSONTreeDecoder decoder(JSONTreeDecoder::Below{}, value, at, userInfo, nullptr);
    return Coding<JSONValue>::decode(decoder);
}

// Integers are accepted, so 4 reads as 4.0; above 2^53 in size they may be rounded. On false the
// output is left as it was, which lets the caller try another way.
bool takeDouble(const JSONValue& value, double& out) {
    if (const int64_t* i = value.asInt()) {
        out = double(*i);
        return true;
    }
    const JSONValue::Double* d = value.asDouble();
    if (d) out = d->value;
    return d;
}

bool takeTexts(const JSONValue& value, std::vector<std::string>& out) {
    const JSONArray* array = value.asArray();
    if (!array) return false;
    // All elements are checked before the output is cleared, so a mixed array such as ["a", 1]
    // returns false with the field still intact.
    for (const JSONValue& element : *array)
        if (!element.isString()) return false;
    out.clear();
    out.reserve(array->size());
    for (const JSONValue& element : *array) out.push_back(*element.asString());
    return true;
}

// Picks the direct reader by the field's type at compile time; false means the value is not in the
// plain form, not that it is invalid.
template <class T>
bool takeValue(const JSONValue& value, T& out) {
    if constexpr (std::is_same_v<T, double>) return takeDouble(value, out);
    else if constexpr (std::is_same_v<T, std::vector<std::string>>) return takeTexts(value, out);
    else return plainJSON::take(value, out);
}

// Reads an own key: the plain form straight from the tree, any other form
// through the coding layer, which reads "inf" texts as numbers and
// non-finite numbers as texts, and names the failure.
template <class T, class Container>
void readOwn(const JSONValue& value, const char* key, T& field, Container&& container) {
    // Null counts as absent and keeps the field's default. The container is passed as a function
    // and called only past this line, so a file in plain form never pays for making one.
    if (value.isNull() || takeValue(value, field)) return;
    if (std::optional<T> read = container().template decodeIfPresent<T>(key)) field = std::move(*read);
}

// Free values of an object in the coding layer's form.
void readFreeValues(KeyedDecodingContainer& c, std::map<std::string, JSONValue>& out) {
    for (const CodingKey& key : c.allKeys()) {
        // Each value gets a decoder of its own under its key, so the key is part of the place a
        // failure names.
        auto decoder = c.superDecoder(key);
        out[key.stringValue] = Coding<JSONValue>::decode(*decoder);
    }
}

} // namespace

// MARK: Enumerations

std::string_view EnumText<BehaviorNodeCategory>::name(BehaviorNodeCategory category) {
    // Indexed by the enumerator's number, so the order must follow BehaviorNodeCategory.
    static constexpr std::array<std::string_view, 4> names{"composite", "decorator", "condition", "action"};
    return names[std::size_t(category)];
}

std::string_view EnumText<BehaviorParamType>::name(BehaviorParamType type) {
    // Also in enumerator order; bool_ is written "bool", since the bare word can't be an
    // enumerator in C++.
    static constexpr std::array<std::string_view, 7> names{"number", "bool", "text", "vector", "points", "key", "choice"};
    return names[std::size_t(type)];
}

std::string_view EnumText<BehaviorNodeKind>::name(BehaviorNodeKind kind) { return kindNames[std::size_t(kind)]; }

// The match is exact, including letter case. For "patrol" only the six-letter names are compared
// in full, and the match at position 12 becomes the enumerator with that number. An unknown text
// gives none, and the node keeps it as its type.
std::optional<BehaviorNodeKind> EnumText<BehaviorNodeKind>::fromName(std::string_view text) {
    // Every node's type is looked up this way, so by length first.
    for (std::size_t i = 0; i < kindNames.size(); ++i)
        if (kindNames[i].size() == text.size() && kindNames[i] == text) return BehaviorNodeKind(i);
    return std::nullopt;
}

std::string_view name(BehaviorNodeKind kind) { return EnumText<BehaviorNodeKind>::name(kind); }
BehaviorNodeCategory category(BehaviorNodeKind kind) { return info(kind).category; }
// Conditions and actions take no children. Encoding relies on this to decide whether an empty
// child list is written.
bool isLeaf(BehaviorNodeKind kind) {
    BehaviorNodeCategory c = category(kind);
    return c == BehaviorNodeCategory::condition || c == BehaviorNodeCategory::action;
}
const std::string& doc(BehaviorNodeKind kind) { return info(kind).doc; }
const std::vector<BehaviorParamSpec>& params(BehaviorNodeKind kind) { return info(kind).params; }

// Returns null when the kind has no parameter of that name. The pointer leads into the static
// table, so it may be kept.
const BehaviorParamSpec* param(BehaviorNodeKind kind, std::string_view name) {
    for (const BehaviorParamSpec& spec : info(kind).params)
        if (spec.name == name) return &spec;
    return nullptr;
}

// MARK: Nodes

const std::set<std::string, std::less<>>& BehaviorNode::reservedKeys() {
    // These keys are the node's own members. In JSON the parameters sit beside them in the same
    // object, so a parameter can't use one of these names.
    static const std::set<std::string, std::less<>> keys{"id", "type", "name", "children"};
    return keys;
}

// Falls back from name to id to type. The reference is to the node's own text and lasts only as
// long as that text is unchanged.
const std::string& BehaviorNode::title() const {
    if (!name.empty()) return name;
    if (!id.empty()) return id;
    return type;
}

// Looks first at the node's own parameters, then at the default of its kind, then gives null. A
// withinRange node without a range reads 2. A null stored in the node is found in the first step
// and hides the default. The reference may lead into the node, so it must not outlive a change to
// its parameters.
const JSONValue& BehaviorNode::value(std::string_view parameter) const {
    if (auto it = params.find(std::string(parameter)); it != params.end()) return it->second;
    if (std::optional<BehaviorNodeKind> k = kind())
        if (const BehaviorParamSpec* spec = param(*k, parameter)) return spec->defaultValue;
    return nullValue();
}

// A value that can't be read as a number gives 0, not the kind's default; the default applies only
// when the parameter is absent.
double BehaviorNode::number(std::string_view parameter) const {
    return BehaviorJSON::number(value(parameter)).value_or(0);
}

// An unreadable value gives false even where the default is true, as with memory on a sequence.
bool BehaviorNode::boolean(std::string_view parameter) const {
    return BehaviorJSON::boolean(value(parameter)).value_or(false);
}

// Only text is returned: a number or any other value gives an empty string and is not converted.
std::string BehaviorNode::string(std::string_view parameter) const {
    const std::string* s = value(parameter).asString();
    return s ? *s : std::string();
}

void BehaviorNode::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(id, "id");
    c.encode(type, "type");
    if (!name.empty()) c.encode(name, "name");
    std::optional<BehaviorNodeKind> k = kind();
    // A composite or decorator writes its list even when empty, which shows that it takes
    // children. A leaf, or a node of unknown type, writes one only if it has some.
    if (!children.empty() || (k && !isLeaf(*k))) c.encode(children, "children");
    // A parameter set in code under a reserved name is left out, as it would otherwise write the
    // same key twice.
    const auto& reserved = reservedKeys();
    for (const auto& [key, value] : params)
        if (!reserved.count(key)) c.encode(value, CodingKey(key));
}

BehaviorNode BehaviorNode::decode(Decoder& decoder) {
    BehaviorNode node;
    // The direct path needs both a decoder over a parsed tree and an object as its value. For
    // anything else the pointer is null and the coding layer does the reading or names the
    // failure.
    const JSONTreeDecoder* tree = dynamic_cast<JSONTreeDecoder*>(&decoder);
    const JSONObject* object = tree ? tree->value().asObject() : nullptr;
    if (!object) {
        auto c = decoder.container();
        if (auto v = c.decodeIfPresent<std::string>("id")) node.id = std::move(*v);
        if (auto v = c.decodeIfPresent<std::string>("type")) node.type = std::move(*v);
        if (auto v = c.decodeIfPresent<std::string>("name")) node.name = std::move(*v);
        if (auto v = c.decodeIfPresent<std::vector<std::string>>("children")) node.children = std::move(*v);
        // Every key that is not the node's own becomes a parameter, known to the kind or not, so
        // nothing is lost when the node is written back. Validation reports the unknown ones.
        const auto& reserved = reservedKeys();
        for (const CodingKey& key : c.allKeys()) {
            if (reserved.count(key.stringValue)) continue;
            auto member = c.superDecoder(key);
            node.params[key.stringValue] = Coding<JSONValue>::decode(*member);
        }
        return node;
    }
    // Over a parsed tree the members are read in one pass; the coding
    // layer's container is only made for a value it must read.
    std::optional<KeyedDecodingContainer> c;
    // Makes the container on the first call and returns the same one later, so several values that
    // need it share it.
    auto container = [&]() -> KeyedDecodingContainer& { return c ? *c : c.emplace(decoder.container()); };
    for (const JSONMember& m : *object) {
        const std::string& key = m.key;
        if (key == "id") {
            readOwn(m.value, "id", node.id, container);
        } else if (key == "type") {
            readOwn(m.value, "type", node.type, container);
        } else if (key == "name") {
            readOwn(m.value, "name", node.name, container);
        } else if (key == "children") {
            readOwn(m.value, "children", node.children, container);
        } else {
            CodingKey codingKey(key);
            // The link points to the key and to the parent's link instead of copying them, so it
            // is valid only while this loop step runs.
            JSONReadLink at{tree->link(), nullptr, &codingKey, -1};
            // Members come sorted, so each goes in at the end.
            node.params.emplace_hint(node.params.end(), key, readFreeValue(m.value, at, tree->userInfo()));
        }
    }
    return node;
}

// MARK: Trees

std::optional<std::size_t> BehaviorTree::index(std::string_view id) const {
    // A linear search, where the first node with the id wins. Code that looks up many ids builds a
    // BehaviorTreeIDs instead, as outline does.
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].id == id) return i;
    return std::nullopt;
}

// The pointer leads into the node list, so adding or removing nodes may invalidate it. An unknown
// id gives null.
const BehaviorNode* BehaviorTree::node(std::string_view id) const {
    std::optional<std::size_t> i = index(id);
    return i ? &nodes[*i] : nullptr;
}

// Returns the first node in list order that names the id as a child. The id itself need not belong
// to a node, and none means that nobody lists it.
std::optional<std::string> BehaviorTree::parent(std::string_view id) const {
    for (const BehaviorNode& n : nodes)
        for (const std::string& child : n.children)
            if (child == id) return n.id;
    return std::nullopt;
}

std::optional<std::string> BehaviorTree::rootID() const {
    // The named root counts only if such a node exists; a stale name falls through to the search
    // below.
    if (!root.empty() && index(root)) return root;
    if (nodes.empty()) return std::nullopt;
    // Collects every id that is listed as a child, so the first node missing from the set is a top
    // node. With nodes b, a and a listing b, the result is a.
    std::unordered_set<std::string_view> listed;
    for (const BehaviorNode& n : nodes)
        for (const std::string& child : n.children) listed.insert(child);
    for (const BehaviorNode& n : nodes)
        if (!listed.count(n.id)) return n.id;
    // Every node is some other's child or its own, as when a and b list each other, so the first
    // node is taken to give the tree a start.
    return nodes.front().id;
}

std::string BehaviorTree::uniqueID(std::string_view base) const {
    // The id index is built anew on each call, so the result takes into account the nodes as they
    // are now, but is not reserved for the caller.
    BehaviorTreeIDs ids(nodes);
    return ids.unique(base);
}

// Lists the nodes depth-first from the root, which has depth 0. Nodes that can't be reached are
// left out, a child id without a node is skipped, and a node with several parents appears once,
// where it is first met.
std::vector<BehaviorOutlineEntry> BehaviorTree::outline() const {
    std::vector<BehaviorOutlineEntry> lines;
    std::optional<std::string> start = rootID();
    if (!start) return lines;
    BehaviorTreeIDs ids(nodes);
    // Holds views of the child texts and of the start id; both outlive the loop.
    std::unordered_set<std::string_view> visited;
    // Children wait on the stack in reverse, so they are taken in order.
    std::vector<std::pair<std::string_view, int64_t>> pending{{*start, 0}};
    while (!pending.empty()) {
        // The entry is copied out before it is popped, since a reference to it would dangle.
        auto [id, depth] = pending.back();
        pending.pop_back();
        // Marking an id when it is taken makes a cycle end: the second visit finds it marked and
        // adds nothing.
        if (!visited.insert(id).second) continue;
        std::optional<std::size_t> at = ids.index(id);
        if (!at) continue;
        lines.push_back({std::string(id), depth});
        const std::vector<std::string>& children = nodes[*at].children;
        // For children a and b, b is pushed first and a is popped next, so the whole branch of a
        // is listed before b.
        for (std::size_t i = children.size(); i-- > 0;) pending.push_back({children[i], depth + 1});
    }
    return lines;
}

std::set<std::string, std::less<>> BehaviorTree::subtree(std::string_view id) const {
    BehaviorTreeIDs ids(nodes);
    return ids.subtree(id);
}

std::string BehaviorTree::fileData() const { return AssetJSON::encode(*this); }

BehaviorTree BehaviorTree::fromFileData(std::string_view bytes) { return AssetJSON::decodeFile<BehaviorTree>(bytes); }

// All six fields are written even when they hold their defaults, so a saved tree does not depend
// on the defaults in force when it is read.
void BehaviorTree::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(root, "root");
    c.encode(nodes, "nodes");
    c.encode(blackboard, "blackboard");
    c.encode(speed, "speed");
    c.encode(turnSpeed, "turnSpeed");
    c.encode(tickRate, "tickRate");
}

BehaviorTree BehaviorTree::decode(Decoder& decoder) {
    // Starts from the default tree, and each field present in the input replaces its own default.
    BehaviorTree tree;
    const JSONTreeDecoder* over = dynamic_cast<JSONTreeDecoder*>(&decoder);
    const JSONObject* object = over ? over->value().asObject() : nullptr;
    if (!object) {
        auto c = decoder.container();
        if (auto v = c.decodeIfPresent<std::string>("root")) tree.root = std::move(*v);
        if (auto v = c.decodeIfPresent<std::vector<BehaviorNode>>("nodes")) tree.nodes = std::move(*v);
        // The nested container is opened only when there is a value, so a tree without a
        // blackboard keeps an empty one.
        if (c.protocol().hasValue("blackboard")) {
            auto board = c.nestedContainer("blackboard");
            readFreeValues(board, tree.blackboard);
        }
        if (auto v = c.decodeIfPresent<double>("speed")) tree.speed = *v;
        if (auto v = c.decodeIfPresent<double>("turnSpeed")) tree.turnSpeed = *v;
        if (auto v = c.decodeIfPresent<double>("tickRate")) tree.tickRate = *v;
        return tree;
    }
    std::optional<KeyedDecodingContainer> c;
    auto container = [&]() -> KeyedDecodingContainer& { return c ? *c : c.emplace(decoder.container()); };
    // Turns a missing member into null, so the code below handles absent and null alike.
    auto member = [&](std::string_view key) -> const JSONValue& {
        const JSONValue* v = object->find(key);
        return v ? *v : nullValue();
    };
    readOwn(member("root"), "root", tree.root, container);

    // The links hold a pointer to this key, and a static one serves every tree that is read.
    static const CodingKey nodesKey("nodes");
    const JSONValue& nodes = member("nodes");
    if (const JSONArray* list = nodes.asArray()) {
        // Each node is read in its place, over a decoder on the stack.
        JSONReadLink listLink{over->link(), nullptr, &nodesKey, -1};
        // The final size is known, so the nodes are not moved while the list grows.
        tree.nodes.reserve(list->size());
        for (std::size_t i = 0; i < list->size(); ++i) {
            // The position goes into the link, under the link of the "nodes" key, so a failure in
            // the third node can be placed at index 2.
            JSONTreeDecoder element(JSONTreeDecoder::Below{}, (*list)[i], {&listLink, nullptr, nullptr, int64_t(i)},
                                    over->userInfo(), nullptr);
            tree.nodes.push_back(BehaviorNode::decode(element));
        }
    } else if (!nodes.isNull()) {
        // Any other form is handed to the coding layer, so this path accepts and refuses the same
        // input as the general one.
        tree.nodes = container().decode<std::vector<BehaviorNode>>("nodes");
    }

    static const CodingKey boardKey("blackboard");
    const JSONValue& board = member("blackboard");
    if (const JSONObject* entries = board.asObject()) {
        // Each entry's link hangs below this one, so the path to a bad value runs through
        // "blackboard" and then its key.
        JSONReadLink boardLink{over->link(), nullptr, &boardKey, -1};
        for (const JSONMember& m : *entries) {
            CodingKey key(m.key);
            JSONReadLink at{&boardLink, nullptr, &key, -1};
            tree.blackboard.emplace_hint(tree.blackboard.end(), m.key, readFreeValue(m.value, at, over->userInfo()));
        }
    } else if (!board.isNull()) {
        // Not an object: the coding layer names the failure.
        (void)container().nestedContainer("blackboard");
    }

    // The settings accept whole numbers, and a negative one is read without complaint; only
    // validate reports it.
    readOwn(member("speed"), "speed", tree.speed, container);
    readOwn(member("turnSpeed"), "turnSpeed", tree.turnSpeed, container);
    readOwn(member("tickRate"), "tickRate", tree.tickRate, container);
    return tree;
}

} // namespace quarn

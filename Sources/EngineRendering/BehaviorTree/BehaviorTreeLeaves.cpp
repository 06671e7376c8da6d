/*
 * Gives custom leaf functions their access to the agent being ticked, and keeps the two
 * process-wide tables of leaves and named trees. A context holds no agent data beyond a copy of
 * the node and the tick's basic values; its other calls read or write the ticker's state through a
 * reference, so it is only usable while that ticker lives. The registries are plain maps without a
 * lock, which is why their functions assert the main thread first. Lookups in them hand out
 * copies, so a result stays usable after its name is replaced or removed.
 */
#include "EngineRendering/BehaviorTree/BehaviorTreeLeaves.h"

#include "EngineAssets/BehaviorTree/BehaviorJSON.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineRendering/BehaviorTree/BehaviorTicker.h"
#include "EngineScene/World/World.h"

#include <cmath>
#include <map>

namespace quarn {

// MARK: Context

BehaviorLeafContext::BehaviorLeafContext(BehaviorTicker& ticker, int64_t index, bool isFirstTick)
    : world(ticker.world), entity(ticker.entity), node(ticker.compiled->node(std::size_t(index))),
      dt(std::isfinite(ticker.dt) ? float(ticker.dt) : 0.0f), isFirstTick(isFirstTick), ticker_(ticker),
      index_(index) {}

const JSONValue& BehaviorLeafContext::param(std::string_view name) const {
    // The function returns a reference, so the null for an absent parameter must outlive the call.
    // A found value lives in this context's own node copy and is valid as long as the context is.
    static const JSONValue null;
    auto it = node.params.find(std::string(name));
    return it == node.params.end() ? null : it->second;
}

double BehaviorLeafContext::number(std::string_view name, double fallback) const {
    return BehaviorJSON::number(param(name)).value_or(fallback);
}

std::string BehaviorLeafContext::string(std::string_view name, std::string fallback) const {
    const std::string* s = param(name).asString();
    return s ? *s : fallback;
}

bool BehaviorLeafContext::boolean(std::string_view name, bool fallback) const {
    return BehaviorJSON::boolean(param(name)).value_or(fallback);
}

std::optional<BehaviorValue> BehaviorLeafContext::blackboard(const std::string& key) const {
    const auto& table = ticker_.state.blackboard;
    auto it = table.find(key);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

void BehaviorLeafContext::setBlackboard(const std::string& key, std::optional<BehaviorValue> value) {
    // A none value means removal here, so a key is either absent or holds a real value. Removing
    // an absent key does nothing.
    if (value) ticker_.state.blackboard.insert_or_assign(key, std::move(*value));
    else ticker_.state.blackboard.erase(key);
}

std::optional<BehaviorValue> BehaviorLeafContext::memory(const std::string& key) const {
    // Scratch is found by the node's index in the compiled tree, so two nodes using the same key
    // do not share a value.
    const BehaviorNodeMemory::Lists* lists = ticker_.state.memory[std::size_t(index_)].listsIfMade();
    if (!lists) return std::nullopt;
    auto it = lists->scratch.find(key);
    if (it == lists->scratch.end()) return std::nullopt;
    return it->second;
}

void BehaviorLeafContext::setMemory(const std::string& key, std::optional<BehaviorValue> value) {
    auto& scratch = ticker_.state.memory[std::size_t(index_)].lists().scratch;
    if (value) scratch.insert_or_assign(key, std::move(*value));
    else scratch.erase(key);
}

vec3 BehaviorLeafContext::position() const { return ticker_.position(); }

std::optional<Entity> BehaviorLeafContext::target() const {
    std::optional<BehaviorTicker::Target> t = ticker_.target("target");
    return t ? t->entity : std::nullopt;
}

std::optional<vec3> BehaviorLeafContext::targetPosition() const {
    std::optional<BehaviorTicker::Target> t = ticker_.target("target");
    if (!t) return std::nullopt;
    return t->position;
}

void BehaviorLeafContext::steer(vec3 point, std::optional<float> speed, bool away) {
    // Only an absent speed falls through to the runner and then the tree. An explicit 0 is kept:
    // with a runner speed of 2, passing 0 gives 0 and passing nothing gives 2.
    float s = 0;
    if (speed) s = *speed;
    else if (ticker_.runner.speed > 0) s = ticker_.runner.speed;
    else s = float(ticker_.compiled->tree().speed);
    // A speed that is not finite never reaches the movement.
    if (!std::isfinite(s)) s = 0;
    // Built anew and stored whole, so the last request of a tick replaces an earlier one
    // completely. No entity is set, because the goal is a fixed point.
    BehaviorSteering steering;
    steering.goal = point;
    steering.away = away;
    steering.speed = s;
    ticker_.state.steering = steering;
}

void BehaviorLeafContext::walkTo(vec3 point, std::optional<float> speed) { steer(point, speed, false); }

void BehaviorLeafContext::walkAwayFrom(vec3 point, std::optional<float> speed) { steer(point, speed, true); }

// Stores an offset from the position at this moment, not a unit direction.
void BehaviorLeafContext::face(vec3 point) { ticker_.state.face = point - position(); }

std::optional<std::vector<vec3>> BehaviorLeafContext::path(vec3 to, bool partial) const {
    // Both the borrowed pointer and the function behind it may be empty, and calling an empty
    // std::function throws.
    if (!ticker_.findPath || !*ticker_.findPath) return std::nullopt;
    return (*ticker_.findPath)(position(), to, partial);
}

void BehaviorLeafContext::raise(std::string name, std::optional<Entity> target, double amount) {
    ticker_.state.events.push_back({std::move(name), node.id, target, std::isfinite(amount) ? amount : 0.0});
}

// MARK: Registries

namespace {

std::map<std::string, BehaviorTreeLeaves::Leaf, std::less<>>& leafTable() {
    // Created on first use, so a registration made during static initialization does not depend on
    // the order of source files. The transparent comparator lets a string_view be looked up
    // without building a string.
    static std::map<std::string, BehaviorTreeLeaves::Leaf, std::less<>> table;
    return table;
}

struct TreeTable {
    std::map<std::string, BehaviorTreeLibrary::Entry, std::less<>> trees;
    // Never goes back, not even on unregister, so a tree put back under an old name still looks
    // new to anyone comparing revisions. Registering a, b, then a again gives a revision 3.
    int64_t nextRevision = 1;
};

TreeTable& treeTable() {
    static TreeTable table;
    return table;
}

} // namespace

void BehaviorTreeLeaves::registerLeaf(const std::string& name, Leaf leaf) {
    assertMainThread("BehaviorTreeLeaves::registerLeaf");
    leafTable().insert_or_assign(name, std::move(leaf));
}

void BehaviorTreeLeaves::unregister(const std::string& name) {
    assertMainThread("BehaviorTreeLeaves::unregister");
    leafTable().erase(name);
}

std::optional<BehaviorTreeLeaves::Leaf> BehaviorTreeLeaves::leaf(std::string_view name) {
    assertMainThread("BehaviorTreeLeaves::leaf");
    const auto& table = leafTable();
    auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    // Returning a copy lets a leaf unregister or replace itself while the caller is still running
    // that copy.
    return it->second;
}

std::vector<std::string> BehaviorTreeLeaves::names() {
    assertMainThread("BehaviorTreeLeaves::names");
    // Bytewise order of UTF-8 is code-point order.
    std::vector<std::string> out;
    for (const auto& [name, leaf] : leafTable()) out.push_back(name);
    return out;
}

void BehaviorTreeLibrary::registerTree(BehaviorTree tree, const std::string& name) {
    assertMainThread("BehaviorTreeLibrary::registerTree");
    TreeTable& table = treeTable();
    table.trees.insert_or_assign(name, Entry{std::move(tree), table.nextRevision});
    ++table.nextRevision;
}

void BehaviorTreeLibrary::unregister(const std::string& name) {
    assertMainThread("BehaviorTreeLibrary::unregister");
    treeTable().trees.erase(name);
}

std::optional<BehaviorTreeLibrary::Entry> BehaviorTreeLibrary::tree(std::string_view name) {
    assertMainThread("BehaviorTreeLibrary::tree");
    const auto& trees = treeTable().trees;
    auto it = trees.find(name);
    if (it == trees.end()) return std::nullopt;
    return it->second;
}

} // namespace quarn

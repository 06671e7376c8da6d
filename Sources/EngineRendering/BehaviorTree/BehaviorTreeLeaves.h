#pragma once
#include "EngineAssets/BehaviorTree/BehaviorTree.h"
#include "EngineRendering/BehaviorTree/BehaviorTreeComponents.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class BehaviorTicker;
class World;

/// What a custom leaf may use while its node ticks: the node's parameters,
/// the agent's blackboard, a scratch table private to the node, the agent's
/// position and target, steering and facing requests, path queries and
/// events. Only the ticker makes one, for one call; changes go to the
/// agent's live tick state and are seen by the rest of the tree at once.
class BehaviorLeafContext final {
public:
    BehaviorLeafContext(const BehaviorLeafContext&) = delete;
    BehaviorLeafContext& operator=(const BehaviorLeafContext&) = delete;

    World& world;
    /// The agent.
    const Entity entity;
    /// A copy of the custom node being ticked.
    const BehaviorNode node;
    /// The tick's time step in seconds.
    const float dt;
    /// True on the first call of a run of the node.
    const bool isFirstTick;

    /// The parameter as stored; null when the node has none.
    const JSONValue& param(std::string_view name) const;
    /// The number reading of the parameter, else the default.
    double number(std::string_view name, double fallback) const;
    /// The parameter when it is a string, else the default.
    std::string string(std::string_view name, std::string fallback) const;
    /// The Boolean reading of the parameter, else the default.
    bool boolean(std::string_view name, bool fallback) const;

    /// The agent's blackboard value; none when the key is absent.
    std::optional<BehaviorValue> blackboard(const std::string& key) const;
    /// Stores the value; none removes the key.
    void setBlackboard(const std::string& key, std::optional<BehaviorValue> value);
    /// The node's scratch value, kept while the node keeps running.
    std::optional<BehaviorValue> memory(const std::string& key) const;
    void setMemory(const std::string& key, std::optional<BehaviorValue> value);

    /// The agent's world position, read at the call.
    vec3 position() const;
    /// The entity the key "target" resolves to; none for a bare position or nothing.
    std::optional<Entity> target() const;
    /// The position the key "target" resolves to; none when nothing resolves.
    std::optional<vec3> targetPosition() const;

    /// Walk to the point. No speed: the runner's when above 0, else the tree's.
    void walkTo(vec3 point, std::optional<float> speed = std::nullopt);
    /// Walk away from the point, with the same speed rule.
    void walkAwayFrom(vec3 point, std::optional<float> speed = std::nullopt);
    /// Turn toward the point.
    void face(vec3 point);
    /// The navigation path from the agent to the point; none without one.
    std::optional<std::vector<vec3>> path(vec3 to, bool partial) const;
    /// Adds an event of this node to the agent's events.
    void raise(std::string name, std::optional<Entity> target = std::nullopt, double amount = 0);

private:
    friend class BehaviorTicker;
    BehaviorLeafContext(BehaviorTicker& ticker, int64_t index, bool isFirstTick);

    void steer(vec3 point, std::optional<float> speed, bool away);

    BehaviorTicker& ticker_;
    const int64_t index_;
};

/// The process-wide table of custom leaves by name, empty until game code
/// registers some. Main thread only.
namespace BehaviorTreeLeaves {

using Leaf = std::function<BehaviorStatus(BehaviorLeafContext&)>;

/// Replaces a leaf of the same name; every text is a name, "" included.
void registerLeaf(const std::string& name, Leaf leaf);
void unregister(const std::string& name);
/// A copy of the leaf registered under exactly that name, or none.
std::optional<Leaf> leaf(std::string_view name);
/// Every registered name, ascending by code point.
std::vector<std::string> names();

} // namespace BehaviorTreeLeaves

/// The process-wide table of named trees; a runner whose tree text is a
/// registered name runs that tree instead of an asset. Main thread only.
namespace BehaviorTreeLibrary {

struct Entry {
    BehaviorTree tree;
    /// Unique over all names for the life of the process, from 1.
    int64_t revision = 0;
};

/// Stores the tree under the name with the next revision.
void registerTree(BehaviorTree tree, const std::string& name);
/// Leaves the revision counter alone.
void unregister(const std::string& name);
std::optional<Entry> tree(std::string_view name);

} // namespace BehaviorTreeLibrary

} // namespace quarn

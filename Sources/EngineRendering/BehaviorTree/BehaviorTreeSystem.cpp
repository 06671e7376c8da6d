/*
 * Runs the behavior trees of a world once per update and turns their results into movement. Each
 * update takes a snapshot of the runners, resolves each tree text to a compiled tree, moves the
 * agent's state out of the world, ticks it when due and asks for a preferred velocity. After all
 * agents have been ticked, one crowd solve adjusts the velocities, the movement is applied and the
 * states go back into the world. While a state is out, a per-world record points to the working
 * copy, and the blackboard functions at the end look there before they look at the stored
 * component. Compiled trees, one-time warnings and working storage persist between updates in a
 * runtime object owned by the registered system.
 */
#include "EngineRendering/BehaviorTree/BehaviorTreeSystem.h"

#include "EngineAssets/BehaviorTree/BehaviorJSON.h"
#include "EngineAssets/BehaviorTree/BehaviorTree+Validation.h"
#include "EngineAssets/BehaviorTree/BehaviorTreeImporter.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineCore/Text/FloatText.h"
#include "EngineCore/Text/LogText.h"
#include "EngineCore/Threads/MainThread.h"
#include "EnginePhysics/Character/CharacterController.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineRendering/BehaviorTree/BehaviorTicker.h"
#include "EngineRendering/BehaviorTree/BehaviorTreeLeaves.h"
#include "EngineRendering/Navigation/NavigationBakeCache.h"
#include "EngineRendering/Navigation/NavigationCrowd.h"
#include "EngineRendering/Navigation/NavigationSettings.h"
#include "EngineRendering/Navigation/NavigationWorld.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <span>
#include <unordered_map>

namespace quarn {

namespace {

// The states the running update works on, by entity, so writes from other
// agents or from code called by a leaf land on the copy that is stored back.
struct BehaviorTreeWorldRecord {
    // Pairs the pointer with a generation because entity slots are reused: an old handle to the
    // same slot must not reach the new occupant's state.
    struct Live {
        uint32_t generation = 0;
        BehaviorTreeState* state = nullptr;
    };
    // By entity slot; empty outside an update.
    std::vector<Live> live;
    BehaviorTreeSystem::Counters counters;

    BehaviorTreeState* find(Entity entity) const {
        if (entity.index >= live.size()) return nullptr;
        const Live& at = live[entity.index];
        return at.generation == entity.generation ? at.state : nullptr;
    }
    // A null state withdraws the entry, after which readers fall back to the stored component. The
    // table grows to the highest slot seen and does not shrink.
    void set(Entity entity, BehaviorTreeState* state) {
        if (live.size() <= entity.index) live.resize(std::size_t(entity.index) + 1);
        live[entity.index] = Live{entity.generation, state};
    }
};

// Gives null both when the world has no record yet and when this entity's state is not checked
// out.
BehaviorTreeState* liveBehaviorState(const World& world, Entity entity) {
    const BehaviorTreeWorldRecord* record = world.findState<BehaviorTreeWorldRecord>();
    return record ? record->find(entity) : nullptr;
}

void storeBlackboardValue(BehaviorTreeState& state, std::optional<BehaviorValue> value, std::string_view key) {
    if (value) {
        auto found = state.blackboard.find(key);
        if (found != state.blackboard.end()) found->second = std::move(*value);
        else state.blackboard.emplace(std::string(key), std::move(*value));
    } else if (auto found = state.blackboard.find(key); found != state.blackboard.end()) {
        state.blackboard.erase(found);
    }
}

vec3 behaviorWorldPosition(const World& world, Entity entity) { return world.worldMatrix(entity).c3.xyz(); }

// An agent that does not move this update stands: nothing keeps pushing it
// with last frame's velocity.
void stopBehaviorAgent(World& world, Entity entity) {
    // The velocity would otherwise persist, as nothing else in this update writes it for a
    // standing agent.
    world.modifyInPlace<CharacterController>(entity, [](CharacterController& c) { c.moveVelocity = vec3(); });
    // The vertical part is kept so that a falling body goes on falling: (3, -5, 1) becomes (0, -5,
    // 0). Bodies that are not dynamic are left alone.
    if (const RigidBody* body = world.find<RigidBody>(entity); body && body->motion == MotionType::dynamic)
        world.modifyInPlace<RigidBody>(entity, [](RigidBody& b) { b.linearVelocity = vec3(0, b.linearVelocity.y, 0); });
}

// Valid only while both key and revision match what the text resolves to now. The key tells a
// change of source, the revision a change of content.
struct BehaviorCompiledEntry {
    std::string key;
    int64_t revision = 0;
    std::shared_ptr<const CompiledBehaviorTree> compiled;
};

// Missing means no such tree and is warned about by the update; unreadable means the asset has a
// revision but gave no tree. The agent stands still in both cases.
struct BehaviorResolution {
    enum class Kind : uint8_t { found, missing, unreadable } kind = Kind::missing;
    std::shared_ptr<const CompiledBehaviorTree> compiled;
    int64_t revision = 0;
};

// Holding the shared pointer keeps the old tree alive, so its address cannot be reused by a newer
// tree and comparing pointers is reliable.
struct BehaviorPreparedFor {
    uint32_t generation = 0;
    std::shared_ptr<const CompiledBehaviorTree> compiled;
};

// Kept from update to update, so a state moves in and out of storage that
// already exists.
struct BehaviorActiveAgent {
    Entity entity;
    BehaviorTreeState state;
    // Works on the agent's runner in the update's snapshot.
    std::optional<BehaviorTicker> ticker;
    // First the velocity the tree asks for; for an avoiding agent the crowd solve then overwrites
    // it before it is applied.
    vec3 preferred;
    float turnSpeed = 0;
    float baseSpeed = 0;
};

class BehaviorTreeRuntime {
public:
    BehaviorTreeRuntime(BehaviorTreeAssets assets, BehaviorTreePhysics physics)
        : assets_(std::move(assets)), physics_(std::move(physics)) {}

    void update(World& world) {
        // A world without runners returns before anything else, so it is not counted as an update
        // either.
        if (world.count<BehaviorTreeRunner>() == 0) return;
        Profiler::scope(BehaviorTreeSystem::name, [&] { run(world); });
    }

private:
    // A library tree wins over an asset with the same text. Called at most once per distinct text
    // in an update, since the caller memoizes the result, failures included.
    BehaviorResolution resolve(const std::string& text) {
        std::optional<BehaviorTreeLibrary::Entry> library = BehaviorTreeLibrary::tree(text);
        std::string key;
        int64_t revision = 0;
        std::shared_ptr<AssetDatabase> database;
        std::optional<AssetID> id;
        if (library) {
            // The prefix keeps a library tree from matching an asset's cache entry when the two
            // happen to share a revision number.
            key = "library:" + text;
            revision = library->revision;
        } else {
            database = assets_ ? assets_() : nullptr;
            std::optional<int64_t> found;
            if (database) {
                id = behaviorTreeID(*database, text);
                if (id) found = behaviorTreeRevision(*database, text);
            }
            if (!found) {
                // Forgetting the compiled tree means that an asset which comes back is read and
                // compiled again, even at its old revision.
                cache_.erase(text);
                return {};
            }
            key = id->description();
            revision = *found;
        }
        // The cache is indexed by the runner's text, so when a text changes from library to asset,
        // the new entry replaces the old one instead of adding to it.
        auto cached = cache_.find(text);
        if (cached != cache_.end() && cached->second.key == key && cached->second.revision == revision)
            return {BehaviorResolution::Kind::found, cached->second.compiled, revision};
        std::optional<BehaviorTree> tree;
        if (library) tree = std::move(library->tree);
        else tree = behaviorTreeContents(*database, *id);
        // Not cached, so an unreadable asset is tried again on the next update.
        if (!tree) return {BehaviorResolution::Kind::unreadable, nullptr, 0};
        // Has to come before the compile, which moves the tree away. Library trees get no such
        // warning.
        if (!library) tellUnknownKinds(*tree, database->path(*id).value_or(text), key, revision);
        auto compiled = std::make_shared<const CompiledBehaviorTree>(std::move(*tree));
        ++record_->counters.compiles;
        cache_.insert_or_assign(text, BehaviorCompiledEntry{std::move(key), revision, compiled});
        return {BehaviorResolution::Kind::found, std::move(compiled), revision};
    }

    // A node of no kind fails where it stands, so its agent idles with no
    // other sign: the validator's words for it, once per asset revision.
    void tellUnknownKinds(const BehaviorTree& tree, const std::string& path, const std::string& key,
                          int64_t revision) {
        bool anyUnknown = false;
        for (const BehaviorNode& node : tree.nodes) anyUnknown = anyUnknown || !node.kind();
        // The test order matters: a tree without unknown kinds is not recorded, and a failed
        // insert means this key and revision were already reported. A new revision of the same
        // asset is checked afresh.
        if (!anyUnknown || !toldKinds_.emplace(key, revision).second) return;
        for (const BehaviorTreeIssue& issue : tree.validate()) {
            if (!issue.node) continue;
            const BehaviorNode* node = tree.node(*issue.node);
            // The validator may raise other issues, also on the same node; only its unknown-type
            // message is passed on.
            if (!node || node->kind() || !issue.message.starts_with("unknown type")) continue;
            EngineLog::warning("BehaviorTreeRunner: " + loggable(path) + ": " + loggable(issue.description(), 400),
                               EngineLog::Category::engine);
        }
    }

    // Finds the navigation surface for this update and bakes one if the world has none. Called
    // only for agents that steer, so a world where nobody walks does not pay for a bake. The
    // result is kept until the next update resets it.
    const NavigationSurface* surface(World& world) {
        if (surface_) return surface_.get();
        surface_ = navigationSurface(world);
        if (surface_ || bakeTried_) return surface_.get();
        // Set before any step that can fail, so the bake is attempted once per runtime and not on
        // every frame. A surface supplied later by other code is still found, because the lookup
        // above runs first.
        bakeTried_ = true;
        if (world.count<Collider>() == 0) return nullptr;
        if (!navigationCache(world) && assets_)
            if (std::shared_ptr<AssetDatabase> database = assets_())
                setNavigationCache(world, NavigationBakeCache::forAssets(*database));
        if (!bakeNavigation(world)) return nullptr;
        NavigationStoreEntry& entry = NavigationStore::entryCreating(world);
        // Marks the bake as made on demand; adding behavior trees to a world discards an entry
        // with this mark.
        entry.automatic = true;
        if (entry.navMesh && entry.lastBake) {
            const NavMeshBakeReport& report = *entry.lastBake;
            std::string line = std::string("Navigation: ") + (report.cached ? "loaded" : "baked") + " a navmesh of " +
                               std::to_string(report.polygonCount()) + " polygons";
            if (!report.cached) {
                char ms[64];
                std::snprintf(ms, sizeof ms, "%.0f", report.seconds * 1000);
                line += std::string(" in ") + ms + " ms";
            }
            EngineLog::info(line, EngineLog::Category::engine);
            for (const std::string& warning : report.warnings)
                EngineLog::warning("Navigation: " + warning, EngineLog::Category::engine);
        } else if (entry.grid) {
            const NavigationGrid& grid = *entry.grid;
            EngineLog::info("Navigation: baked a " + std::to_string(grid.width) + "\xC3\x97" +
                                std::to_string(grid.depth) + " grid (" + std::to_string(grid.walkableCount()) +
                                " walkable cells of " + shortestFloatText(grid.cellSize) + " m)",
                            EngineLog::Category::engine);
        }
        // Looked up again because the lookup before the bake came back empty.
        surface_ = navigationSurface(world);
        return surface_.get();
    }

    // The order of phases is fixed: all ticks, then the crowd solve, then all movement, then
    // storing back. The solve thus sees the agents' positions before any of them is moved by this
    // update.
    void run(World& world) {
        record_ = &world.state<BehaviorTreeWorldRecord>();
        ++record_->counters.updates;
        // Runners are copied out first, so a leaf may add, remove or change entities without
        // disturbing the loop. A runner component changed during the update is picked up by the
        // next one.
        snapshot_.clear();
        world.query<BehaviorTreeRunner>(
            [&](Entity e, const BehaviorTreeRunner& runner) { snapshot_.emplace_back(e, runner); });
        // Events are for one update: scripts hear each once, also from an
        // agent that does not run now.
        for (const auto& [entity, runner] : snapshot_)
            if (const BehaviorTreeState* state = world.find<BehaviorTreeState>(entity); state && !state->events.empty())
                world.modifyInPlace<BehaviorTreeState>(entity, [](BehaviorTreeState& s) { s.events.clear(); });

        const float dt = world.time.delta;
        std::shared_ptr<PhysicsWorld> physics = physics_ ? physics_() : nullptr;
        // The name table is built on the first lookup and at most once per update, so trees that
        // look up no names cost nothing. An entity named after that is found from the next update
        // on.
        struct NamesOfUpdate {
            World& world;
            BehaviorTreeSystem::Counters& counters;
            std::optional<std::map<std::string, Entity>> table;
        } names{world, record_->counters, std::nullopt};
        // One pointer captured; the tickers borrow these three.
        BehaviorTicker::Names namesTable = [at = &names]() -> const std::map<std::string, Entity>& {
            if (!at->table) {
                at->table.emplace();
                ++at->counters.namesTableBuilds;
                // emplace does not overwrite, so of several entities with one name the first one
                // the query visits is used.
                at->world.query<Name>([&](Entity e, const Name& name) { at->table->emplace(name.value, e); });
            }
            return *at->table;
        };
        BehaviorTicker::StateLookup stateOf = [record = record_](Entity e) { return record->find(e); };
        BehaviorTicker::PathFinder pathFinder = [&world](vec3 from, vec3 to, bool partial) {
            return findPath(world, from, to, partial);
        };
        // Pointers to elements of an unordered_map survive rehashing, which is what lets the
        // shortcut pointer below stay valid while further trees are added.
        std::unordered_map<std::string, BehaviorResolution> resolved;
        // Agents of one tree usually come together.
        const std::pair<const std::string, BehaviorResolution>* lastResolved = nullptr;
        surface_.reset();
        activeCount_ = 0;
        // Only grows. Slots past the active count hold leftovers and must not be read.
        if (active_.size() < snapshot_.size()) active_.resize(snapshot_.size());
        obstacles_.clear();
        obstacleEntities_.clear();

        // Covers an exception thrown out of the update, for example by a leaf: without it the
        // record would keep pointers to states no longer in use. It is declared after the
        // functions the tickers borrow, so it is destroyed before them. On a normal finish the
        // count is already 0 and it does nothing.
        struct LiveReset {
            BehaviorTreeWorldRecord* record;
            std::vector<BehaviorActiveAgent>& active;
            const std::size_t& count;
            ~LiveReset() {
                for (std::size_t i = 0; i < count; ++i) {
                    record->set(active[i].entity, nullptr);
                    active[i].ticker.reset();
                }
            }
        } liveReset{record_, active_, activeCount_};

        // A stopped agent joins the crowd as an obstacle with zero velocity that does not avoid,
        // so the others still go around it. A radius of 0 is passed on as it is and replaced when
        // the crowd is assembled.
        auto standStill = [&](Entity e, const BehaviorTreeRunner& runner) {
            stopBehaviorAgent(world, e);
            obstacles_.push_back(CrowdAgent{behaviorWorldPosition(world, e), vec3(), vec3(), runner.radius, 0, false,
                                            std::nullopt});
            obstacleEntities_.push_back(e);
        };

        for (auto& [entity, runner] : snapshot_) {
            // A leaf of an agent ticked earlier in this loop may have destroyed this one.
            if (!world.isAlive(entity)) continue;
            if (!runner.isRunning) {
                standStill(entity, runner);
                continue;
            }
            if (!lastResolved || lastResolved->first != runner.tree) {
                auto memo = resolved.find(runner.tree);
                // Searched before inserting because the argument of emplace is evaluated even when
                // the key exists, which would resolve the tree again for every agent.
                if (memo == resolved.end()) memo = resolved.emplace(runner.tree, resolve(runner.tree)).first;
                lastResolved = &*memo;
            }
            const BehaviorResolution& tree = lastResolved->second;
            if (tree.kind != BehaviorResolution::Kind::found) {
                // Told once per text for the life of the runtime, even if the tree appears and
                // vanishes again.
                if (tree.kind == BehaviorResolution::Kind::missing && reported_.insert(runner.tree).second)
                    EngineLog::warning("BehaviorTreeRunner: no behavior tree '" + loggable(runner.tree) + "'",
                                       EngineLog::Category::engine);
                standStill(entity, runner);
                continue;
            }

            BehaviorActiveAgent& agent = active_[activeCount_++];
            agent.entity = entity;
            // From here until the end of the update the stored component is a moved-from shell,
            // and the working copy is the one that counts.
            const bool had = world.modifyInPlace<BehaviorTreeState>(
                entity, [&](BehaviorTreeState& s) { agent.state = std::move(s); });
            // The slot holds what the last agent in it left behind.
            if (!had) agent.state = BehaviorTreeState();
            BehaviorTreeState& state = agent.state;
            // A library tree and an asset may carry the same revision number,
            // so the tree the state was made for is checked too.
            if (preparedFor_.size() <= entity.index) preparedFor_.resize(std::size_t(entity.index) + 1);
            BehaviorPreparedFor& madeFor = preparedFor_[entity.index];
            const bool sameTree = madeFor.generation == entity.generation && madeFor.compiled == tree.compiled;
            if (state.tree != runner.tree || state.revision != tree.revision || !sameTree) {
                // A reload of the same tree is not fresh, so the agent keeps its origin and its
                // random sequence; a different tree text starts both over.
                const bool fresh = !had || state.tree != runner.tree;
                // The slot number is raised by one because the seed is multiplied, and slot 0
                // would otherwise yield 0.
                state = BehaviorTreeSystem::prepare(std::move(state), *tree.compiled, runner,
                                                    uint64_t(entity.index) + 1, behaviorWorldPosition(world, entity),
                                                    fresh);
                state.tree = runner.tree;
                state.revision = tree.revision;
                madeFor = BehaviorPreparedFor{entity.generation, tree.compiled};
            }
            // Published only after preparation but before the tick, so leaves and other agents see
            // a complete state.
            record_->set(entity, &state);
            state.clock += double(dt);

            BehaviorTicker& ticker = agent.ticker.emplace(world, entity, tree.compiled, runner, state);
            const BehaviorTreeRunner& agentRunner = ticker.runner;
            ticker.names = &namesTable;
            ticker.stateOf = &stateOf;
            ticker.findPath = &pathFinder;
            ticker.physics = physics.get();
            const double rate = tree.compiled->tree().tickRate;
            // A negative last tick means never ticked, and a rate of 0 or less means every update.
            // The small tolerance absorbs rounding in the summed clock: at rate 10 with steps of
            // 0.02 s, the fifth step may come out a hair under 0.1 and must still count.
            const bool due = state.lastTick < 0 || rate <= 0 || state.clock - state.lastTick >= 1 / rate - 1e-9;
            if (due) {
                // The tree gets the whole time since its last tick, not the frame's step. At rate
                // 10 with frames of 0.03 s, it ticks on the fourth frame with 0.12 s.
                ticker.dt = state.lastTick < 0 ? double(dt) : state.clock - state.lastTick;
                state.lastTick = state.clock;
                if (tree.compiled->root()) ticker.tickTree();
            }
            // Runs on every update, also when no tick was due, so movement stays smooth between
            // the ticks of a slow tree.
            const NavigationSurface* navigation = state.steering ? surface(world) : nullptr;
            agent.preferred = ticker.preferredVelocity(dt, navigation);
            agent.turnSpeed = float(tree.compiled->tree().turnSpeed);
            agent.baseSpeed = state.steering         ? state.steering->speed
                              : agentRunner.speed > 0 ? agentRunner.speed
                                                      : float(tree.compiled->tree().speed);
        }

        // Read after the loop, since a steering agent may have caused the bake in it.
        const NavigationStoreEntry* entry = NavigationStore::entry(world);
        std::shared_ptr<const NavMesh> mesh = entry ? entry->navMesh : nullptr;
        // Only avoiding agents take the solve's answer.
        const std::span<BehaviorActiveAgent> active(active_.data(), activeCount_);
        bool anyAvoids = false;
        for (const BehaviorActiveAgent& agent : active)
            anyAvoids = anyAvoids || (agent.ticker->runner.avoidance && !agent.state.crossing);
        // A solve needs somebody who avoids and somebody to avoid, so a lone agent skips it and
        // keeps its preferred velocity.
        if (anyAvoids && active.size() + obstacles_.size() > 1) avoid(world, entry, dt, active);
        for (BehaviorActiveAgent& agent : active) agent.ticker->apply(agent.preferred, dt, agent.turnSpeed, mesh.get());
        for (BehaviorActiveAgent& agent : active) {
            // Withdrawn before the state is moved out, so no lookup can reach an emptied copy. The
            // ticker goes too, as it refers to that state.
            record_->set(agent.entity, nullptr);
            agent.ticker.reset();
            // Straight into the stored value; only a state gone meanwhile is added.
            if (!world.modifyInPlace<BehaviorTreeState>(
                    agent.entity, [&](BehaviorTreeState& s) { s = std::move(agent.state); }))
                world.add(std::move(agent.state), agent.entity);
        }
        activeCount_ = 0;
    }

    // Builds the crowd with the active agents first and the obstacles after them. That order is
    // relied on twice: index i is active agent i both when marking whom to ignore and when reading
    // the velocities back.
    void avoid(World& world, const NavigationStoreEntry* entry, float dt, std::span<BehaviorActiveAgent> active) {
        float defaultRadius = 0.4f;
        // An agent without a radius of its own takes the one the navigation was baked for, from
        // the mesh before the grid; the constant serves a world with neither.
        if (entry && entry->navMesh) defaultRadius = entry->navMesh->settings.agentRadius;
        else if (entry && entry->grid) defaultRadius = entry->grid->settings.agentRadius;
        agents_.clear();
        agents_.reserve(active.size() + obstacles_.size());
        bool chases = false;
        for (const BehaviorActiveAgent& agent : active) {
            const BehaviorTreeState& state = agent.state;
            chases = chases || (state.steering && state.steering->entity);
            const BehaviorTreeRunner& runner = agent.ticker->runner;
            agents_.push_back(CrowdAgent{behaviorWorldPosition(world, agent.entity), state.velocity, agent.preferred,
                                         runner.radius > 0 ? runner.radius : defaultRadius,
                                         std::max(agent.baseSpeed, length(agent.preferred)),
                                         runner.avoidance && !state.crossing, std::nullopt});
        }
        for (CrowdAgent obstacle : obstacles_) {
            // Written as a negation so that a NaN radius is replaced as well.
            if (!(obstacle.radius > 0)) obstacle.radius = defaultRadius;
            agents_.push_back(obstacle);
        }
        if (chases) {
            // An agent never avoids what it chases or flees.
            std::unordered_map<Entity, int64_t> at;
            for (std::size_t i = 0; i < active.size(); ++i) at.emplace(active[i].entity, int64_t(i));
            // Obstacles follow the active agents: with 3 active, the second obstacle has crowd
            // index 4.
            for (std::size_t i = 0; i < obstacleEntities_.size(); ++i)
                at.emplace(obstacleEntities_[i], int64_t(active.size() + i));
            for (std::size_t i = 0; i < active.size(); ++i) {
                const std::optional<BehaviorSteering>& steering = active[i].state.steering;
                if (!steering || !steering->entity) continue;
                auto found = at.find(*steering->entity);
                // A target that is not in the crowd, such as a plain scene object, leaves nothing
                // to ignore.
                if (found != at.end()) agents_[i].ignoring = found->second;
            }
        }
        crowd_.solve(agents_, dt, velocities_);
        ++record_->counters.crowdSolves;
        for (std::size_t i = 0; i < active.size(); ++i)
            if (agents_[i].avoids) active[i].preferred = velocities_[i];
    }

    BehaviorTreeAssets assets_;
    BehaviorTreePhysics physics_;
    // By the tree text of the runner, not by asset, so two texts for one asset compile separately.
    std::unordered_map<std::string, BehaviorCompiledEntry> cache_;
    std::set<std::string, std::less<>> reported_;
    std::set<std::pair<std::string, int64_t>> toldKinds_;
    bool bakeTried_ = false;
    // Per entity slot: the compiled tree its state was last prepared for.
    std::vector<BehaviorPreparedFor> preparedFor_;
    NavigationCrowd crowd_{2, 6, 10, 1.5f};
    // Taken again at the start of each run and used only within it.
    BehaviorTreeWorldRecord* record_ = nullptr;
    // Per update; kept to reuse their storage.
    std::vector<std::pair<Entity, BehaviorTreeRunner>> snapshot_;
    // Reserved for the whole snapshot before the first agent goes in, so the
    // tickers' references to their states never move.
    std::vector<BehaviorActiveAgent> active_;
    std::size_t activeCount_ = 0;
    std::vector<CrowdAgent> obstacles_;
    std::vector<Entity> obstacleEntities_;
    std::vector<CrowdAgent> agents_;
    std::vector<vec3> velocities_;
    std::shared_ptr<const NavigationSurface> surface_;
};

} // namespace

void BehaviorTreeSystem::registerComponents() {
    BehaviorTreeComponents::registerComponents();
    Navigation::registerComponents();
}

// Makes a state fit a compiled tree: the run data of the old tree is dropped, while blackboard
// values are kept. Clock and last tick are not touched, so a reload does not disturb the tick
// rhythm.
BehaviorTreeState BehaviorTreeSystem::prepare(BehaviorTreeState state, const CompiledBehaviorTree& compiled,
                                              const BehaviorTreeRunner& runner, uint64_t seed, vec3 origin,
                                              bool fresh) {
    // Starting values are collected apart from the state so that the order of precedence is tree,
    // then runner, then what the agent already has. If the tree says 10 and the runner 5, a new
    // agent starts with 5, but one already holding 8 stays at 8.
    std::map<std::string, BehaviorValue, std::less<>> initial;
    for (const auto& [key, json] : compiled.tree().blackboard)
        if (std::optional<BehaviorValue> value = BehaviorValue::fromJSON(json)) initial.insert_or_assign(key, *value);
    for (const BehaviorBlackboardEntry& entry : runner.blackboard) {
        if (entry.key.empty()) continue;
        if (std::optional<BehaviorValue> value = BehaviorValue::fromJSON(BehaviorJSON::parse(entry.value)))
            initial.insert_or_assign(entry.key, std::move(*value));
        else
            initial.erase(entry.key);
    }
    // Values already on the blackboard win over every starting value.
    for (auto& [key, value] : initial) state.blackboard.emplace(key, std::move(value));

    // The three lists run parallel to the compiled nodes and are indexed by node position, so they
    // must be rebuilt together whenever the tree changes.
    const std::size_t n = compiled.size();
    state.nodeIDs.clear();
    state.nodeIDs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) state.nodeIDs.push_back(compiled.node(i).id);
    state.statuses.assign(n, std::nullopt);
    state.memory.assign(n, BehaviorNodeMemory());
    state.readyAt.clear();
    state.steering.reset();
    if (fresh || !state.origin) {
        state.origin = origin;
        // Unsigned multiplication wraps around, so large seeds are well defined. The same seed
        // gives the same starting value on every run.
        state.random = seed * 11400714819323198485ull;
    }
    return state;
}

// All zero for a world whose trees have not been updated yet; asking does not create the record.
BehaviorTreeSystem::Counters BehaviorTreeSystem::counters(const World& world) {
    const BehaviorTreeWorldRecord* record = world.findState<BehaviorTreeWorldRecord>();
    return record ? record->counters : Counters();
}

void addBehaviorTrees(World& world, std::string name, BehaviorTreeAssets assets, BehaviorTreePhysics physics) {
    assertMainThread("addBehaviorTrees");
    // A second call with the same name changes nothing, and the providers passed to it are
    // dropped.
    for (const std::string& present : world.systemNames(SystemStage::update))
        if (present == name) return;
    BehaviorTreeSystem::registerComponents();
    // A scene bakes afresh rather than walking the last scene's automatic mesh.
    if (const NavigationStoreEntry* entry = NavigationStore::entry(world); entry && entry->automatic)
        NavigationStore::clear(world);
    if (!navigationCache(world) && assets)
        if (std::shared_ptr<AssetDatabase> database = assets())
            setNavigationCache(world, NavigationBakeCache::forAssets(*database));
    // Shared ownership keeps the runtime alive as long as the system's function, and copies of
    // that function use the same caches.
    auto runtime = std::make_shared<BehaviorTreeRuntime>(std::move(assets), std::move(physics));
    world.addSystem(std::move(name), SystemStage::update, [runtime](World& w) { runtime->update(w); });
}

std::optional<BehaviorValue> blackboardValue(const World& world, std::string_view key, Entity entity) {
    assertMainThread("blackboardValue");
    // During an update the working copy must be asked first, because the stored component has been
    // emptied by the move.
    const BehaviorTreeState* state = liveBehaviorState(world, entity);
    if (!state) state = world.find<BehaviorTreeState>(entity);
    if (!state) return std::nullopt;
    auto found = state->blackboard.find(key);
    if (found == state->blackboard.end()) return std::nullopt;
    return found->second;
}

void setBlackboardValue(World& world, std::optional<BehaviorValue> value, std::string_view key, Entity entity) {
    assertMainThread("setBlackboardValue");
    if (!world.isAlive(entity)) return;
    if (BehaviorTreeState* live = liveBehaviorState(world, entity)) {
        storeBlackboardValue(*live, std::move(value), key);
        return;
    }
    // The lambda does not run when the entity has no state, so the value has not been moved from
    // and can still be used below.
    if (world.modifyInPlace<BehaviorTreeState>(
            entity, [&](BehaviorTreeState& state) { storeBlackboardValue(state, std::move(value), key); }))
        return;
    // An entity may get values before its tree first runs. Preparation then finds them on the
    // blackboard and keeps them over the starting values.
    BehaviorTreeState state{BehaviorBlackboard()};
    storeBlackboardValue(state, std::move(value), key);
    world.add(std::move(state), entity);
}

} // namespace quarn

/*
 * Steps small worlds through the behavior tree system frame by frame and checks what it leaves
 * behind: agent states, blackboard values, motion, counters and warnings. Trees come from library
 * registrations that last as long as their LibraryTree, or from assets written into a temporary
 * project. TreeWorld binds the system to a database pointer that stays null until a test sets it,
 * then spawns agents whose runner names a tree. An agent has no state until a frame prepares one
 * or a blackboard write makes one, so tests run a frame before reading it. Registrations go
 * through static calls rather than a world, so tests keep their tree names apart.
 */
#include "EngineAssets/BehaviorTree/BehaviorTree+Presets.h"
#include "EngineAssets/BehaviorTree/BehaviorTreeImporter.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Project/Project.h"
#include "EnginePhysics/Character/CharacterController.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EngineRendering/BehaviorTree/BehaviorTicker.h"
#include "EngineRendering/BehaviorTree/BehaviorTreeLeaves.h"
#include "EngineRendering/BehaviorTree/BehaviorTreeSystem.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "EngineTests/LogCapture.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace behavior_system_test {

using K = BehaviorNodeKind;
using V = BehaviorValue;
using Params = std::map<std::string, JSONValue>;

// With the default rate of 0 the tree ticks on each frame, so the tests can count frames as ticks.
BehaviorTree singleNodeTree(K kind, Params params = {}, double tickRate = 0) {
    BehaviorTree tree;
    tree.root = "root";
    tree.nodes = {{"root", kind, "", {}, std::move(params)}};
    tree.tickRate = tickRate;
    return tree;
}

// A library tree under a name of its own, gone with the test.
struct LibraryTree {
    std::string name;
    LibraryTree(std::string name, BehaviorTree tree) : name(std::move(name)) {
        // The parameter shadows the member and has just been moved from, so the name has to be
        // read through this.
        BehaviorTreeLibrary::registerTree(std::move(tree), this->name);
    }
    // A copy would also unregister the name when it dies, so keep one owner and pass it by
    // reference.
    ~LibraryTree() { BehaviorTreeLibrary::unregister(name); }
    // Registering under a name already in use gives the tree a new revision, which makes running
    // agents prepare again.
    void replace(BehaviorTree tree) const { BehaviorTreeLibrary::registerTree(std::move(tree), name); }
};

struct TreeWorld {
    World world;
    std::shared_ptr<AssetDatabase> db;

    TreeWorld() { add(); }
    void add() {
        // The closure captures this and reads db at call time. A test can therefore set db after
        // construction, but a TreeWorld must not be copied or moved.
        addBehaviorTrees(world, "behaviorTrees.test", [this] { return db; }, [] { return nullptr; });
    }
    // Only attaches the runner; tree lookup and preparation wait for the next frame, so a wrong
    // name goes unnoticed here.
    Entity agent(const std::string& tree, vec3 at = vec3()) {
        Entity e = world.spawn(Transform(at));
        BehaviorTreeRunner runner;
        runner.tree = tree;
        world.add(runner, e);
        return e;
    }
    // The tick and clock tests count on the 0.1 second step: five frames make half a second.
    void frames(int count, double dt = 0.1) {
        for (int i = 0; i < count; ++i) world.update(dt);
    }
    // Needs an entity that already has a state. Returns a copy, so a value taken before a frame
    // can be compared with one taken after it.
    BehaviorTreeState state(Entity e) { return world.get<BehaviorTreeState>(e).value(); }
    void setRunner(Entity e, const std::function<void(BehaviorTreeRunner&)>& change) {
        world.modify<BehaviorTreeRunner>(e, change);
    }
};

// Gives -1 both for a missing key and for a value that is not a number, so a test expecting 0 or
// more fails in either case.
double number(const World& world, const std::string& key, Entity e) {
    std::optional<V> value = blackboardValue(world, key, e);
    return value ? value->number().value_or(-1) : -1;
}

} // namespace behavior_system_test

using namespace behavior_system_test;

TEST(BehaviorTreeSystem, AddedOnceAndALibraryTreeWinsOverTheAsset) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    TreeWorld w;
    w.db = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn());
    const std::string text = "ai/system-wins.behavior";
    BehaviorTree asset = singleNodeTree(K::wait, {{"seconds", 100}});
    // The asset differs from the library tree in its node id alone, which later tells which of the
    // two an agent runs. The root must be renamed along with the node.
    asset.nodes[0].id = "fromAsset";
    asset.root = "fromAsset";
    createBehaviorTree(*w.db, asset, text);
    // The constructor already added a system of this name; the second add must not leave two.
    w.add();
    int named = 0;
    for (const std::string& name : w.world.systemNames(SystemStage::update)) named += name == "behaviorTrees.test";
    EXPECT_EQ(named, 1);

    const std::vector<Entity> agents{w.agent(text), w.agent(text), w.agent(text)};
    {
        LibraryTree library(text, singleNodeTree(K::wait, {{"seconds", 100}}));
        // The two counters meet, so only the tree tells the states apart.
        for (int spaces = 1;; ++spaces) {
            // Bumps whichever revision is behind until both are equal. With asset 3 and library 5,
            // the file is rewritten until it catches up. The loop ends only on equality, so it
            // relies on bumps that do not leap past the other counter.
            const int64_t assetRevision = behaviorTreeRevision(*w.db, text).value();
            const int64_t libraryRevision = BehaviorTreeLibrary::tree(text)->revision;
            if (assetRevision == libraryRevision) break;
            if (assetRevision > libraryRevision) {
                library.replace(singleNodeTree(K::wait, {{"seconds", 100}}));
            } else {
                // The number of spaces grows with each pass, so the file contents differ every
                // time and the refresh sees a change, while the tree they describe stays the same.
                test::writeText(project.root / "Assets" / text, asset.fileData() + std::string(std::size_t(spaces), ' '));
                w.db->refresh();
            }
        }
        w.frames(3);
        EXPECT_EQ(w.state(agents[0]).nodeIDs, std::vector<std::string>{"root"});
    }
    // The library entry is gone, so the same text now resolves to the asset. Its revision equals
    // the one the agents hold, so a system comparing revisions alone would keep running the old
    // tree.
    w.frames(2);
    for (Entity e : agents) {
        EXPECT_EQ(w.state(e).nodeIDs, std::vector<std::string>{"fromAsset"});
        EXPECT_EQ(w.state(e).revision, behaviorTreeRevision(*w.db, text));
    }
    // One compile per text and revision, shared by every agent.
    EXPECT_EQ(BehaviorTreeSystem::counters(w.world).compiles, 2);

    // A tree whose contents do not read stands its agent still, silently.
    test::writeText(project.root / "Assets" / "ai" / "broken.behavior", "[1]");
    w.db->refresh();
    // An id shows that the file was indexed, so the silence below comes from its contents and not
    // from a failed lookup.
    ASSERT_TRUE(behaviorTreeID(*w.db, "ai/broken.behavior"));
    const Entity broken = w.agent("ai/broken.behavior");
    test::LogCapture log;
    w.frames(3);
    EXPECT_FALSE(w.world.has<BehaviorTreeState>(broken));
    EXPECT_TRUE(log.entries("warning: ").empty());
    // Still 2: one compile for the library tree and one for the asset. Revisions passed over in
    // the loop above were replaced before any frame ran, and the unreadable file adds nothing.
    EXPECT_EQ(BehaviorTreeSystem::counters(w.world).compiles, 2);
}

// Separates a new revision of the same tree, which keeps origin and blackboard, from a switch to
// another tree, which takes a new origin and seed but still keeps the blackboard.
TEST(BehaviorTreeSystem, PreparingAgainKeepsTheBlackboardAndFreshOnlyForAnotherTree) {
    TreeWorld w;
    BehaviorTree tree = singleNodeTree(K::wait, {{"seconds", 100}});
    tree.blackboard["health"] = 100;
    LibraryTree first("system.prepare.first", tree);
    // Checks draw nothing from the random stream.
    tree = singleNodeTree(K::healthBelow, {{"value", 10}});
    tree.blackboard["health"] = 100;
    first.replace(tree);
    LibraryTree second("system.prepare.second", singleNodeTree(K::healthBelow, {{"value", 10}}));
    const Entity e = w.agent(first.name, vec3(1, 0, 0));
    w.frames(1);
    // Kept as the baseline: origin at the spawn point and a random stream still at the seed of the
    // entity index.
    const BehaviorTreeState prepared = w.state(e);
    ASSERT_EQ(prepared.origin, vec3(1, 0, 0));
    EXPECT_EQ(prepared.random, BehaviorTicker::seed(e.index));
    EXPECT_EQ(number(w.world, "health", e), 100);

    // Both changes differ from what a fresh start would give: health would return to 100 and the
    // origin would move to x = 5.
    setBlackboardValue(w.world, V::Number{7}, "health", e);
    w.world.modify<Transform>(e, [](Transform& t) { t.position = vec3(5, 0, 0); });
    // Same contents, new revision; that alone makes the next frame prepare the agent again.
    first.replace(tree);
    w.frames(1);
    BehaviorTreeState again = w.state(e);
    EXPECT_NE(again.revision, prepared.revision);
    EXPECT_EQ(again.origin, vec3(1, 0, 0));
    EXPECT_EQ(number(w.world, "health", e), 7);

    // Now the tree itself changes, so the origin is taken from the current position, x = 5. Health
    // stays at 7, the value written to the entity earlier.
    w.setRunner(e, [&](BehaviorTreeRunner& r) { r.tree = second.name; });
    w.frames(1);
    BehaviorTreeState fresh = w.state(e);
    EXPECT_EQ(fresh.tree, second.name);
    EXPECT_EQ(fresh.origin, vec3(5, 0, 0));
    EXPECT_EQ(fresh.random, BehaviorTicker::seed(e.index));
    EXPECT_EQ(number(w.world, "health", e), 7);
}

TEST(BehaviorTreeSystem, TicksAtTheTreesRate) {
    struct Case {
        const char* name;
        double tickRate;
        std::vector<int64_t> ticks;
    };
    // At two ticks a second and 0.1 second frames, ticks fall on frames 1, 6 and 11. Rate 0 ticks
    // on each frame, and a NaN rate gives the first tick and then no more.
    for (const Case& c : std::vector<Case>{
             {"system.rate.two", 2, {1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3}},
             {"system.rate.zero", 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
             {"system.rate.nan", std::numeric_limits<double>::quiet_NaN(), {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
         }) {
        TreeWorld w;
        LibraryTree library(c.name, singleNodeTree(K::wait, {{"seconds", 100}}, c.tickRate));
        const Entity e = w.agent(c.name);
        std::vector<int64_t> ticks;
        // Runs one frame per expected entry, so the recorded list shows in which frame a tick fell
        // and not just the total.
        for (std::size_t i = 0; i < c.ticks.size(); ++i) {
            w.frames(1);
            ticks.push_back(w.state(e).tickCount);
        }
        EXPECT_EQ(ticks, c.ticks) << c.name;
    }
}

TEST(BehaviorTreeSystem, TheCrowdSkipsALoneAgentAndChasersIgnoreTheirTargets) {
    LibraryTree chaser("system.crowd.chaser", BehaviorTree::preset(BehaviorPreset::chaser));
    {
        TreeWorld w;
        const Entity lone = w.agent(chaser.name);
        // Written before the first frame, so this creates the state, and the preparation that
        // follows must keep the target.
        setBlackboardValue(w.world, V::Vector{vec3(8, 0, 0)}, "target", lone);
        w.frames(5);
        EXPECT_EQ(BehaviorTreeSystem::counters(w.world).crowdSolves, 0);
        EXPECT_GT(w.world.get<Transform>(lone)->position.x, 0.5f);
    }
    TreeWorld w;
    const Entity a = w.agent(chaser.name, vec3(0, 0, 0));
    const Entity b = w.agent(chaser.name, vec3(6, 0, 0));
    // The two agents chase each other, so each one's target is also its neighbour in the crowd.
    setBlackboardValue(w.world, V::EntityValue{b}, "target", a);
    setBlackboardValue(w.world, V::EntityValue{a}, "target", b);
    w.frames(10);
    // With two moving agents the crowd is solved once per frame, not once per agent: 10 frames
    // give 10.
    EXPECT_EQ(BehaviorTreeSystem::counters(w.world).crowdSolves, 10);
    // Head on, avoiding each other would turn both off the line between them.
    const vec3 pa = w.world.get<Transform>(a)->position, pb = w.world.get<Transform>(b)->position;
    EXPECT_GT(pa.x, 0.5f);
    EXPECT_LT(pb.x, 5.5f);
    EXPECT_FLOAT_EQ(pa.z, 0);
    EXPECT_FLOAT_EQ(pb.z, 0);
}

TEST(BehaviorTreeSystem, AMissingTreeWarnsOncePerText) {
    TreeWorld w;
    test::LogCapture log;
    // Four agents share one missing text and run for five frames, yet one line is expected. The
    // control character must reach the log as the four visible characters \x01, hence the doubled
    // backslash in the expected text.
    for (int i = 0; i < 4; ++i) w.agent("system.missing\x01");
    w.agent("system.missing.other");
    w.frames(5);
    EXPECT_EQ(log.entries("warning: "),
              (std::vector<std::string>{"warning: BehaviorTreeRunner: no behavior tree 'system.missing\\x01'",
                                        "warning: BehaviorTreeRunner: no behavior tree 'system.missing.other'"}));
}

TEST(BehaviorTreeSystem, BlackboardAccessWithoutAState) {
    TreeWorld w;
    LibraryTree guard("system.blackboard.guard", BehaviorTree::preset(BehaviorPreset::guardian));
    const Entity e = w.agent(guard.name);
    const Entity bare = w.world.spawn(Transform());
    EXPECT_EQ(blackboardValue(w.world, "health", e), std::nullopt);
    // The first write to an entity without a state creates one; the read just before it must not.
    setBlackboardValue(w.world, V::Number{40}, "health", e);
    setBlackboardValue(w.world, V::Bool{true}, "gone", e);
    // Writing nullopt removes the key rather than storing an empty value, so health alone remains
    // and the size is 1.
    setBlackboardValue(w.world, std::nullopt, "gone", e);
    EXPECT_EQ(w.state(e).blackboard.size(), 1u);
    // The first preparation has to adopt the state made by the writes: it fills in the tree name
    // and leaves health at 40.
    w.frames(1);
    EXPECT_EQ(number(w.world, "health", e), 40);
    EXPECT_EQ(w.state(e).tree, guard.name);
    // Nothing for an entity no longer alive.
    w.world.despawn(bare);
    setBlackboardValue(w.world, V::Number{1}, "health", bare);
    EXPECT_FALSE(w.world.has<BehaviorTreeState>(bare));
}

TEST(BehaviorTreeSystem, EventsOfAStoppedAgentReachScriptsOnce) {
    TreeWorld w;
    LibraryTree attacker("system.events.attack", singleNodeTree(K::attack, {{"range", 3}, {"cooldown", 0}}));
    const Entity e = w.agent(attacker.name);
    // The target is 1 away and the range is 3, so the attack succeeds on the first tick and leaves
    // one event.
    setBlackboardValue(w.world, V::Vector{vec3(1, 0, 0)}, "target", e);
    w.frames(1);
    ASSERT_EQ(w.state(e).events.size(), 1u);
    EXPECT_EQ(w.state(e).events[0].name, "attack");
    w.setRunner(e, [](BehaviorTreeRunner& r) { r.isRunning = false; });
    // A stopped agent does not tick, but its old events must still be cleared, or readers would
    // meet the same attack again in each frame.
    w.frames(1);
    EXPECT_TRUE(w.state(e).events.empty());
}

TEST(BehaviorTreeSystem, DamageToAnAgentTickedEarlierSurvivesTheUpdate) {
    TreeWorld w;
    BehaviorTree idle = singleNodeTree(K::wait, {{"seconds", 100}});
    idle.blackboard["health"] = 100;
    LibraryTree victimTree("system.damage.victim", idle);
    LibraryTree attacker("system.damage.attacker",
                         singleNodeTree(K::attack, {{"range", 3}, {"cooldown", 100}, {"damage", 10}}));
    // Spawn order matters: the victim ticks before the hitter, so the damage lands in a state
    // already ticked in this update. Writing back an older copy of that state would restore 100.
    const Entity victim = w.agent(victimTree.name);
    const Entity hitter = w.agent(attacker.name, vec3(1, 0, 0));
    setBlackboardValue(w.world, V::EntityValue{victim}, "target", hitter);
    w.frames(1);
    EXPECT_EQ(number(w.world, "health", victim), 90);
    // 100 - 10 = 90, and the cooldown of 100 seconds blocks another hit 0.1 seconds later. An
    // unchanged 90 shows that the damage was neither lost nor dealt twice.
    w.frames(1);
    EXPECT_EQ(number(w.world, "health", victim), 90);
}

TEST(BehaviorTreeSystem, AnAgentThatDoesNotRunStops) {
    TreeWorld w;
    // Held by pointer so that the tree can be unregistered in the middle of the test.
    auto walker = std::make_unique<LibraryTree>("system.stop.walker",
                                                singleNodeTree(K::moveTo, {{"position", JSONArray{20, 0, 0}}}));
    const Entity e = w.agent(walker->name);
    w.world.add(CharacterController(), e);
    const Entity body = w.agent(walker->name, vec3(0, 0, 5));
    w.world.add(RigidBody(), body);
    w.frames(2);
    EXPECT_GT(w.world.get<CharacterController>(e)->moveVelocity.x, 0);
    EXPECT_GT(w.world.get<RigidBody>(body)->linearVelocity.x, 0);
    // Stands for a fall in progress: stopping must clear the horizontal velocity and leave y at
    // -2.
    w.world.modify<RigidBody>(body, [](RigidBody& b) { b.linearVelocity.y = -2; });
    // Both runners now name a tree that does not exist. They must be halted, since velocities left
    // from the last tick would carry them on.
    walker.reset();
    test::LogCapture log;
    w.frames(1);
    EXPECT_EQ(w.world.get<CharacterController>(e)->moveVelocity, vec3());
    EXPECT_EQ(w.world.get<RigidBody>(body)->linearVelocity, vec3(0, -2, 0));
    // Two agents, one missing text, one warning.
    EXPECT_EQ(log.entries("warning: ").size(), 1u);
}

TEST(BehaviorTreeSystem, ANewAgentStartsFreshAfterAnotherRanBeforeIt) {
    TreeWorld w;
    LibraryTree library("system.fresh.after", singleNodeTree(K::wait, {{"seconds", 100}}));
    const Entity first = w.agent(library.name);
    w.frames(5);
    ASSERT_EQ(w.state(first).tickCount, 5);
    w.setRunner(first, [](BehaviorTreeRunner& r) { r.isRunning = false; });
    // Joins when the first agent has 5 ticks behind it. Tick count, clock and origin must start
    // from this agent's own values, here 1, 0.1 and x = 2.
    const Entity second = w.agent(library.name, vec3(2, 0, 0));
    w.frames(1);
    const BehaviorTreeState state = w.state(second);
    EXPECT_EQ(state.tickCount, 1);
    EXPECT_NEAR(state.clock, 0.1, 1e-6);
    EXPECT_EQ(state.origin, vec3(2, 0, 0));
    EXPECT_EQ(w.state(first).tickCount, 5);
}

// A node of no known kind fails where it stands and its agent idles, so the
// validator's line for it is logged at load: once however many agents run
// the tree under whichever name, and again once its file changes.
TEST(BehaviorTreeSystem, ANodeOfUnknownKindIsLoggedOncePerRevision) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    TreeWorld w;
    w.db = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn());
    // The kind differs from moveTo only in the case of one letter; names are matched exactly, so
    // it counts as unknown.
    const std::string text = R"({"nodes": [{"id": "walk", "type": "moveto", "position": [0, 0, -5]}], "root": "walk"})";
    test::writeText(project.root / "Assets" / "ai" / "typo.behavior", text);
    w.db->refresh();
    test::LogCapture log;
    w.agent("ai/typo.behavior");
    w.agent("ai/typo.behavior");
    // Its id names the same tree.
    w.agent("asset:" + behaviorTreeID(*w.db, "ai/typo.behavior").value().description());
    // Three agents over four frames, two naming the path and one the asset id, must share a single
    // line.
    w.frames(4);
    const std::vector<std::string> told = log.entries("warning: ");
    ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
    EXPECT_EQ(told[0], "warning: BehaviorTreeRunner: ai/typo.behavior: node 'walk': unknown type 'moveto' (one of sequence, selector, "
              "parallel, invert, repeat, cooldown, succeed, canSeeTarget, withinRange, healthBelow, checkBlackboard, "
              "moveTo, patrol, chase, flee, attack, wait, playAnimation, setBlackboard, custom)");

    // A trailing space leaves the tree as it was but changes the file, which is enough for a new
    // revision and a second warning.
    test::writeText(project.root / "Assets" / "ai" / "typo.behavior", text + " ");
    w.db->refresh();
    w.frames(4);
    // The capture keeps earlier lines, so 2 means one warning for each revision.
    EXPECT_EQ(log.entries("warning: ").size(), 2u);
}

/*
 * Runs leaves, the named functions that custom nodes call, through a real ticker and checks what
 * they can read and change. A test registers a leaf, ticks a one-node tree that names it, then
 * inspects the returned status and the ticker's state. The leaf and tree registries are shared by
 * the whole process, so tests unregister the names they used. Leaves that capture local variables
 * must be gone before those variables are.
 */
#include "EngineRendering/BehaviorTree/BehaviorTreeLeaves.h"

#include "EngineAssets/BehaviorTree/BehaviorTree+Presets.h"
#include "EngineRendering/BehaviorTree/BehaviorTicker.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "EngineTests/LogCapture.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

using K = BehaviorNodeKind;
using S = BehaviorStatus;
using V = BehaviorValue;

// A tree of one custom node running the leaf, and a ticker for it.
struct LeafAgent {
    // Declared before the ticker, so it is destroyed after it. The ticker works on this world, and
    // entities spawned later are visible to it.
    World world;
    Entity entity;
    // Handed to the ticker on construction. Tests read and change the state through ticker->state.
    BehaviorTreeState state;
    std::unique_ptr<BehaviorTicker> ticker;

    LeafAgent(const std::string& leaf, std::map<std::string, JSONValue> params = {}, BehaviorTreeRunner runner = {},
              double treeSpeed = 3) {
        // Expected positions, facings and paths below start from this point, (1, 0, 2).
        entity = world.spawn(Name("Agent"), Transform(vec3(1, 0, 2)));
        // Set last, so it replaces any "leaf" entry the caller passed in params.
        params["leaf"] = leaf;
        BehaviorTree tree;
        tree.root = "x";
        tree.speed = treeSpeed;
        tree.nodes = {{"x", K::custom, "", {}, std::move(params)}};
        ticker = std::make_unique<BehaviorTicker>(world, entity, std::make_shared<CompiledBehaviorTree>(std::move(tree)),
                                                  std::move(runner), state);
    }
    S tick() {
        // A quarter of a second is exact in binary, so it survives conversion to float.
        ticker->dt = 0.25;
        ticker->tickTree();
        // Requires the tick to have set a root status, as the optional is read unchecked.
        return *ticker->state.rootStatus;
    }
};

} // namespace

TEST(BehaviorTreeLeaves, RegistryReplacesAndListsNamesInCodePointOrder) {
    test::LogCapture log;
    BehaviorTreeLeaves::registerLeaf("zeta", [](BehaviorLeafContext&) { return S::failure; });
    BehaviorTreeLeaves::registerLeaf("zeta", [](BehaviorLeafContext&) { return S::success; });
    BehaviorTreeLeaves::registerLeaf("Alpha", [](BehaviorLeafContext&) { return S::running; });
    BehaviorTreeLeaves::registerLeaf("alpha", [](BehaviorLeafContext&) { return S::running; });
    std::vector<std::string> names = BehaviorTreeLeaves::names();
    auto position = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_EQ(std::count(names.begin(), names.end(), "zeta"), 1);
    // Capitals have lower code points than small letters, so "Alpha" comes before "alpha".
    EXPECT_LT(position("Alpha"), position("alpha"));
    EXPECT_LT(position("alpha"), position("zeta"));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // Success can only come from the second registration, as the first returned failure.
    EXPECT_EQ(LeafAgent("zeta").tick(), S::success);

    // Lookup is exact: neither case nor surrounding spaces are forgiven.
    EXPECT_FALSE(BehaviorTreeLeaves::leaf("Zeta"));
    EXPECT_FALSE(BehaviorTreeLeaves::leaf(" zeta"));
    BehaviorTreeLeaves::unregister("zeta");
    // Removing a name that is already gone does nothing.
    BehaviorTreeLeaves::unregister("zeta");
    EXPECT_FALSE(BehaviorTreeLeaves::leaf("zeta"));
    // A node whose leaf is not registered fails; it does not throw.
    EXPECT_EQ(LeafAgent("zeta").tick(), S::failure);

    // A "leaf" parameter that is no string looks up the empty name.
    BehaviorTreeLeaves::registerLeaf("", [](BehaviorLeafContext&) { return S::success; });
    // Needed only for its world and entity; its own ticker is not run.
    LeafAgent numbered("");
    BehaviorTree tree;
    tree.nodes = {{"x", K::custom, "", {}, {{"leaf", 5}}}};
    BehaviorTreeState state;
    BehaviorTicker ticker(numbered.world, numbered.entity, std::make_shared<CompiledBehaviorTree>(tree), {}, state);
    ticker.tickTree();
    // An unknown leaf would give failure, so success shows that the leaf with the empty name ran.
    EXPECT_EQ(ticker.state.rootStatus, S::success);
    BehaviorTreeLeaves::unregister("");
}

TEST(BehaviorTreeLeaves, ParameterReadingsFallBackToTheirDefaults) {
    struct Case {
        JSONValue value;
        double number;
        std::string string;
        bool boolean;
    };
    // Readings differ from those of BehaviorValue: " 3\t" is trimmed to 3, while true gives no
    // number and falls back to 2. For booleans the integer 3 is true, but 3.0 is not converted and
    // takes the default.
    const std::vector<Case> cases{
        {3, 3, "dflt", true},
        {0, 0, "dflt", false},
        {3.0, 3, "dflt", false},
        {"3", 3, "3", false},
        {" 3\t", 3, " 3\t", false},
        {true, 2, "dflt", true},
        {"YES", 2, "YES", true},
        {1.5, 1.5, "dflt", false},
        {JSONArray{1}, 2, "dflt", false},
        {"", 2, "", false},
    };
    for (const Case& c : cases) {
        LeafAgent agent("probe", {{"p", c.value}});
        // Registered after the agent is built, so the name must be looked up when the node ticks.
        // Each round replaces the leaf of the round before.
        BehaviorTreeLeaves::registerLeaf("probe", [&](BehaviorLeafContext& ctx) {
            EXPECT_EQ(ctx.number("p", 2), c.number) << AssetJSON::canonical(c.value);
            EXPECT_EQ(ctx.string("p", "dflt"), c.string) << AssetJSON::canonical(c.value);
            EXPECT_EQ(ctx.boolean("p", false), c.boolean) << AssetJSON::canonical(c.value);
            // param returns the raw JSON without conversion, and null for a missing key.
            EXPECT_EQ(ctx.param("p"), c.value);
            EXPECT_TRUE(ctx.param("absent").isNull());
            EXPECT_EQ(ctx.number("absent", 2), 2);
            // Uses true as the default, because false would not tell a fallback from a false
            // reading.
            EXPECT_EQ(ctx.boolean("absent", true), true);
            return S::success;
        });
        agent.tick();
    }
    BehaviorTreeLeaves::unregister("probe");
}

TEST(BehaviorTreeLeaves, ScratchMemoryLivesWhileTheNodeRuns) {
    std::vector<std::pair<bool, std::optional<V>>> seen;
    // Counts its ticks in scratch memory. The first tick finds nothing, stores 1 and keeps
    // running; the second reads 1, stores 2 and succeeds. Success ends the run and clears the
    // memory, so the third tick is a first tick again.
    BehaviorTreeLeaves::registerLeaf("counter", [&](BehaviorLeafContext& c) {
        seen.emplace_back(c.isFirstTick, c.memory("n"));
        double n = c.memory("n") ? *c.memory("n")->number() : 0;
        c.setMemory("n", V(V::Number{n + 1}));
        return n + 1 >= 2 ? S::success : S::running;
    });
    LeafAgent agent("counter");
    EXPECT_EQ(agent.tick(), S::running);
    EXPECT_EQ(agent.tick(), S::success);
    EXPECT_EQ(agent.tick(), S::running);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(true, std::optional<V>()));
    EXPECT_EQ(seen[1], std::make_pair(false, std::optional<V>(V::Number{1})));
    EXPECT_EQ(seen[2], std::make_pair(true, std::optional<V>()));
    BehaviorTreeLeaves::unregister("counter");
}

TEST(BehaviorTreeLeaves, BlackboardSteeringFacingPathsAndEvents) {
    BehaviorTreeLeaves::registerLeaf("busy", [](BehaviorLeafContext& c) {
        c.setBlackboard("seen", V(V::Bool{true}));
        // Setting no value erases the key, and the leaf sees the change within the same tick.
        c.setBlackboard("gone", std::nullopt);
        EXPECT_FALSE(c.blackboard("gone"));
        EXPECT_EQ(c.position(), vec3(1, 0, 2));
        EXPECT_FLOAT_EQ(c.dt, 0.25f);
        // The state keeps the offset from the agent, not the point: (4, 0, 6) minus (1, 0, 2) is
        // (3, 0, 4).
        c.face(vec3(4, 0, 6));
        c.walkTo(vec3(9, 0, 9));
        c.raise("shout", c.entity, 2.5);
        // No path finder has been set on this ticker, so there is no path.
        EXPECT_FALSE(c.path(vec3(0, 0, 0), false));
        return S::success;
    });
    LeafAgent agent("busy", {}, BehaviorTreeRunner("", EntityRef::none, true, 2, {}, true, 0));
    // Seeded so that the erasure in the leaf has something to remove.
    agent.ticker->state.blackboard["gone"] = V::Number{1};
    agent.tick();
    const BehaviorTreeState& s = agent.ticker->state;
    EXPECT_EQ(s.blackboard.at("seen"), V(V::Bool{true}));
    EXPECT_EQ(s.blackboard.count("gone"), 0u);
    EXPECT_EQ(s.face, vec3(3, 0, 4));
    ASSERT_TRUE(s.steering);
    EXPECT_EQ(s.steering->goal, vec3(9, 0, 9));
    EXPECT_FALSE(s.steering->away);
    // The runner's speed of 2 wins over the tree's default of 3 in LeafAgent.
    EXPECT_EQ(s.steering->speed, 2);
    // The event also records the id of the node that raised it, here "x".
    EXPECT_EQ(s.events, (std::vector<BehaviorEvent>{{"shout", "x", agent.entity, 2.5}}));

    // Without a runner speed the tree's is used; a given speed is used as it is.
    BehaviorTreeLeaves::registerLeaf("away", [](BehaviorLeafContext& c) {
        c.walkAwayFrom(vec3(0, 0, 0));
        return S::success;
    });
    LeafAgent slow("away", {}, {}, 3.5);
    slow.tick();
    EXPECT_EQ(slow.ticker->state.steering->speed, 3.5f);
    EXPECT_TRUE(slow.ticker->state.steering->away);
    BehaviorTreeLeaves::registerLeaf("still", [](BehaviorLeafContext& c) {
        // An explicit 0 is a real speed, not a request for the default, so the runner's 2 is not
        // used.
        c.walkTo(vec3(0, 0, 0), 0.0f);
        std::optional<std::vector<vec3>> path = c.path(vec3(5, 0, 5), true);
        EXPECT_EQ(path, (std::vector<vec3>{vec3(1, 0, 2), vec3(5, 0, 5)}));
        return S::success;
    });
    LeafAgent still("still", {}, BehaviorTreeRunner("", EntityRef::none, true, 2, {}, true, 0));
    // The ticker is given a pointer to this function, so it must stay alive through the tick.
    const BehaviorTicker::PathFinder straight = [](vec3 from, vec3 to, bool partial) {
        EXPECT_TRUE(partial);
        return std::optional<std::vector<vec3>>(std::vector<vec3>{from, to});
    };
    still.ticker->findPath = &straight;
    still.tick();
    EXPECT_EQ(still.ticker->state.steering->speed, 0);
    for (const char* name : {"busy", "away", "still"}) BehaviorTreeLeaves::unregister(name);
}

TEST(BehaviorTreeLeaves, TargetsComeFromTheBlackboardThenTheRunner) {
    std::optional<Entity> target;
    std::optional<vec3> position;
    BehaviorTreeLeaves::registerLeaf("aim", [&](BehaviorLeafContext& c) {
        target = c.target();
        position = c.targetPosition();
        return S::success;
    });
    LeafAgent agent("aim");
    World& w = agent.world;
    Entity first = w.spawn(Name("Guard"), Transform(vec3(5, 0, 0)));
    w.spawn(Name("Guard"), Transform(vec3(6, 0, 0)));
    Entity chief = w.spawn(Name("Chief"), Transform(vec3(0, 0, 7)));

    // Sets up both target sources and ticks once. The results are cleared first, so that a leaf
    // that did not run cannot pass with old ones.
    auto aim = [&](std::optional<V> value, EntityRef runnerTarget) {
        if (value) agent.ticker->state.blackboard["target"] = *value;
        else agent.ticker->state.blackboard.erase("target");
        agent.ticker->runner.target = runnerTarget;
        target.reset();
        position.reset();
        agent.tick();
    };
    const EntityRef toChief(w.ensureID(chief));
    // Text names an entity. Two are called "Guard", and the one spawned first is chosen.
    aim(V::Text{"Guard"}, toChief);
    EXPECT_EQ(target, first);
    EXPECT_EQ(position, vec3(5, 0, 0));
    // A vector is a place without an entity. It still counts as a target, so the runner's chief is
    // not used.
    aim(V::Vector{{1, 2, 3}}, toChief);
    EXPECT_EQ(target, std::nullopt);
    EXPECT_EQ(position, vec3(1, 2, 3));
    // A name that matches no entity falls through to the runner.
    aim(V::Text{"Nobody"}, toChief);
    EXPECT_EQ(target, chief);
    // An agent cannot target itself: a runner pointing at its own entity gives neither target nor
    // position.
    aim(std::nullopt, EntityRef(w.ensureID(agent.entity)));
    EXPECT_EQ(target, std::nullopt);
    EXPECT_EQ(position, std::nullopt);

    Entity gone = w.spawn(Transform(vec3(8, 0, 8)));
    w.despawn(gone);
    // A despawned entity is treated like an unknown name, and the runner's target takes over.
    aim(V::EntityValue{gone}, toChief);
    EXPECT_EQ(target, chief);
    EXPECT_EQ(position, vec3(0, 0, 7));

    // Only the key "target" falls back to the runner.
    EXPECT_FALSE(agent.ticker->target("enemy"));
    // An empty key behaves like "target" here. The blackboard still holds the despawned entity, so
    // the answer comes from the runner.
    EXPECT_TRUE(agent.ticker->target(""));
    BehaviorTreeLeaves::unregister("aim");
}

TEST(BehaviorTreeLibrary, RevisionsGrowWithEveryRegistration) {
    // The only test that registers trees, so the process's first revision is 1.
    BehaviorTree tree = BehaviorTree::preset(BehaviorPreset::guardian);
    BehaviorTreeLibrary::registerTree(tree, "guard");
    EXPECT_EQ(BehaviorTreeLibrary::tree("guard")->revision, 1);
    // Registering an equal tree again still raises the revision, so a change of revision does not
    // prove that the content changed.
    BehaviorTreeLibrary::registerTree(tree, "guard");
    EXPECT_EQ(BehaviorTreeLibrary::tree("guard")->revision, 2);
    EXPECT_EQ(BehaviorTreeLibrary::tree("guard")->tree, tree);
    BehaviorTreeLibrary::unregister("guard");
    BehaviorTreeLibrary::unregister("guard");
    EXPECT_FALSE(BehaviorTreeLibrary::tree("guard"));
    // The counter is shared by all names and does not restart after a removal, so "other" begins
    // at 3.
    BehaviorTreeLibrary::registerTree(tree, "other");
    EXPECT_EQ(BehaviorTreeLibrary::tree("other")->revision, 3);
    EXPECT_FALSE(BehaviorTreeLibrary::tree("Other"));
    BehaviorTreeLibrary::unregister("other");
}

/*
 * Checks the ticker on small trees: how composites and decorators pass on a status, what each node
 * keeps between ticks, and what is cleared when a node finishes or is halted. Most tests build an
 * Agent from a node list whose first entry is the root, script the leaves through the blackboard,
 * tick, and compare statuses, call counts and node memory. Time comes only from the tick length
 * and from the clock a test sets, so results repeat exactly. Further tests cover the random
 * stream, problem notes, malformed trees and states, and the order of blackboard keys.
 */
#include "EngineRendering/BehaviorTree/BehaviorTicker.h"

#include "EngineRendering/BehaviorTree/BehaviorBlackboardKey.h"
#include "EngineRendering/BehaviorTree/BehaviorTreeLeaves.h"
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
using Params = std::map<std::string, JSONValue>;

// A custom leaf whose status the test sets on the blackboard under the
// node's id ("success", "failure" or "running"; failure when unset), and
// which counts its calls under "calls.<id>".
BehaviorNode scripted(std::string id) { return {std::move(id), K::custom, "", {}, {{"leaf", "scripted"}}}; }

// The call is counted before the status is read, so calls that fail are counted too. A value that
// is not a text, or a text that names no status, gives failure.
void registerScripted() {
    BehaviorTreeLeaves::registerLeaf("scripted", [](BehaviorLeafContext& c) {
        const std::string calls = "calls." + c.node.id;
        // No counter yet means this is the first call, which stores 1; later calls read the number
        // and add one.
        c.setBlackboard(calls, V(V::Number{c.blackboard(calls) ? *c.blackboard(calls)->number() + 1 : 1}));
        std::optional<V> wanted = c.blackboard(c.node.id);
        const auto* text = wanted ? wanted->as<V::Text>() : nullptr;
        return text ? EnumText<S>::fromName(text->value).value_or(S::failure) : S::failure;
    });
}

// The first node is the root. Its id has to be read before the list is moved into the tree, since
// the moved list can no longer be relied on.
BehaviorTree treeOf(std::vector<BehaviorNode> nodes) {
    BehaviorTree tree;
    tree.root = nodes.empty() ? "" : nodes.front().id;
    tree.nodes = std::move(nodes);
    return tree;
}

// Holds everything a tick touches, declared in the order in which the ticker needs it. The tree is
// compiled before the leaf is registered, so the leaf is looked up by its name no earlier than the
// tick. Each agent registers it again under the same name, which must stay harmless.
struct Agent {
    World world;
    Entity entity;
    BehaviorTreeState state;
    BehaviorTicker ticker;

    explicit Agent(BehaviorTree tree, BehaviorTreeRunner runner = {})
        : entity(world.spawn(Name("Agent"))),
          ticker(world, entity, std::make_shared<CompiledBehaviorTree>(std::move(tree)), std::move(runner), state) {
        registerScripted();
    }

    // Needs a tree with a root: without one nothing ticks, rootStatus stays empty and must not be
    // dereferenced.
    S tick(double dt = 0.1) {
        ticker.dt = dt;
        ticker.tickTree();
        return *ticker.state.rootStatus;
    }
    void set(const std::string& id, const char* status) { ticker.state.blackboard[id] = V::Text{status}; }
    // An id that is not in the compiled tree gives the size of the list, which is no valid
    // position.
    int64_t index(const std::string& id) const {
        const auto& ids = ticker.state.nodeIDs;
        return int64_t(std::find(ids.begin(), ids.end(), id) - ids.begin());
    }
    // Node memory lies in the same order as nodeIDs, so one index serves both lists. The id must
    // belong to the tree, as nothing here checks the bounds.
    const BehaviorNodeMemory& memory(const std::string& id) const {
        return ticker.state.memory[std::size_t(index(id))];
    }
    // A leaf that was never called has no counter and reads as 0, which lets a test state that a
    // child was skipped.
    double calls(const std::string& id) const {
        auto it = ticker.state.blackboard.find("calls." + id);
        return it == ticker.state.blackboard.end() ? 0 : *it->second.number();
    }
};

} // namespace

TEST(BehaviorTicker, ATickClearsStatusesAndRequestsAndCountsItself) {
    Agent a(treeOf({{"root", K::sequence, "", {"x", "y"}}, scripted("x"), scripted("y")}));
    a.set("x", "running");
    // Steering and face are filled in beforehand so that finding them empty afterwards proves that
    // the tick cleared them.
    a.ticker.state.steering = BehaviorSteering{};
    a.ticker.state.face = vec3(1, 0, 0);
    EXPECT_EQ(a.tick(), S::running);
    EXPECT_EQ(a.ticker.state.tickCount, 1);
    EXPECT_FALSE(a.ticker.state.steering);
    EXPECT_FALSE(a.ticker.state.face);
    EXPECT_EQ(a.ticker.state.runningPath(), (std::vector<std::string>{"root", "x"}));
    // The sequence stopped at the running x, so y was not reached and has no status, which differs
    // from having failed.
    EXPECT_EQ(a.ticker.state.status("y"), std::nullopt);

    a.set("x", "success");
    a.set("y", "success");
    EXPECT_EQ(a.tick(), S::success);
    EXPECT_EQ(a.ticker.state.tickCount, 2);
    EXPECT_EQ(a.ticker.state.status("y"), S::success);
    // Once the root finishes, no node may carry anything over into the next run.
    for (const BehaviorNodeMemory& m : a.ticker.state.memory) EXPECT_TRUE(m.isFresh());
}

TEST(BehaviorTicker, EveryStatusOfAnyTreeSizeIsClearedByTheNextTick) {
    // Short lists and long ones are cleared along different paths.
    for (int leaves = 1; leaves <= 20; ++leaves) {
        std::vector<BehaviorNode> nodes{{"root", K::sequence}};
        for (int i = 0; i < leaves; ++i) {
            nodes[0].children.push_back("l" + std::to_string(i));
            nodes.push_back(scripted("l" + std::to_string(i)));
        }
        Agent a(treeOf(std::move(nodes)));
        for (int i = 0; i < leaves; ++i) a.set("l" + std::to_string(i), "success");
        EXPECT_EQ(a.tick(), S::success);
        // With l0 failing, the sequence stops at once. The other leaves succeeded one tick
        // earlier, so a status that was not cleared would show up here as a stale success.
        a.set("l0", "failure");
        EXPECT_EQ(a.tick(), S::failure);
        // There is one status for each leaf and one for the root: 2 entries in the first round and
        // 21 in the last.
        ASSERT_EQ(a.ticker.state.statuses.size(), std::size_t(leaves + 1));
        EXPECT_EQ(a.ticker.state.status("l0"), S::failure) << leaves;
        for (int i = 1; i < leaves; ++i) EXPECT_EQ(a.ticker.state.status("l" + std::to_string(i)), std::nullopt) << leaves;
    }
}

// A runner passed by name is referenced, so it must outlive the ticker, while a moved one is
// stored inside the ticker. Copying a ticker of the second sort must point the copy at its own
// runner and not at the one in the source.
TEST(BehaviorTicker, ANamedRunnerIsUsedInPlaceAndACopyKeepsItsOwn) {
    World world;
    Entity entity = world.spawn(Name("Agent"));
    BehaviorTreeState state;
    auto tree = std::make_shared<const CompiledBehaviorTree>(treeOf({{"root", K::wait, "", {}, {{"seconds", 1}}}}));
    BehaviorTreeRunner runner;
    runner.speed = 2;
    BehaviorTicker inPlace(world, entity, tree, runner, state);
    EXPECT_EQ(&inPlace.runner, &runner);
    EXPECT_EQ(inPlace.compiled, tree.get());

    BehaviorTreeRunner moved;
    moved.speed = 3;
    // Held by pointer so that the source can be destroyed while its copy lives on.
    auto owner = std::make_unique<BehaviorTicker>(world, entity, tree, std::move(moved), state);
    BehaviorTicker copy(*owner);
    EXPECT_NE(&copy.runner, &owner->runner);
    // If the copy still referred to the runner inside the source, the read below would touch freed
    // memory.
    owner.reset();
    EXPECT_EQ(copy.runner.speed, 3);

    // No tree reads as an empty one, whichever way it is handed over.
    BehaviorTicker none(world, entity, nullptr, runner, state);
    ASSERT_NE(none.compiled, nullptr);
    // A null tree is replaced by a compiled tree of size 0, so compiled can be read without a null
    // check and a tick has nothing to do.
    EXPECT_EQ(none.compiled->size(), 0u);
    none.tickTree();
}

// With memory the second tick goes straight back to b, so the changed a goes unnoticed and the
// calls are 1 and 2. Without memory it starts again at a, which now fails; b is not called again,
// and since it was running it has to be halted, which leaves its memory fresh.
TEST(BehaviorTicker, SequenceMemoryResumesOrReevaluatesAndHaltsTheRunningChild) {
    for (bool memory : {true, false}) {
        Agent a(treeOf({{"root", K::sequence, "", {"a", "b"}, {{"memory", memory}}}, scripted("a"), scripted("b")}));
        a.set("a", "success");
        a.set("b", "running");
        EXPECT_EQ(a.tick(), S::running);
        // The started mark tells a later halt that there is something to stop.
        EXPECT_TRUE(a.memory("b").started);
        a.set("a", "failure");
        if (memory) {
            EXPECT_EQ(a.tick(), S::running);
            EXPECT_EQ(a.calls("a"), 1);
            EXPECT_EQ(a.calls("b"), 2);
        } else {
            EXPECT_EQ(a.tick(), S::failure);
            EXPECT_EQ(a.calls("a"), 2);
            EXPECT_EQ(a.calls("b"), 1);
            EXPECT_TRUE(a.memory("b").isFresh());
        }
    }
}

// The selector tries a again on every tick even while b runs. An unset scripted leaf fails, so b
// is reached at first. When a succeeds, the halt must go down through b to the wait below it, or
// the next run would resume with time already spent.
TEST(BehaviorTicker, SelectorHaltsALaterRunningChildWhenAnEarlierOneSucceeds) {
    Agent a(treeOf({{"root", K::selector, "", {"a", "b"}},
                    scripted("a"),
                    {"b", K::sequence, "", {"w"}},
                    {"w", K::wait, "", {}, {{"seconds", 5}}}}));
    EXPECT_EQ(a.tick(), S::running);
    EXPECT_EQ(a.tick(), S::running);
    // Time has to be above 0 here, otherwise the fresh memory checked later would prove nothing.
    EXPECT_GT(a.memory("w").time, 0);
    a.set("a", "success");
    EXPECT_EQ(a.tick(), S::success);
    EXPECT_TRUE(a.memory("w").isFresh());
    EXPECT_TRUE(a.memory("b").isFresh());
}

TEST(BehaviorTicker, ParallelPolicies) {
    struct Case {
        const char* succeedOn;
        const char* failOn;
        std::vector<const char*> results;
        S expected;
    };
    // With all/all, one success and one failure meet neither policy, yet both children are done,
    // and the result is success. With all/one the same pair fails, as a single failure is enough.
    // A running child keeps the result open only while neither policy is met.
    const std::vector<Case> cases{
        // Success is decided first; the running child is halted.
        {"one", "one", {"success", "failure", "running"}, S::success},
        {"all", "all", {"success", "failure"}, S::success},
        {"all", "one", {"success", "failure"}, S::failure},
        {"all", "one", {"success", "running"}, S::running},
        {"all", "all", {"failure", "failure"}, S::failure},
        {"all", "all", {"success", "success"}, S::success},
        {"one", "all", {"failure", "running"}, S::running},
    };
    for (const Case& c : cases) {
        std::vector<BehaviorNode> nodes{{"root", K::parallel, "", {}, {{"succeedOn", c.succeedOn}, {"failOn", c.failOn}}}};
        for (std::size_t k = 0; k < c.results.size(); ++k) {
            nodes[0].children.push_back("c" + std::to_string(k));
            nodes.push_back(scripted("c" + std::to_string(k)));
        }
        Agent a(treeOf(nodes));
        // The statuses are set before the single tick, so every child the parallel runs reports
        // its final scripted result at once.
        for (std::size_t k = 0; k < c.results.size(); ++k) a.set("c" + std::to_string(k), c.results[k]);
        EXPECT_EQ(a.tick(), c.expected) << c.succeedOn << "/" << c.failOn;
    }

    // A finished child is not run again while the parallel runs.
    Agent a(treeOf({{"root", K::parallel, "", {"a", "b"}}, scripted("a"), scripted("b")}));
    a.set("a", "success");
    a.set("b", "running");
    EXPECT_EQ(a.tick(), S::running);
    EXPECT_EQ(a.tick(), S::running);
    // The result of a is remembered from the first tick, so its counter stays at 1 while b is
    // called twice.
    EXPECT_EQ(a.calls("a"), 1);
    EXPECT_EQ(a.calls("b"), 2);
    a.set("b", "success");
    EXPECT_EQ(a.tick(), S::success);
    // The remembered results go when the parallel finishes; if they stayed, a new run would skip
    // children that ought to run again.
    EXPECT_TRUE(a.memory("root").isFresh());
}

TEST(BehaviorTicker, RepeatCountsSuccessesOnePerTick) {
    struct Case {
        JSONValue count;
        const char* child;
        bool untilFailure;
        std::vector<S> statuses;
    };
    // A count of 3 runs on for two successes and ends on the third; 2.9 is cut to 2. A count of 0
    // has no end, and neither has a negative one. A failing child ends the repeat on the first
    // tick, as a failure, or as a success with untilFailure.
    const std::vector<Case> cases{
        {3, "success", false, {S::running, S::running, S::success}},
        {2.9, "success", false, {S::running, S::success}},
        {0, "success", false, {S::running, S::running, S::running, S::running}},
        // Counts that are not finite or do not fit 64 bits count as 0.
        {"inf", "success", false, {S::running, S::running, S::running}},
        {"nan", "success", false, {S::running, S::running, S::running}},
        {1e300, "success", false, {S::running, S::running, S::running}},
        {-5, "success", false, {S::running, S::running}},
        {3, "failure", false, {S::failure}},
        {3, "failure", true, {S::success}},
    };
    for (const Case& c : cases) {
        Agent a(treeOf({{"root", K::repeat, "", {"x"}, {{"count", c.count}, {"untilFailure", c.untilFailure}}},
                        scripted("x")}));
        a.set("x", c.child);
        for (std::size_t t = 0; t < c.statuses.size(); ++t)
            EXPECT_EQ(a.tick(), c.statuses[t]) << AssetJSON::canonical(c.count) << " tick " << t;
        // One call per tick keeps a repeat without an end from looping inside a single tick.
        EXPECT_EQ(a.calls("x"), double(c.statuses.size()));
    }
}

// The pause starts when the child finishes: at clock 10 with 2 seconds the node is ready at 12.
// Until then it fails without calling the child, hence the count of 1, and exactly 12 is late
// enough.
TEST(BehaviorTicker, CooldownFailsUntilTheClockPassesItsPause) {
    Agent a(treeOf({{"root", K::cooldown, "", {"x"}, {{"seconds", 2}}}, scripted("x")}));
    a.set("x", "success");
    a.ticker.state.clock = 10;
    EXPECT_EQ(a.tick(), S::success);
    for (double clock : {10.0, 11.0, 11.99}) {
        a.ticker.state.clock = clock;
        EXPECT_EQ(a.tick(), S::failure) << clock;
    }
    EXPECT_EQ(a.calls("x"), 1);
    a.ticker.state.clock = 12;
    EXPECT_EQ(a.tick(), S::success);
    EXPECT_EQ(a.calls("x"), 2);

    // A pause that is not finite is no pause, and keeps the state finite.
    Agent b(treeOf({{"root", K::cooldown, "", {"x"}, {{"seconds", "inf"}}}, scripted("x")}));
    b.set("x", "failure");
    EXPECT_EQ(b.tick(), S::failure);
    // An infinite pause stored as it is would block the node for good; it is kept as 0 instead, so
    // the child is called on the second tick as well.
    EXPECT_EQ(b.ticker.state.readyAt.at(0), 0);
    EXPECT_EQ(b.tick(), S::failure);
    EXPECT_EQ(b.calls("x"), 2);
}

TEST(BehaviorTicker, WaitDrawsOnEveryFirstTickAndCountsTickTime) {
    Agent a(treeOf({{"root", K::wait, "", {}, {{"seconds", 1}, {"randomness", 0}}}}));
    a.ticker.state.random = 42;
    EXPECT_EQ(a.tick(0.5), S::running);
    // A number is drawn even though the randomness is 0, so changing that parameter does not shift
    // the draws that come later in the stream.
    EXPECT_NE(a.ticker.state.random, 42u);
    EXPECT_EQ(a.tick(0.5), S::running);
    EXPECT_EQ(a.tick(0.5), S::success);

    Agent zero(treeOf({{"root", K::wait, "", {}, {{"seconds", 0}}}}));
    EXPECT_EQ(zero.tick(), S::success);

    // Waits that are not finite never end, and each tick returns.
    for (const char* seconds : {"inf", "nan", "-inf"}) {
        Agent forever(treeOf({{"root", K::wait, "", {}, {{"seconds", seconds}}}}));
        // Five ticks of a million seconds would use up any ordinary wait.
        for (int t = 0; t < 5; ++t) EXPECT_EQ(forever.tick(1e6), S::running) << seconds;
        // The stored duration is finite even here, so an endless wait is not recognised by an
        // infinite number in its memory.
        EXPECT_TRUE(std::isfinite(forever.memory("root").duration)) << seconds;
    }
}

// Each step multiplies the state by 6364136223846793005 and adds 1442695040888963407, wrapping at
// 64 bits. From 0 only the addend is left, and from 1 the sum of both constants. The exact values
// matter, because a change would alter every wait drawn from a saved state.
TEST(BehaviorTicker, TheRandomStreamIsTheMMIXGenerator) {
    uint64_t s = 0;
    // The top 53 bits of the new state are scaled by 2 to the power of -53. A double holds 53 bits
    // exactly, so the largest result is just below 1 and nothing rounds up to it.
    EXPECT_EQ(BehaviorTicker::draw(s), double(1442695040888963407ull >> 11) * 0x1.0p-53);
    EXPECT_EQ(s, 1442695040888963407ull);
    uint64_t t = 1;
    BehaviorTicker::draw(t);
    EXPECT_EQ(t, 6364136223846793005ull + 1442695040888963407ull);
    EXPECT_EQ(BehaviorTicker::seed(0), 11400714819323198485ull);
    // The product does not fit 64 bits and wraps, which is well defined for unsigned numbers.
    EXPECT_EQ(BehaviorTicker::seed(1), 11400714819323198485ull * 2);
    uint64_t u = ~0ull;
    for (int i = 0; i < 1000; ++i) {
        double d = BehaviorTicker::draw(u);
        ASSERT_GE(d, 0);
        ASSERT_LT(d, 1);
    }

    // Two agents whose streams hold the same state wait as long as each other.
    auto durations = [](uint64_t seed) {
        Agent a(treeOf({{"root", K::wait, "", {}, {{"seconds", 1}, {"randomness", 5}}}}));
        a.ticker.state.random = seed;
        std::vector<double> out;
        for (int run = 0; run < 3; ++run) {
            // A tick of length 0 starts the wait and draws its duration without spending any time.
            a.tick(0);
            out.push_back(a.memory("root").duration);
            // Halting the root clears its memory, so the next tick counts as a first one and draws
            // again. The duration has to be read before this.
            a.ticker.halt(0);
        }
        return out;
    };
    EXPECT_EQ(durations(BehaviorTicker::seed(7)), durations(BehaviorTicker::seed(7)));
    EXPECT_NE(durations(BehaviorTicker::seed(7)), durations(BehaviorTicker::seed(8)));
}

TEST(BehaviorTicker, BlackboardConditions) {
    struct Case {
        std::optional<V> current;
        Params params;
        S expected;
    };
    // Texts that spell a number compare as numbers, even with spaces around them, and true counts
    // as 1 in an ordering. A text and a bool are never equal here, and an ordering with a side
    // that is no number fails. A missing key equals a missing value but not 0, and an unknown op
    // behaves like ==.
    const std::vector<Case> cases{
        {V::Number{3}, {{"op", "=="}, {"value", 3}}, S::success},
        {V::Number{3}, {{"op", "=="}, {"value", 3.0}}, S::success},
        {V::Number{3}, {{"op", "=="}, {"value", " 3 "}}, S::success},
        {V::Text{"yes"}, {{"op", "=="}, {"value", "yes"}}, S::success},
        {V::Text{"yes"}, {{"op", "=="}, {"value", true}}, S::failure},
        {V::Text{"yes"}, {{"op", "!="}, {"value", "no"}}, S::success},
        {std::nullopt, {{"op", "=="}}, S::success},
        {std::nullopt, {{"op", "=="}, {"value", 0}}, S::failure},
        {V::Vector{{1, 2, 3}}, {{"op", "whatever"}, {"value", JSONArray{1, 2, 3}}}, S::success},
        {std::nullopt, {{"op", "set"}}, S::failure},
        {std::nullopt, {{"op", "unset"}}, S::success},
        {V::Text{"abc"}, {{"op", "<"}, {"value", 5}}, S::failure},
        {V::Bool{true}, {{"op", ">="}, {"value", 1}}, S::success},
        {V::Number{2}, {{"op", "<"}, {"value", "3"}}, S::success},
        {V::Number{2}, {{"op", ">"}, {"value", "x"}}, S::failure},
    };
    for (const Case& c : cases) {
        Params params = c.params;
        // The key is added to a copy, so the table lists just the op and the value of each case.
        params["key"] = "k";
        Agent a(treeOf({{"root", K::checkBlackboard, "", {}, params}}));
        if (c.current) a.ticker.state.blackboard["k"] = *c.current;
        EXPECT_EQ(a.tick(), c.expected) << AssetJSON::canonical(JSONValue(JSONObject{{"op", params["op"]}}))
                                        << (c.current ? c.current->description() : "none");
    }

    struct Health {
        std::optional<V> value;
        S expected;
    };
    // The limit itself is not below: 25 against 25 fails. A text that spells a number is read as
    // one, while other texts and a missing health count as below the limit.
    for (const Health& h : std::vector<Health>{{V::Number{10}, S::success},
                                               {V::Number{25}, S::failure},
                                               {V::Text{"10"}, S::success},
                                               {V::Text{"lots"}, S::success},
                                               {std::nullopt, S::success}}) {
        Agent a(treeOf({{"root", K::healthBelow, "", {}, {{"value", 25}}}}));
        if (h.value) a.ticker.state.blackboard["health"] = *h.value;
        EXPECT_EQ(a.tick(), h.expected) << (h.value ? h.value->description() : "none");
    }
}

// A value of three numbers is stored as a vector, and a node without a value removes its key. The
// sequence reaches the last node only because the first two succeed, and its failure does not undo
// their writes.
TEST(BehaviorTicker, SetBlackboardStoresRemovesAndRefusesAnEmptyKey) {
    Agent a(treeOf({{"root", K::sequence, "", {"put", "drop", "none"}},
                    {"put", K::setBlackboard, "", {}, {{"key", "home"}, {"value", JSONArray{1, 0, 2}}}},
                    {"drop", K::setBlackboard, "", {}, {{"key", "health"}}},
                    {"none", K::setBlackboard, "", {}, {{"key", ""}, {"value", 1}}}}));
    a.ticker.state.blackboard["health"] = V::Number{5};
    EXPECT_EQ(a.tick(), S::failure);
    EXPECT_EQ(a.ticker.state.status("put"), S::success);
    EXPECT_EQ(a.ticker.state.status("drop"), S::success);
    EXPECT_EQ(a.ticker.state.status("none"), S::failure);
    EXPECT_EQ(a.ticker.state.blackboard.count("health"), 0u);
    EXPECT_EQ(a.ticker.state.blackboard.at("home"), V(V::Vector{{1, 0, 2}}));
}

// Leaves later in a tick read a target anew after a node earlier in the same
// tick wrote the blackboard: each tree looks the target up, writes, and
// moves to whatever the key holds then.
TEST(BehaviorTicker, ATargetIsReadAfreshAfterABlackboardWriteInTheSameTick) {
    // The leaf writes through its context and not through a setBlackboard node, so both ways of
    // changing a target in the middle of a tick are covered.
    BehaviorTreeLeaves::registerLeaf("retarget", [](BehaviorLeafContext& c) {
        c.setBlackboard("target", V(V::Vector{{5, 0, 0}}));
        return S::success;
    });
    // There is no target at first, so near fails and the inversion lets the sequence go on. Its
    // purpose is to look the target up before the write; a result kept from that lookup would make
    // go fail.
    const BehaviorNode unseen{"unseen", K::invert, "", {"near"}};
    const BehaviorNode near{"near", K::withinRange, "", {}, {{"range", 100}}};
    const BehaviorNode go{"go", K::moveTo, "", {}, {{"key", "target"}}};
    enum class Aim { none, entityAhead, self };
    struct Case {
        const char* name;
        std::vector<BehaviorNode> nodes;
        const char* key;
        Aim aim;
        S expected;
        std::optional<vec3> goal;
    };
    const std::vector<Case> cases{
        {"set by a node",
         {{"root", K::sequence, "", {"unseen", "put", "go"}},
          unseen,
          near,
          {"put", K::setBlackboard, "", {}, {{"key", "target"}, {"value", JSONArray{3, 0, 0}}}},
          go},
         "target", Aim::none, S::running, vec3(3, 0, 0)},
        {"set by a custom leaf",
         {{"root", K::sequence, "", {"unseen", "leaf", "go"}}, unseen, near,
          {"leaf", K::custom, "", {}, {{"leaf", "retarget"}}}, go},
         "target", Aim::none, S::running, vec3(5, 0, 0)},
        // A sighting of an entity is kept as its position alone, so the chase
        // after it follows no entity.
        {"a sighting kept",
         {{"root", K::sequence, "", {"see", "chase"}},
          {"see", K::canSeeTarget, "", {}, {{"range", 10}, {"fov", 120}, {"target", "lastSeenPosition"}}},
          {"chase", K::chase, "", {}, {{"stopDistance", 1}, {"target", "lastSeenPosition"}}}},
         "lastSeenPosition", Aim::entityAhead, S::running, vec3(0, 0, -3)},
        // Hitting itself under the target's own key leaves a number there,
        // which names no target.
        {"an attack on itself",
         {{"root", K::sequence, "", {"hit", "go"}},
          {"hit", K::attack, "", {}, {{"range", 2}, {"damage", 10}, {"key", "target"}}},
          go},
         "target", Aim::self, S::failure, std::nullopt},
    };
    for (const Case& c : cases) {
        Agent a(treeOf(c.nodes));
        // The entity is stored under the very key that the sighting writes, so see replaces it
        // with a vector before chase reads it.
        if (c.aim == Aim::entityAhead)
            a.ticker.state.blackboard[c.key] = V::EntityValue{a.world.spawn(Transform(vec3(0, 0, -3)))};
        // The attack subtracts its damage from the value under its key. An entity is no number and
        // counts as 0, so -10 is left there, and go finds nothing to move to.
        if (c.aim == Aim::self) a.ticker.state.blackboard[c.key] = V::EntityValue{a.entity};
        EXPECT_EQ(a.tick(), c.expected) << c.name;
        const std::optional<BehaviorSteering>& steering = a.ticker.state.steering;
        // Compares presence in both directions, so a case without a goal also proves that no
        // steering was requested.
        ASSERT_EQ(steering.has_value(), c.goal.has_value()) << c.name;
        if (!c.goal) continue;
        EXPECT_EQ(steering->goal, *c.goal) << c.name;
        EXPECT_EQ(steering->entity, std::nullopt) << c.name;
    }
    // The registry is shared by the whole process, so the leaf is removed again to keep it out of
    // other tests.
    BehaviorTreeLeaves::unregister("retarget");

    // Between ticks, and outside them, a target is read as it stands.
    Agent a(treeOf({near}));
    EXPECT_EQ(a.tick(), S::failure);
    a.ticker.state.blackboard["target"] = V::Vector{{1, 0, 0}};
    // The node is called directly by its index, 0 being the root, without tickTree around it. The
    // tick before found no target, so a result kept from it would give failure here.
    EXPECT_EQ(a.ticker.withinRange(0), S::success);
    a.ticker.state.blackboard.erase("target");
    EXPECT_EQ(a.ticker.withinRange(0), S::failure);
    a.ticker.state.blackboard["target"] = V::Vector{{1, 0, 0}};
    EXPECT_EQ(a.tick(), S::success);
}

TEST(BehaviorTicker, ProblemsAreKeptToTwentyAndLoggedOnce) {
    World world;
    // Seven entities take the indices 0 to 6, so the next one gets 7, the number expected in the
    // log text.
    for (int i = 0; i < 7; ++i) world.spawn();
    Entity seventh = world.spawn();
    ASSERT_EQ(seventh.index, 7u);
    test::LogCapture log;
    BehaviorTreeState state;
    BehaviorTicker ticker(world, seventh,
                          std::make_shared<CompiledBehaviorTree>(
                              treeOf({{"root", K::sequence, "", {"x", "odd"}},
                                      {"x", K::custom, "", {}, {{"leaf", "dance"}}},
                                      {"odd", "dance"}})),
                          {}, state);
    // The same problem arises on each of the three ticks but is noted and logged once. The
    // sequence stops at x, so odd is not reached.
    for (int t = 0; t < 3; ++t) ticker.tickTree();
    EXPECT_EQ(ticker.state.rootStatus, S::failure);
    EXPECT_EQ(ticker.state.problems, std::vector<std::string>{"node 'x': no custom leaf 'dance' is registered"});
    EXPECT_EQ(log.entries("warning: "),
              std::vector<std::string>{
                  "warning: Behavior tree on entity 7: node 'x': no custom leaf 'dance' is registered"});

    // One problem is already kept, so 21 more make 22 and the two oldest drop out: the one about
    // the leaf and p0. That leaves p1 at the front.
    for (int i = 0; i < 21; ++i) ticker.note("p" + std::to_string(i));
    ticker.note("p20");
    ASSERT_EQ(ticker.state.problems.size(), 20u);
    EXPECT_EQ(ticker.state.problems.front(), "p1");
    EXPECT_EQ(ticker.state.problems.back(), "p20");
    // 1 warning from the ticks and 21 from the loop. The repeated p20 is still in the list and
    // adds none, and dropping old entries does not take back what was logged.
    EXPECT_EQ(log.entries("warning: ").size(), 22u);

    // A node of no kind fails and notes nothing.
    Agent a(treeOf({{"root", "dance"}}));
    EXPECT_EQ(a.tick(), S::failure);
    EXPECT_TRUE(a.ticker.state.problems.empty());
    EXPECT_EQ(log.entries("warning: ").size(), 22u);

    // Texts from files reach the log escaped.
    Agent b(treeOf({{"root\n", K::custom, "", {}, {{"leaf", "a\x1b[2J"}}}}));
    b.tick();
    // A raw newline or escape byte in an id could break up a log line or control a terminal, so
    // both appear as \x and two hex digits, in the node's id as well as in the leaf's name.
    EXPECT_EQ(b.ticker.state.problems, std::vector<std::string>{"node 'root\\x0a': no custom leaf 'a\\x1b[2J' is "
                                                                "registered"});
}

// Tick 1 finishes par and counts the first of two successes in rep. Tick 2 finishes rep and starts
// the wait at 0, tick 3 sees 0.1, and tick 4 sees 0.2, which is past 0.15.
TEST(BehaviorTicker, MemoryIsFreshAfterTheRootFinishes) {
    Agent a(treeOf({{"root", K::sequence, "", {"par", "rep", "w"}},
                    {"par", K::parallel, "", {"a", "b"}},
                    scripted("a"),
                    scripted("b"),
                    {"rep", K::repeat, "", {"c"}, {{"count", 2}}},
                    scripted("c"),
                    {"w", K::wait, "", {}, {{"seconds", 0.15}}}}));
    for (const char* id : {"a", "b", "c"}) a.set(id, "success");
    EXPECT_EQ(a.tick(), S::running);
    EXPECT_FALSE(a.memory("rep").isFresh());
    EXPECT_EQ(a.tick(), S::running);
    EXPECT_EQ(a.tick(), S::running);
    EXPECT_EQ(a.tick(), S::success);
    for (const BehaviorNodeMemory& m : a.ticker.state.memory) EXPECT_TRUE(m.isFresh());
}

TEST(BehaviorTicker, CompositesAndDecoratorsWithoutChildren) {
    for (K kind : {K::sequence, K::selector, K::parallel, K::invert, K::repeat, K::cooldown, K::succeed}) {
        // The only child names a node that does not exist, so the kind runs with no child at all.
        // That counts as a failure, except for succeed, whose result does not depend on its child.
        Agent a(treeOf({{"root", kind, "", {"missing"}}}));
        EXPECT_EQ(a.tick(), kind == K::succeed ? S::success : S::failure) << name(kind);
    }
    // Only the first child counts for an inversion: x is unset and fails, which becomes success,
    // and y is never called.
    Agent inverted(treeOf({{"root", K::invert, "", {"x", "y"}}, scripted("x"), scripted("y")}));
    EXPECT_EQ(inverted.tick(), S::success);
    EXPECT_EQ(inverted.calls("y"), 0);
    Agent succeeded(treeOf({{"root", K::succeed, "", {"x"}}, scripted("x")}));
    EXPECT_EQ(succeeded.tick(), S::success);
}

TEST(BehaviorTicker, HostileShapesTickWithoutCrashing) {
    // 100,000 nested sequences over a running leaf: compiled to the level
    // limit, ticked and halted without recursion past it.
    std::vector<BehaviorNode> nodes;
    const int depth = 100000;
    for (int i = 0; i < depth; ++i) {
        // Each node names the next as its only child, so the chain has one node per level and the
        // last sequence leads to the wait.
        BehaviorNode node("n" + std::to_string(i), K::sequence);
        node.children.push_back(i + 1 < depth ? "n" + std::to_string(i + 1) : "leaf");
        nodes.push_back(std::move(node));
    }
    nodes.push_back({"leaf", K::wait, "", {}, {{"seconds", 1}}});
    Agent a(treeOf(std::move(nodes)));
    // One node per level means that the number of nodes kept equals the level limit.
    EXPECT_EQ(a.ticker.state.memory.size(), BehaviorTree::maxLevels);
    // The deepest sequence that was kept has lost its child, so it fails like any childless one,
    // and the failure climbs to the root.
    EXPECT_EQ(a.tick(), S::failure);
    a.ticker.halt(0);

    // A state whose lists do not fit the tree is made to fit.
    World world;
    // One memory entry and an id from another tree stand against a tree of three nodes. Indexing
    // by node would run past these lists if they were used as they are.
    BehaviorTreeState stale;
    stale.memory.resize(1);
    stale.nodeIDs = {"old"};
    BehaviorTicker ticker(world, world.spawn(),
                          std::make_shared<CompiledBehaviorTree>(
                              treeOf({{"root", K::sequence, "", {"x", "y"}}, {"x", K::wait}, {"y", K::wait}})),
                          {}, stale);
    // The lists are already right before the first tick, so the constructor is what fits them to
    // the tree.
    EXPECT_EQ(ticker.state.memory.size(), 3u);
    EXPECT_EQ(ticker.state.nodeIDs, (std::vector<std::string>{"root", "x", "y"}));
    ticker.tickTree();
    EXPECT_EQ(ticker.state.rootStatus, S::running);

    // No compiled tree, or one without a root: nothing ticks.
    BehaviorTreeState untouched;
    // A tick without a root does not count itself and leaves the status empty rather than
    // reporting a failure.
    BehaviorTicker empty(world, world.spawn(), nullptr, {}, untouched);
    empty.tickTree();
    EXPECT_EQ(empty.state.tickCount, 0);
    EXPECT_EQ(empty.state.rootStatus, std::nullopt);
}

// A check such as healthBelow is done within one call and must leave its memory fresh, while a
// chase goes on over several ticks. With memory switched off the check is made again on every
// tick.
TEST(BehaviorTicker, ALeafThatKeepsNothingIsStartedOnlyWhileItRuns) {
    Agent a(treeOf({{"root", K::sequence, "", {"hurt", "chase"}, {{"memory", false}}},
                    {"hurt", K::healthBelow, "", {}, {{"value", 30}}},
                    {"chase", K::chase, "", {}, {{"stopDistance", 1.5}}}}));
    a.ticker.state.blackboard["health"] = V::Number{10};
    a.ticker.state.blackboard["target"] = V::Vector{vec3(5, 0, 0)};
    EXPECT_EQ(a.tick(), S::running);
    // A running leaf must read as started, or a halt would pass it by.
    EXPECT_TRUE(a.memory("chase").started);
    EXPECT_TRUE(a.memory("hurt").isFresh());
    ASSERT_TRUE(a.ticker.state.steering);
    EXPECT_EQ(a.ticker.state.steering->goal, vec3(5, 0, 0));

    // A target at a distance of 1 is within the stop distance of 1.5, so the chase ends and its
    // started mark has to go.
    a.ticker.state.blackboard["target"] = V::Vector{vec3(1, 0, 0)};
    EXPECT_EQ(a.tick(), S::success);
    EXPECT_EQ(a.ticker.state.status("chase"), S::success);
    for (const BehaviorNodeMemory& m : a.ticker.state.memory) EXPECT_TRUE(m.isFresh());
}

TEST(BehaviorTicker, BlackboardKeysOrderAndFindAsTheirTexts) {
    // Prefixes, bytes above 0x7f (unsigned in the order) and a difference
    // past the first eight bytes.
    const std::vector<std::string> texts{
        "", "a", "ab", "b", "B", "health", "healthy", "target", "\x7f", "\x80", "\xff",
        "lastSeenPosition", "lastSeenPositions", "lastSeen\x80x", "lastSeen\x01x",
        std::string("a\0b", 3), std::string("a\0", 2),
    };
    BehaviorBlackboard blackboard;
    // Only every second text becomes a key, so the lookups below cover texts that are present and
    // texts that are absent.
    for (std::size_t i = 0; i < texts.size(); i += 2) blackboard[texts[i]] = V::Number{double(i)};
    for (const std::string& x : texts) {
        for (const std::string& y : texts) {
            // The string comparison promises only a sign, so it is reduced to -1, 0 or 1 before
            // the exact comparison. It orders bytes as unsigned, which the keys have to match.
            const int expected = x.compare(y) < 0 ? -1 : x.compare(y) > 0 ? 1 : 0;
            EXPECT_EQ(BehaviorBlackboardKey::compare(x, y), expected) << "'" << x << "' with '" << y << "'";
        }
        // A search by key and one by text must end at the same entry, or both at the end when the
        // text is not in the map.
        auto byKey = blackboard.find(BehaviorBlackboardKey{x});
        auto byText = blackboard.find(std::string_view(x));
        EXPECT_TRUE(byKey == byText) << "'" << x << "'";
    }
}

TEST(BehaviorTicker, BlackboardKeysOrderAsTheirTextsAtEveryLengthAndByte) {
    // Keys are compared a word at a time with the tail read as the word that
    // ends it, so every length and every byte position up to three words
    // must order as the texts do, whichever byte differs.
    std::vector<std::string> texts;
    // A length n gives the base text and 4 * n changed ones, so lengths 0 to 24 make 25 + 4 * 300
    // = 1225 texts and about 1.5 million pairs.
    for (std::size_t n = 0; n <= 24; ++n) {
        std::string base;
        for (std::size_t i = 0; i < n; ++i) base += char('a' + i);
        texts.push_back(base);
        for (std::size_t p = 0; p < n; ++p) {
            // These bytes lie below the letters, among them and on both ends of the range above
            // 0x7f. Putting 'a' at position 0 repeats the base text, so equal texts are compared
            // as well.
            for (char byte : {'\x01', 'a', '\x80', '\xff'}) {
                std::string changed = base;
                changed[p] = byte;
                texts.push_back(changed);
            }
        }
    }
    for (const std::string& x : texts) {
        for (const std::string& y : texts) {
            const int expected = x.compare(y) < 0 ? -1 : x.compare(y) > 0 ? 1 : 0;
            // Stops at the first wrong pair, since one mistake in the order could otherwise print
            // a message for a great many of them.
            ASSERT_EQ(BehaviorBlackboardKey::compare(x, y), expected) << "'" << x << "' with '" << y << "'";
        }
    }
}

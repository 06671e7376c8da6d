/*
 * Runs the IK and ragdoll nodes on small graphs and compares the Animator or Ragdoll they leave
 * behind with the expected state. Each test attaches its graphs first, calls runtime->update()
 * once and then reads components, marks and errors. A "done" mark shows that the flow went on past
 * the node, which separates input that is quietly ignored from input that is reported as an error.
 * Two tests register pure nodes of their own to feed in NaN or infinity through a wire.
 */
#include "EngineTests/VisualScript/EngineScriptSupport.h"

#include "EngineAssets/Animator/Animator.h"
#include "EnginePhysics/Ragdoll/Ragdoll.h"
#include "EngineScene/World/Name.h"

#include <limits>

using namespace quarn;
using namespace quarn::enginescripttest;

namespace {

// Only Feet gets a weight of its own, 0.5, which the NaN case below relies on to see that nothing
// was written.
Animator lookAndFeet() {
    Animator animator;
    std::vector<AnimationIKNode> nodes(2);
    nodes[0].name = "Look";
    nodes[1].name = "Feet";
    nodes[1].weight = 0.5f;
    animator.ik = nodes;
    return animator;
}

JSONValue ikVecJSON(double x, double y, double z) {
    JSONArray lanes;
    for (double lane : {x, y, z}) lanes.push_back(JSONValue(lane));
    return JSONValue(std::move(lanes));
}

// A reaction under way: partial mode with time left on hitTime, so a test can see whether a node
// clears it.
Ragdoll reacting() {
    Ragdoll ragdoll;
    ragdoll.mode = RagdollMode::partial;
    ragdoll.hitTime = 0.4f;
    return ragdoll;
}

} // namespace

TEST_F(EngineScriptWorld, IKWeightsAreClampedAndANonFiniteOneChangesNothing) {
    VisualScriptNodes::registerNode(scripttest::node(
        "t.nanWeight", VisualScriptNodeKind::pure, {}, {scripttest::pin("value", VisualScriptType::float_)},
        [](VisualScriptNodeContext& c) {
            c.set("value", VisualScriptValue(std::numeric_limits<double>::quiet_NaN()));
            return VisualScriptFlow::next();
        }));
    // An empty weight means that the input is wired to the NaN node instead of being given as a
    // constant.
    struct Case {
        std::optional<double> weight;
        float stored;
    };
    // 1.5 is held to 1 and -2 to 0, 0.25 lies in range and is stored as it is, and NaN leaves the
    // 0.5 from lookAndFeet().
    const std::vector<Case> cases{{1.5, 1}, {-2, 0}, {0.25, 0.25f}, {std::nullopt, 0.5f}};
    std::vector<Entity> animated;
    for (size_t i = 0; i < cases.size(); ++i) {
        ScriptGraph g;
        std::map<std::string, JSONValue, std::less<>> inputs{{"node", JSONValue("Feet")}};
        if (cases[i].weight) inputs["weight"] = JSONValue(*cases[i].weight);
        g.add("start", "event.start").add("set", "ik.setWeight", {}, inputs).add("nan", "t.nanWeight");
        g.add("done", "t.mark", {{"tag", JSONValue("done")}}).chain({"start", "set", "done"});
        // The nan node is part of every graph, but without this link nothing reads it.
        if (!cases[i].weight) g.link("nan.value", "set.weight");
        animated.push_back(world.spawn(lookAndFeet()));
        // The Animator sits on a child of the scripted entity, so this also covers the node's
        // search below its own entity.
        world.setParent(animated.back(), scripted("weight" + std::to_string(i), g.graph));
    }
    runtime->update();
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(world.get<Animator>(animated[i])->ikNode("Feet")->weight, cases[i].stored) << i;
    // The NaN case counts here too: the node ignores the value and lets the flow go on, without an
    // error.
    EXPECT_EQ(std::count(marks.begin(), marks.end(), "done"), int64_t(cases.size()));
    EXPECT_TRUE(runtime->errors.empty()) << runtime->errors.front();
}

TEST_F(EngineScriptWorld, IKTargetsLandOrNameTheAnimatorsNodes) {
    const Entity looking = scripted("look", startGraph("ik.setTarget", {{"node", JSONValue("Look")},
                                                                        {"target", ikVecJSON(1, 2, 3)}}));
    world.add(lookAndFeet(), looking);
    // Three failures follow: an Animator with other node names, an Animator without IK nodes and
    // an entity without an Animator.
    const Entity listed = scripted("hand", startGraph("ik.setTarget", {{"node", JSONValue("Hand")}}));
    world.add(lookAndFeet(), listed);
    world.add(Animator(), scripted("bare", startGraph("ik.setWeight", {{"node", JSONValue("Hand")}})));
    world.add(Name("Statue"), scripted("none", startGraph("ik.setTarget", {{"node", JSONValue("Look")}})));
    runtime->update();
    EXPECT_EQ(world.get<Animator>(looking)->ikNode("Look")->target, (vec3{1, 2, 3}));
    // Only the script with the matching node gets as far as its mark; the other three stop at the
    // error.
    EXPECT_EQ(marks, (std::vector<std::string>{"done"}));
    // The message lists the names the Animator does have, in their stored order, or "none" for an
    // empty list.
    EXPECT_TRUE(reported("the Animator has no IK node 'Hand' (nodes: Look, Feet)"));
    EXPECT_TRUE(reported("the Animator has no IK node 'Hand' (nodes: none)"));
    EXPECT_TRUE(reported("Statue has no Animator"));
    // A refused target must leave the whole node list as it was, not just the node asked for.
    EXPECT_EQ(world.get<Animator>(listed)->ik, lookAndFeet().ik);
}

// Each case starts from the Ragdoll in before; mode, hitTime and impulses are what the node must
// leave.
TEST_F(EngineScriptWorld, RagdollEnableAndImpulsesFollowTheReaction) {
    struct Case {
        std::string type;
        std::map<std::string, JSONValue, std::less<>> inputs;
        Ragdoll before;
        RagdollMode mode;
        float hitTime;
        size_t impulses;
    };
    Ragdoll full;
    full.mode = RagdollMode::full;
    // Enabling or disabling ends a running reaction, so hitTime drops from 0.4 to 0. An impulse on
    // a full ragdoll keeps it full, and with react false the mode stays animated. Without that
    // input the impulse starts a partial reaction, and a duration of 0 still gives it 0.01.
    const std::vector<Case> cases{
        {"ragdoll.enable", {{"enabled", JSONValue(false)}}, reacting(), RagdollMode::animated, 0, 0},
        {"ragdoll.enable", {}, reacting(), RagdollMode::full, 0, 0},
        {"ragdoll.applyImpulse", {{"bone", JSONValue("spine")}, {"impulse", ikVecJSON(0, 0, 5)}}, full,
         RagdollMode::full, 0, 1},
        {"ragdoll.applyImpulse", {{"bone", JSONValue("spine")}, {"react", JSONValue(false)}}, Ragdoll(),
         RagdollMode::animated, 0, 1},
        {"ragdoll.applyImpulse", {{"bone", JSONValue("spine")}, {"duration", JSONValue(0.0)}}, Ragdoll(),
         RagdollMode::partial, 0.01f, 1},
    };
    std::vector<Entity> ragdolls;
    for (size_t i = 0; i < cases.size(); ++i) {
        ragdolls.push_back(world.spawn(cases[i].before));
        world.setParent(ragdolls.back(), scripted("ragdoll" + std::to_string(i), startGraph(cases[i].type, cases[i].inputs)));
    }
    runtime->update();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Ragdoll& after = *world.find<Ragdoll>(ragdolls[i]);
        EXPECT_EQ(after.mode, cases[i].mode) << i;
        EXPECT_FLOAT_EQ(after.hitTime, cases[i].hitTime) << i;
        // An assertion rather than an expectation, because front() is called on these lists here
        // and after the loop and needs an element.
        ASSERT_EQ(after.impulses.size(), cases[i].impulses) << i;
        // An unwired point pushes at the body's centre.
        if (!after.impulses.empty()) {
            EXPECT_FALSE(after.impulses.front().point) << i;
        }
    }
    EXPECT_EQ(world.get<Ragdoll>(ragdolls[2])->impulses.front().impulse, (vec3{0, 0, 5}));
    EXPECT_EQ(std::count(marks.begin(), marks.end(), "done"), int64_t(cases.size()));
}

TEST_F(EngineScriptWorld, ImpulsesTakeAWiredPointAndRefuseNonFiniteValues) {
    VisualScriptNodes::registerNode(scripttest::node(
        "t.points", VisualScriptNodeKind::pure, {},
        {scripttest::pin("at", VisualScriptType::vec3), scripttest::pin("bad", VisualScriptType::vec3)},
        [](VisualScriptNodeContext& c) {
            c.set("at", VisualScriptValue(vec3{1, 1, 0}));
            c.set("bad", VisualScriptValue(vec3{std::numeric_limits<float>::infinity(), 0, 0}));
            return VisualScriptFlow::next();
        }));
    std::vector<Entity> ragdolls;
    // Each string serves as the script's name and as its one extra link: "points.at>push.point"
    // splits at '>' into the output points.at and the input push.point.
    for (const std::string link : {"points.at>push.point", "points.bad>push.impulse", "points.bad>push.point"}) {
        ScriptGraph g;
        g.add("start", "event.start").add("points", "t.points");
        g.add("push", "ragdoll.applyImpulse", {}, {{"bone", JSONValue("head")}}).chain({"start", "push"});
        g.link(link.substr(0, link.find('>')), link.substr(link.find('>') + 1));
        ragdolls.push_back(scripted(link, g.graph));
        world.add(Ragdoll(), ragdolls.back());
    }
    runtime->update();
    // No impulse is given in the first graph, yet the push is queued with its wired point.
    ASSERT_EQ(world.get<Ragdoll>(ragdolls[0])->impulses.size(), 1u);
    EXPECT_EQ(world.get<Ragdoll>(ragdolls[0])->impulses.front().point, (vec3{1, 1, 0}));
    // An infinite impulse or point drops the whole push: nothing is queued and no reaction starts,
    // so the mode stays animated.
    for (size_t i = 1; i < ragdolls.size(); ++i) {
        EXPECT_TRUE(world.get<Ragdoll>(ragdolls[i])->impulses.empty()) << i;
        EXPECT_EQ(world.get<Ragdoll>(ragdolls[i])->mode, RagdollMode::animated) << i;
    }
    // The refusal is silent, unlike a missing Ragdoll, which is reported.
    EXPECT_TRUE(runtime->errors.empty()) << runtime->errors.front();
}

TEST_F(EngineScriptWorld, RagdollStateReadsAReactionAsPartial) {
    ScriptGraph g;
    g.add("start", "event.start").add("state", "ragdoll.state");
    // Joins three outputs into one text, so a single mark checks them all: partial, 0.5 and false
    // give "partial|0.5|false".
    g.add("fmt", "string.format", {}, {{"format", JSONValue("{a}|{b}|{c}")}});
    g.add("mark", "t.mark", {{"tag", JSONValue("state")}}).chain({"start", "mark"});
    g.link("state.mode", "fmt.a").link("state.blend", "fmt.b").link("state.limp", "fmt.c").link("fmt.text", "mark.text");
    Ragdoll ragdoll = reacting();
    ragdoll.blend = 0.5f;
    world.add(ragdoll, scripted("state", g.graph));
    world.add(Name("Crate"), scripted("crate", startGraph("ragdoll.enable")));
    runtime->update();
    // A reaction under way does not count as limp.
    EXPECT_EQ(marks, (std::vector<std::string>{"state=partial|0.5|false"}));
    EXPECT_TRUE(reported("Crate has no Ragdoll"));
}

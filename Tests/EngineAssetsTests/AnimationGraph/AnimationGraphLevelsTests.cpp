/*
 * Exercises how nested state machines are flattened into one level and how single levels are read,
 * replaced and looked up by path. Small builders make leaves, machine states and transitions in
 * memory, and names and edges reduce a graph to strings that compare easily. Flattening turns "M"
 * holding "X" into a leaf "M/X" and rewrites the transitions to match, so the expected lists
 * record both scoping and order. Level paths go the other way and treat one machine as a graph of
 * its own.
 */
#include "EngineAssets/AnimationGraph/AnimationGraph.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

// The clip is set to the name as well, so a leaf has a motion and two leaves with different names
// never compare equal.
AnimationGraphState leaf(std::string name) {
    AnimationGraphState s;
    s.name = name;
    s.clip = name;
    return s;
}

// Without an initial name the machine is entered at its first child, which several tests below
// rely on.
AnimationGraphState machineState(std::string name, std::vector<AnimationGraphState> children,
                                 std::vector<AnimationGraphTransition> transitions = {},
                                 std::optional<std::string> initial = std::nullopt) {
    AnimationGraphState s;
    s.name = std::move(name);
    s.machine = AnimationGraphMachine{std::move(children), std::move(transitions), std::move(initial), {0, -120}};
    return s;
}

// A from of nullopt means any state. The exit time is 1 and the duration 0.25 with no conditions,
// so tests differ only in ends and toSelf.
AnimationGraphTransition go(std::optional<std::string> from, std::string to, bool toSelf = false) {
    return {std::move(from), std::move(to), {}, 1.0f, 0.25f, toSelf};
}

std::vector<std::string> names(const std::vector<AnimationGraphState>& states) {
    std::vector<std::string> out;
    for (const AnimationGraphState& s : states) out.push_back(s.name);
    return out;
}

// "from>to" per flat transition, "*" for any state.
std::vector<std::string> edges(const AnimationGraph& graph) {
    std::vector<std::string> out;
    for (const AnimationGraphTransition& t : graph.transitions) out.push_back(t.from.value_or("*") + ">" + t.to);
    return out;
}

// Builds from the inside out, so M0 ends up outermost: chain(2) gives M0 holding M1 holding Leaf.
AnimationGraphState chain(int machines) {
    AnimationGraphState s = leaf("Leaf");
    for (int i = machines - 1; i >= 0; --i) s = machineState("M" + std::to_string(i), {s});
    return s;
}

} // namespace

TEST(AnimationGraphLevels, FlatteningOrdersLeavesAndScopesTargets) {
    AnimationGraph graph;
    graph.states = {leaf("A"),
                    machineState("M", {leaf("X"), machineState("N", {leaf("Y")}), leaf("Z")},
                                 {go("X", "Z"), go("Z", "A"), go(std::nullopt, "X"), go("X", "N"), go("A", "X"),
                                  go("Z", "M")},
                                 "Z"),
                    leaf("B"), leaf("X")};
    graph.transitions = {go(std::nullopt, "M"), go("A", "X"), go("M", "B"), go("B", "Missing")};
    graph.initialState = "M";

    AnimationGraph flat = graph.flattened();
    // Each level lists its own leaves before those of its machines, which is why X and Z of M come
    // before N's Y although N stands between them.
    EXPECT_EQ(names(flat.states), (std::vector<std::string>{"A", "B", "X", "M/X", "M/Z", "M/N/Y"}));
    // M names Z as its initial state, so starting in M means starting in M/Z.
    EXPECT_EQ(flat.initialState, "M/Z");
    EXPECT_FALSE(flat.hasMachines());
    // A transition out of a machine becomes one per leaf inside it, in child order with N's leaf
    // in N's place: X, Y, Z. That differs from the order of flat.states. "B>Missing" has no target
    // on its level and vanishes. N has no initial state, so "X>N" enters at its first child, Y.
    EXPECT_EQ(edges(flat), (std::vector<std::string>{
                               // Top level: any state stays one transition; the machine enters its initial child.
                               "*>M/Z", "A>X", "M/X>B", "M/N/Y>B", "M/Z>B",
                               // In M: its own X wins over the top-level X; A is found one level up.
                               "M/X>M/Z", "M/Z>A", "M/N/Y>M/X", "M/Z>M/X", "M/X>M/N/Y",
                               // "A>X" inside M names a state of an enclosing level as its source: dropped.
                               // Z to the enclosing M re-enters at M/Z itself: left out.
                           }));
    EXPECT_EQ(flat.parameters, graph.parameters);
    EXPECT_EQ(flat.layers, graph.layers);
}

TEST(AnimationGraphLevels, SelfTransitions) {
    AnimationGraph graph;
    graph.states = {machineState("M", {leaf("P"), leaf("Q")},
                                 {go(std::nullopt, "P"), go(std::nullopt, "Q", true), go("P", "P")})};
    graph.transitions = {go("M", "M"), go("M", "M", true)};
    // Top-level transitions are expanded before the machine's own. With P as M's entry, the first
    // M to M yields just Q to P, and the second adds P to P because it may re-enter.
    EXPECT_EQ(edges(graph.flattened()),
              (std::vector<std::string>{// M to M re-enters at M/P: from M/P only with canTransitionToSelf.
                                        "M/Q>M/P", "M/P>M/P", "M/Q>M/P",
                                        // Any state inside M leaves out the target unless it may re-enter.
                                        "M/Q>M/P", "M/P>M/Q", "M/Q>M/Q",
                                        // An explicit leaf self-transition always stays.
                                        "M/P>M/P"}));
}

TEST(AnimationGraphLevels, EmptyMachinesAndEntryDepth) {
    AnimationGraph empty;
    empty.states = {machineState("E", {}), leaf("A")};
    empty.transitions = {go("A", "E"), go("E", "A")};
    AnimationGraph flat = empty.flattened();
    EXPECT_EQ(names(flat.states), (std::vector<std::string>{"A"}));
    // An empty machine has no leaf to enter and none to leave from, so transitions in both
    // directions disappear.
    EXPECT_TRUE(flat.transitions.empty());
    EXPECT_EQ(flat.initialState, std::nullopt);

    AnimationGraph deep;
    // 64 nested machines, M0 to M63, is the deepest entry that still resolves to a leaf.
    deep.states = {chain(64), leaf("Start")};
    deep.transitions = {go("Start", "M0")};
    deep.initialState = "Start";
    AnimationGraph flatDeep = deep.flattened();
    ASSERT_EQ(flatDeep.transitions.size(), 1u);
    EXPECT_TRUE(flatDeep.transitions[0].to.ends_with("/M63/Leaf"));

    // One machine more and M0 no longer resolves. Both the transition into it and the initial
    // state are then dropped, not left pointing at a name that isn't a leaf.
    deep.states[0] = chain(65);
    deep.initialState = "M0";
    flatDeep = deep.flattened();
    EXPECT_TRUE(flatDeep.transitions.empty());
    EXPECT_EQ(flatDeep.initialState, std::nullopt);
}

TEST(AnimationGraphLevels, GraphsWithoutMachinesFlattenToThemselves) {
    AnimationGraph graph;
    graph.states = {leaf("A")};
    graph.transitions = {go("A", "Nowhere")};
    graph.initialState = "Nowhere";
    // Nothing is rewritten when there are no machines, so even a target and an initial state that
    // don't exist stay, unlike in a graph that has machines.
    EXPECT_EQ(graph.flattened(), graph);
}

TEST(AnimationGraphLevels, LevelPathsReadAndReplaceLevels) {
    AnimationGraph graph;
    graph.states = {machineState("Combat", {machineState("Slash", {leaf("Windup")}), leaf("Recover")}, {}, "Slash"),
                    leaf("Idle")};
    graph.transitions = {go("Idle", "Combat")};
    // A machine comes before the machines inside it, and leaves such as Idle have no path here.
    EXPECT_EQ(graph.machinePaths(),
              (std::vector<AnimationGraphPath>{{"Combat"}, {"Combat", "Slash"}}));

    const AnimationGraphPath combat = {"Combat"};
    std::optional<AnimationGraph> level = graph.level(combat);
    ASSERT_TRUE(level);
    EXPECT_EQ(names(level->states), (std::vector<std::string>{"Slash", "Recover"}));
    EXPECT_EQ(level->initialState, "Slash");
    // The empty path means the top level, and a path to a leaf or to an unknown name gives
    // nullopt.
    EXPECT_EQ(graph.level({}), graph);
    EXPECT_EQ(graph.level(AnimationGraphPath{"Idle"}), std::nullopt);
    EXPECT_EQ(graph.level(AnimationGraphPath{"Nope"}), std::nullopt);

    level->states.push_back(leaf("Parry"));
    // Parameters belong to the whole graph. Adding one to the level must therefore reach the
    // root's list when the level is put back.
    level->parameters.push_back({"p", AnimationGraphParameterType::floatValue, 0});
    std::optional<AnimationGraph> replaced = graph.replacingLevel(combat, *level);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->states[0].machine->states.size(), 3u);
    EXPECT_EQ(replaced->parameters.size(), 1u);
    EXPECT_EQ(replaced->transitions, graph.transitions);
    // Reading the level back gives exactly what was put in, parameters included.
    EXPECT_EQ(replaced->level(combat), level);
    EXPECT_EQ(graph.replacingLevel({}, *level), level);
    EXPECT_EQ(graph.replacingLevel(AnimationGraphPath{"Idle"}, *level), std::nullopt);
    // Each name on the path has to be a machine. Recover is a leaf, so there is no level to
    // replace.
    EXPECT_EQ(graph.replacingLevel(AnimationGraphPath{"Combat", "Recover"}, *level), std::nullopt);

    // Here the last name may be a leaf, but the names before it must be machines, and an empty
    // path names no state.
    EXPECT_EQ(graph.stateAtPath(AnimationGraphPath{"Combat", "Slash", "Windup"}), leaf("Windup"));
    EXPECT_EQ(graph.stateAtPath(AnimationGraphPath{"Idle"}), leaf("Idle"));
    EXPECT_EQ(graph.stateAtPath({}), std::nullopt);
    EXPECT_EQ(graph.stateAtPath(AnimationGraphPath{"Idle", "X"}), std::nullopt);
}

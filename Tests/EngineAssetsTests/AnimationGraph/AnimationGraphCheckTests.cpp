/*
 * Pins the exact sentences, and their order, that AnimationGraphCheck::problems returns for
 * hand-written graphs. Most graphs are decoded from JSON text, so a fault has to get through
 * AnimationGraph::decodeFile before the check can report it. One large graph covers order and name
 * scoping across a nested machine, and small ones cover emptiness and blend spaces. The vectors
 * are compared whole, so a changed wording, an extra message or a different order fails the test.
 */
#include "EngineAssets/AnimationGraph/AnimationGraphCheck.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

// One graph with a fault of nearly every kind, at the top and in a machine.
constexpr const char* faultyGraph = R"({
    "parameters": [{"name": "speed"}, {"name": "speed"}, {"name": "grounded", "type": "bool"}],
    "states": [
        {"name": "Idle"},
        {"name": "", "clip": "x"},
        {"name": "a/b", "clip": "y", "speedParameter": "grounded"},
        {"name": "Idle", "clip": "z"},
        {"name": "Move", "blend": {"parameter": "speed", "parameterY": "tilt",
                                   "clips": [{"clip": "w", "position": 1}, {"clip": "", "position": 1, "y": 0}]}},
        {"name": "Combat", "machine": {
            "states": [{"name": "Slash", "clip": "s"}],
            "initialState": "Nope",
            "transitions": [
                {"from": "Idle", "to": "Slash", "exitTime": 0},
                {"to": "Recover", "conditions": [{"parameter": "hurt", "test": "triggered"}]},
                {"from": "Slash", "to": "Idle", "conditions": [{"parameter": "speed", "test": "isTrue"}]}]}},
        {"name": "Empty", "machine": {}}
    ],
    "initialState": "Run",
    "transitions": [{"from": "Idle", "to": "Move"}],
    "layers": [{"name": "Wave"}],
    "hitboxes": [{"name": "Swing", "state": "Slash", "bone": "hand"},
                 {"name": "Swing", "state": "Combat/Slash", "bone": "hand"}]
})";

} // namespace

TEST(AnimationGraphCheck, FaultyGraphGivesEverySentenceInOrder) {
    AnimationGraph graph = AnimationGraph::decodeFile(faultyGraph);
    // Reports each key but 'w' as present, so exactly one missing-clip sentence is expected, and
    // it comes last.
    auto exists = [](const std::string& key) { return key != "w"; };
    // A level's name faults come first, then its states' own faults in file order, then its
    // initial state and transitions. A machine's findings stand where its state comes, so those in
    // 'Combat' precede the top level's missing 'Run'. Inside 'Combat', 'Idle' is accepted as a
    // target because an enclosing level has it, but refused as a source. An exitTime of 0 still
    // counts as an exit time, so transition 1 there gets no never-fires sentence.
    EXPECT_EQ(AnimationGraphCheck::problems(graph, exists), (std::vector<std::string>{
        "two parameters are named 'speed'",
        "a state has no name",
        "state 'a/b' has a '/' in its name",
        "two states are named 'Idle'",
        "state 'Idle' has no clip",
        "state 'a/b''s speed needs a float parameter, but 'grounded' is a bool",
        "state 'Move''s blend space (y) uses parameter 'tilt', which doesn't exist",
        "state 'Move''s blend space has two clips at the same point",
        "state 'Move''s blend space has an entry without a clip",
        "the initial state 'Nope' in 'Combat' doesn't exist",
        "transition 1 in 'Combat' (Idle \u2192 Slash) starts from a state that doesn't exist",
        "transition 2 in 'Combat' (any state \u2192 Recover) goes to a state that doesn't exist",
        "transition 2 in 'Combat' (any state \u2192 Recover)'s triggered condition uses parameter 'hurt', which "
        "doesn't exist",
        "transition 3 in 'Combat' (Slash \u2192 Idle)'s isTrue condition needs a bool parameter, but 'speed' is a "
        "float",
        "state 'Empty''s sub-state machine has no states",
        "the initial state 'Run' doesn't exist",
        "transition 1 (Idle \u2192 Move) has no conditions and no exit time, so it never fires",
        "layer 'Wave' has no clip",
        "hitbox 'Swing' names state 'Slash', which doesn't exist",
        "two hitboxes are named 'Swing'",
        "clip 'w' doesn't exist",
    }));
    // Without a callback no clip is looked for.
    EXPECT_EQ(AnimationGraphCheck::problems(graph).size(), 20u);
}

TEST(AnimationGraphCheck, SmallCases) {
    AnimationGraph empty;
    empty.initialState = "Idle";
    // The initial state is still looked up when there are no states at all, so two sentences come
    // out instead of one.
    EXPECT_EQ(AnimationGraphCheck::problems(empty),
              (std::vector<std::string>{"the graph has no states", "the initial state 'Idle' doesn't exist"}));

    // A 1D blend may repeat a position; a missing y sits at 0 in 2D; no clips is one message.
    AnimationGraph blends = AnimationGraph::decodeFile(R"({
        "parameters": [{"name": "x"}, {"name": "y"}],
        "states": [
            {"name": "One", "blend": {"parameter": "x", "clips": [{"clip": "a", "position": 1}, {"clip": "b", "position": 1}]}},
            {"name": "Two", "blend": {"parameter": "x", "parameterY": "y",
                                      "clips": [{"clip": "a", "position": 1}, {"clip": "b", "position": 1, "y": -0}]}},
            {"name": "None", "blend": {"parameter": "x"}}
        ]})");
    // 'One' repeats position 1 and adds nothing to the list. In 'Two' the first clip's absent y
    // and the second's -0 compare equal, which puts both at (1, 0).
    EXPECT_EQ(AnimationGraphCheck::problems(blends),
              (std::vector<std::string>{"state 'Two''s blend space has two clips at the same point",
                                        "state 'None''s blend space has no clips"}));
}

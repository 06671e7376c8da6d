/*
 * Covers the animation graph's data model, its JSON file form and its editing helpers. Model tests
 * build graphs in memory and check derived values and equality. File tests run text through
 * decodeFile and fileData, and check which input is forgiven, which fails the whole read, and what
 * changes when a graph is written and read again. Editing tests work on copies of one starting
 * graph, so each edit is judged against the same base and a no-op can be checked with plain
 * equality.
 */
#include "EngineAssets/AnimationGraph/AnimationGraph.h"
#include "EngineScene/JSON/JSONValue.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

// The build has to define QUARN_FIXTURES_DIR as a string, or this doesn't compile.
const std::filesystem::path graphFixtures = std::filesystem::path(QUARN_FIXTURES_DIR) / "Animation";

// The clip stays optional because a missing clip and an empty one behave differently in clips().
AnimationGraphState clipState(std::string name, std::optional<std::string> clip) {
    AnimationGraphState s;
    s.name = std::move(name);
    s.clip = std::move(clip);
    return s;
}

AnimationGraphMachine machineOf(std::vector<AnimationGraphState> states) {
    AnimationGraphMachine m;
    m.states = std::move(states);
    return m;
}

// The keys of the JSON object the graph writes at its top level.
std::vector<std::string> writtenKeys(const AnimationGraph& graph) {
    // Parsing the written text again checks what really lands in the file, not what the graph
    // holds in memory.
    JSONValue tree = JSONValueParser::parse(graph.fileData());
    std::vector<std::string> keys;
    for (const JSONMember& member : *tree.asObject()) keys.push_back(std::string(member.key));
    return keys;
}

} // namespace

// MARK: Model

TEST(AnimationGraphModel, StateClipsFollowTheMotionPrecedence) {
    AnimationGraphBlend blend{"speed", std::nullopt, {{"walk", 0, {}}, {"", 1, {}}, {"walk", 2, {}}}};
    AnimationGraphState blendAndClip = clipState("B", "idle");
    blendAndClip.blend = blend;
    // A blend takes precedence over the state's own clip, so "idle" is absent. The entries come
    // back as stored, with the repeated and the empty key kept.
    EXPECT_EQ(blendAndClip.clips(), (std::vector<std::string>{"walk", "", "walk"}));

    AnimationGraphState all = blendAndClip;
    // A machine in turn outranks the blend and the clip.
    all.machine = machineOf({clipState("A", "a"), clipState("N", std::nullopt)});
    all.machine->states[1].machine = machineOf({clipState("Deep", "deep")});
    // Clips are gathered through nested machines: "a" from the first child, then "deep" from the
    // machine inside N.
    EXPECT_EQ(all.clips(), (std::vector<std::string>{"a", "deep"}));

    AnimationGraphState emptyMachine = blendAndClip;
    // Being present is what counts, not having content. An empty machine hides the blend and the
    // clip and gives no clips, and an empty blend hides the clip in the same way.
    emptyMachine.machine = AnimationGraphMachine();
    EXPECT_TRUE(emptyMachine.clips().empty());
    AnimationGraphState emptyBlend = clipState("E", "idle");
    emptyBlend.blend = AnimationGraphBlend();
    EXPECT_TRUE(emptyBlend.clips().empty());
    // An empty clip key is still a clip and is listed, whereas nullopt adds nothing.
    EXPECT_EQ(clipState("Q", "").clips(), (std::vector<std::string>{""}));
    EXPECT_TRUE(clipState("N", std::nullopt).clips().empty());
}

TEST(AnimationGraphModel, DerivedFlagsLookupsAndEquality) {
    AnimationGraphLayer layer;
    EXPECT_FALSE(layer.isOverride());
    layer.blend = AnimationGraphLayerBlend::additive;
    EXPECT_FALSE(layer.isOverride());
    layer.blend = AnimationGraphLayerBlend::override;
    EXPECT_TRUE(layer.isOverride());

    AnimationGraphTransition t;
    EXPECT_TRUE(t.isAnyState());
    // In memory only a missing source means any state. An empty string is different here, though
    // decodeFile turns "" in a file into any state.
    t.from = "";
    EXPECT_FALSE(t.isAnyState());

    EXPECT_EQ(parameterType(AnimationGraphTest::less), AnimationGraphParameterType::floatValue);
    EXPECT_EQ(parameterType(AnimationGraphTest::isFalse), AnimationGraphParameterType::boolValue);
    EXPECT_EQ(parameterType(AnimationGraphTest::triggered), AnimationGraphParameterType::trigger);
    // Names are matched with their case, so "Greater" isn't the test called greater.
    EXPECT_EQ(EnumText<AnimationGraphTest>::fromName("Greater"), std::nullopt);

    AnimationGraph graph;
    graph.states = {clipState("Run", "first"), clipState("Run", "second"), clipState("M", std::nullopt)};
    graph.states[2].machine = machineOf({clipState("Inner", "x")});
    ASSERT_NE(graph.state("Run"), nullptr);
    // With two states of one name, the lookup returns the first.
    EXPECT_EQ(graph.state("Run")->clip, "first");
    // The lookup stays on the top level and doesn't search inside M.
    EXPECT_EQ(graph.state("Inner"), nullptr);

    AnimationGraph moved = graph;
    // Editor positions take part in equality, so moving a node alone makes a graph differ.
    moved.anyStatePosition.x += 1;
    EXPECT_NE(moved, graph);
    AnimationGraph withNaN = graph;
    // NaN never equals itself, so a graph holding one is unequal even to itself. Code that uses
    // equality to detect changes would see such a graph as changed each time.
    withNaN.parameters.push_back({"p", AnimationGraphParameterType::boolValue, std::nanf("")});
    EXPECT_NE(withNaN, withNaN);
}

// MARK: File

TEST(AnimationGraphFile, EmptyObjectIsTheEmptyGraphAndWritesOnlyTheAlwaysKeys) {
    AnimationGraph graph = AnimationGraph::decodeFile("{}");
    EXPECT_EQ(graph, AnimationGraph());
    EXPECT_EQ(graph.anyStatePosition, vec2(0, -120));
    // These five are written even when they have nothing in them, while the graph's other parts
    // are left out when empty or unset.
    EXPECT_EQ(writtenKeys(graph),
              (std::vector<std::string>{"anyStatePosition", "layers", "parameters", "states", "transitions"}));
    // Nulls take the defaults too.
    EXPECT_EQ(AnimationGraph::decodeFile(R"({"states": null, "initialState": null, "ik": null})"), AnimationGraph());
}

TEST(AnimationGraphFile, HeroFixtureReadsAndRewritesByteForByte) {
    const std::string text = test::readText(graphFixtures / "hero.animgraph");
    AnimationGraph graph = AnimationGraph::decodeFile(text);
    // The fixture must already be in the exact layout fileData produces, so any change to
    // formatting, key order or number text shows up here.
    EXPECT_EQ(graph.fileData(), text);

    ASSERT_EQ(graph.states.size(), 3u);
    const AnimationGraphState& combat = graph.states[2];
    ASSERT_TRUE(combat.machine);
    EXPECT_EQ(combat.machine->initialState, "Slash");
    EXPECT_EQ(combat.machine->anyStatePosition, vec2(0, -60));
    ASSERT_TRUE(combat.machine->states[0].machine);
    // Each machine keeps an any-state position of its own, apart from its parent's.
    EXPECT_EQ(combat.machine->states[0].machine->anyStatePosition, vec2(10, -30));
    EXPECT_EQ(combat.machine->states[0].machine->states[1].name, "Strike");
    EXPECT_TRUE(combat.machine->transitions[1].isAnyState());
    EXPECT_EQ(graph.hitboxes.size(), 1u);
    EXPECT_EQ(AnimationGraph::decodeFile(graph.fileData()), graph);
}

TEST(AnimationGraphFile, LenientReadsAndTheirWrittenForms) {
    AnimationGraph graph = AnimationGraph::decodeFile(R"({
        "parameters": [
            {"name": "b", "type": "bool", "default": 0.5},
            {"name": "t", "type": "trigger", "default": 3},
            {"name": "f", "type": "float", "default": true},
            {"name": "old", "defaultValue": 5},
            {}
        ],
        "states": [{"speed": "inf"}],
        "transitions": [{"from": "*", "to": "A"}, {"from": "", "to": "B"},
                        {"from": "C", "to": "A", "conditions": [{"parameter": "b", "test": "isTrue", "value": 2}]}],
        "layers": [{"mask": []}, {}]
    })");
    ASSERT_EQ(graph.parameters.size(), 5u);
    // Reading keeps the number as given, even for a bool or a trigger. The types narrow it only
    // when the graph is written.
    EXPECT_EQ(graph.parameters[0].defaultValue, 0.5f);
    EXPECT_EQ(graph.parameters[1].defaultValue, 3.0f);
    // A JSON true is accepted as a number and becomes 1.
    EXPECT_EQ(graph.parameters[2].defaultValue, 1.0f);
    // The key read from the file is "default"; a "defaultValue" key is ignored, so the value stays
    // 0.
    EXPECT_EQ(graph.parameters[3].defaultValue, 0.0f);
    EXPECT_EQ(graph.parameters[4].name, "param");
    EXPECT_EQ(graph.parameters[4].type, AnimationGraphParameterType::floatValue);

    const AnimationGraphState& state = graph.states[0];
    EXPECT_EQ(state.name, "State");
    // Infinity has no JSON number form, so it is read from the string "inf" and written back as
    // one. Another string such as "fast" fails the read.
    EXPECT_EQ(state.speed, std::numeric_limits<float>::infinity());
    EXPECT_TRUE(state.loops);

    // Both "*" and an empty source in a file come in as any state.
    EXPECT_TRUE(graph.transitions[0].isAnyState());
    EXPECT_TRUE(graph.transitions[1].isAnyState());
    EXPECT_EQ(graph.transitions[0].duration, 0.25f);
    EXPECT_FALSE(graph.transitions[0].canTransitionToSelf);
    EXPECT_EQ(graph.transitions[0].exitTime, std::nullopt);
    EXPECT_EQ(graph.transitions[2].conditions[0].value, 2.0f);

    // An empty mask and no mask are two different settings, and the difference has to outlive a
    // write and read.
    EXPECT_EQ(graph.layers[0].mask, std::vector<std::string>());
    EXPECT_EQ(graph.layers[1].mask, std::nullopt);
    EXPECT_EQ(graph.layers[1].name, "Layer");
    EXPECT_EQ(graph.layers[1].weight, 1.0f);

    // Writing drops what a type doesn't use, so for lenient input the second read may differ from
    // the first. That is why the values are compared one by one and not as whole graphs.
    const std::string written = graph.fileData();
    EXPECT_NE(written.find("\"speed\" : \"inf\""), std::string::npos) << written;
    AnimationGraph again = AnimationGraph::decodeFile(written);
    EXPECT_EQ(again.parameters[0].defaultValue, 1.0f); // written as true
    EXPECT_EQ(again.parameters[1].defaultValue, 0.0f); // triggers write no default
    EXPECT_EQ(again.transitions[2].conditions[0].value, 0.0f); // isTrue writes no value
    EXPECT_TRUE(again.transitions[0].isAnyState());
    EXPECT_EQ(again.layers[0].mask, std::vector<std::string>());
    // Any state isn't written back as "*", although that spelling is accepted on reading.
    EXPECT_EQ(written.find("\"from\" : \"*\""), std::string::npos);
}

TEST(AnimationGraphFile, WrongTypesAndUnknownCasesFailTheWholeRead) {
    // Each text is valid but for one fault, apart from the last, which isn't JSON at all. The
    // faults cover an unknown enum name, a string that is no number, a one-element position, an
    // object in place of an array and a wrong type inside a nested machine. Missing keys are
    // forgiven, but a wrong value is not, at any depth shown.
    for (const char* text : {
             R"({"transitions": [{"conditions": [{"test": "equals"}]}]})",
             R"({"transitions": [{"conditions": [{"test": "Greater"}]}]})",
             R"({"states": [{"speed": "fast"}]})",
             R"({"states": [{"position": [1]}]})",
             R"({"parameters": [{"default": "high"}]})",
             R"({"parameters": [{"type": "int"}]})",
             R"({"layers": [{"blend": "multiply"}]})",
             R"({"states": {}})",
             R"({"states": [{"machine": {"states": [{"loops": 1}]}}]})",
             R"([])",
             R"(not json)",
         }) {
        EXPECT_ANY_THROW(AnimationGraph::decodeFile(text)) << text;
    }
}

TEST(AnimationGraphFile, NestingBeyondTheReaderLimitFailsInsteadOfOverflowing) {
    // 600 machine levels: far past the JSON reader's depth limit.
    std::string text;
    // Openings and closings match, so the text is well formed and its depth alone can make the
    // read fail.
    for (int i = 0; i < 600; ++i) text += R"({"states": [{"name": "S", "machine": )";
    text += "{}";
    for (int i = 0; i < 600; ++i) text += "}]}";
    EXPECT_ANY_THROW(AnimationGraph::decodeFile(text));
}

// MARK: Editing

TEST(AnimationGraphEditing, UniqueNames) {
    AnimationGraph graph;
    graph.states = {clipState("State", "a"), clipState("State 2", "b"), clipState("M", std::nullopt)};
    graph.states[2].machine = machineOf({clipState("Run", "r")});
    // An empty request falls back to the default name. "State" and "State 2" are taken, so the
    // next free number is 3.
    EXPECT_EQ(graph.uniqueStateName(""), "State 3");
    // "Run" exists only inside M, and names need to be unique just within the top level.
    EXPECT_EQ(graph.uniqueStateName("Run"), "Run");
    EXPECT_EQ(graph.uniqueParameterName(""), "param");
    EXPECT_EQ(graph.uniqueLayerName(""), "Layer");
    EXPECT_EQ(graph.uniqueIKName(""), "IK");
    EXPECT_EQ(graph.uniqueHitboxName(""), "Hit");
    EXPECT_EQ(AnimationGraph::unique("Run", {"Run", "Run 2"}), "Run 3");
    // A numbered relative doesn't block the plain name; numbering starts only when the name itself
    // is taken.
    EXPECT_EQ(AnimationGraph::unique("State", {"State 2"}), "State");
}

TEST(AnimationGraphEditing, RenameAndRemoveStatesFollowTopLevelReferences) {
    AnimationGraph graph;
    graph.states = {clipState("A", "a"), clipState("A", "second"), clipState("B", "b")};
    graph.transitions = {{"A", "A", {}, 1.0f, 0.25f, false}, {std::nullopt, "A", {}, 1.0f, 0.25f, false},
                         {"B", "C", {}, 1.0f, 0.25f, false}};
    graph.initialState = "A";
    HitboxTrack track;
    track.state = "A";
    graph.hitboxes = {track};

    AnimationGraph unchanged = graph;
    // A transition names C but no state does, so the rename changes nothing, not even that
    // transition.
    unchanged.renameState("C", "D");
    EXPECT_EQ(unchanged, graph);

    AnimationGraph renamed = graph;
    // Only the first A is renamed, and the new name isn't made unique, so two states are called B
    // afterwards. Transitions and the initial state follow the name, while the second A stays
    // behind. Callers who want distinct names have to pick one with uniqueStateName first.
    renamed.renameState("A", "B");
    EXPECT_EQ(renamed.states[0].name, "B");
    EXPECT_EQ(renamed.states[1].name, "A");
    EXPECT_EQ(renamed.transitions[0].from, "B");
    EXPECT_EQ(renamed.transitions[0].to, "B");
    EXPECT_EQ(renamed.transitions[1].to, "B");
    EXPECT_EQ(renamed.initialState, "B");
    // Hitbox tracks aren't touched by renaming or removing, so this one still says A and the
    // caller has to update it.
    EXPECT_EQ(renamed.hitboxes[0].state, "A");

    AnimationGraph removed = graph;
    // Unlike the rename, removal takes every state named A and the transitions that start or end
    // there. B to C stays even though no state C exists.
    removed.removeState("A");
    ASSERT_EQ(removed.states.size(), 1u);
    ASSERT_EQ(removed.transitions.size(), 1u);
    EXPECT_EQ(removed.transitions[0].to, "C");
    EXPECT_EQ(removed.initialState, std::nullopt);
    EXPECT_EQ(removed.hitboxes[0].state, "A");

    // A name no state has still clears what names it.
    AnimationGraph ghost = graph;
    ghost.initialState = "C";
    ghost.removeState("C");
    // Only B to C named the ghost, so one of the three transitions goes.
    EXPECT_EQ(ghost.states.size(), 3u);
    EXPECT_EQ(ghost.transitions.size(), 2u);
    EXPECT_EQ(ghost.initialState, std::nullopt);
}

TEST(AnimationGraphEditing, RenameParameterReachesEveryDepth) {
    AnimationGraph graph;
    graph.parameters = {{"speed", AnimationGraphParameterType::floatValue, 0}};
    // Three machines deep, with the name used by a state's speed and by a condition, so a rename
    // that stops at the first level is caught.
    AnimationGraphState deep = clipState("Deep", "d");
    deep.speedParameter = "speed";
    AnimationGraphMachine third = machineOf({deep});
    third.transitions = {{"Deep", "Deep", {{"speed", AnimationGraphTest::greater, 1}}, std::nullopt, 0.25f, false}};
    AnimationGraphState l3 = clipState("L3", std::nullopt);
    l3.machine = third;
    AnimationGraphState l2 = clipState("L2", std::nullopt);
    l2.machine = machineOf({l3});
    AnimationGraphState l1 = clipState("L1", std::nullopt);
    l1.machine = machineOf({l2});
    AnimationGraphState blend = clipState("Blend", std::nullopt);
    // The same parameter drives both axes, so both references have to change.
    blend.blend = AnimationGraphBlend{"speed", "speed", {}};
    graph.states = {l1, blend};

    AnimationGraph untouched = graph;
    untouched.renameParameter("missing", "x");
    EXPECT_EQ(untouched, graph);
    AnimationGraph undeclared = graph;
    // Without a declaration the rename does nothing, although the name is still used throughout
    // the states.
    undeclared.parameters.clear();
    AnimationGraph before = undeclared;
    undeclared.renameParameter("speed", "pace");
    EXPECT_EQ(undeclared, before);

    graph.renameParameter("speed", "pace");
    EXPECT_EQ(graph.parameters[0].name, "pace");
    const AnimationGraphMachine& m = *graph.states[0].machine->states[0].machine->states[0].machine;
    EXPECT_EQ(m.states[0].speedParameter, "pace");
    EXPECT_EQ(m.transitions[0].conditions[0].parameter, "pace");
    EXPECT_EQ(graph.states[1].blend->parameter, "pace");
    EXPECT_EQ(graph.states[1].blend->parameterY, "pace");
}

TEST(AnimationGraphEditing, ClipKeysAndStarter) {
    AnimationGraph graph;
    AnimationGraphState blend = clipState("Move", std::nullopt);
    blend.blend = AnimationGraphBlend{"speed", std::nullopt, {{"run", 0, {}}, {"run", 1, {}}}};
    graph.states = {blend, clipState("Run", "run")};
    graph.layers.resize(2);
    graph.layers[0].clip = "wave";
    // "run" is used three times, twice in the blend and once as a plain clip, but is listed once.
    // The second layer has no clip and adds nothing.
    EXPECT_EQ(graph.clipKeys(), (std::vector<std::string>{"run", "wave"}));

    // Without clips the starter still has one state and starts in it, so the graph can be entered,
    // but that state has no clip.
    AnimationGraph none = AnimationGraph::starter({});
    ASSERT_EQ(none.states.size(), 1u);
    EXPECT_EQ(none.states[0].name, "Idle");
    EXPECT_EQ(none.states[0].clip, std::nullopt);
    EXPECT_EQ(none.initialState, "Idle");
    EXPECT_TRUE(none.parameters.empty() && none.transitions.empty());

    const std::vector<std::string> clips = {"idle", "walk", "run"};
    // Of the three clips, the second goes to the Move state and the third gets no state of its
    // own.
    AnimationGraph three = AnimationGraph::starter(clips, "Hero.glb");
    EXPECT_EQ(three.preview, "Hero.glb");
    ASSERT_EQ(three.states.size(), 2u);
    EXPECT_EQ(three.states[1].clip, "walk");
    EXPECT_EQ(three.states[1].position, vec2(260, 0));
    ASSERT_EQ(three.transitions.size(), 2u);
    // The way to Move and the way back test the same parameter against the same threshold of 0.1
    // from opposite sides.
    EXPECT_EQ(three.transitions[0].conditions[0], (AnimationGraphCondition{"speed", AnimationGraphTest::greater, 0.1f}));
    EXPECT_EQ(three.transitions[1].conditions[0], (AnimationGraphCondition{"speed", AnimationGraphTest::less, 0.1f}));
    EXPECT_EQ(three.transitions[1].from, "Move");
    EXPECT_EQ(three.parameters.size(), 1u);
}

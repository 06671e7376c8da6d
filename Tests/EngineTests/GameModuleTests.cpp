/*
 * Drives GameModule directly, without loading a library: a module records systems, components,
 * scripts and hooks, and the tests then apply them to a World and compare the outcome. addSystems
 * puts the recorded systems into a world and removeSystems takes them out, with the context shared
 * but not kept alive. Script nodes and events instead enter the VisualScriptNodes registry as soon
 * as they are registered, under an owner made from the module's address, and removeScriptNodes
 * takes them out again. Saved state and scene requests are checked as well, down to input that
 * can't be read.
 */
#include "Engine/GameModule/GameModule.h"
#include "EngineAssets/VisualScript/VisualScriptValidator.h"
#include "EngineScene/JSON/JSONValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quarn {
namespace {

std::vector<std::string> names(const World& world, SystemStage stage) { return world.systemNames(stage); }

TEST(GameModule, AddSystemsWarnsInsteadOfReachingTheWorldsChecks) {
    World world;
    world.addSystem("engine.physics", SystemStage::fixedUpdate, [](World&) {});
    world.addSystem("engine.animation", SystemStage::update, [](World&) {});
    world.addSystem("engine.late", SystemStage::lateUpdate, [](World&) {});

    GameModule module;
    auto none = [](World&, GameContext&) {};
    using S = SystemStage;
    // name, stage, before, after, and the warning it gives (empty for none).
    struct Case {
        std::string name;
        S stage;
        std::optional<std::string> before, after;
        std::string warning;
    };
    // System names are unique across stages: the second mod.c is refused in fixedUpdate because
    // lateUpdate has one. A neighbour is looked up in the system's own stage only, so mod.a
    // doesn't find engine.physics, which sits in fixedUpdate, and is added last.
    std::vector<Case> cases = {
        {"engine.physics", S::update, {}, {}, "System 'engine.physics' already exists; skipped"},
        {"mod.a", S::update, {}, "engine.physics", "System 'mod.a': no system 'engine.physics' in update; added last"},
        {"mod.b", S::update, "engine.animation", "mod.a", ""},
        {"mod.c", S::lateUpdate, {}, {}, ""},
        {"mod.c", S::fixedUpdate, {}, {}, "System 'mod.c' already exists; skipped"},
        {"mod.d", S::update, {}, "mod.a", ""},
        // The target is `before` whenever it is given, present or not.
        {"mod.e", S::renderPrep, "missing", "engine.late", "System 'mod.e': no system 'missing' in renderPrep; added last"},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        // Only records the system, as no world is given here. The warnings come later from
        // addSystems, in this same order.
        module.system(c.name, c.stage, c.before, c.after, none);
        if (!c.warning.empty()) expected.push_back(c.warning);
    }

    GameContext::Log quiet = [](const std::string&) {};
    Input input;
    auto context = std::make_shared<GameContext>(input, quiet);
    EXPECT_EQ(module.addSystems(world, context), expected);
    EXPECT_EQ(names(world, S::fixedUpdate), (std::vector<std::string>{"engine.physics"}));
    // The stage starts with engine.animation alone. mod.a goes last, mod.b goes before
    // engine.animation although it also names mod.a as its `after`, and mod.d goes behind mod.a.
    EXPECT_EQ(names(world, S::update), (std::vector<std::string>{"mod.b", "engine.animation", "mod.a", "mod.d"}));
    EXPECT_EQ(names(world, S::lateUpdate), (std::vector<std::string>{"engine.late", "mod.c"}));
    EXPECT_EQ(names(world, S::renderPrep), (std::vector<std::string>{"mod.e"}));

    // A second call without removing first adds nothing.
    std::vector<std::string> again = module.addSystems(world, context);
    ASSERT_EQ(again.size(), cases.size());
    // By now all seven names are taken, five of the cases by systems the first call added or
    // clashed with, so the one reason for refusal is the name and no placement warning appears.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(again[i], "System '" + cases[i].name + "' already exists; skipped");
    EXPECT_EQ(names(world, S::update).size(), 4u);
}

TEST(GameModule, SystemsRunWithTheContextWhileItLivesAndComeOutAgain) {
    World world;
    int engineRuns = 0;
    world.addSystem("engine.animation", SystemStage::update, [&](World&) { ++engineRuns; });
    GameModule module;
    // With nothing recorded, a null context is accepted and gives no warnings.
    EXPECT_TRUE(module.addSystems(world, nullptr).empty());

    std::vector<std::string> lines;
    module.system("mod.count", SystemStage::update, [](World&, GameContext& game) { game.log()("ran"); });
    module.system("mod.late", SystemStage::lateUpdate, [](World&, GameContext& game) { game.log()("late"); });
    // Skipped when added, and so not the module's to take out either.
    module.system("engine.animation", SystemStage::lateUpdate, [](World&, GameContext& game) { game.log()("dup"); });
    Input input;
    auto context = std::make_shared<GameContext>(input, [&](const std::string& m) { lines.push_back(m); });
    EXPECT_EQ(module.addSystems(world, context),
              (std::vector<std::string>{"System 'engine.animation' already exists; skipped"}));
    world.update(1.0 / 60);
    EXPECT_EQ(lines, (std::vector<std::string>{"ran", "late"}));

    // The test held the only owning reference, so the context is gone now. The module's systems
    // are still in the world but have to do nothing, which keeps the log at two lines.
    context.reset();
    world.update(1.0 / 60);
    EXPECT_EQ(lines.size(), 2u);

    module.removeSystems(world);
    EXPECT_EQ(names(world, SystemStage::update), (std::vector<std::string>{"engine.animation"}));
    EXPECT_TRUE(names(world, SystemStage::lateUpdate).empty());
    world.update(1.0 / 60);
    EXPECT_EQ(engineRuns, 3); // the engine's own system, still in place
}

TEST(GameModule, ComponentsAndIconsAreRecordedInOrder) {
    struct Crate {
        int32_t weight = 1;
    };
    GameModule module;
    // The same type is recorded twice, and both entries stay. Icons are keyed by type name, so
    // "crate" replaces "box", while "Other" gets an icon without having a component.
    module.component<Crate>("box", [] { return Crate{5}; });
    module.component<Crate>("crate", [] { return Crate{7}; });
    module.icon("star", "Other");
    EXPECT_EQ(module.componentNames(), (std::vector<std::string>{"Crate", "Crate"}));
    EXPECT_EQ(module.componentIcons(), (std::map<std::string, std::string>{{"Crate", "crate"}, {"Other", "star"}}));
    ASSERT_EQ(module.components().size(), 2u);
    EXPECT_EQ(module.components()[0].type, &componentType<Crate>());

    World world;
    Entity e = world.spawn();
    // The default comes from the factory given at registration, so the weight is 7 from the second
    // entry and not the 1 in the struct.
    world.add(module.components()[1].makeDefault(), e);
    EXPECT_EQ(world.get<Crate>(e)->weight, 7);
}

TEST(GameModule, RegistrationSetsTheMinorVersionAndAnswersTheVersion) {
    GameModule plain, own;
    // registerModule runs the body on the module and returns the ABI version, 1. The minor version
    // is filled in without the body's help, but a body that sets it keeps its own value, as the 9
    // below shows.
    EXPECT_EQ(GameModule::registerModule(&plain, [](GameModule& m) { m.name = "plain"; }), 1);
    EXPECT_EQ(plain.abiMinorVersion, 4);
    EXPECT_EQ(plain.name, "plain");
    GameModule::registerModule(&own, [](GameModule& m) { m.abiMinorVersion = 9; });
    EXPECT_EQ(own.abiMinorVersion, 9);

    std::string owner = plain.scriptNodeOwner();
    // The owner holds the module's address in decimal, so it is stable for one object and differs
    // between two that live at once. A module object at another address would have another owner.
    EXPECT_EQ(owner, "gameModule@" + std::to_string(reinterpret_cast<uintptr_t>(&plain)));
    EXPECT_NE(owner, own.scriptNodeOwner());
    EXPECT_EQ(owner, plain.scriptNodeOwner());
}

struct SavedProgress {
    std::string hero;
    int32_t level = 0;
    double distance = 0;
    // The keys are written in a different order from the JSON, which comes out sorted: distance,
    // hero, level.
    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode(level, "level");
        c.encode(hero, "hero");
        c.encode(distance, "distance");
    }
    static SavedProgress decode(Decoder& decoder) {
        auto c = decoder.container();
        // Values are looked up by key, so hero can be read first although level was written first.
        // The order here has to match the members'.
        return {c.decode<std::string>("hero"), c.decode<int32_t>("level"), c.decode<double>("distance")};
    }
};

TEST(GameModule, StateHooksRoundTripAndUnreadableBytesArriveAsNothing) {
    GameModule module;
    // Both hooks test as empty until willUnload and didLoad set them, so a caller has to check
    // before calling.
    EXPECT_FALSE(module.saveState());
    EXPECT_FALSE(module.restoreState());

    SavedProgress progress{"Ada", 3, 12.5};
    // Captures progress by reference, so the hook sees later changes; the infinity check at the
    // end relies on it.
    module.willUnload<SavedProgress>([&] { return progress; });
    std::vector<std::optional<SavedProgress>> restored;
    module.didLoad<SavedProgress>([&](std::optional<SavedProgress> state) { restored.push_back(std::move(state)); });

    GameModule::StateBytes bytes = module.saveState()();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), R"({"distance":12.5,"hero":"Ada","level":3})");
    module.restoreState()(bytes);
    ASSERT_EQ(restored.size(), 1u);
    ASSERT_TRUE(restored[0]);
    EXPECT_EQ(restored[0]->hero, "Ada");
    EXPECT_EQ(restored[0]->level, 3);
    EXPECT_EQ(restored[0]->distance, 12.5);

    auto text = [](std::string s) { return GameModule::StateBytes(s.begin(), s.end()); };
    // The inputs are no bytes at all, text that isn't JSON, a level of the wrong type, and missing
    // keys. For each of them the hook still runs exactly once, with nullopt, so a module learns
    // that it was loaded without a state to take over.
    for (const auto& unreadable : {std::optional<GameModule::StateBytes>(), std::optional(text("not json")),
                                   std::optional(text(R"({"hero":"Ada","level":"three","distance":1})")),
                                   std::optional(text(R"({"hero":"Ada"})"))}) {
        restored.clear();
        module.restoreState()(unreadable);
        ASSERT_EQ(restored.size(), 1u);
        EXPECT_FALSE(restored[0]);
    }

    // JSON has no number for infinity, so saving has to throw instead of producing bytes that
    // couldn't be read back.
    progress.distance = std::numeric_limits<double>::infinity();
    EXPECT_THROW(module.saveState()(), EncodingError);
}

TEST(GameContext, SceneRequestsAreTakenOnce) {
    Input input;
    GameContext context(input);
    // No scene is set yet, so there is nothing to reload and no request is left pending.
    context.reloadScene();
    EXPECT_FALSE(context.pendingScene());

    context.loadScene("Scenes/a.scene");
    // A later request replaces an earlier one; there is no queue. Taking the request clears it, so
    // the second take finds nothing.
    context.loadScene("Scenes/b.scene");
    EXPECT_EQ(context.takePendingScene(), "Scenes/b.scene");
    EXPECT_EQ(context.takePendingScene(), std::nullopt);

    context.scene = "Scenes/a.scene";
    context.reloadScene();
    EXPECT_EQ(context.takePendingScene(), "Scenes/a.scene");
    // The context refers to the caller's Input and holds no copy, so the Input has to outlive it.
    EXPECT_EQ(&context.input(), &input);
}

// Script component for the test below; the expectations inside update run once per carrier and
// update.
struct Spinner {
    float speed = 2;
    int32_t hits = 0;
    void update(ScriptContext& context) {
        ++hits;
        EXPECT_EQ(context.scriptName, "Spinner");
        // Without a Transform the script reads the identity and adds nothing.
        Transform t = context.transform();
        if (!context.world.has<Transform>(context.entity)) {
            EXPECT_EQ(t, Transform());
        }
        // modify on a missing component returns false and must not call the function. Crate is
        // declared further down, which works because member function bodies are compiled with the
        // whole class known.
        EXPECT_FALSE(context.modify<Crate>([](Crate&) { ADD_FAILURE() << "ran on a missing component"; }));
        t.position.x += speed;
        // Adds the Transform when the entity has none, so a carrier without one has it from the
        // first update on: with speed 2 its x goes 0, 2, 4.
        context.setTransform(t);
        context.log("hit");
    }
    struct Crate {
        int32_t weight = 0;
    };
};

TEST(Script, TheScriptSystemUpdatesEveryCarrierInPlace) {
    GameModule module;
    module.script<Spinner>("spin", SystemStage::lateUpdate);
    ASSERT_EQ(module.systems().size(), 1u);
    // script() fills three lists at once: a system named after the type with "script." in front, a
    // component, and its icon.
    EXPECT_EQ(module.systems()[0].name, "script.Spinner");
    EXPECT_EQ(module.systems()[0].stage, SystemStage::lateUpdate);
    EXPECT_EQ(module.componentNames(), (std::vector<std::string>{"Spinner"}));
    EXPECT_EQ(module.componentIcons().at("Spinner"), "spin");

    std::vector<std::string> lines;
    Input input;
    auto context = std::make_shared<GameContext>(input, [&](const std::string& m) { lines.push_back(m); });
    World world;
    module.addSystems(world, context);
    world.update(0.5); // no carrier yet: nothing happens
    EXPECT_TRUE(lines.empty());

    Entity bare = world.spawn(Spinner{});
    // Starts at x 1 with speed 3, so two updates give 1 + 3 + 3 = 7.
    Entity placed = world.spawn(Spinner{3}, Transform(vec3(1, 0, 0)));
    world.update(0.5);
    world.update(0.5);
    EXPECT_EQ(world.get<Spinner>(bare)->hits, 2);
    EXPECT_EQ(world.get<Transform>(bare)->position.x, 4);
    EXPECT_EQ(world.get<Transform>(placed)->position.x, 7);
    // Two carriers times two updates; the update before they were spawned adds no line.
    EXPECT_EQ(lines, std::vector<std::string>(4, "[Spinner] hit"));
}

// The node types a graph editor would offer, by id.
std::vector<std::string> catalogTypes() {
    std::vector<std::string> types;
    for (const auto& entry : VisualScriptNodes::catalog("", VisualScriptGraph(), std::nullopt, false, 100000))
        types.push_back(entry.type);
    return types;
}

bool offered(const std::string& type) {
    std::vector<std::string> types = catalogTypes();
    return std::find(types.begin(), types.end(), type) != types.end();
}

VisualScriptPin scriptPin(std::string name, VisualScriptType type) { return VisualScriptPin{.name = std::move(name), .type = type}; }

TEST(GameModuleScripts, NodesAndEventsJoinTheRegistryUnderTheModuleAndLeaveWithIt) {
    GameModule module;
    // No title is given, so the id serves as the title. The flag after the outputs makes a node
    // pure (true) or an action (false).
    module.scriptNode("test.double", std::nullopt, "Test", "Twice x.", {scriptPin("x", VisualScriptType::float_)},
                      {scriptPin("twice", VisualScriptType::float_)}, true, [](VisualScriptNodeContext&) {});
    module.scriptNode("test.knock", "Knock", "Test", "", {}, {}, false, [](VisualScriptNodeContext&) {});
    module.scriptEvent("doorOpened");
    module.scriptEvent("bell", "On Bell", "Rings.");
    EXPECT_TRUE(module.scriptWarnings().empty());

    const VisualScriptNodeDefinition* pure = VisualScriptNodes::definition("test.double");
    ASSERT_TRUE(pure);
    EXPECT_EQ(pure->title, "test.double");
    EXPECT_EQ(pure->kind, VisualScriptNodeKind::pure);
    EXPECT_EQ(pure->owner, module.scriptNodeOwner());
    const VisualScriptNodeDefinition* action = VisualScriptNodes::definition("test.knock");
    ASSERT_TRUE(action);
    EXPECT_EQ(action->title, "Knock");
    EXPECT_EQ(action->kind, VisualScriptNodeKind::action);
    VisualScriptNode node;
    node.type = "test.knock";
    // The node was registered without pins, yet an action still gets "in" and "out" for the flow
    // of execution.
    VisualScriptSignature pins = action->signature(node, VisualScriptGraph());
    EXPECT_TRUE(pins.input("in") && pins.output("out"));

    const VisualScriptNodeDefinition* event = VisualScriptNodes::definition("event.doorOpened");
    ASSERT_TRUE(event);
    // Only a name was given, so title, text and category are defaults; the id is "event." followed
    // by the name.
    EXPECT_EQ(event->title, "On doorOpened");
    EXPECT_EQ(event->doc, "Runs when the event 'doorOpened' is sent.");
    EXPECT_EQ(event->category, "Game");
    EXPECT_EQ(event->kind, VisualScriptNodeKind::event);
    EXPECT_EQ(event->event, "custom");
    node.type = "event.doorOpened";
    pins = event->signature(node, VisualScriptGraph());
    ASSERT_EQ(pins.outputs.size(), 3u);
    EXPECT_EQ(pins.outputs[0], scriptPin("out", VisualScriptType::exec));
    EXPECT_EQ(pins.outputs[1], scriptPin("sender", VisualScriptType::entity));
    EXPECT_EQ(pins.outputs[2], scriptPin("value", VisualScriptType::any));
    EXPECT_EQ(VisualScriptNodes::definition("event.bell")->title, "On Bell");
    EXPECT_EQ(VisualScriptNodes::customEventNames().at("event.doorOpened"), "doorOpened");
    EXPECT_EQ(VisualScriptNodes::customEventNames().at("event.bell"), "bell");

    // Offered and valid while the module is in; unknown once it is out.
    VisualScriptGraph graph;
    VisualScriptNode opened;
    opened.id = "opened";
    opened.type = "event.doorOpened";
    VisualScriptNode knock;
    knock.id = "knock";
    knock.type = "test.knock";
    graph.nodes = {opened, knock};
    graph.links = {{"opened.out", "knock.in"}};
    EXPECT_TRUE(offered("test.double") && offered("test.knock") && offered("event.doorOpened"));
    EXPECT_TRUE(VisualScriptValidator::validate(graph).empty());

    // The ids come back sorted, not in the order of registration.
    EXPECT_EQ(module.removeScriptNodes(),
              (std::vector<std::string>{"event.bell", "event.doorOpened", "test.double", "test.knock"}));
    EXPECT_FALSE(VisualScriptNodes::definition("test.double"));
    EXPECT_FALSE(offered("test.knock") || offered("event.doorOpened"));
    EXPECT_FALSE(VisualScriptNodes::customEventNames().contains("event.doorOpened"));
    std::vector<VisualScriptIssue> issues = VisualScriptValidator::validate(graph);
    ASSERT_FALSE(issues.empty());
    EXPECT_EQ(issues[0].message, "unknown node type 'event.doorOpened'");
}

// A taken id is refused with a warning and the holder keeps it; another
// module's node (a rebuilt module loaded beside the old one) is taken over.
TEST(GameModuleScripts, TakenIdsAndRepeatsAreRefusedWithoutLosingAnything) {
    GameModule module;
    module.name = "Clashing";
    // Kept so that the checks afterwards can tell the engine's own definition from a replacement
    // under the same id.
    const VisualScriptDefinitionRef engineLog = VisualScriptNodes::definitionRef("debug.log");
    const VisualScriptDefinitionRef engineStart = VisualScriptNodes::definitionRef("event.start");
    ASSERT_TRUE(engineLog && engineStart);
    module.scriptNode("debug.log", "Mine", "Test", "", {}, {}, false, {});
    module.scriptEvent("start");
    module.scriptNode("test.twice", "First", "Test", "", {}, {}, false, {});
    module.scriptNode("test.twice", "Second", "Test", "", {}, {}, true, {});
    module.scriptEvent("opened", "First");
    module.scriptEvent("opened", "Second");
    // The warnings keep the order of registration, and a clash with the engine is worded
    // differently from a repeat within the module. For events both the name and the full id are
    // given.
    EXPECT_EQ(module.scriptWarnings(),
              (std::vector<std::string>{
                  "Game module 'Clashing': Script node 'debug.log' is already registered by the engine; the module's "
                  "was skipped",
                  "Game module 'Clashing': Script event 'start' (event.start) is already registered by the engine; "
                  "the module's was skipped",
                  "Game module 'Clashing': Script node 'test.twice' is registered twice; the second was skipped",
                  "Game module 'Clashing': Script event 'opened' (event.opened) is registered twice; the second was "
                  "skipped"}));
    EXPECT_EQ(VisualScriptNodes::definitionRef("debug.log"), engineLog);
    EXPECT_EQ(VisualScriptNodes::definitionRef("event.start"), engineStart);
    EXPECT_FALSE(VisualScriptNodes::customEventNames().contains("event.start"));
    EXPECT_EQ(VisualScriptNodes::definition("test.twice")->title, "First");
    EXPECT_EQ(VisualScriptNodes::definition("event.opened")->title, "First");

    GameModule rebuilt;
    rebuilt.scriptNode("test.twice", "Rebuilt", "Test", "", {}, {}, false, {});
    EXPECT_TRUE(rebuilt.scriptWarnings().empty());
    // The new owner is what keeps the old module's removeScriptNodes from taking this node out
    // below.
    EXPECT_EQ(VisualScriptNodes::definition("test.twice")->owner, rebuilt.scriptNodeOwner());
    // The old module leaves without what the rebuilt one took over.
    EXPECT_EQ(module.removeScriptNodes(), std::vector<std::string>{"event.opened"});
    EXPECT_EQ(VisualScriptNodes::definition("test.twice")->title, "Rebuilt");
    EXPECT_EQ(VisualScriptNodes::definitionRef("debug.log"), engineLog);
    // Takes out the last id this test added, as the registry isn't tied to the test's own objects.
    EXPECT_EQ(rebuilt.removeScriptNodes(), std::vector<std::string>{"test.twice"});
}

} // namespace
} // namespace quarn

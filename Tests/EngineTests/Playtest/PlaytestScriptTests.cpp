/*
 * Plays a visual script from a project file inside a playtest game, from contact and key press to
 * the variable an assertion reads. The test wires a script host to an asset database, a physics
 * world and the game's input; the driver then finds the script's action and presses its key.
 * Missing and unreadable scripts are spawned alongside to show that they get no instance and do
 * not disturb the one that works.
 */
#include "Engine/Playtest/PlaytestDriver.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/World/Name.h"
#include "EngineTests/Playtest/PlaytestGame.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

// Adds its "amount" input to the int variable its config names.
VisualScriptDefinitionRef addNode() {
    // A variable that has no value yet counts as 0, and the sum is stored back under the name from
    // the node's config.
    return std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{"test.add", "Add", "Test", ""}, VisualScriptNodeKind::action,
        std::vector<VisualScriptConfigKey>{}, std::nullopt,
        std::vector<VisualScriptPin>{{.name = "amount", .type = VisualScriptType::int_}}, std::vector<VisualScriptPin>{},
        [](VisualScriptNodeContext& c) {
            const std::string name = c.configString("name").value_or("");
            c.setVariable(name, c.variable(name).value_or(VisualScriptValue(0)).asInt() + c.intInput("amount"));
            return VisualScriptFlow::next();
        });
}

VisualScriptNode node(std::string id, std::string type, std::map<std::string, JSONValue, std::less<>> config = {},
                      std::map<std::string, JSONValue, std::less<>> inputs = {}) {
    return VisualScriptNode{.id = std::move(id), .type = std::move(type), .config = std::move(config),
                            .inputs = std::move(inputs)};
}

// Jumping scores 1, touching anything 10.
VisualScriptGraph heroGraph() {
    VisualScriptGraph graph;
    graph.variables.push_back({.name = "score", .type = VisualScriptType::int_, .defaultValue = JSONValue(0)});
    graph.actions = {{"jump", {"key.space"}}};
    graph.nodes = {node("jump", "event.actionPressed", {{"action", "jump"}}),
                   node("one", "test.add", {{"name", "score"}}, {{"amount", 1}}),
                   node("touch", "event.collisionEnter"),
                   node("ten", "test.add", {{"name", "score"}}, {{"amount", 10}})};
    // Links join `node.pin` names: the two events lead to separate add nodes, so the score tells
    // which one fired and how often.
    graph.links = {{"jump.out", "one.in"}, {"touch.out", "ten.in"}};
    return graph;
}

// Gravity is off, so the box does not fall away from where it is put. Its sides are 1 long, twice
// the half extents.
BodyID box(PhysicsWorld& physics, vec3 at, Entity entity) {
    BodyDescriptor body;
    body.pose = Pose(at, Quat::identity);
    body.shape = ColliderShape::box({0.5f, 0.5f, 0.5f});
    body.gravityScale = 0;
    body.entity = entity;
    return physics.addBody(body);
}

} // namespace

TEST(PlaytestScripts, AScriptAssetAnswersKeysAndContactsAndThePlaytestReadsIt) {
    // The node registry is shared state, so it is reset here and again at the end. `test.add` has
    // to be known before the graph that uses it is loaded.
    VisualScriptNodes::resetForTesting();
    VisualScriptNodes::registerNode(addNode());
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    test::writeText(project.root / "Assets" / "Scripts" / "hero.vscript", heroGraph().fileData());
    test::writeText(project.root / "Assets" / "Scripts" / "broken.vscript", "{nope");
    auto database = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn());
    database->refresh();

    test::PlaytestGame game;
    PhysicsWorld physics;
    auto host = std::make_shared<VisualScriptHost>();
    host->assets = [&] { return database.get(); };
    // A shared pointer with no owner: it refers to `game.input` without ever deleting it, so
    // `game` must outlive the host's use of it.
    host->input = std::shared_ptr<const Input>(std::shared_ptr<void>(), &game.input);
    host->physics = [&] { return &physics; };
    std::vector<std::string> lines;
    host->log = [&](const std::string& line) { lines.push_back(line); };
    std::shared_ptr<VisualScriptRuntime> runtime = addVisualScripts(game.world, host);

    // The spaces and the `Assets/` prefix are dropped on the way: the program's name is later
    // `Scripts/hero.vscript`.
    Entity hero = game.world.spawn(Name("Hero"), VisualScript{" Assets/Scripts/hero.vscript ", true, {}});
    Entity wall = game.world.spawn(Name("Wall"));
    Entity ghost = game.world.spawn(VisualScript{"Scripts/missing.vscript", true, {}});
    Entity broken = game.world.spawn(VisualScript{"Scripts/broken.vscript", true, {}});
    box(physics, {0, 0, 0}, hero);
    // Boxes 1 wide with centres 0.9 apart overlap by 0.1, so the first step already reports a
    // contact.
    box(physics, {0.9f, 0, 0}, wall);
    physics.step(1.0f / 60);

    PlaytestDriver& driver = game.makeDriver();
    game.run(1, 1.0 / 60);
    // The contact has been answered once; left in place it could score another 10 in the next
    // frames.
    physics.clearEvents();
    EXPECT_EQ(runtime->variable("score", hero), VisualScriptValue(int64_t(10)));
    EXPECT_FALSE(runtime->instances.contains(ghost));
    EXPECT_FALSE(runtime->instances.contains(broken));
    EXPECT_EQ(runtime->instances.at(hero)->program->name, "Scripts/hero.vscript");

    // The playtest sees the script's action and presses it.
    const std::vector<PlaytestActionInfo> actions = driver.knownActions();
    EXPECT_EQ(actions, (std::vector<PlaytestActionInfo>{{"jump", {"key.space"}, "script"}}));
    EXPECT_EQ(driver.press("jump"), "key.space");
    game.run(2, 1.0 / 60);
    // 10 from the contact plus 1: one press counts once although two frames ran.
    EXPECT_EQ(runtime->variable("score", hero), VisualScriptValue(int64_t(11)));

    PlaytestAssertion score;
    score.entity = "Hero";
    score.variable = "score";
    score.equals = JSON(11);
    EXPECT_TRUE(PlaytestDriver::evaluate(score, game.world).passed) << PlaytestDriver::evaluate(score, game.world).message;

    // A script that could not be read is tried again once its file changes.
    test::writeText(project.root / "Assets" / "Scripts" / "broken.vscript", heroGraph().fileData());
    // The database has to notice the new text before the next frame can load it.
    database->refresh();
    game.run(1, 1.0 / 60);
    EXPECT_TRUE(runtime->instances.contains(broken));
    EXPECT_FALSE(runtime->instances.contains(ghost));
    EXPECT_TRUE(lines.empty()) << lines.front();
    removeVisualScripts(game.world, runtime);
    VisualScriptNodes::resetForTesting();
}

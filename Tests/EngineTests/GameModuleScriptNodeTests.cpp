/*
 * Takes a module library with script nodes through its whole life: load, use by a scene's visual
 * script, unload. The graph from doorGraph is stored as an asset, a small scene refers to it, and
 * ScenePlayback runs it in a World while the log lines are collected. The same graph is validated
 * while the module is loaded and again after the unload, when the module's three node types must
 * be unknown.
 */
#include "Engine/GameModule/GameModuleLoader.h"
#include "Engine/GamePlayer.h"
#include "Engine/ScenePlayback.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Project/Project.h"
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineAssets/VisualScript/VisualScriptValidator.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quarn {
namespace {

namespace fs = std::filesystem;

VisualScriptNode doorNode(const char* id, const char* type, std::map<std::string, JSONValue, std::less<>> config = {},
                          std::map<std::string, JSONValue, std::less<>> inputs = {}) {
    VisualScriptNode node;
    node.id = id;
    node.type = type;
    node.config = std::move(config);
    node.inputs = std::move(inputs);
    return node;
}

// On start: knock twice 21 times, then send "doorOpened" with "north"; the
// module's event node logs what it was sent.
VisualScriptGraph doorGraph() {
    VisualScriptGraph graph;
    // 21 goes into double, so knock receives 42 as its count. No link leads from send to opened:
    // the event name "doorOpened" alone joins them, and "north" travels as the event's value to
    // the log.
    graph.nodes = {doorNode("start", "event.start"),
                   doorNode("double", "fixture.double", {}, {{"x", JSONValue(21)}}),
                   doorNode("knock", "fixture.knock"),
                   doorNode("send", "event.send", {{"name", JSONValue("doorOpened")}}, {{"value", JSONValue("north")}}),
                   doorNode("opened", "event.doorOpened"),
                   doorNode("log", "debug.log")};
    graph.links = {{"start.out", "knock.in"},   {"double.twice", "knock.count"}, {"knock.out", "send.in"},
                   {"opened.out", "log.in"},    {"opened.value", "log.message"}};
    return graph;
}

bool offeredWhileLoaded(const std::string& type) {
    for (const auto& entry : VisualScriptNodes::catalog("", VisualScriptGraph(), std::nullopt, false, 100000))
        if (entry.type == type) return true;
    return false;
}

// A module built as a library and loaded at run time gives a scene's script
// its nodes and its event for as long as it is loaded.
TEST(GameModuleScriptNodes, AScenesScriptCallsTheLoadedModulesNodesAndHandlesItsEvent) {
    GamePlayer::registerEngineComponents();
    test::TemporaryFolder temp;
    test::ScopedEnvironment tmpdir{"TMPDIR", temp.path().string()};
    std::shared_ptr<LoadedGameModule> loaded =
        GameModuleLoader::load(fs::path(QUARN_GAME_MODULES_DIR) / "ScriptNodeModule.so", true);
    const std::shared_ptr<GameModule>& module = loaded->module();
    EXPECT_TRUE(module->scriptWarnings().empty());
    EXPECT_TRUE(offeredWhileLoaded("fixture.double") && offeredWhileLoaded("fixture.knock") && offeredWhileLoaded("event.doorOpened"));
    EXPECT_EQ(VisualScriptNodes::customEventNames().at("event.doorOpened"), "doorOpened");
    EXPECT_TRUE(VisualScriptValidator::validate(doorGraph()).empty());

    auto database = std::make_shared<AssetDatabase>(Project::create(temp.path() / "Game"));
    createVisualScript(*database, doorGraph(), "Scripts/door.vscript");
    // The script was created as Scripts/door.vscript, but the scene names it with Assets in front.
    const std::string scene = R"({"format": "Quarn.Scene", "version": 2, "entities": [{"id": 0, "components": )"
                              R"({"VisualScript": {"graph": "Assets/Scripts/door.vscript"}}}]})";
    Input input;
    auto context = std::make_shared<GameContext>(input);
    auto world = std::make_shared<World>();
    std::vector<std::string> logged;
    // The reader callback returns the scene text whatever path it is given, so "door.scene" needs
    // no file.
    auto playback = std::make_shared<ScenePlayback>(
        module, context, world, ProjectRuntimeSettings{}, [&] { return database; },
        [&](const std::string&) { return std::vector<uint8_t>(scene.begin(), scene.end()); },
        [&](const std::string& message) { logged.push_back(message); });
    playback->load("door.scene");
    // The streamed front() is evaluated only when the check fails, so it isn't called on an empty
    // list.
    ASSERT_TRUE(logged.empty()) << logged.front();
    // Three frames run but only two lines are expected, so the start event may fire only once.
    for (int frame = 0; frame < 3; ++frame) world->update(1.0 / 60.0);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[0].find("knock x42"), std::string::npos) << logged[0];
    EXPECT_NE(logged[1].find("north"), std::string::npos) << logged[1];
    // Comes before the unload, so that the world no longer runs the playback's systems once the
    // module is gone.
    playback->removeSystems();

    GameModuleLoader::unload(*loaded);
    EXPECT_FALSE(offeredWhileLoaded("fixture.double") || offeredWhileLoaded("fixture.knock") || offeredWhileLoaded("event.doorOpened"));
    EXPECT_FALSE(VisualScriptNodes::customEventNames().contains("event.doorOpened"));
    // The graph is unchanged; only the registry differs. The messages are searched rather than
    // compared as a whole list, so further issues about the same graph don't matter.
    std::vector<VisualScriptIssue> issues = VisualScriptValidator::validate(doorGraph());
    std::vector<std::string> messages;
    for (const VisualScriptIssue& issue : issues) messages.push_back(issue.message);
    for (const char* unknown : {"fixture.double", "fixture.knock", "event.doorOpened"})
        EXPECT_NE(std::find(messages.begin(), messages.end(), std::string("unknown node type '") + unknown + "'"),
                  messages.end())
            << unknown;
}

} // namespace
} // namespace quarn

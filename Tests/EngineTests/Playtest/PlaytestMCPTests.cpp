/*
 * Tests the headless playtest's tool set from three sides: by calling a tool and reading its
 * result, by calling it in process and catching what it throws, and by sending JSON-RPC messages
 * through its server. ToolsFixture builds a small project on disk, loads its scene into a host and
 * hands that host to the tools, so a test can change the world directly and see the change in the
 * next answer. Answers are read through J, which lets a chain of lookups run past a missing part
 * without crashing. One fixture holds one running session, so the calls within a test build on
 * each other and their order matters.
 */
#include "Engine/GameMCP.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/Playtest/PlaytestHeadlessHost.h"
#include "Engine/Playtest/PlaytestMCP.h"
#include "EngineAssets/Project/Project.h"
#include "EngineMCP/MCPCallContext.h"
#include "EngineMCP/MCPServer.h"
#include "EngineScene/Gameplay/Health.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "EngineTests/LogCapture.h"
#include "EngineTests/PlayerTestSupport.h"
#include "EngineTests/Playtest/PlaytestPipes.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

using namespace quarn;

namespace {

/// A JSON value read by key and position, absent parts reading as null.
struct J : JSON {
    J(JSON value = JSON()) : JSON(std::move(value)) {}
    // Returns a copy, so a chain such as v["checks"][3]["label"] stays valid although each link is
    // a temporary, and one missing link makes the rest read as null.
    J operator[](std::string_view key) const {
        const JSON* member = find(key);
        return member ? *member : JSON();
    }
    // A value that is no array and an index past the end both give null, so a wrong answer shows
    // up as a failed comparison and not as a read out of bounds.
    J operator[](size_t index) const {
        const JSON::Array* array = arrayValue();
        return array && index < array->size() ? (*array)[index] : JSON();
    }
};

/// A project with a scene of two named roots, played headless, with its
/// tool set saving into a folder of its own.
struct ToolsFixture {
    // Must stay the first member: the paths below are built from it in declaration order, and it
    // is destroyed last, after the host and tools have let go.
    quarn::test::TemporaryFolder temp;
    std::filesystem::path root = temp.path() / "Game";
    std::filesystem::path scene = root / "Assets" / "Scenes" / "Start.scene";
    std::filesystem::path folder = temp.path() / "playtests";
    std::shared_ptr<PlaytestHeadlessHost> host;
    std::shared_ptr<PlaytestMCP> tools;

    // The order counts: the project has to be there before its scene is written, and the scene
    // before the host loads it. The tools share the fixture's host, so f.host shows the same world
    // and frame that the tools act on.
    ToolsFixture() {
        Project::create(root);
        quarn::test::writeText(scene, quarn::test::sceneText({"Hero", "Door"}));
        std::filesystem::create_directories(folder);
        host = PlaytestHeadlessHost::make(std::make_shared<GameModule>(), scene, nullptr, [](const std::string&) {});
        tools = PlaytestMCP::make(host, folder);
    }

    // Takes the route on which a failure comes back as a result with isError set, where call()
    // lets the exception through.
    MCPToolResult result(const std::string& name, const JSON& arguments = JSON::object()) {
        MCPCallContext context(JSON(1), std::nullopt, nullptr, nullptr, "2025-06-18");
        MCPToolOutcome outcome = tools->callTool(name, arguments, context);
        const auto* r = std::get_if<MCPToolResult>(&outcome.value);
        // ASSERT macros need a function returning void, so this one records the failure and goes
        // on; the error result returned below keeps the caller from dereferencing null.
        EXPECT_NE(r, nullptr) << name << " answered later";
        return r ? *r : MCPToolResult::error("pending");
    }
    /// The one text of a failed call.
    std::string failure(const std::string& name, const JSON& arguments) {
        MCPToolResult r = result(name, arguments);
        EXPECT_TRUE(r.isError) << name;
        // front() on an empty vector is undefined, so a result without text reads as an empty
        // string and fails the caller's comparison.
        return r.text.empty() ? "" : r.text.front();
    }
    // Throws on failure, so a call that should succeed needs no check of its own: an escaping
    // exception fails the test.
    J call(const std::string& name, const JSON& arguments = JSON::object()) {
        return tools->call(name, arguments);
    }
};

J parsed(const std::string& text) { return JSON::parse(text); }

// Missing and non-integer values give -1, which keeps a comparison with 0 from passing just
// because the key is absent.
int64_t intOf(const J& v, const char* key) { return v[key].intValue().value_or(-1); }

} // namespace

TEST(PlaytestMCP, ServerAndToolTable) {
    ToolsFixture f;
    EXPECT_EQ(f.tools->server().info.name, "quarn-playtest");
    EXPECT_EQ(f.tools->server().info.title, "Quarn Headless Playtest");
    EXPECT_EQ(f.tools->server().info.version, "0.1.0");
    EXPECT_TRUE(f.tools->server().instructions->starts_with("Plays one scene of a Quarn game headless"));

    // The flag stands for both the read-only and the idempotent hint. The order is part of the
    // check, and the positions 5 (input.gamepad) and 9 (entity.get) used further down depend on
    // it.
    const std::vector<std::pair<std::string, bool>> expected{
        {"play.state", true},      {"play.step", false},      {"input.inject", false},   {"input.clear", false},
        {"input.action", false},   {"input.gamepad", false},  {"input.actions", true},   {"scene.hierarchy", true},
        {"entity.find", true},     {"entity.get", true},      {"playtest.start", false}, {"playtest.assert", false},
        {"playtest.result", true}, {"playtest.save", false},  {"playtest.run", false},
    };
    std::vector<MCPTool> tools = f.tools->tools();
    // Stops here on a mismatch, since the loop indexes the expected list by the position of the
    // actual tool.
    ASSERT_EQ(tools.size(), expected.size());
    for (size_t i = 0; i < tools.size(); ++i) {
        SCOPED_TRACE(tools[i].name);
        EXPECT_EQ(tools[i].name, expected[i].first);
        EXPECT_EQ(J(tools[i].inputSchema)["type"], JSON("object"));
        ASSERT_TRUE(tools[i].outputSchema);
        EXPECT_EQ(J(*tools[i].outputSchema)["type"], JSON("object"));
        ASSERT_TRUE(tools[i].annotations);
        EXPECT_EQ(tools[i].annotations->title, tools[i].title);
        EXPECT_EQ(tools[i].annotations->readOnlyHint, expected[i].second);
        EXPECT_EQ(tools[i].annotations->idempotentHint, expected[i].second);
        EXPECT_EQ(tools[i].annotations->destructiveHint, false);
        EXPECT_EQ(tools[i].annotations->openWorldHint, false);
    }
    // A position is exactly three numbers, so the schema fixes both the lower and the upper
    // length.
    EXPECT_EQ(J(*tools[9].outputSchema)["properties"]["position"],
              JSON::object({{"type", "array"},
                            {"items", JSON::object({{"type", "number"}})},
                            {"minItems", 3},
                            {"maxItems", 3}}));
    J button = J(tools[5].inputSchema)["properties"]["button"];
    EXPECT_EQ(button["enum"].arrayValue()->size(), 15u);
    EXPECT_EQ(button["enum"][0], JSON("south"));
    EXPECT_EQ(J(tools[5].inputSchema)["properties"]["axis"]["enum"].arrayValue()->size(), 6u);
    EXPECT_EQ(J(tools[9].inputSchema)["required"], JSON(JSON::Array{JSON("entity")}));
}

TEST(PlaytestMCP, FailuresAreErrorResultsWithTheirTexts) {
    ToolsFixture f;
    struct Case {
        std::string tool;
        JSON arguments;
        std::string text; // the whole text, or its start when it ends in ": "
    };
    // Two kinds of refusal: "Invalid arguments" when the JSON does not decode into the tool's
    // argument type, and "failed:" when it decodes but the value is out of range or names nothing.
    // So 2.5 frames is the first kind and -1 frames the second. Decoding is strict: 1 is no
    // boolean, and "South" does not match the listed "south".
    const std::vector<Case> cases{
        {"Play.State", JSON::object(), "No tool 'Play.State'"},
        {"entity.get", JSON::object(), "Invalid arguments for 'entity.get': "},
        {"input.gamepad", JSON::object({{"button", "South"}}), "Invalid arguments for 'input.gamepad': "},
        {"input.action", JSON::object({{"action", "jump"}, {"down", 1}}), "Invalid arguments for 'input.action': "},
        {"input.action", JSON::object({{"action", nullptr}}), "Invalid arguments for 'input.action': "},
        {"play.step", JSON::object({{"frames", 2.5}}), "Invalid arguments for 'play.step': "},
        {"input.inject", JSON::object({{"steps", JSON::Array{JSON(3)}}}), "Invalid arguments for 'input.inject': "},
        {"playtest.run", JSON::object({{"playtest", JSON::object({{"steps", "many"}})}}),
         "Invalid arguments for 'playtest.run': "},
        {"play.step", JSON::object({{"frames", -1}}), "play.step failed: `frames` must be between 0 and 100000"},
        {"play.step", JSON::object({{"dt", 0}}), "play.step failed: `dt` must be in (0, 1] seconds"},
        {"input.action", JSON::object({{"action", "jump"}, {"duration", -1}}),
         "input.action failed: `duration` must be finite and not negative"},
        {"input.gamepad", JSON::object(), "input.gamepad failed: gamepad: give a `button` or an `axis` with a `value`"},
        {"entity.get", JSON::object({{"entity", "x"}}), "entity.get failed: No entity 'x' (see scene.hierarchy)"},
        {"playtest.run", JSON::object(), "playtest.run failed: Give `path` or `playtest`"},
        {"playtest.save", JSON::object({{"path", "x"}}), "playtest.save failed: Nothing recorded (playtest.start first)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.arguments.text());
        std::string text = f.failure(c.tool, c.arguments);
        // The decoder's own wording is not pinned, only that there is some after the prefix.
        if (c.text.ends_with(": ")) {
            EXPECT_TRUE(text.starts_with(c.text)) << text;
            EXPECT_GT(text.size(), c.text.size()) << "the decoder's description follows";
        } else {
            EXPECT_EQ(text, c.text);
        }
    }
    // Refused steps land in the session's errors and change nothing.
    J result = f.call("playtest.result");
    // The first entry comes from the frames = -1 case. The play.step with 2.5 frames ran earlier
    // in the list and left nothing ahead of it, so a decoding failure does not reach the session's
    // errors.
    EXPECT_EQ(result["errors"][0], JSON("`frames` must be between 0 and 100000"));
    EXPECT_EQ(intOf(f.call("play.state"), "frame"), 0);
    // The input.action with a negative duration was refused before anything was queued.
    EXPECT_EQ(intOf(f.call("play.state"), "actionInputPending"), 0);

    // In process the same failures are thrown.
    EXPECT_THROW(f.call("Play.State"), PlaytestError);
    EXPECT_THROW(f.call("entity.get"), DecodingError);
}

// The headless playtest and the running game answer one mistake in a call
// with one JSON-RPC error, before any tool runs.
TEST(PlaytestMCP, MistakesInACallGetTheRunningGamesAnswer) {
    ToolsFixture f;
    std::shared_ptr<GameMCP> game = GameMCP::make();
    struct Case {
        JSON params;
        std::string message;
    };
    // An array as arguments is refused here at the server, while callTool in the next test reads a
    // non-object as empty. The two layers differ on purpose of the protocol, so both are pinned.
    const std::vector<Case> cases{
        {JSON::object({{"name", "Play.State"}}), "Unknown tool: Play.State"},
        {JSON::object({{"name", "nope"}, {"arguments", JSON::object()}}), "Unknown tool: nope"},
        {JSON::object({{"name", "play.state"}, {"arguments", JSON::array()}}), "'arguments' must be an object"},
    };
    for (MCPServer* server : {&f.tools->server(), &game->server()}) {
        SCOPED_TRACE(server->info.name);
        for (const Case& c : cases) {
            // Declared before the connection whose callback captures it by reference, so it
            // outlives that callback. Both are new for each case, which keeps one case's reply out
            // of the next one's count.
            std::vector<JSON> replies;
            MCPMemoryConnection client(server->inbox, [&](const JSON& m) { replies.push_back(m); });
            client.send(JSON::object({{"jsonrpc", "2.0"}, {"id", 7}, {"method", "tools/call"}, {"params", c.params}}));
            // The sent message waits in the inbox until the server is pumped, so the replies are
            // complete only after this line.
            server->pump();
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_EQ(replies[0], JSON::object({{"jsonrpc", "2.0"},
                                                {"id", 7},
                                                {"error", JSON::object({{"code", -32602}, {"message", c.message}})}}));
        }
    }
    // None of the refused calls may have advanced the game.
    EXPECT_EQ(f.host->frame(), 0);
}

TEST(PlaytestMCP, ArgumentsThatAreNoObjectReadAsEmpty) {
    ToolsFixture f;
    // The last value is an object with an unknown key, which is ignored and not refused.
    for (const JSON& arguments : {JSON(), JSON(nullptr), JSON(7), JSON("x"), JSON::object({{"extra", true}})}) {
        MCPToolResult r = f.result("play.state", arguments);
        EXPECT_FALSE(r.isError) << arguments.text();
        ASSERT_TRUE(r.structuredContent);
        ASSERT_EQ(r.text.size(), 1u);
        // Clients that read only text get the same data: the one text is the structured content,
        // printed.
        EXPECT_EQ(r.text[0], r.structuredContent->prettyText());
    }
    // play.step with nothing runs one frame of the world's fixed step.
    J stepped = f.call("play.step", JSON(nullptr));
    EXPECT_EQ(intOf(stepped, "frame"), 1);
    EXPECT_DOUBLE_EQ(*stepped["time"].doubleValue(), f.host->world().fixedTimestep());
    // Pins the whole compact answer: the keys in alphabetical order, and the scene given relative
    // to Assets. The time is taken from the answer itself, because its digits depend on the
    // world's fixed step and the line above has already checked it.
    EXPECT_EQ(stepped.text(), R"({"actionInputPending":0,"entities":2,"frame":1,"inputPending":0,"keys":[],)"
                              R"("recording":false,"scene":"Scenes/Start.scene","time":)" +
                                  stepped["time"].text() + "}");
}

TEST(PlaytestMCP, ARecordedSessionSavesAndReplaysTheSameChecks) {
    ToolsFixture f;
    // Binds the action "jump" to the space key for this session, which is why pressing the action
    // later shows up as the key "space".
    J started = f.call("playtest.start", JSON::object({{"name", "walk"},
                                                          {"actions", JSON::object({{"jump", JSON::Array{
                                                                                                 JSON("key.space")}}})}}));
    EXPECT_EQ(started["recording"], JSON(true));
    EXPECT_EQ(intOf(started, "frame"), 0);

    // Input answers at once and takes effect from the next frame.
    J pressed = f.call("input.action", JSON::object({{"action", "jump"}, {"down", true}}));
    EXPECT_EQ(intOf(pressed, "frame"), 0);
    EXPECT_GT(intOf(pressed, "actionInputPending"), 0);
    J stepped = f.call("play.step", JSON::object({{"frames", 30}}));
    EXPECT_EQ(intOf(stepped, "frame"), 30);
    // The press had no duration and no release, so the key is still down after 30 frames.
    EXPECT_EQ(stepped["keys"], JSON(JSON::Array{JSON("space")}));
    J actions = f.call("input.actions");
    EXPECT_EQ(actions["actions"][0]["name"], JSON("jump"));

    // Empties both queues, the raw input and the action input.
    J cleared = f.call("input.clear");
    EXPECT_EQ(intOf(cleared, "inputPending"), 0);
    EXPECT_EQ(intOf(cleared, "actionInputPending"), 0);

    J pass = f.call("playtest.assert", JSON::object({{"entity", "Hero"}, {"exists", true}}));
    // A check that fails on purpose, so that the replay has to reproduce a failure and its label
    // as well as a pass.
    J fail = f.call("playtest.assert", JSON::object({{"entity", "Door"}, {"exists", false}, {"label", "no door"}}));
    EXPECT_EQ(pass["passed"], JSON(true));
    EXPECT_EQ(fail["passed"], JSON(false));
    // A check on an unknown entity counts as failed, but the call itself succeeds. With the two
    // above that makes one passed and two failed.
    EXPECT_FALSE(f.result("playtest.assert", JSON::object({{"entity", "Nobody"}})).isError);
    J live = f.call("playtest.result");
    EXPECT_EQ(intOf(live, "passedCount"), 1);
    EXPECT_EQ(intOf(live, "failedCount"), 2);

    // The tool adds the suffix and creates the missing subfolder: "runs/first" becomes
    // runs/first.playtest.json in the playtest folder.
    J saved = f.call("playtest.save", JSON::object({{"path", "runs/first"}}));
    std::filesystem::path file = f.folder / "runs" / "first.playtest.json";
    EXPECT_EQ(saved["path"], JSON(file.string()));
    EXPECT_EQ(intOf(saved, "frames"), 30);
    EXPECT_EQ(intOf(saved, "assertions"), 3);
    Playtest written = Playtest::fromFile(file);
    EXPECT_EQ(written.name, "walk");
    EXPECT_EQ(intOf(saved, "steps"), int64_t(written.steps.size()));

    J replayed = f.call("playtest.run", JSON::object({{"path", "runs/first.playtest.json"}}));
    ASSERT_EQ(replayed["checks"].arrayValue()->size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // Comparing the frame as well shows that the checks ran at the same point of the replay,
        // not merely with the same outcome.
        for (const char* key : {"label", "message", "passed", "frame"})
            EXPECT_EQ(replayed["checks"][i][key], live["checks"][i][key]) << key;
    }
    // The replay does not record.
    EXPECT_EQ(f.failure("playtest.save", JSON::object({{"path", "again"}})),
              "playtest.save failed: Nothing recorded (playtest.start first)");

    // A fresh session each time; an inline playtest wins over a path and is
    // not held to the file's tag.
    J again = f.call("playtest.start");
    EXPECT_EQ(intOf(again, "frame"), 0);
    EXPECT_EQ(f.call("playtest.result")["checks"], JSON(JSON::Array{}));
    // No file is called "missing", so this call would fail if the path were read.
    J inline_ = f.call("playtest.run", JSON::object({{"path", "missing"},
                                                        {"playtest", JSON::object({{"format", "Other"},
                                                                                   {"steps", JSON::Array{JSON::object(
                                                                                                 {{"frames", 2}})}}})}}));
    EXPECT_EQ(intOf(inline_, "frames"), 2);
    EXPECT_EQ(inline_["passed"], JSON(true));

    // Too long a playtest is a failed result, not a failed call.
    MCPToolResult tooLong = f.result(
        "playtest.run",
        JSON::object({{"playtest", JSON::object({{"steps", JSON::Array{JSON::object({{"frames", 100001}})}}})}}));
    // Dereferenced just below, so a failed call has to end the test here.
    ASSERT_FALSE(tooLong.isError);
    J verdict = *tooLong.structuredContent;
    EXPECT_EQ(verdict["passed"], JSON(false));
    // The limit is 100000 frames and the step asks for 100001. It is refused before the first
    // frame, not cut off at the limit.
    EXPECT_EQ(intOf(verdict, "frames"), 0);
    EXPECT_NE(verdict["errors"][0].stringValue().value_or("").find("100000"), std::string::npos);
}

TEST(PlaytestMCP, AnArgumentThatWouldOverfillAQueueIsRefused) {
    ToolsFixture f;
    // Each tap queues a press and a release.
    JSON::Array steps(size_t(PlaytestDriver::maxPending) / 2 + 1, JSON::object({{"key", "w"}}));
    std::string text = f.failure("input.inject", JSON::object({{"steps", JSON(std::move(steps))}}));
    EXPECT_TRUE(text.starts_with("input.inject failed: ")) << text;
    EXPECT_NE(text.find("100000"), std::string::npos) << text;
    // All or nothing: the taps that would still have fitted are not left in the queue.
    EXPECT_EQ(intOf(f.call("play.state"), "inputPending"), 0);
}

TEST(PlaytestMCP, PlaytestPathsStayInsideTheFolder) {
    ToolsFixture f;
    std::filesystem::path outside = f.temp.path() / "outside";
    std::filesystem::create_directories(outside);
    // A valid playtest, so that a refusal below must come from where the file lies and not from
    // what it holds.
    quarn::test::writeText(outside / "x.playtest.json", Playtest("x").json());
    // Both links have harmless names inside the folder and lead out of it, so comparing the path's
    // text alone would let them through.
    std::filesystem::create_symlink(outside, f.folder / "link");
    std::filesystem::create_symlink(outside / "x.playtest.json", f.folder / "file-link.playtest.json");
    // Opening a pipe for reading blocks until someone writes, so a tool that opened it before
    // checking its kind would hang this test.
    ASSERT_EQ(::mkfifo((f.folder / "fifo.playtest.json").c_str(), 0600), 0);
    {
        // A sparse file of 100 MB: its size is refused before a byte is read.
        int fd = ::open((f.folder / "huge.playtest.json").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // Extends the file without writing data: 100 << 20 is 104857600 bytes, against a limit of
        // 16 MiB, or 16777216.
        ASSERT_EQ(::ftruncate(fd, 100 << 20), 0);
        ::close(fd);
    }
    std::filesystem::create_directories(f.folder / "folder.playtest.json");

    const std::string refused =
        "playtest.run failed: `path` must stay inside the playtest folder (" + f.folder.string() + ")";
    // The second path names a file that exists: "a/.." cancels out, the next ".." leaves the
    // folder, and outside/x.playtest.json is the one written above. /dev/zero is refused here for
    // its place; once outside paths are allowed, for its kind.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"../../x", refused},
        {"a/../../outside/x.playtest.json", refused},
        {"/etc/x", refused},
        {"~/x", refused},
        {"~", refused},
        {"link/x.playtest.json", refused},
        {"file-link.playtest.json", refused},
        {"/dev/zero", refused},
        {"fifo.playtest.json", "playtest.run failed: `path` is not a regular file"},
        {"folder.playtest.json", "playtest.run failed: `path` is not a regular file"},
        {"huge.playtest.json", "playtest.run failed: `path` is larger than 16 MiB"},
    };
    for (const auto& [path, text] : cases)
        EXPECT_EQ(f.failure("playtest.run", JSON::object({{"path", path}})), text) << path;

    // Saving refuses the same paths and writes nothing; nor does it replace
    // a file that is not a playtest.
    f.call("playtest.start");
    // One frame, so the saves further down have something recorded and report frames as 1.
    f.call("play.step");
    for (const std::string path : {"../escape", "/var/a", "~/a", "link/y"})
        EXPECT_EQ(f.failure("playtest.save", JSON::object({{"path", path}})),
                  "playtest.save failed: `path` must stay inside the playtest folder (" + f.folder.string() + ")")
            << path;
    // Where "../escape" would have landed, one level above the playtest folder, with the suffix
    // added.
    EXPECT_FALSE(std::filesystem::exists(f.temp.path() / "escape.playtest.json"));
    EXPECT_FALSE(std::filesystem::exists(outside / "y.playtest.json"));
    // The space before the colon is deliberate: reading the JSON and writing it back would change
    // the text, and the comparison below would notice.
    quarn::test::writeText(f.folder / "settings.json", "{\"keep\" : true}");
    EXPECT_EQ(f.failure("playtest.save", JSON::object({{"path", "settings.json"}})),
              "playtest.save failed: `path` names a file that is not a playtest");
    EXPECT_EQ(quarn::test::readText(f.folder / "settings.json"), "{\"keep\" : true}");
    // A playtest already there is replaced.
    f.call("playtest.save", JSON::object({{"path", "runs/one"}}));
    // The second save to the same path must succeed, since the file there is now a playtest.
    EXPECT_EQ(intOf(f.call("playtest.save", JSON::object({{"path", "runs/one"}})), "frames"), 1);

    // Allowed outside, absolute paths are taken as they are, while devices
    // and pipes are still not read.
    f.tools->allowPathsOutsideFolder = true;
    std::string absolute = (outside / "a").string();
    EXPECT_EQ(f.call("playtest.save", JSON::object({{"path", absolute}}))["path"],
              JSON(absolute + ".playtest.json"));
    EXPECT_EQ(f.failure("playtest.run", JSON::object({{"path", "/dev/zero"}})),
              "playtest.run failed: `path` is not a regular file");
    // The same path was refused above, so only the flag makes the difference.
    EXPECT_FALSE(f.result("playtest.run", JSON::object({{"path", "link/x.playtest.json"}})).isError);
}

TEST(PlaytestMCP, EntitiesFoundListedAndDescribed) {
    ToolsFixture f;
    World& world = f.host->world();
    std::optional<Entity> hero = PlaytestDriver::findEntity("Hero", world);
    ASSERT_TRUE(hero);
    // The arm stands at (0, 1, 0) relative to its parent. With the hero moved to (2, 0, 0) below,
    // entity.get must answer the world position [2,1,0], and it must do so without a frame being
    // stepped in between.
    Entity arm = world.spawn(Name("Arm"), Transform(vec3(0, 1, 0)));
    world.setParent(arm, *hero);
    world.add(Transform(vec3(2, 0, 0)), *hero);
    Entity player = world.spawn(Name("Player One"));
    Entity unnamed = world.spawn();
    // A slot used again: a new generation of the same index.
    world.despawn(unnamed);
    // Spawned right after the despawn to get the freed slot back; the assertion below stops the
    // test if it does not, as the id would then prove nothing.
    Entity reused = world.spawn();
    ASSERT_EQ(reused.index, unnamed.index);
    // An id is written as index, "v", generation: slot 7 used a second time reads "7v1".
    std::string reusedText = std::to_string(reused.index) + "v" + std::to_string(reused.generation);
    EXPECT_EQ(reused.generation, 1u);

    J got = f.call("entity.get", JSON::object({{"entity", "Arm"}}));
    EXPECT_EQ(got["position"].text(), "[2,1,0]");
    EXPECT_EQ(got["parent"], JSON(GameMCP::idString(*hero, world)));
    EXPECT_TRUE(got["components"].objectValue()->contains("Transform"));
    // This entity has no name, so it can only be looked up by its id.
    J root = f.call("entity.get", JSON::object({{"entity", reusedText}}));
    EXPECT_EQ(root["entity"], JSON(reusedText));
    // Keys with nothing to tell are left out, whereas `children` stays as an empty array.
    for (const char* absent : {"name", "parent", "variables"})
        EXPECT_FALSE(root.objectValue()->contains(absent)) << absent;
    EXPECT_EQ(root["children"], JSON(JSON::Array{}));

    J tree = f.call("scene.hierarchy");
    J heroEntry = tree["entities"][0];
    EXPECT_EQ(heroEntry["name"], JSON("Hero"));
    EXPECT_EQ(heroEntry["children"][0]["name"], JSON("Arm"));
    EXPECT_EQ(heroEntry["children"][0]["children"], JSON(JSON::Array{}));

    // The name filter ignores case and matches part of a name: "PLAYER" finds "Player One".
    EXPECT_EQ(f.call("entity.find", JSON::object({{"name", "PLAYER"}}))["entities"][0]["entity"],
              JSON(GameMCP::idString(player, world)));
    // An unknown component name finds nothing and is no error.
    EXPECT_EQ(f.call("entity.find", JSON::object({{"component", "Nothing"}}))["entities"], JSON(JSON::Array{}));
    for (int i = 0; i < 600; ++i) world.spawn(Name("Crowd " + std::to_string(i)));
    // 600 entities match, but an answer holds at most 500. The same cap applies below without a
    // filter.
    EXPECT_EQ(f.call("entity.find", JSON::object({{"name", "crowd"}}))["entities"].arrayValue()->size(), 500u);
    J all = f.call("entity.find");
    EXPECT_EQ(all["entities"].arrayValue()->size(), 500u);
    EXPECT_EQ(all["entities"][0]["name"], JSON("Hero")); // slot order
}

TEST(PlaytestMCP, AComponentThatCannotBeWrittenIsLeftOutWithAWarning) {
    ToolsFixture f;
    World& world = f.host->world();
    Health odd;
    // JSON has no way to write NaN, so this one field is enough to make the component impossible
    // to encode.
    odd.current = std::numeric_limits<float>::quiet_NaN();
    Entity e = world.spawn(Name("Odd"), odd);
    // Shows that the entity does carry Health, so its absence from the answer comes from the
    // writing.
    ASSERT_TRUE(world.get<Health>(e));
    // Created after the setup, so the count below covers only what the call itself logs.
    quarn::test::LogCapture log;
    J got = f.call("entity.get", JSON::object({{"entity", "Odd"}}));
    EXPECT_TRUE(got["components"].objectValue()->contains("Name"));
    EXPECT_FALSE(got["components"].objectValue()->contains("Health"));
    std::vector<std::string> warnings = log.entries("warning: ");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Health"), std::string::npos) << warnings[0];
}

TEST(PlaytestMCP, ServesUntilInputEndsHavingAnsweredEverything) {
    ToolsFixture f;
    std::string answers = test::servedAnswers(
        test::mcpSession({R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"play.step","arguments":{"frames":3}}})",
                          R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"nope","arguments":{}}})"}),
        [&](int input, int output) { f.tools->serve(input, output); });

    std::vector<J> lines;
    // Takes only text that ends in a newline, so a last answer cut short would be missing from the
    // count below.
    for (size_t start = 0, end; (end = answers.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(parsed(answers.substr(start, end - start)));
    ASSERT_EQ(lines.size(), 3u) << answers;
    EXPECT_EQ(intOf(lines[1]["result"]["structuredContent"], "frame"), 3);
    EXPECT_EQ(lines[2]["error"]["code"], JSON(-32602));
    EXPECT_EQ(lines[2]["error"]["message"], JSON("Unknown tool: nope"));
    // The served call played the frames on the fixture's own host, and the refused one added none.
    EXPECT_EQ(f.host->frame(), 3);
}

/*
 * Runs the GameRunner command line in process and checks its exit status, its output and the files
 * it leaves. A fixture writes a project, a scene and small playtests into a temporary folder; its
 * run() passes arguments on and keeps both output streams for the tests to search. The last test
 * serves the tool set over pipes instead, records a session, saves it and replays it.
 */
#include "Engine/GameModule/GameModuleABI.h"
#include "Engine/Playtest/Playtest.h"
#include "Engine/Playtest/PlaytestRunner.h"
#include "EngineAssets/Project/Project.h"
#include "EngineTests/PlayerTestSupport.h"
#include "EngineTests/Playtest/PlaytestPipes.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace quarn;

namespace {

/// A project with one scene and its playtests, run with an empty module.
struct RunnerFixture {
    // Declared first because `root` and `scene` are built from its path, in the order the members
    // are declared.
    quarn::test::TemporaryFolder folder;
    std::filesystem::path root = folder.path() / "Game";
    std::filesystem::path scene = root / "Assets" / "Start.scene";
    std::string out, err;

    RunnerFixture() {
        Project::create(root);
        quarn::test::writeText(scene, quarn::test::sceneText({"Hero", "Door"}));
    }

    // Steps `frames` frames, then asserts that the entity exists. The file lands beside the
    // project folder, not in it, so it is passed by its full path.
    std::string playtest(const std::string& name, const std::string& entity, int64_t frames = 2) {
        PlaytestAssertion a;
        a.entity = entity;
        a.exists = true;
        Playtest p(name, std::nullopt, std::nullopt, std::nullopt,
                   {PlaytestStep::framesStep(frames), PlaytestStep::assertStep(a)});
        std::filesystem::path path = folder.path() / (name + ".playtest.json");
        quarn::test::writeText(path, p.json());
        return path.string();
    }

    // Each call replaces `out` and `err`, so read them before running again. The module's entry
    // point does nothing but answer with the ABI version.
    int run(std::vector<std::string> arguments) {
        std::ostringstream o, e;
        int status = PlaytestRunner::run(
            arguments, [](void*) { return GameModuleABI::version; }, o, e);
        out = o.str();
        err = e.str();
        return status;
    }
};

} // namespace

TEST(PlaytestRunner, ExitStatusesAndTheirLines) {
    RunnerFixture f;
    // 100001 frames is one more than a step may ask for.
    std::string good = f.playtest("good", "Hero"), bad = f.playtest("bad", "Nobody"),
                long_ = f.playtest("long", "Hero", 100001);
    quarn::test::writeText(f.folder.path() / "tag.playtest.json", R"({"format":"Other","version":1,"steps":[]})");
    std::string tag = (f.folder.path() / "tag.playtest.json").string();
    std::string scene = f.scene.string();
    std::string noEntry = std::string(QUARN_GAME_MODULES_DIR) + "/NoEntryModule.so";

    // `inOut` and `inErr` are searched for as parts of the output; an empty one is found in any
    // text and so checks nothing.
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string inOut, inErr;
    };
    // Status 0 means all passed, 1 that a playtest failed, 2 that the run could not be set up. A
    // step over the limit is a failure inside a playtest, so it is reported on `out` with 1, while
    // a file with another format tag ends in 2. Two frames last 2 / 60 s, printed as 0.03.
    std::vector<Case> cases{
        {{"--scene", scene, "--playtest", good}, 0, "Passed: 1 of 1", ""},
        {{"--scene", scene, "--playtest", good, "--playtest", bad}, 1, "FAIL", ""},
        // One flag takes the list a shell glob gives it.
        {{"--scene", scene, "--playtest", good, good}, 0, "in 2 frames (0.03 s)\nPASS [frame 2] 'Hero' exists", ""},
        {{"--scene", scene, "--playtest", long_}, 1, "at most 100000", ""},
        {{"--scene", scene, "--playtest", tag}, 2, "", "Not a playtest"},
        {{"--scene", scene, "--playtest", f.folder.path().string()}, 2, "", "playtest"},
        {{"--scene", scene + ".gone", "--playtest", good}, 2, "", "GameRunner: scene"},
        {{"--module", noEntry, "--scene", scene, "--playtest", good}, 2, "", "GameRunner: module"},
        {{"--scene", scene}, 2, "", "--playtest or --mcp is required"},
        {{"--scene", scene, "--mcp", "--playtest", good}, 2, "", "--mcp serves tools and replays nothing"},
        {{"--scene", scene, "--playtest", good, "--folder", "x"}, 2, "", "--folder goes with --mcp"},
        {{"--scene", scene, "--playtest", good, "--bogus"}, 2, "", "unknown argument '--bogus'"},
        // A scene named inside the given project's "Assets" folder.
        {{"--project", f.root.string(), "--scene", "Start.scene", "--playtest", good}, 0, "PASS", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        EXPECT_EQ(f.run(c.arguments), c.status);
        EXPECT_NE(f.out.find(c.inOut), std::string::npos) << f.out;
        EXPECT_NE(f.err.find(c.inErr), std::string::npos) << f.err;
        // Failures are one line.
        if (c.status == 2) {
            EXPECT_EQ(std::count(f.err.begin(), f.err.end(), '\n'), 1) << f.err;
        }
    }
}

TEST(PlaytestRunner, ResultsAreTheSameOnEveryRun) {
    RunnerFixture f;
    std::string good = f.playtest("good", "Hero"), bad = f.playtest("bad", "Nobody");
    std::filesystem::path first = f.folder.path() / "first.json", second = f.folder.path() / "second.json";
    // One failing playtest among two is enough for status 1, and the results are still written.
    EXPECT_EQ(f.run({"--scene", f.scene.string(), "--playtest", good, "--playtest", bad, "--result", first}), 1);
    EXPECT_EQ(f.run({"--scene", f.scene.string(), "--playtest", good, "--playtest", bad, "--result", second}), 1);
    std::string text = quarn::test::readText(first);
    EXPECT_EQ(text, quarn::test::readText(second));
    JSON results = JSON::parse(text);
    ASSERT_EQ(results.arrayValue()->size(), 2u);
    // The second replay started over: it carries none of the first's checks.
    EXPECT_EQ((*results.arrayValue())[1].find("checks")->arrayValue()->size(), 1u);
    // Two frames, not four: the frame count starts over with the second playtest too.
    EXPECT_EQ((*results.arrayValue())[1].find("frames")->text(), "2");
}

// Without a project or a folder, the tool set's relative paths lead beside
// the scene, not into the folder the runner was started from.
TEST(PlaytestRunner, ToolPathsOutsideAProjectResolveBesideTheScene) {
    quarn::test::TemporaryFolder folder;
    std::filesystem::path scene = folder.path() / "Loose" / "a.scene";
    quarn::test::writeText(scene, quarn::test::sceneText({"Hero"}));
    // `arguments` is put in as raw JSON, so it must be an object already. Ids start at 2 because
    // the handshake uses 1.
    auto call = [](int id, const std::string& tool, const std::string& arguments) {
        return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" + tool +
               R"(","arguments":)" + arguments + "}}";
    };
    std::ostringstream o, e;
    // Differs from success, so a server that was never called cannot pass the check below.
    int status = -1;
    std::string answers = quarn::test::servedAnswers(
        quarn::test::mcpSession({call(2, "playtest.start", "{}"), call(3, "play.step", R"({"frames":2})"),
                                 call(4, "playtest.save", R"({"path":"runs/first"})"),
                                 call(5, "playtest.run", R"({"path":"runs/first.playtest.json"})")}),
        [&](int input, int output) {
            status = PlaytestRunner::run({"--scene", scene.string(), "--mcp"},
                                         [](void*) { return GameModuleABI::version; }, o, e, input, output);
        });
    EXPECT_EQ(status, 0) << e.str();
    // The save was asked for `runs/first`: the ending is added and the `runs` folder made.
    std::filesystem::path saved = scene.parent_path() / "runs" / "first.playtest.json";
    EXPECT_TRUE(std::filesystem::is_regular_file(saved)) << answers;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "runs" / "first.playtest.json"));
    int answered = 0;
    // Answers end in a line feed, so text after the last one is not counted.
    for (size_t start = 0, end; (end = answers.find('\n', start)) != std::string::npos; start = end + 1, ++answered) {
        JSON line = JSON::parse(answers.substr(start, end - start));
        const JSON* result = line.find("result");
        ASSERT_TRUE(result) << line.text();
        EXPECT_FALSE(result->find("isError") && *result->find("isError") == JSON(true)) << line.text();
    }
    // The handshake and the four calls; the `initialized` notification has no id and gets no
    // answer.
    EXPECT_EQ(answered, 5) << answers;
}

/*
 * Runs the data check and the save tool as child processes and compares their exit status and
 * printed text with what is expected. A shared helper starts the tool, waits for it and returns
 * both output streams. The inputs are the fixture data and temporary folders, which the tests fill
 * before each run that reads them.
 */
#include "Duskmere/GameData/SaveStore.h"
#include "DuskmereTests/GameData/GameDataTestSupport.h"
#include "EngineAssets/Project/Project.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace duskmere {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
    // Stays -1 when the tool did not exit by itself, for example when a signal ended it.
    int status = -1;
    std::string out, err;
};

// Runs the tool with its arguments, no shell between, and collects what it printed.
ToolRun runTool(const char* tool, std::vector<std::string> arguments) {
    quarn::test::TemporaryFolder outputs;
    fs::path out = outputs.path() / "out", err = outputs.path() / "err";
    std::vector<char*> argv{const_cast<char*>(tool)};
    // The pointers refer to the strings in the by-value parameter, so that vector must stay
    // unchanged until the child has started.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit skips the exit handlers and stdio buffers the child inherited from the test
        // process. 125 means the redirection failed, 126 that the tool could not be started.
        if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(125);
        ::execv(tool, argv.data());
        ::_exit(126);
    }
    ToolRun run;
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read after the wait, when the tool has finished writing, and before the temporary folder
    // goes out of scope.
    run.out = quarn::test::readText(out);
    run.err = quarn::test::readText(err);
    return run;
}

TEST(DataTools, TheDataCheckLoadsTheFixtureAndNamesTheFirstMissingKey) {
    ToolRun loaded = runTool(DUSKMERE_DATA_CHECK_PATH, {test::fixtureData().string()});
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(loaded.out, "Duskmere: data loaded (5 maps)\n");

    test::DataCopy copy;
    // Both keys are gone, yet only 'world' is expected in the error: the reader's order decides,
    // not the order of removal.
    copy.edit("tuning.json", [](quarn::JSONValue& tree) {
        test::eraseAt(tree, {"puzzles"});
        test::eraseAt(tree, {"world"});
    });
    ToolRun broken = runTool(DUSKMERE_DATA_CHECK_PATH, {copy.folder().string()});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, "");
    EXPECT_EQ(broken.err, "tuning.json: missing key 'world' at <root>\n");

    // A project folder is read through its asset database, whatever the variable says.
    quarn::test::TemporaryFolder scratch;
    quarn::Project project = quarn::Project::create(scratch.path() / "Game");
    fs::copy(copy.folder(), project.root / "Assets" / "Data", fs::copy_options::recursive);
    // The copied folder still lacks the two keys, so the intact file replaces its tuning.json;
    // without overwrite_existing the copy would throw.
    fs::copy_file(test::fixtureData() / "tuning.json", project.root / "Assets" / "Data" / "tuning.json",
                  fs::copy_options::overwrite_existing);
    ToolRun fromProject = runTool(DUSKMERE_DATA_CHECK_PATH, {project.root.string()});
    EXPECT_EQ(fromProject.status, 0) << fromProject.err;
    EXPECT_EQ(fromProject.out, "Duskmere: data loaded (5 maps)\n");
}

TEST(DataTools, TheSaveToolShowsTheLoadResult) {
    quarn::test::TemporaryFolder saves;
    EXPECT_EQ(runTool(DUSKMERE_SAVE_TOOL_PATH, {"show", saves.path().string()}).out, "none\n");

    // Names only the version and the shards; the other fields must come out with SaveData's
    // defaults to match the expected text.
    quarn::test::writeText(saves.path() / "duskmere_save.json", R"({"version": 1, "shards": 12})");
    ToolRun ok = runTool(DUSKMERE_SAVE_TOOL_PATH, {"show", saves.path().string()});
    EXPECT_EQ(ok.status, 0);
    SaveData expected;
    expected.shards = 12;
    EXPECT_EQ(ok.out, "ok\n" + SaveStore::encodeSave(expected) + "\n");

    quarn::test::writeText(saves.path() / "duskmere_save.json", R"({"version": 2})");
    ToolRun incompatible = runTool(DUSKMERE_SAVE_TOOL_PATH, {"show", saves.path().string()});
    EXPECT_EQ(incompatible.status, 1);
    // The refusal is expected on standard output, along with exit status 1.
    EXPECT_EQ(incompatible.out, "incompatible: Save incompatible (version 2)\n");
}

} // namespace
} // namespace duskmere

/*
 * Checks how a build plan is derived from a single compile command, a response file or a compile
 * database, and which commands it gives back. shellWords supplies the splitting rules. The make
 * cases reduce a command to shared arguments plus resolved sources, and the capture cases do the
 * same for the database entries of one target. Inputs that can't give a usable plan are expected
 * to yield an empty result, not an exception.
 */
#include "Engine/GameModule/GameModuleBuildPlan.h"
#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/JSON/JSONWriter.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

TEST(GameModuleBuildPlan, ShellWords) {
    struct Case {
        std::string line;
        Words words;
    };
    // A newline does not separate words, unlike a space or tab, so three\nfour stays one word. A
    // backslash is literal inside single quotes but dropped inside double quotes: 'a\b' keeps it,
    // "a\b" becomes ab. An unclosed quote still yields its word, even an empty one, and a
    // backslash at the very end is dropped.
    std::vector<Case> cases = {
        {R"(a\ b 'c d' "e\"f")", {"a b", "c d", "e\"f"}},
        {"  ", {}},
        {"''", {""}},
        {R"(a"b c"d)", {"ab cd"}},
        {"one\ttwo  three\nfour", {"one", "two", "three\nfour"}},
        {R"('a\b' "a\b" a\\b)", {R"(a\b)", "ab", R"(a\b)"}},
        {"x \"", {"x", ""}},
        {"x 'open span", {"x", "open span"}},
        {"end\\", {"end"}},
        {"a\\\r\nb", {"a\r\nb"}},
    };
    for (const Case& c : cases) EXPECT_EQ(GameModuleBuildPlan::shellWords(c.line), c.words) << c.line;
}

TEST(GameModuleBuildPlan, MakeDropsTheBuildsOwnWordsAndSortsTheSources) {
    test::TemporaryFolder temp;
    fs::path real = temp.path() / "real";
    fs::create_directories(real);
    test::writeText(real / "b.cpp", "");
    test::writeText(real / "a.cc", "");
    fs::create_directory_symlink(real, temp.path() / "link");
    test::writeText(temp.path() / "sources.rsp", "link/b.cpp\r\n\n'" + (real / "a.cc").string() + "' -x\v\f");

    Words words = {"/usr/bin/c++", "-DX=1", "-I/inc", "-MD", "-MT", "t.o", "-MF", "t.d", "-c", "-o", "t.o",
                   "-fdiagnostics-color=always", "link/b.cpp", "./link/../real/a.cc", "-include", "pre.h"};
    auto plan = GameModuleBuildPlan::make("Game", words, temp.path());
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->arguments, (Words{"/usr/bin/c++", "-DX=1", "-I/inc", "-include", "pre.h"}));
    // The command names b.cpp through a symlink and a.cc through a detour with dots. Both must
    // come out as real absolute paths, sorted, so that two spellings of the same sources compare
    // equal.
    EXPECT_EQ(plan->sources, (Words{(real / "a.cc").string(), (real / "b.cpp").string()}));

    auto fromFile = GameModuleBuildPlan::make("Game", {"c++", "-O2", "@sources.rsp"}, temp.path());
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->arguments, (Words{"c++", "-O2"}));
    // The response file mixes CRLF, a blank line and a quoted path, yet gives the same sources as
    // the plain command. Its trailing -x word does not reach the arguments.
    EXPECT_EQ(fromFile->sources, plan->sources);

    // Three commands that give no plan: one without a source, one whose first word is a flag where
    // the compiler belongs, and one whose response file can't be read even though it also names a
    // source.
    EXPECT_FALSE(GameModuleBuildPlan::make("Game", {"c++", "-O2", "-c"}, temp.path()));
    EXPECT_FALSE(GameModuleBuildPlan::make("Game", {"-c", "a.cpp"}, temp.path()));
    EXPECT_FALSE(GameModuleBuildPlan::make("Game", {"c++", "@missing.rsp", "a.cpp"}, temp.path()));

    EXPECT_EQ(plan->command({"/s/x.cpp"}, {"/o/y.o"}, "/out/Game.so"),
              (Words{"/usr/bin/c++", "-DX=1", "-I/inc", "-include", "pre.h", "/s/x.cpp", "/o/y.o", "-shared", "-fPIC",
                     "-o", "/out/Game.so"}));
    EXPECT_EQ(plan->typecheckCommand({"/s/x.cpp"}),
              (Words{"/usr/bin/c++", "-DX=1", "-I/inc", "-include", "pre.h", "/s/x.cpp", "-fsyntax-only"}));
    EXPECT_EQ(JSONValue::encoding(*plan).decode<GameModuleBuildPlan>(), *plan);
}

// The file member is a fixed x, so the sources expected below can only have come from the words of
// the command.
std::string entry(const std::string& directory, const std::string& command, const std::string& output) {
    return JSONWriter::compact(JSONValue(JSONObject{{"directory", directory}, {"command", command},
                                                    {"file", "x"}, {"output", output}}));
}

TEST(GameModuleBuildPlan, CaptureTakesTheTargetsEntriesFromTheCompileDatabase) {
    std::string game1 = entry("/b", "/usr/bin/c++ -I/e -O2 -o Game/CMakeFiles/Game.dir/a.cpp.o -c /s/a.cpp",
                              "Game/CMakeFiles/Game.dir/a.cpp.o");
    std::string game2 = entry("/b", "/usr/bin/c++ -I/e -O2 -o CMakeFiles/Game.dir/sub/b.cpp.o -c /s/sub/b.cpp",
                              "CMakeFiles/Game.dir/sub/b.cpp.o");
    std::string tools = entry("/b", "/usr/bin/c++ -O0 -o CMakeFiles/Tools.dir/t.cpp.o -c /s/t.cpp",
                              "CMakeFiles/Tools.dir/t.cpp.o");
    std::string similar = entry("/b", "/usr/bin/c++ -O0 -o CMakeFiles/MyGame.dir/m.cpp.o -c /s/m.cpp",
                                "CMakeFiles/MyGame.dir/m.cpp.o");
    // The entries are out of order, yet the sources come back sorted. MyGame.dir ends in the same
    // letters as Game.dir, so the target must match a whole folder name and not a suffix.
    auto plan = GameModuleBuildPlan::capture("[" + tools + "," + game2 + "," + similar + "," + game1 + "]", "Game");
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->arguments, (Words{"/usr/bin/c++", "-I/e", "-O2"}));
    EXPECT_EQ(plan->sources, (Words{"/s/a.cpp", "/s/sub/b.cpp"}));

    // Without "output" the object is the word after "-o".
    std::string unnamed = JSONWriter::compact(JSONValue(JSONObject{
        {"directory", "/b"}, {"command", "/usr/bin/c++ -I/e -O2 -o CMakeFiles/Game.dir/c.cpp.o -c ../s/c.cpp"}, {"file", "x"}}));
    auto fromOlder = GameModuleBuildPlan::capture("[" + unnamed + "," + tools + "]", "Game");
    ASSERT_TRUE(fromOlder);
    // The relative source is resolved against the entry's directory: /b plus ../s/c.cpp gives
    // /s/c.cpp.
    EXPECT_EQ(fromOlder->sources, (Words{"/s/c.cpp"}));

    std::string disagreeing = entry("/b", "/usr/bin/c++ -I/e -O3 -o CMakeFiles/Game.dir/c.cpp.o -c /s/c.cpp",
                                    "CMakeFiles/Game.dir/c.cpp.o");
    // One entry has -O2 and the other -O3. A plan holds a single argument list for its sources, so
    // entries of one target that disagree give no plan.
    EXPECT_FALSE(GameModuleBuildPlan::capture("[" + game1 + "," + disagreeing + "]", "Game"));
    EXPECT_FALSE(GameModuleBuildPlan::capture("[" + tools + "]", "Game"));
    EXPECT_FALSE(GameModuleBuildPlan::capture("not json", "Game"));
}

} // namespace
} // namespace quarn

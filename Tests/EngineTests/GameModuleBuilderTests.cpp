/*
 * Drives the module builder from its small helpers up to real CMake and Ninja builds. The helper
 * cases cover running processes, filtering output, finding objects and keeping the cache file. The
 * larger cases build a package in full, which records a compile plan in the cache, then edit files
 * and check whether the next build compiles directly from that plan or falls back. They load the
 * resulting library and compare a computed number, so a stale object shows up as a wrong answer.
 * Typechecking relies on the same recorded plan, so it needs a full build first.
 */
#include "Engine/GameModule/GameModuleBuilder.h"
#include "Engine/GameModule/GameModuleLoader.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/JSON/JSONValueCoder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace quarn {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

TEST(GameModuleBuilderRun, OutputStatusAndLaunchFailures) {
    test::TemporaryFolder temp;
    auto both = GameModuleBuilder::run({"sh", "-c", "echo out; echo err >&2; pwd"}, temp.path());
    EXPECT_TRUE(both.succeeded);
    // Standard output and standard error arrive in one text in the order written. The folder is
    // made canonical because pwd may print the real path where the temporary path runs through a
    // symlink.
    EXPECT_EQ(both.output, "out\nerr\n" + fs::canonical(temp.path()).string() + "\n");

    auto failing = GameModuleBuilder::run({"sh", "-c", "echo nope; exit 3"}, temp.path());
    EXPECT_FALSE(failing.succeeded);
    EXPECT_EQ(failing.output, "nope\n");

    // The search happens inside the launched /usr/bin/env, which reports it.
    auto unknown = GameModuleBuilder::run({"no-such-tool-anywhere", "x"}, temp.path());
    EXPECT_FALSE(unknown.succeeded);
    EXPECT_NE(unknown.output.find("no-such-tool-anywhere"), std::string::npos);

    auto nowhere = GameModuleBuilder::run({"true", "a b"}, temp.path() / "missing");
    EXPECT_FALSE(nowhere.succeeded);
    // Here the working folder doesn't exist, so the launch itself fails and the message comes from
    // the builder. It joins the words with plain spaces, without quoting a b. Calling rfind with
    // position 0 matches only at the start of the text.
    EXPECT_EQ(nowhere.output.rfind("Couldn't run true a b: ", 0), 0u) << nowhere.output;

    // Bytes that are not UTF-8 are replaced; valid ones beyond ASCII stay.
    auto mixed = GameModuleBuilder::run({"printf", "\\377 ok \\342\\200\\230q\\342\\200\\231"}, temp.path());
    // printf turns the octal escapes into bytes. \377 is the byte FF, which can't occur in UTF-8,
    // so it becomes the replacement character EF BF BD, while the two three-byte curly quotes pass
    // through unchanged.
    EXPECT_EQ(mixed.output, "\xEF\xBF\xBD ok \xE2\x80\x98q\xE2\x80\x99");
    auto capturedMixed = GameModuleBuilder::runCapturingOutput({"printf", "\\377 ok"}, temp.path(), 30);
    EXPECT_EQ(capturedMixed.output, "\xEF\xBF\xBD ok");

    // Megabytes of output never block the child on a full pipe.
    auto big = GameModuleBuilder::run({"head", "-c", "8388608", "/dev/zero"}, temp.path());
    EXPECT_TRUE(big.succeeded);
    EXPECT_EQ(big.output.size(), 8388608u);
}

TEST(GameModuleBuilderRun, TheTimeLimitStopsOnlyAProcessThatOutlivesIt) {
    test::TemporaryFolder temp;
    // exec makes the shell become the sleep, so stopping the launched process stops the sleep too;
    // a separate child could live on and hold the pipe open. What was printed before the limit is
    // still returned, and the line sent to standard error is left out.
    auto stopped = GameModuleBuilder::runCapturingOutput({"sh", "-c", "echo early; echo hidden >&2; exec sleep 30"},
                                                         temp.path(), 0.2);
    EXPECT_FALSE(stopped.succeeded);
    EXPECT_EQ(stopped.output, "early\n");
    EXPECT_LT(stopped.seconds, 10);

    auto quick = GameModuleBuilder::runCapturingOutput({"sh", "-c", "echo done"}, temp.path(), 30);
    EXPECT_TRUE(quick.succeeded);
    EXPECT_EQ(quick.output, "done\n");
    EXPECT_LT(quick.seconds, 10);
}

TEST(GameModuleBuilder, VerboseLinesGoDiagnosticsStay) {
    std::string output = "[1/3] /usr/bin/c++ -I/e -c /p/Game/Game.cpp\n"
                         "  cd /p/.build/release && /usr/bin/cmake -E touch x\n"
                         "info: something\n"
                         "/usr/bin/cmake -E cmake_symlink_library a b\n"
                         "/p/Game/Game.cpp:3:1: error: expected ';' -x\n"
                         "/p/Game/Game.cpp:4:1: warning: unused -Wunused\n"
                         "\n"
                         "[2/3] Linking CXX static library libGame.a\n"
                         "ninja: no work to do.";
    // The first four lines go: a numbered compiler command, an indented cd, an info line and a
    // bare cmake call. Diagnostics stay although they contain flag-like words such as -x, and so
    // does a numbered line that describes a step in words. The last line has no newline and none
    // is added.
    EXPECT_EQ(GameModuleBuilder::withoutVerboseLines(output),
              "/p/Game/Game.cpp:3:1: error: expected ';' -x\n"
              "/p/Game/Game.cpp:4:1: warning: unused -Wunused\n"
              "\n"
              "[2/3] Linking CXX static library libGame.a\n"
              "ninja: no work to do.");
}

TEST(GameModuleBuilder, PathsPackageAndObjects) {
    test::TemporaryFolder temp;
    fs::path package = temp.path() / "pkg";
    test::writeText(package / "CMakeLists.txt", "");
    fs::create_directories(package / "Sources" / "Deep");
    // The search starts in a nested folder written with dots and ends at the nearest parent
    // holding a CMakeLists.txt, returned without the dots. It does not look downwards, so the
    // folder above the package finds nothing.
    EXPECT_EQ(GameModuleBuilder::findPackage(package / "Sources" / "Deep" / ".." / "Deep"), package);
    EXPECT_EQ(GameModuleBuilder::findPackage(temp.path()), std::nullopt);

    GameModuleBuilder builder(package, "Game", "debug");
    EXPECT_EQ(builder.cacheFile(), package / ".build" / "game-modules" / "debug-Game.json");
    EXPECT_EQ(GameModuleBuilder(package, "Game").cacheFile().filename(), "release-Game.json");
    fs::path bin = builder.binURL();
    EXPECT_EQ(builder.command(), (Words{"cmake", "--build", bin.string(), "--target", "Game"}));

    fs::path objects = bin / "CMakeFiles" / "Game.dir";
    // Two names are decoys: a.cpp.o.d is a dependency file and upper.O has the wrong case for an
    // object. The expected order below is by path with capitals first, so Game/Deep comes before
    // Game/b, and that before a.
    for (const char* name : {"Game/b.cpp.o", "a.cpp.o", "a.cpp.o.d", "upper.O", "Game/Deep/c.cpp.o"})
        test::writeText(objects / name, "");
    // Without a compile database, every object under the target's folder.
    EXPECT_EQ(builder.objectFiles("Game"),
              (std::vector<fs::path>{objects / "Game/Deep/c.cpp.o", objects / "Game/b.cpp.o", objects / "a.cpp.o"}));
    builder.libraryTargets = {"Tools"};
    try {
        // Game has objects by now, but the call without a name also covers the library targets.
        // Tools has none, and a missing library must raise an error that names the target and its
        // build command, not silently link less.
        builder.objectFiles();
        ADD_FAILURE();
    } catch (const GameModuleError& error) {
        EXPECT_EQ(error.kind, GameModuleError::Kind::linkFailed);
        EXPECT_EQ(error.text, "No objects for target 'Tools' in " + bin.string() + ": build it first (cmake --build " +
                                  bin.string() + " --target Tools)");
    }
    EXPECT_EQ(GameModuleBuilder::linkCommand({"/o/a.o", "/o/b.o"}, "/out/Game.so"),
              (Words{"c++", "-shared", "-o", "/out/Game.so", "/o/a.o", "/o/b.o"}));
    // This test program was not built in the package's build folder.
    EXPECT_FALSE(builder.engineChangedSinceHostBuilt());
}

// A host built in the package's build folder is out of date once one of the
// engine's libraries there is newer than it; other libraries, and hosts
// built elsewhere, never are.
TEST(GameModuleBuilder, TheEngineChangedSinceTheHostWhenOneOfItsLibrariesIsNewer) {
    test::TemporaryFolder temp;
    fs::path package = temp.path() / "pkg";
    test::writeText(package / "CMakeLists.txt", "");
    fs::path bin = package / ".build" / "release";
    fs::path host = bin / "bin" / "Editor";
    fs::path engine = bin / "Sources" / "EngineRendering" / "libEngineRendering.a";
    fs::path other = bin / "Tools" / "libTools.a";
    fs::path outside = temp.path() / "Editor";
    for (const fs::path& file : {host, engine, other, outside}) test::writeText(file, "");
    GameModuleBuilder builder(package, "Game");
    auto now = fs::file_time_type::clock::now();
    auto age = [&](const fs::path& file, int seconds) { fs::last_write_time(file, now + std::chrono::seconds(seconds)); };
    // The times are set explicitly because files written moments apart could share a timestamp.
    // With the host at -100 seconds, an engine library at -200 is older and one at -50 is newer;
    // the Tools library at -50 must not count.
    age(host, -100);
    age(outside, -100);
    age(engine, -200);
    age(other, -50);
    EXPECT_FALSE(builder.engineChangedSinceHostBuilt(host)) << "only a library of another name is newer";
    age(engine, -50);
    EXPECT_TRUE(builder.engineChangedSinceHostBuilt(host));
    EXPECT_FALSE(builder.engineChangedSinceHostBuilt(outside)) << "a host built elsewhere";
    // A host file that doesn't exist has no time to compare, and the answer is false instead of an
    // error.
    EXPECT_FALSE(builder.engineChangedSinceHostBuilt(bin / "bin" / "Missing"));
}

TEST(GameModuleBuilder, TheCacheHoldsWhileTheManifestIsUnchanged) {
    test::TemporaryFolder temp;
    fs::path package = temp.path() / "pkg";
    test::writeText(package / "CMakeLists.txt", "");
    GameModuleBuilder builder(package, "Game");
    EXPECT_EQ(builder.loadCache(), std::nullopt);
    // The cache carries the manifest's date at the time it was made, and loadCache returns it only
    // while that date still matches.
    GameModuleBuilder::Cache cache{builder.manifestDate(), std::nullopt,
                                   GameModuleBuildPlan{"Game", {"c++"}, {"/s/a.cpp"}}, 12.5};
    builder.saveCache(cache);
    EXPECT_EQ(test::modeOf(builder.cacheFile()), 0600u);
    std::optional<GameModuleBuilder::Cache> loaded = builder.loadCache();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->plan, cache.plan);
    EXPECT_EQ(loaded->lastFullBuild, 12.5);
    // Each configuration has a cache file of its own, so a release plan is not offered to a debug
    // build.
    EXPECT_EQ(GameModuleBuilder(package, "Game", "debug").loadCache(), std::nullopt);

    // UTIME_OMIT leaves the access time alone and the second entry sets the modification time. The
    // new time is earlier than the recorded one, which shows that any difference drops the cache,
    // not just a newer manifest.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (package / "CMakeLists.txt").c_str(), times, 0), 0);
    EXPECT_EQ(builder.loadCache(), std::nullopt);
    test::writeText(builder.cacheFile(), "{broken");
    // A cache file that can't be parsed counts as no cache, so damage to it costs a full build and
    // not a failure.
    EXPECT_EQ(builder.loadCache(), std::nullopt);

    EXPECT_EQ(EnumText<GameModuleBuildOutcome::Mode>::name(GameModuleBuildOutcome::Mode::directCompile), "directCompile");
    EXPECT_EQ(EnumText<GameModuleBuildOutcome::Mode>::fromName("packageBuild"), GameModuleBuildOutcome::Mode::packageBuild);
    EXPECT_EQ(EnumText<GameModuleBuildOutcome::Mode>::fromName("swiftc"), std::nullopt);
}

// Loads the built module, gives one entity the module's first component, runs two updates and
// reads Score back. The value is read through its encoded form because this program has no C++
// type for it. The component at index 0 must therefore be Score. The loaded module is declared
// before the world and so is destroyed after it, which matters because the world holds components
// and systems that came from the module.
int scoreAfterTwoUpdates(const fs::path& library) {
    auto loaded = GameModuleLoader::load(library, true);
    EXPECT_EQ(loaded->module()->name, "FixtureGame");
    World world;
    Entity player = world.spawn();
    world.add(loaded->module()->components().at(0).makeDefault(), player);
    Input input;
    auto context = std::make_shared<GameContext>(input);
    loaded->module()->addSystems(world, context);
    world.update(0.1);
    world.update(0.1);
    return int(*World::encodeComponent(*world.component("Score", player)).member("value")->asInt());
}

// Replaces the first occurrence only. A missing text fails the test and leaves the file as it was,
// but the assertion returns just from this helper, so the calling test carries on.
void replaceInFile(const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = test::readText(file);
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    test::writeText(file, text.replace(at, from.size(), to));
}

// The fixture package built with CMake and the C++ compiler into modules that
// this host loads: first in full, then straight from the recorded compile
// command, and back to a full build whenever the record can't be trusted.
TEST(GameModuleBuilder, BuildsFullThenFastAndFallsBackForEachBlocker) {
    using Mode = GameModuleBuildOutcome::Mode;
    test::TemporaryFolder temp;
    test::ScopedEnvironment tmpdir("TMPDIR", temp.path().string());
    test::ScopedEnvironment engine("QUARN_ENGINE_SOURCES", fs::path(QUARN_SOURCES_DIR).string());
    test::ScopedEnvironment fast("GAME_MODULE_FAST_BUILD", std::nullopt);
    fs::path package = temp.path() / "package";
    fs::copy(fs::path(QUARN_FIXTURES_DIR) / "GamePackage", package, fs::copy_options::recursive);
    GameModuleBuilder builder(package, "Game");
    fs::path output = temp.path() / "Game.so";
    fs::path game = package / "Game/Game.cpp";

    GameModuleBuildOutcome first = builder.buildModule(output);
    ASSERT_FALSE(first.error) << first.error->what() << "\n" << first.build.output;
    EXPECT_EQ(first.mode, Mode::packageBuild);
    EXPECT_EQ(first.fallbackReason, "no build plan yet (first build of Game)");
    ASSERT_TRUE(first.link);
    EXPECT_EQ(first.build.output.find("-c " + game.string()), std::string::npos); // verbose lines dropped
    GamePackageTargets described = builder.describeTargets();
    EXPECT_EQ(described.libraryTargets, (Words{"Tools"}));
    EXPECT_EQ(described.folders.at("Tools"), (package / "Tools").string());
    std::optional<GameModuleBuildPlan> plan = builder.cachedPlan();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->sources, (Words{fs::canonical(game).string()}));
    EXPECT_EQ(test::modeOf(builder.cacheFile()), 0600u);
    // Each update adds tools::bonus() once, and two updates give 10. With the doubled line below
    // they give 20, so the bonus is 5 and the score starts at 0. A module that was not rebuilt
    // would still answer 10.
    EXPECT_EQ(scoreAfterTwoUpdates(output), 10);

    // An edited game source compiles straight into the module.
    replaceInFile(game, "score.value += tools::bonus();", "score.value += 2 * tools::bonus();");
    GameModuleBuildOutcome edited = builder.buildModule(output);
    ASSERT_FALSE(edited.error) << edited.error->what();
    EXPECT_EQ(edited.mode, Mode::directCompile);
    EXPECT_FALSE(edited.fallbackReason);
    EXPECT_EQ(scoreAfterTwoUpdates(output), 20);

    // A compile error in the game's own code is reported without a full build.
    replaceInFile(game, "2 * tools::bonus();", "2 * tools::bonus()");
    GameModuleBuildOutcome broken = builder.buildModule(output);
    // The diagnostic points into the game's own source, which a full build would only report
    // again, so the mode stays directCompile. A failure that names no game file falls back
    // instead, as the last blocker below shows.
    EXPECT_EQ(broken.mode, Mode::directCompile);
    ASSERT_TRUE(broken.error);
    EXPECT_EQ(broken.error->kind, GameModuleError::Kind::buildFailed);
    EXPECT_NE(broken.build.output.find(fs::canonical(game).string() + ":"), std::string::npos);
    // The semicolon goes back because the builds below must succeed and the final score is
    // compared again.
    replaceInFile(game, "2 * tools::bonus()", "2 * tools::bonus();");

    // One reason for the fast path to give up. make sets it up before the build and undo takes it
    // away afterwards, so that the blockers don't pile up.
    struct Blocker {
        std::string what;
        std::function<void()> make, undo;
        std::string reason; // the start of the fallback reason
    };
    GameModuleBuildPlan recorded = *builder.cachedPlan();
    // Changes the plan on disk by loading and saving the whole cache, so the manifest date in it
    // stays valid and the next build really uses the altered plan. It needs a cache with a plan,
    // which the builds above have left.
    auto withPlan = [&](std::function<void(GameModuleBuildPlan&)> change) {
        GameModuleBuilder::Cache cache = *builder.loadCache();
        change(*cache.plan);
        builder.saveCache(cache);
    };
    // The last two blockers have an empty undo because they damage only the recorded plan, and the
    // full build that follows writes a good one over it.
    std::vector<Blocker> blockers = {
        {"an added game file", [&] { test::writeText(package / "Game/Extra.cpp", "int extra;\n"); },
         [&] { fs::remove(package / "Game/Extra.cpp"); }, "Game's source files were added, removed or renamed"},
        {"a touched library file", [&] { test::writeText(package / "Tools/Notes.txt", "x"); },
         [&] { fs::remove(package / "Tools/Notes.txt"); }, "library target Tools changed (Notes.txt)"},
        {"a missing compiler", [&] { withPlan([](GameModuleBuildPlan& p) { p.arguments[0] = "/no/such/c++"; }); }, [] {},
         "/no/such/c++ is gone"},
        {"an error outside the game", [&] { withPlan([](GameModuleBuildPlan& p) { p.arguments.push_back("-fno-such-flag"); }); },
         [] {}, "the direct compile failed:\n"},
    };
    // Each round ends with the cached plan equal to the recorded one, which is also the state the
    // next round starts from. The outcome must be free of errors: falling back still has to
    // deliver a module.
    for (const Blocker& blocker : blockers) {
        SCOPED_TRACE(blocker.what);
        blocker.make();
        GameModuleBuildOutcome outcome = builder.buildModule(output);
        EXPECT_EQ(outcome.mode, Mode::packageBuild);
        ASSERT_TRUE(outcome.fallbackReason);
        EXPECT_EQ(outcome.fallbackReason->rfind(blocker.reason, 0), 0u) << *outcome.fallbackReason;
        EXPECT_FALSE(outcome.error) << outcome.error->what();
        blocker.undo();
        // The full build recorded the compile command again.
        EXPECT_EQ(builder.cachedPlan(), recorded);
    }

    // With the variable set to 0 the full build is a choice and not a fallback, so no reason is
    // given even though a usable plan is cached.
    test::ScopedEnvironment off("GAME_MODULE_FAST_BUILD", "0");
    GameModuleBuildOutcome full = builder.buildModule(output);
    EXPECT_EQ(full.mode, Mode::packageBuild);
    EXPECT_FALSE(full.fallbackReason);
    EXPECT_EQ(scoreAfterTwoUpdates(output), 20);

    // A failing package build is the outcome's error, its output unfiltered.
    test::writeText(game, "int broken(\n");
    // The variable is still 0 here, so this syntax error meets the package build and not the
    // direct compile. Linking is not reached, so link stays empty.
    GameModuleBuildOutcome failed = builder.buildModule(output);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->kind, GameModuleError::Kind::buildFailed);
    EXPECT_FALSE(failed.link);
    EXPECT_NE(failed.build.output.find("-c " + game.string()), std::string::npos);
}

TEST(GameModuleBuilder, NinjaDependencyRecordsAreRead) {
    // A record begins with an unindented line and its inputs are indented by four spaces. The
    // indent decides, so the input that itself contains ': #deps' is still an input. The line
    // 'deps not found' opens no record, and the path below it is dropped. A tab-indented line and
    // a record without a name are dropped too, while the last line counts without a newline.
    std::string text = "ninja: Entering directory `.'\n"
                       "CMakeFiles/Game.dir/Game/A.cpp.o: #deps 2, deps mtime 17 (VALID)\n"
                       "    /p/Game/A.cpp\n"
                       "    /p/Game/with space: #deps.h\n"
                       "\n"
                       "CMakeFiles/Game.dir/Game/B.cpp.o: deps not found\n"
                       "    /not/an/input.h\n"
                       "odd: name.o: #deps 1, deps mtime 3 (STALE)\n"
                       "    ../Game/B.cpp\n"
                       "\tindented by a tab\n"
                       ": #deps 0, deps mtime 1 (VALID)\n"
                       "C.o: #deps 1, deps mtime 1 (VALID)\n"
                       "    C.cpp";
    using Record = detail::RecordedDependencies;
    // The output name runs up to the ': #deps' part, so 'odd: name.o' keeps its own colon. The
    // flag is true for VALID and false for STALE; a stale record is kept and marked, not left out.
    EXPECT_EQ(detail::recordedDependencies(text),
              (std::vector<Record>{{"CMakeFiles/Game.dir/Game/A.cpp.o", true, {"/p/Game/A.cpp", "/p/Game/with space: #deps.h"}},
                                   {"odd: name.o", false, {"../Game/B.cpp"}},
                                   {"C.o", true, {"C.cpp"}}}));
    EXPECT_TRUE(detail::recordedDependencies("").empty());
}

// Game sources unchanged since the full build keep the objects it made; a
// change to any file that went into one, even a header outside every
// target's folder, compiles that source again.
TEST(GameModuleBuilder, TheFastPathCompilesOnlySourcesChangedSinceTheFullBuild) {
    using Mode = GameModuleBuildOutcome::Mode;
    test::TemporaryFolder temp;
    test::ScopedEnvironment fast("GAME_MODULE_FAST_BUILD", std::nullopt);
    fs::path package = temp.path() / "package";
    test::writeText(package / "CMakeLists.txt", "cmake_minimum_required(VERSION 3.25)\n"
                                                "project(Parts LANGUAGES CXX)\n"
                                                "add_library(Game STATIC Game/Main.cpp Game/Part.cpp)\n"
                                                "target_include_directories(Game PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Shared)\n");
    // The compiler prints the message whenever it compiles Part.cpp.
    test::writeText(package / "Game/Part.cpp",
                    "#include \"Shared.h\"\n#pragma message(\"compiling Part\")\nint part() { return shared; }\n");
    // The answer packs both inputs into one number, 100 times the shared value plus the ones. 203
    // means shared 2 and ones 3, so a wrong digit tells which object was stale.
    auto writeMain = [&](int ones) {
        test::writeText(package / "Game/Main.cpp",
                        "int part();\nextern \"C\" int answer() { return 100 * part() + " + std::to_string(ones) + "; }\n");
    };
    auto writeShared = [&](int value) {
        test::writeText(package / "Shared/Shared.h", "inline constexpr int shared = " + std::to_string(value) + ";\n");
    };
    GameModuleBuilder builder(package, "Game");
    int builds = 0;
    struct Built {
        int answer = 0;
        bool compiledPart = false;
    };
    auto build = [&](bool allowFast, Mode mode) {
        // Every build gets a new file name because dlopen may hand back a library already loaded
        // from the same path, which would hide the new code.
        fs::path output = temp.path() / ("Game-" + std::to_string(++builds) + ".so");
        GameModuleBuildOutcome outcome = builder.buildModule(output, allowFast);
        // GoogleTest evaluates the streamed message only when the check fails, that is when there
        // is an error to read, so the dereference doesn't run on an empty value.
        EXPECT_FALSE(outcome.error) << outcome.error->what() << "\n" << outcome.build.output;
        EXPECT_EQ(outcome.mode, mode) << outcome.fallbackReason.value_or("");
        Built built{0, outcome.build.output.find("compiling Part") != std::string::npos};
        // If the library can't be opened or lacks the symbol, answer stays 0, which matches none
        // of the values expected below.
        if (void* library = ::dlopen(output.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            if (auto answer = reinterpret_cast<int (*)()>(::dlsym(library, "answer"))) built.answer = answer();
            ::dlclose(library);
        }
        return built;
    };

    writeMain(1);
    writeShared(2);
    EXPECT_EQ(build(true, Mode::packageBuild).answer, 201);

    writeMain(3);
    Built mainEdited = build(true, Mode::directCompile);
    // The ones changed from 1 to 3 and the module has them, while the missing compiler message
    // shows that the object of Part.cpp was reused from the full build.
    EXPECT_EQ(mainEdited.answer, 203);
    EXPECT_FALSE(mainEdited.compiledPart);

    // Main.cpp's object from the full build is stale too by now.
    writeShared(4);
    Built headerEdited = build(true, Mode::directCompile);
    // Only the header changed, from 2 to 4, but the ones must still be 3. Taking Main.cpp's object
    // from the full build here would give 401.
    EXPECT_EQ(headerEdited.answer, 403);
    EXPECT_TRUE(headerEdited.compiledPart);

    // Right after a full build every object is current: the fast path only links.
    EXPECT_EQ(build(false, Mode::packageBuild).answer, 403);
    Built unchanged = build(true, Mode::directCompile);
    EXPECT_EQ(unchanged.answer, 403);
    EXPECT_FALSE(unchanged.compiledPart);

    // An object rewritten since Ninja recorded it is not trusted.
    test::writeText(builder.binURL() / "CMakeFiles/Game.dir/Game/Part.cpp.o", "not an object");
    // The planted text can't be linked, so a good answer shows that the file was passed over and
    // Part.cpp compiled again.
    Built rewritten = build(true, Mode::directCompile);
    EXPECT_EQ(rewritten.answer, 403);
    EXPECT_TRUE(rewritten.compiledPart);

    // Without Ninja's record of what went into each object, everything compiles.
    fs::remove(builder.binURL() / ".ninja_deps");
    // Nothing was edited here. Without the record the builder can't tell which files an object
    // depends on, so it compiles again instead of guessing, and still needs no package build.
    Built unrecorded = build(true, Mode::directCompile);
    EXPECT_EQ(unrecorded.answer, 403);
    EXPECT_TRUE(unrecorded.compiledPart);
}

// A game target defined in a subfolder's CMakeLists.txt keeps its objects
// under that subfolder: the File API's reply says where, the module links
// exactly the objects of its current sources, and the fast path keeps those
// that are still current. When Ninja would compile fewer game sources than
// the fast path, the package build goes.
TEST(GameModuleBuilder, ObjectsComeFromTheTargetsOwnFolderAndItsCurrentSources) {
    using Mode = GameModuleBuildOutcome::Mode;
    test::TemporaryFolder temp;
    test::ScopedEnvironment fast("GAME_MODULE_FAST_BUILD", std::nullopt);
    fs::path package = temp.path() / "package";
    test::writeText(package / "CMakeLists.txt", "cmake_minimum_required(VERSION 3.25)\n"
                                                "project(Nested LANGUAGES CXX)\n"
                                                "add_subdirectory(Game)\n");
    // Rewrites the target's source list in the subfolder; the top-level CMakeLists.txt stays the
    // same throughout this test.
    auto gameList = [&](const std::string& sources) {
        test::writeText(package / "Game/CMakeLists.txt", "add_library(Game STATIC " + sources + ")\n");
    };
    gameList("Main.cpp Part.cpp Old.cpp");
    test::writeText(package / "Game/Part.cpp", "#pragma message(\"compiling Part\")\nint part() { return 2; }\n");
    test::writeText(package / "Game/Old.cpp", "extern \"C\" int old() { return 1; }\n");
    auto writeMain = [&](int ones) {
        test::writeText(package / "Game/Main.cpp",
                        "int part();\nextern \"C\" int answer() { return 100 * part() + " + std::to_string(ones) + "; }\n");
    };
    writeMain(1);
    GameModuleBuilder builder(package, "Game");
    int builds = 0;
    struct Built {
        GameModuleBuildOutcome outcome;
        int answer = 0;
        bool hasOld = false;
        bool compiledPart = false;
    };
    auto build = [&](bool allowFast) {
        fs::path output = temp.path() / ("Game-" + std::to_string(++builds) + ".so");
        Built built{builder.buildModule(output, allowFast)};
        EXPECT_FALSE(built.outcome.error) << built.outcome.error->what() << "\n" << built.outcome.build.output;
        built.compiledPart = built.outcome.build.output.find("compiling Part") != std::string::npos;
        if (void* library = ::dlopen(output.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            if (auto answer = reinterpret_cast<int (*)()>(::dlsym(library, "answer"))) built.answer = answer();
            // Looks for the function that only Old.cpp defines, which tells whether its object
            // went into the module.
            built.hasOld = ::dlsym(library, "old") != nullptr;
            ::dlclose(library);
        }
        return built;
    };

    Built first = build(false);
    EXPECT_EQ(first.outcome.mode, Mode::packageBuild);
    EXPECT_EQ(first.answer, 201);
    EXPECT_TRUE(first.hasOld);

    // A source taken out of the target leaves its object behind; it is not linked.
    gameList("Main.cpp Part.cpp");
    fs::remove(package / "Game/Old.cpp");
    // The fast path is switched off for this build so that the package build itself has to choose
    // the objects from the new source list.
    Built removed = build(false);
    EXPECT_EQ(removed.answer, 201);
    EXPECT_FALSE(removed.hasOld);
    // The object is still on disk, so picking up whatever lies in the folder would have linked it.
    // This makes the check above meaningful.
    EXPECT_TRUE(fs::exists(builder.binURL() / "Game/CMakeFiles/Game.dir/Old.cpp.o"));

    writeMain(3);
    Built edited = build(true);
    EXPECT_EQ(edited.outcome.mode, Mode::directCompile) << edited.outcome.fallbackReason.value_or("");
    EXPECT_EQ(edited.answer, 203);
    EXPECT_FALSE(edited.compiledPart);

    // Ninja brought Main.cpp's object up to date behind the builder's back:
    // it would compile nothing where the fast path would compile Main.cpp.
    ASSERT_TRUE(GameModuleBuilder::run(builder.command(), package).succeeded);
    // The direct compile above left the build folder's Main.cpp object out of date, and the plain
    // build command has just refreshed it. The builder now counts 0 sources for Ninja against 1
    // for itself and picks the cheaper way, with the same answer of 203.
    Built behind = build(true);
    EXPECT_EQ(behind.outcome.mode, Mode::packageBuild);
    EXPECT_EQ(behind.outcome.fallbackReason,
              "the package build compiles fewer game sources (0) than the direct compile would (1)");
    EXPECT_EQ(behind.answer, 203);
}

// Checking as you type: the recorded compile command over stand-in copies of
// the edited files, answered under the real paths, the copies always removed.
TEST(GameModuleBuilder, TypechecksEditedTextsUnderTheRealPaths) {
    test::TemporaryFolder temp;
    test::ScopedEnvironment engine("QUARN_ENGINE_SOURCES", fs::path(QUARN_SOURCES_DIR).string());
    fs::path package = temp.path() / "package";
    fs::copy(fs::path(QUARN_FIXTURES_DIR) / "GamePackage", package, fs::copy_options::recursive);
    GameModuleBuilder builder(package, "Game");
    fs::path game = package / "Game/Game.cpp";
    std::string realGame = fs::canonical(game).string();
    std::string text = test::readText(game);
    // Turns either kind of outcome into one text. The 'checked: ' prefix keeps compiler output
    // from being mistaken for a reason, and a failed comparison then shows what the compiler said.
    auto unavailable = [](const GameModuleBuilder::TypecheckOutcome& outcome) {
        return outcome.unavailable() ? *outcome.unavailable() : "checked: " + outcome.checked()->output;
    };
    // Either the folder was not created or it is empty. The error code overload of is_empty
    // reports trouble through its argument instead of throwing out of the test.
    auto nothingLeftBehind = [&] {
        std::error_code error;
        EXPECT_TRUE(!fs::exists(builder.cacheFolder() / "check") || fs::is_empty(builder.cacheFolder() / "check", error));
    };

    // Checking does not start a build by itself: without a recorded plan it answers with a reason
    // the user can act on.
    EXPECT_EQ(unavailable(builder.typecheck({})), "build the game once to enable checking as you type");
    // With a build command of the caller's own, the reason is a different one, and building the
    // game once would not help.
    GameModuleBuilder custom(package, "Game", "release", Words{"cmake", "--build", "."});
    EXPECT_EQ(unavailable(custom.typecheck({})),
              "checking as you type needs a CMake game target built with the direct compiler path");
    // The full build is asked for explicitly since it records the plan that the checks below work
    // from.
    GameModuleBuildOutcome built = builder.buildModule(temp.path() / "Game.so", false);
    ASSERT_FALSE(built.error) << built.error->what() << "\n" << built.build.output;

    // As saved, and with an edit whose quoted include lies beside the real file.
    for (const auto& overrides : {std::map<fs::path, std::string>{},
                                  std::map<fs::path, std::string>{{game, text + "\nint edited = 1;\n"}}}) {
        GameModuleBuilder::TypecheckOutcome outcome = builder.typecheck(overrides);
        ASSERT_TRUE(outcome.checked()) << unavailable(outcome);
        EXPECT_TRUE(outcome.checked()->succeeded) << outcome.checked()->output;
        nothingLeftBehind();
    }

    // An error in the edited text is reported under the real path, whichever
    // way the key is written; a key outside the target beside it is ignored.
    fs::create_directory_symlink(package / "Game", temp.path() / "linked");
    std::string broken = text + "\nint broken = ;\n";
    // Two spellings of one file, one with dots and one through a symlinked folder. Both must match
    // the source by its real path, or the saved text would be checked and the error missed.
    for (const fs::path& key : {package / "Tools/../Game/./Game.cpp", temp.path() / "linked/Game.cpp"}) {
        SCOPED_TRACE(key.string());
        GameModuleBuilder::TypecheckOutcome outcome =
            builder.typecheck({{key, broken}, {package / "Tools/Tools.cpp", "not C++"}});
        ASSERT_TRUE(outcome.checked()) << unavailable(outcome);
        EXPECT_FALSE(outcome.checked()->succeeded);
        EXPECT_NE(outcome.checked()->output.find(realGame + ":"), std::string::npos) << outcome.checked()->output;
        // The compiler saw the copy under the check folder, so its messages must have been mapped
        // back to the real path before they are returned.
        EXPECT_EQ(outcome.checked()->output.find("/check/"), std::string::npos) << outcome.checked()->output;
        nothingLeftBehind();
    }
    EXPECT_EQ(test::readText(game), text);

    // Beside a game source this key was ignored, but on its own it leaves nothing to check, and
    // the caller gets a reason instead of a success.
    EXPECT_EQ(unavailable(builder.typecheck({{package / "Tools/Tools.cpp", "int x;"}})), "not a source file of Game");
    GameModuleBuilder::Cache cache = *builder.loadCache();
    GameModuleBuilder::Cache stale = cache;
    // The text is the saved one, so a failure can only come from the added flag. An error that
    // doesn't point into the game's source is blamed on the plan, and the compiler's words go into
    // the reason.
    stale.plan->arguments.push_back("-fno-such-flag");
    builder.saveCache(stale);
    std::string outOfDate = unavailable(builder.typecheck({{game, text}}));
    EXPECT_EQ(outOfDate.rfind("the build plan is out of date (", 0), 0u) << outOfDate;
    EXPECT_NE(outOfDate.find("-fno-such-flag"), std::string::npos) << outOfDate;
    EXPECT_TRUE(outOfDate.ends_with("); reload the game to refresh it")) << outOfDate;
    nothingLeftBehind();
    // The good plan goes back first, otherwise the next check could stop at the bad flag and not
    // at the folder that can't be written.
    builder.saveCache(cache);
    fs::remove_all(builder.cacheFolder() / "check");
    // A plain file in place of the folder makes every write below it fail, whatever the
    // permissions are. The old folder has to be removed first for the file to take its name.
    test::writeText(builder.cacheFolder() / "check", "a file where the folder goes");
    std::string unwritable = unavailable(builder.typecheck({{game, text}}));
    EXPECT_EQ(unwritable.rfind("couldn't write " + (builder.cacheFolder() / "check").string() + "/", 0), 0u) << unwritable;
    fs::remove(builder.cacheFolder() / "check");
    test::writeText(package / "Game/Extra.cpp", "int extra;\n");
    // The extra file makes the sources on disk differ from those in the plan. The text passed in
    // is the broken one, so getting this reason and not a compile error shows that the comparison
    // comes first.
    EXPECT_EQ(unavailable(builder.typecheck({{game, broken}})),
              "Game's files were added, removed or renamed; reload the game to check again");
}

} // namespace
} // namespace quarn

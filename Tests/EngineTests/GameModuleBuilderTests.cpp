#include "Engine/GameModule/GameModuleBuilder.h"
#include "Engine/GameModule/GameModuleLoader.h"
#include "EngineScene/JSONValue.h"
#include "EngineScene/JSONValueCoder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(nowhere.output.rfind("Couldn't run true a b: ", 0), 0u) << nowhere.output;

    // Megabytes of output never block the child on a full pipe.
    auto big = GameModuleBuilder::run({"head", "-c", "8388608", "/dev/zero"}, temp.path());
    EXPECT_TRUE(big.succeeded);
    EXPECT_EQ(big.output.size(), 8388608u);
}

TEST(GameModuleBuilderRun, TheTimeLimitStopsOnlyAProcessThatOutlivesIt) {
    test::TemporaryFolder temp;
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
    EXPECT_EQ(GameModuleBuilder::findPackage(package / "Sources" / "Deep" / ".." / "Deep"), package);
    EXPECT_EQ(GameModuleBuilder::findPackage(temp.path()), std::nullopt);

    GameModuleBuilder builder(package, "Game", "debug");
    EXPECT_EQ(builder.cacheFile(), package / ".build" / "game-modules" / "debug-Game.json");
    EXPECT_EQ(GameModuleBuilder(package, "Game").cacheFile().filename(), "release-Game.json");
    fs::path bin = builder.binURL();
    EXPECT_EQ(builder.command(), (Words{"cmake", "--build", bin.string(), "--target", "Game"}));

    fs::path objects = bin / "CMakeFiles" / "Game.dir";
    for (const char* name : {"Game/b.cpp.o", "a.cpp.o", "a.cpp.o.d", "upper.O", "Game/Deep/c.cpp.o"})
        test::writeText(objects / name, "");
    EXPECT_EQ(builder.objectFiles("Game"),
              (std::vector<fs::path>{objects / "Game/Deep/c.cpp.o", objects / "Game/b.cpp.o", objects / "a.cpp.o"}));
    builder.libraryTargets = {"Tools"};
    try {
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

TEST(GameModuleBuilder, TheCacheHoldsWhileTheManifestIsUnchanged) {
    test::TemporaryFolder temp;
    fs::path package = temp.path() / "pkg";
    test::writeText(package / "CMakeLists.txt", "");
    GameModuleBuilder builder(package, "Game");
    EXPECT_EQ(builder.loadCache(), std::nullopt);
    GameModuleBuilder::Cache cache{builder.manifestDate(), std::nullopt,
                                   GameModuleBuildPlan{"Game", {"c++"}, {"/s/a.cpp"}}, 12.5};
    builder.saveCache(cache);
    EXPECT_EQ(test::modeOf(builder.cacheFile()), 0600u);
    std::optional<GameModuleBuilder::Cache> loaded = builder.loadCache();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->plan, cache.plan);
    EXPECT_EQ(loaded->lastFullBuild, 12.5);
    EXPECT_EQ(GameModuleBuilder(package, "Game", "debug").loadCache(), std::nullopt);

    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (package / "CMakeLists.txt").c_str(), times, 0), 0);
    EXPECT_EQ(builder.loadCache(), std::nullopt);
    test::writeText(builder.cacheFile(), "{broken");
    EXPECT_EQ(builder.loadCache(), std::nullopt);

    EXPECT_EQ(EnumText<GameModuleBuildOutcome::Mode>::name(GameModuleBuildOutcome::Mode::directCompile), "directCompile");
    EXPECT_EQ(EnumText<GameModuleBuildOutcome::Mode>::fromName("packageBuild"), GameModuleBuildOutcome::Mode::packageBuild);
    EXPECT_EQ(EnumText<GameModuleBuildOutcome::Mode>::fromName("swiftc"), std::nullopt);
}

// The fixture package built with CMake and the C++ compiler, linked into a
// module that this host loads and whose system runs in a world.
TEST(GameModuleBuilder, AFullBuildGivesAModuleAHostLoads) {
    test::TemporaryFolder temp;
    test::ScopedEnvironment tmpdir("TMPDIR", temp.path().string());
    test::ScopedEnvironment engine("QUARN_ENGINE_SOURCES", fs::path(QUARN_SOURCES_DIR).string());
    fs::path package = temp.path() / "package";
    fs::copy(fs::path(QUARN_FIXTURES_DIR) / "GamePackage", package, fs::copy_options::recursive);

    GameModuleBuilder builder(package, "Game");
    builder.libraryTargets = {"Tools"};
    fs::path output = temp.path() / "Game.so";
    GameModuleBuildOutcome outcome = builder.fullBuild(output, "first build");
    ASSERT_FALSE(outcome.error) << outcome.error->what() << "\n" << outcome.build.output;
    EXPECT_EQ(outcome.mode, GameModuleBuildOutcome::Mode::packageBuild);
    EXPECT_TRUE(outcome.build.succeeded);
    ASSERT_TRUE(outcome.link);
    EXPECT_EQ(outcome.fallbackReason, "first build");
    EXPECT_EQ(outcome.build.output.find("-c " + (package / "Game/Game.cpp").string()), std::string::npos);

    std::optional<GameModuleBuilder::Cache> cache = builder.loadCache();
    ASSERT_TRUE(cache);
    ASSERT_TRUE(cache->plan);
    EXPECT_EQ(cache->plan->sources, (Words{fs::canonical(package / "Game/Game.cpp").string()}));
    EXPECT_TRUE(cache->lastFullBuild);

    auto loaded = GameModuleLoader::load(output, true);
    EXPECT_EQ(loaded->module()->name, "FixtureGame");
    World world;
    Entity player = world.spawn();
    world.add(loaded->module()->components().at(0).makeDefault(), player);
    Input input;
    auto context = std::make_shared<GameContext>(input);
    loaded->module()->addSystems(world, context);
    world.update(0.1);
    world.update(0.1);
    EXPECT_EQ(World::encodeComponent(*world.component("Score", player)), JSONValue(JSONObject{{"value", 10}}));

    // A failing build is the outcome's error, the output unfiltered.
    test::writeText(package / "Game/Game.cpp", "int broken(\n");
    GameModuleBuildOutcome broken = builder.fullBuild(output);
    ASSERT_TRUE(broken.error);
    EXPECT_EQ(broken.error->kind, GameModuleError::Kind::buildFailed);
    EXPECT_FALSE(broken.link);
    EXPECT_NE(broken.build.output.find("error"), std::string::npos);
}

} // namespace
} // namespace quarn

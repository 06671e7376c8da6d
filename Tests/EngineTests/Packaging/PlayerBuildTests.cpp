#include "Engine/GameModule/GameModuleBuilder.h"
#include "Engine/Packaging/GameExporter.h"
#include "EngineScene/JSON/JSONValue.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace quarn;

namespace {

namespace fs = std::filesystem;

/// The fixture engine and game in one scratch folder, each player built at
/// most once per test program. The engine's folder name holds what the
/// generated CMake file must carry unchanged, and the game's what a glob
/// would read as a pattern. (Not a quote: ninja's reader of the compiler's
/// dependency files ends a path there, so every build would start over.)
struct BuiltFixture {
    test::TemporaryFolder temp;
    fs::path engine = temp.path() / "Engine ]==] ${x}";
    fs::path game = temp.path() / "My [Beta] Game";
    std::optional<GameExporter> withCode, sceneOnly;
    std::optional<GameModuleBuilder::StepResult> withCodeBuild, sceneOnlyBuild;

    BuiltFixture() {
        fs::copy(fs::path(QUARN_FIXTURES_DIR) / "Export/Engine", engine, fs::copy_options::recursive);
        fs::copy(fs::path(QUARN_FIXTURES_DIR) / "Export/Game", game, fs::copy_options::recursive);
    }

    GameExporter exporter(bool scenes, const std::string& name) const {
        GameExportOptions options{.name = name,
                                  .gameTarget = scenes ? "FixtureScenes" : "FixtureGame",
                                  .gamePackage = game,
                                  .enginePackage = engine,
                                  .output = temp.path() / "Out",
                                  .cook = CookOptions{.target = CookTarget(CookPlatform::linux)},
                                  .sceneOnly = scenes};
        return GameExporter{options, {}};
    }
};

BuiltFixture& builtFixture() {
    static BuiltFixture fixture;
    return fixture;
}

/// The game-code player, written and built the first time it is asked for.
const GameExporter& withCodePlayer() {
    BuiltFixture& f = builtFixture();
    if (!f.withCode) {
        GameExporter exporter = f.exporter(false, "Fixture Game");
        exporter.writePlayerPackage();
        f.withCodeBuild = exporter.build();
        f.withCode = exporter;
    }
    return *f.withCode;
}

/// A name a template has to carry: quotes, backslashes, a line break, a
/// bracket's end and text beyond ASCII.
const std::string builtOddName = "Odd \"Name\" \\ with\na ]==] line, Café\t1";

const GameExporter& sceneOnlyPlayer() {
    BuiltFixture& f = builtFixture();
    if (!f.sceneOnly) {
        GameExporter exporter = f.exporter(true, builtOddName);
        exporter.writePlayerPackage();
        f.sceneOnlyBuild = exporter.build();
        f.sceneOnly = exporter;
    }
    return *f.sceneOnly;
}

std::string builtRun(const GameExporter& exporter, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{(exporter.productsFolder() / (exporter.options.gameTarget + "Player")).string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    GameModuleBuilder::StepResult run = GameModuleBuilder::run(words, builtFixture().temp.path());
    EXPECT_TRUE(run.succeeded) << run.output;
    return run.output;
}

} // namespace

TEST(PlayerBuild, TheGameCodePlayerRunsTheGamesEntry) {
    const GameExporter& exporter = withCodePlayer();
    EXPECT_EQ(builtRun(exporter, {"--pack", "a b.pack"}),
              "arguments: [--pack] [a b.pack]\nversion: 1\nname: Fixture Game\nbundle: beside\n");
    // The bundle is built beside the player, in the folder the export reads.
    EXPECT_TRUE(fs::is_regular_file(exporter.productsFolder() / "Quarn_EngineCore.bundle/Info.txt"));
    // The bundled shared libraries are looked for in "lib" beside it, and the
    // C++ library is inside.
    const fs::path player = exporter.productsFolder() / "FixtureGamePlayer";
    const GameModuleBuilder::StepResult dynamic = GameModuleBuilder::run({"readelf", "-d", player.string()}, "/");
    ASSERT_TRUE(dynamic.succeeded) << dynamic.output;
    EXPECT_NE(dynamic.output.find("[$ORIGIN/lib]"), std::string::npos) << dynamic.output;
    EXPECT_EQ(dynamic.output.find("libstdc++"), std::string::npos) << dynamic.output;

    // Built again with nothing changed: configured already, nothing compiled.
    const GameModuleBuilder::StepResult again = exporter.build();
    EXPECT_NE(again.output.find("no work to do"), std::string::npos) << again.output;
}

TEST(PlayerBuild, TheSceneOnlyPlayerRegistersTheNameUnchanged) {
    const GameExporter& exporter = sceneOnlyPlayer();
    EXPECT_EQ(builtRun(exporter, {}), "arguments:\nversion: 1\nname: " + builtOddName + "\nbundle: beside\n");
}

TEST(PlayerBuild, AFailingConfigureIsABuildFailure) {
    test::TemporaryFolder temp;
    const fs::path engine = temp.path() / "Engine";
    fs::copy(fs::path(QUARN_FIXTURES_DIR) / "Export/Engine", engine, fs::copy_options::recursive);
    test::writeText(engine / "CMakeLists.txt", "message(FATAL_ERROR \"the fixture engine refuses\")\n");
    GameExporter exporter = builtFixture().exporter(true, "Refused");
    exporter.options.gamePackage = temp.path() / "Game";
    exporter.options.enginePackage = engine;
    exporter.writePlayerPackage();
    try {
        exporter.build();
        ADD_FAILURE() << "the build did not fail";
    } catch (const GameExportError& e) {
        EXPECT_EQ(e.kind(), GameExportError::Kind::buildFailed);
        EXPECT_NE(e.payload().find("the fixture engine refuses"), std::string::npos) << e.payload();
    }
}

// The real engine's CMake project, configured once from a player package in
// player-only form: its libraries and bundle, not the game's own targets.
TEST(PlayerBuild, TheRealEngineConfiguresAsAPlayersSubfolder) {
    test::TemporaryFolder temp;
    const fs::path engine = fs::path(QUARN_SOURCES_DIR).parent_path();
    ASSERT_TRUE(GameExporter::isEnginePackage(engine));
    GameExportOptions options{.name = "Probe",
                              .gameTarget = "ProbeScenes",
                              .gamePackage = temp.path(),
                              .enginePackage = engine,
                              .output = temp.path() / "Out",
                              .cook = CookOptions{.target = CookTarget(CookPlatform::linux)},
                              .sceneOnly = true};
    const GameExporter exporter{options, {}};
    exporter.writePlayerPackage();
    const fs::path build = exporter.productsFolder();
    fs::create_directories(build / ".cmake/api/v1/query");
    test::writeText(build / ".cmake/api/v1/query/codemodel-v2", "");
    const GameModuleBuilder::StepResult configure =
        GameModuleBuilder::run(exporter.configureCommand(), exporter.playerPackage());
    ASSERT_TRUE(configure.succeeded) << configure.output;

    // The File API's code model: every target's name and kind.
    const fs::path reply = build / ".cmake/api/v1/reply";
    fs::path index;
    for (const auto& entry : fs::directory_iterator(reply))
        if (entry.path().filename().string().starts_with("index-")) index = entry.path();
    const JSONValue model = JSONValue::parse(test::readText(
        reply / *JSONValue::parse(test::readText(index)).member("reply")->member("codemodel-v2")->member("jsonFile")->asString()));
    std::map<std::string, std::string> types;
    for (const JSONValue& target : *model.member("configurations")->element(0)->member("targets")->asArray()) {
        const JSONValue detail = JSONValue::parse(test::readText(reply / *target.member("jsonFile")->asString()));
        types[*target.member("name")->asString()] = *detail.member("type")->asString();
    }
    EXPECT_EQ(types["ProbeScenesPlayer"], "EXECUTABLE");
    EXPECT_EQ(types["Engine"], "STATIC_LIBRARY");
    EXPECT_EQ(types["EngineCore"], "STATIC_LIBRARY");
    for (const char* absent : {"Duskmere", "DuskmerePlayer", "EngineTests", "GameRunner", "quarn-pack"})
        EXPECT_FALSE(types.contains(absent)) << absent;
    EXPECT_TRUE(fs::is_directory(build / "Quarn_EngineCore.bundle"));
}

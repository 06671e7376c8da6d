/*
 * Checks how an export is planned: a project's settings and the caller's arguments become
 * GameExportOptions, and GameExporter::prepare turns those into a cook plan or a typed refusal.
 * Each test writes a small project and often a marker-only engine into a temporary folder, then
 * compares the options, paths or errors that come back. Most expectations come down to a path or
 * an order of checks, such as the machine being checked before the cook is planned. Web cases
 * replace the toolchain lookup, so emcc needn't be installed, while one test runs the search
 * through a copied fixture package. The expected platform is Linux throughout.
 */
#include "Engine/Packaging/GameExporter.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Project/Project.h"
#include "EngineTests/Packaging/ExportTestSupport.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace quarn;

namespace {

namespace fs = std::filesystem;
using quarn::test::writeText;

// With no entities the scene refers to nothing else, so a plan made from it can be checked by its
// single scene.
constexpr const char* planningScene = R"({"entities": [], "format": "Quarn.Scene", "version": 2})";

/// A project folder with one scene, its settings' "game" and "build"
/// sections given as JSON text (or left out).
fs::path planningProject(const fs::path& root, const std::string& name, const std::string& game = "",
                         const std::string& build = "") {
    // The pieces are joined as plain text without escaping, so a name must hold no quote or
    // backslash, and game and build must be complete JSON values. Name "P" with game {"target":
    // "Game"} gives {"format": …, "version": 1, "name": "P", "game": {"target": "Game"}}; the last
    // brace is added when the file is written.
    std::string json = R"({"format": "Quarn.Project", "version": 1, "name": ")" + name + "\"";
    // An empty string leaves the key out altogether, which is a different case from an empty
    // object.
    if (!game.empty()) json += ", \"game\": " + game;
    if (!build.empty()) json += ", \"build\": " + build;
    writeText(root / "Project.json", json + "}");
    writeText(root / "Assets/Scenes/hub.scene", planningScene);
    return root;
}

/// A folder that holds the engine's marker file.
fs::path planningEngine(const fs::path& folder) {
    // The tests need only a regular file at this relative path; nothing else of an engine is
    // written here.
    writeText(folder / GameExporter::engineMarker, "// marker\n");
    return folder;
}


/// Restores what WebToolchain::find() answers when it goes.
struct PlanningToolchain {
    // Gives the lookup a toolchain with fixed paths. A problem of nullopt stands for a toolchain
    // that can be used, and a text for one that can't, which is then the reason reported.
    explicit PlanningToolchain(std::optional<std::string> problem) {
        WebToolchain toolchain;
        toolchain.compiler = "/usr/bin/emcc";
        toolchain.sdk = "/usr/share/emscripten";
        toolchain.problem = std::move(problem);
        WebToolchain::replaceForTesting(toolchain);
    }
    // This clears the replacement instead of putting an earlier one back, so two of these must not
    // overlap: the first to go would end the other's effect as well.
    ~PlanningToolchain() { WebToolchain::replaceForTesting(std::nullopt); }
};

} // namespace

// The project's name is left empty here, so the name has to come from its folder, "My Game!".
TEST(GameExportPlanning, SceneOnlyWhenTheGameSettingsNameNoTarget) {
    test::TemporaryFolder temp;
    const fs::path engine = planningEngine(temp.path() / "Engine");
    // Both a missing "game" section and one with a package but no target mean scene only. In the
    // second case the package "Game" is ignored, and the generated folder under Library is used as
    // in the first.
    for (const std::string& game : {std::string(), std::string(R"({"package": "Game"})")}) {
        const fs::path root = planningProject(temp.path() / "My Game!", "", game,
                                              R"({"enginePackage": "../Engine", "scenes": ["Scenes/hub.scene"]})");
        const GameExportOptions options = GameExporter::optionsFor(Project::open(root));
        EXPECT_TRUE(options.sceneOnly) << game;
        EXPECT_EQ(options.name, "My Game!");
        // The space and the exclamation mark are dropped and "Scenes" is appended, so the result
        // can serve as a target name.
        EXPECT_EQ(options.gameTarget, "MyGameScenes");
        EXPECT_EQ(options.gamePackage, root / "Library/GameExport");
        // Paths compare by their text, so "../Engine" must be both resolved from the project
        // folder and normalized; "My Game!/../Engine" would not be equal.
        EXPECT_EQ(options.enginePackage, engine);
        EXPECT_EQ(options.output, root / "Build/linux-x86_64");
        // The fields not named here keep their defaults, so the comparison also shows that no
        // includes or texture mode were picked up from elsewhere.
        EXPECT_EQ(options.cook, (CookOptions{.scenes = {"Scenes/hub.scene"}, .target = CookTarget(CookPlatform::linux)}));
        EXPECT_FALSE(options.useDocker);
    }

    // Without an engine package in the settings it is found from the current
    // folder or the executable's, which the tests run inside the checkout.
    const fs::path plain = planningProject(temp.path() / "Plain", "Plain");
    const GameExportOptions found = GameExporter::optionsFor(Project::open(plain));
    // Where the checkout lies differs from machine to machine, so only the kind of folder is
    // checked, not its path.
    EXPECT_TRUE(GameExporter::isEnginePackage(found.enginePackage)) << found.enginePackage;
}

TEST(GameExportPlanning, GameCodeFindsItsPackageAndTheEngineFromIt) {
    test::TemporaryFolder temp;
    // The game package is the engine's own: no description is asked for (the
    // package has no CMakeLists.txt to describe).
    const fs::path engine = planningEngine(temp.path() / "Engine");
    // This file makes the engine folder the nearest one above the project with a CMakeLists.txt,
    // and so the game package. Configuring it would fail at once, so the test passes only if the
    // marker is enough to settle the engine.
    writeText(engine / "CMakeLists.txt", "message(FATAL_ERROR \"never configured\")\n");
    const fs::path root = planningProject(engine / "Projects/Demo", "Demo", R"({"target": "DemoGame"})",
                                          R"({"name": "Demo Deluxe", "output": "../Out", "textureFamily": "astc",
                                              "textures": "asImported", "include": ["Data/a.json"]})");
    const Project project = Project::open(root);
    // The arguments after the project are the game settings, the base folder, the scenes, the
    // output, the target and the configuration. A nullopt leaves that value to the project's
    // settings or to a default.
    const GameExportOptions options =
        GameExporter::optionsFor(project, std::nullopt, std::nullopt, std::vector<std::string>{"Scenes/hub.scene"},
                                 std::nullopt, std::nullopt, BuildConfiguration::debug);
    EXPECT_FALSE(options.sceneOnly);
    EXPECT_EQ(options.gameTarget, "DemoGame");
    EXPECT_EQ(options.gamePackage, engine);
    EXPECT_EQ(options.enginePackage, engine);
    EXPECT_EQ(options.name, "Demo Deluxe");
    // "../Out" is taken from the project folder Engine/Projects/Demo, which gives
    // Engine/Projects/Out; the folder for platform, architecture and configuration is then added
    // below it.
    EXPECT_EQ(options.output, engine / "Projects/Out/linux-x86_64-debug");
    // The scenes come from the argument, since the settings list none; the include, the texture
    // family and the texture mode come from the "build" section.
    EXPECT_EQ(options.cook, (CookOptions{.scenes = {"Scenes/hub.scene"},
                                         .include = {"Data/a.json"},
                                         .target = CookTarget(CookPlatform::linux, TextureFamily::astc),
                                         .textures = TextureCookMode::asImported}));
    // A configure run would have left this folder behind.
    EXPECT_FALSE(fs::exists(engine / ".build"));

    // A given target is used whole, and names the output's platform.
    const GameExportOptions web = GameExporter::optionsFor(project, std::nullopt, std::nullopt, std::nullopt,
                                                           std::nullopt, CookTarget(CookPlatform::web));
    // The settings ask for astc, but that isn't merged into a target given by the caller: the web
    // target keeps its own bc.
    EXPECT_EQ(web.cook.target, CookTarget(CookPlatform::web, TextureFamily::bc));
    EXPECT_EQ(web.output, engine / "Projects/Out/web");
    // Neither the call nor the settings name a scene, and the list stays empty instead of being
    // filled in at this point.
    EXPECT_TRUE(web.cook.scenes.empty());

    // Game settings given by a front end: the package relative to the base
    // given, else to the project folder.
    const fs::path elsewhere = planningEngine(temp.path() / "Elsewhere/Pkg");
    const GameModuleSettings game("Other", "Pkg");
    EXPECT_EQ(GameExporter::optionsFor(project, game, temp.path() / "Elsewhere").gamePackage, elsewhere);
    // The marker lets Pkg pass as its own engine. Without it the package would have to be
    // described first, and it has no CMakeLists.txt.
    planningEngine(root / "Pkg");
    EXPECT_EQ(GameExporter::optionsFor(project, game).gamePackage, root / "Pkg");
    const fs::path output = temp.path() / "Given";
    // An output given by the caller is final: no platform folder is added below it, unlike one
    // from the settings.
    EXPECT_EQ(GameExporter::optionsFor(project, game, std::nullopt, std::nullopt, output).output, output);
}

TEST(GameExportPlanning, TheDescriptionLeadsToTheEngineAndItsFailureToNone) {
    test::TemporaryFolder temp;
    // Temporary files placed by TMPDIR land in the test's own folder and go with it.
    test::ScopedEnvironment tmpdir("TMPDIR", temp.path().string());
    const fs::path engine = planningEngine(temp.path() / "Engine");
    test::ScopedEnvironment sources("QUARN_ENGINE_SOURCES", (engine / "Sources").string());
    const fs::path package = engine / "Games/Fixture";
    // fs::copy creates the last folder of its destination but not the ones above it, so Games has
    // to exist first.
    fs::create_directories(package.parent_path());
    fs::copy(fs::path(QUARN_FIXTURES_DIR) / "GamePackage", package, fs::copy_options::recursive);
    EXPECT_EQ(GameExporter::findEnginePackage(package, "Game"), engine);

    const fs::path root = planningProject(temp.path() / "Project", "P", R"({"target": "Game", "package": ")" +
                                                                           package.string() + "\"}");
    EXPECT_EQ(GameExporter::optionsFor(Project::open(root)).enginePackage, engine);

    // A package that doesn't configure, an unknown target, a package in a
    // loop of links: nothing is found, and the planning says where it looked.
    const fs::path broken = engine / "Games/Broken";
    // Broken lies two folders below a real marker, and still no engine is found for it: when the
    // description fails, the search doesn't fall back to walking up from the package.
    writeText(broken / "CMakeLists.txt", "message(FATAL_ERROR \"broken\")\n");
    // A link may point at something that doesn't exist yet, which lets the first one be made
    // before the second closes the loop. Resolving either path then fails with an error instead of
    // ending at a folder.
    fs::create_symlink(temp.path() / "b", temp.path() / "a");
    fs::create_symlink(temp.path() / "a", temp.path() / "b");
    for (const auto& [folder, target] : {std::pair{broken, "Game"}, {package, "NoSuchTarget"},
                                         {temp.path() / "a", "Game"}})
        EXPECT_FALSE(GameExporter::findEnginePackage(folder, target)) << folder << " " << target;
    const fs::path brokenProject =
        planningProject(temp.path() / "BrokenProject", "B", R"({"target": "Game", "package": ")" + broken.string() + "\"}");
    const GameExportError error = test::thrownExportError([&] { GameExporter::optionsFor(Project::open(brokenProject)); });
    EXPECT_EQ(error.kind(), GameExportError::Kind::noEnginePackage);
    // The payload is the package folder, not the project's, because the search started from the
    // package.
    EXPECT_EQ(error.payload(), broken.string());
}

TEST(GameExportPlanning, NoPackageOrEngineIsReportedWithThePlaceSearched) {
    test::TemporaryFolder temp;
    // No CMakeLists.txt at or above the project: the base folder is named.
    const fs::path root = planningProject(temp.path() / "Game", "G", R"({"target": "Game"})");
    // With no base folder given the project's own folder is the base, so that is the place the
    // error names. This relies on no folder above the temporary one having a CMakeLists.txt.
    GameExportError error = test::thrownExportError([&] { GameExporter::optionsFor(Project::open(root)); });
    EXPECT_EQ(error.kind(), GameExportError::Kind::noEnginePackage);
    EXPECT_EQ(error.payload(), root.string());

    // A target that isn't one never reaches the description's files.
    const fs::path hostile = planningProject(temp.path() / "Hostile", "H", R"({"target": "../../x", "package": "."})");
    // With this file the package itself is acceptable, which leaves the target's name as the only
    // reason to refuse.
    writeText(hostile / "CMakeLists.txt", "project(H)\n");
    error = test::thrownExportError([&] { GameExporter::optionsFor(Project::open(hostile)); });
    // A bad target shares the kind badName with a bad game name; the two differ in their message.
    EXPECT_EQ(error.kind(), GameExportError::Kind::badName);
    // No build folder means the name was refused before CMake was started.
    EXPECT_FALSE(fs::exists(hostile / ".build"));
}

TEST(GameExportPlanning, TheEngineIsFoundAtMostEightFoldersUp) {
    test::TemporaryFolder temp;
    const fs::path engine = planningEngine(temp.path() / "Engine");
    EXPECT_EQ(GameExporter::enginePackage(engine), engine);
    // The "." and the trailing slash must not count as folders of their own on the way up.
    EXPECT_EQ(GameExporter::enginePackage(engine / "Sources/Engine/./GameModule/"), engine);
    // The folders d1 to d8 are never created, so the walk has to work on the path alone.
    fs::path deep = engine;
    for (int level = 1; level <= 8; ++level) {
        deep /= "d" + std::to_string(level);
        // The starting folder counts as one of the eight. From level 7 the folders looked at are
        // d7 to d1 and then the engine, eight in all; from level 8 the engine would be the ninth,
        // so it isn't found.
        EXPECT_EQ(GameExporter::enginePackage(deep).has_value(), level < 8) << level;
    }
    // The root is its own parent, so a walk that stopped only at an empty path would not end here.
    EXPECT_FALSE(GameExporter::enginePackage("/"));
    // The engine lies directly below this folder, but only the folder itself is asked about.
    EXPECT_FALSE(GameExporter::isEnginePackage(temp.path()));
    // A marker that is a folder is no marker.
    fs::create_directories(temp.path() / "Fake" / GameExporter::engineMarker);
    EXPECT_FALSE(GameExporter::isEnginePackage(temp.path() / "Fake"));
}

TEST(GameExportPlanning, NamesFoldersAndModules) {
    // Only ASCII letters and digits survive in these examples, then "Scenes" is appended. "3D
    // Demo" becomes "3DDemo", which starts with a digit and so gets "Game" in front; a name with
    // nothing left, such as "!?", becomes "Game" alone.
    for (auto [name, module] : {std::pair{"My Game!", "MyGameScenes"}, {"3D Demo", "Game3DDemoScenes"},
                                {"Café", "CafScenes"}, {"", "GameScenes"}, {"!?", "GameScenes"}, {"_x", "xScenes"}})
        EXPECT_EQ(GameExporter::moduleName(name), module) << name;

    using C = BuildConfiguration;
    struct Folder {
        CookPlatform platform;
        BuildArchitecture architecture;
        C configuration;
        const char* name;
    };
    // A web build is the same for either architecture, so its folder leaves that out. Only debug
    // adds a suffix; release adds none.
    for (const Folder& f : {Folder{CookPlatform::web, BuildArchitecture::x86_64, C::release, "web"},
                            Folder{CookPlatform::web, BuildArchitecture::arm64, C::debug, "web-debug"},
                            Folder{CookPlatform::linux, BuildArchitecture::x86_64, C::release, "linux-x86_64"},
                            Folder{CookPlatform::linux, BuildArchitecture::x86_64, C::debug, "linux-x86_64-debug"},
                            Folder{CookPlatform::macos, BuildArchitecture::arm64, C::release, "macos-arm64"}})
        EXPECT_EQ(GameExporter::outputFolderName(f.platform, f.architecture, f.configuration), f.name);

    test::TemporaryFolder temp;
    // An absolute output is not joined to the project folder, but it is normalized: "/tmp/./x/"
    // becomes "/tmp/x" before "web" is added.
    const Project project = Project::open(planningProject(temp.path() / "P", "P", "", R"({"output": "/tmp/./x/"})"));
    EXPECT_EQ(GameExporter::defaultOutput(project, std::nullopt, CookPlatform::web, C::release, BuildArchitecture::x86_64),
              fs::path("/tmp/x/web"));
    // Build settings passed in replace the project's as a whole, even when they are empty: the
    // project's "/tmp/./x/" is not consulted and the default "Build" applies.
    EXPECT_EQ(GameExporter::defaultOutput(project, GameBuildSettings{}, CookPlatform::linux, C::debug,
                                          BuildArchitecture::arm64),
              project.root / "Build/linux-arm64-debug");
}

TEST(GameExportPlanning, UnbuildableReasonsOnThisMachine) {
    const PlanningToolchain toolchain("no emcc here");
    // The architecture makes no difference to these answers. Linux gets no reason even for a
    // foreign one; it is prepare that refuses it, with wrongArchitecture.
    for (BuildArchitecture architecture : BuildArchitecture::allCases()) {
        EXPECT_FALSE(GameExporter::unbuildableReason(CookPlatform::linux, architecture, false));
        EXPECT_EQ(GameExporter::unbuildableReason(CookPlatform::macos, architecture, false),
                  "macOS games are built on macOS; this is Linux");
        EXPECT_EQ(GameExporter::unbuildableReason(CookPlatform::windows, architecture, false),
                  "Windows games are built on Windows; this is Linux");
        EXPECT_EQ(GameExporter::unbuildableReason(CookPlatform::web, architecture, false), "no emcc here");
        // Docker is considered first: the web gets the Docker message here although its toolchain
        // has a problem too.
        for (CookPlatform platform : {CookPlatform::macos, CookPlatform::windows, CookPlatform::web})
            EXPECT_EQ(GameExporter::unbuildableReason(platform, architecture, true), "Docker builds Linux games only");
    }
    const std::optional<std::string> linuxInDocker =
        GameExporter::unbuildableReason(CookPlatform::linux, BuildArchitecture::x86_64, true);
    // Whether Docker is installed depends on the machine, so the test accepts either state and
    // checks the answer that belongs to it.
    if (GameExporter::dockerExecutable())
        EXPECT_FALSE(linuxInDocker);
    else
        EXPECT_EQ(linuxInDocker,
                  "Docker isn't installed (no docker in PATH, ~/.docker/bin, /usr/local/bin or /opt/homebrew/bin)");
}

TEST(GameExportPlanning, PrepareChecksTheMachineBeforeItPlansTheCook) {
    test::TemporaryFolder temp;
    const fs::path root = planningProject(temp.path() / "Demo", "Demo");
    AssetDatabase database(Project::open(root));
    // The plan looks scenes up in the database, so it has to have read the project's files before
    // prepare is called.
    database.refresh();
    // The empty scene list is deliberate: planning then throws CookError, so a GameExportError
    // shows that the refusal came earlier. The engine folder has no marker, which prepare doesn't
    // mind.
    GameExportOptions options{.name = "Demo",
                              .gameTarget = "DemoScenes",
                              .gamePackage = root / "Library/GameExport",
                              .enginePackage = temp.path(),
                              .output = root / "Build",
                              .cook = CookOptions{.scenes = {}, .target = CookTarget(CookPlatform::linux)},
                              .sceneOnly = true};
    // Each refusal comes before the planning, which would have found no scene.
    auto refusal = [&](CookPlatform platform, BuildArchitecture architecture, bool useDocker) {
        // Each case changes its own copy, so none of them affects the next or the later calls that
        // use options.
        GameExportOptions o = options;
        o.cook.target = CookTarget(platform);
        o.architecture = architecture;
        o.useDocker = useDocker;
        return test::thrownExportError([&] { GameExporter::prepare(database, o); });
    };
    // Both Docker and the platform are wrong here, and the Docker refusal wins; the next case
    // drops Docker and gets wrongPlatform.
    EXPECT_EQ(refusal(CookPlatform::macos, BuildArchitecture::x86_64, true),
              GameExportError::docker("Docker builds Linux games only"));
    EXPECT_EQ(refusal(CookPlatform::macos, BuildArchitecture::x86_64, false),
              GameExportError::wrongPlatform(CookPlatform::macos));
    EXPECT_EQ(refusal(CookPlatform::windows, BuildArchitecture::x86_64, false),
              GameExportError::wrongPlatform(CookPlatform::windows));
    // Picks whichever architecture this machine doesn't have, so the refusal is expected on x86_64
    // and arm64 alike.
    const BuildArchitecture foreign =
        BuildArchitecture::current() == BuildArchitecture::x86_64 ? BuildArchitecture::arm64 : BuildArchitecture::x86_64;
    EXPECT_EQ(refusal(CookPlatform::linux, foreign, false), GameExportError::wrongArchitecture(foreign));
    {
        // The inner block ends this replacement before the usable toolchain is set up further
        // down.
        const PlanningToolchain missing("Web export needs Emscripten (emcc)");
        EXPECT_EQ(refusal(CookPlatform::web, BuildArchitecture::current(), false),
                  GameExportError::webToolchain("Web export needs Emscripten (emcc)"));
    }
    // The unchanged options pass every machine check, so this call is the one that reaches the
    // planning and fails on the empty list.
    EXPECT_THROW(GameExporter::prepare(database, options), CookError);

    // Linux natively, and the web with a toolchain that has no problem, plan.
    options.cook.scenes = {"Scenes/hub.scene"};
    const GameExporter linux = GameExporter::prepare(database, options);
    EXPECT_EQ(linux.options, options);
    ASSERT_EQ(linux.cookPlan.scenes.size(), 1u);
    EXPECT_EQ(linux.cookPlan.scenes[0].path, "Scenes/hub.scene");
    const PlanningToolchain present(std::nullopt);
    options.cook.target = CookTarget(CookPlatform::web);
    EXPECT_EQ(GameExporter::prepare(database, options).cookPlan.options.target.platform, CookPlatform::web);
}

TEST(GameExportPlanning, PrepareRefusesNamesThatCantNameFiles) {
    test::TemporaryFolder temp;
    const fs::path root = planningProject(temp.path() / "Demo", "Demo");
    AssetDatabase database(Project::open(root));
    database.refresh();
    // Compared again at the end of the test: neither a refused nor an accepted prepare may add
    // anything to the project folder.
    const std::vector<std::string> before = test::folderNames(root);
    // Everything here is acceptable, so each case below fails or passes by the one value it
    // changes.
    const GameExportOptions options{.name = "Demo",
                                    .gameTarget = "Demo_2",
                                    .gamePackage = root / "Library/GameExport",
                                    .enginePackage = temp.path(),
                                    .output = root / "Build",
                                    .cook = CookOptions{.scenes = {"Scenes/hub.scene"}}};
    // The cases are empty and dot names, both kinds of slash, a leading hyphen that a command
    // could read as an option, control characters and too great a length. "\xc2\x85" is U+0085 in
    // UTF-8, a control character beyond ASCII, and 256 bytes is one over the limit.
    for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string("a/../../x"),
                                    std::string("a\\b"), std::string("-rf"), std::string("line\nbreak"),
                                    std::string("tab\t"), std::string("del\x7f"), std::string("c1\xc2\x85"),
                                    std::string(256, 'n'), std::string(100000, 'n')}) {
        GameExportOptions o = options;
        o.name = name;
        const GameExportError error = test::thrownExportError([&] { GameExporter::prepare(database, o); });
        EXPECT_EQ(error.kind(), GameExportError::Kind::badName) << name.substr(0, 20);
        EXPECT_EQ(error.payload(), name);
        // The payload keeps all 100000 characters, while the message shows a shortened name and
        // stays readable.
        EXPECT_LT(std::string(error.what()).size(), 400u);
    }
    // Targets follow a stricter rule than names: "a b" and "Café" would do as a game's name but
    // not here. A leading digit is refused, and so is a length of 241, one over the limit.
    for (const std::string& target : {std::string(), std::string("1Game"), std::string("x\"; system(\"rm\")"),
                                      std::string("a-b"), std::string("a b"), std::string("Café"),
                                      std::string("../x"), std::string(241, 'T')}) {
        GameExportOptions o = options;
        o.gameTarget = target;
        const GameExportError error = test::thrownExportError([&] { GameExporter::prepare(database, o); });
        EXPECT_EQ(error, GameExportError::badTarget(target)) << target.substr(0, 20);
    }
    // What can name a folder passes: spaces, quotes, letters beyond ASCII.
    for (const std::string& name : {std::string("My \"Game\" Café!"), std::string(255, 'n'), std::string("a.b")}) {
        GameExportOptions o = options;
        o.name = name;
        EXPECT_NO_THROW(GameExporter::prepare(database, o)) << name.substr(0, 20);
    }
    // 240 is the longest target accepted, the other side of the 241 refused above.
    GameExportOptions longest = options;
    longest.gameTarget = std::string(240, 'T');
    EXPECT_NO_THROW(GameExporter::prepare(database, longest));
    EXPECT_EQ(test::folderNames(root), before);
}

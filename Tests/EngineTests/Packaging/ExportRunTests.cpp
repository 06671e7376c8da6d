/*
 * Runs complete native exports of a small fixture game and checks the progress lines, the folder
 * left behind and the program started from it. One fixture is shared by the tests that build,
 * since compiling the player is the slow part; a test that alters its sources or scene therefore
 * restores them before it ends. Other tests cover refusals, the texts written into an export and
 * the command-line exporter, which runs as a separate process. Each test makes the exports it
 * needs, so none relies on another having run first.
 */
#include "Engine/GameModule/GameModuleBuilder.h"
#include "Engine/Packaging/GameExporter.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Project/Project.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace quarn;

namespace {

namespace fs = std::filesystem;
using quarn::test::readText;
using quarn::test::writeText;

// A name the launcher has to carry through the shell unchanged.
const std::string runOddName = "Odd \"Game\" $1 `x`";

/// The fixture engine, game and a one-scene project in one scratch folder;
/// the player package is built the first time an export runs and reused by
/// every later export of the test program.
struct RunFixture {
    // Declared first because the paths below are initialised from it. Members are destroyed in
    // reverse order, so the database goes before the folder it reads.
    test::TemporaryFolder temp;
    fs::path engine = temp.path() / "Engine";
    fs::path game = temp.path() / "Game";
    fs::path project = temp.path() / "Project";
    // The space is deliberate cover: paths with one have to survive the build, the copy and the
    // launcher.
    fs::path output = temp.path() / "My Exports";
    // A pointer, since the project's files must be written before a database can open them, and
    // that happens in the constructor's body.
    std::unique_ptr<AssetDatabase> database;

    RunFixture() {
        // Copies, so that builds and the tests that break a source file leave the checked-in
        // fixtures alone.
        fs::copy(fs::path(QUARN_FIXTURES_DIR) / "Export/Engine", engine, fs::copy_options::recursive);
        fs::copy(fs::path(QUARN_FIXTURES_DIR) / "Export/Game", game, fs::copy_options::recursive);
        writeText(project / "Project.json", R"({"format": "Quarn.Project", "version": 1, "name": "Fixture"})");
        writeText(project / "Assets/Scenes/hub.scene", R"({"entities": [], "format": "Quarn.Scene", "version": 2})");
        database = std::make_unique<AssetDatabase>(Project::open(project));
        // Comes after the scene is written, so that the scan finds it.
        database->scan();
    }

    GameExportOptions options(BuildConfiguration configuration = BuildConfiguration::release) const {
        return GameExportOptions{.name = runOddName,
                                 .gameTarget = "FixtureGame",
                                 .gamePackage = game,
                                 .enginePackage = engine,
                                 .output = output,
                                 .cook = CookOptions{.scenes = {"Scenes/hub.scene"}, .target = CookTarget(CookPlatform::linux)},
                                 .configuration = configuration};
    }
    // Plans afresh on each call, from the project as it is then. Changes made to the files after
    // this call meet an exporter whose plan is already fixed, which the failure test makes use of.
    GameExporter exporter(BuildConfiguration configuration = BuildConfiguration::release) const {
        return GameExporter::prepare(*database, options(configuration));
    }
};

// Created by whichever test asks first and kept until the program ends. Its output folder is
// shared as well: debug and release exports have the same name and replace one another.
RunFixture& runFixture() {
    static RunFixture fixture;
    return fixture;
}

struct RunResult {
    std::vector<std::string> lines;
    GameExportReport report;
};

// Gathers the progress lines in the order they are reported. An exception from the run passes
// through, and the lines gathered so far are lost with it.
RunResult runExport(const GameExporter& exporter) {
    RunResult result;
    result.report = exporter.run([&](const std::string& line) { result.lines.push_back(line); });
    return result;
}

/// A folder of fake programs put first on PATH while it lives.
struct RunFakeTools {
    // Must stay above the PATH member: destroyed in reverse order, PATH is put back before the
    // folder it points to is deleted.
    test::TemporaryFolder folder;
    std::unique_ptr<test::ScopedEnvironment> path;
    explicit RunFakeTools(const std::string& ldd) {
        writeText(folder.path() / "ldd", "#!/bin/sh\n" + ldd);
        fs::permissions(folder.path() / "ldd", fs::perms(0755));
        // Read before PATH is changed and copied into the new value, which keeps the old folders
        // behind the fake one. Only ldd is covered; cmake and the compiler are still found.
        const char* old = std::getenv("PATH");
        path = std::make_unique<test::ScopedEnvironment>("PATH", folder.path().string() + ":" + (old ? old : "/usr/bin:/bin"));
    }
};

/// Every file below the folder with its bytes, to show an export unchanged.
std::map<std::string, std::string> runContents(const fs::path& folder) {
    // Keyed by path relative to the folder. Only files are recorded, so an empty folder that
    // appears or vanishes makes no difference to the comparison.
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) contents[fs::relative(entry.path(), folder).string()] = readText(entry.path());
    return contents;
}

bool runHasDebugInfo(const fs::path& executable) {
    // Looks for the section by name in readelf's listing. If readelf itself fails, the check below
    // marks the test as failed, so a missing section isn't mistaken for a stripped program.
    const GameModuleBuilder::StepResult sections = GameModuleBuilder::run({"readelf", "-S", executable.string()}, "/");
    EXPECT_TRUE(sections.succeeded) << sections.output;
    return sections.output.find(".debug_info") != std::string::npos;
}

} // namespace

TEST(ExportRun, ANativeReleaseExportIsAFolderThatRunsItsPack) {
    RunFixture& f = runFixture();
    const GameExporter exporter = f.exporter();
    const RunResult result = runExport(exporter);
    const fs::path folder = f.output / runOddName;

    ASSERT_EQ(result.lines.size(), 8u) << ::testing::PrintToString(result.lines);
    EXPECT_EQ(result.lines[0], "Cooking Scenes/hub.scene for linux (bc textures)");
    EXPECT_EQ(result.lines[1], "Cooked: " + result.report.cook.summary());
    EXPECT_EQ(result.lines[2], "Building FixtureGame with Engine (release, x86_64) (in " +
                                   exporter.playerPackage().string() +
                                   ": cmake --build .build/release --target FixtureGamePlayer)");
    EXPECT_TRUE(result.lines[3].starts_with("Built in ") && result.lines[3].ends_with(" s")) << result.lines[3];
    EXPECT_EQ(result.lines[4], "Writing " + folder.string());
    EXPECT_EQ(result.lines[5], "Stripped debug info from " + runOddName);
    EXPECT_TRUE(result.lines[6].starts_with("Bundled libspng.so")) << result.lines[6];
    EXPECT_TRUE(result.lines[7].starts_with("Exported " + folder.string() + " (")) << result.lines[7];
    EXPECT_EQ(result.lines.back(), result.report.summary());

    // The layout: the player, its pack moved in, the bundle, lib and run.sh.
    EXPECT_EQ(result.report.outputPath, folder.string());
    EXPECT_EQ(result.report.executablePath, (folder / runOddName).string());
    EXPECT_EQ(result.report.packPath, (folder / (runOddName + ".pack")).string());
    EXPECT_TRUE(fs::is_regular_file(result.report.packPath));
    // Looks at the file itself, not just at the line that claims it was stripped.
    EXPECT_FALSE(runHasDebugInfo(folder / runOddName));
    EXPECT_TRUE(fs::is_regular_file(folder / "Quarn_EngineCore.bundle/Info.txt"));
    const std::vector<std::string> lib = test::folderNames(folder / "lib");
    ASSERT_EQ(lib.size(), 1u);
    EXPECT_TRUE(lib[0].starts_with("libspng.so")) << lib[0];
    EXPECT_EQ(readText(folder / "run.sh"), exporter.launcher());
    // The mask drops the file type and special bits, leaving the permissions: everyone may run it,
    // only the owner may change it.
    EXPECT_EQ(test::modeOf(folder / "run.sh") & 0777, 0755u);
    EXPECT_EQ(result.report.executableBytes, GameExporter::size(folder / runOddName));
    EXPECT_EQ(result.report.totalBytes, GameExporter::size(folder));
    EXPECT_FALSE(fs::exists(exporter.stagingFolder()));
    // The export is alone in the output folder, so nothing of the work in progress was left next
    // to it.
    EXPECT_EQ(test::folderNames(f.output), std::vector<std::string>{runOddName});

    // The launcher starts the player with its pack and passes its arguments on,
    // from any folder; the player finds its bundle and libraries beside it.
    const GameModuleBuilder::StepResult started =
        GameModuleBuilder::run({(folder / "run.sh").string(), "a b", "$x"}, f.temp.path());
    ASSERT_TRUE(started.succeeded) << started.output;
    // "a b" stays one argument and "$x" isn't expanded, so the launcher passes its arguments on
    // without the shell touching them.
    EXPECT_EQ(started.output, "arguments: [--pack] [" + result.report.packPath +
                                  "] [a b] [$x]\nversion: 1\nname: Fixture Game\nbundle: beside\n");
    // Asks the loader which file it would take. It has to be the copy in lib, since a libspng
    // installed on the build machine would otherwise hide a bundle that isn't found.
    const GameModuleBuilder::StepResult libraries = GameModuleBuilder::run({"ldd", (folder / runOddName).string()}, "/");
    EXPECT_NE(libraries.output.find((folder / "lib" / lib[0]).string()), std::string::npos) << libraries.output;

    // Exported again, unchanged: the old folder is replaced whole.
    writeText(folder / "stray.txt", "left by the user");
    const RunResult again = runExport(exporter);
    EXPECT_FALSE(fs::exists(folder / "stray.txt"));
    EXPECT_TRUE(fs::is_regular_file(again.report.packPath));
    EXPECT_EQ(test::folderNames(f.output), std::vector<std::string>{runOddName});
}

TEST(ExportRun, AFailedExportLeavesThePreviousOneWhole) {
    RunFixture& f = runFixture();
    const GameExporter exporter = f.exporter();
    // Makes sure there is an export to preserve, whether or not another test ran before this one.
    runExport(exporter);
    const fs::path folder = f.output / runOddName;
    const std::map<std::string, std::string> before = runContents(folder);
    // Holds the folder against the first snapshot, byte for byte, and checks that the failed run
    // removed its staging folder. It fits only as long as no export has succeeded since.
    auto unchanged = [&](const char* what) {
        EXPECT_EQ(runContents(folder), before) << what;
        EXPECT_FALSE(fs::exists(exporter.stagingFolder())) << what;
    };

    {
        // A cook that fails: its scene went after planning.
        const fs::path scene = f.project / "Assets/Scenes/hub.scene";
        // Kept so that the scene can be put back; later exports cook the same file.
        const std::string text = readText(scene);
        fs::remove(scene);
        EXPECT_THROW(exporter.run(), FileError);
        writeText(scene, text);
        unchanged("cook");
    }
    {
        // A copy that fails: ldd lists a shipped library that isn't there.
        RunFakeTools tools("echo '\tlibspng.so.0 => /nowhere/libspng.so.0 (0x00007f)'\n");
        // By now the cook and the build have succeeded. The exporter takes the path from ldd's
        // output and fails to copy it, while the previous export is still in place.
        EXPECT_THROW(exporter.run(), fs::filesystem_error);
        unchanged("copy");
    }
    {
        // ldd that fails is a warning, and the export goes on without lib.
        RunFakeTools tools("echo; echo '\tnot a dynamic executable'; exit 1\n");
        const RunResult result = runExport(exporter);
        // The fake prints an empty line, then a tab and its message; the warning carries the
        // message without either.
        EXPECT_NE(std::find(result.lines.begin(), result.lines.end(),
                            "Warning: couldn't list the shared libraries of " + (folder / runOddName).string() +
                                ": not a dynamic executable"),
                  result.lines.end())
            << ::testing::PrintToString(result.lines);
        // The old export did have a lib folder, so its absence also shows that this run replaced
        // it.
        EXPECT_FALSE(fs::exists(folder / "lib"));
    }
    // The export just made has no lib folder, so the first snapshot no longer applies. A normal
    // export with the real ldd gives the last case a new one to compare with.
    runExport(exporter);
    const std::map<std::string, std::string> rebuilt = runContents(folder);
    {
        // A build that fails: the game's source doesn't compile.
        const fs::path source = f.game / "Sources/FixtureGame/Game.cpp";
        const std::string text = readText(source);
        writeText(source, text + "\nthis does not compile;\n");
        // Caught by hand rather than with EXPECT_THROW, because the error's payload is checked
        // too. Reaching the line after run() counts as a failure.
        try {
            exporter.run();
            ADD_FAILURE() << "the build did not fail";
        } catch (const GameExportError& error) {
            EXPECT_EQ(error.kind(), GameExportError::Kind::buildFailed);
            // The added line turns up in the compiler's message, so the payload carries the
            // build's output and not just the fact that it failed.
            EXPECT_NE(error.payload().find("this does not compile"), std::string::npos) << error.payload();
        }
        // Put back before the checks, as the other tests build from this same source.
        writeText(source, text);
        EXPECT_EQ(runContents(folder), rebuilt);
        EXPECT_FALSE(fs::exists(exporter.stagingFolder()));
    }
}

TEST(ExportRun, ADebugExportIsNotStripped) {
    RunFixture& f = runFixture();
    const RunResult result = runExport(f.exporter(BuildConfiguration::debug));
    for (const std::string& line : result.lines) EXPECT_FALSE(line.starts_with("Stripped")) << line;
    // The counterpart of the release test: it shows that the debug section is there to begin with,
    // so its absence in a release export is the work of stripping.
    EXPECT_TRUE(runHasDebugInfo(result.report.executablePath));
}

// Refused before anything is cooked or built: no player package is needed.
TEST(ExportRun, NothingTheExporterDidntMakeIsReplaced) {
    test::TemporaryFolder temp;
    writeText(temp.path() / "Project/Project.json", R"({"format": "Quarn.Project", "version": 1, "name": "P"})");
    writeText(temp.path() / "Project/Assets/Scenes/hub.scene", R"({"entities": [], "format": "Quarn.Scene", "version": 2})");
    AssetDatabase database(Project::open(temp.path() / "Project"));
    database.scan();
    // The engine package names a folder that doesn't exist, so an export that got as far as
    // building would fail with a different error from the one expected below.
    GameExportOptions options{.name = "Mine",
                              .gameTarget = "MineScenes",
                              .gamePackage = temp.path() / "Project/Library/GameExport",
                              .enginePackage = temp.path() / "NoEngine",
                              .output = temp.path() / "Documents",
                              .cook = CookOptions{.scenes = {"Scenes/hub.scene"}, .target = CookTarget(CookPlatform::linux)},
                              .sceneOnly = true};
    const GameExporter exporter = GameExporter::prepare(database, options);
    // Both folders a run would clear are tried: the finished export, and the staging folder, whose
    // name is the export's with a dot before it and "-export" after it.
    for (const fs::path& place : {temp.path() / "Documents/Mine", temp.path() / "Documents/.Mine-export"}) {
        writeText(place / "notes.txt", "the user's");
        try {
            exporter.run();
            ADD_FAILURE() << "replaced " << place;
        } catch (const GameExportError& error) {
            EXPECT_EQ(error, GameExportError::notAnExport(place.string()));
            EXPECT_EQ(std::string(error.what()), "Won't replace " + place.string() + ": it isn't an export");
        }
        EXPECT_EQ(readText(place / "notes.txt"), "the user's");
        // No player package was written, so the refusal came before the build.
        EXPECT_FALSE(fs::exists(temp.path() / "Project/Library/GameExport"));
        // Cleared so that the next place is the only obstacle in its round.
        fs::remove_all(place);
    }
    // A link there, even to an export, is not one either.
    fs::create_directories(temp.path() / "Elsewhere");
    // The marker file is what makes a folder count as an export. With it in place, the link is the
    // one reason left to refuse.
    writeText(temp.path() / "Elsewhere" / GameExporter::exportMarker, "");
    fs::create_directory_symlink(temp.path() / "Elsewhere", temp.path() / "Documents/Mine");
    EXPECT_THROW(exporter.run(), GameExportError);
    // The folder behind the link must keep its content; following the link would have cleared it.
    EXPECT_TRUE(fs::exists(temp.path() / "Elsewhere" / GameExporter::exportMarker));
}

TEST(ExportTexts, InfoPlistEscapesTheNameAndKeepsLettersInTheIdentifier) {
    // Only the name is set, since that is what the texts checked here depend on.
    GameExporter exporter{GameExportOptions{.name = "Tom & Jerry <Café> 2"}, {}};
    const std::string plist = exporter.infoPlist();
    EXPECT_TRUE(plist.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC "
                                  "\"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                  "<plist version=\"1.0\">\n<dict>\n\t<key>CFBundleDevelopmentRegion</key>\n"));
    // The three characters with a meaning in XML become entities, while é stays as it is.
    EXPECT_NE(plist.find("\t<key>CFBundleExecutable</key>\n\t<string>Tom &amp; Jerry &lt;Café&gt; 2</string>\n"),
              std::string::npos);
    EXPECT_NE(plist.find("\t<key>CFBundleName</key>\n\t<string>Tom &amp; Jerry &lt;Café&gt; 2</string>\n"),
              std::string::npos);
    // The identifier is the name in lower case with only its letters and digits kept: "Tom & Jerry
    // <Café> 2" loses its spaces, ampersand and angle brackets and becomes tomjerrycafé2. The
    // accented letter counts as a letter.
    EXPECT_NE(plist.find("\t<string>local.quarn.tomjerrycafé2</string>\n"), std::string::npos) << plist;
    EXPECT_TRUE(plist.ends_with("\t<key>NSHighResolutionCapable</key>\n\t<true/>\n</dict>\n</plist>\n"));
    // Counting the lines catches an entry added or dropped in the part that isn't compared above.
    EXPECT_EQ(std::count(plist.begin(), plist.end(), '\n'), 26);
}

TEST(ExportTexts, TheLauncherHandsTheShellTheNameUnchanged) {
    test::TemporaryFolder temp;
    // Holds the four characters that keep a meaning inside double quotes in the shell: the quote,
    // the dollar sign, the backtick and the backslash.
    const std::string name = "A \"b\" $HOME `id` \\ c";
    GameExporter exporter{GameExportOptions{.name = name}, {}};
    // Each of those four gets a backslash in front, in the comment line as well as in the command.
    // The double quotes around "$@" keep the caller's arguments separate.
    EXPECT_EQ(exporter.launcher(),
              "#!/bin/sh\n"
              "# Runs A \\\"b\\\" \\$HOME \\`id\\` \\\\ c with its pack (generated by GameExporter).\n"
              "here=\"$(cd \"$(dirname \"$0\")\" && pwd)\"\n"
              "exec \"$here/A \\\"b\\\" \\$HOME \\`id\\` \\\\ c\" --pack \"$here/A \\\"b\\\" \\$HOME \\`id\\` \\\\ c.pack\" \"$@\"\n");
    // Run by the shell: the program of that name gets the pack of that name.
    const fs::path folder = temp.path() / "with space";
    writeText(folder / "run.sh", exporter.launcher());
    // Stands in for the player: it prints each argument in brackets, so the output shows where one
    // ends and the next begins.
    writeText(folder / name, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
    // Only this program needs the permission, because run.sh is handed to sh as a file to read.
    fs::permissions(folder / name, fs::perms(0755));
    const GameModuleBuilder::StepResult run = GameModuleBuilder::run({"sh", (folder / "run.sh").string(), "x y"}, "/");
    ASSERT_TRUE(run.succeeded) << run.output;
    // Had the shell expanded $HOME or run id, the program wouldn't have been found or the pack's
    // name would differ from the one on disk.
    EXPECT_EQ(run.output, "[--pack][" + (folder / (name + ".pack")).string() + "][x y]");
}

TEST(ExportFrontEnd, ExportsTheProjectsGameAndRefusesWhatItCant) {
    RunFixture& f = runFixture();
    test::TemporaryFolder temp;
    const fs::path project = temp.path() / "Front";
    // A project of its own that borrows the fixture's game and engine by path, so the target,
    // packages and scenes come from the project file and not from options in code.
    writeText(project / "Project.json",
              R"({"format": "Quarn.Project", "version": 1, "name": "Front End", "game": {"target": "FixtureGame", "package": ")" +
                  f.game.string() + R"("}, "build": {"enginePackage": ")" + f.engine.string() +
                  R"(", "scenes": ["Scenes/hub.scene"]}})");
    writeText(project / "Assets/Scenes/hub.scene", R"({"entities": [], "format": "Quarn.Scene", "version": 2})");
    const fs::path out = temp.path() / "Out";

    const GameModuleBuilder::StepResult exported =
        GameModuleBuilder::run({QUARN_EXPORT_PATH, project.string(), "--out", out.string(), "--debug"}, temp.path());
    ASSERT_TRUE(exported.succeeded) << exported.output;
    EXPECT_TRUE(exported.output.starts_with("Cooking Scenes/hub.scene for linux (bc textures)\nCooked: "))
        << exported.output;
    // No platform or architecture was given, so these are the program's defaults; --debug alone
    // changed the configuration from release.
    EXPECT_NE(exported.output.find("\nBuilding FixtureGame with Engine (debug, x86_64) (in "), std::string::npos);
    EXPECT_NE(exported.output.find("\nExported " + (out / "Front End").string() + " ("), std::string::npos);
    const GameModuleBuilder::StepResult started = GameModuleBuilder::run({(out / "Front End/run.sh").string()}, "/");
    EXPECT_TRUE(started.succeeded) << started.output;
    EXPECT_NE(started.output.find("name: Fixture Game\n"), std::string::npos) << started.output;

    const GameModuleBuilder::StepResult mac =
        GameModuleBuilder::run({QUARN_EXPORT_PATH, project.string(), "--platform", "macos", "--out", out.string()}, "/");
    EXPECT_FALSE(mac.succeeded);
    // The refusal is the error's text and a line break, with no cooking line before it, so it came
    // before any work started.
    EXPECT_EQ(mac.output, std::string(GameExportError::wrongPlatform(CookPlatform::macos).what()) + "\n");
    const GameModuleBuilder::StepResult arch =
        GameModuleBuilder::run({QUARN_EXPORT_PATH, project.string(), "--arch", "sparc"}, "/");
    // The message repeats the value it was given, so a mistyped architecture can be seen at once.
    EXPECT_NE(arch.output.find("--arch takes x86_64 or arm64, not 'sparc'"), std::string::npos) << arch.output;
    const GameModuleBuilder::StepResult mixed =
        GameModuleBuilder::run({QUARN_EXPORT_PATH, project.string(), "--manifest"}, "/");
    EXPECT_FALSE(mixed.succeeded);
    // Neither the finished export nor the refused macOS one left a staging folder in the output.
    EXPECT_FALSE(fs::exists(out / ".Front End-export"));
}

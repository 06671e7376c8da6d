// quarn-export's cook mode from outside: its own process, on projects of
// its own.
#include "EngineTests/Cooking/CookTestProject.h"

#include "EngineAssets/Packs/AssetPack.h"
#include "EngineAssets/Paths/PathBuild.h"
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineRendering/Animation/PathFollower.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <set>

#ifdef QUARN_EXPORT_PATH
using namespace quarn;
using namespace quarn::cooktest;

namespace {

struct CookExportRun {
    // Stays at -1 for a process that did not exit by itself, such as one ended by a signal, so it
    // can't be mistaken for an exit code.
    int status = -1;
    std::string out, err;
};

/// quarn-export with the arguments, each quoted for the shell.
CookExportRun runQuarnExport(const fs::path& folder, const std::vector<std::string>& arguments) {
    // The single quotes keep an argument with a space, such as Roads/Main Road.path, in one piece.
    // An argument must not hold a single quote itself, as that would end the quoting.
    std::string command = QUARN_EXPORT_PATH;
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    const fs::path out = folder / "export.out", err = folder / "export.err";
    // system waits for the process, so both output files are complete when they are read. It
    // returns a wait status, not the exit code, which the WIFEXITED and WEXITSTATUS macros take
    // out of it.
    const int status = std::system((command + " > '" + out.string() + "' 2> '" + err.string() + "'").c_str());
    CookExportRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, quarn::test::readText(out), quarn::test::readText(err)};
    fs::remove(out);
    fs::remove(err);
    return run;
}

// Splits at newlines and adds no empty line for a final one: "a\nb\n" and "a\nb" both give two
// lines, and an empty text gives none. Empty lines in between are kept, so a stray one shows in
// the counts the tests make.
std::vector<std::string> cookLinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        // When there is no further newline, end is npos and the length is far too large; substr
        // then stops at the end of the text.
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

/// A game whose build settings name two scenes (the hub first) and a data
/// file, with a mesh build reached by path and a texture that won't import.
struct CookFrontEndProject : CookProject {
    CookFrontEndProject() : CookProject("Game") {
        // The hub is listed before Alpha, against the order of their names, so a start scene taken
        // from a sorted list would show.
        quarn::test::writeText(root / "Project.json", R"({"format": "Quarn.Project", "name": "Game", "version": 1,
          "runtime": {"window": {"width": 320, "height": 200}},
          "build": {"scenes": ["Scenes/hub.scene", "Scenes/Alpha.scene"], "include": ["Data/tuning.json"],
                    "textures": "asImported"}})");
        // The mesh build is in no include list. The path in this component's text is the only
        // thing that brings it into the cook.
        write("Scenes/hub.scene", R"({"entities": [{"id": 0, "components": {"Name": {"value": "Models/crate.meshbuild"}}}],
          "format": "Quarn.Scene", "version": 2})");
        write("Scenes/Alpha.scene", emptyScene);
        write("Data/tuning.json", R"({"speed": 3})");
        write("Models/crate.meshbuild", R"({"parts": [{"name": "lid", "shape": "box", "size": [1, 0.2, 1]}]})");
        // Neither the settings nor a scene names this file, so a plain cook succeeds. A test that
        // wants the failure asks for it with --include.
        write("UI/broken.png", "not an image");
    }
};

} // namespace

TEST(CookFrontEnd, CooksByTheProjectsBuildSettingsAndPrintsWhatItDid) {
    CookFrontEndProject p;
    const CookExportRun run = runQuarnExport(p.tmp.path(), {"--cook", p.root.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = cookLinesOf(run.out);
    // Two lines for assets, one for the writing and one for the summary. A warning would add a
    // line, so the count also shows that there was none.
    ASSERT_EQ(lines.size(), 4u) << run.out;
    // The cooks in any order, then writing and the summary.
    EXPECT_EQ(std::multiset<std::string>(lines.begin(), lines.begin() + 2),
              (std::multiset<std::string>{"Cooking Data/tuning.json", "Cooking Models/crate.meshbuild"}));
    EXPECT_EQ(lines[2], "Writing the pack");
    EXPECT_EQ(lines[3].rfind("Cooked: 2 assets, 2 scenes → Game.pack (", 0), 0u) << lines[3];
    // Two assets but one import: the data file ships as written and is counted under none of these
    // three.
    EXPECT_NE(lines[3].find("; 1 imported, 0 from Library, 0 from the cook cache, "), std::string::npos) << lines[3];

    // Into the project's build output, named after it, for this machine.
    AssetPack pack(p.root / "Build/Game.pack", true);
    const AssetPackManifest& manifest = pack.manifest();
    EXPECT_EQ(manifest.startScene(), "Scenes/hub.scene");
    EXPECT_EQ(manifest.scenes.size(), 2u);
    // No --platform was given, so this and the texture family are those of the machine running the
    // test, here Linux with bc.
    EXPECT_EQ(manifest.platform, CookPlatform::linux);
    EXPECT_EQ(manifest.textureFamily, TextureFamily::bc);
    ASSERT_TRUE(manifest.runtime && manifest.runtime->window);
    EXPECT_EQ(manifest.runtime->window->width, 320);
    ASSERT_EQ(manifest.assets.size(), 2u);
    // The mesh build imports in the front end's own process.
    for (const AssetPackManifest::Asset& asset : manifest.assets)
        if (asset.path == "Models/crate.meshbuild") {
            EXPECT_EQ(asset.importer, "meshbuild");
            EXPECT_FALSE(pack.asset(asset.id).objects.empty());
        }
    // The project ships textures as imported, yet the folder exists, because the mesh build's
    // import is cached under the family as well.
    EXPECT_TRUE(fs::exists(p.root / "Library/Cooked/bc"));

    // Again: from the cook cache, quietly.
    const CookExportRun again = runQuarnExport(p.tmp.path(), {"--cook", p.root.string(), "--quiet"});
    ASSERT_EQ(again.status, 0) << again.err;
    ASSERT_EQ(cookLinesOf(again.out).size(), 1u) << again.out;
    // The second process shares nothing with the first but the project's folder, so the hit comes
    // from what was cached on disk.
    EXPECT_NE(again.out.find("; 0 imported, 0 from Library, 1 from the cook cache, "), std::string::npos) << again.out;
}

TEST(CookFrontEnd, OptionsOverrideTheSettings) {
    CookFrontEndProject p;
    p.write("Textures/wall.png", png(120, 8));
    const fs::path out = p.tmp.path() / "Out";
    // Nothing in the project refers to the wall, so it needs its own --include. The options stand
    // against the project's settings: one scene instead of two, and compress instead of
    // asImported.
    const CookExportRun run = runQuarnExport(
        p.tmp.path(), {"--cook", p.root.string(), "--out", out.string(), "--scene", "Scenes/Alpha.scene", "--include",
                       "Textures/wall.png", "--include", "Data/tuning.json", "--platform", "macos", "--textures",
                       "compress", "--texture-quality", "fast", "--pack-name", "demo", "--manifest", "--uncompressed",
                       "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    AssetPack pack(out / "demo.pack", true);
    EXPECT_EQ(pack.manifest().startScene(), "Scenes/Alpha.scene");
    EXPECT_EQ(pack.manifest().scenes.size(), 1u);
    EXPECT_EQ(pack.manifest().platform, CookPlatform::macos);
    EXPECT_EQ(pack.manifest().textureFamily, TextureFamily::astc) << "the platform's family";
    EXPECT_TRUE(fs::exists(out / "demo.manifest.json"));
    for (const AssetPackManifest::Asset& asset : pack.manifest().assets) {
        // No encoding on a blob is what --uncompressed asks for. It concerns the pack's storage
        // and is apart from the texture's compression, which is still checked below.
        for (const auto& [name, blob] : asset.files) EXPECT_FALSE(blob.encoding) << asset.path;
        if (asset.path == "Textures/wall.png") {
            ASSERT_TRUE(asset.settings);
            EXPECT_EQ(*asset.settings->asObject()->find("compression")->asString(), "astcRG");
            EXPECT_EQ(*asset.settings->asObject()->find("compressionQuality")->asString(), "fast");
        }
    }
    // The two included files and nothing else. The mesh build is gone because only the hub scene
    // reaches it, and --scene left that scene out.
    EXPECT_EQ(pack.manifest().assets.size(), 2u);
    // A family given wins over the platform's.
    const CookExportRun bc = runQuarnExport(p.tmp.path(), {"--cook", p.root.string(), "--out", out.string(), "--platform",
                                                    "macos", "--texture-family", "bc", "--quiet"});
    // Without --pack-name the pack is named after the project again, so it lands beside demo.pack
    // in the same folder.
    ASSERT_EQ(bc.status, 0) << bc.err;
    EXPECT_EQ(AssetPack(out / "Game.pack", true).manifest().textureFamily, TextureFamily::bc);
}

TEST(CookFrontEnd, FailuresPrintTheErrorAndBadArgumentsTheUsage) {
    CookFrontEndProject p;
    // err is the beginning of what must be printed, not all of it. The status tells the two kinds
    // apart: 1 when the cook fails, 2 when the arguments are wrong and the usage is printed.
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    };
    const std::string project = p.root.string();
    const Case cases[] = {
        {{"--cook", project, "--scene", "Scenes/none.scene"}, 1, "No scene file at Scenes/none.scene\n"},
        {{"--cook", project, "--include", "UI/broken.png"}, 1, "Couldn't import UI/broken.png for the pack: "},
        {{"--cook", project, "--include", "Nothing/here.png"}, 1, "No asset 'Nothing/here.png' in the project"},
        {{"--cook", project, "--pack-name", "../x"}, 1, "The pack name '../x' isn't a file name\n"},
        {{"--cook", (p.tmp.path() / "NoProject").string()}, 1, ""},
        {{"--cook", project, "--platform", "beos"}, 2, "quarn-export: --platform takes macos, linux, windows or web, not 'beos'\nusage: "},
        {{"--cook", project, "--textures", "Compress"}, 2, "quarn-export: --textures takes compress or asImported"},
        {{"--cook", project, "--frobnicate"}, 2, "quarn-export: unknown argument '--frobnicate'\nusage: "},
        {{"--cook"}, 2, "quarn-export: --cook needs a value\nusage: "},
        {{}, 2, "quarn-export: nothing to do: name a project to export, or one with --cook\nusage: "},
    };
    // All the cases run on one project, which works because each run is expected to fail before it
    // prints a summary.
    for (const Case& c : cases) {
        const CookExportRun run = runQuarnExport(p.tmp.path(), c.arguments);
        const std::string what = c.arguments.empty() ? "no arguments" : c.arguments.back();
        EXPECT_EQ(run.status, c.status) << what << ": " << run.err;
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << what << ": " << run.err;
        EXPECT_FALSE(run.err.empty()) << what;
        // A failed run must not report a cooked pack on standard output, whatever it wrote to
        // standard error.
        EXPECT_EQ(run.out.find("Cooked:"), std::string::npos) << what;
    }
    EXPECT_FALSE(fs::exists(p.tmp.path() / "x.pack"));
    // Warnings follow the summary, one a line.
    p.write("Scenes/Alpha.scene", R"({"entities": [{"id": 0, "components": {"Name": {"value": "asset:0000000000000000000000000000abcd"}}}],
      "format": "Quarn.Scene", "version": 2})");
    const CookExportRun warned = runQuarnExport(p.tmp.path(), {"--cook", project, "--quiet"});
    ASSERT_EQ(warned.status, 0) << warned.err;
    const std::vector<std::string> lines = cookLinesOf(warned.out);
    // --quiet drops the progress lines but not the warnings, so there is the summary and one line
    // more.
    ASSERT_EQ(lines.size(), 2u) << warned.out;
    EXPECT_EQ(lines[1], "Warning: Scenes/hub.scene, Scenes/Alpha.scene references asset "
                        "0000000000000000000000000000abcd, which isn't in the project; the pack won't have it");
}

// A cook whose assets fail tells what it gathered, names each failing
// asset and writes no pack; --keep-going writes it without them and says so.
TEST(CookFrontEnd, FailedImportsAreEachNamedAndKeepGoingWritesThePackWithoutThem) {
    CookFrontEndProject p;
    p.write("UI/worse.png", "no image either");
    p.write("Scenes/Alpha.scene", R"({"entities": [{"id": 0, "components": {"Name": {"value": "asset:0000000000000000000000000000abcd"}}}],
      "format": "Quarn.Scene", "version": 2})");
    const fs::path out = p.tmp.path() / "Out";
    // worse.png is named before broken.png on purpose: the errors are expected with broken.png
    // first, so they don't follow the order of the arguments.
    const std::vector<std::string> arguments = {"--cook", p.root.string(), "--include", "UI/worse.png", "--include",
                                                "UI/broken.png", "--out", out.string(), "--quiet"};
    const CookExportRun failed = runQuarnExport(p.tmp.path(), arguments);
    EXPECT_EQ(failed.status, 1) << failed.err;
    // The warning about the missing asset is printed although the cook fails, and since there is
    // no summary it is the only line.
    EXPECT_EQ(cookLinesOf(failed.out),
              std::vector<std::string>{"Warning: Scenes/hub.scene, Scenes/Alpha.scene references asset "
                                       "0000000000000000000000000000abcd, which isn't in the project; the pack "
                                       "won't have it"});
    const std::vector<std::string> lines = cookLinesOf(failed.err);
    // One line for each failed asset and one for the total, so the first failure doesn't keep the
    // second from being tried and reported.
    ASSERT_EQ(lines.size(), 3u) << failed.err;
    EXPECT_EQ(lines[0].rfind("Couldn't import UI/broken.png for the pack: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("Couldn't import UI/worse.png for the pack: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "2 assets failed to import (UI/broken.png, UI/worse.png); no pack written (--keep-going "
                        "writes one without them)");
    EXPECT_FALSE(fs::exists(out / "Game.pack"));

    // The same arguments with the one flag added, so any difference between the two runs is due to
    // it.
    std::vector<std::string> going = arguments;
    going.push_back("--keep-going");
    const CookExportRun kept = runQuarnExport(p.tmp.path(), going);
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_TRUE(fs::exists(out / "Game.pack"));
    // With --keep-going the failures move from standard error to standard output, as warnings. The
    // newline searched for in front pins each to the start of a line that follows another one.
    EXPECT_NE(kept.out.find("\nWarning: Couldn't import UI/worse.png for the pack: "), std::string::npos) << kept.out;
    EXPECT_NE(kept.out.find("\nWarning: the pack goes without 2 assets that failed to import\n"), std::string::npos)
        << kept.out;
}

// A cooked path carries its source beside its artifacts and reaches its
// ground, so a follower in the packed game moves frame by frame as in the
// project.
TEST(CookFrontEnd, PathsCarryTheirSourcesSoFollowersMoveAsInTheProject) {
    CookProject p("Game");
    fs::copy(fs::path(QUARN_FIXTURES_DIR) / "MeshBuild/Paths/Project/Assets", p.assets(), fs::copy_options::recursive);
    // The road refers to this file, and the command below doesn't include it. Finding it in the
    // pack shows that the road's reference was followed.
    p.write("Ground/Hills.terrain", Terrain::generated({160, 160}, 65, 7, 0.6f, 12).fileData());
    p.write("Scenes/roads.scene", emptyScene);
    const fs::path out = p.tmp.path() / "Out";
    const CookExportRun run = runQuarnExport(p.tmp.path(), {"--cook", p.root.string(), "--out", out.string(), "--scene",
                                                     "Scenes/roads.scene", "--include", "Roads/Main Road.path", "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto pack = std::make_shared<const AssetPack>(out / "Game.pack", true);
    for (const auto& [path, importer] : {std::pair{"Roads/Main Road.path", "path"}, {"Ground/Hills.terrain", "terrain"}}) {
        // Points into the pack's manifest, so it holds for as long as the pack does, and stays
        // null when the path isn't there.
        const AssetPackManifest::Asset* entry = nullptr;
        for (const AssetPackManifest::Asset& a : pack->manifest().assets)
            if (a.path == path) entry = &a;
        ASSERT_TRUE(entry) << path;
        EXPECT_EQ(entry->importer, importer);
        EXPECT_FALSE(entry->objects.empty()) << path;
        ASSERT_TRUE(entry->data) << path;
        const std::string bytes = quarn::test::readText(p.assets() / path);
        // The packed bytes are compared with the project's file, so the source has to come through
        // the pack's storage unchanged.
        EXPECT_EQ(pack->data(entry->id).vector(), std::vector<uint8_t>(bytes.begin(), bytes.end())) << path;
    }

    // The project's database has to be refreshed before it can look up paths. The one made from
    // the pack below answers without that step.
    auto projectDb = std::make_shared<AssetDatabase>(Project::open(p.root), cookImporters());
    projectDb->refresh();
    auto packDb = std::make_shared<AssetDatabase>(pack);
    // value() throws when the pack has no such path, which fails the test at this point instead of
    // in the frames below.
    const std::optional<PathBuild> packedRoad = packDb->pathBuild(packDb->idForPath("Roads/Main Road.path").value());
    ASSERT_TRUE(packedRoad);
    const std::optional<Terrain> packedGround = packDb->pathTerrain(*packedRoad);
    ASSERT_TRUE(packedGround);
    // Both sides have to find the same terrain. The ASSERT before it makes sure that two missing
    // grounds can't pass as equal.
    EXPECT_EQ(packedGround,
              projectDb->pathTerrain(*projectDb->pathBuild(projectDb->idForPath("Roads/Main Road.path").value())));
    World inProject, inPack;
    // Each system gets its database through a function that holds a shared pointer, so the
    // database lives as long as the system may ask for it.
    std::shared_ptr<PathFollowerSystem> a = addPathFollowers(inProject, [projectDb] { return projectDb; });
    std::shared_ptr<PathFollowerSystem> b = addPathFollowers(inPack, [packDb] { return packDb; });
    const PathFollower follower("Roads/Main Road.path", 9, PathFollowMode::once, PathFollowOrient::heading, 0,
                                vec3(0, 0, 0), "", true, false);
    const Entity ea = inProject.spawn(Transform(), follower);
    const Entity eb = inPack.spawn(Transform(), follower);
    std::vector<float> heights;
    for (int frame = 0; frame < 40; ++frame) {
        // Both worlds get the same step by hand and don't depend on a clock, so the two followers
        // go through equal frames.
        inProject.time.delta = inPack.time.delta = 1.0f / 10;
        a->update();
        b->update();
        const Transform ta = *inProject.get<Transform>(ea), tb = *inPack.get<Transform>(eb);
        // Compared exactly, without a tolerance, since both run the same code on what should be
        // the same data. ASSERT stops at the first frame that differs and prints its number.
        ASSERT_EQ(ta.position, tb.position) << frame;
        ASSERT_EQ(ta.rotation, tb.rotation) << frame;
        heights.push_back(ta.position.y);
    }
    // Forty frames of a tenth of a second are 4 seconds, so more than 30 means over 7.5 a second
    // on average. Two followers that both stood still would pass the comparisons above but not
    // this.
    EXPECT_GT(inProject.get<PathFollower>(ea)->distance, 30.0f);
    // If neither world found the ground, the two could still agree frame by frame. Heights that
    // vary rule out that the follower merely kept to one level.
    EXPECT_NE(*std::min_element(heights.begin(), heights.end()), *std::max_element(heights.begin(), heights.end()))
        << "the follower rides on the ground";
}
#endif

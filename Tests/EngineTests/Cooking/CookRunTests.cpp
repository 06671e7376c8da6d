// The cook run: scenes and what they reach cooked in waves into one pack,
// with its bake caches and manifest, on real projects and the real workers.
#include "EngineTests/Cooking/CookTestProject.h"

#include "EngineAssets/Database/ContentHash.h"
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineCore/Diagnostics/EngineVersion.h"
#include "EngineCore/Threads/Concurrency.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>

using namespace quarn;
using namespace quarn::cooktest;

namespace {

// Runs the indices in ascending order on the calling thread. Passed to run as its ParallelLoop, it
// gives the serial result that the plan's own loop must match byte for byte.
void cookRunOnOneWorker(int64_t count, const std::function<void(int64_t)>& body) {
    for (int64_t i = 0; i < count; ++i) body(i);
}

// Scenes and scripts embed this text in their bytes, and the cook follows it to the asset. It
// works in any file, JSON or not, as the raw scene test shows.
std::string cookRunReference(const AssetID& id) { return "asset:" + id.description(); }

// Makes one entity per value, with its index as id and the value in its Name component. Values go
// in unescaped, so one holding a quote or backslash would break the JSON.
std::string cookRunScene(const std::vector<std::string>& values) {
    std::string entities;
    for (std::size_t i = 0; i < values.size(); ++i)
        entities += std::string(i ? ", " : "") + R"({"id": )" + std::to_string(i) +
                    R"(, "components": {"Name": {"value": ")" + values[i] + R"("}}})";
    return R"({"format": "Quarn.Scene", "version": 2, "entities": [)" + entities + "]}";
}

/// Every progress line, from any thread.
struct CookRunProgress {
    // The callback may run on several workers at once, so appending takes the lock. The tests read
    // the lines without it, which is fine once run has returned.
    std::mutex lock;
    std::vector<std::string> lines;
    // The returned callback keeps a pointer to this object, so the object must outlive the run it
    // is handed to.
    CookPlan::Progress callback() {
        return [this](const std::string& line) {
            std::lock_guard guard(lock);
            lines.push_back(line);
        };
    }
};

// The first numbers rise from wall to crate to the two scripts. Assets are packed by ascending id,
// so this is also the order the tests expect in the manifest; renumbering them changes those
// lists.
const AssetID runWallID(0x10, 1), runCrateID(0x20, 2), runScriptID(0x30, 3), runOtherScriptID(0x40, 4);
// No file is ever written with these ids. One is referenced from a scene and the other from
// scripts, because the two cases are worded differently in the warnings.
const AssetID runGoneFromScenes(0x1, 9), runGoneFromScripts(0x2, 9);

/// Scenes reaching a texture twice, a model by path and scripts that reach
/// the texture again and ids the project lacks.
struct CookRunProject : CookProject {
    // The base writes Project.json, this adds the sources, and open comes last so that the scan
    // sees them all. A test that writes more files afterwards has to open again before planning.
    explicit CookRunProject(const std::string& name = "Demo") : CookProject(name) {
        write("Textures/wall.png", png(200, 16), runWallID, "texture", R"({"compression": "none"})");
        write("Models/crate.gltf", triangleGLTF(), runCrateID, "gltf", "{}");
        write("Scripts/a.vscript", "{\"t\": \"" + cookRunReference(runWallID) + "\", \"g\": \"" + cookRunReference(runGoneFromScripts) + "\"}",
              runScriptID, "vscript", "{}");
        // Repeats the missing id of the first script. It is reached only from the second scene, so
        // the cook meets that id twice and still has to warn once.
        write("Scripts/b.vscript", "{\"g\": \"" + cookRunReference(runGoneFromScripts) + "\"}", runOtherScriptID, "vscript", "{}");
        write("Data/unused.txt", "nothing reaches this");
        // The crate is named by a bare path here and with the "Assets/" prefix in the other scene.
        // Both must lead to the same asset, which is then packed once.
        write("Levels/a.scene", cookRunScene({cookRunReference(runWallID), "Models/crate.gltf", cookRunReference(runGoneFromScenes),
                                              cookRunReference(runScriptID)}));
        write("Levels/b.scene", cookRunScene({cookRunReference(runWallID), "Assets/Models/crate.gltf", cookRunReference(runOtherScriptID)}));
        open();
    }
    // The order matters: the first scene listed becomes the pack's start scene.
    CookOptions options() const { return cookOptions({"Levels/a.scene", "Levels/b.scene"}); }
};

// Keeps the manifest's own order, so comparing the result checks the order of the assets as well
// as which ones are there.
std::vector<std::string> cookRunPaths(const AssetPackManifest& manifest) {
    std::vector<std::string> paths;
    for (const AssetPackManifest::Asset& asset : manifest.assets) paths.push_back(asset.path);
    return paths;
}

} // namespace

TEST(CookRun, WhatTheScenesReachIsCookedOnceAndTheMissingAreNamedOnce) {
    CookRunProject p;
    CookRunProgress progress;
    const fs::path out = p.tmp.path() / "Out";
    const CookReport report = p.plan(p.options()).run(out, progress.callback());

    AssetPack pack(out / "Demo.pack", true);
    const AssetPackManifest& manifest = pack.manifest();
    // By ascending id, each once; nothing unreached.
    EXPECT_EQ(cookRunPaths(manifest), (std::vector<std::string>{"Textures/wall.png", "Models/crate.gltf",
                                                              "Scripts/a.vscript", "Scripts/b.vscript"}));
    EXPECT_EQ(report.assetCount, 4);
    // Listed by path, not by id, so the crate precedes the wall although its id is higher. The two
    // scripts are counted under files instead: 2 imported and 2 files make the 4 assets.
    EXPECT_EQ(report.imported, (std::vector<std::string>{"Models/crate.gltf", "Textures/wall.png"}));
    EXPECT_EQ(report.files, 2);
    EXPECT_EQ(report.scenes, (std::vector<std::string>{"Levels/a.scene", "Levels/b.scene"}));
    ASSERT_EQ(manifest.scenes.size(), 2u);
    EXPECT_EQ(manifest.startScene(), "Levels/a.scene");
    // A scene is stored as it was written, so its bytes must equal the source file's.
    EXPECT_EQ(bytesText(pack.scene("Levels/b.scene").vector()), quarn::test::readText(p.assets() / "Levels/b.scene"));
    EXPECT_EQ(manifest.name, "Demo");
    EXPECT_EQ(manifest.engineVersion, std::string(EngineVersion::current));
    EXPECT_FALSE(manifest.runtime);
    // Every object rebuilds from the pack.
    for (const AssetPackManifest::Asset& asset : manifest.assets)
        if (!asset.objects.empty()) {
            // Assets without objects are skipped, since there is nothing to rebuild from them.
            EXPECT_EQ(pack.asset(asset.id).objects.size(), asset.objects.size()) << asset.path;
        }

    // The scenes' references are gathered before they are checked, so the warning names both
    // scenes although only the first holds the id. The id missing from both scripts is reported
    // once, under the first script.
    EXPECT_EQ(report.warnings,
              (std::vector<std::string>{
                  "Levels/a.scene, Levels/b.scene references asset " + runGoneFromScenes.description() +
                      ", which isn't in the project; the pack won't have it",
                  "Scripts/a.vscript references asset " + runGoneFromScripts.description() +
                      ", which isn't in the project; the pack won't have it"}));
    // Workers finish in no fixed order, so the lines are compared as a multiset: order is ignored,
    // but a line told twice would still fail.
    std::multiset<std::string> lines(progress.lines.begin(), progress.lines.end());
    EXPECT_EQ(lines, (std::multiset<std::string>{"Cooking Textures/wall.png", "Cooking Models/crate.gltf",
                                                 "Cooking Scripts/a.vscript", "Cooking Scripts/b.vscript",
                                                 "Writing the pack"}));
    // Writing starts after the last asset is done, so this line has a fixed place even though the
    // others don't.
    EXPECT_EQ(progress.lines.back(), "Writing the pack");
    EXPECT_FALSE(fs::exists(out / "Demo.manifest.json"));
    EXPECT_FALSE(report.manifestPath);
    EXPECT_EQ(report.packPath, (out / "Demo.pack").string());
    EXPECT_EQ(report.packBytes, int64_t(fs::file_size(out / "Demo.pack")));
}

// Runs one plan twenty times, ten rounds with two loops each, and compares every pack with the
// first. Neither the order of the workers nor the state of the caches may show in the bytes.
TEST(CookRun, PacksAreTheSameBytesOnOneAndOnEveryWorker) {
    CookRunProject p;
    // These two get no sidecar, so their ids aren't fixed by the test. That is why it compares
    // bytes and counts and names no expected order.
    p.write("Models/box.meshbuild", R"({"parts": [{"name": "lid", "shape": "box", "size": [1, 0.2, 1]}]})");
    p.write("Sounds/beep.wav", "RIFF made up");
    p.open();
    CookOptions options = p.options();
    // No scene reaches these three, so they get into the pack by being included. With the
    // project's 4 reached assets they make the 7 checked below.
    options.include = {"Models/box.meshbuild", "Sounds/beep.wav", "Data/unused.txt"};
    const CookPlan plan = p.plan(options);
    const fs::path out = p.tmp.path() / "Out";
    std::optional<std::string> first;
    for (int round = 0; round < 10; ++round)
        for (const bool oneWorker : {true, false}) {
            // The first round imports, the second takes the cook cache, the
            // third encodes every blob again.
            if (round == 2) fs::remove_all(p.root / "Library/Cooked/Blobs");
            // The blobs are removed before both runs of round 2, so the serial loop and the
            // workers each encode them from nothing. A default ParallelLoop leaves the choice of
            // loop to the plan.
            const CookReport report = plan.run(out, {}, oneWorker ? CookPlan::ParallelLoop(cookRunOnOneWorker)
                                                                  : CookPlan::ParallelLoop());
            const std::string bytes = quarn::test::readText(out / "Demo.pack");
            if (!first) first = bytes;
            // Compared inside EXPECT_TRUE so that a mismatch prints the round and loop, not two
            // whole binary packs.
            EXPECT_TRUE(bytes == *first) << "round " << round << (oneWorker ? " on one worker" : " on every worker");
            EXPECT_EQ(report.assetCount, 7);
        }
    AssetPack pack(out / "Demo.pack", true);
    EXPECT_EQ(pack.manifest().assets.size(), 7u);
}

TEST(CookRun, AFileWithAScenesBytesSharesItsBlobOnOneAndOnEveryWorker) {
    CookRunProject p;
    // Forty equal entities make the text repetitive enough that deflate pays off; the encoding
    // check at the end depends on it.
    const std::string scene = cookRunScene(std::vector<std::string>(40, "Crate"));
    p.write("Levels/big.scene", scene);
    // The same bytes as the scene, arriving as an ordinary included file. The scene and the asset
    // are two separate users of one content, which workers may reach in either order.
    p.write("Data/copy.txt", scene);
    p.open();
    CookOptions options = cookOptions({"Levels/big.scene"});
    options.include = {"Data/copy.txt"};
    const CookPlan plan = p.plan(options);
    const fs::path out = p.tmp.path() / "Out";
    std::optional<std::string> first;
    for (const bool oneWorker : {true, false}) {
        // Without stored blobs both runs have to encode the shared content themselves, rather than
        // the second one picking up what the first left.
        fs::remove_all(p.root / "Library/Cooked/Blobs");
        plan.run(out, {}, oneWorker ? CookPlan::ParallelLoop(cookRunOnOneWorker) : CookPlan::ParallelLoop());
        const std::string bytes = quarn::test::readText(out / "Demo.pack");
        if (!first) first = bytes;
        EXPECT_TRUE(bytes == *first) << (oneWorker ? "on one worker" : "on every worker");
        AssetPack pack(out / "Demo.pack", true);
        ASSERT_EQ(pack.manifest().scenes.size(), 1u);
        ASSERT_EQ(pack.manifest().assets.size(), 1u);
        const AssetPackBlob& sceneBlob = pack.manifest().scenes[0].blob;
        ASSERT_TRUE(pack.manifest().assets[0].data);
        // Equal offsets mean the content lies in the pack once and both entries point at it.
        EXPECT_EQ(pack.manifest().assets[0].data->offset, sceneBlob.offset);
        EXPECT_EQ(sceneBlob.encoding, "deflate");
    }
}

TEST(CookRun, TheNamesOptionsAndRuntimeOfThePack) {
    CookRunProject p("Demo Game");
    CookOptions options = p.options();
    options.packName = "demo";
    options.writesManifest = true;
    // The window group is present but none of its fields are set. The cook must treat that as no
    // runtime settings at all, unlike the width of 640 further down.
    ProjectRuntimeSettings emptyWindow;
    emptyWindow.window.emplace();
    options.runtime = emptyWindow;
    // Neither folder exists yet, so run has to create both levels.
    const fs::path out = p.tmp.path() / "Out" / "Nested";
    const CookReport report = p.plan(options).run(out);
    EXPECT_EQ(report.packPath, (out / "demo.pack").string());
    EXPECT_EQ(report.manifestPath, (out / "demo.manifest.json").string());
    AssetPack pack(out / "demo.pack", true);
    // Named after the project, whatever the files are called; the manifest
    // file is the pack's table of contents.
    EXPECT_EQ(pack.manifest().name, "Demo Game");
    EXPECT_FALSE(pack.manifest().runtime) << "an empty window group is no runtime";
    const AssetPackManifest written =
        AssetJSON::decodeFile<AssetPackManifest>(quarn::test::readText(out / "demo.manifest.json"));
    AssetPackManifest stored = pack.manifest();
    // The pack and the manifest file may carry different version numbers, so the version is copied
    // across and everything else must be equal.
    stored.version = written.version;
    EXPECT_EQ(written, stored);
    EXPECT_EQ(fs::path(report.packPath).filename(), "demo.pack");
    EXPECT_NE(report.summary().find("→ demo.pack ("), std::string::npos) << report.summary();

    // Uncompressed, with a window: every blob raw, the runtime carried.
    options.compressesBlobs = false;
    options.writesManifest = false;
    // With no pack name set, the file is named after the project. An empty name is not the same as
    // none, and is refused in the next test.
    options.packName.reset();
    ProjectRuntimeSettings window;
    window.window.emplace();
    window.window->width = 640;
    options.runtime = window;
    const CookReport raw = p.plan(options).run(out);
    EXPECT_EQ(raw.packPath, (out / "Demo Game.pack").string());
    AssetPack rawPack(out / "Demo Game.pack", true);
    EXPECT_EQ(rawPack.manifest().runtime, window);
    for (const AssetPackManifest::Asset& asset : rawPack.manifest().assets) {
        // An unset encoding means the blob is stored raw.
        for (const auto& [name, blob] : asset.files) EXPECT_FALSE(blob.encoding) << asset.path << " " << name;
        if (asset.data) {
            EXPECT_FALSE(asset.data->encoding) << asset.path;
        }
    }
    for (const AssetPackManifest::Scene& scene : rawPack.manifest().scenes) EXPECT_FALSE(scene.blob.encoding);
    // With nothing compressed, the texture bytes stored are as many as the texture bytes that went
    // in.
    EXPECT_EQ(raw.storedTextureBytes, raw.textureBytes);
    EXPECT_FALSE(fs::exists(out / "Demo Game.manifest.json"));
}

TEST(CookRun, APackNameThatIsNoFileNameFailsBeforeAnythingIsWritten) {
    CookRunProject p;
    const fs::path out = p.tmp.path() / "Out";
    // Covers the empty name, the dot names, path separators and control characters. The NUL is
    // built by count because a literal "\0" would end at once and only repeat the empty case.
    for (const std::string& name : std::vector<std::string>{"", ".", "..", "/", "../x", "a/b", "x\ny", "x\x7f", std::string(1, '\0')}) {
        CookOptions options = p.options();
        options.packName = name;
        try {
            p.plan(options).run(out);
            ADD_FAILURE() << "cooked with pack name '" << name << "'";
        } catch (const CookError& error) {
            EXPECT_EQ(error.kind(), CookError::Kind::badPackName) << name;
            // The error keeps the name as given; control characters are escaped in the message
            // alone, as the newline shown as \x0a below.
            EXPECT_EQ(error.entry(), name);
        }
        EXPECT_FALSE(fs::exists(out)) << name;
        // Joined to Out, "../x" would land here, one level up. Checking Out alone would miss it.
        EXPECT_FALSE(fs::exists(p.tmp.path() / "x.pack")) << name;
    }
    EXPECT_EQ(std::string(CookError::badPackName("../x").what()), "The pack name '../x' isn't a file name");
    EXPECT_EQ(std::string(CookError::badPackName("a\nb").what()), "The pack name 'a\\x0ab' isn't a file name");
    // A project's name is held to the same.
    CookRunProject climbing("../Escaped");
    try {
        climbing.plan(climbing.options()).run(out);
        ADD_FAILURE() << "cooked a pack named after '../Escaped'";
    } catch (const CookError& error) {
        EXPECT_EQ(error, CookError::badPackName("../Escaped"));
    }
    // The output folder belongs to the first project, so a climbing name would end up in its
    // temporary folder; the second project's folder is checked too.
    EXPECT_FALSE(fs::exists(p.tmp.path() / "Escaped.pack"));
    EXPECT_FALSE(fs::exists(climbing.tmp.path() / "Escaped.pack"));
    // Spaces and dots inside are plain.
    CookOptions options = p.options();
    options.packName = "My Game v1.2";
    p.plan(options).run(out);
    EXPECT_TRUE(fs::exists(out / "My Game v1.2.pack"));
}

// A wave of 64 with three imports that throw: the run fails naming all
// three in path order, after every other asset of the wave has filled its
// cache.
TEST(CookRun, AFailureInAWaveStillFillsTheWavesCaches) {
    CookProject p;
    std::vector<std::string> include;
    // Spread over the start, middle and end of the wave, so good assets come before and after
    // every failure except the last one.
    const std::set<int> broken = {63, 7, 30};
    for (int i = 0; i < 64; ++i) {
        const std::string path = "Textures/t" + std::to_string(i) + ".png";
        // The shades run from 0 to 189 in steps of 3, which fits a byte without wrapping, so no
        // two good images have the same content.
        p.write(path, broken.contains(i) ? "not an image" : png(uint8_t(i * 3), 4), AssetID(0x100 + uint64_t(i), 5),
                "texture", R"({"compression": "none"})");
        include.push_back(path);
    }
    p.write("Levels/a.scene", emptyScene);
    p.open();
    const fs::path out = p.tmp.path() / "Out";
    try {
        // The scene is empty, so all 64 textures come in through the include list.
        p.plan(cookOptions({"Levels/a.scene"}, include)).run(out);
        FAIL() << "the cook did not fail";
    } catch (const CookError& error) {
        EXPECT_EQ(error.kind(), CookError::Kind::importsFailed);
        std::vector<std::string> paths;
        for (const CookError& failure : error.failures()) {
            EXPECT_EQ(failure.kind(), CookError::Kind::importFailed);
            paths.push_back(failure.path());
        }
        // Path order is text order, so t7 comes after t63: '7' sorts after '6', whatever the
        // numbers say.
        EXPECT_EQ(paths, (std::vector<std::string>{"Textures/t30.png", "Textures/t63.png", "Textures/t7.png"}));
        EXPECT_EQ(error.entry(), "Textures/t30.png, Textures/t63.png, Textures/t7.png");
    }
    for (int i = 0; i < 64; ++i) {
        const fs::path key = p.cache("bc", "Textures/t" + std::to_string(i) + ".png") / "cook.json";
        // The key file must exist for the 61 good textures and be absent for the 3 broken ones, so
        // that a later cook takes the good ones from the cache and tries the broken ones again.
        EXPECT_EQ(fs::exists(key), !broken.contains(i)) << i;
    }
    EXPECT_FALSE(fs::exists(out / "Demo.pack"));
}

// Files shipped as written are still checked by their importers: a tree
// with a node of an unknown type is told as a warning naming the file, one
// that does not read fails as an import does. Failed assets are all named,
// the warnings gathered ride on the error, and no pack is written (an
// earlier one stays); told to keep going, the pack goes without them.
TEST(CookRun, AssetsThatFailAreAllNamedAndKeepingGoingLeavesThemOut) {
    CookProject p;
    // The ids rise in the order in which the pack lists the assets, while the failures are listed
    // by path.
    const AssetID tree(0x50, 1), broken(0x51, 1), image(0x52, 1), badImage(0x53, 1);
    p.write("AI/walk.behavior", R"({"nodes": [{"id": "root", "type": "moveto", "position": [0, 0, 1]}], "root": "root"})",
            tree, "behavior", "{}");
    p.write("AI/broken.behavior", "{\"nodes\": [", broken, "behavior", "{}");
    p.write("Textures/good.png", png(100, 4), image, "texture", R"({"compression": "none"})");
    p.write("Textures/bad.png", "not an image", badImage, "texture", R"({"compression": "none"})");
    p.write("Levels/a.scene", cookRunScene({cookRunReference(tree), cookRunReference(broken), cookRunReference(image),
                                            cookRunReference(badImage)}));
    p.open();
    const fs::path out = p.tmp.path() / "Out";
    // Stands where the new pack would go. A failed cook must leave it byte for byte as it is.
    quarn::test::writeText(out / "Demo.pack", "an earlier pack");
    CookOptions options = cookOptions({"Levels/a.scene"});
    std::size_t told = 0;
    try {
        p.plan(options).run(out);
        FAIL() << "the cook did not fail";
    } catch (const CookError& error) {
        ASSERT_EQ(error.kind(), CookError::Kind::importsFailed);
        ASSERT_EQ(error.failures().size(), 2u);
        EXPECT_EQ(error.failures()[0].path(), "AI/broken.behavior");
        EXPECT_EQ(error.failures()[1].path(), "Textures/bad.png");
        // rfind from position 0 tests for a prefix, so the importer's own wording after it stays
        // free to change.
        EXPECT_EQ(std::string(error.what()).rfind("Couldn't import 2 assets for the pack: AI/broken.behavior: ", 0), 0u)
            << error.what();
        ASSERT_FALSE(error.warnings().empty());
        for (const std::string& warning : error.warnings())
            EXPECT_EQ(warning.rfind("AI/walk.behavior: ", 0), 0u) << warning;
        EXPECT_NE(error.warnings()[0].find("moveto"), std::string::npos) << error.warnings()[0];
        // The number of warnings is the importer's affair, so it is kept and reused below rather
        // than written in as a fixed count.
        told = error.warnings().size();
    }
    EXPECT_EQ(quarn::test::readText(out / "Demo.pack"), "an earlier pack");

    // One failure is the plain import error, as before.
    p.write("AI/broken.behavior", R"({"nodes": [{"id": "root", "type": "setBlackboard", "key": "k", "value": true}], "root": "root"})");
    p.open();
    try {
        p.plan(options).run(out);
        FAIL() << "the cook did not fail";
    } catch (const CookError& error) {
        EXPECT_EQ(error.kind(), CookError::Kind::importFailed);
        EXPECT_EQ(error.path(), "Textures/bad.png");
        EXPECT_EQ(error.warnings().size(), told);
    }
    EXPECT_EQ(quarn::test::readText(out / "Demo.pack"), "an earlier pack");

    options.keepsGoing = true;
    const CookReport report = p.plan(options).run(out);
    AssetPack pack(out / "Demo.pack", true);
    EXPECT_EQ(cookRunPaths(pack.manifest()),
              (std::vector<std::string>{"AI/walk.behavior", "AI/broken.behavior", "Textures/good.png"}));
    // Two lines follow the importers' warnings: the failed asset at index told, then the count of
    // those left out. The assert keeps the two lookups in range.
    ASSERT_EQ(report.warnings.size(), told + 2);
    EXPECT_EQ(report.warnings[told].rfind("Couldn't import Textures/bad.png for the pack: ", 0), 0u)
        << report.warnings[told];
    EXPECT_EQ(report.warnings[told + 1], "the pack goes without 1 asset that failed to import");
}

TEST(CookRun, ScenesThatAreNoJSONAndTheBakeCaches) {
    CookRunProject p;
    // Not JSON: references by id are still found, paths are not looked for.
    p.write("Levels/raw.scene", "binary? " + cookRunReference(runCrateID) + " Textures/wall.png {");
    const fs::path library = p.root / "Library";
    // The table's key is the file name without its extension, here sixteen hex digits. The later
    // key is written first, so the expected order shows sorting and not the order of creation.
    quarn::test::writeText(library / "Navigation/00000000000000b2.navmesh", "second mesh");
    quarn::test::writeText(library / "Navigation/00000000000000a1.navmesh", "first mesh");
    quarn::test::writeText(library / "Navigation/notes.txt", "not a bake");
    quarn::test::writeText(library / "Lighting/reflection-00000000000000c3.lightprobe", "probe");
    // Outside the project, reached through a link: never read.
    quarn::test::writeText(p.tmp.path() / "secret.navmesh", "secret");
    fs::create_symlink(p.tmp.path() / "secret.navmesh", library / "Navigation/00000000000000ff.navmesh");
    p.open();
    const fs::path out = p.tmp.path() / "Out";
    const CookReport report = p.plan(cookOptions({"Levels/raw.scene"})).run(out);
    AssetPack pack(out / "Demo.pack", true);
    EXPECT_EQ(cookRunPaths(pack.manifest()), (std::vector<std::string>{"Models/crate.gltf"}));
    // Skipping the text file, the link and the path in the raw scene is silent.
    EXPECT_EQ(report.warnings, std::vector<std::string>{});
    ASSERT_TRUE(pack.manifest().navigation);
    std::vector<std::string> keys;
    for (const auto& [key, blob] : *pack.manifest().navigation) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"00000000000000a1", "00000000000000b2"}));
    EXPECT_EQ(pack.bytes(pack.manifest().navigation->at("00000000000000a1")).vector(),
              (std::vector<uint8_t>{'f', 'i', 'r', 's', 't', ' ', 'm', 'e', 's', 'h'}));
    ASSERT_TRUE(pack.manifest().lighting);
    EXPECT_EQ(pack.manifest().lighting->size(), 1u);
    // A file that cannot be read is left out without failing the cook.
    if (::geteuid() != 0) {
        ::chmod((library / "Navigation/00000000000000b2.navmesh").c_str(), 0);
        p.plan(cookOptions({"Levels/raw.scene"})).run(out);
        AssetPack again(out / "Demo.pack", true);
        EXPECT_EQ(again.manifest().navigation->size(), 1u);
    }
    // Without bakes the tables stay absent.
    fs::remove_all(library / "Navigation");
    fs::remove_all(library / "Lighting");
    p.plan(cookOptions({"Levels/raw.scene"})).run(out);
    AssetPack bare(out / "Demo.pack", true);
    EXPECT_FALSE(bare.manifest().navigation);
    EXPECT_FALSE(bare.manifest().lighting);
}

// Encoded blobs kept between cooks serve only when whole; damaged ones are
// encoded again, so the pack is what a fresh cook writes.
TEST(CookRun, TheBlobStoreServesOnlyWholeBlobs) {
    CookRunProject p;
    const fs::path out = p.tmp.path() / "Out";
    const CookPlan plan = p.plan(p.options());
    // Fills the blob store and gives the reference pack. Every later run uses the same plan, so
    // any difference in bytes comes from the store.
    plan.run(out);
    const std::string fresh = quarn::test::readText(out / "Demo.pack");
    const fs::path store = p.root / "Library/Cooked/Blobs";
    std::vector<fs::path> blobs;
    for (const auto& entry : fs::directory_iterator(store)) blobs.push_back(entry.path());
    // A directory is listed in no set order. Sorting makes it repeatable which blob gets which
    // damage, and which one is blobs[0] at the end.
    std::sort(blobs.begin(), blobs.end());
    ASSERT_GE(blobs.size(), 3u);
    plan.run(out);
    EXPECT_TRUE(quarn::test::readText(out / "Demo.pack") == fresh) << "from the store";

    // Every stored blob damaged in its payload, its header or its length.
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        std::string bytes = quarn::test::readText(blobs[i]);
        // The payload starts at byte 16, after a header whose last 8 bytes, from byte 8 on, are
        // its hash. Flipping a bit there also covers blobs with no payload to damage. Otherwise
        // index 0 loses a payload bit, 1 a hash bit, 2 the last byte, and so on in threes.
        if (bytes.size() <= 16 || i % 3 == 1) bytes[8] = char(bytes[8] ^ 0x40);
        else if (i % 3 == 0) bytes.back() = char(bytes.back() ^ 1);
        else bytes.resize(bytes.size() - 1);
        quarn::test::writeText(blobs[i], bytes);
    }
    plan.run(out);
    EXPECT_TRUE(quarn::test::readText(out / "Demo.pack") == fresh) << "damaged blobs were used";

    // A whole-looking blob far longer than its file could encode to.
    std::size_t crafted = 0;
    for (const fs::path& blob : blobs) {
        const std::string name = blob.filename().string();
        if (!name.ends_with("-deflate")) continue;
        // The raw length stands in the name between index 17 and the last dash. In a name ending
        // "-4096-deflate" that dash is at 21, so 21 - 17 = 4 characters are read, giving 4096.
        const std::size_t raw = std::stoul(name.substr(17, name.rfind('-') - 17));
        // Longer than any deflate of the raw bytes would be: for 4096 raw bytes this makes 16384.
        const std::string payload(raw * 2 + 8192, 'A');
        std::string bytes = std::string("QCB1") + char(1) + std::string(3, '\0');
        // The hash is right for the crafted payload, so a check of header and hash alone would
        // accept the blob; its length is what must give it away.
        uint64_t hash = ContentHash::value(std::span(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
        // Appends the hash lowest byte first, shifting it down by 8 bits each time round.
        for (int i = 0; i < 8; ++i, hash >>= 8) bytes += char(uint8_t(hash));
        quarn::test::writeText(blob, bytes + payload);
        ++crafted;
    }
    // Without a single deflate blob the loop would do nothing and the comparison after it would
    // pass for no reason.
    ASSERT_GT(crafted, 0u);
    plan.run(out);
    EXPECT_TRUE(quarn::test::readText(out / "Demo.pack") == fresh) << "an overlong blob was used";

    // Unused blobs go once no cook has used them for a week.
    quarn::test::writeText(store / "stale", "old");
    quarn::test::writeText(store / "recent", "new");
    ASSERT_TRUE(quarn::test::setModifiedTime(store / "stale", ::time(nullptr) - 8 * 24 * 3600));
    // As old as the stale file, but this blob is used by the next run, which must keep it. Age
    // alone doesn't decide.
    ASSERT_TRUE(quarn::test::setModifiedTime(blobs[0], ::time(nullptr) - 8 * 24 * 3600));
    plan.run(out);
    EXPECT_FALSE(fs::exists(store / "stale"));
    EXPECT_TRUE(fs::exists(store / "recent"));
    EXPECT_TRUE(fs::exists(blobs[0])) << "a blob this cook used stays";
}

TEST(CookRun, ACookOfAProjectFolderOpensScansPlansAndRuns) {
    quarn::test::TemporaryFolder tmp;
    const fs::path root = tmp.path() / "Game";
    // The name is there but empty, which makes the cook fall back on the folder's name, Game.
    quarn::test::writeText(root / "Project.json", R"({"format": "Quarn.Project", "name": "", "version": 1})");
    quarn::test::writeText(root / "Assets/Textures/wall.png", png(10));
    quarn::test::writeText(root / "Assets/Levels/a.scene", cookRunScene({"Textures/wall.png"}));
    const CookReport report = AssetCooker::cook(root, cookOptions({"Levels/a.scene"}), tmp.path() / "Out");
    // Named after the folder when the project has no name.
    EXPECT_EQ(report.packPath, (tmp.path() / "Out/Game.pack").string());
    EXPECT_EQ(report.imported, std::vector<std::string>{"Textures/wall.png"});
    // Opens the project anew from its folder, so the hit can only come from the cache the first
    // cook left on disk.
    const CookReport again = AssetCooker::cook(root, cookOptions({"Levels/a.scene"}), tmp.path() / "Out");
    EXPECT_EQ(again.fromCookCache, 1);
    EXPECT_EQ(quarn::test::readText(tmp.path() / "Out/Game.pack").size(), std::size_t(again.packBytes));
    try {
        AssetCooker::cook(root, cookOptions({"Levels/none.scene"}), tmp.path() / "Out");
        ADD_FAILURE() << "cooked a missing scene";
    } catch (const CookError& error) {
        EXPECT_EQ(error, CookError::sceneNotFound("Levels/none.scene"));
    }
}

/*
 * Follows a PieceLoader through the import of one map: it imports pieces on demand, remembers
 * successes and failures, logs the files it depended on, keeps results in a cache when the project
 * sets a cache folder, and removes its scratch folder at the end. A PieceTestProject supplies the
 * files and makes the loaders. Its shared state counts importer runs across loaders, which is how
 * a test tells a remembered or cached answer from a new import. The sceneNodes tests at the end
 * feed literal JSON to a static reader that skips what it cannot use.
 */
#include "EngineMeshBuild/GridMaps/PieceLoader.h"

#include "EngineAssets/GridMaps/GridMapPieceCache.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"
#include "EngineMeshBuildTests/GridMaps/PieceTestProject.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quarn;
using namespace quarn::piecetest;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> loaderBytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Gives a copy of the first record logged for a path relative to the assets folder, or nothing if
// the path was never logged.
std::optional<LibraryIndex::Dependency> loggedRecord(const PieceLoader& loader, std::string_view path) {
    for (const LibraryIndex::Dependency& record : loader.context().dependencyLog->all())
        if (record.path == path) return record;
    return std::nullopt;
}

/// The scene text of entities given as (id, parent or -1, extra JSON members).
std::string loaderScene(const std::vector<std::string>& entities) {
    std::string text = "{\"entities\":[";
    for (std::size_t i = 0; i < entities.size(); ++i) text += (i ? "," : "") + entities[i];
    return text + "]}";
}

} // namespace

TEST(PieceLoader, FillsItsTablesFromTheContextAndMakesNoFolder) {
    PieceTestProject p;
    const AssetID wall = p.add("Props/Wall.piece", "wall");
    test::TemporaryFolder temp;
    // The scratch path is settled when the loader is made, so TMPDIR has to point at the empty
    // folder before that. Being declared earlier, both outlive the loader and its destructor.
    test::ScopedEnvironment tmpdir("TMPDIR", temp.path().string());
    auto loader = p.loader();
    EXPECT_EQ(loader->assetsRoot(), p.assets);
    EXPECT_EQ(loader->paths().at(wall), "Props/Wall.piece");
    EXPECT_EQ(loader->scratch().parent_path(), temp.path());
    const std::string name = loader->scratch().filename().string();
    EXPECT_TRUE(name.starts_with("gridmap-"));
    // The prefix takes 8 characters and 36 more follow, 44 in all.
    EXPECT_EQ(name.size(), 8u + 36u);
    // No cache folder was set on the project, so the loader works without a cache.
    EXPECT_FALSE(loader->cache());
    // Up to here the scratch folder is only a name; nothing is created until a piece is imported.
    EXPECT_TRUE(test::folderNames(temp.path()).empty());
    // Nothing imported: clean-up has nothing to remove, and may run twice.
    loader->cleanUp();
    loader->cleanUp();
    EXPECT_TRUE(test::folderNames(temp.path()).empty());
}

TEST(PieceLoader, ImportsOnceAndRemembersFailuresWithoutRetry) {
    PieceTestProject p;
    const AssetID wall = p.add("Props/Wall.piece", "wall");
    const AssetID broken = p.add("Props/Broken.piece", "fail");
    auto loader = p.loader();
    const ImportedAsset* first = loader->imported(wall);
    ASSERT_TRUE(first);
    // The same pointer comes back, so a caller gets the stored asset and not a second import of
    // it.
    EXPECT_EQ(loader->imported(wall), first);
    EXPECT_EQ(p.state->runs, 1);
    EXPECT_FALSE(loader->imported(broken));
    EXPECT_FALSE(loader->imported(broken));
    // The failing piece ran once for two requests. A failed run counts like any other, so the wall
    // and the broken piece make 2, in importsRun as well.
    EXPECT_EQ(p.state->runs, 2);
    EXPECT_EQ(loader->importsRun(), 2);
    // No path, no importer for the extension: absent, nothing run.
    EXPECT_FALSE(loader->imported(AssetID(9, 9)));
    const AssetID text = p.add("Props/Notes.txt", "words");
    EXPECT_FALSE(loader->imported(text));
    EXPECT_EQ(p.state->runs, 2);
    // Failures are silent.
    EXPECT_TRUE(loader->context().warnings.empty());
}

// While the importer of this piece is running it asks the loader for the same piece. The inner
// request is answered with absent instead of starting another import, which would recurse without
// end, and the outer import still succeeds.
TEST(PieceLoader, APieceAskingForItselfGetsAbsentInside) {
    PieceTestProject p;
    const AssetID self = p.add("Props/Self.piece", "self");
    auto loader = p.loader();
    EXPECT_TRUE(loader->imported(self));
    EXPECT_EQ(p.state->innerAnswers, std::vector<bool>{false});
    EXPECT_EQ(p.state->runs, 1);
}

TEST(PieceLoader, GridMapsAreNeverPiecesInAnyCase) {
    PieceTestProject p;
    // The test importer claims "gridmap" too: the refusal comes first.
    const AssetID lower = p.add("Levels/Other.gridmap", "wall");
    const AssetID mixed = p.add("Levels/Mixed.GridMap", "wall");
    auto loader = p.loader();
    EXPECT_FALSE(loader->imported(lower));
    EXPECT_FALSE(loader->imported(mixed));
    // The map being imported is refused like any other map.
    EXPECT_FALSE(loader->imported(p.mapID));
    EXPECT_EQ(p.state->runs, 0);
    // The refusal comes before the source is looked at, so no dependency is logged. A missing
    // piece, by contrast, does leave a record.
    EXPECT_FALSE(loggedRecord(*loader, "Levels/Mixed.GridMap"));
}

TEST(PieceLoader, SidecarSettingsReachTheImporterAndTheCacheKey) {
    PieceTestProject p;
    // Has to be set before the loader is made; with it the loader has a cache to consult.
    p.cacheDirectory = p.tmp.path() / "Game/Library/Artifacts/map/cache";
    const AssetID plain = p.add("Props/Plain.piece", "plain");
    const AssetID scaled = p.add("Props/Scaled.piece", "scaled");
    const AssetID broken = p.add("Props/Broken.piece", "broken");
    AssetSidecar(scaled, "piece-test", AssetJSON::decodeFile<JSONValue>("{\"scale\": 3}")).write(p.assets / "Props/Scaled.piece.meta");
    // A sidecar that cannot be parsed does not fail the piece; it is imported with the default
    // settings, the same scale of 1 as a piece with no sidecar.
    p.sidecar("Props/Broken.piece", "{not json");
    auto loader = p.loader();
    ASSERT_TRUE(loader->imported(plain));
    ASSERT_TRUE(loader->imported(scaled));
    ASSERT_TRUE(loader->imported(broken));
    // Scales are listed in the order of the imports above: plain, scaled, broken.
    EXPECT_EQ(p.state->scales, (std::vector<double>{1.0, 3.0, 1.0}));

    const AnyAssetImporter importer(PieceTestImporter{p.state});
    auto keyOf = [&](const AssetID& id) { return loader->cache()->storedKey(id).value(); };
    // The key holds the normalized settings in canonical form, so a piece without a sidecar and
    // one with an unreadable sidecar share the same settings text, while a scale of 3 gives a
    // different one.
    EXPECT_EQ(keyOf(plain).settings, AssetJSON::canonical(importer.normalize(std::nullopt)));
    EXPECT_EQ(keyOf(broken).settings, keyOf(plain).settings);
    EXPECT_EQ(keyOf(scaled).settings, AssetJSON::canonical(importer.normalize(AssetJSON::decodeFile<JSONValue>("{\"scale\": 3}"))));
    EXPECT_EQ(keyOf(plain).source.path, "Props/Plain.piece");
    loader->cleanUp();

    // The next import of the map finds all three in the cache.
    auto again = p.loader();
    // The broken piece is deliberately not requested from this loader, which is what makes its
    // cache entry unused at clean-up.
    EXPECT_TRUE(again->imported(plain));
    EXPECT_TRUE(again->imported(scaled));
    // Still the three runs of the first loader: both answers came from the cache.
    EXPECT_EQ(p.state->runs, 3);
    EXPECT_EQ(again->cache()->hits(), 2);
    // A cache hit logs its source too. Without that, a map built from cached pieces would lose its
    // dependency on their files.
    EXPECT_TRUE(loggedRecord(*again, "Props/Scaled.piece"));
    again->cleanUp();
    // Clean-up drops the entry this import did not use.
    auto last = p.loader();
    EXPECT_FALSE(last->cache()->storedKey(broken));
    EXPECT_TRUE(last->cache()->storedKey(plain));
}

TEST(PieceLoader, RecordsMissingSourcesAndTheReadsOfFailedPieces) {
    PieceTestProject p;
    // Only listed, not added: the ID has a path, but there is no file behind it.
    const AssetID missing = p.listed("Props/Gone.piece");
    const AssetID reader = p.add("Props/Reader.piece", "reads:Extra.txt");
    test::writeText(p.assets / "Props/Extra.txt", "12345");
    auto loader = p.loader();
    EXPECT_FALSE(loader->imported(missing));
    EXPECT_EQ(p.state->runs, 0);
    ASSERT_TRUE(loggedRecord(*loader, "Props/Gone.piece"));
    // A size of -1 stands for an absent file, so the record differs from that of any file that
    // appears there later.
    EXPECT_EQ(loggedRecord(*loader, "Props/Gone.piece")->size, -1);

    // This importer reads Extra.txt and then yields no piece. The read is logged all the same,
    // with the 5 bytes of the file, because a change to that file could change the outcome.
    EXPECT_FALSE(loader->imported(reader));
    ASSERT_TRUE(loggedRecord(*loader, "Props/Extra.txt"));
    EXPECT_EQ(loggedRecord(*loader, "Props/Extra.txt")->size, 5);
    EXPECT_TRUE(loggedRecord(*loader, "Props/Reader.piece"));
}

TEST(PieceLoader, ScratchFolderIsPrivateAndGoesOnEveryExit) {
    PieceTestProject p;
    const AssetID wall = p.add("Props/Wall.piece", "wall");
    const AssetID broken = p.add("Props/Broken.piece", "fail");
    test::TemporaryFolder temp;
    test::ScopedEnvironment tmpdir("TMPDIR", temp.path().string());
    test::writeText(temp.path() / "outside.txt", "keep");

    {
        // The inner scope ends the loader's life before the folder is listed, so the check covers
        // the destructor too.
        auto loader = p.loader();
        // Someone holds the first name: it is left alone and a new one drawn.
        const fs::path taken = loader->scratch();
        // Created between the drawing of the name and the first import, which is when the loader
        // tries to make the folder.
        fs::create_directory(taken);
        ASSERT_TRUE(loader->imported(wall));
        // The name changes when the first is taken, so scratch() is asked again here; a path kept
        // from before the first import may be out of date.
        EXPECT_NE(loader->scratch(), taken);
        EXPECT_EQ(test::modeOf(loader->scratch()), 0700u);
        // Each piece writes into its own subfolder, named by its asset ID.
        EXPECT_EQ(p.state->artifactFolders.back(), loader->scratch() / wall.description());
        EXPECT_TRUE(fs::exists(loader->scratch() / wall.description() / "artifact.bin"));
        // A link inside goes as a link.
        fs::create_symlink(temp.path() / "outside.txt", loader->scratch() / "link");
        loader->cleanUp();
        loader->cleanUp();
        EXPECT_FALSE(fs::exists(loader->scratch()));
        EXPECT_TRUE(fs::is_directory(taken));
        // The link went with the folder, but its target was not followed: outside.txt lies beyond
        // the scratch folder and keeps its text.
        EXPECT_EQ(test::readText(temp.path() / "outside.txt"), "keep");
        // The loader did not make this folder and leaves it, so the test removes it before listing
        // what remains.
        fs::remove(taken);
    }
    EXPECT_EQ(test::folderNames(temp.path()), std::vector<std::string>{"outside.txt"});

    // A throwing piece import and no clean-up: the destructor removes it.
    {
        auto loader = p.loader();
        EXPECT_FALSE(loader->imported(broken));
        // A failed import leaves its artifacts in place until clean-up or destruction.
        EXPECT_TRUE(fs::exists(loader->scratch() / broken.description() / "artifact.bin"));
    }
    EXPECT_EQ(test::folderNames(temp.path()), std::vector<std::string>{"outside.txt"});
}

TEST(PieceLoader, BuiltinMeshesAndGeometry) {
    PieceTestProject p;
    const AssetID wall = p.add("Props/Wall.piece", "wall");
    auto loader = p.loader();
    const std::optional<AssetReference> cube = loader->builtinMesh("cube");
    ASSERT_TRUE(cube);
    // A builtin mesh is referenced as an object of the map's own asset, since it belongs to no
    // piece.
    EXPECT_EQ(*cube, AssetReference(p.mapID, "mesh/builtin cube"));
    EXPECT_EQ(loader->builtinMesh("cube"), cube);
    EXPECT_FALSE(loader->builtinMesh("Cube"));
    // Asking for cube twice registered it once, and the refused Cube, which differs only in case,
    // added nothing.
    ASSERT_EQ(loader->builtinMeshes().size(), 1u);
    EXPECT_EQ(loader->builtinMeshes()[0].name, "cube");

    ASSERT_TRUE(loader->geometry(*cube));
    EXPECT_EQ(*loader->geometry(*cube), *MeshGeometry::builtin(MeshHandle("cube")));
    // The map has no main mesh to fall back on, and sphere was never requested through
    // builtinMesh, so neither reference has geometry.
    EXPECT_FALSE(loader->geometry(AssetReference(p.mapID)));
    EXPECT_FALSE(loader->geometry(AssetReference(p.mapID, "mesh/builtin sphere")));
    // A piece's mesh: by id, or its main mesh without one.
    EXPECT_TRUE(loader->geometry(AssetReference(wall, "mesh/body")));
    EXPECT_TRUE(loader->geometry(AssetReference(wall)));
    EXPECT_FALSE(loader->geometry(AssetReference(wall, "mesh/other")));
    // All the geometry requests for the wall shared one import.
    EXPECT_EQ(p.state->runs, 1);
}

TEST(PieceLoader, MaterialReferences) {
    PieceTestProject p;
    const AssetID stone = p.add("Materials/Stone.material", "{}");
    auto loader = p.loader();
    const std::string digits = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string text;
        std::optional<AssetReference> expected;
        std::size_t warnings;
    };
    const AssetID parsed = AssetReference::parse("asset:" + digits)->asset;
    // A bare asset ID gets the object "material", while one written after # is kept. IDs are taken
    // as written: nothing here adds this one to the project, yet no warning comes. Paths work with
    // or without the Assets/ prefix, and spaces and tabs around the text are cut. Blank text means
    // no material and is silent; text that names something unresolvable warns once.
    const std::vector<Case> cases = {
        {"asset:" + digits, AssetReference(parsed, "material"), 0},
        {" \tasset:" + digits + "#material/glass ", AssetReference(parsed, "material/glass"), 0},
        {"Materials/Stone.material", AssetReference(stone, "material"), 0},
        {"Assets/Materials/Stone.material", AssetReference(stone, "material"), 0},
        {"  \t ", std::nullopt, 0},
        {"", std::nullopt, 0},
        {"Materials/Gone.material", std::nullopt, 1},
        {"asset:nothex", std::nullopt, 1},
    };
    for (const Case& c : cases) {
        // A fresh list for each case, so the count belongs to that case alone.
        std::vector<std::string> warnings;
        EXPECT_EQ(loader->materialReference(c.text, warnings), c.expected) << c.text;
        EXPECT_EQ(warnings.size(), c.warnings) << c.text;
    }
    std::vector<std::string> warnings;
    loader->materialReference(" Materials/Gone.material ", warnings);
    // The warning quotes the text with its outer spaces already cut.
    EXPECT_EQ(warnings, std::vector<std::string>{"no material asset 'Materials/Gone.material'"});
}

// Bad input gives an empty list here, where PieceLoader::entities gives an absent result. The
// cases go from text that is not JSON, through a missing or mistyped entities member, to elements
// that are not objects.
TEST(PieceLoaderSceneNodes, MalformedDataGivesNoNodes) {
    const PieceLoader::BuiltinResolver none = [](std::string_view) { return std::nullopt; };
    for (std::string text : {"", "not json", "[1,2]", "{}", "{\"entities\": 3}", "{\"entities\": {}}", "{\"entities\": [1, \"a\"]}"})
        EXPECT_TRUE(PieceLoader::sceneNodes(loaderBytes(text), none).empty()) << text;
}

TEST(PieceLoaderSceneNodes, ReadsNamesTransformsAndMeshes) {
    PieceTestProject p;
    auto loader = p.loader();
    // Captures the loader by reference, so the names resolved while reading are registered in its
    // builtin meshes.
    const PieceLoader::BuiltinResolver builtin = [&](std::string_view name) { return loader->builtinMesh(name); };
    const std::string ref = "asset:0123456789abcdef0123456789abcdef";
    // Six records give four nodes: the first has no id and the second has a text id, so both are
    // dropped and nodes[0] is the record with id 1.75.
    const std::string scene = loaderScene({
        R"({"components": {"Name": {"value": "No id"}}})",
        R"({"id": "7", "components": {"Name": {"value": "Text id"}}})",
        R"({"id": 1.75, "components": {"Transform": {"position": [1, "a", 2, 3], "rotation": [0, 0, 1], "scale": [2, 2, 2]},
             "MeshRenderer": {"mesh": "cube", "material": ")" + ref + R"(#material/m"}}})",
        R"({"id": 2, "components": {"Name": {"value": "Hidden"}, "MeshRenderer": {"isVisible": false, "mesh": ")" + ref + R"("}}})",
        R"({"id": 3, "components": {"Name": {"value": 5}, "MeshRenderer": {"mesh": "teapot", "material": ")" + ref + R"("}}})",
        R"({"id": 4, "components": {"Transform": {"position": [1, 2], "rotation": [0, 0.5, 0, 0.5]},
             "MeshRenderer": {"isVisible": true, "mesh": ")" + ref + R"(", "material": "stone"}}})",
    });
    const std::vector<PrefabNode> nodes = PieceLoader::sceneNodes(loaderBytes(scene), builtin);
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[0].name, "Node");
    // Entries that are not numbers are passed over: [1, "a", 2, 3] leaves 1, 2 and 3.
    EXPECT_EQ(nodes[0].transform.position, vec3(1, 2, 3));
    // Three numbers do not make a rotation, so the default stays. The position [1, 2] further down
    // falls back to zero in the same way.
    EXPECT_EQ(nodes[0].transform.rotation, Quat::identity);
    EXPECT_EQ(nodes[0].transform.scale, vec3(2, 2, 2));
    EXPECT_EQ(nodes[0].mesh, AssetReference(p.mapID, "mesh/builtin cube"));
    EXPECT_EQ(nodes[0].material, AssetReference::parse(ref + "#material/m"));
    EXPECT_EQ(nodes[1].name, "Hidden");
    // An invisible renderer costs the node its mesh but not its place in the tree.
    EXPECT_FALSE(nodes[1].mesh);
    EXPECT_FALSE(nodes[1].material);
    EXPECT_EQ(nodes[2].name, "Node");
    EXPECT_FALSE(nodes[2].mesh);
    // The material reference itself is valid, but with teapot unresolved there is no mesh, and the
    // material goes with it.
    EXPECT_FALSE(nodes[2].material);
    EXPECT_EQ(nodes[3].transform.position, vec3(0, 0, 0));
    EXPECT_EQ(nodes[3].transform.rotation, Quat(0, 0.5f, 0, 0.5f));
    EXPECT_EQ(nodes[3].mesh, AssetReference::parse(ref));
    // The reverse does not hold: stone is no asset reference, so the material is absent while the
    // mesh stays.
    EXPECT_FALSE(nodes[3].material);
    // Only cube was registered; the failed lookup of teapot left no entry.
    EXPECT_EQ(loader->builtinMeshes().size(), 1u);
}

TEST(PieceLoaderSceneNodes, ParentsDepthAndLoops) {
    const PieceLoader::BuiltinResolver none = [](std::string_view) { return std::nullopt; };
    // A chain of 70 below a root, a two-entity loop with a child, a node
    // whose parent is missing, and a self-parented node.
    std::vector<std::string> entities;
    for (int i = 0; i <= 70; ++i)
        entities.push_back("{\"id\": " + std::to_string(i) + (i ? ", \"parent\": " + std::to_string(i - 1) : "") + "}");
    entities.push_back(R"({"id": 100, "parent": 101})");
    entities.push_back(R"({"id": 101, "parent": 100})");
    entities.push_back(R"({"id": 102, "parent": 100})");
    entities.push_back(R"({"id": 200, "parent": 999, "components": {"Name": {"value": "Orphan"}}})");
    entities.push_back(R"({"id": 300, "parent": 300})");
    const std::vector<PrefabNode> nodes = PieceLoader::sceneNodes(loaderBytes(loaderScene(entities)), none);
    // The two roots are the chain's first node and the orphan, whose unknown parent is ignored.
    // The loop of 100 and 101, its child 102 and the self-parented 300 cannot be reached from any
    // root, so they are left out.
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[1].name, "Orphan");
    int depth = 0;
    for (const PrefabNode* n = &nodes[0]; !n->children.empty(); n = &n->children[0]) {
        ASSERT_EQ(n->children.size(), 1u);
        ++depth;
    }
    // Counts steps down from the root at depth 0, so ids 0 to 64 are kept, 65 levels in all, and
    // 65 to 70 are cut off.
    EXPECT_EQ(depth, 64);
}

TEST(PieceLoaderSceneNodes, RepeatedIdsAreOneNodeAndNeverMultiplySubtrees) {
    const PieceLoader::BuiltinResolver none = [](std::string_view) { return std::nullopt; };
    // Forty levels stay within the depth limit of 64, so it is not the cut that keeps this tree
    // small.
    std::vector<std::string> entities;
    // Every id twice, each level the child of the one above: read as a tree
    // of repeats this would hold 2^40 nodes.
    for (int i = 0; i < 40; ++i)
        for (int copy = 0; copy < 2; ++copy)
            entities.push_back("{\"id\": " + std::to_string(i) + (i ? ", \"parent\": " + std::to_string(i - 1) : "") +
                               ", \"components\": {\"Name\": {\"value\": \"n" + std::to_string(copy) + "\"}}}");
    const std::vector<PrefabNode> nodes = PieceLoader::sceneNodes(loaderBytes(loaderScene(entities)), none);
    ASSERT_EQ(nodes.size(), 1u);
    // The later record wins.
    EXPECT_EQ(nodes[0].name, "n1");
    // Both records of id 1 name parent 0, yet the root has one child, so the levels do not double.
    ASSERT_EQ(nodes[0].children.size(), 1u);
}

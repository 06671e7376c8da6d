// Whole grid-map imports: through a real asset database over the crypt
// project (glTF, OBJ, mesh-build, scene-prefab and variant pieces), and
// straight through the importer for the limits and the colliders.
#include "EngineMeshBuild/GridMaps/GridMapImporter.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineMeshBuild/Import/RegisterImporters.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace quarn {
namespace {

// A piece importer that counts its runs and, for "throwingpiece" files, notes
// whether the loader's scratch folder exists while it runs, then fails.
std::atomic<int> gridCountedRuns{0};
// Neither counter is reset between tests, so a test has to compare with a value it read earlier or
// ask for at least one; an exact number would depend on which tests ran before.
std::atomic<int> gridScratchSeenWhileThrowing{0};

// Looks at the direct entries of the temporary directory, not below them. With the error_code
// overload a directory that can't be opened gives an empty range, so false means either no such
// folder or no listing.
bool gridScratchPresent() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ec))
        if (entry.path().filename().string().starts_with("gridmap-")) return true;
    return false;
}

// The file's extension decides the outcome and its text is never read: a .countedpiece file gives
// the same triangle whatever it holds, a .throwingpiece file always throws.
struct GridCountedPieceImporter {
    using Settings = NoImportSettings;
    std::string name() const { return "grid-test-piece"; }
    std::vector<std::string> fileExtensions() const { return {"countedpiece", "throwingpiece"}; }
    int64_t version() const { return 1; }
    ImportedAsset importAsset(ImportContext& context, const Settings&) const {
        if (context.assetPath.ends_with(".throwingpiece")) {
            // The look has to come before the throw, while the import that asked for this piece is
            // still under way. The counter goes up only when the folder is there, so a run outside
            // any grid-map import leaves it alone.
            if (gridScratchPresent()) ++gridScratchSeenWhileThrowing;
            throw std::runtime_error("this piece always fails");
        }
        // Counted after the throwing branch, so a failed piece never adds to the number and the
        // cache test can compare it before and after a reimport.
        ++gridCountedRuns;
        MeshGeometry g;
        // Three corners of a right triangle in the plane z = 0, counterclockwise seen from +z,
        // which agrees with the normal (0, 0, 1) given to each vertex.
        for (vec3 p : {vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0)})
            g.vertices.emplace_back(p, vec3(0, 0, 1), vec2(0, 0), vec4(1, 0, 0, 1));
        g.indices = {0, 1, 2};
        ImportedAsset asset;
        asset.add("mesh/tri", "tri", AssetObject::mesh(std::move(g)));
        // The main id must be the id the mesh was added under two lines up, since that string is
        // the only link between them.
        asset.main = "mesh/tri";
        return asset;
    }
};

// The initialiser runs with the file's other globals, before any test body, so both providers are
// registered by the time GridImportProject asks for AssetImporterRegistry::builtIn(). The bool
// carries no information; it exists so that the lambda has something to initialise.
const bool gridImportersInstalled = [] {
    AssetImporterRegistry::addBuiltInProvider(quarn_engineMeshBuild_registerImporters);
    AssetImporterRegistry::addBuiltInProvider(
        [](AssetImporterRegistry& r) { r.registerImporter(GridCountedPieceImporter{}); });
    return true;
}();

// Points the temporary directory at a folder of the test's own while alive,
// so the scratch folder can be watched without seeing other processes'.
struct GridPrivateTemp {
    // The folder is a member, so it exists before the constructor body points TMPDIR at it, and it
    // is removed after the destructor body has put the old value back. On POSIX systems
    // std::filesystem::temp_directory_path reads TMPDIR, which is how gridScratchPresent ends up
    // looking here.
    test::TemporaryFolder folder;
    std::optional<std::string> previous;
    GridPrivateTemp() {
        // The value is copied into a string before setenv runs, because the pointer from getenv
        // may no longer be valid once the variable changes. The optional stays empty when the
        // variable was not set at all.
        if (const char* t = std::getenv("TMPDIR")) previous = t;
        ::setenv("TMPDIR", folder.path().c_str(), 1);
    }
    // An unset variable is unset again rather than set to an empty string, since the two are
    // different states for whoever reads TMPDIR next.
    ~GridPrivateTemp() {
        if (previous) ::setenv("TMPDIR", previous->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
};

// The order of the members matters: the project is created inside tmp and the database is opened
// over the project, and members are built in the order they are declared and destroyed in reverse.
// The report starts empty; each test stores the result of refresh or reimport in it, and
// warnings() reads whatever was stored last.
struct GridImportProject {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    AssetDatabase db{project, AssetImporterRegistry::builtIn()};
    AssetScanReport report;

    // Works on a copy, so imports write nothing beside the fixtures. Call it before refresh, and
    // before writing files of the same names: without an overwrite option, copy throws when a
    // target file already exists.
    void copyCrypt() {
        std::filesystem::copy(std::filesystem::path(QUARN_FIXTURES_DIR) / "MeshBuild/GridMaps/Crypt/Assets",
                              project.root / "Assets", std::filesystem::copy_options::recursive);
    }
    void write(const std::string& path, const std::string& text) { test::writeText(project.root / "Assets" / path, text); }
    // The path is relative to Assets, as in write(). The database must already know it, so refresh
    // comes first for files a test has just written.
    AssetID id(const std::string& path) const { return db.idForPath(path).value(); }
    // Picks one file's warnings out of the whole report and cuts off the path. For
    // "Levels/Hall.gridmap" the entry "Levels/Hall.gridmap: piece 'Bad': ..." becomes "piece
    // 'Bad': ...". Order and repeats are kept, so comparing with an exact list also shows a
    // warning given twice.
    std::vector<std::string> warnings(std::string_view path) const {
        std::vector<std::string> out;
        const std::string prefix = std::string(path) + ": ";
        for (const std::string& w : report.warnings)
            if (w.starts_with(prefix)) out.push_back(w.substr(prefix.size()));
        return out;
    }
    // The ids come back in the order the record holds them, which the crypt test relies on when it
    // looks at the last one. The asset must have a record; the pointer is used unchecked.
    std::vector<std::string> objectIDs(const AssetID& asset) const {
        std::vector<std::string> ids;
        for (const AssetObjectInfo& o : db.record(asset)->objects) ids.push_back(o.id);
        return ids;
    }
};

// Searches direct children and returns the first match, which matters where two placements share a
// name. The pointer leads into the node passed in, so the tree has to outlive it.
const PrefabNode* gridChild(const PrefabNode& node, std::string_view name) {
    for (const PrefabNode& child : node.children)
        if (child.name == name) return &child;
    return nullptr;
}

// Keeps order and duplicates, so one comparison checks how many children there are, their names
// and how they are sorted.
std::vector<std::string> gridChildNames(const PrefabNode& node) {
    std::vector<std::string> names;
    for (const PrefabNode& child : node.children) names.push_back(child.name);
    return names;
}

// The importer run by hand on a project file, for what a database import
// would make slow (hundreds of thousands of nodes written as artifacts).
struct GridDirectImport {
    GridImportProject p;
    std::vector<std::string> warnings;

    // Each call replaces the stored warnings instead of adding to them, so a test can run a second
    // map on the same project and expect an empty list.
    ImportedAsset run(const std::string& path, const GridMapImporter& importer = {}) {
        // The refresh must come first: it gives the files just written their ids, and both
        // p.id(path) and the path table in the context below are read from the database after it.
        p.report = p.db.refresh();
        ImportContext context(p.id(path), p.project.root / "Assets" / path, path, p.tmp.path() / "artifacts",
                              std::nullopt, AssetPathTable(p.db.assetsByPath()));
        ImportedAsset asset = importer.importAsset(context, {});
        // Copied out because the context is a local that ends with this call.
        warnings = context.warnings;
        return asset;
    }
    // The reference leads into the asset passed in, so callers keep that asset in a named local
    // while they use it. A prefab without roots makes at(0) throw.
    const PrefabNode& root(const ImportedAsset& asset) const {
        return asset.object(asset.main, AssetKind::prefab)->value.prefab()->roots.at(0);
    }
};

// The two strings are pasted unescaped between brackets, so they must be comma-separated JSON
// objects; empty strings give empty lists. Cells measure 2 by 3 by 2 and a chunk spans 4 cells, so
// cell x 3 lies in chunk 0, x 4 in chunk 1 and x -1 in chunk -1.
std::string gridMapText(const std::string& pieces, const std::string& cells, bool collider = true) {
    return R"({"cellSize": [2, 3, 2], "chunkSize": 4, "collider": )" + std::string(collider ? "true" : "false") +
           R"(, "pieces": [)" + pieces + R"(], "cells": [)" + cells + "]}";
}

const char* const gridTriangleOBJ = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// ---- The crypt ---------------------------------------------------------------

TEST(GridMapImportTests, TheCryptImportsEveryKindOfPieceWithoutWarnings) {
    // Declared before the project so that it is destroyed after it, and TMPDIR still points at the
    // private folder for the project's whole life.
    GridPrivateTemp temp;
    GridImportProject p;
    p.copyCrypt();
    p.report = p.db.refresh();
    const AssetID crypt = p.id("Levels/Crypt.gridmap");
    // The streamed message is evaluated only when the expectation fails, so errors[0] is not
    // touched on an empty list.
    EXPECT_TRUE(p.report.errors.empty()) << p.report.errors[0].message;
    EXPECT_EQ(p.warnings("Levels/Crypt.gridmap"), std::vector<std::string>{});

    // Mirrored meshes first, in the order they were needed, then the
    // built-in meshes, then the prefab.
    const std::vector<std::string> ids = p.objectIDs(crypt);
    // Stops the test on an empty list, because back() on the next line needs at least one element.
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.back(), "prefab/Crypt");
    // These three are looked for anywhere in the list; of the order described above, only the
    // prefab's place at the end is checked.
    EXPECT_NE(std::find(ids.begin(), ids.end(), "mesh/builtin cube"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "mesh/Wall mirrored"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "mesh/Pillar mirrored"), ids.end());

    const std::shared_ptr<const PrefabAsset> prefab = p.db.prefab(AssetReference(crypt));
    ASSERT_TRUE(prefab);
    const PrefabNode& root = prefab->roots.at(0);
    EXPECT_EQ(root.name, "Crypt");
    EXPECT_EQ(gridChildNames(root), (std::vector<std::string>{"Floor 0", "Floor 1"}));
    const PrefabNode& ground = root.children[0];
    // Chunk names are the column, then the row. The crypt brings its own chunk size, not the 4 of
    // gridMapText: cell 5,0,5 is expected in chunk 0_0 below, so a chunk there is at least 6 cells
    // wide.
    EXPECT_EQ(gridChildNames(ground), (std::vector<std::string>{"Chunk -1_0", "Chunk 0_0", "Chunk 1_0"}));
    const PrefabNode& middle = ground.children[1];
    for (const char* name : {"Wall 0,0,0", "Wall 1,0,0", "Wall 2,0,0", "Pillar 0,0,2", "Door 3,0,0", "Altar 5,0,5"})
        EXPECT_TRUE(gridChild(middle, name)) << name;
    // The collider sits on the chunk node and not on the nodes of its pieces, so one triangle mesh
    // serves the whole chunk.
    ASSERT_TRUE(middle.collider);
    EXPECT_TRUE(middle.collider->as<ColliderShape::TriangleMesh>());

    // The glTF wall and the altar scene collapse to one mesh node each; the
    // mirrored ones draw mirrored meshes.
    const PrefabNode* wall = gridChild(middle, "Wall 0,0,0");
    ASSERT_TRUE(wall && wall->mesh);
    // Compares the asset alone and leaves open which mesh id inside the glTF file the node names.
    // The mirrored wall on the next line is compared in full, because its mesh is an object of the
    // map itself.
    EXPECT_EQ(wall->mesh->asset, p.id("Models/Wall.gltf"));
    EXPECT_EQ(gridChild(middle, "Wall 2,0,0")->mesh, AssetReference(crypt, "mesh/Wall mirrored"));
    const PrefabNode* altar = gridChild(middle, "Altar 5,0,5");
    ASSERT_TRUE(altar);
    EXPECT_EQ(altar->mesh, AssetReference(crypt, "mesh/Altar mirrored"));
    EXPECT_TRUE(altar->children.empty());

    // The shrine is the altar through three variants: its scale is the last.
    const PrefabNode& upper = root.children[1].children.at(0);
    EXPECT_FALSE(upper.collider);  // the shrine asks for none
    const PrefabNode* shrine = gridChild(upper, "Shrine 6,1,6");
    ASSERT_TRUE(shrine);
    // One plain mesh under the root: placed as a single mesh node.
    EXPECT_EQ(shrine->mesh, AssetReference(crypt, "mesh/builtin cube"));
    EXPECT_NEAR(shrine->transform.scale.x, 1.5f, 1e-5f);
    EXPECT_NEAR(shrine->transform.scale.y, 4, 1e-5f);

    // The direct reference to the pillar's mesh, unscaled and mirrored.
    const PrefabNode* post = gridChild(ground.children[0], "Post -1,0,0");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->mesh, AssetReference(p.id("Models/Pillar.obj"), "mesh/Pillar"));
    // Its mirrored copy is the one the pillar made first.
    EXPECT_EQ(gridChild(ground.children[0], "Post -1,0,1")->mesh, AssetReference(crypt, "mesh/Pillar mirrored"));
    // One id starting with "mesh/P" means the post added no "mesh/Post mirrored" and no second
    // pillar copy: mirrored meshes are shared by source mesh, not made for each piece.
    EXPECT_EQ(std::count_if(ids.begin(), ids.end(), [](const std::string& id) { return id.starts_with("mesh/P"); }), 1);

    // Meaningful because TMPDIR is private here; in a shared temporary directory another process's
    // folder could match the same prefix.
    EXPECT_FALSE(gridScratchPresent());
}

TEST(GridMapImportTests, ASecondImportTakesItsPiecesFromTheCacheAndTheScratchFolderNeverStays) {
    GridPrivateTemp temp;
    GridImportProject p;
    p.write("Pieces/a.countedpiece", "a");
    p.write("Pieces/b.throwingpiece", "b");
    // One good and one failing piece in the same map, so the test also shows that a failing piece
    // costs a warning and its own placement, while the map and its other pieces still import.
    p.write("Levels/Hall.gridmap",
            gridMapText(R"({"name": "Tri", "asset": "Pieces/a.countedpiece"},
                           {"name": "Bad", "asset": "Pieces/b.throwingpiece"})",
                        R"({"at": [0, 0, 0], "piece": "Tri"}, {"at": [1, 0, 0], "piece": "Bad"})"));
    p.report = p.db.refresh();
    const AssetID hall = p.id("Levels/Hall.gridmap");
    EXPECT_EQ(p.warnings("Levels/Hall.gridmap"),
              std::vector<std::string>{"piece 'Bad': 'Pieces/b.throwingpiece' can't be imported"});
    // How often the first refresh runs the piece importer is left open beyond once at least; what
    // counts is that the reimport below adds nothing to this number.
    const int runs = gridCountedRuns.load();
    EXPECT_GE(runs, 1);

    // Storing the new report drops the first one, so the warning checked below must have been
    // given again by this second import.
    p.report = p.db.reimport(hall);
    EXPECT_EQ(gridCountedRuns.load(), runs);  // the piece came from the cache
    EXPECT_TRUE(gridChild(p.db.prefab(AssetReference(hall))->roots[0].children[0].children[0], "Tri 0,0,0"));
    EXPECT_EQ(p.warnings("Levels/Hall.gridmap"),
              std::vector<std::string>{"piece 'Bad': 'Pieces/b.throwingpiece' can't be imported"});
    // The failing piece ran inside the scratch folder; nothing is left.
    EXPECT_GE(gridScratchSeenWhileThrowing.load(), 1);
    EXPECT_FALSE(gridScratchPresent());
}

TEST(GridMapImportTests, UndecodableMapsFailWithTheDecodersTextAndNothingElse) {
    // Three ways to fail: text that isn't JSON, a cells field of the wrong type, and a list where
    // the map object should be. Each gets a fresh project, so the single error counted belongs to
    // that one text.
    for (const char* text : {"not json {", R"({"cells": 3})", "[1]"}) {
        GridImportProject p;
        p.write("Levels/Bad.gridmap", text);
        p.report = p.db.refresh();
        ASSERT_EQ(p.report.errors.size(), 1u) << text;
        EXPECT_NE(p.report.errors[0].message.find("not a grid map: "), std::string::npos) << text;
        EXPECT_TRUE(p.report.warnings.empty()) << text;
    }
}

// ---- Prototypes through whole imports ----------------------------------------

TEST(GridMapImportTests, PiecesThatResolveToNothingWarnOnceAndArePlacedNowhere) {
    GridDirectImport d;
    d.p.write("Props/Crate.obj", gridTriangleOBJ);
    // The unusual capitals in the extension show that a grid map is recognised as a piece whatever
    // the case of its ending.
    d.p.write("Levels/Other.GridMap", gridMapText("", ""));
    d.p.write("Props/Card.material", R"({"color": [1, 1, 1, 1]})");
    d.p.write("Levels/Map.gridmap",
              gridMapText(R"({"name": "Blank", "asset": " \t "},
                             {"name": "Nested", "asset": "Levels/Other.GridMap"},
                             {"name": "Gone", "asset": "Levels/Gone.gridmap"},
                             {"name": "Crate", "asset": "Assets/Props/Crate.obj"},
                             {"name": "Same", "asset": "Props/Crate.obj", "material": "Props/None.material"},
                             {"name": "Flat", "asset": "Props/Card.material"},
                             {"name": "Bent", "asset": "asset:nonsense"})",
                          [] {
                              std::string cells;
                              // Writes 100 cells for each of five pieces, 500 in all, so a warning
                              // given per placement instead of per piece would show at once. The
                              // separator is left out before the first cell because a leading
                              // comma would break the JSON.
                              for (int i = 0; i < 100; ++i)
                                  for (const char* piece : {"Blank", "Nested", "Gone", "Flat", "Bent"})
                                      cells += std::string(cells.empty() ? "" : ", ") + R"({"at": [)" +
                                               std::to_string(i) + R"(, 0, 0], "piece": ")" + piece + R"("})";
                              return cells + R"(, {"at": [0, 0, 1], "piece": "Crate"}, {"at": [1, 0, 1], "piece": "Same"})";
                          }()));
    const ImportedAsset asset = d.run("Levels/Map.gridmap");
    EXPECT_EQ(d.warnings, (std::vector<std::string>{
                              "piece 'Blank' has no asset",
                              "piece 'Nested': a grid map can't be a piece",
                              "piece 'Gone': no asset 'Levels/Gone.gridmap'",
                              "piece 'Flat': 'Props/Card.material' isn't a model, mesh build or prefab",
                              "piece 'Bent': no asset 'asset:nonsense'",
                          }));
    // The path with and without "Assets/" names the same piece.
    const PrefabNode& chunk = d.root(asset).children.at(0).children.at(0);
    // Cells x 0 to 3 of the unresolved pieces fall in this same chunk, so a count of 2 shows that
    // they left no nodes, not even empty ones.
    ASSERT_EQ(chunk.children.size(), 2u);
    EXPECT_EQ(chunk.children[0].mesh, chunk.children[1].mesh);
    EXPECT_EQ(chunk.children[0].mesh->asset, d.p.id("Props/Crate.obj"));
}

TEST(GridMapImportTests, ADirectReferenceWithoutSubAssetNamesItsMesh) {
    // No asset in the project has this id. A reference written as "asset:" and an id is taken as
    // it stands, without a lookup, so a missing target gives no warning, while a missing material
    // given by path does. The collider is "none" because nothing could supply triangles.
    GridDirectImport d;
    d.p.write("Levels/Map.gridmap",
              gridMapText(R"({"name": "Direct", "asset": "asset:0000000000000000000000000000abcd", "collider": "none",
                              "material": "asset:0000000000000000000000000000abce"},
                             {"name": "Painted", "asset": "asset:0000000000000000000000000000abcd#mesh/x",
                              "collider": "none", "material": "Props/Missing.material"})",
                          R"({"at": [0, 0, 0], "piece": "Direct"}, {"at": [1, 0, 0], "piece": "Painted"})"));
    const ImportedAsset asset = d.run("Levels/Map.gridmap");
    EXPECT_EQ(d.warnings, std::vector<std::string>{"no material asset 'Props/Missing.material'"});
    const PrefabNode& chunk = d.root(asset).children.at(0).children.at(0);
    const AssetID target = *AssetID::parse("0000000000000000000000000000abcd");
    // With no "#" part the mesh id falls back to plain "mesh", and the material on the next line
    // to "material"; a written "#mesh/x" is kept unchanged.
    EXPECT_EQ(chunk.children[0].mesh, AssetReference(target, "mesh"));
    EXPECT_EQ(chunk.children[0].material, AssetReference(*AssetID::parse("0000000000000000000000000000abce"), "material"));
    EXPECT_EQ(chunk.children[1].mesh, AssetReference(target, "mesh/x"));
    // A material that isn't found leaves the field empty, and the piece is still placed.
    EXPECT_FALSE(chunk.children[1].material);
}

// ---- The importer --------------------------------------------------------------

TEST(GridMapImportTests, CollidersFollowEachPiecesChoice) {
    // The same triangle is used under each collider choice, then an id that nothing serves stands
    // for pieces whose triangles can't be read. Each case has its own chunk, so each chunk's
    // collider shows the effect of one choice.
    GridDirectImport d;
    d.p.write("Props/Tri.obj", gridTriangleOBJ);
    d.p.write("Levels/Map.gridmap",
              gridMapText(R"({"name": "AutoTri", "asset": "Props/Tri.obj", "collider": "auto"},
                             {"name": "BoxTri", "asset": "Props/Tri.obj", "collider": "box"},
                             {"name": "NoneTri", "asset": "Props/Tri.obj", "collider": "none"},
                             {"name": "MeshTri", "asset": "Props/Tri.obj", "collider": "mesh"},
                             {"name": "AutoLost", "asset": "asset:0000000000000000000000000000abcd", "collider": "auto"},
                             {"name": "MeshLost", "asset": "asset:0000000000000000000000000000abcd", "collider": "mesh"},
                             {"name": "MeshLost2", "asset": "asset:0000000000000000000000000000abcd#m", "collider": "mesh"})",
                          // One chunk per case: chunk size 4 cells along x.
                          R"({"at": [0, 0, 0], "piece": "AutoTri"},
                             {"at": [4, 0, 0], "piece": "BoxTri"},
                             {"at": [8, 0, 0], "piece": "NoneTri"}, {"at": [9, 0, 0], "piece": "NoneTri"},
                             {"at": [12, 0, 0], "piece": "MeshTri"},
                             {"at": [16, 0, 0], "piece": "AutoLost"},
                             {"at": [20, 0, 0], "piece": "MeshLost"}, {"at": [21, 0, 0], "piece": "MeshLost"},
                             {"at": [22, 0, 0], "piece": "MeshLost2"})"));
    const ImportedAsset asset = d.run("Levels/Map.gridmap");
    // AutoLost is absent because auto falls back to a box when there are no triangles. MeshLost is
    // placed twice and warns once.
    EXPECT_EQ(d.warnings, (std::vector<std::string>{
                              "piece 'MeshLost': its triangles can't be read for a mesh collider",
                              "piece 'MeshLost2': its triangles can't be read for a mesh collider",
                          }));
    const PrefabNode& floor = d.root(asset).children.at(0);
    ASSERT_EQ(floor.children.size(), 6u);
    // Gives null both for a chunk without a collider and for one of another shape, so each use of
    // the pointer below follows an ASSERT on it.
    const auto triangles = [&](std::size_t chunk) -> const ColliderShape::TriangleMesh* {
        const PrefabNode& c = floor.children[chunk];
        return c.collider ? c.collider->as<ColliderShape::TriangleMesh>() : nullptr;
    };
    ASSERT_TRUE(triangles(0));
    EXPECT_EQ(triangles(0)->indices->size(), 3u);  // auto with triangles: only them
    ASSERT_TRUE(triangles(1));
    // A box has 8 corners and 6 faces of two triangles each, so 12 triangles and 36 indices,
    // against the 3 indices of the piece's own triangle.
    EXPECT_EQ(triangles(1)->vertices->size(), 8u);  // box even with triangles
    EXPECT_EQ(triangles(1)->indices->size(), 36u);
    EXPECT_FALSE(triangles(2));  // none only
    ASSERT_TRUE(triangles(3));
    EXPECT_EQ(triangles(3)->indices->size(), 3u);
    ASSERT_TRUE(triangles(4));
    EXPECT_EQ(triangles(4)->indices->size(), 36u);  // auto without triangles: its box
    EXPECT_FALSE(triangles(5));  // mesh without triangles: nothing

    // With the map's switch off nothing is gathered or warned.
    d.p.write("Levels/Off.gridmap", gridMapText(R"({"name": "MeshLost", "asset": "asset:0000000000000000000000000000abcd",
                                                    "collider": "mesh"}, {"name": "BoxTri", "asset": "Props/Tri.obj",
                                                    "collider": "box"})",
                                                R"({"at": [0, 0, 0], "piece": "MeshLost"}, {"at": [1, 0, 0], "piece": "BoxTri"})",
                                                false));
    const ImportedAsset off = d.run("Levels/Off.gridmap");
    EXPECT_TRUE(d.warnings.empty());
    EXPECT_FALSE(d.root(off).children.at(0).children.at(0).collider);
}

// Whether every node transform under `node` and every chunk collider vertex
// is finite.
bool gridAllFinite(const PrefabNode& node) {
    // Walks the tree with its own stack instead of recursion. The pointers lead into the tree
    // itself, which is not changed during the walk, and the visiting order doesn't matter to the
    // answer.
    std::vector<const PrefabNode*> stack{&node};
    while (!stack.empty()) {
        const PrefabNode& n = *stack.back();
        stack.pop_back();
        const Transform& t = n.transform;
        if (!isFinite(t.position) || !isFinite(t.scale) || !isFinite(t.rotation.imaginary()) ||
            !std::isfinite(t.rotation.w()))
            return false;
        // Looks inside triangle meshes only; a collider of another shape is passed over.
        if (n.collider)
            if (const auto* mesh = n.collider->as<ColliderShape::TriangleMesh>())
                for (const vec3& v : *mesh->vertices)
                    if (!isFinite(v)) return false;
        for (const PrefabNode& child : n.children) stack.push_back(&child);
    }
    return true;
}

// The engine's JSON reads "nan" and "inf" as numbers: a piece whose scale,
// rotation, offset or size holds one warns once, naming the file, the piece
// and the field, and is placed with the field's default.
TEST(GridMapImportTests, NonFinitePieceFieldsWarnOnceAndTakeTheirDefaults) {
    // The expected position (1, 0, 1) is the middle of cell 0,0,0 in x and z, half of the 2 by 2
    // footprint, at floor height. The offset case also sets a scale of 2 and expects to keep it: a
    // bad field falls back alone and leaves its neighbours as written.
    const struct {
        const char* fields;
        const char* warning;
        vec3 position, scale;
    } cases[] = {
        {R"("scale": ["nan", 1, 1])", "scale is not finite; [1, 1, 1] is used", {1, 0, 1}, {1, 1, 1}},
        {R"("scale": [2, "inf", 2])", "scale is not finite; [1, 1, 1] is used", {1, 0, 1}, {1, 1, 1}},
        {R"("rotation": "inf")", "rotation is not finite; 0 is used", {1, 0, 1}, {1, 1, 1}},
        {R"("offset": [0, "nan", 0], "scale": [2, 2, 2])", "offset is not finite; [0, 0, 0] is used", {1, 0, 1},
         {2, 2, 2}},
        {R"("size": ["inf", 1, 1], "collider": "box")",
         "size is not finite; its footprint's extent is used for those sides", {1, 0, 1}, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        GridImportProject p;
        p.write("Props/Tri.obj", gridTriangleOBJ);
        // The piece is placed twice, the second time flipped, so the mirrored path meets the bad
        // field as well and the warning still has to come just once.
        p.write("Levels/Map.gridmap", gridMapText(std::string(R"({"name": "Odd", "asset": "Props/Tri.obj", )") +
                                                      c.fields + "}",
                                                  R"({"at": [0, 0, 0], "piece": "Odd"},
                                                     {"at": [1, 0, 0], "piece": "Odd", "flipX": true})"));
        // Goes through the database rather than GridDirectImport, so the nodes checked below come
        // from the prefab that the database hands out.
        p.report = p.db.refresh();
        ASSERT_TRUE(p.report.errors.empty()) << c.fields << ": " << p.report.errors[0].message;
        EXPECT_EQ(p.warnings("Levels/Map.gridmap"), std::vector<std::string>{"piece 'Odd': " + std::string(c.warning)})
            << c.fields;
        const std::shared_ptr<const PrefabAsset> prefab = p.db.prefab(AssetReference(p.id("Levels/Map.gridmap")));
        ASSERT_TRUE(prefab) << c.fields;
        EXPECT_TRUE(gridAllFinite(prefab->roots.at(0))) << c.fields;
        const PrefabNode& chunk = prefab->roots.at(0).children.at(0).children.at(0);
        ASSERT_EQ(chunk.children.size(), 2u) << c.fields;
        EXPECT_EQ(chunk.children[0].transform.position, c.position) << c.fields;
        EXPECT_EQ(chunk.children[0].transform.scale, c.scale) << c.fields;
        ASSERT_TRUE(chunk.collider) << c.fields;
    }
}

// Finite fields whose products leave the float range place nothing.
TEST(GridMapImportTests, PiecesPlacedPastTheFloatRangeAreLeftOutWithAWarning) {
    // 3e38 fits in a float, whose limit is about 3.4e38, so each field passes as finite. Scaling
    // the triangle's corner at x = 1 gives 3e38, and adding an offset of 3e38 gives 6e38, which is
    // past the limit.
    GridDirectImport d;
    d.p.write("Props/Tri.obj", gridTriangleOBJ);
    d.p.write("Levels/Map.gridmap",
              gridMapText(R"({"name": "Huge", "asset": "Props/Tri.obj", "scale": [3e38, 3e38, 3e38],
                              "offset": [3e38, 0, 3e38]}, {"name": "Fine", "asset": "Props/Tri.obj"})",
                          R"({"at": [0, 0, 0], "piece": "Huge"}, {"at": [1, 0, 0], "piece": "Huge", "rotation": 90},
                             {"at": [2, 0, 0], "piece": "Fine"})"));
    const ImportedAsset asset = d.run("Levels/Map.gridmap");
    EXPECT_EQ(d.warnings, std::vector<std::string>{"piece 'Huge': its placements overflow and are left out"});
    const PrefabNode& root = d.root(asset);
    EXPECT_TRUE(gridAllFinite(root));
    // All three cells lie in chunk 0_0, so the overflowing placements disappear one by one and
    // don't take the chunk or their neighbour with them.
    EXPECT_EQ(gridChildNames(root.children.at(0).children.at(0)), std::vector<std::string>{"Fine 2,0,0"});
}

TEST(GridMapImportTests, ChunksAndFloorsAreOrderedAndNamedByTheirSignedKeys) {
    GridDirectImport d;
    d.p.write("Props/Tri.obj", gridTriangleOBJ);
    // The cells are listed out of order on purpose of the check: x 20 over 4 is chunk 5, z 4 is
    // row 1, and x -1 is chunk -1, which division rounding toward zero would put in chunk 0. Level
    // y -2 gives its own floor.
    d.p.write("Levels/Map.gridmap",
              gridMapText(R"({"name": "T", "asset": "Props/Tri.obj", "collider": "none"})",
                          R"({"at": [0, 0, 4], "piece": "T"}, {"at": [20, 0, 0], "piece": "T"},
                             {"at": [-1, 0, 0], "piece": "T"}, {"at": [0, -2, 0], "piece": "T"},
                             {"at": [3, 0, 0], "piece": "T"}, {"at": [3, 0, 0], "piece": "T", "layer": "props"})"));
    const ImportedAsset asset = d.run("Levels/Map.gridmap");
    const PrefabNode& root = d.root(asset);
    EXPECT_EQ(root.name, "Map");
    EXPECT_EQ(asset.main, "prefab/Map");
    // Floors are sorted as numbers, and a level without placements gets no node: there is no
    // "Floor -1" between these two.
    EXPECT_EQ(gridChildNames(root), (std::vector<std::string>{"Floor -2", "Floor 0"}));
    // Row (z) before column (x): (x 5, z 0) comes before (x 0, z 1).
    EXPECT_EQ(gridChildNames(root.children[1]),
              (std::vector<std::string>{"Chunk -1_0", "Chunk 0_0", "Chunk 5_0", "Chunk 0_1"}));
    // Two placements on one cell give two nodes of one name.
    EXPECT_EQ(gridChildNames(root.children[1].children[1]), (std::vector<std::string>{"T 3,0,0", "T 3,0,0"}));
    // Root, floor and chunk keep the identity transform, so the position on a piece's node is
    // already its position in the map.
    for (const PrefabNode* n : {&root, &root.children[0], &root.children[1].children[0]}) EXPECT_EQ(n->transform, Transform());
}

TEST(GridMapImportTests, AtMostTwoHundredThousandPlacementsAreKept) {
    // Tests both sides of the limit: with 200000 cells the last one is still kept, with 200001 it
    // is the first to be dropped.
    for (const std::size_t count : {std::size_t(200000), std::size_t(200001)}) {
        GridDirectImport d;
        d.p.write("Props/Tri.obj", gridTriangleOBJ);
        // Every cell but the last is a piece that resolves to nothing, so
        // only whether the last one is placed shows.
        std::ostringstream cells;
        // Writes one cell fewer than count, since the line after the loop adds the last. The
        // condition is i + 1 < count, so nothing is subtracted from an unsigned number.
        for (std::size_t i = 0; i + 1 < count; ++i) cells << R"({"at": [)" << i << R"(, 0, 0], "piece": "Ghost"}, )";
        cells << R"({"at": [0, 0, 1], "piece": "Last"})";
        d.p.write("Levels/Big.gridmap", gridMapText(R"({"name": "Ghost", "asset": "Props/Ghost.obj"},
                                                      {"name": "Last", "asset": "Props/Tri.obj"})",
                                                    cells.str()));
        const ImportedAsset asset = d.run("Levels/Big.gridmap");
        std::vector<std::string> expected;
        // The limit's warning is expected before the piece's own, so the order of the list is part
        // of the check.
        if (count > 200000) expected.push_back("more than 200000 cells; the rest are dropped");
        expected.push_back("piece 'Ghost': no asset 'Props/Ghost.obj'");
        EXPECT_EQ(d.warnings, expected) << count;
        // Unresolved pieces create no floors, so the root has children exactly when the last cell
        // survived.
        EXPECT_EQ(d.root(asset).children.empty(), count > 200000) << count;
    }
}

TEST(GridMapImportTests, AChunkColliderPastItsVertexLimitWarnsOnceAndStopsGrowing) {
    GridDirectImport d;
    d.p.write("Levels/Map.gridmap",
              gridMapText(R"({"name": "Block", "asset": "asset:0000000000000000000000000000abcd", "collider": "box"})",
                          R"({"at": [0, 0, 0], "piece": "Block"}, {"at": [1, 0, 0], "piece": "Block"},
                             {"at": [2, 0, 0], "piece": "Block"}, {"at": [-1, 0, 0], "piece": "Block"})"));
    GridMapImporter importer;
    // Each box takes 8 vertices. Two make 16 and fit; a third would make 24, past 20. The limit
    // holds for each chunk by itself: the box in chunk -1 is not counted against chunk 0.
    importer.colliderVertexLimit = 20;
    const ImportedAsset asset = d.run("Levels/Map.gridmap", importer);
    EXPECT_EQ(d.warnings, std::vector<std::string>{"chunk 0_0: its collider is too large; the rest is left out"});
    const PrefabNode& floor = d.root(asset).children.at(0);
    EXPECT_EQ(floor.children[0].collider->as<ColliderShape::TriangleMesh>()->vertices->size(), 8u);   // chunk -1
    EXPECT_EQ(floor.children[1].collider->as<ColliderShape::TriangleMesh>()->vertices->size(), 16u);  // two of three
    EXPECT_EQ(floor.children[1].children.size(), 3u);  // the nodes are all kept
}

} // namespace
} // namespace quarn

// The path-build importer, called on contexts over real projects.
#include "EngineMeshBuild/Import/PathBuildImporter.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineMeshBuild/Import/RegisterImporters.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineMeshBuildTests/MeshBuildFixtures.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Runs the path-build importer on .path texts in a temporary project and checks the meshes,
// materials, prefab nodes and warnings it returns. A shared fixture holds the folder, the database
// and the warnings of the latest import, and refreshes the database before it makes a context, so
// ids and the path table match the files on disk. Some tests rebuild the expected result from
// PathBuild's own operations; others write a small JSON text that provokes one rule on naming,
// budgets, junctions or terrain. Each import through the fixture replaces the stored warnings, so
// they must be checked before the next one.
const fs::path pathFixtureAssets = fs::path(QUARN_FIXTURES_DIR) / "MeshBuild/Paths/Project/Assets";

// The arguments are fixed because this text is both written to disk for the importer and decoded
// by hand for the expected meshes. If the two grounds differed, the exact vertex comparison would
// fail.
std::string hillsTerrainText() { return Terrain::generated({160, 160}, 65, 7, 0.6f, 12).fileData(); }

// Member order matters: the project is created inside the temporary folder and the database is
// built on the project. Destruction runs the other way, so the database is gone before its folder
// is.
struct PathImportProject {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    AssetDatabase db{project, meshbuildtest::meshBuildRegistry()};
    // Replaced, not appended to, by each import() that returns. If the importer throws, the
    // warnings of the import before it stay here.
    std::vector<std::string> warnings;

    // The fixture project's assets, with the generated ground.
    void copyFixture() {
        // Copying throws when a target file already exists, since no overwrite option is given.
        // Call this once, before writing a file that the fixture also holds.
        fs::copy(pathFixtureAssets, project.root / "Assets", fs::copy_options::recursive);
        write("Ground/Hills.terrain", hillsTerrainText());
    }
    void write(const std::string& path, const std::string& text) {
        test::writeText(project.root / "Assets" / path, text);
    }
    // Refreshes first, so a file written just before has an id and a place in the path table. The
    // table is a copy of that moment: after another write, make a new context. A path the database
    // doesn't know gets the id {7, 7}, so the importer can still be called on it.
    ImportContext context(const std::string& path) {
        db.refresh();
        const AssetID id = db.idForPath(path).value_or(AssetID{7, 7});
        return ImportContext(id, project.root / "Assets" / path, path, tmp.path() / "Artifacts", std::nullopt,
                             AssetPathTable(db.assetsByPath()));
    }
    // Calls the importer directly instead of asking the database for its result, so the context's
    // warnings can be read. They are copied out before the context goes away.
    ImportedAsset import(const std::string& path) {
        ImportContext c = context(path);
        ImportedAsset asset = PathBuildImporter{}.importAsset(c, {});
        warnings = c.warnings;
        return asset;
    }
    // The write has to come first, because the refresh inside context() is what makes the new text
    // known.
    ImportedAsset import(const std::string& path, const std::string& text) {
        write(path, text);
        return import(path);
    }
    // Matches a whole warning, not a part of one, so the tests also pin the exact wording.
    bool warned(const std::string& text) const {
        return std::find(warnings.begin(), warnings.end(), text) != warnings.end();
    }
};

// Keeps the order of the objects, so comparing the list also checks the order in which the
// importer emits them.
std::vector<std::string> pathObjectIDs(const ImportedAsset& asset) {
    std::vector<std::string> ids;
    for (const ImportedObject& o : asset.objects) ids.push_back(o.id);
    return ids;
}

// The asset must have a prefab as its main object, and must outlive the returned reference. A
// prefab without roots makes at(0) throw.
const PrefabNode& pathRoot(const ImportedAsset& asset) {
    return asset.object(asset.main, AssetKind::prefab)->value.prefab()->roots.at(0);
}

// Looks at direct children only and gives the first match, or null. Names may repeat, as with two
// profiles called 'Lane', so a later namesake has to be reached by its index.
const PrefabNode* pathChild(const PrefabNode& node, std::string_view name) {
    for (const PrefabNode& child : node.children)
        if (child.name == name) return &child;
    return nullptr;
}

// Direct children in order, with repeated names kept, so a dropped, doubled or reordered node
// shows in a comparison.
std::vector<std::string> pathChildNames(const PrefabNode& node) {
    std::vector<std::string> names;
    for (const PrefabNode& child : node.children) names.push_back(child.name);
    return names;
}

// The id must name a material in the asset, because both pointers are dereferenced. The asset must
// outlive the reference.
const MaterialAsset& pathMaterial(const ImportedAsset& asset, const std::string& id) {
    return *asset.object(id)->value.material();
}

TEST(PathBuildImporter, FixtureRoadFollowsItsGroundCutsAtTheStreetAndIsStable) {
    PathImportProject p;
    p.copyFixture();
    const ImportedAsset road = p.import("Roads/Main Road.path");
    EXPECT_EQ(p.warnings, std::vector<std::string>());
    // Each profile gives its mesh and then its material, each piece does the same after the
    // profiles, and the prefab comes last.
    EXPECT_EQ(pathObjectIDs(road),
              (std::vector<std::string>{"mesh/Asphalt", "material/Asphalt", "mesh/Curb", "material/Curb", "mesh/Lamp",
                                        "material/Lamp", "mesh/Marker", "material/Marker", "prefab/Main Road"}));
    EXPECT_EQ(road.main, "prefab/Main Road");
    const PrefabNode& root = pathRoot(road);
    EXPECT_EQ(root.name, "Main Road");
    EXPECT_EQ(pathChildNames(root), (std::vector<std::string>{"Asphalt", "Curb", "Lamp", "Marker"}));

    // The same road made by hand from the build's own operations.
    const PathBuild build = AssetJSON::decodeFile<PathBuild>(test::readText(pathFixtureAssets / "Roads/Main Road.path"));
    // The other road is needed in full, since the layout works from its description as well as its
    // samples.
    const PathBuild street = AssetJSON::decodeFile<PathBuild>(test::readText(pathFixtureAssets / "Roads/Street.path"));
    // Decoding the file's text, instead of using the generated terrain object, gives the same
    // height values that the importer reads.
    const std::optional<Terrain> ground = PathBuild::decodeTerrain(hillsTerrainText());
    ASSERT_TRUE(ground);
    const std::vector<PathSample> samples = build.samples(&*ground);
    // The street is sampled on the same ground as the road. Sampled flat, it would lie at other
    // heights than the street the importer joins.
    const std::vector<PathJunctionTarget> targets{
        PathJunctionTarget(build.junctions[0], street, street.samples(&*ground))};
    const PathJunctionLayout layout = build.junctionLayout(targets, samples);
    ASSERT_EQ(layout.made.size(), 1u);
    EXPECT_TRUE(layout.made[0].starts_with("T")) << layout.made[0];
    // Without a cut and a patch, the comparison below would only prove one unbroken sweep. The
    // patch is also dereferenced there.
    ASSERT_FALSE(layout.cuts.empty());
    ASSERT_TRUE(layout.patch);
    // The curb reaches farthest, so it paves the crossing; both are cut there.
    ASSERT_EQ(build.pavingProfile()->name, "Curb");
    // Sweeps the profile once for each stretch left between the cuts and joins the parts, with the
    // patch last. The order of the parts decides the order of vertices and indices, which are
    // compared one by one.
    const auto swept = [&](const PathProfile& profile, bool paved) {
        std::vector<MeshGeometry> parts;
        for (const auto& run : PathBuild::runs(samples, layout.cuts)) parts.push_back(*build.mesh(profile, run));
        if (paved) parts.push_back(*layout.patch);
        return *MeshGeometry::joined(parts);
    };
    const MeshGeometry& asphalt = *road.object("mesh/Asphalt")->value.mesh();
    const MeshGeometry& curb = *road.object("mesh/Curb")->value.mesh();
    const MeshGeometry expected = swept(build.profiles[0], false), expectedCurb = swept(build.profiles[1], true);
    // Exact equality without a tolerance works because both sides apply the same operations to the
    // same samples.
    EXPECT_TRUE(asphalt.vertices == expected.vertices && asphalt.indices == expected.indices);
    EXPECT_TRUE(curb.vertices == expectedCurb.vertices && curb.indices == expectedCurb.indices)
        << "the curb is cut at the street and paved with the patch";

    // The collider holds exactly the mesh's positions and indices.
    const PrefabNode& asphaltNode = *pathChild(root, "Asphalt");
    ASSERT_TRUE(asphaltNode.collider);
    const auto* tri = std::get_if<ColliderShape::TriangleMesh>(&asphaltNode.collider->value);
    ASSERT_TRUE(tri);
    // Sizes are compared first, so the loop can't index past the end of the collider's list.
    ASSERT_EQ(tri->vertices->size(), asphalt.vertices.size());
    for (std::size_t i = 0; i < asphalt.vertices.size(); ++i)
        ASSERT_EQ((*tri->vertices)[i], asphalt.vertices[i].position);
    EXPECT_EQ(*tri->indices, asphalt.indices);
    // The vertices already lie in the path's own space, so a node with any other transform would
    // move the mesh and its collider off the path.
    EXPECT_EQ(asphaltNode.transform, Transform());
    EXPECT_FALSE(pathChild(root, "Curb")->collider);

    // Pieces stand where the build places them, on the ground, skipping the cuts.
    const PrefabNode& lamps = *pathChild(root, "Lamp");
    // Takes the same samples, ground and cuts as the sweeps above. Leaving out the cuts would also
    // place lamps within the crossing and change the count.
    const auto placed = build.instances(build.pieces[0], samples, &*ground, 10001, layout.cuts);
    ASSERT_EQ(lamps.children.size(), placed.size());
    ASSERT_FALSE(placed.empty());
    // The number in the name is the index counted from zero, so the second placement is 'Lamp 1'.
    EXPECT_EQ(lamps.children[1].name, "Lamp 1");
    EXPECT_EQ(lamps.children[1].transform.position, placed[1].position);
    // The placements refer to a mesh inside the path's own asset, so the lamp's geometry is stored
    // once and not per lamp.
    EXPECT_EQ(lamps.children[1].mesh, AssetReference(p.db.idForPath("Roads/Main Road.path").value(), "mesh/Lamp"));
    // A box collider takes half extents: 0.075, 2 and 0.075 stand for a lamp box of 0.15 by 4 by
    // 0.15.
    EXPECT_EQ(lamps.children[1].collider, ColliderShape::box(vec3(0.075f, 2, 0.075f)));
    EXPECT_FALSE(pathChild(root, "Marker")->children.at(0).collider);

    // The second import goes through a new context and a new refresh. Equality covers ids, order,
    // geometry and the prefab alike.
    EXPECT_EQ(p.import("Roads/Main Road.path"), road) << "two imports give equal objects";
}

TEST(PathBuildImporter, FixturePathsOfEachKindImport) {
    PathImportProject p;
    p.copyFixture();
    const ImportedAsset rail = p.import("Rails/Rail.path");
    EXPECT_EQ(p.warnings, std::vector<std::string>());
    const PrefabNode& sleepers = *pathChild(pathRoot(rail), "Sleeper");
    // Asserted before the index below, so an empty group ends the test instead of reading past the
    // list.
    ASSERT_GT(sleepers.children.size(), 50u);
    // Half extents again, so the sleeper's box is 2.2 by 0.12 by 0.25.
    EXPECT_EQ(sleepers.children[0].collider, ColliderShape::box(vec3(1.1f, 0.06f, 0.125f)));

    // A two-part post: one child per part under each instance, none on it.
    const ImportedAsset fence = p.import("Fences/Fence.path");
    EXPECT_EQ(p.warnings, std::vector<std::string>());
    const PrefabNode& posts = *pathChild(pathRoot(fence), "Post");
    ASSERT_FALSE(posts.children.empty());
    const PrefabNode& post = posts.children[0];
    EXPECT_FALSE(post.mesh);
    EXPECT_EQ(pathChildNames(post), (std::vector<std::string>{"Post", "Cap"}));
    // The parts of a prop refer to the .meshbuild asset it comes from. The path doesn't take a
    // copy of their meshes.
    EXPECT_EQ(post.children[0].mesh->asset, p.db.idForPath("Fences/Post.meshbuild").value());

    const ImportedAsset cable = p.import("Cables/Cable.path");
    EXPECT_EQ(p.warnings, std::vector<std::string>());
    EXPECT_FALSE(pathMaterial(cable, "material/Wire").doubleSided);
    EXPECT_GT(cable.object("mesh/Wire")->value.mesh()->vertices.size(), 100u);
}

// The three texts fail at different depths: one isn't JSON, one has an unknown value for a known
// field, and one has a number where a list belongs. Each must surface as the same kind of error.
// The context is made outside the try block, so only a throw from the importer itself counts.
TEST(PathBuildImporter, UnreadableFileFailsWithTheDecodersText) {
    PathImportProject p;
    for (const char* text : {"not json", R"({"kind": "motorway"})", R"({"profiles": 3})"}) {
        p.write("Bad.path", text);
        ImportContext c = p.context("Bad.path");
        try {
            PathBuildImporter{}.importAsset(c, {});
            // Reached only if nothing was thrown. An exception of another type isn't caught here
            // and fails the test by itself.
            ADD_FAILURE() << text;
        } catch (const AssetError& error) {
            EXPECT_EQ(error.kind, AssetError::Kind::unreadable);
            // Only the importer's own prefix is checked, as the rest of the message is the
            // decoder's and differs for each text.
            EXPECT_TRUE(std::string(error.what()).find("not a path: ") != std::string::npos) << error.what();
        }
    }
}

TEST(PathBuildImporter, GeometryWarnsOnlyWithSamplesToSweep) {
    PathImportProject p;
    // One point: no samples, so an empty profile is no fault of its own.
    const ImportedAsset lone = p.import("Lone.path", R"({"points": [[0, 0, 0]],
      "profiles": [{"name": "Bare", "shape": "custom", "points": []}],
      "pieces": [{"name": "Stake", "shape": "box"}]})");
    // Searches for a part of the text, so the warning is ruled out for whatever profile or piece
    // it might name.
    EXPECT_FALSE(std::any_of(p.warnings.begin(), p.warnings.end(),
                             [](const std::string& w) { return w.find("makes no geometry") != std::string::npos; }));
    // The profile without a mesh gets no node, while the piece keeps its group even though nothing
    // could be placed.
    EXPECT_EQ(pathChildNames(pathRoot(lone)), std::vector<std::string>{"Stake"});
    EXPECT_TRUE(pathRoot(lone).children[0].children.empty());

    p.import("Two.path", R"({"points": [[0, 0, 0], [10, 0, 0]],
      "profiles": [{"name": "Bare", "shape": "custom", "points": []}]})");
    // The same empty profile is reported now, because two points give samples that a sound profile
    // would have been swept along.
    EXPECT_TRUE(p.warned("profile 'Bare' makes no geometry"));
}

TEST(PathBuildImporter, MaterialsAreReferencedOrGenerated) {
    PathImportProject p;
    p.write("Looks/Stone.material", R"({"shading": "pbr"})");
    // Each profile takes one route to its material. 'Given' also shows that a path may start with
    // 'Assets/', and 'Glass' that spaces around a texture path are cut off, since its warning
    // shows the path without them. 'Open' and 'Closed' have the same points and differ only in
    // closedShape.
    const ImportedAsset a = p.import("Walk.path", R"({"points": [[0, 0, 0], [10, 0, 0]], "profiles": [
      {"name": "Given", "shape": "flat", "material": "Assets/Looks/Stone.material", "texture": "nowhere.png"},
      {"name": "Missing", "shape": "flat", "material": "Looks/None.material"},
      {"name": "Glass", "shape": "box", "opacity": 0.5, "texture": " Looks/nope.png "},
      {"name": "Open", "shape": "custom", "closedShape": false, "points": [[-1, 0], [1, 0], [1, 1]]},
      {"name": "Closed", "shape": "custom", "closedShape": true, "points": [[-1, 0], [1, 0], [1, 1]]}]})");
    // The given material is used as it is, with no texture lookup at all.
    EXPECT_EQ(p.warnings, (std::vector<std::string>{"profile 'Missing': no material asset 'Looks/None.material'",
                                                    "profile 'Glass': no texture asset 'Looks/nope.png'"}));
    // Nothing is generated beside a referenced material, and the node points straight at the other
    // asset.
    EXPECT_EQ(a.object("material/Given"), nullptr);
    EXPECT_EQ(pathChild(pathRoot(a), "Given")->material,
              AssetReference(p.db.idForPath("Looks/Stone.material").value(), "material"));
    struct Case {
        const char* id;
        AlphaMode alpha;
        bool doubleSided;
    };
    // A reference that can't be found falls back to a generated material. The flat strip and the
    // open outline can be seen from behind, so they are double-sided; the box and the closed
    // outline are not. An opacity of 0.5 turns blending on.
    for (const Case& c : {Case{"material/Missing", AlphaMode::opaque, true}, Case{"material/Glass", AlphaMode::blend, false},
                          Case{"material/Open", AlphaMode::opaque, true}, Case{"material/Closed", AlphaMode::opaque, false}}) {
        const MaterialAsset& m = pathMaterial(a, c.id);
        EXPECT_EQ(m.alphaMode, c.alpha) << c.id;
        EXPECT_EQ(m.doubleSided, c.doubleSided) << c.id;
    }
    // The opacity travels in the fourth component of the base colour.
    EXPECT_EQ(pathMaterial(a, "material/Glass").baseColor.w, 0.5f);
    EXPECT_EQ(pathChild(pathRoot(a), "Missing")->material, AssetReference(p.db.idForPath("Walk.path").value(),
                                                                          "material/Missing"));
}

// Goes the whole way through a file, so it depends on the encoder accepting such numbers. The test
// after this one checks the material rules without a file.
TEST(PathBuildImporter, NonFiniteChannelsNeverReachMaterialsOrColliders) {
    PathImportProject p;
    // JSON has no NaN: build the description and write its text.
    PathBuild build;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // A new PathBuild already has a profile at index 0, so its fields can be set without adding
    // one.
    build.profiles[0].color = vec3(nan, inf, -inf);
    build.profiles[0].opacity = nan;
    build.profiles[0].metallic = nan;
    build.profiles[0].roughness = inf;
    build.profiles[0].glow = vec3(nan, 1, inf);
    PathPiece piece;
    piece.name = "Odd";
    piece.size = vec3(nan, 1, 1);
    piece.color = vec3(nan, nan, nan);
    // The collider is asked for on purpose: with a width of NaN no valid box can be made, so the
    // importer has to leave it out.
    piece.collider = true;
    build.pieces = {piece};
    std::string text;
    try {
        text = build.fileData();
    } catch (const std::exception&) {
        // If the text can't be written, no file could carry these values to the importer by this
        // route, so there is nothing to check here.
        GTEST_SKIP() << "non-finite numbers do not encode";
    }
    const ImportedAsset a = p.import("Odd.path", text);
    for (const ImportedObject& o : a.objects) {
        const MaterialAsset* m = o.value.material();
        // Meshes and the prefab are in the same list and give null here.
        if (!m) continue;
        for (float v : {m->baseColor.x, m->baseColor.y, m->baseColor.z, m->baseColor.w, m->emissiveColor.x,
                        m->emissiveColor.y, m->emissiveColor.z, m->metallic, m->roughness})
            EXPECT_TRUE(std::isfinite(v)) << o.id;
    }
    // Whether the piece keeps a node or placements is left open. Only a collider on a placement
    // counts as a failure.
    if (const PrefabNode* odd = pathChild(pathRoot(a), "Odd")) {
        for (const PrefabNode& n : odd->children) EXPECT_FALSE(n.collider);
    }
}

// Calls the material function directly, so the values arrive untouched by any encoding.
TEST(PathBuildImporter, GeneratedMaterialsMakeNonFiniteChannelsSafe) {
    PathProfile profile;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    profile.color = vec3(nan, 0.5f, 1);
    profile.opacity = nan;
    profile.metallic = nan;
    profile.roughness = inf;
    profile.glow = vec3(inf, nan, 0);
    const MaterialAsset m = PathBuildImporter::material(profile, std::nullopt);
    // The fallback depends on the channel: a NaN colour channel becomes 0, opacity 1, metallic 0,
    // and an infinite roughness 1.
    EXPECT_EQ(m.baseColor.x, 0);
    // Falling back to 0 here, as the colour does, would make the whole surface see-through.
    EXPECT_EQ(m.baseColor.w, 1);
    EXPECT_EQ(m.alphaMode, AlphaMode::opaque);
    EXPECT_EQ(m.metallic, 0);
    EXPECT_EQ(m.roughness, 1);
    // Glow only has to be finite. The test doesn't fix which value replaces the infinite and the
    // NaN channel.
    EXPECT_TRUE(std::isfinite(m.emissiveColor.x) && std::isfinite(m.emissiveColor.y));
}

TEST(PathBuildImporter, IdsShareTheMeshAndMaterialNamers) {
    PathImportProject p;
    p.write("Props/Post.meshbuild", R"({"parts": [{"name": "Post", "shape": "box"}]})");
    const ImportedAsset a = p.import("Names.path", R"({"points": [[0, 0, 0], [6, 0, 0]], "profiles": [
      {"name": "Lane"}, {"name": "Lane"}, {"name": "Edge"}, {"name": "  "}],
      "pieces": [{"name": "Edge", "shape": "box", "size": [0.4, -2, 0.6], "collider": true, "spacing": 3},
                 {"name": "Pivot", "shape": "group"},
                 {"name": "Sign", "asset": "Props/Nothing.meshbuild"},
                 {"name": "Post", "asset": "Props/Post.meshbuild", "spacing": 3}]})");
    // Profiles and pieces draw their ids from one pool. The second 'Lane' becomes 'Lane~2', the
    // blank name becomes its index 3, and the piece 'Edge' becomes 'Edge~2' because a profile took
    // the name first. A mesh and its material get the same suffix. 'Post' adds no id, since its
    // mesh belongs to the prop's asset.
    EXPECT_EQ(pathObjectIDs(a),
              (std::vector<std::string>{"mesh/Lane", "material/Lane", "mesh/Lane~2", "material/Lane~2", "mesh/Edge",
                                        "material/Edge", "mesh/3", "material/3", "mesh/Edge~2", "material/Edge~2",
                                        "prefab/Names"}));
    // The group piece is dropped without a word; the missing prop is a piece's fault.
    EXPECT_EQ(pathChildNames(pathRoot(a)), (std::vector<std::string>{"Lane", "Lane", "Edge", "  ", "Edge", "Post"}));
    // Two names clash, 'Lane' and 'Edge', yet the shared-name warning comes once for the whole
    // path. Only the ids get a suffix; the nodes keep the names as written.
    EXPECT_EQ(p.warnings, (std::vector<std::string>{"some profiles or pieces share a name",
                                                    "piece 'Sign': no asset 'Props/Nothing.meshbuild'"}));
    // Taken by index because the profile's node is also called 'Edge', and a search by name would
    // find that one.
    const PrefabNode& edges = pathRoot(a).children[4];
    ASSERT_FALSE(edges.children.empty());
    // The size 0.4, -2, 0.6 is made positive and halved: 0.2, 1, 0.3. A negative size must not
    // reach the collider.
    EXPECT_EQ(edges.children[0].collider, ColliderShape::box(vec3(0.2f, 1, 0.3f)));
    // A one-part prop at the identity sits on the instance itself.
    const PrefabNode& posts = pathRoot(a).children[5];
    ASSERT_FALSE(posts.children.empty());
    // A prop with several parts needs a child for each of them; here the extra node is saved and
    // the instance carries the mesh.
    EXPECT_TRUE(posts.children[0].mesh);
    EXPECT_TRUE(posts.children[0].children.empty());
}

TEST(PathBuildImporter, PiecesShareOneBudgetAndEveryPieceKeepsItsGroup) {
    PathImportProject p;
    // 8000 m at 1 m spacing: 8000 placements per piece (the first at 0).
    const ImportedAsset a = p.import("Long.path", R"({"points": [[0, 0, 0], [7999.5, 0, 0]], "smooth": false,
      "spacing": 0.5, "profiles": [],
      "pieces": [{"name": "A", "spacing": 1}, {"name": "B", "spacing": 1}, {"name": "C", "spacing": 1}]})");
    const PrefabNode& root = pathRoot(a);
    // 'C' gets no placement at all but still has its group, so the root's children keep matching
    // the pieces in the path.
    ASSERT_EQ(root.children.size(), 3u);
    // Placements at 0, 1, 2 and so on up to 7999 make 8000. The path ends at 7999.5, so no
    // placement falls exactly on its end.
    EXPECT_EQ(root.children[0].children.size(), 8000u);
    // The budget of 10000 is spent in the order of the pieces: 'A' takes 8000, which leaves 2000
    // for 'B' and none for 'C'.
    EXPECT_EQ(root.children[1].children.size(), 2000u);
    EXPECT_EQ(root.children[2].children.size(), 0u);
    EXPECT_EQ(p.warnings, (std::vector<std::string>{"piece 'B': more than 10000 pieces in total; the rest are dropped",
                                                    "piece 'C': more than 10000 pieces in total; the rest are dropped"}));
}

TEST(PathBuildImporter, ManyPartPropsStopAtTheNodeBudget) {
    PathImportProject p;
    std::string parts;
    // Thirty parts make each placement expensive in nodes, so the node budget runs out while the
    // number of pieces is still within its own limit.
    for (int i = 0; i < 30; ++i)
        parts += std::string(i ? "," : "") + R"({"name": "P)" + std::to_string(i) + R"(", "shape": "box", "position": [0, )" +
                 std::to_string(i * 10) + ", 0]}";
    p.write("Props/Tall.meshbuild", R"({"parts": [)" + parts + "]}");
    const ImportedAsset a = p.import("Tall.path", R"({"points": [[0, 0, 0], [9999, 0, 0]], "smooth": false,
      "profiles": [], "pieces": [{"name": "Tall", "asset": "Props/Tall.meshbuild", "spacing": 1}]})");
    const PrefabNode& tall = pathRoot(a).children.at(0);
    // Each placement costs 31 nodes, one for the instance and 30 for its parts. 100000 / 31 rounds
    // down to 3225, which uses 99975 nodes; the 25 left can't hold a whole prop, and none is
    // placed in part.
    EXPECT_EQ(tall.children.size(), std::size_t(100000 / 31));
    EXPECT_TRUE(p.warned("piece 'Tall': more than 100000 piece nodes in total; the rest are dropped"));
}

TEST(PathBuildImporter, MeshesStopAtTheVertexBudget) {
    PathImportProject p;
    // 20000 samples with 64-sided tubes: about 1.3 million vertices each.
    std::string profiles;
    // Fourteen tubes of about 1.3 million vertices would need about 18 million, more than the
    // 16777216 allowed, so at least the last one can't fit.
    for (int i = 0; i < 14; ++i)
        profiles += std::string(i ? "," : "") + R"({"name": "T)" + std::to_string(i) +
                    R"(", "shape": "tube", "sides": 64, "width": 0.1})";
    const ImportedAsset a = p.import("Tubes.path", R"({"points": [[0, 0, 0], [20000, 0, 0]], "smooth": false,
      "spacing": 1, "profiles": [)" + profiles + "]}");
    int64_t vertices = 0;
    for (const ImportedObject& o : a.objects)
        if (const MeshGeometry* m = o.value.mesh()) vertices += int64_t(m->vertices.size());
    EXPECT_LE(vertices, PathBuildImporter::vertexBudget);
    // A profile that is left out gets no node either, so the prefab doesn't point at a missing
    // mesh.
    EXPECT_LT(pathRoot(a).children.size(), 14u);
    // A mesh that would pass the budget is dropped whole, not cut short.
    EXPECT_TRUE(p.warned("profile 'T13': the path's meshes pass 16777216 vertices; it is left out"));
}

TEST(PathBuildImporter, JunctionsWarnAndReadEachOtherPathOnce) {
    PathImportProject p;
    p.write("Roads/Side.path", R"({"points": [[0, 0, 0], [0, 0, -20]]})");
    p.write("Roads/Model.obj", "v 0 0 0\n");
    // Joins 'Self', which joins 'Loop' in turn. Following the junctions of a joined path would
    // never end here.
    p.write("Roads/Loop.path", R"({"points": [[0, 0, 0], [5, 0, 0]], "junctions": [{"path": "Roads/Self.path"}]})");
    // The side road needs an id before the text below can refer to it by that id.
    p.db.refresh();
    // An id that no asset in the project has, to tell an unknown id from an unknown path.
    const std::string unknownID = AssetReference(AssetID{1, 1}).description();
    const std::string sideID = AssetReference(p.db.idForPath("Roads/Side.path").value()).description();
    // The refused junctions come first and the good ones after them, apart from 'Gone'. Both
    // spellings of the path's own name count as itself. The side road is given once by id and once
    // by path, and neither form may be refused.
    p.import("Roads/Self.path", R"({"points": [[-10, 0, 0], [10, 0, 0]], "junctions": [
      {"path": "Roads/Self.path"}, {"path": "Assets/Roads/Self.path"}, {"path": "Roads/Model.obj"},
      {"path": ")" + unknownID + R"("}, {"path": "../Outside.path"}, {"path": "/etc/x.path"},
      {"path": "Roads/Gone.path"}, {"path": ")" + sideID + R"("}, {"path": "Roads/Side.path"},
      {"path": "Roads/Loop.path"}]})");
    const std::vector<std::string> expected{
        "junction: a path can't join itself",
        "junction: a path can't join itself",
        "junction: 'Roads/Model.obj' isn't a .path file",
        "junction: no path asset '" + unknownID + "'",
        "junction: no readable path '../Outside.path'",
        "junction: no readable path '/etc/x.path'",
        "junction: no readable path 'Roads/Gone.path'"};
    // Warnings from laying out the accepted junctions may follow, so only the start of the list is
    // compared. The size check keeps the iterator range valid.
    ASSERT_GE(p.warnings.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(p.warnings.begin(), p.warnings.begin() + std::ptrdiff_t(expected.size())),
              expected);

    // A path joined by the path it joins is read once, without following
    // its own junctions.
    p.import("Roads/Loop.path");
    // Other warnings may appear, but none that refuses the junction or says it can't be read.
    for (const std::string& warning : p.warnings) EXPECT_FALSE(warning.starts_with("junction: ")) << warning;

    // A self reference by id is refused the same way.
    p.write("Roads/Me.path", "{}");
    // The file has to exist before it has an id, so a bare description is written first and
    // replaced by one that contains that id.
    p.db.refresh();
    const std::string meID = AssetReference(p.db.idForPath("Roads/Me.path").value()).description();
    p.write("Roads/Me.path", R"({"junctions": [{"path": ")" + meID + R"("}]})");
    p.import("Roads/Me.path");
    EXPECT_EQ(p.warnings, std::vector<std::string>{"junction: a path can't join itself"});
}

TEST(PathBuildImporter, ManyJunctionsToOnePathMatchOneReadEach) {
    // The other path's terrain warning repeats per junction, as a fresh read would.
    PathImportProject p;
    // The .png terrain makes the side path give a warning whenever it is used, which lets the
    // count below show how often that was reported.
    p.write("Side.path", R"({"points": [[0, 0, 0], [0, 0, -20]], "terrain": {"asset": "x.png"}})");
    std::string junctions;
    for (int i = 0; i < 3; ++i) junctions += std::string(i ? "," : "") + R"({"path": "Side.path"})";
    p.import("Main.path", R"({"points": [[-10, 0, 0], [10, 0, 0]], "junctions": [)" + junctions + "]}");
    EXPECT_EQ(std::count(p.warnings.begin(), p.warnings.end(), "terrain: 'x.png' isn't a .terrain file"), 3);
    // Asks for the targets directly. The call to at(2) throws unless each of the three junctions
    // has a target of its own, even though all name the same file.
    const PathJunctionTarget one = [&] {
        ImportContext c = p.context("Main.path");
        PathBuild build = AssetJSON::decodeFile<PathBuild>(test::readText(p.project.root / "Assets/Main.path"));
        return PathBuildImporter::junctionTargets(build, nullptr, c).at(2);
    }();
    // The context and the build ended with the lambda, so the target must still hold or share its
    // samples without them.
    EXPECT_GT(one.samples().size(), 10u);
}

// 10,000 junctions to one street share its samples and lay it out once: each
// repeat only copies the paving the first made, so the import costs a small
// multiple of the one with a single junction, not ten thousand copies and
// comparisons of the street's 1,600 samples.
TEST(PathBuildImporter, TenThousandJunctionsToOneStreetImportInAboutTheTimeOfOne) {
    PathImportProject p;
    p.write("Roads/Side.path", R"({"spacing": 0.25, "points": [[0, 0, -200], [0, 0, 200]]})");
    // The two roads differ only in the number of junctions, so the difference in time comes from
    // the junctions alone.
    const auto road = [](int count) {
        std::string junctions;
        for (int i = 0; i < count; ++i) junctions += std::string(i ? "," : "") + R"({"path": "Roads/Side.path"})";
        return R"({"points": [[-1000, 0, 0], [1000, 0, 0]], "junctions": [)" + junctions + "]}";
    };
    p.write("Roads/One.path", road(1));
    p.write("Roads/Many.path", road(10000));
    // Straight through the importer: a database refresh would import them too.
    const AssetPathTable table(AssetPathTable::Map{
        {"Roads/Side.path", AssetID{1, 1}}, {"Roads/One.path", AssetID{2, 2}}, {"Roads/Many.path", AssetID{3, 3}}});
    // Gives the fastest of the rounds, which leaves out delays caused by other work on the
    // machine. The context is made before the clock starts, so its cost isn't counted. The path
    // must be in the table.
    const auto seconds = [&](const std::string& path, int rounds) {
        double best = 1e9;
        for (int i = 0; i < rounds; ++i) {
            ImportContext c(*table.find(path), p.project.root / "Assets" / path, path, p.tmp.path() / "Artifacts",
                            std::nullopt, table);
            const auto start = std::chrono::steady_clock::now();
            const ImportedAsset asset = PathBuildImporter{}.importAsset(c, {});
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            p.warnings = c.warnings;
            // The prefab is the last object and the main one, also with thousands of junctions.
            EXPECT_EQ(asset.objects.back().id, *asset.main);
        }
        return best;
    };
    // The short import runs three times because its time is multiplied by 100 in the bound, and so
    // is any disturbance in it.
    const double one = seconds("Roads/One.path", 3);
    const double many = seconds("Roads/Many.path", 1);
    // These are the warnings of the import with 10,000 junctions, which ran last. The message is
    // only built on failure, so front() isn't called on an empty list.
    EXPECT_TRUE(p.warnings.empty()) << p.warnings.front();
    // If the single import takes 20 ms, the other may take 2 s. The wide margin allows for a busy
    // machine but not for laying out the street again at each junction.
    EXPECT_LT(many, 100 * one) << many << " s for 10,000 junctions beside " << one << " s for one";
}

TEST(PathBuildImporter, TerrainTextsWarnAndLeaveThePathFlat) {
    PathImportProject p;
    p.write("Ground/Bad.terrain", "not a terrain");
    p.write("Ground/Hills.terrain", hillsTerrainText());
    Terrain nanHeights = Terrain::generated({160, 160}, 65, 7, 0.6f, 12);
    // The rest of the file is a proper terrain, so this case checks that the number itself is
    // refused and not just broken text.
    nanHeights.heightRange = std::numeric_limits<float>::quiet_NaN();
    p.write("Ground/NaN.terrain", nanHeights.fileData());
    struct Case {
        const char* asset;
        std::vector<std::string> warnings;
    };
    // The paths with '../' and a leading '/' are refused even though a Hills.terrain exists in the
    // project. The last entry is a space and a JSON escape for a tab: a blank name means no
    // terrain, so it gives no warning.
    const std::vector<Case> cases{
        {"x.png", {"terrain: 'x.png' isn't a .terrain file"}},
        {"Ground/None.terrain", {"terrain: no terrain file 'Ground/None.terrain'"}},
        {"../Ground/Hills.terrain", {"terrain: no terrain file '../Ground/Hills.terrain'"}},
        {"/Ground/Hills.terrain", {"terrain: no terrain file '/Ground/Hills.terrain'"}},
        {"Ground/Bad.terrain", {"terrain: 'Ground/Bad.terrain' isn't a readable terrain"}},
        {"Ground/NaN.terrain", {"terrain: 'Ground/NaN.terrain' isn't a readable terrain"}},
        {" \\t", {}},
    };
    const std::string flat = R"({"points": [[-10, 0, 0], [10, 0, 0]]})";
    // Without profiles in the text, the path gets a default one called 'Surface', whose mesh the
    // cases below compare.
    const ImportedAsset reference = p.import("Flat.path", flat);
    for (const Case& c : cases) {
        ImportedAsset a = p.import("Flat.path", R"({"points": [[-10, 0, 0], [10, 0, 0]], "terrain": {"asset": ")" +
                                                    std::string(c.asset) + R"("}})");
        EXPECT_EQ(p.warnings, c.warnings) << c.asset;
        // The whole mesh must equal the flat one, so an unusable terrain can't leave a partial
        // lift behind.
        EXPECT_EQ(*a.object("mesh/Surface")->value.mesh(), *reference.object("mesh/Surface")->value.mesh())
            << c.asset;
    }
    // A non-finite lift or offset on a readable ground counts as none.
    const ImportedAsset lifted = p.import("Flat.path", R"({"points": [[-10, 0, 0], [10, 0, 0]],
      "terrain": {"asset": "Ground/Hills.terrain", "height": 0}})");
    // JSON numbers can't be non-finite, so they are written as strings. The import compared with
    // it sets the height to 0 explicitly, so equality shows that NaN counts as 0 and not as some
    // default lift.
    const ImportedAsset odd = p.import("Flat.path", R"({"points": [[-10, 0, 0], [10, 0, 0]],
      "terrain": {"asset": "Ground/Hills.terrain", "height": "nan", "offset": ["inf", "nan", "-inf"]}})");
    EXPECT_EQ(*odd.object("mesh/Surface")->value.mesh(), *lifted.object("mesh/Surface")->value.mesh());

    // A listed terrain lifts it, read as a dependency.
    ImportContext c = p.context("Flat.path");
    p.write("Flat.path", R"({"points": [[-10, 0, 0], [10, 0, 0]], "terrain": {"asset": "Assets/Ground/Hills.terrain"}})");
    // Made again after the write, so its refresh has seen the new text. The importer is called
    // directly because import() doesn't hand back its context, and the dependency log is needed
    // below.
    c = p.context("Flat.path");
    const ImportedAsset on = PathBuildImporter{}.importAsset(c, {});
    EXPECT_EQ(c.warnings, std::vector<std::string>());
    // Without this check, a ground that was read but never applied would pass.
    EXPECT_NE(*on.object("mesh/Surface")->value.mesh(), *reference.object("mesh/Surface")->value.mesh());
    // The dependency is logged without the 'Assets/' prefix that the path's text uses, which is
    // the form the database lists its files in.
    const auto dependencies = c.dependencyLog->all();
    EXPECT_TRUE(std::any_of(dependencies.begin(), dependencies.end(),
                            [](const LibraryIndex::Dependency& d) { return d.path == "Ground/Hills.terrain"; }));
}

} // namespace
} // namespace quarn

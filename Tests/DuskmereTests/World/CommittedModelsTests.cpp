// The project's committed models, imported by the mesh-build importer their
// sidecars name, against everything the game looks up in them.
#include "Duskmere/World/Visual.h"

#include "DuskmereTests/World/ModelTestSupport.h"
#include "Tools/DuskmereModelNodes.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Materials/MaterialAsset.h"
#include "EngineAssets/MeshBuilds/MeshBuild.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace duskmere {
namespace {

// Nodes the game lights through their renderers' emissive strength or tint:
// without an emissive colour of their own they never glow. A node may be a
// group: the game lights every renderer below it.
const std::vector<ModelNodes> committedGlowingNodes = {
    {Model::lumen, {"flame"}},
    {Model::ruinWisp, {"core"}},
    {Model::thornArcher, {"glow"}},
    {Model::stoneSentinel, {"eyeL", "eyeR", "rune"}},
    {Model::checkpointShrine, {"bowl"}},
    {Model::grappleRing, {"ring"}},
    {Model::crystalSwitch, {"crystal"}},
    {Model::pressurePlate, {"rune"}},
    {Model::doorPortcullis, {"countdown"}},
    {Model::bossDoor, {"socket0", "socket1", "socket2"}},
    {Model::wyrmHead, {"eyeL", "eyeR", "Horn Left", "Horn Right", "throat"}},
    {Model::wyrmSegment, {"Spine"}},
    {Model::wyrmCrystal, {"crystal"}},
};

// A game on the fixture data whose project holds the committed models.
struct CommittedModelsBench {
    // Members are destroyed in reverse order: the session goes first, then this handle on the
    // database, and the project last. The game pointer is borrowed from the session and must not
    // outlive it.
    test::GameProject project;
    std::shared_ptr<quarn::AssetDatabase> db;
    std::unique_ptr<test::Session> session;
    DuskmereGame* game = nullptr;

    CommittedModelsBench() {
        namespace fs = std::filesystem;
        // The copy has to come before the database is opened and refreshed, because that one
        // refresh is what imports the models.
        fs::copy(fs::path(DUSKMERE_PROJECT_DIR) / "Assets" / "Models", project.assets() / "Models",
                 fs::copy_options::recursive);
        db = std::make_shared<quarn::AssetDatabase>(quarn::Project::open(project.root()));
        const quarn::AssetScanReport report = db->refresh();
        // These checks record a failure without stopping, so the constructor runs on and one run
        // reports every broken model, not just the first.
        for (const quarn::AssetScanReport::Failure& f : report.errors)
            ADD_FAILURE() << "import of " << f.path << " failed: " << f.message;
        for (const std::string& warning : report.warnings)
            EXPECT_FALSE(warning.starts_with("Models/")) << warning;
        // A created sidecar means the committed file had none, so the importer would have been
        // picked by default and not by the project's own setting.
        for (const std::string& created : report.createdSidecars)
            EXPECT_FALSE(created.starts_with("Models/")) << created << " came without its sidecar";
        session = std::make_unique<test::Session>(db);
        session->load("Scenes/hub.scene");
        session->frame();
        // Stays null if the session has no game, which is why each test asserts it before using
        // the bench.
        game = session->game();
    }

    // Null has two causes here: the handle refers to no asset, or the database cannot supply the
    // one it refers to. Callers treat both as unresolved.
    std::shared_ptr<const quarn::MaterialAsset> material(const quarn::MeshRenderer& r) const {
        const std::optional<quarn::AssetReference> ref = r.material.assetReference();
        return ref ? db->material(*ref) : nullptr;
    }
    // Looks only at the entity's own renderer, not at its children, and gives null if it has none.
    // For a group node use test::renderersBelow instead.
    std::shared_ptr<const quarn::MaterialAsset> material(quarn::Entity e) const {
        const quarn::MeshRenderer* r = game->world->find<quarn::MeshRenderer>(e);
        return r ? material(*r) : nullptr;
    }
};

TEST(CommittedModels, ImportAsMeshBuildsWithEveryNodeTheGameLooksUp) {
    // This process installed the engine's importers before first asking.
    EXPECT_TRUE(quarn::AssetImporterRegistry::standard().importerNamed("meshbuild"));
    CommittedModelsBench b;
    ASSERT_TRUE(b.game);
    Visual& visual = *b.game->visual;
    quarn::World& world = *b.game->world;
    // The index is cast straight to Model, so the enumerators must run from 0 to modelCount - 1
    // without gaps for every model to be visited.
    for (std::size_t k = 0; k < modelCount; ++k) {
        const Model model = Model(k);
        const std::string path = modelAssetPath(model);
        const std::optional<quarn::AssetID> id = b.db->idForPath(path);
        // Fatal, because the lines below dereference the id; one missing file therefore also
        // leaves the later models unchecked.
        ASSERT_TRUE(id) << path;
        EXPECT_EQ(b.db->record(*id)->importer, std::optional<std::string>("meshbuild")) << path;
        const std::optional<quarn::MeshBuild> build = b.db->meshBuild(*id);
        ASSERT_TRUE(build) << path;
        EXPECT_FALSE(build->parts.empty()) << path;

        // Spawning goes through the game's own path, so the renderers and the node map checked
        // below are the ones the game would get, not just what the file holds.
        const ModelInstance m = visual.spawn(model, std::nullopt, {0, 0, 0});
        EXPECT_FALSE(m.renderers.empty()) << path << " draws nothing";
        for (quarn::Entity e : m.renderers) {
            const quarn::MeshRenderer& r = *world.find<quarn::MeshRenderer>(e);
            const std::optional<quarn::AssetReference> mesh = r.mesh.assetReference();
            // Both halves matter: a handle may carry no reference at all, or carry one whose mesh
            // the database cannot load.
            EXPECT_TRUE(mesh && b.db->mesh(*mesh)) << path << ": " << r.mesh.key;
            EXPECT_TRUE(b.material(e)) << path << ": " << r.material.key;
        }
        // Every entry for this model is checked, so a model may appear more than once in the
        // table. A model without an entry passes with no node check.
        for (const ModelNodes& wanted : modelNodes) {
            if (wanted.model != model) continue;
            for (const std::string& name : wanted.nodes)
                EXPECT_TRUE(m.nodes.contains(name)) << path << " lacks node " << name;
        }
    }
    // Read after the loop, so it covers every spawn above as well as the scene load in the bench.
    EXPECT_EQ(b.session->logCount("Duskmere: missing model"), 0);
}

TEST(CommittedModels, GlowingNodesCarryAnEmissiveColourAndTheCollarNone) {
    CommittedModelsBench b;
    ASSERT_TRUE(b.game);
    Visual& visual = *b.game->visual;
    // The three channels are summed, so a dim but even colour passes: {0.02, 0.02, 0.02} gives
    // 0.06, above the 0.05 limit. Black gives 0 and fails.
    auto emissive = [](const quarn::MaterialAsset& m) {
        return m.emissiveColor.x + m.emissiveColor.y + m.emissiveColor.z > 0.05f;
    };
    for (const ModelNodes& lit : committedGlowingNodes) {
        const ModelInstance m = visual.spawn(lit.model, std::nullopt, {0, 0, 0});
        for (const std::string& name : lit.nodes) {
            // Fatal, so that the node lookup on the next line only runs for a name the model has.
            ASSERT_TRUE(m.nodes.contains(name)) << modelAssetPath(lit.model) << " lacks node " << name;
            // Gathers the renderers under the node, since a listed name may be a group with no
            // renderer of its own. The empty check matters because the loop below would otherwise
            // pass without looking at anything.
            const std::vector<const quarn::MeshRenderer*> drawn = test::renderersBelow(*b.game->world, m.node(name));
            EXPECT_FALSE(drawn.empty()) << modelAssetPath(lit.model) << ": " << name << " draws nothing";
            for (const quarn::MeshRenderer* r : drawn) {
                const std::shared_ptr<const quarn::MaterialAsset> material = b.material(*r);
                ASSERT_TRUE(material) << modelAssetPath(lit.model) << ": " << name;
                EXPECT_TRUE(emissive(*material)) << modelAssetPath(lit.model) << ": " << name << ", " << r->mesh.key;
            }
        }
    }
    // The boss's crystal lights every renderer but its stone collar.
    const ModelInstance crystal = visual.spawn(Model::wyrmCrystal, std::nullopt, {0, 0, 0});
    // The collar must carry its own renderer, as this overload does not search below the node. The
    // assert also keeps the next line from dereferencing null.
    ASSERT_TRUE(b.material(crystal.node("Collar")));
    EXPECT_FALSE(emissive(*b.material(crystal.node("Collar"))));
}

TEST(CommittedModels, NodesTheGamePlacesRestWhereTheGamePutsThem) {
    CommittedModelsBench b;
    ASSERT_TRUE(b.game);
    Visual& visual = *b.game->visual;
    quarn::World& world = *b.game->world;
    // The game writes these local positions outright (a closed grille, a
    // raised plate, a standing sentinel, the knight's idle pelvis), so the
    // authored rest pose must match or the part jumps on its first frame.
    struct Rest {
        // The position is local to the node's parent, in metres, so it does not depend on where
        // the model is spawned.
        Model model;
        std::string node;
        quarn::vec3 position;
    };
    const Rest rests[] = {
        {Model::doorPortcullis, "grille", {0, 0, 0}}, {Model::pressurePlate, "top", {0, 0, 0}},
        {Model::stoneSentinel, "hips", {0, 0.9f, 0}}, {Model::knight, "body", {0, 0, 0}},
        {Model::knight, "pelvis", {0, 0.92f, 0}},     {Model::mossSlime, "body", {0, 0, 0}},
        {Model::ruinWisp, "wing0", {0.4f, 0, 0}},
    };
    // No frame runs between the spawn and the read, so the position is the authored one and not
    // one the game has already written.
    for (const Rest& rest : rests) {
        const ModelInstance m = visual.spawn(rest.model, std::nullopt, {0, 0, 0});
        const quarn::vec3 p = world.get<quarn::Transform>(m.node(rest.node))->position;
        EXPECT_NEAR(p.x, rest.position.x, 1e-4f) << modelAssetPath(rest.model) << ": " << rest.node;
        EXPECT_NEAR(p.y, rest.position.y, 1e-4f) << modelAssetPath(rest.model) << ": " << rest.node;
        EXPECT_NEAR(p.z, rest.position.z, 1e-4f) << modelAssetPath(rest.model) << ": " << rest.node;
    }
}

TEST(CommittedModels, EveryEffectMeshAndMaterialResolves) {
    CommittedModelsBench b;
    ASSERT_TRUE(b.game);
    const Visual& visual = *b.game->visual;
    // Fatal and checked first, so a wrong number of handles ends the test before the loop asks for
    // each effect's pair.
    ASSERT_EQ(visual.fxHandles.size(), allFXMeshes.size());
    for (FXMesh mesh : allFXMeshes) {
        // Each effect is a pair of handles, mesh first and material second; both must refer to
        // assets before either is looked up.
        const auto [meshHandle, materialHandle] = visual.fx(mesh);
        const std::optional<quarn::AssetReference> m = meshHandle.assetReference();
        const std::optional<quarn::AssetReference> mat = materialHandle.assetReference();
        ASSERT_TRUE(m && mat) << fxMeshName(mesh);
        EXPECT_TRUE(b.db->mesh(*m)) << meshHandle.key;
        const std::shared_ptr<const quarn::MaterialAsset> material = b.db->material(*mat);
        ASSERT_TRUE(material) << materialHandle.key;
        // The pools tint and light them: a coloured base or a look's texture
        // would skew every tint.
        EXPECT_EQ(material->baseColor, (quarn::vec4{1, 1, 1, 1})) << materialHandle.key;
        // Any texture fails, even a plain white one, because the check is on the reference and not
        // on its pixels.
        EXPECT_FALSE(material->texture) << materialHandle.key;
        // The emissive must be white and not black: a black one would stay dark whatever strength
        // a pool sets, and a coloured one would shift the hue.
        EXPECT_EQ(material->emissiveColor, (quarn::vec3{1, 1, 1})) << materialHandle.key;
    }
    // Unit sizes the pools scale: a box and a ball one metre across.
    for (FXMesh mesh : {FXMesh::chunk, FXMesh::glow}) {
        // Takes the mesh half of the pair; the material was covered in the loop above.
        const std::optional<quarn::AssetReference> m = visual.fx(mesh).first.assetReference();
        ASSERT_TRUE(m);
        // Half extents are measured from the centre, so a shape one metre across gives 0.5 on each
        // axis. At that size a pool's scale is the drawn size in metres.
        const quarn::vec3 half = b.db->mesh(*m)->bounds().halfExtent;
        EXPECT_NEAR(half.x, 0.5f, 1e-3f) << fxMeshName(mesh);
        EXPECT_NEAR(half.y, 0.5f, 1e-3f) << fxMeshName(mesh);
        EXPECT_NEAR(half.z, 0.5f, 1e-3f) << fxMeshName(mesh);
    }
}

} // namespace
} // namespace duskmere

// A terrain imported by the terrain importer into a real asset database,
// spawned and drawn by the scene renderer on the Vulkan device (lavapipe in
// CI, validation on) through the terrain splat program, against a committed
// frame. The frame matches when each channel's mean error is at most 1.5 of
// 255 and at most 1 % of its pixels differ by more than 24 in a channel;
// QUARN_UPDATE_REFERENCES=1 rewrites it.
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Prefabs/World+Prefabs.h"
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineMeshBuild/Import/RegisterImporters.h"
#include "EngineRenderingTests/ReferenceImage.h"
#include "EngineRenderingTests/SceneVulkanTest.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace quarn {
namespace {

namespace fs = std::filesystem;

constexpr int64_t terrainFrameWidth = 160, terrainFrameHeight = 120;

/// Grass, Rock and Dirt in flat colours with Rock and Dirt painted in two
/// discs, and a graph layer "Moss" (a checker picture through a scaled uv)
/// painted in the far corner; two by two chunks.
struct SplatTerrainProject {
    test::TemporaryFolder tmp;
    std::shared_ptr<AssetDatabase> db;
    AssetID terrain;

    SplatTerrainProject() {
        AssetImporterRegistry registry = AssetImporterRegistry::builtIn();
        quarn_engineMeshBuild_registerImporters(registry);
        Project project = Project::create(tmp.path() / "Game");
        std::vector<uint8_t> checker;
        for (int64_t y = 0; y < 4; ++y)
            for (int64_t x = 0; x < 4; ++x) {
                const bool on = (x + y) % 2 == 0;
                checker.insert(checker.end(),
                               {uint8_t(on ? 240 : 40), uint8_t(on ? 220 : 60), uint8_t(on ? 40 : 200), 255});
            }
        fs::create_directories(project.root / "Assets/Textures");
        Image(4, 4, checker).writePNG(project.root / "Assets/Textures/moss.png");
        test::writeText(project.root / "Assets/Materials/Moss.material", R"({"graph": {"nodes": [
          {"id": "uv1", "type": "uv", "scale": [2, 2], "offset": [0.5, 0]},
          {"id": "tex", "type": "texture", "texture": "Textures/moss.png", "uv": "uv1"}
        ], "output": {"baseColor": "tex.rgb"}}})");
        db = std::make_shared<AssetDatabase>(project, registry);
        db->refresh();

        Terrain t = Terrain::generated({32, 32}, 33, 5, 0.3f, 3);
        t.chunkCells = 16;
        t.lods = 2;
        t.layers[0].color = {0.25f, 0.6f, 0.2f};
        t.layers[1].color = {0.55f, 0.55f, 0.6f};
        t.layers[2].color = {0.6f, 0.35f, 0.15f};
        t.layers.push_back(TerrainLayer("Moss", vec3(0.2f, 0.5f, 0.2f), "", 2, "", "Materials/Moss.material"));
        t.normalizeData();
        t.paint(1, std::vector<vec2>{{-6, 4}}, 6, 1, 0.5f, false);
        t.paint(2, std::vector<vec2>{{7, 5}}, 5, 1, 0.5f, false);
        t.paint(3, std::vector<vec2>{{-12, -12}}, 5, 1, 0.3f, false);
        terrain = db->createTerrain(t, "Worlds/Field.terrain");
    }
};

class TerrainSplatVulkanTest : public test::SceneVulkanTest {
protected:
    /// The spawned terrain under a sun, seen from the near side; frames are
    /// drawn until two in a row agree, and the last is answered.
    std::optional<Image> terrainFrame(SceneRenderer& renderer, World& world, const PrefabAsset& prefab,
                                      RenderQuality quality) {
        instantiate(world, prefab);
        Camera lens;
        lens.fovY = 0.9f;
        lens.clearColor = {0.5f, 0.6f, 0.75f, 1};
        world.spawn(Transform::looking({0, 18, 24}, {0, 0, -2}, {0, 1, 0}), lens);
        DirectionalLight sun;
        sun.direction = vec3{0.4f, -1, -0.3f};
        sun.intensity = 2;
        world.spawn(Transform(), sun);
        SceneEnvironment environment;
        environment.ambientIntensity = 0.5f;
        world.spawn(Transform(), environment);
        world.propagateTransforms(JobSystem::shared());
        test::TestSceneHost host(shared(), {terrainFrameWidth, terrainFrameHeight}, quality);
        std::optional<Image> last;
        for (int frame = 0; frame < 8; ++frame) {
            std::optional<Image> next = renderFrame(renderer, world, host);
            if (!next) return std::nullopt;
            if (last && last->pixels() == next->pixels()) return next;
            last = std::move(next);
        }
        ADD_FAILURE() << "no two frames in a row agree";
        return last;
    }
};

/// The material ids the drawn items of the chunk meshes use.
std::set<int64_t> chunkMaterialIDs(const SceneRenderer& renderer, const AssetID& terrain) {
    std::set<int64_t> chunkMeshes, out;
    const RenderPrep& prep = renderer.prep();
    for (const std::string& key : prep.meshes.keys())
        if (key.find("mesh/chunk ") != std::string::npos && key.find("Moss") == std::string::npos &&
            key.find(terrain.description()) != std::string::npos)
            if (int64_t last = -1, id = prep.meshes.idOrMinusOne(key, last); id >= 0) chunkMeshes.insert(id);
    for (const RenderItem& item : prep.items)
        if (chunkMeshes.contains(item.mesh)) out.insert(item.material);
    return out;
}

int64_t registeredMaterialID(const SceneRenderer& renderer, const AssetReference& reference) {
    int64_t last = -1;
    return renderer.prep().materials.idOrMinusOne(reference.description(), last);
}

TEST_F(TerrainSplatVulkanTest, ASplatTerrainWithAGraphLayerMatchesItsFrame) {
    SplatTerrainProject project;
    const AssetRecord& record = *project.db->record(project.terrain);
    ASSERT_FALSE(record.importError) << *record.importError;
    const std::shared_ptr<const PrefabAsset> prefab = project.db->prefab(AssetReference(project.terrain));
    ASSERT_TRUE(prefab);
    auto renderer = makeRenderer(RenderQuality::high);
    renderer->setAssets(project.db);
    renderer->setBlocksOnAssetLoading(true);
    World world;
    const std::optional<Image> frame = terrainFrame(*renderer, world, *prefab, RenderQuality::high);
    ASSERT_TRUE(frame);
    test::expectCloseToReference(*frame, "terrain-splat");
    const int64_t splat = registeredMaterialID(*renderer, AssetReference(project.terrain, "material/terrain"));
    ASSERT_GE(splat, 0);
    EXPECT_EQ(chunkMaterialIDs(*renderer, project.terrain), std::set<int64_t>{splat});

    // The near rows show only unpainted grass: green on every pixel, none
    // of the atlas's averaged colour that stray derivatives sample.
    int64_t notGreen = 0;
    for (int64_t y = terrainFrameHeight - 12; y < terrainFrameHeight; ++y)
        for (int64_t x = 0; x < terrainFrameWidth; ++x) {
            const std::array<int, 4> p = pixel(*frame, x, y);
            notGreen += p[1] < p[0] + 60 || p[1] < p[2] + 60;
        }
    EXPECT_EQ(notGreen, 0);
    renderer.reset();
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

TEST_F(TerrainSplatVulkanTest, AtLowQualityTheChunksDrawWithTheBakedMaterial) {
    SplatTerrainProject project;
    const std::shared_ptr<const PrefabAsset> prefab = project.db->prefab(AssetReference(project.terrain));
    ASSERT_TRUE(prefab);
    auto renderer = makeRenderer(RenderQuality::low);
    renderer->setAssets(project.db);
    renderer->setBlocksOnAssetLoading(true);
    World world;
    ASSERT_TRUE(terrainFrame(*renderer, world, *prefab, RenderQuality::low));
    const int64_t baked = registeredMaterialID(*renderer, AssetReference(project.terrain, "material/terrain baked"));
    ASSERT_GE(baked, 0);
    EXPECT_EQ(chunkMaterialIDs(*renderer, project.terrain), std::set<int64_t>{baked});
    renderer.reset();
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

} // namespace
} // namespace quarn

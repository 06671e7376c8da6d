// Every shipped model, imported by the mesh-build importer into a real asset
// database and drawn by the scene renderer on the Vulkan device (lavapipe in
// CI, validation on) from three fixed angles side by side, against its
// committed contact sheet under Tests/Fixtures/Duskmere/Models. A sheet
// matches when the mean error of each colour channel is at most 1.5 of 255
// and at most 1 % of its pixels differ by more than 24 in some channel;
// QUARN_UPDATE_REFERENCES=1 rewrites the sheets.
#include "Engine/EngineImporters.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Prefabs/World+Prefabs.h"
#include "EngineAssets/Project/Project.h"
#include "EngineRenderingTests/ReferenceImage.h"
#include "EngineRenderingTests/SceneVulkanTest.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

using namespace quarn;

namespace {

namespace fs = std::filesystem;

constexpr int64_t sheetCell = 128;

// Azimuth about +Y from the model's front (+Z) and elevation, in degrees:
// the front three-quarter, the back three-quarter from the right, and the
// back from above on the left.
// The sun stays above and to the left of each view, so no view is of the
// model's dark side.
constexpr std::array<std::array<float, 2>, 3> sheetAngles{{{30, 15}, {130, 10}, {200, 45}}};

/// The shipped Models folder in a scratch project, imported once for the
/// whole suite.
struct ShippedModelsProject {
    test::TemporaryFolder scratch;
    std::shared_ptr<AssetDatabase> db;
    AssetScanReport report;
    std::vector<std::string> models;

    ShippedModelsProject() {
        installEngineImporters();
        const fs::path root = scratch.path() / "Game";
        Project::create(root);
        const fs::path shipped = fs::path(DUSKMERE_PROJECT_DIR) / "Assets" / "Models";
        fs::copy(shipped, root / "Assets" / "Models", fs::copy_options::recursive);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(shipped))
            if (entry.path().extension() == ".meshbuild")
                models.push_back("Models/" + fs::relative(entry.path(), shipped).generic_string());
        std::sort(models.begin(), models.end());
        db = std::make_shared<AssetDatabase>(Project::open(root));
        report = db->refresh();
    }
};

const ShippedModelsProject& shippedModels() {
    static const ShippedModelsProject project;
    return project;
}

/// The box around every drawn mesh of the spawned model.
std::optional<Bounds> drawnBounds(World& world, AssetDatabase& db) {
    std::optional<vec3> lo, hi;
    world.query<MeshRenderer, GlobalTransform>([&](Entity, const MeshRenderer& r, const GlobalTransform& g) {
        const std::optional<AssetReference> ref = r.mesh.assetReference();
        const std::shared_ptr<const MeshGeometry> mesh = ref ? db.mesh(*ref) : nullptr;
        if (!mesh || mesh->vertices.empty()) return;
        const Bounds b = mesh->bounds().transformed(g.matrix);
        const vec3 a = b.center - b.halfExtent, z = b.center + b.halfExtent;
        lo = lo ? min(*lo, a) : a;
        hi = hi ? max(*hi, z) : z;
    });
    if (!lo) return std::nullopt;
    return Bounds((*lo + *hi) * 0.5f, (*hi - *lo) * 0.5f);
}

class ModelContactSheetTest : public test::SceneVulkanTest {
protected:
    /// Three views of the prefab side by side, each framing its drawn box.
    std::optional<Image> contactSheet(SceneRenderer& renderer, const PrefabAsset& prefab, const std::string& path) {
        World world;
        instantiate(world, prefab);
        world.propagateTransforms(JobSystem::shared());
        const std::optional<Bounds> box = drawnBounds(world, *shippedModels().db);
        if (!box) {
            ADD_FAILURE() << path << " draws nothing";
            return std::nullopt;
        }
        const float radius = std::max(length(box->halfExtent), 0.05f);
        Camera lens;
        lens.fovY = 0.6f;
        lens.near = radius * 0.05f;
        lens.far = radius * 8;
        lens.clearColor = {0.16f, 0.17f, 0.2f, 1};
        const float distance = radius / std::sin(lens.fovY * 0.5f) * 1.05f;
        const Entity eye = world.spawn(Transform(), lens);
        DirectionalLight sun;
        sun.intensity = 2.2f;
        sun.shadowCenter = box->center;
        sun.shadowExtent = radius * 1.5f;
        sun.shadowDistance = radius * 4;
        const Entity light = world.spawn(Transform(), sun);
        SceneEnvironment environment;
        environment.ambientIntensity = 0.6f;
        world.spawn(Transform(), environment);

        std::vector<uint8_t> pixels(size_t(sheetCell * sheetCell * 4 * int64_t(sheetAngles.size())));
        const int64_t sheetWidth = sheetCell * int64_t(sheetAngles.size());
        test::TestSceneHost host(shared(), {sheetCell, sheetCell}, RenderQuality::low);
        for (size_t view = 0; view < sheetAngles.size(); ++view) {
            const float azimuth = sheetAngles[view][0] * std::numbers::pi_v<float> / 180;
            const float elevation = sheetAngles[view][1] * std::numbers::pi_v<float> / 180;
            const vec3 toEye{std::sin(azimuth) * std::cos(elevation), std::sin(elevation),
                             std::cos(azimuth) * std::cos(elevation)};
            const vec3 from = box->center + toEye * distance;
            world.modify<Transform>(eye, [&](Transform& t) { t = Transform::looking(from, box->center, {0, 1, 0}); });
            const vec3 left{-std::cos(azimuth), 0, std::sin(azimuth)};
            world.modify<DirectionalLight>(light, [&](DirectionalLight& l) {
                l.direction = -normalize(toEye + left * 0.7f + vec3{0, 1.2f, 0});
            });
            world.propagateTransforms(JobSystem::shared());
            const std::optional<Image> cell = renderFrame(renderer, world, host);
            if (!cell) return std::nullopt;
            for (int64_t y = 0; y < sheetCell; ++y)
                std::copy_n(cell->pixels().begin() + y * sheetCell * 4, sheetCell * 4,
                            pixels.begin() + (y * sheetWidth + int64_t(view) * sheetCell) * 4);
        }
        return Image(sheetWidth, sheetCell, std::move(pixels));
    }
};

TEST_F(ModelContactSheetTest, EveryShippedModelMatchesItsContactSheet) {
    const ShippedModelsProject& project = shippedModels();
    for (const AssetScanReport::Failure& f : project.report.errors)
        ADD_FAILURE() << "import of " << f.path << " failed: " << f.message;
    ASSERT_FALSE(project.models.empty());
    auto renderer = makeRenderer(RenderQuality::low);
    renderer->setAssets(project.db);
    renderer->setBlocksOnAssetLoading(true);
    for (const std::string& path : project.models) {
        SCOPED_TRACE(path);
        const std::optional<AssetID> id = project.db->idForPath(path);
        ASSERT_TRUE(id);
        EXPECT_EQ(project.db->record(*id)->importer, std::optional<std::string>("meshbuild"));
        const std::shared_ptr<const PrefabAsset> prefab = project.db->prefab(AssetReference(*id));
        ASSERT_TRUE(prefab) << "no prefab";
        const std::optional<Image> sheet = contactSheet(*renderer, *prefab, path);
        if (!sheet) continue;
        test::expectCloseToReference(*sheet, fs::path(path).stem().string(), 1.5, 0.01, 24, "Duskmere/Models");
    }
    renderer.reset();
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

} // namespace

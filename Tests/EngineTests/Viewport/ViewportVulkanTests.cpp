// Picking and icons over Duskmere's hub scene, its meshes resolved by the
// scene renderer on the Vulkan device (lavapipe in CI, validation on), and
// the icons drawn by the UI renderer and read back.
#include "Engine/GamePlayer.h"
#include "Engine/Viewport/SceneRendererPickSource.h"
#include "Engine/Viewport/ScenePicker.h"
#include "Engine/Viewport/ViewportBillboards.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Project/Project.h"
#include "EngineBackendsTests/VulkanTestSupport.h"
#include "EngineMeshBuild/Import/RegisterImporters.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UIRenderer.h"
#include "Support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>

using namespace quarn;
using namespace quarn::test;

namespace {

namespace fs = std::filesystem;

/// The hub scene from a scratch copy of the default project, loaded into a
/// world through the asset database, with a renderer on the test device.
class HubPickingTest : public VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        if (!device) return;
        GamePlayer::registerEngineComponents();
        const fs::path root = scratch.path() / "Game";
        Project::create(root);
        // The scenes draw the tile builds their grid maps place.
        for (const char* folder : {"Scenes", "Models/Tiles"}) {
            fs::create_directories(root / "Assets" / folder);
            fs::copy(fs::path(QUARN_DEFAULT_PROJECT_DIR) / "Assets" / folder, root / "Assets" / folder,
                     fs::copy_options::recursive);
        }
        AssetImporterRegistry registry = AssetImporterRegistry::builtIn();
        quarn_engineMeshBuild_registerImporters(registry);
        database = std::make_shared<AssetDatabase>(Project::open(root), registry);
        database->refresh();
        const std::optional<AssetID> hub = database->idForPath("Scenes/hub.scene");
        ASSERT_TRUE(hub.has_value());
        const PackBytes bytes = database->fileData(*hub);
        world.load(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        world.propagateTransforms(JobSystem::shared());
        // The grid map places each tile as "<kind> <tone> x,0,z" over the
        // entity that draws it; the tests name the drawn one "<kind> x,z".
        world.query<Name>([&](Entity e, const Name& name) {
            const std::string& text = name.value;
            const std::size_t cell = text.rfind(' '), tone = cell == std::string::npos ? cell : text.rfind(' ', cell - 1);
            if (tone == std::string::npos || std::count(text.begin() + long(cell), text.end(), ',') != 2) return;
            const std::string coords = text.substr(cell + 1);
            const std::string xz = coords.substr(0, coords.find(',')) + "," + coords.substr(coords.rfind(',') + 1);
            if (std::optional<Entity> drawn = drawnBelow(e)) named[text.substr(0, tone) + " " + xz] = *drawn;
        });
        renderer = std::make_shared<SceneRenderer>(std::shared_ptr<RenderDevice>(device.get(), [](RenderDevice*) {}),
                                                   RenderQuality::high);
        renderer->setAssets(database);
        // The tiles' meshes come from the database: load them, as a drawn frame would.
        world.query<MeshRenderer>([&](Entity, const MeshRenderer& m) { renderer->geometry(m.mesh); });
        picker = std::make_shared<ScenePicker>(std::make_shared<SceneRendererPickSource>(renderer));
    }
    void TearDown() override {
        picker.reset();
        renderer.reset();
        VulkanTest::TearDown();
    }

    /// From high above the east courtyard, looking straight down.
    static ViewportProjection overhead() {
        return ViewportProjection(Mat4::lookAt({40, 60, 20}, {40, 0, 20}, {0, 0, -1}),
                                  Mat4::perspective(1.0471976f, 800.0f / 600.0f, 0.5f, 200), false, {800, 600}, 1);
    }
    vec3 centreOf(const std::string& name) { return world.get<GlobalTransform>(named.at(name))->matrix.c3.xyz(); }
    std::optional<Entity> drawnBelow(Entity e) const {
        if (world.has<MeshRenderer>(e)) return e;
        for (Entity child : world.children(e))
            if (std::optional<Entity> drawn = drawnBelow(child)) return drawn;
        return std::nullopt;
    }

    TemporaryFolder scratch;
    std::shared_ptr<AssetDatabase> database;
    World world;
    std::map<std::string, Entity> named;
    std::shared_ptr<SceneRenderer> renderer;
    std::shared_ptr<ScenePicker> picker;
};

float srgbToLinearForPicking(int value) {
    const float c = float(value) / 255;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

} // namespace

TEST_F(HubPickingTest, AClickPicksThePropUnderItAndARectangleSelectsTheFourUnderIt) {
    const ViewportProjection view = overhead();
    const std::optional<std::array<float, 2>> at = view.project(centreOf("pillar 10,12"));
    ASSERT_TRUE(at.has_value());
    const std::optional<PickHit> hit = picker->pick(*at, view, world);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->entity, named.at("pillar 10,12"));
    EXPECT_NEAR(hit->point.y, 2.4f, 1e-3f) << "the pillar's top";

    // Props only: the scene's floor lies under every rectangle.
    picker->filter = [&](Entity e) {
        const std::string name = world.get<Name>(e)->value;
        return name.starts_with("pillar") || name.starts_with("crystal");
    };
    // The crystal at 26,8 lies inside the rectangle the other three span.
    const std::vector<std::string> four{"pillar 21,12", "crystal 26,7", "crystal 26,8", "crystal 27,8"};
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (const std::string& name : four) {
        const std::array<float, 2> p = *view.project(centreOf(name));
        minX = std::min(minX, p[0]);
        minY = std::min(minY, p[1]);
        maxX = std::max(maxX, p[0]);
        maxY = std::max(maxY, p[1]);
    }
    std::vector<Entity> selected = picker->entities(UIRect(minX - 15, minY - 15, maxX - minX + 30, maxY - minY + 30), view, world);
    std::vector<Entity> expected;
    for (const std::string& name : four) expected.push_back(named.at(name));
    auto byIndex = [](Entity a, Entity b) { return a.index < b.index; };
    std::sort(selected.begin(), selected.end(), byIndex);
    std::sort(expected.begin(), expected.end(), byIndex);
    EXPECT_EQ(selected, expected);
}

TEST_F(HubPickingTest, AnOccludedIconReadsBackAtItsOpacity) {
    const ViewportProjection view = overhead();
    auto icons = std::make_shared<ViewportBillboards>();
    icons->size = 60;
    icons->background = UIColor(0.8f, 0.3f, 0.1f, 1);
    icons->border = UIColor(0, 0, 0, 0);
    const VectorIcon square = *VectorIcon::named("square");
    // One inside a pillar (its top is nearer), one in the open air.
    const Entity inside = named.at("pillar 10,12"), open = named.at("crystal 26,7");
    icons->update({ViewportBillboard(inside, centreOf("pillar 10,12"), square, UIColor(0.2f, 0.9f, 0.4f, 1)),
                   ViewportBillboard(open, {32, 4, 20}, square, UIColor(0.2f, 0.9f, 0.4f, 1))},
                  view, picker.get(), world);
    ASSERT_EQ(icons->placed().size(), 2u);
    std::map<uint32_t, const PlacedBillboard*> byEntity;
    for (const PlacedBillboard& p : icons->placed()) byEntity[p.billboard.entity.index] = &p;
    ASSERT_TRUE(byEntity.at(inside.index)->isOccluded);
    ASSERT_FALSE(byEntity.at(open.index)->isOccluded);

    UIRenderer ui(*device);
    UIDrawList list;
    list.beginFrame(800, 600, 1);
    icons->draw(list, {0, 0}, [](Entity) { return ViewportBillboards::SelectionState::none; });
    device->setCaptureNextFrame(true);
    ASSERT_TRUE(device->beginFrame({800, 600}));
    auto pass = device->beginScreenPass({0, 0, 0, 1}, 1);
    ui.render(list, *pass);
    std::optional<Image> image = device->endFrame();
    ASSERT_TRUE(image.has_value());

    auto read = [&](int64_t x, int64_t y) {
        const uint8_t* px = image->pixels().data() + (y * image->width() + x) * 4;
        return std::array<float, 3>{srgbToLinearForPicking(px[0]), srgbToLinearForPicking(px[1]),
                                    srgbToLinearForPicking(px[2])};
    };
    // The disc between picture and rim, and the picture's most covered stroke pixel.
    auto disc = [&](const PlacedBillboard& p) {
        return read(int64_t(p.rect.x + p.rect.width / 2), int64_t(p.rect.y + p.rect.height / 2 - 24));
    };
    auto picture = [&](const PlacedBillboard& p) {
        std::array<float, 3> best{0, 0, 0};
        const int64_t x0 = int64_t(p.rect.x + 12), y0 = int64_t(p.rect.y + 12);
        for (int64_t y = y0; y < y0 + 36; ++y)
            for (int64_t x = x0; x < x0 + 36; ++x)
                if (std::array<float, 3> c = read(x, y); c[1] > best[1]) best = c;
        return best;
    };
    const std::array<float, 3> shownDisc = disc(*byEntity.at(open.index)), fadedDisc = disc(*byEntity.at(inside.index));
    const std::array<float, 3> shownPicture = picture(*byEntity.at(open.index));
    const std::array<float, 3> fadedPicture = picture(*byEntity.at(inside.index));
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(fadedDisc[c], 0.35f * shownDisc[c], 0.01f) << "disc channel " << c;
        // The picture at 35 % over the disc at 35 % over black.
        EXPECT_NEAR(fadedPicture[c], 0.35f * shownPicture[c] + 0.65f * 0.35f * shownDisc[c], 0.015f)
            << "picture channel " << c;
    }
    EXPECT_GT(shownPicture[1], 0.5f) << "the picture is drawn";
}

// Layout images from the renderer's asset textures on the Vulkan device
// (lavapipe in CI): names resolve through the database, and the loader
// answers nothing once the renderer or the database is gone.
#include "Engine/GameUI/UIBuildView.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Project/Project.h"
#include "EngineBackendsTests/VulkanTestSupport.h"
#include "EngineCore/Images/Image.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "Support/TestSupport.h"

#include <chrono>
#include <filesystem>

using namespace quarn;

namespace {

class UIBuildViewVulkanTest : public test::VulkanTest {
protected:
    std::shared_ptr<RenderDevice> shared() {
        return std::shared_ptr<RenderDevice>(device.get(), [](RenderDevice*) {});
    }
};

} // namespace

TEST_F(UIBuildViewVulkanTest, ImagesComeFromTheRenderersAssetTextures) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    std::filesystem::create_directories(project.root / "Assets/UI");
    Image(8, 4, std::vector<uint8_t>(8 * 4 * 4, 200)).writePNG(project.root / "Assets/UI/heart.png");
    auto db = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn());
    db->refresh();
    db->waitForAll(10);
    auto renderer = std::make_shared<SceneRenderer>(shared(), RenderQuality::high);
    renderer->setAssets(db);

    UIBuild layout;
    UIBuildWidget image;
    image.id = "heart";
    image.type = UIBuildWidgetType::image;
    image.image = "Assets/UI/heart.png";
    layout.widgets = {image};
    std::shared_ptr<UIBuildView> view = UIBuildView::make(layout, "view");
    view->useImages(renderer, db);
    auto heart = std::dynamic_pointer_cast<UIBuildImage>(view->widget("heart"));
    ASSERT_TRUE(heart);
    // The first asks start the load; a later frame gets the texture. A busy
    // machine can take a while to run the load, so the asks go on for 20 s.
    std::shared_ptr<GPUTexture> texture;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!texture && std::chrono::steady_clock::now() < giveUp) {
        texture = heart->texture();
        if (!texture) db->waitForAll(0.2);
    }
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width(), 8);
    EXPECT_EQ(texture->height(), 4);
    EXPECT_EQ(heart->measure(std::nullopt), (Widget::Size{8, 4}));
    EXPECT_EQ(view->images()("UI/heart.png"), texture);
    EXPECT_EQ(view->images()("UI/missing.png"), nullptr);

    renderer.reset();
    EXPECT_EQ(view->images()("UI/heart.png"), nullptr);
    texture.reset();
}

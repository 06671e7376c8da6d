// A world UI panel on the Vulkan device (lavapipe in CI) with validation: its
// UI drawn into its own target and read back, and a pointer found by a ray.
#include "Engine/GameUI/WorldSpace.h"
#include "EngineBackendsTests/VulkanTestSupport.h"
#include "EngineCore/Input/Input.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// A filled box that counts the presses it gets.
class PressBox : public Widget {
public:
    PressBox() : Widget("box") {}
    int presses = 0;
    bool handleEvent(const UIEvent& event) override {
        if (std::holds_alternative<UIPointerDown>(event)) ++presses;
        return true;
    }
};

class WorldUIPanelVulkanTest : public VulkanTest {
protected:
    std::shared_ptr<RenderDevice> shared() {
        return std::shared_ptr<RenderDevice>(device.get(), [](RenderDevice*) {});
    }

    Image render(WorldUIPanel& panel) {
        std::optional<Image> image;
        EXPECT_TRUE(device->beginFrame({64, 64}));
        Frame frame(shared(), std::make_shared<CountingRenderPass>());
        panel.render(frame);
        frame.readBack(panel.target(), [&](Image read) { image = std::move(read); });
        device->endFrame();
        return image.value_or(Image());
    }
};

} // namespace

TEST_F(WorldUIPanelVulkanTest, APanelDrawsItsUIAndTakesThePointerARayFinds) {
    auto panel = WorldUIPanel::make(shared(), {320, 200}, 2, UITheme::game(), "sign");
    EXPECT_EQ(panel->target().width(), 640);
    EXPECT_EQ(panel->target().height(), 400);
    EXPECT_EQ(panel->clearColor(), (std::array<float, 4>{0, 0, 0, 1}));
    panel->setClearColor({0, 0, 1, 1});

    auto box = std::make_shared<PressBox>();
    box->setStyle(LayoutStyle{.width = 100, .height = 50,
                              .position = AbsolutePosition{{40, 20, std::nullopt, std::nullopt}}});
    box->setBackground(UIColor::hex(0xCC3322));
    panel->ui()->root()->addChild(box);

    Input input;
    input.beginFrame();
    input.endEvents();
    panel->update(input, 1.0f / 60, std::nullopt);
    Image image = render(*panel);
    ASSERT_EQ(image.width(), 640);
    EXPECT_EQ(pixel(image, 10, 10), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(image, 180, 90), (std::array<int, 4>{0xCC, 0x33, 0x22, 255})) << "the box at 2 pixels per point";
    EXPECT_EQ(pixel(image, 290, 150), (std::array<int, 4>{0, 0, 255, 255})) << "just past the box";

    // A ray down onto the panel's plane over the box's centre (90, 45).
    const std::optional<vec2> hit = WorldUIPanel::hit(Ray{{90.0f / 320 - 0.5f, 2, 45.0f / 200 - 0.5f}, {0, -1, 0}}, Mat4());
    ASSERT_TRUE(hit);
    input.beginFrame();
    input.setButton(MouseButton::left, true);
    input.setButton(MouseButton::left, false);
    input.endEvents();
    panel->update(input, 1.0f / 60, *hit * panel->size());
    EXPECT_EQ(box->presses, 1);
    EXPECT_EQ(panel->ui()->pointerPosition(), (std::array<float, 2>{90, 45}));

    // Without a pointer the panel's UI sees none.
    input.beginFrame();
    input.setButton(MouseButton::left, true);
    input.endEvents();
    panel->update(input, 1.0f / 60, std::nullopt);
    EXPECT_EQ(box->presses, 1);
}

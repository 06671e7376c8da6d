#include "Engine/GameUILayer.h"
#include "EngineScene/World/World.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/Widget.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace quarn;

namespace {

// Notes its name when painted, and the frame it was given.
class PaintProbe final : public Widget {
public:
    PaintProbe(std::string name, std::vector<std::string>& painted) : Widget(name), painted_(painted) {}
    void draw(UIDrawList&, const UITheme&) override { painted_.push_back(name()); }

private:
    std::vector<std::string>& painted_;
};

} // namespace

TEST(GameUILayer, PaintsItsWidgetsByOrderOverTheWholeScreen) {
    World world;
    EXPECT_EQ(gameUI(world), nullptr);
    auto db = std::shared_ptr<AssetDatabase>();
    GameUILayer& layer = registerGameUI(world, [db] { return db; });
    EXPECT_EQ(gameUI(world), &layer);
    EXPECT_EQ(&registerGameUI(world, {}), &layer);  // one layer per world, assets replaced
    EXPECT_FALSE(layer.assets);

    std::vector<std::string> painted;
    auto hud = std::make_shared<PaintProbe>("hud", painted);
    auto overlay = std::make_shared<PaintProbe>("overlay", painted);
    auto back = std::make_shared<PaintProbe>("back", painted);
    layer.add(overlay, 100);
    layer.add(hud, 100);
    layer.add(back, -5);
    EXPECT_EQ(overlay->parentPointer(), layer.root().get());

    UIDrawList list;
    list.beginFrame(1280, 720, 2);
    EXPECT_EQ(layer.size, (std::array<float, 2>{0, 0}));
    layer.paint(list);
    EXPECT_EQ(painted, (std::vector<std::string>{"back", "overlay", "hud"}));
    EXPECT_EQ(hud->frame().width, 640);
    EXPECT_EQ(hud->frame().height, 360);
    EXPECT_EQ(layer.size, (std::array<float, 2>{640, 360}));  // in points, kept for game code

    // A widget taken away is no longer painted; added again it takes its new order.
    hud->removeFromParent();
    layer.add(back, 200);
    painted.clear();
    layer.paint(list);
    EXPECT_EQ(painted, (std::vector<std::string>{"overlay", "back"}));
    EXPECT_EQ(layer.widgets().size(), 2u);
}

// Joined under a UI context's tree, the layer fills the screen without
// taking hits, its widgets paint in draw order through the context (never
// twice), and it leaves the tree with its world.
TEST(GameUILayer, JoinedUnderAContextPaintsThroughIt) {
    auto ui = UIContext::make(UITheme::game());
    std::vector<std::string> painted;
    auto front = std::make_shared<PaintProbe>("front", painted);
    auto back = std::make_shared<PaintProbe>("back", painted);
    UIDrawList list;
    list.beginFrame(1280, 720, 1);
    {
        World world;
        GameUILayer& layer = registerGameUI(world, {}, ui->root());
        EXPECT_TRUE(layer.joined());
        EXPECT_EQ(&registerGameUI(world, {}, ui->root()), &layer);
        EXPECT_EQ(ui->root()->children().size(), 1u);
        layer.add(front, 10);
        layer.add(back, 0);
        ui->setViewport({1280, 720}, 1);
        layer.paint(list);
        EXPECT_TRUE(painted.empty());
        ui->draw(list);
        EXPECT_EQ(painted, (std::vector<std::string>{"back", "front"}));
        EXPECT_EQ(ui->root()->hitTest({640, 360}), front);
        front->setHitTestable(false);
        back->setHitTestable(false);
        EXPECT_EQ(ui->root()->hitTest({640, 360}), nullptr);
    }
    EXPECT_TRUE(ui->root()->children().empty());
}

// Tabs dragged by real presses, drags and releases through the context's
// event delivery, each resulting layout held against a committed file, and
// the drag and a floating window as the UI renderer draws them on the
// Vulkan device (lavapipe in CI), held against pictures within the
// reference tolerance (2 of 255 per channel, at most 0.5 % of pixels off,
// none by more than 24).
#include "DockRig.h"

#include "../Controls/ControlRigPicture.h"
#include "EngineRenderingTests/ReferenceImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace quarn;
using namespace quarn::test;

namespace {

// 800 x 600: [A B] at (0, 0, 398, 600) beside [C D] at (402, 0, 398, 600).
struct EndToEndRig : DockRig {
    EndToEndRig() {
        root() = DockNode::makeSplit(Axis::horizontal,
                                     {DockNode::makeGroup({"A", "B"}), DockNode::makeGroup({"C", "D"})}, {});
        space->rebuild();
        layout();
        told.clear();
    }
    std::array<float, 2> tabOf(const std::string& id) {
        auto v = viewOf(id);
        return tabMiddle(*v, size_t(*v->index(id)));
    }
    // Pressed on the tab, pulled well below the strip, then to `to`.
    void dragOut(const std::string& id, std::array<float, 2> to) {
        const std::array<float, 2> from = tabOf(id);
        press(from);
        rig.context->pointerMoved({from[0], from[1] + 120});
        layout();
        rig.context->pointerMoved(to);
        layout();
    }
};

// The layout text against Tests/Fixtures/UI/DockDrag/<name>.json;
// QUARN_UPDATE_REFERENCES=1 rewrites the file and fails.
void expectLayoutFile(const DockSpace& space, const std::string& name) {
    const std::string text = space.currentLayout().jsonData();
    const std::filesystem::path file = std::filesystem::path(QUARN_FIXTURES_DIR) / "UI" / "DockDrag" / (name + ".json");
    const char* update = std::getenv("QUARN_UPDATE_REFERENCES");
    if (update && std::string(update) == "1") {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        ADD_FAILURE() << "rewrote " << file.filename();
        return;
    }
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file.filename();
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(text, expected.str()) << name;
}

class DockDragPictureTest : public ControlRigPictureTest {
protected:
    std::optional<Image> pictureOfRoot(ControlRig& rig) {
        UIRenderer renderer(*device);
        const int64_t width = int64_t(rig.size[0]), height = int64_t(rig.size[1]);
        rig.list.beginFrame(width, height, 1);
        rig.context->root()->paint(rig.list, rig.context->theme());
        device->setCaptureNextFrame(true);
        if (!device->beginFrame({width, height})) return std::nullopt;
        auto pass = device->beginScreenPass({0.02f, 0.02f, 0.025f, 1}, 1);
        renderer.render(rig.list, *pass);
        return device->endFrame();
    }
};

} // namespace

TEST(DockDragEndToEnd, ReleasesSplitInsertDockAndFloat) {
    {
        EndToEndRig r;
        const std::array<float, 2> from = r.tabOf("B");
        r.rig.context->synthesizeDrag(from, {750, 300}, 6);
        r.layout();
        EXPECT_EQ(dockShape(*r.space), "h(0.5 [A*] | 0.25 [C* D] | 0.25 [B*])");
        expectLayoutFile(*r.space, "split_right");
    }
    {
        // Between C and D on the other strip.
        EndToEndRig r;
        const UIRect c = r.viewOf("C")->tabRects()[0];
        r.dragOut("B", {c.maxX(), 14});
        ASSERT_TRUE(r.space->isDraggingTab());
        EXPECT_EQ(r.space->dropTarget({c.maxX(), 14}),
                  (std::optional<DockDropTarget>{DockDropTargets::Tab{r.space->group("C"), 1}}));
        r.release({c.maxX(), 14});
        EXPECT_EQ(dockShape(*r.space), "h(0.5 [A*] | 0.5 [C B* D])");
        expectLayoutFile(*r.space, "tab_inserted");
    }
    {
        EndToEndRig r;
        r.rig.context->synthesizeDrag(r.tabOf("B"), {790, 300}, 6);
        EXPECT_EQ(dockShape(*r.space), "h(0.375 [A*] | 0.375 [C* D] | 0.25 [B*])");
        expectLayoutFile(*r.space, "edge_right");
    }
    {
        // On the divider: empty ground.
        EndToEndRig r;
        r.rig.context->synthesizeDrag(r.tabOf("B"), {400, 300}, 6);
        EXPECT_EQ(dockShape(*r.space), "h(0.5 [A*] | 0.5 [C* D]) / [B*]");
        EXPECT_EQ(r.told.back(), r.space->currentLayout());
        expectLayoutFile(*r.space, "floating");
    }
}

TEST_F(DockDragPictureTest, ADragInFlightWithItsPreviewMarkerAndLabel) {
    EndToEndRig r;
    const UIRect c = r.viewOf("C")->tabRects()[0];
    r.dragOut("B", {c.maxX(), 14});
    ASSERT_TRUE(r.space->dropPreview());
    std::optional<Image> image = pictureOfRoot(r.rig);
    ASSERT_TRUE(image);
    expectMatchesReference(*image, "dock_drag_in_flight");
    r.release({c.maxX(), 14});
}

TEST_F(DockDragPictureTest, AFloatingWindowWithItsShadowAndBorderOverDockedGroups) {
    EndToEndRig r;
    r.space->dock("E", DockPositions::Floating{{220, 160, 320, 220}});
    r.layout();
    std::optional<Image> image = pictureOfRoot(r.rig);
    ASSERT_TRUE(image);
    expectMatchesReference(*image, "dock_floating_window");
}

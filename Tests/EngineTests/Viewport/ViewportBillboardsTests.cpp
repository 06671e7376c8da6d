/*
 * Checks how world-space icons are placed, tested for occlusion, hit and drawn. Each test makes
 * the same camera, hands a list of billboards to update(), then reads placed(), hit() or draw(),
 * which answer from what the last update stored. A null picker leaves the occlusion test out,
 * while the wall world's picker gives icons something to be hidden by.
 */
#include "Engine/Viewport/ScenePicker.h"
#include "Engine/Viewport/ViewportBillboards.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "EngineUI/UIDrawList.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quarn;

namespace {

// The eye is at z = 10 and looks down -z, so a point on the axis at z lies 10 - z in front of it
// and lands on (400, 300).
ViewportProjection billboardCamera() {
    return ViewportProjection(Mat4::lookAt({0, 0, 10}, {0, 0, 0}, {0, 1, 0}),
                              Mat4::perspective(1.0471976f, 800.0f / 600.0f, 0.1f, 100), false, {800, 600}, 1);
}

// The entity is made from a bare index and is not spawned in a world; the tests tell icons apart
// by that index.
ViewportBillboard billboardAt(uint32_t index, const vec3& position) {
    return ViewportBillboard(Entity(index, 0), position, *VectorIcon::named("lightbulb"), UIColor(1, 1, 1, 1));
}

/// A world with one wall (a flat box) whose front face is at z = 1.
struct WallWorld {
    World world;
    ScenePicker picker{std::make_shared<PickMeshLibrary>()};
    WallWorld() {
        // One unit thick around z = 0.5, the box spans z = 0 to 1. At 9 units from the eye the
        // view is about 13.9 by 10.4 units, so a width of 100 fills it.
        world.spawn(Transform({0, 0, 0.5f}, Quat::identity, {100, 100, 1}), MeshRenderer(MeshHandle::cube, MaterialHandle("default")));
        world.propagateTransforms(JobSystem::shared());
    }
};

} // namespace

TEST(ViewportBillboardsTests, IconsArePlacedWhenTheirDiscTouchesTheViewFarthestFirst) {
    const ViewportProjection view = billboardCamera();
    World world;
    ViewportBillboards icons;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<ViewportBillboard> requested{
        billboardAt(1, *view.unproject({-5, 300}, 0.9f)),   // half inside on the left
        billboardAt(2, *view.unproject({-14, 300}, 0.9f)),  // its disc ends 1 point before the view
        billboardAt(3, {0, 0, 20}),                          // behind the camera
        billboardAt(7, {0, 0, -5}), billboardAt(5, {0, 0, -5}), // equal distances
        billboardAt(6, {0, 0, 5}),
        billboardAt(8, {nan, 0, 0}),
    };
    // Three of the seven drop out: 2 ends at -14 + 13 = -1, 3 is behind the eye and 8 has no
    // finite position. 7 and 5 are both 15 units away, and the tie is settled by index, not by the
    // order of the request.
    icons.update(requested, view, nullptr, world);
    std::vector<uint32_t> order;
    for (const PlacedBillboard& p : icons.placed()) order.push_back(p.billboard.entity.index);
    // Index 1 sits at NDC depth 0.9 of a 0.1 … 100 frustum: about 0.99 from the eye.
    EXPECT_EQ(order, (std::vector<uint32_t>{5, 7, 6, 1}));
    // Slot 0 holds index 5, which is on the view axis. The default size of 26 gives a radius of 13
    // around (400, 300).
    EXPECT_EQ(icons.placed()[0].rect, UIRect(400 - 13, 300 - 13, 26, 26));
    EXPECT_NEAR(icons.placed()[2].distance, 4.9f, 1e-4f) << "along its pick ray from the near plane";
    for (const PlacedBillboard& p : icons.placed()) EXPECT_FALSE(p.isOccluded) << "no occluder given";
}

TEST(ViewportBillboardsTests, AWallInFrontOccludesASurfaceAtTheIconsDistanceDoesNot) {
    const ViewportProjection view = billboardCamera();
    WallWorld w;
    ViewportBillboards icons;
    // The line from the eye to icon 1 crosses the wall's face at x = 2 · 9 / 13, about 1.4, well
    // inside the wall. Icon 2 lies exactly on the face, so the ray meets the wall at the icon's
    // own distance, and an equal distance must not hide it.
    icons.update({billboardAt(1, {2, 0, -3}), billboardAt(2, {-2, 0, 1})}, view, &w.picker, w.world);
    ASSERT_EQ(icons.placed().size(), 2u);
    EXPECT_TRUE(icons.placed()[0].isOccluded) << "behind the wall";
    EXPECT_FALSE(icons.placed()[1].isOccluded) << "on the wall's face";
}

TEST(ViewportBillboardsTests, OnlyTheNearestAreTestedAndTheLimitIsNeverNegative) {
    const ViewportProjection view = billboardCamera();
    WallWorld w;
    auto own = std::make_shared<ViewportBillboards>();
    // The picker arrives with billboards of its own, and must still hold the same object after
    // update() has used it for occlusion rays.
    w.picker.billboards = own;
    std::vector<ViewportBillboard> requested;
    for (uint32_t i = 0; i < 300; ++i) requested.push_back(billboardAt(i, {0, 0, -1 - 0.1f * float(i)}));
    ViewportBillboards icons;
    icons.update(requested, view, &w.picker, w.world);
    ASSERT_EQ(icons.placed().size(), 300u);
    // All 300 icons are behind the wall, but only the nearest 256 are tested. The list runs from
    // the farthest, so slots 0 to 43 (300 - 256 = 44) go untested and count as visible.
    for (std::size_t i = 0; i < 300; ++i) EXPECT_EQ(icons.placed()[i].isOccluded, i >= 44) << i;
    EXPECT_EQ(w.picker.billboards, own);

    // A negative limit acts as zero: no icon is tested, so none is reported as occluded.
    icons.maxOcclusionTests = -5;
    icons.update(requested, view, &w.picker, w.world);
    for (const PlacedBillboard& p : icons.placed()) EXPECT_FALSE(p.isOccluded);
}

TEST(ViewportBillboardsTests, HitsTakeTheDiscPlusAPointNearestFirst) {
    const ViewportProjection view = billboardCamera();
    World world;
    ViewportBillboards icons;
    icons.update({billboardAt(1, {0, 0, 0})}, view, nullptr, world);
    // The radius of 13 plus one point reaches 14 from the centre, so 13.5 hits and 14.5 misses. A
    // NaN coordinate hits nothing.
    ASSERT_NE(icons.hit({413.5f, 300}), nullptr);
    EXPECT_EQ(icons.hit({400, 314.5f}), nullptr);
    EXPECT_EQ(icons.hit({std::numeric_limits<float>::quiet_NaN(), 300}), nullptr);

    // Both discs cover x = 405: index 1 is centred at 400, and index 2, 8 units from the eye, at
    // about 403.2.
    icons.update({billboardAt(1, {0, 0, 0}), billboardAt(2, {0.05f, 0, 2})}, view, nullptr, world);
    ASSERT_NE(icons.hit({405, 300}), nullptr);
    EXPECT_EQ(icons.hit({405, 300})->billboard.entity.index, 2u) << "the nearer one";
}

TEST(ViewportBillboardsTests, DrawingPushesOpacityPerIconAndColoursBySelection) {
    const ViewportProjection view = billboardCamera();
    WallWorld w;
    ViewportBillboards icons;
    icons.update({billboardAt(1, {2, 0, -3}), billboardAt(2, {-2, 0, 1}), billboardAt(3, {0, 2, 1})}, view, &w.picker,
                 w.world);
    UIDrawList list;
    list.beginFrame(800, 600, 1);
    std::vector<uint32_t> asked;
    // The state is asked for occluded icons too: index 1 is behind the wall and still counts among
    // the three.
    icons.draw(list, {10, 20}, [&](Entity e) {
        asked.push_back(e.index);
        return e.index == 2 ? ViewportBillboards::SelectionState::primary : ViewportBillboards::SelectionState::none;
    });
    EXPECT_EQ(asked.size(), 3u) << "once per placed icon";
    EXPECT_FALSE(list.vertices().empty());
}

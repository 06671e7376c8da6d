/*
 * Checks the maths and state behind world-anchored UI: distance scaling and fading, projection of
 * world points, anchored widgets in a layer, and flat panels hit by rays. The layer tests share
 * one fixture: a UI context whose root holds the layer, with a camera at the origin looking down
 * -Z, so expected positions can be worked out by hand. A test adds widgets, lays them out where
 * their size matters, changes an anchor, then steps the layer and reads the widget back. The panel
 * tests need no scene and use a recording device in place of a GPU.
 */
#include "Engine/GameUI/WorldSpace.h"
#include "EngineGraphics/GraphicsError.h"
#include "Support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

constexpr float worldSpacePi = 3.14159265f;
constexpr float frame60 = 1.0f / 60;

// Points on the -Z axis land on the screen's centre (400, 300) at their
// distance from the eye; points behind the eye do not project.
ViewportProjection centredProjection() {
    // The identity view puts the eye at the origin. The field of view is 60 degrees, and the
    // aspect ratio must match the 800 x 600 viewport.
    return ViewportProjection(Mat4(), Mat4::perspective(worldSpacePi / 3, 800.0f / 600.0f, 0.1f, 1000.0f), false, {800, 600}, 1);
}

std::shared_ptr<Widget> sizedWidget(const char* name, float width, float height) {
    auto w = std::make_shared<Widget>(name);
    // A fixed size makes the pivot arithmetic in the tests exact, with no dependence on content or
    // text metrics.
    w->modifyStyle([&](LayoutStyle& s) {
        s.width = width;
        s.height = height;
    });
    return w;
}

// A context whose root holds one layer, laid out on an 800 x 600 screen.
struct LayerScene {
    std::shared_ptr<UIContext> context = UIContext::make(UITheme::dark());
    std::shared_ptr<WorldSpaceLayer> layer = std::make_shared<WorldSpaceLayer>();
    ViewportProjection projection = centredProjection();

    LayerScene() {
        context->root()->addChild(layer);
        layOut();
    }
    // Called again after widgets are added, because a pivot is a fraction of the widget's laid-out
    // size. Tests that read only opacity or scale can skip it.
    void layOut() {
        context->setViewport({800, 600}, 1);
        context->layoutIfNeeded();
    }
    // Drives the layer directly, without a frame loop, so one call is exactly one update of dt
    // seconds.
    void step(float dt = frame60) { layer->update(projection, dt); }
};

// Child order is what the draw order test compares: the first name is the one drawn first.
std::vector<std::string> childNames(const Widget& parent) {
    std::vector<std::string> names;
    for (const auto& child : parent.children()) names.push_back(child->name());
    return names;
}

} // namespace

TEST(WorldUIScaling, ScaleAndFadeByDistance) {
    const WorldUIRange range{0.5f, 1.25f};
    // The scale is reference / distance held in the range. With reference 10, distance 12.5 gives
    // 0.8, distance 20 gives 0.5, and distance 5 gives 2, which is cut to 1.25. Distance 0 must
    // yield the upper bound and not a division by zero.
    for (auto [distance, scale] : {std::pair{20.0f, 0.5f}, {5.0f, 1.25f}, {8.0f, 1.25f}, {12.5f, 0.8f}, {0.0f, 1.25f}})
        EXPECT_FLOAT_EQ(WorldUIScaling::scale(distance, 10, range), scale) << distance;
    // Opacity falls linearly across the range: at 15 in 10...20 it is (20 - 15) / 10 = 0.5.
    for (auto [distance, opacity] : {std::pair{5.0f, 1.0f}, {15.0f, 0.5f}, {25.0f, 0.0f}})
        EXPECT_FLOAT_EQ(WorldUIScaling::fade(distance, {10, 20}), opacity) << distance;
    // A range of no width becomes a hard step: full opacity up to and including 10, nothing
    // beyond, and no 0 / 0.
    EXPECT_EQ(WorldUIScaling::fade(10, {10, 10}), 1);
    EXPECT_EQ(WorldUIScaling::fade(10.5f, {10, 10}), 0);
}

TEST(WorldSpace, ScreenPointsCarryDistanceAndDepth) {
    ViewportProjection projection = centredProjection();
    std::optional<WorldScreenPoint> point = projection.screenPoint({0, 0, -10});
    ASSERT_TRUE(point);
    EXPECT_NEAR(point->position.x, 400, 1e-3);
    EXPECT_NEAR(point->position.y, 300, 1e-3);
    EXPECT_FLOAT_EQ(point->distance, 10);
    EXPECT_FLOAT_EQ(point->depth, 10);
    // The eye comes from the view, not the origin.
    ViewportProjection moved(Mat4::lookAt({3, 0, 0}, {3, 0, -1}, {0, 1, 0}), Mat4::perspective(worldSpacePi / 3, 1, 0.1f, 100),
                             false, {100, 100}, 1);
    // The offset from the eye is (0, 4, -3), so the distance is 5; measured from the origin it
    // would be about 5.83. The point lies outside the 60 degree view and still has to give a
    // value, since the result is dereferenced unchecked.
    EXPECT_FLOAT_EQ(moved.screenPoint({3, 4, -3})->distance, 5);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Behind the eye, exactly at the eye, and one NaN and one infinite coordinate: each must give
    // an empty result and not a garbage position.
    for (vec3 bad : {vec3(0, 0, 5), vec3(0, 0, 0), vec3(nan, 0, -5), vec3(0, inf, -5)})
        EXPECT_FALSE(projection.screenPoint(bad)) << bad.x << " " << bad.y << " " << bad.z;
}

TEST(WorldSpace, AnchorsPlaceScaleAndFadeTheirWidgets) {
    LayerScene scene;
    auto plate = sizedWidget("plate", 100, 40);
    // Pivot (0.5, 1) pins the middle of the widget's bottom edge to the projected point.
    std::shared_ptr<WorldAnchor> anchor = scene.layer->add(plate, {0, 0, -10}, {0.5f, 1});
    scene.layOut();
    scene.step();
    EXPECT_FLOAT_EQ(anchor->scale(), 1);
    // The drawn corner is frame plus visual offset, so the test holds however the two share the
    // placement. Here x = 400 - 0.5 * 100 = 350 and y = 300 - 1 * 40 = 260.
    EXPECT_EQ(plate->frame().x + plate->visualOffset()[0], 350);
    EXPECT_EQ(plate->frame().y + plate->visualOffset()[1], 260);
    EXPECT_EQ(plate->visualScale(), 1);
    EXPECT_EQ(plate->opacity(), 1);

    // Far away the scale stops at its lower bound; the offset moves the point.
    anchor->position = {0, 0, -40};
    anchor->setScreenOffset({0, -10});
    scene.step();
    // At distance 40 the ratio is 10 / 40 = 0.25, which the range stops at 0.5.
    EXPECT_FLOAT_EQ(anchor->scale(), 0.5f);
    // The pivot works on the scaled size: x = 400 - 0.5 * 50 = 375. For y, 300 - 10 - 20 = 270, so
    // the screen offset itself is not scaled; at half strength it would give 275.
    EXPECT_EQ(plate->frame().x + plate->visualOffset()[0], 375);
    EXPECT_EQ(plate->frame().y + plate->visualOffset()[1], 270);

    // Behind the camera: hidden, the last scale kept.
    anchor->position = {0, 0, 5};
    scene.step();
    EXPECT_FALSE(anchor->screenPoint());
    EXPECT_EQ(plate->opacity(), 0);
    EXPECT_FLOAT_EQ(anchor->scale(), 0.5f);
    // A position that is not finite hides the widget just as one behind the camera does.
    anchor->position = {std::numeric_limits<float>::quiet_NaN(), 0, -10};
    scene.step();
    EXPECT_EQ(plate->opacity(), 0);

    // Back in front, fading over 10...20 units.
    anchor->setFadeDistance(WorldUIRange{20, 10});
    EXPECT_EQ(anchor->fadeDistance(), (WorldUIRange{10, 20}));
    anchor->position = {0, 0, -15};
    scene.step();
    EXPECT_FLOAT_EQ(plate->opacity(), 0.5f);
    // Without a reference distance the scale is 1 at any distance; with 10 it would be about 0.67
    // here.
    anchor->setReferenceDistance(std::nullopt);
    scene.step();
    EXPECT_EQ(anchor->scale(), 1);
}

TEST(WorldSpace, OcclusionEasesTowardItsOpacity) {
    LayerScene scene;
    auto plate = sizedWidget("plate", 10, 10);
    std::shared_ptr<WorldAnchor> anchor = scene.layer->add(plate, {0, 0, -10}, {0, 0});
    anchor->isOccluded = true;
    scene.step();
    // The default speed is 6 opacity units a second, so a frame of 1/60 s moves the value by 0.1,
    // from 1 to 0.9.
    EXPECT_NEAR(anchor->occlusionOpacity(), 0.9f, 1e-5);
    // Six more frames make seven in all: 1 - 7 * 0.1 = 0.3, the default occluded opacity. The
    // eighth step below must stay there and not overshoot.
    for (int frame = 1; frame < 7; ++frame) scene.step();
    EXPECT_NEAR(anchor->occlusionOpacity(), 0.3f, 1e-5);
    EXPECT_NEAR(plate->opacity(), 0.3f, 1e-5);
    scene.step();
    EXPECT_NEAR(anchor->occlusionOpacity(), 0.3f, 1e-5);

    // Speed 0 switches at once, as does a frame of no time.
    anchor->isOccluded = false;
    anchor->setOcclusionFadeSpeed(0);
    scene.step();
    EXPECT_EQ(anchor->occlusionOpacity(), 1);
    anchor->setOcclusionFadeSpeed(6);
    anchor->isOccluded = true;
    scene.step(0);
    EXPECT_FLOAT_EQ(anchor->occlusionOpacity(), 0.3f);

    // Setters keep their values in range and refuse what is not finite.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    anchor->setOccludedOpacity(nan);
    anchor->setOcclusionFadeSpeed(nan);
    // One bad bound refuses the whole pair, so the range below is still the default and the 2 is
    // not taken.
    anchor->setScaleRange(nan, 2);
    // Pivot components are judged one by one: x still reads 0, while the finite y is taken.
    anchor->setPivot({nan, 0.5f});
    // Unlike the other setters, this one does not keep the old value: NaN clears the reference
    // distance, which turns distance scaling off.
    anchor->setReferenceDistance(nan);
    EXPECT_FLOAT_EQ(anchor->occludedOpacity(), 0.3f);
    EXPECT_EQ(anchor->occlusionFadeSpeed(), 6);
    EXPECT_EQ(anchor->scaleRange(), (WorldUIRange{0.5f, 1.25f}));
    EXPECT_EQ(anchor->pivot(), vec2(0, 0.5f));
    EXPECT_FALSE(anchor->referenceDistance());
    // Reversed bounds are swapped here too, and the opacity of 4 below is clamped to 1.
    anchor->setScaleRange(2, 1);
    EXPECT_EQ(anchor->scaleRange(), (WorldUIRange{1, 2}));
    anchor->setOccludedOpacity(4);
    EXPECT_EQ(anchor->occludedOpacity(), 1);
}

TEST(WorldSpace, FarWidgetsDrawFirstAndTheLayerTakesNoPointer) {
    LayerScene scene;
    auto loose = sizedWidget("loose", 10, 10);
    scene.layer->addChild(loose);
    auto nearAnchor = scene.layer->add(sizedWidget("near", 10, 10), {0, 0, -5}, {0, 0});
    auto farAnchor = scene.layer->add(sizedWidget("far", 10, 10), {0, 0, -15}, {0, 0});
    auto behind = scene.layer->add(sizedWidget("behind", 10, 10), {0, 0, 3}, {0, 0});
    scene.layOut();
    scene.step();
    // Behind the camera counts as infinitely far; a child without an anchor as 0.
    EXPECT_EQ(childNames(*scene.layer), (std::vector<std::string>{"behind", "far", "near", "loose"}));
    // Moving an anchor is enough to re-sort the children at the next step: 30 is now farther than
    // 15, so "near" is drawn before "far".
    nearAnchor->position = {0, 0, -30};
    scene.step();
    EXPECT_EQ(childNames(*scene.layer), (std::vector<std::string>{"behind", "near", "far", "loose"}));

    EXPECT_FALSE(scene.layer->isHitTestable());
    EXPECT_EQ(scene.context->hitTest({1, 1}), nullptr);

    // Removing an anchor drops it from the list and takes its widget out of the tree.
    scene.layer->remove(farAnchor);
    EXPECT_EQ(scene.layer->anchors().size(), 2u);
    EXPECT_EQ(childNames(*scene.layer), (std::vector<std::string>{"behind", "near", "loose"}));
    // An anchor that is not the layer's still takes its widget away.
    auto stray = std::make_shared<WorldAnchor>(loose, vec3(0, 0, -1), vec2(0, 0));
    scene.layer->remove(stray);
    EXPECT_EQ(childNames(*scene.layer), (std::vector<std::string>{"behind", "near"}));
    // Removing the stray anchor left the layer's own two untouched.
    EXPECT_EQ(scene.layer->anchors().size(), 2u);
    (void)behind;
}

TEST(WorldUIPanel, HitsFindTheSquareFromTheFront) {
    const vec3 down(0, -1, 0);
    struct Case {
        Ray ray;
        Mat4 plane;
        std::optional<vec2> hit;
    };
    // The panel is a unit square centred on its local XZ plane and facing +Y, with hit = (x + 0.5,
    // z + 0.5). Under this transform, x = 5.5 becomes (5.5 - 5) / 2 + 0.5 = 0.75. The empty cases
    // are a ray past the edge, one from the back, one parallel, one pointing away and one with a
    // NaN origin.
    const Mat4 movedAndScaled(vec3(5, 0, 0), Quat(), vec3(2, 2, 2));
    const Case cases[] = {
        {Ray{{0, 1, 0}, down}, Mat4(), vec2(0.5f, 0.5f)},
        {Ray{{0.25f, 3, -0.25f}, down}, Mat4(), vec2(0.75f, 0.25f)},
        {Ray{{0.6f, 1, 0}, down}, Mat4(), std::nullopt},
        {Ray{{0, -1, 0}, {0, 1, 0}}, Mat4(), std::nullopt},
        {Ray{{0, 1, 0}, {1, 0, 0}}, Mat4(), std::nullopt},
        {Ray{{0, -1, 0}, down}, Mat4(), std::nullopt},
        {Ray{{5.5f, 4, 0.5f}, down}, movedAndScaled, vec2(0.75f, 0.75f)},
        {Ray{{std::numeric_limits<float>::quiet_NaN(), 1, 0}, down}, Mat4(), std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<vec2> hit = WorldUIPanel::hit(c.ray, c.plane);
        // Must be an ASSERT: the comparisons below dereference both optionals.
        ASSERT_EQ(hit.has_value(), c.hit.has_value()) << c.ray.origin.x << " " << c.ray.origin.y;
        if (hit) {
            EXPECT_NEAR(hit->x, c.hit->x, 1e-5);
            EXPECT_NEAR(hit->y, c.hit->y, 1e-5);
        }
    }
}

TEST(WorldUIPanel, MakeRefusesPixelSizesThatAreNotFiniteAndPassesDeviceErrorsOn) {
    auto device = std::make_shared<quarn::testing::RecordingRenderDevice>();
    const float inf = std::numeric_limits<float>::infinity();
    // In the last pair both inputs are finite but their product overflows a float, so the check
    // has to cover the pixel size and not just the arguments.
    for (auto [size, scale] : {std::pair{vec2(inf, 10), 1.0f}, {vec2(10, 10), std::nanf("")}, {vec2(1e30f, 1), 1e30f}})
        EXPECT_THROW((void)WorldUIPanel::make(device, size, scale, UITheme::game(), "panel"), GraphicsError);
    EXPECT_EQ(device->renderTargetsMade, 0) << "refused before the device was asked";

    // Makes the next render target request fail; the later calls in this test succeed again.
    device->failMakeRenderTarget = 1;
    try {
        (void)WorldUIPanel::make(device, {10, 10}, 1, UITheme::game(), "panel");
        ADD_FAILURE() << "no error";
    } catch (const GraphicsError& error) {
        EXPECT_NE(std::string(error.what()).find("makeRenderTarget"), std::string::npos) << error.what();
    }

    // Sides held in 1...the device's maximum.
    device->maxSize = 512;
    auto panel = WorldUIPanel::make(device, {320, 200}, 2, UITheme::game(), "panel");
    // 320 * 2 = 640 is cut to 512 while 200 * 2 = 400 stays. The sides are clamped separately, so
    // the aspect ratio is not kept.
    EXPECT_EQ(panel->target().width(), 512);
    EXPECT_EQ(panel->target().height(), 400);
    auto tiny = WorldUIPanel::make(device, {-3, 0.1f}, 2, UITheme::game(), "tiny");
    // -3 * 2 = -6 and 0.1 * 2 = 0.2 both rise to 1, so a target never has an empty side.
    EXPECT_EQ(tiny->target().width(), 1);
    EXPECT_EQ(tiny->target().height(), 1);
}

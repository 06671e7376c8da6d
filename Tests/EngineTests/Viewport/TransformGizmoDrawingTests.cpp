// The gizmo's shapes in a real debug-draw list, segment by segment.
#include "EngineCore/Math/Constants.h"
#include "GizmoTestSupport.h"

#include <cmath>
#include <limits>
#include <map>

using namespace quarn;
using namespace quarn::test;

namespace {

using Phase = ViewportPointer::Phase;

// The style the expected colours come from. It is default-built, so the comparisons hold as long
// as a fixture's gizmo keeps its default colours.
const GizmoStyle drawStyle;

bool sameColor(const vec4& a, const vec4& b) { return a == b; }

/// Which axis colour (at any alpha) a colour is, or -1.
int axisOfColor(const vec4& c) {
    // Alpha is left out so that a ring's faint far half still counts as its axis. A part drawn in
    // the highlight colour matches no axis and gives -1, so callers that sort by axis skip it.
    for (int i = 0; i < 3; ++i) {
        const vec4& a = drawStyle.axisColors[size_t(i)];
        if (a.x == c.x && a.y == c.y && a.z == c.z) return i;
    }
    return -1;
}

// A segment's width travels in the w of its start point. The comparison is exact, so callers pass
// the same product of points and pixel scale that the drawing uses.
int64_t countSegments(const DebugDraw& list, float width) {
    int64_t n = 0;
    for (const DebugSegment& s : list.segments(DebugDepth::onTop)) n += s.start.w == width;
    return n;
}

/// One entity at the origin drawn from `view` (pixel scale 2 unless given).
struct DrawFixture {
    World world;
    // The initializer uses world, so world has to be declared before this member.
    Entity entity = world.spawn(Transform());
    TransformGizmo gizmo;
    ViewportProjection view = gizmoView({6, 5, 8}, vec3(0), {0, 1, 0}, 2);
    DebugDraw list;

    explicit DrawFixture(GizmoMode mode = GizmoMode::translate) { gizmo.mode = mode; }
    // Dereferences the optional unchecked: call it just where the selection and view are known to
    // give a frame.
    GizmoFrame frame() const { return *gizmo.frame(view, world, {entity}, std::nullopt); }
    const DebugDraw& draw() {
        // Clearing first makes the counts those of a single draw. The returned reference is to
        // this fixture's own list, so another draw() changes what an earlier caller holds.
        list.removeAll();
        gizmo.draw(list, view, world, {entity}, std::nullopt);
        EXPECT_TRUE(list.segments(DebugDepth::tested).empty() && list.triangles(DebugDepth::tested).empty())
            << "everything over the scene";
        return list;
    }
    // Projects a world point to the screen and sends the pointer there, so tests can aim at
    // handles in world terms. The view must be the one later drawn with.
    std::optional<GizmoEdit> event(const vec3& at, Phase phase) {
        return gizmo.handle(gizmoPointer(gizmoScreen(view, at), phase), view, world, {entity}, std::nullopt);
    }
};

} // namespace

TEST(TransformGizmoDrawingTests, AtRestEachModeShowsItsHandlesForOneFrameWithTheHoveredOneHighlighted) {
    DrawFixture d;
    const GizmoFrame f = d.frame();
    d.event(f.origin + 0.5f * f.length * f.axes[0], Phase::moved);
    ASSERT_EQ(d.gizmo.hovered(), GizmoHandle::axis(0));
    const DebugDraw& list = d.draw();
    // Three squares with their outlines, three arrows, the centre circle;
    // widths in points × the pixel scale.
    EXPECT_EQ(list.segments(DebugDepth::onTop).size(), 3u * 4 + 3 + 24);
    // The three widths account for the whole list: 12 outline segments, 3 arrow shafts and 24
    // circle segments make the 39 expected above.
    EXPECT_EQ(countSegments(list, 1.5f * 2), 12);
    EXPECT_EQ(countSegments(list, 2.5f * 2), 3);
    EXPECT_EQ(countSegments(list, 2.0f * 2), 24);
    // Two triangles for each square and 32 for each arrow's cone, 102 in all. The squares are then
    // told apart by their alpha of 0.3.
    EXPECT_EQ(list.triangles(DebugDepth::onTop).size(), 3u * 2 + 3 * 32);
    int64_t squares = 0;
    for (const DebugTriangle& t : list.triangles(DebugDepth::onTop)) squares += t.color.w == 0.3f;
    EXPECT_EQ(squares, 6);
    for (const DebugSegment& s : list.segments(DebugDepth::onTop)) {
        if (s.start.w != 5) continue;
        // The absolute value accepts a shaft drawn in either direction. Comparing the two booleans
        // below checks both sides: the x arrow must be highlighted and the other two must not be.
        const bool alongX = std::fabs(dot(normalize(s.end.xyz() - s.start.xyz()), f.axes[0])) > 0.999f;
        EXPECT_EQ(sameColor(s.color, drawStyle.highlightColor), alongX) << "only the hovered arrow";
    }
    // Ageing works on a copy, because list refers to the fixture's own list.
    DebugDraw aged = list;
    aged.beginFrame(0);
    EXPECT_TRUE(aged.isEmpty()) << "duration 0: this frame only";

    DrawFixture r(GizmoMode::rotate);
    const DebugDraw& rings = r.draw();
    // The silhouette, three rings with their far halves thin, the view ring.
    EXPECT_EQ(rings.segments(DebugDepth::onTop).size(), 64u * 5);
    EXPECT_TRUE(rings.triangles(DebugDepth::onTop).empty());
    std::map<int, int64_t> faint;
    for (const DebugSegment& s : rings.segments(DebugDepth::onTop))
        if (axisOfColor(s.color) >= 0 && s.color.w == 0.25f) {
            EXPECT_EQ(s.start.w, 2.0f);
            ++faint[axisOfColor(s.color)];
        }
    EXPECT_EQ(faint.size(), 3u);
    // A ring has 64 segments, so half is 32. The split depends on the view, hence a band of 21 to
    // 39 and no exact count.
    for (auto [axis, n] : faint) EXPECT_TRUE(n > 20 && n < 40) << "about half of ring " << axis;

    DrawFixture s(GizmoMode::scale);
    const DebugDraw& handles = s.draw();
    EXPECT_EQ(handles.segments(DebugDepth::onTop).size(), 3u);
    EXPECT_EQ(handles.triangles(DebugDepth::onTop).size(), 4u * 12) << "three handle cubes and the centre cube";
}

TEST(TransformGizmoDrawingTests, WhileDraggingOnlyTheDraggedHandleShowsWithThePressAxes) {
    DrawFixture d;
    // In local space the axes would follow the entity's rotation, so the turn made below can tell
    // the press axes from the current ones.
    d.gizmo.space = GizmoSpace::local;
    const GizmoFrame f = d.frame();
    ASSERT_TRUE(d.event(f.origin + 0.5f * f.length * f.axes[0], Phase::pressed));
    ASSERT_TRUE(d.event(f.origin + 0.7f * f.length * f.axes[0], Phase::dragged));
    // Something else turns the entity: the gizmo follows it, with the press axes.
    Transform turned = *d.world.get<Transform>(d.entity);
    turned.rotation = Quat(pi / 2, {0, 1, 0});
    d.world.add(turned, d.entity);
    // Taken again after the drag and the turn, since the entity has moved and the guide is
    // measured from its present origin and length.
    const GizmoFrame now = d.frame();
    const DebugDraw& list = d.draw();
    ASSERT_EQ(list.segments(DebugDepth::onTop).size(), 2u) << "the guide and the arrow";
    // The order matters here: the guide is queued before the arrow.
    const DebugSegment& guide = list.segments(DebugDepth::onTop)[0];
    expectNearVec(guide.start.xyz(), now.origin - 40 * now.length * vec3(1, 0, 0), 1e-4f, "along the press axis");
    expectNearVec(guide.end.xyz(), now.origin + 40 * now.length * vec3(1, 0, 0), 1e-4f);
    EXPECT_EQ(guide.color, vec4(1, 0.85f, 0.1f, 0.5f));
    EXPECT_EQ(guide.start.w, 2.0f);
    EXPECT_EQ(list.segments(DebugDepth::onTop)[1].color, drawStyle.highlightColor);
    EXPECT_EQ(list.triangles(DebugDepth::onTop).size(), 32u) << "only the arrow's cone";
    d.gizmo.cancel(d.world);

    // The centre circle with its disc.
    DrawFixture c;
    ASSERT_TRUE(c.event(c.frame().origin, Phase::pressed));
    ASSERT_EQ(c.gizmo.activeHandle(), GizmoHandle::screen);
    const DebugDraw& centre = c.draw();
    EXPECT_EQ(centre.segments(DebugDepth::onTop).size(), 24u);
    EXPECT_EQ(centre.triangles(DebugDepth::onTop).size(), 24u);

    // A ring: its near half, the silhouette and the sector.
    DrawFixture r(GizmoMode::rotate);
    const GizmoFrame g = r.frame();
    const vec3 y = g.axes[1];
    // The part of toViewer at right angles to y gives the point of the ring nearest the viewer,
    // where the near half can be pressed. With side, a quarter turn further on, it spans the
    // ring's plane, so cos and sin of an angle give any point on the ring.
    const vec3 toward = normalize(g.toViewer - y * dot(g.toViewer, y)), side = cross(y, toward);
    ASSERT_TRUE(r.event(g.origin + g.length * toward, Phase::pressed));
    ASSERT_EQ(r.gizmo.activeHandle(), GizmoHandle::ring(1));
    const float fifty = 50 * pi / 180;
    ASSERT_TRUE(r.event(g.origin + g.length * (std::cos(fifty) * toward + std::sin(fifty) * side), Phase::dragged));
    const DebugDraw& turning = r.draw();
    int64_t near = 0, faint = 0, grey = 0;
    for (const DebugSegment& s : turning.segments(DebugDepth::onTop)) {
        near += s.color == drawStyle.highlightColor && s.start.w == 5;
        faint += s.color.w == 0.25f;
        grey += s.color == vec4(0.6f, 0.6f, 0.6f, 0.35f);
    }
    EXPECT_GT(near, 25);
    EXPECT_LT(near, 40);
    EXPECT_EQ(faint, 0) << "no far half while dragging";
    EXPECT_EQ(grey, 64);
    // 50° swept: 8 sixty-fourths of a turn and one more.
    EXPECT_EQ(turning.triangles(DebugDepth::onTop).size(), 9u);
}

TEST(TransformGizmoDrawingTests, TheSectorHasATriangleForEverySixtyFourthOfATurnAndOneMore) {
    World world;
    // The entity sits away from the world origin, so a fan built about the world origin instead of
    // the frame's would fail.
    const Entity e = world.spawn(Transform({1, 0, 0}));
    TransformGizmo gizmo;
    const GizmoFrame f = *gizmo.frame(gizmoFrontView(), world, {e}, std::nullopt);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct SweepCase {
        float angle;
        size_t triangles;
        vec3 end;
    };
    // A sixty-fourth of a turn is 5.625°, so a quarter turn gives 16 + 1 = 17 triangles whichever
    // way it goes. A hundred turns stop at the 65 of one full turn, and a NaN angle draws the same
    // as zero.
    for (const SweepCase& c : {SweepCase{pi / 2, 17, {0, 1, 0}}, SweepCase{-pi / 2, 17, {0, -1, 0}},
                               SweepCase{0, 1, {1, 0, 0}}, SweepCase{pi, 33, {-1, 0, 0}},
                               SweepCase{2 * pi, 65, {1, 0, 0}}, SweepCase{200 * pi, 65, {1, 0, 0}},
                               SweepCase{nan, 1, {1, 0, 0}}}) {
        DebugDraw list;
        GizmoPainter{list, f, 1, GizmoStyle()}.sweep({0, 0, 1}, {1, 0, 0}, c.angle, 1.2f);
        ASSERT_EQ(list.triangles(DebugDepth::onTop).size(), c.triangles) << c.angle;
        ASSERT_EQ(list.segments(DebugDepth::onTop).size(), 2u);
        const DebugSegment& first = list.segments(DebugDepth::onTop)[0];
        const DebugSegment& last = list.segments(DebugDepth::onTop)[1];
        expectNearVec(first.end.xyz(), f.origin + 1.2f * f.length * vec3(1, 0, 0), 1e-5f, "from the start");
        {
            // Looser than the check on the start: 200 * pi is about 628, where neighbouring floats
            // are some 6e-5 apart, so the turned end carries that rounding.
            expectNearVec(last.end.xyz(), f.origin + 1.2f * f.length * c.end, 5e-4f, "to the turned start");
            const DebugTriangle& t = list.triangles(DebugDepth::onTop).back();
            expectNearVec(t.c.xyz(), last.end.xyz(), 1e-6f);
            expectNearVec(t.a.xyz(), f.origin, 0, "a fan about the origin");
        }
        EXPECT_EQ(first.color, GizmoStyle().highlightColor);
        EXPECT_EQ(list.triangles(DebugDepth::onTop)[0].color.w, 0.25f);
    }
}

TEST(TransformGizmoDrawingTests, AScaleDragStretchesItsHandleAndItsCube) {
    DrawFixture d(GizmoMode::scale);
    d.view = gizmoFrontView();
    const GizmoFrame f = d.frame();
    const std::array<float, 2> press = gizmoScreen(d.view, f.origin + 0.5f * f.length * f.axes[1]);
    // Starts the drag on a named handle, so this test doesn't depend on which handle a press at
    // that point would pick.
    ASSERT_TRUE(d.gizmo.begin(GizmoHandle::axis(1), gizmoPointer(press, Phase::pressed), d.view, f, d.world,
                              {d.entity}));
    const std::optional<GizmoEdit> edit = d.gizmo.update(
        gizmoPointer(gizmoScreen(d.view, f.origin + f.length * f.axes[1]), Phase::dragged), d.view, d.world);
    ASSERT_TRUE(edit.has_value());
    // Dragging from 0.5 to 1 length along the axis doubles the distance from the origin, so the
    // factor is 1 / 0.5 = 2.
    ASSERT_NEAR(edit->scale.y, 2, 1e-3f);
    const GizmoFrame now = d.frame();
    const DebugDraw& list = d.draw();
    ASSERT_EQ(list.segments(DebugDepth::onTop).size(), 1u);
    const DebugSegment& line = list.segments(DebugDepth::onTop)[0];
    EXPECT_EQ(line.color, drawStyle.highlightColor);
    // The line's inner end stays at 0.18 of the length; the stretch shows at the outer end.
    expectNearVec(line.start.xyz(), now.origin + 0.18f * now.length * f.axes[1], 1e-5f);
    expectNearVec(line.end.xyz(), now.origin + 1.88f * now.length * f.axes[1], 2e-3f * now.length, "at 1.88 L");
    ASSERT_EQ(list.triangles(DebugDepth::onTop).size(), 12u);
    vec3 sum;
    for (const DebugTriangle& t : list.triangles(DebugDepth::onTop)) sum += t.a.xyz() + t.b.xyz() + t.c.xyz();
    // Twelve triangles have 36 corners. The two triangles of a square face average to that face's
    // centre whichever diagonal splits it, so the mean of all corners is the cube's centre.
    expectNearVec(sum / 36.0f, line.end.xyz(), 1e-5f, "the cube sits at the line's end");
}

TEST(TransformGizmoDrawingTests, TheAxesNearestTheViewerAreQueuedLastInEveryMode) {
    GizmoFrame f;
    // Axes are sorted by their signed share of toViewer, smallest first: -0.2 for x, 0.4 for z,
    // 0.9 for y gives 0, 2, 1. The last case shows that the sign counts, as z at the negative end
    // comes before y at zero.
    f.toViewer = normalize(vec3(-0.2f, 0.9f, 0.4f));
    EXPECT_EQ(TransformGizmo::depthOrder(f), (std::array<int64_t, 3>{0, 2, 1}));
    f.toViewer = vec3(0, 0, 0);
    EXPECT_EQ(TransformGizmo::depthOrder(f), (std::array<int64_t, 3>{0, 1, 2})) << "ties keep index order";
    f.toViewer = normalize(vec3(1, 0, -1));
    EXPECT_EQ(TransformGizmo::depthOrder(f), (std::array<int64_t, 3>{2, 1, 0}));

    // Ranked by coordinate, smallest first, these eyes give three different orders: 1 0 2, then 0
    // 2 1, then 1 2 0. A fixed drawing order could not pass them all.
    for (const vec3& eye : {vec3(6, 5, 8), vec3(-7, 3, 2), vec3(2, -6, -5)})
        for (GizmoMode mode : EnumText<GizmoMode>::allCases) {
            DrawFixture d(mode);
            d.view = gizmoView(eye, vec3(0), {0, 1, 0}, 2);
            const std::array<int64_t, 3> order = TransformGizmo::depthOrder(d.frame());
            std::vector<int64_t> queued;
            for (const DebugSegment& s : d.draw().segments(DebugDepth::onTop)) {
                const int axis = axisOfColor(s.color);
                // Arrows, ring halves and stretch handles are drawn lineWidth wide.
                if (axis < 0 || s.start.w != 5) continue;
                // Runs of one axis collapse to a single entry, as a ring half has many segments.
                // An axis that came back after another would add a fourth entry and fail the
                // comparison.
                if (queued.empty() || queued.back() != axis) queued.push_back(axis);
            }
            EXPECT_EQ(queued, std::vector<int64_t>(order.begin(), order.end()))
                << EnumText<GizmoMode>::name(mode) << " from " << eye.x << "," << eye.y << "," << eye.z;
        }
}

TEST(TransformGizmoDrawingTests, NothingIsQueuedWithoutAFrame) {
    DrawFixture d;
    // A separate list that is not cleared between draws, so anything queued by one case would also
    // show in the later checks.
    DebugDraw list;
    d.gizmo.draw(list, d.view, d.world, {}, std::nullopt);
    EXPECT_TRUE(list.isEmpty()) << "no selection";
    for (GizmoMode mode : EnumText<GizmoMode>::allCases) {
        d.gizmo.mode = mode;
        // The camera stands at z = -0.05 and looks towards -z, which leaves the entity at the
        // origin just behind it.
        d.gizmo.draw(list, gizmoView({0, 0, -0.05f}, {0, 0, -10}), d.world, {d.entity}, std::nullopt);
        EXPECT_TRUE(list.isEmpty()) << "behind the camera";
    }
    // Back to the fixture's ordinary view with the entity selected, so the zero size alone is what
    // leaves the list empty.
    d.gizmo.style.size = 0;
    d.gizmo.draw(list, d.view, d.world, {d.entity}, std::nullopt);
    EXPECT_TRUE(list.isEmpty()) << "no size";
}

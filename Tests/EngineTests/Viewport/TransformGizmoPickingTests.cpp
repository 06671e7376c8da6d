// Which handle lies under the pointer, measured in screen points.
#include "Engine/Viewport/EditorSelection.h"
#include "GizmoTestSupport.h"

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace {

/// One entity at the origin with its gizmo and the frame for `view`.
struct PickFixture {
    World world;
    // Members are initialised in declaration order, so `world` has to stay above `entity`, whose
    // initialiser spawns into it.
    Entity entity = world.spawn(Transform());
    TransformGizmo gizmo;
    explicit PickFixture(GizmoMode mode = GizmoMode::translate) { gizmo.mode = mode; }
    GizmoFrame frame(const ViewportProjection& view) const {
        std::optional<GizmoFrame> f = gizmo.frame(view, world, {entity}, std::nullopt);
        EXPECT_TRUE(f.has_value());
        // A missing frame is recorded as a failure above, and the empty default then stands in, so
        // no empty optional is dereferenced.
        return f.value_or(GizmoFrame());
    }
    std::optional<GizmoHandle> hit(const ViewportProjection& view, std::array<float, 2> at) const {
        return gizmo.hitTest(at, view, world, {entity}, std::nullopt);
    }
};

} // namespace

TEST(TransformGizmoPickingTests, TheCentreWinsOnTheOriginUnlessAnEarlierHandleTiesAtZero) {
    PickFixture p;
    const ViewportProjection view = gizmoObliqueView();
    const GizmoFrame f = p.frame(view);
    const std::array<float, 2> origin = gizmoScreen(view, f.origin);
    EXPECT_EQ(p.hit(view, origin), GizmoHandle::screen);

    // A centre circle wide enough to cover the squares: inside one both are
    // at 0, and the plane comes first.
    p.gizmo.style.centerRadius = 80;
    // Squares span 0.22 to 0.44 of the length along both of their axes, so 0.33 along z and x is
    // the middle of the y plane's square. At 100 points that is at most about 47 points from the
    // origin, well inside a circle of 80.
    const std::array<float, 2> inPlane = gizmoScreen(view, f.origin + 0.33f * f.length * (f.axes[2] + f.axes[0]));
    // Both asserts establish the tie at exactly 0. Without it the next expectation would only show
    // that the nearer handle wins, not which one is tried first.
    ASSERT_EQ(p.gizmo.distance(inPlane, GizmoHandle::screen, view, f), 0.0f);
    ASSERT_EQ(p.gizmo.distance(inPlane, GizmoHandle::plane(1), view, f), 0.0f);
    EXPECT_EQ(p.hit(view, inPlane), GizmoHandle::plane(1));
    EXPECT_EQ(p.hit(view, origin), GizmoHandle::screen) << "no square or arrow reaches the origin";

    // In scale mode the centre cube takes the same circle.
    PickFixture s(GizmoMode::scale);
    const GizmoFrame front = s.frame(gizmoFrontView());
    const std::array<float, 2> centre = gizmoScreen(gizmoFrontView(), front.origin);
    // The circle's radius follows from these two offsets: (6, 6) is 8.5 points out and still at 0,
    // while 12 points out leaves 3, so the edge is at 9. `s` has its own default style, untouched
    // by the 80 set on `p`.
    EXPECT_EQ(s.gizmo.distance({centre[0] + 6, centre[1] + 6}, GizmoHandle::uniform, gizmoFrontView(), front), 0.0f);
    EXPECT_NEAR(*s.gizmo.distance({centre[0] - 12, centre[1]}, GizmoHandle::uniform, gizmoFrontView(), front), 3,
                1e-4f);
    EXPECT_EQ(s.hit(gizmoFrontView(), centre), GizmoHandle::uniform);
}

TEST(TransformGizmoPickingTests, InsideItsSquareAPlaneBeatsAnArrowThatCrossesIt) {
    // Seen from (-1, -1, 2) the z arrow runs across the square of the x-y plane.
    PickFixture p;
    // The vector (-1, -1, 2) has length sqrt(6), so the eye is 10 units out. Leaving perspective
    // aside, the line of sight through 0.66 on the z axis meets the x-y plane at (0.33, 0.33), the
    // middle of that square. Perspective shifts the crossing a little, and the asserts below
    // confirm it stays inside.
    const ViewportProjection view = gizmoView(vec3(-1, -1, 2) * (10 / std::sqrt(6.0f)));
    const GizmoFrame f = p.frame(view);
    const std::array<float, 2> onArrow = gizmoScreen(view, f.origin + 0.66f * f.length * f.axes[2]);
    ASSERT_LT(*p.gizmo.distance(onArrow, GizmoHandle::axis(2), view, f), 0.01f);
    ASSERT_EQ(p.gizmo.distance(onArrow, GizmoHandle::plane(2), view, f), 0.0f);
    EXPECT_EQ(p.hit(view, onArrow), GizmoHandle::plane(2)) << "the tie at 0 goes to the plane";
    // Three points sideways is at most 3 from the arrow, so the arrow is still within tolerance
    // and remains a real competitor. The square is at 0 there, and the smaller distance decides
    // before any order does.
    const std::array<float, 2> beside{onArrow[0] + 3, onArrow[1]};
    ASSERT_LE(*p.gizmo.distance(beside, GizmoHandle::axis(2), view, f), 7.0f);
    EXPECT_EQ(p.hit(view, beside), GizmoHandle::plane(2)) << "0 beats the arrow's few points";
}

TEST(TransformGizmoPickingTests, TheToleranceIsSevenPointsInclusive) {
    PickFixture p;
    const ViewportProjection view = gizmoFrontView();
    const GizmoFrame f = p.frame(view);
    // Axis 0 runs right along y = 300 from 18 to 100 points out.
    const std::array<float, 2> start = gizmoScreen(view, f.origin + 0.18f * f.length * f.axes[0]);
    const std::array<float, 2> tip = gizmoScreen(view, f.origin + f.length * f.axes[0]);
    ASSERT_EQ(start[1], 300.0f);
    ASSERT_EQ(tip[1], 300.0f);
    // The point x = 460 lies beside the arrow's shaft, not past either end, so the distance is
    // purely vertical: 307 - 300 = 7.
    EXPECT_FLOAT_EQ(*p.gizmo.distance({460, 307}, GizmoHandle::axis(0), view, f), 7);
    EXPECT_EQ(p.hit(view, {460, 307}), GizmoHandle::axis(0));
    EXPECT_EQ(p.hit(view, {460, 307.01f}), std::nullopt);
    // Lowering the limit just under the measured 7 drops the same pointer, which shows that the
    // style's value is what hit testing compares against.
    p.gizmo.style.pickTolerance = 6.99f;
    EXPECT_EQ(p.hit(view, {460, 307}), std::nullopt);
}

TEST(TransformGizmoPickingTests, RingsArePickableOnlyAlongTheirHalfNearerTheViewer) {
    PickFixture p(GizmoMode::rotate);
    const ViewportProjection front = gizmoFrontView();
    const GizmoFrame f = p.frame(front);
    // Sixteen steps of 0.3927, an eighth of pi, go once round the ring. At a radius of 100 points,
    // a circle made of 64 chords would stray by at most 100 * (1 - cos(pi / 64)), about 0.12
    // points, so the 0.5 allowed below would cover it.
    for (int k = 0; k < 16; ++k) {
        const float phi = float(k) * 0.3927f;
        const vec3 onRing = f.origin + f.length * vec3(std::cos(phi), std::sin(phi), 0);
        EXPECT_LT(*p.gizmo.distance(gizmoScreen(front, onRing), GizmoHandle::ring(2), front, f), 0.5f)
            << "facing the viewer, all round: " << phi;
    }
    // (0.6, -0.8) has length 1, so this point is 1.2 lengths out, on the outer ring. That is 20
    // points beyond the axis rings, too far for them to be picked.
    const std::array<float, 2> outer = gizmoScreen(front, f.origin + 1.2f * f.length * vec3(0.6f, -0.8f, 0));
    EXPECT_EQ(p.hit(front, outer), GizmoHandle::viewRing);

    const ViewportProjection oblique = gizmoObliqueView();
    const GizmoFrame g = p.frame(oblique);
    const vec3 y = g.axes[1];
    // Taking away the part of `toViewer` along y leaves the direction within the ring's plane that
    // comes closest to the viewer. It would vanish, and could not be normalised, if the view ran
    // straight along y.
    const vec3 toward = normalize(g.toViewer - y * dot(g.toViewer, y));
    const std::array<float, 2> near = gizmoScreen(oblique, g.origin + g.length * toward);
    const std::array<float, 2> far = gizmoScreen(oblique, g.origin - g.length * toward);
    EXPECT_LT(*p.gizmo.distance(near, GizmoHandle::ring(1), oblique, g), 0.5f);
    EXPECT_EQ(p.hit(oblique, near), GizmoHandle::ring(1));
    // The back half may yield no distance at all or a large one. The fallback of 1e9 lets either
    // count as out of reach.
    EXPECT_GT(p.gizmo.distance(far, GizmoHandle::ring(1), oblique, g).value_or(1e9f), 7.0f) << "the back half";
    // Only ring 1 is ruled out, since another handle may pass under the same point on screen.
    EXPECT_NE(p.hit(oblique, far), GizmoHandle::ring(1));
}

TEST(TransformGizmoPickingTests, APlaneWithACornerBehindTheCameraIsNotPickable) {
    // A huge gizmo seen from the side reaches behind the camera with the far
    // corners of its y-z square.
    PickFixture p;
    p.gizmo.style.size = 2000;
    // The eye is 10 units from the origin, since 25 + 75 = 100. With the camera aimed at the
    // origin, a point of the y-z plane is behind it once 0.866 * z exceeds 10, so past z = 11.5.
    // The x-y square would have to reach x = 20, which is why it stays usable below.
    const ViewportProjection view = gizmoView({5, 0, 8.660254f});
    const GizmoFrame f = p.frame(view);
    const std::array<vec3, 4> corners = TransformGizmo::planeCorners(0, f);
    ASSERT_TRUE(view.project(corners[0]).has_value());
    ASSERT_FALSE(view.project(corners[2]).has_value());
    // The handle is still listed as visible, so the refusal below has to come from the distance
    // itself.
    ASSERT_TRUE(p.gizmo.visibleHandles(f).contains(GizmoHandle::plane(0)));
    // Neither the middle of the view nor a corner that does project may give a distance: one
    // corner without a screen position rules out the whole square.
    for (std::array<float, 2> at : {std::array<float, 2>{400, 300}, gizmoScreen(view, corners[0])})
        EXPECT_FALSE(p.gizmo.distance(at, GizmoHandle::plane(0), view, f).has_value());
    EXPECT_TRUE(p.gizmo.distance({400, 300}, GizmoHandle::plane(2), view, f).has_value()) << "wholly in front";
}

TEST(TransformGizmoPickingTests, SegmentDistancesAndConvexContainment) {
    using P = std::array<float, 2>;
    struct SegmentCase {
        P point, a, b;
        float expected;
    };
    // In order: the foot of the perpendicular within the segment, a point before its start, one
    // past its end (both 3-4-5 triangles), a segment of no length, where the distance to the
    // single point is 5, and a point on the line.
    for (const SegmentCase& c : {SegmentCase{{5, 3}, {0, 0}, {10, 0}, 3}, SegmentCase{{-3, 4}, {0, 0}, {10, 0}, 5},
                                 SegmentCase{{13, -4}, {0, 0}, {10, 0}, 5}, SegmentCase{{4, 4}, {1, 0}, {1, 0}, 5},
                                 SegmentCase{{2, 2}, {0, 0}, {4, 4}, 0}})
        EXPECT_FLOAT_EQ(TransformGizmo::distance(c.point, c.a, c.b), c.expected)
            << c.point[0] << "," << c.point[1];

    const std::vector<P> counter{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, clockwise{{0, 0}, {0, 4}, {4, 4}, {4, 0}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct InsideCase {
        P point;
        bool inside;
    };
    // Both windings have to agree, because a square's corners change direction on screen when it
    // is seen from its other side. Edges and corners count as inside. Comparisons with NaN are
    // false, so a test that merely looked for a violated edge would let the NaN point in.
    for (const std::vector<P>& square : {counter, clockwise})
        for (const InsideCase& c : {InsideCase{{2, 2}, true}, InsideCase{{4, 2}, true}, InsideCase{{0, 0}, true},
                                    InsideCase{{4.01f, 2}, false}, InsideCase{{-1, -1}, false},
                                    InsideCase{{nan, 2}, false}})
            EXPECT_EQ(TransformGizmo::contains(square, c.point), c.inside) << c.point[0] << "," << c.point[1];
    // With no edges there is nothing to reject a point, so a caller has to deal with missing
    // corners before asking.
    EXPECT_TRUE(TransformGizmo::contains(std::vector<P>{}, {123, -7})) << "an empty polygon contains every point";
}

TEST(TransformGizmoPickingTests, HitTestingChangesNothingAndPlacesNoPointerThatIsNotFinite) {
    PickFixture p;
    const ViewportProjection view = gizmoFrontView();
    EXPECT_EQ(p.hit(view, {460, 303}), GizmoHandle::axis(0));
    // Hit testing only answers the question. Even after a hit, neither the hover nor a drag may
    // have begun.
    EXPECT_FALSE(p.gizmo.hovered().has_value());
    EXPECT_FALSE(p.gizmo.isDragging());
    // The editor selection holds identifiers, not entities, so the entity needs one before this
    // overload can find it.
    const EditorSelection selection{*p.world.ensureID(p.entity)};
    EXPECT_EQ(p.gizmo.hitTest({460, 303}, view, p.world, selection), GizmoHandle::axis(0));

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Modes show different handles, so each is tried with a bad x, a bad y and both.
    for (GizmoMode mode : EnumText<GizmoMode>::allCases) {
        p.gizmo.mode = mode;
        for (std::array<float, 2> at : {std::array<float, 2>{nan, 300}, std::array<float, 2>{400, inf},
                                        std::array<float, 2>{-inf, nan}})
            EXPECT_EQ(p.hit(view, at), std::nullopt) << EnumText<GizmoMode>::name(mode);
    }
    // The loop leaves the last mode set. Back in translate mode the middle of the view lies on the
    // centre handle, so only the empty selection can explain the missing hit.
    p.gizmo.mode = GizmoMode::translate;
    EXPECT_EQ(p.gizmo.hitTest({400, 300}, view, p.world, {}, std::nullopt), std::nullopt) << "nothing selected";
    // From behind, even where a handle would reach into view.
    EXPECT_EQ(p.hit(gizmoView({0, 0, -0.05f}, {0, 0, -10}), {400, 300}), std::nullopt);
}

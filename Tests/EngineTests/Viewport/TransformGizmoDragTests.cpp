// Pointer events turned into edits of the selection's transforms, and the
// undo step a drag ends in.
#include "Engine/Viewport/EditorSelection.h"
#include "EngineCore/Math/Constants.h"
#include "EngineScene/UndoCommands/ComponentCommands.h"
#include "EngineScene/UndoStack/UndoStack.h"
#include "GizmoTestSupport.h"

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace {

using Phase = ViewportPointer::Phase;

// Feeds pointer events to a TransformGizmo over a small World and checks both the GizmoEdit that
// comes back and the transforms left in the world. Some drags enter through `handle`, which picks
// the handle under the pointer itself; others go through `begin` and `update`, where the test
// names the handle. World points are projected to the screen first, so computed results are
// compared within a tolerance, while refused, cancelled or motionless drags must match exactly. A
// GizmoFrame describes the world as it was when asked for, so tests keep the press frame and
// measure later pointer positions from it.
constexpr float dragDegrees = pi / 180;

/// A world, a gizmo, a view and a selection, with the drag driven through
/// `begin` and `update` at projected world points.
struct DragFixture {
    World world;
    TransformGizmo gizmo;
    ViewportProjection view = gizmoFrontView();
    std::vector<Entity> selection;
    std::optional<Entity> primary;

    // Asks the gizmo anew on each call, so after a move the origin has moved too; a test that
    // measures from the press must hold on to its own copy. With no frame the expectation fails
    // but the test runs on with a default one, so the read of the optional can't go wrong.
    GizmoFrame frame() const {
        std::optional<GizmoFrame> f = gizmo.frame(view, world, selection, primary);
        EXPECT_TRUE(f.has_value());
        return f.value_or(GizmoFrame());
    }
    std::array<float, 2> at(const vec3& p) const { return gizmoScreen(view, p); }
    // Skips hit testing: the caller names the handle, and `from` decides where the press lands on
    // it. That allows presses `handle` might give to another handle, such as a scale axis pressed
    // right at the origin.
    std::optional<GizmoEdit> begin(const GizmoHandle& h, const vec3& from) {
        return gizmo.begin(h, gizmoPointer(at(from), Phase::pressed), view, frame(), world, selection);
    }
    // Passes no selection, because `update` takes none: the targets are those given to `begin`,
    // whatever `selection` holds by now. The result is empty when the move changes nothing or is
    // refused.
    std::optional<GizmoEdit> moveTo(const vec3& p, KeyModifiers keys = KeyModifiers()) {
        return gizmo.update(gizmoPointer(at(p), Phase::dragged, keys), view, world);
    }
    std::optional<GizmoEdit> moveTo(std::array<float, 2> p, KeyModifiers keys = KeyModifiers()) {
        return gizmo.update(gizmoPointer(p, Phase::dragged, keys), view, world);
    }
    // The fourth column of the world matrix is its translation, so this includes the parents,
    // whereas `local` returns the stored Transform relative to the parent.
    vec3 worldPosition(Entity e) const { return world.worldMatrix(e).c3.xyz(); }
    // Dereferences without a check, so the entity must be alive and have a Transform. The copy it
    // returns is what lets tests compare before and after.
    Transform local(Entity e) const { return *world.get<Transform>(e); }
};

/// The point of the ring of radius factor 1 about z at `degrees`.
vec3 ringAt(const GizmoFrame& f, float degrees) {
    // Measured from world x towards world y, whatever the frame's axes are, so it fits a ring
    // about z only. Whole turns fall away here: 540° gives the same point as 180°, and telling
    // them apart is left to the gizmo.
    const float a = degrees * dragDegrees;
    return f.origin + f.length * vec3(std::cos(a), std::sin(a), 0);
}

} // namespace

TEST(TransformGizmoDragTests, PointerEventsHoverPressDragAndRelease) {
    DragFixture d;
    const Entity e = d.world.spawn(Transform());
    d.selection = {e};
    // Each event goes in with the selection as it stands and no primary entity, and the gizmo
    // decides from its own state whether the event hovers, begins, updates or ends a drag.
    auto event = [&](std::array<float, 2> p, Phase phase) {
        return d.gizmo.handle(gizmoPointer(p, phase), d.view, d.world, d.selection, std::nullopt);
    };
    EXPECT_FALSE(event({460, 303}, Phase::moved).has_value());
    EXPECT_EQ(d.gizmo.hovered(), GizmoHandle::axis(0));
    EXPECT_FALSE(event({700, 100}, Phase::pressed).has_value()) << "a press on nothing";
    EXPECT_EQ(d.gizmo.hovered(), std::nullopt);
    event({460, 303}, Phase::dragged);
    EXPECT_EQ(d.gizmo.hovered(), GizmoHandle::axis(0)) << "dragged without a drag hovers";

    // The press picks its own handle from the same point that hovered the x axis. The edit it
    // returns already lists one change per target, with equal old and new values, since nothing
    // has moved yet.
    const std::optional<GizmoEdit> began = event({460, 303}, Phase::pressed);
    ASSERT_TRUE(began.has_value());
    EXPECT_EQ(began->phase, GizmoEdit::Phase::began);
    EXPECT_EQ(began->handle, GizmoHandle::axis(0));
    EXPECT_EQ(began->mode, GizmoMode::translate);
    ASSERT_EQ(began->changes().size(), 1u);
    EXPECT_EQ(began->changes()[0].oldValue, began->changes()[0].newValue);
    // Hover and active handle take turns: the press clears the first and sets the second, so a
    // handle isn't reported as both while it is dragged.
    EXPECT_FALSE(d.gizmo.hovered().has_value());
    EXPECT_EQ(d.gizmo.activeHandle(), GizmoHandle::axis(0));

    d.gizmo.mode = GizmoMode::rotate;  // the drag keeps its mode
    // A plain `moved` event counts as motion once a drag is on. The pointer goes from 460 to 480,
    // so the move along x is 20 points times the world units per point.
    const std::optional<GizmoEdit> moved = event({480, 303}, Phase::moved);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->phase, GizmoEdit::Phase::changed);
    EXPECT_EQ(moved->mode, GizmoMode::translate);
    const float step = moved->translation.x;
    EXPECT_NEAR(step, 20 * d.frame().unitsPerPoint, 1e-4f);
    EXPECT_FALSE(event({480, 303}, Phase::dragged).has_value()) << "the same result again reports nothing";
    // Going on to 490 also moves the target away from `step`, which gives the release below
    // something to do.
    EXPECT_TRUE(event({490, 310}, Phase::pressed).has_value()) << "a press during a drag updates it";

    // The release carries a position of its own and applies it: the pointer is back at 480, so the
    // translation returns from 30 points' worth to 20. An `ended` edit is thus complete without a
    // last drag event before it.
    const std::optional<GizmoEdit> ended = event({480, 303}, Phase::released);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->phase, GizmoEdit::Phase::ended);
    EXPECT_NEAR(ended->translation.x, step, 1e-5f);
    EXPECT_NEAR(d.local(e).position.x, step, 1e-5f);
    EXPECT_FALSE(d.gizmo.isDragging());
    // The mode has to be translate again before the next event, as hit testing looks for the
    // current mode's handles. The gizmo followed the entity by 20 points, so 480 is as far along
    // its x axis as 460 was at first.
    d.gizmo.mode = GizmoMode::translate;
    EXPECT_FALSE(event({480, 303}, Phase::released).has_value());
    EXPECT_EQ(d.gizmo.hovered(), GizmoHandle::axis(0)) << "picked again where the gizmo went";

    // A press that can't begin leaves the hover as it was.
    d.gizmo.mode = GizmoMode::scale;
    EXPECT_FALSE(d.begin(GizmoHandle::axis(0), d.frame().origin).has_value()) << "a scale axis at the origin";
    EXPECT_FALSE(d.gizmo.isDragging());
    EXPECT_EQ(d.gizmo.hovered(), GizmoHandle::axis(0));
}

TEST(TransformGizmoDragTests, TranslationMovesInWorldSpaceThroughEachParentAndSnapsPerAxis) {
    // `from` counts in gizmo lengths along the frame axes and picks the spot on the handle, while
    // `by` is a displacement in world units. They are kept apart because the gizmo's length
    // depends on the view and the expected move must not.
    struct MoveCase {
        GizmoHandle handle;
        bool oblique;
        /// Where the press lands, in lengths along the frame axes.
        vec3 from;
        vec3 by;
        bool snap;
        vec3 expected;
    };
    // From the side the screen plane is z = 0; obliquely it is tilted, and
    // the snapped move leaves it along each world axis on its own.
    const vec3 inPlane = vec3(0.74f, 0.3f, -1.3f) - normalize(vec3(6, 5, 8)) * dot(vec3(0.74f, 0.3f, -1.3f),
                                                                                    normalize(vec3(6, 5, 8)));
    // With a step of 0.5, 0.74 is 1.48 steps and rounds to 0.5, and 1.3 is 2.6 steps and rounds to
    // 1.5. The oblique move is about (0.954, 0.478, −1.015) and snaps to (1, 0.5, −1), which no
    // longer lies in the plane through the origin with normal (6, 5, 8).
    for (const MoveCase& c : {
             MoveCase{GizmoHandle::axis(0), false, {0.5f, 0, 0}, {1.5f, 0, 0}, false, {1.5f, 0, 0}},
             MoveCase{GizmoHandle::axis(1), false, {0, 0.6f, 0}, {0, -0.8f, 0}, false, {0, -0.8f, 0}},
             MoveCase{GizmoHandle::axis(0), false, {0.5f, 0, 0}, {0.74f, 0, 0}, true, {0.5f, 0, 0}},
             MoveCase{GizmoHandle::plane(2), false, {0.33f, 0.33f, 0}, {0.74f, 1.3f, 0}, true, {0.5f, 1.5f, 0}},
             MoveCase{GizmoHandle::screen, false, {0, 0, 0}, {-0.6f, 0.2f, 0}, false, {-0.6f, 0.2f, 0}},
             MoveCase{GizmoHandle::screen, true, {0, 0, 0}, inPlane, true,
                      {GizmoSnapping::snap(inPlane.x, 0.5f), GizmoSnapping::snap(inPlane.y, 0.5f),
                       GizmoSnapping::snap(inPlane.z, 0.5f)}},
         }) {
        DragFixture d;
        if (c.oblique) d.view = gizmoObliqueView();
        // A root, and a child of a parent turned 90° about y: the same world move.
        const Entity root = d.world.spawn(Transform());
        const Entity parent = d.world.spawn(Transform(vec3(0), Quat(pi / 2, {0, 1, 0})));
        const Entity child = d.world.spawn(Transform());
        d.world.setParent(child, parent);
        d.selection = {root, child};
        const GizmoFrame f = d.frame();
        // Both entities sit at the world origin, so one frame serves them, and the press is built
        // from its axes and length to land on the wanted handle in either view.
        const vec3 from = f.origin + f.length * (c.from.x * f.axes[0] + c.from.y * f.axes[1] + c.from.z * f.axes[2]);
        ASSERT_TRUE(d.begin(c.handle, from).has_value());
        const std::optional<GizmoEdit> edit = d.moveTo(from + c.by, c.snap ? KeyModifiers::command : KeyModifiers());
        ASSERT_TRUE(edit.has_value());
        // An unsnapped move keeps the rounding of the trip to the screen and back. Snapping lands
        // on whole steps and removes that error, so a much tighter bound holds.
        const float tolerance = c.snap ? 1e-6f : 2e-3f;
        expectNearVec(edit->translation, c.expected, tolerance, "translation");
        expectNearVec(d.worldPosition(root), c.expected, tolerance, "the root");
        expectNearVec(d.worldPosition(child), c.expected, tolerance, "the child in world space");
        // The parent turns x into −z: a world move (x, y, z) is (−z, y, x) in its space.
        expectNearVec(d.local(child).position, {-c.expected.z, c.expected.y, c.expected.x}, tolerance,
                      "the child's local position");
        // Compared exactly: a move must leave the stored rotation alone, not rebuild it from a
        // matrix that includes the parent's turn.
        EXPECT_EQ(d.local(child).rotation, Quat::identity);
    }
}

TEST(TransformGizmoDragTests, RotationSnapsInStepsWhileTheStoredAngleFollowsAndNeverWraps) {
    DragFixture d;
    d.gizmo.mode = GizmoMode::rotate;
    const Entity e = d.world.spawn(Transform());
    d.selection = {e};
    const GizmoFrame f = d.frame();
    ASSERT_TRUE(d.begin(GizmoHandle::ring(2), ringAt(f, 0)).has_value());
    const vec3 z(0, 0, 1);
    struct TurnCase {
        float degrees;
        bool snap;
        float expected;
    };
    // The cases run within one drag, so their order matters. Snapping to 15° turns 20° into 15°,
    // yet the next case, at the same pointer position without the key, gives the full 20°: the
    // snapped value isn't fed back into the angle. 37° is 2.47 steps and gives 30°; −8° is −0.53
    // steps and gives −15°.
    for (const TurnCase& c : {TurnCase{20, true, 15}, TurnCase{20, false, 20}, TurnCase{37, true, 30},
                              TurnCase{37, false, 37}, TurnCase{-8, true, -15}}) {
        const std::optional<GizmoEdit> edit = d.moveTo(ringAt(f, c.degrees), c.snap ? KeyModifiers::command
                                                                                    : KeyModifiers());
        ASSERT_TRUE(edit.has_value()) << c.degrees;
        expectNearQuat(edit->rotation, Quat(c.expected * dragDegrees, z), 1e-4f, std::to_string(c.degrees));
        expectNearQuat(d.local(e).rotation, Quat(c.expected * dragDegrees, z), 1e-4f, "the entity");
    }
    // One and a half turns, 10° at a time: 3π, not π.
    for (int k = 0; k <= 54; ++k) d.moveTo(ringAt(f, float(k) * 10 - 8));
    const std::optional<GizmoEdit> last = d.moveTo(ringAt(f, 540));
    ASSERT_TRUE(last.has_value());
    expectNearQuat(last->rotation, Quat(3 * pi, z), 1e-3f, "540°");
    // 3π and π are the same rotation in space, and only the quaternion's sign tells them apart:
    // its z is the sine of half the angle, so sin(3π/2) = −1 against sin(π/2) = +1.
    EXPECT_LT(last->rotation.z(), -0.99f) << "π would give +1";
}

TEST(TransformGizmoDragTests, AnEdgeOnRingTurnsOneRadianPerTangentLength) {
    DragFixture d;
    d.gizmo.mode = GizmoMode::rotate;
    const Entity e = d.world.spawn(Transform());
    d.selection = {e};
    const GizmoFrame f = d.frame();
    // The ring about x is edge-on from the side; its nearest sample to the
    // centre of the screen is the one pointing at the viewer.
    const std::array<float, 2> press{400, 300};
    // Built directly to get at the tangent, which the drag below needs to place its pointer. The
    // same press, view and frame go to `begin`, so both work from the same geometry.
    const TransformGizmo::Constraint c =
        TransformGizmo::angleConstraint(f.axes[0], 1, press, d.view.ray(press), d.view, f);
    const auto* turn = std::get_if<TransformGizmo::Constraint::Angle>(&c.kind);
    ASSERT_NE(turn, nullptr);
    // The tangent is there when the ring is seen edge-on. It is a screen vector whose length is
    // the pointer travel for one radian, and the bound of 50 points makes sure it isn't close to
    // zero, where a tiny motion would spin the entity.
    ASSERT_TRUE(turn->tangent.has_value());
    const vec2 tau = *turn->tangent;
    EXPECT_GT(std::hypot(tau.x, tau.y), 50.0f);
    expectNearVec(turn->start, {0, 0, 1}, 1e-5f, "towards the viewer");

    ASSERT_TRUE(d.gizmo.begin(GizmoHandle::ring(0), gizmoPointer(press, Phase::pressed), d.view, f, d.world,
                              d.selection));
    // Each position is measured from the press, not from the one before: going from one tangent
    // length to half of one must give 0.5 radians, not 1.5. The negative factor turns the other
    // way.
    for (float k : {1.0f, 0.5f, -2.0f}) {
        const std::optional<GizmoEdit> edit =
            d.moveTo(std::array<float, 2>{press[0] + k * tau.x, press[1] + k * tau.y});
        ASSERT_TRUE(edit.has_value());
        expectNearQuat(edit->rotation, Quat(k, f.axes[0]), 1e-5f, std::to_string(k) + " radians");
    }
    // Facing the viewer, the angle follows the pointer round the ring instead.
    const TransformGizmo::Constraint facing = TransformGizmo::angleConstraint(
        f.axes[2], 1, gizmoScreen(d.view, ringAt(f, 90)), d.view.ray(gizmoScreen(d.view, ringAt(f, 90))), d.view, f);
    EXPECT_FALSE(std::get<TransformGizmo::Constraint::Angle>(facing.kind).tangent.has_value());
}

TEST(TransformGizmoDragTests, TurningOrbitsTheEntitiesAboutThePivotInTheirParentsFrames) {
    // The centre pivot is the mean of x = 1 and x = 3, so 2; otherwise the gizmo sits on the
    // primary entity b at 3. The primary is set in each pass, so that the pivot alone makes the
    // difference.
    for (GizmoPivot pivot : EnumText<GizmoPivot>::allCases) {
        DragFixture d;
        d.gizmo.mode = GizmoMode::rotate;
        d.gizmo.pivot = pivot;
        const Entity a = d.world.spawn(Transform({1, 0, 0}));
        // b sits at (3, 0, 0) under a parent turned 90° about y.
        const Quat parentTurn(pi / 2, {0, 1, 0});
        const Entity parent = d.world.spawn(Transform({3, 0, 0}, parentTurn));
        const Entity b = d.world.spawn(Transform());
        d.world.setParent(b, parent);
        d.selection = {a, b};
        d.primary = b;
        const GizmoFrame f = d.frame();
        const vec3 o = pivot == GizmoPivot::center ? vec3(2, 0, 0) : vec3(3, 0, 0);
        expectNearVec(f.origin, o, 1e-5f, "the pivot");
        ASSERT_TRUE(d.begin(GizmoHandle::ring(2), ringAt(f, 0)).has_value());
        ASSERT_TRUE(d.moveTo(ringAt(f, 90)).has_value());
        const Quat quarter(pi / 2, {0, 0, 1});
        // A quarter turn about z takes an offset (x, y) to (−y, x).
        const vec3 fa = vec3(1, 0, 0) - o, fb = vec3(3, 0, 0) - o;
        // About the centre, a's offset (−1, 0) turns to (0, −1), which puts it at (2, −1, 0), and
        // b goes to (2, 1, 0). About b itself, a goes from offset (−2, 0) to (3, −2, 0) while b's
        // offset is zero and it stays where it is.
        expectNearVec(d.worldPosition(a), o + vec3(-fa.y, fa.x, 0), 2e-3f, "a orbits the pivot");
        expectNearVec(d.worldPosition(b), o + vec3(-fb.y, fb.x, 0), 2e-3f, "b orbits the pivot");
        expectSameRotation(d.local(a).rotation, quarter, 1e-3f, "a turns");
        // Read back from the world matrix, since b's stored rotation is relative to its turned
        // parent. The world turn stands on the left of the product: it is applied after the
        // rotation b already had.
        const Quat bWorld = Transform(d.world.worldMatrix(b)).rotation;
        expectSameRotation(bWorld, (quarter * parentTurn).normalized(), 1e-3f, "b turns by the world rotation");
    }
}

TEST(TransformGizmoDragTests, AxisScalingMirrorsThroughTheOriginButNeverReachesZero) {
    DragFixture d;
    d.gizmo.mode = GizmoMode::scale;
    const Entity left = d.world.spawn(Transform({-1, 0, 0}, Quat::identity, {2, 1, 1}));
    const Entity right = d.world.spawn(Transform({1, 0, 0}));
    d.selection = {left, right};
    const GizmoFrame f = d.frame();
    const vec3 x = f.axes[0];
    ASSERT_FALSE(d.begin(GizmoHandle::axis(0), f.origin).has_value()) << "pressed on the origin";
    // The press lies half a length along the axis, and the factor is the pointer's distance along
    // the axis divided by the distance at the press. A press at the origin would make that divisor
    // zero, which is why the one above is refused.
    ASSERT_TRUE(d.begin(GizmoHandle::axis(0), f.origin + 0.5f * f.length * x).has_value());

    // A full length over half a length gives 2. The right entity's offset goes from 1 to 2, and
    // the left one's own scale from 2 to 4.
    std::optional<GizmoEdit> edit = d.moveTo(f.origin + f.length * x);
    ASSERT_TRUE(edit.has_value());
    expectNearVec(edit->scale, {2, 1, 1}, 2e-3f);
    expectNearVec(d.local(right).position, {2, 0, 0}, 4e-3f, "offsets scale along the axis");
    expectNearVec(d.local(left).scale, {4, 1, 1}, 4e-3f, "the entity's own scale is multiplied");

    // −0.25 over 0.5 gives −0.5. The sign reaches the offsets as well, so the left entity crosses
    // from −1 to 0.5.
    edit = d.moveTo(f.origin - 0.25f * f.length * x);
    ASSERT_TRUE(edit.has_value());
    expectNearVec(edit->scale, {-0.5f, 1, 1}, 2e-3f, "through the origin: a mirror");
    expectNearVec(d.local(left).position, {0.5f, 0, 0}, 2e-3f);

    edit = d.moveTo(f.origin);
    ASSERT_TRUE(edit.has_value());
    // At the origin the factor would be 0 and flatten the entity, so its size is held at 0.001.
    // The sign is left open, because rounding in the projection decides which side of the origin
    // the pointer falls on. The left entity's scale of 2 then becomes 0.002 in size.
    EXPECT_EQ(std::fabs(edit->scale.x), 0.001f);
    EXPECT_EQ(std::fabs(d.local(left).scale.x), 0.002f);

    edit = d.moveTo(f.origin + 0.74f * f.length * x, KeyModifiers::command);
    ASSERT_TRUE(edit.has_value());
    EXPECT_FLOAT_EQ(edit->scale.x, 1.5f) << "1.48 snapped to 0.1";
}

TEST(TransformGizmoDragTests, UniformScaleFollowsThePointerWithItsFloors) {
    struct UniformCase {
        std::array<float, 2> by;
        bool snap;
        float expected;
    };
    // 100 points right or up add 1 to the factor and left or down take it away: (−50, 0) gives
    // 0.5, and (−300, 40) would give −2.4 but stops at 0.01. Unlike an axis, a uniform drag
    // doesn't mirror. When snapping, the floor is one step, so 0 becomes 0.1, and 1.14 becomes
    // 1.1.
    for (const UniformCase& c : {UniformCase{{100, 0}, false, 2}, UniformCase{{0, -100}, false, 2},
                                 UniformCase{{-50, 0}, false, 0.5f}, UniformCase{{0, 100}, false, 0.01f},
                                 UniformCase{{-300, 40}, false, 0.01f}, UniformCase{{0, 100}, true, 0.1f},
                                 UniformCase{{14, 0}, true, 1.1f}}) {
        DragFixture d;
        d.gizmo.mode = GizmoMode::scale;
        const Entity e = d.world.spawn(Transform({0, 0, 0}, Quat::identity, {1, 2, 3}));
        d.selection = {e};
        const std::array<float, 2> press{400, 300};
        ASSERT_TRUE(d.gizmo.begin(GizmoHandle::uniform, gizmoPointer(press, Phase::pressed), d.view, d.frame(),
                                  d.world, d.selection));
        const std::optional<GizmoEdit> edit = d.moveTo(std::array<float, 2>{press[0] + c.by[0], press[1] + c.by[1]},
                                                       c.snap ? KeyModifiers::command : KeyModifiers());
        ASSERT_TRUE(edit.has_value());
        EXPECT_FLOAT_EQ(edit->scale.x, c.expected) << c.by[0] << "," << c.by[1];
        // Exact on purpose: one factor must go to the three components, so that the entity's
        // proportions of 1 to 2 to 3 survive.
        EXPECT_EQ(edit->scale, vec3(edit->scale.x));
        expectNearVec(d.local(e).scale, vec3(1, 2, 3) * c.expected, 1e-5f);
    }
}

TEST(TransformGizmoDragTests, WithoutApplyingToTheWorldAndOnCancelNothingIsLeftWritten) {
    // `appliesToWorld` decides whether the entity is written during the drag. The edit reports the
    // same new value either way, so a caller can apply it by its own means.
    for (bool applies : {false, true}) {
        DragFixture d;
        d.gizmo.appliesToWorld = applies;
        const Entity e = d.world.spawn(Transform({0, 0, 0}, Quat::identity, {1, 1, 1}));
        d.selection = {e};
        // Sets a hover before the press. Without it, the check after the cancel that nothing is
        // hovered would hold even if the press had cleared nothing.
        d.gizmo.handle(gizmoPointer({460, 303}, Phase::moved), d.view, d.world, d.selection, std::nullopt);
        const GizmoFrame f = d.frame();
        ASSERT_TRUE(d.begin(GizmoHandle::axis(0), f.origin + 0.5f * f.length * f.axes[0]).has_value());
        const std::optional<GizmoEdit> edit = d.moveTo(f.origin + (0.5f * f.length + 1) * f.axes[0]);
        ASSERT_TRUE(edit.has_value());
        EXPECT_NEAR(edit->changes()[0].newValue.position.x, 1, 2e-3f) << "reported either way";
        EXPECT_NEAR(d.local(e).position.x, applies ? 1 : 0, 2e-3f);

        // Cancelling puts back the transforms kept from the press rather than reversing the move,
        // so the result is equal to the bit. Its edit reports no changes and no translation, and a
        // second cancel finds no drag and returns nothing.
        const std::optional<GizmoEdit> cancelled = d.gizmo.cancel(d.world);
        ASSERT_TRUE(cancelled.has_value());
        EXPECT_EQ(cancelled->phase, GizmoEdit::Phase::cancelled);
        EXPECT_FALSE(cancelled->hasChanges());
        EXPECT_EQ(cancelled->translation, vec3(0));
        EXPECT_EQ(d.local(e), Transform()) << "back at the press";
        EXPECT_FALSE(d.gizmo.isDragging());
        EXPECT_FALSE(d.gizmo.cancel(d.world).has_value());
        EXPECT_FALSE(d.gizmo.hovered().has_value()) << "cleared at the press, not set by the cancel";
        EXPECT_TRUE(edit->changes()[0].newValue.position.x > 0.9f) << "an edit kept by the caller never changes";
    }
}

TEST(TransformGizmoDragTests, APressAndReleaseWithoutMotionRecordNothing) {
    struct StillCase {
        GizmoMode mode;
        GizmoHandle handle;
    };
    for (const StillCase& c : {StillCase{GizmoMode::translate, GizmoHandle::axis(0)},
                               StillCase{GizmoMode::rotate, GizmoHandle::ring(2)},
                               StillCase{GizmoMode::scale, GizmoHandle::uniform},
                               StillCase{GizmoMode::scale, GizmoHandle::axis(1)}}) {
        DragFixture d;
        d.gizmo.mode = c.mode;
        // In a turned parent, with a rotation as a file gives it, a shade
        // off unit length: normalising it would change it.
        const Entity parent = d.world.spawn(Transform({0, 0, 0}, Quat(0.7f, normalize(vec3(3, 1, 2)))));
        // The squares add up to 0.36 + 0.6561 = 1.0161, not 1. An exact comparison therefore
        // notices if the rotation is normalised or taken through the parent's space and back.
        const Entity e = d.world.spawn(Transform({0, 0, 0}, Quat(0, 0.6f, 0, 0.81f), {1, 2, 1}));
        d.world.setParent(e, parent);
        d.selection = {e};
        UndoStack stack(d.world, 10);
        const GizmoFrame f = d.frame();
        const vec3 axisPoint = f.origin + 0.6f * f.length * f.axes[size_t(c.handle.index)];
        const vec3 on = c.handle.kind == GizmoHandle::Kind::axis   ? axisPoint
                        : c.handle.kind == GizmoHandle::Kind::ring ? ringAt(f, 30)
                                                                   : f.origin;
        const std::array<float, 2> at = d.at(on);
        // `handle` picks for itself, so the point is checked first; otherwise a press that landed
        // on another handle would leave the intended one untested.
        ASSERT_EQ(d.gizmo.hitTest(at, d.view, d.world, d.selection, std::nullopt), c.handle);
        const std::optional<GizmoEdit> began =
            d.gizmo.handle(gizmoPointer(at, Phase::pressed), d.view, d.world, d.selection, std::nullopt);
        ASSERT_TRUE(began.has_value()) << EnumText<GizmoMode>::name(c.mode);
        // An edit without changes is turned away by `record`, at the press as at the release, so a
        // caller can hand over what it gets without filling the stack with empty steps.
        EXPECT_FALSE(began->record(stack));
        const std::optional<GizmoEdit> ended =
            d.gizmo.handle(gizmoPointer(at, Phase::released), d.view, d.world, d.selection, std::nullopt);
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(ended->phase, GizmoEdit::Phase::ended);
        EXPECT_FALSE(ended->hasChanges()) << EnumText<GizmoMode>::name(c.mode);
        EXPECT_FALSE(ended->undoCommand(d.world).has_value());
        EXPECT_FALSE(ended->record(stack));
        EXPECT_EQ(stack.undoDepth(), 0);
    }
}

TEST(TransformGizmoDragTests, AMoveBecomesOneUndoStepThatRestoresEveryPressTransform) {
    DragFixture d;
    const Entity a = d.world.spawn(Transform({0, 0, 0}));
    const Entity b = d.world.spawn(Transform({0, 1, 0}, Quat(0.4f, {0, 0, 1}), {1, 2, 1}));
    d.selection = {a, b};
    ASSERT_FALSE(d.world.id(a).has_value());
    UndoStack stack(d.world, 10);
    const GizmoFrame f = d.frame();
    const Transform pressA = d.local(a), pressB = d.local(b);
    // Plays a whole drag with two intermediate moves and returns the release's edit. That edit
    // spans press to release, so recording it alone gives one undo step however many moves came
    // between.
    auto drag = [&](std::array<float, 2> from, std::array<float, 2> to) {
        d.gizmo.handle(gizmoPointer(from, Phase::pressed), d.view, d.world, d.selection, std::nullopt);
        d.gizmo.handle(gizmoPointer({(from[0] + to[0]) / 2, from[1]}, Phase::dragged), d.view, d.world, d.selection,
                       std::nullopt);
        d.gizmo.handle(gizmoPointer(to, Phase::dragged), d.view, d.world, d.selection, std::nullopt);
        return d.gizmo.handle(gizmoPointer(to, Phase::released), d.view, d.world, d.selection, std::nullopt);
    };
    const std::array<float, 2> on = d.at(f.origin + 0.6f * f.length * f.axes[0]);
    const std::optional<GizmoEdit> ended = drag(on, {on[0] + 40, on[1]});
    ASSERT_TRUE(ended.has_value());
    ASSERT_TRUE(ended->hasChanges());
    EXPECT_EQ(ended->label(), "Move");
    // Takes the world because building the commands gives identifiers to entities that have none,
    // as a had none before. The commands refer to entities by identifier, one command for each
    // changed entity.
    const std::optional<GroupCommand> group = ended->undoCommand(d.world);
    ASSERT_TRUE(group.has_value());
    EXPECT_EQ(group->label(), "Move");
    ASSERT_EQ(group->commands().size(), 2u);
    for (const AnyUndoCommand& c : group->commands()) {
        EXPECT_EQ(c->label(), "Move");
        EXPECT_NE(c.as<SetComponentCommand>(), nullptr);
    }
    EXPECT_TRUE(d.world.id(a).has_value() && d.world.id(b).has_value()) << "identifiers given";

    // Kept so that redo can be compared exactly: it must bring back the stored values, not work
    // out the move again.
    const Transform movedA = d.local(a), movedB = d.local(b);
    ASSERT_TRUE(ended->record(stack));
    EXPECT_EQ(stack.undoDepth(), 1);
    EXPECT_EQ(stack.undoLabel(), "Move");
    ASSERT_TRUE(stack.undo());
    EXPECT_EQ(d.local(a), pressA);
    EXPECT_EQ(d.local(b), pressB);
    ASSERT_TRUE(stack.redo());
    EXPECT_EQ(d.local(a), movedA);
    EXPECT_EQ(d.local(b), movedB);

    // An entity gone before the step is recorded is left out of it, with or
    // without an identifier.
    const Entity c = d.world.spawn(Transform({0, -1, 0}));
    d.selection = {a, b, c};
    // The origin is asked for afresh, since the first move shifted a and b, and adding c changes
    // the centre. The old origin would put the press beside the axis.
    const std::array<float, 2> again = d.at(d.frame().origin + 0.6f * f.length * f.axes[0]);
    const std::optional<GizmoEdit> second = drag(again, {again[0] + 30, again[1]});
    ASSERT_TRUE(second.has_value());
    // b got its identifier with the first step and c never had one, so the two ways of being left
    // out are both covered.
    d.world.despawn(b);
    d.world.despawn(c);
    const std::optional<GroupCommand> partial = second->undoCommand(d.world);
    ASSERT_TRUE(partial.has_value());
    ASSERT_EQ(partial->commands().size(), 1u);
    EXPECT_EQ(partial->commands()[0].as<SetComponentCommand>()->id(), *d.world.id(a));
    ASSERT_TRUE(second->record(stack));
    ASSERT_TRUE(stack.undo());
    // Undo returns to the state before the second drag, which is where the redo left a, not to its
    // first position.
    EXPECT_EQ(d.local(a), movedA);

    const GizmoEdit turned(GizmoEdit::Phase::ended, GizmoMode::rotate, GizmoHandle::ring(0),
                           std::vector<TransformChange>(), vec3(), vec3(), Quat::identity, vec3(1));
    EXPECT_EQ(turned.label(), "Rotate");
    EXPECT_FALSE(turned.hasChanges());
    EXPECT_EQ(GizmoEdit(turned.phase, GizmoMode::scale, GizmoHandle::uniform, std::vector<TransformChange>(), vec3(),
                        vec3(), Quat::identity, vec3(1))
                  .label(),
              "Scale");
}

TEST(TransformGizmoDragTests, ValuesThatWouldNotBeFiniteLeaveTheDragAsItWas) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    // Pointers that can't be placed.
    DragFixture d;
    const Entity e = d.world.spawn(Transform());
    d.selection = {e};
    GizmoFrame f = d.frame();
    // An axis, the uniform handle and a ring place the pointer in different ways, so each has to
    // turn down a NaN coordinate itself.
    for (const GizmoHandle& h : {GizmoHandle::axis(0), GizmoHandle::uniform, GizmoHandle::ring(2)})
        EXPECT_FALSE(d.gizmo.begin(h, gizmoPointer({nan, 300}, Phase::pressed), d.view, f, d.world, d.selection));
    ASSERT_TRUE(d.begin(GizmoHandle::axis(0), f.origin + 0.5f * f.length * f.axes[0]));
    ASSERT_TRUE(d.moveTo(f.origin + (0.5f * f.length + 1) * f.axes[0]));
    const Transform kept = d.local(e);
    // A refused move returns nothing and writes nothing, but the drag stays open: the moves
    // further down go on from the same press.
    for (std::array<float, 2> p : {std::array<float, 2>{nan, 300}, std::array<float, 2>{inf, 300},
                                   std::array<float, 2>{400, -inf}}) {
        EXPECT_FALSE(d.moveTo(p).has_value());
        EXPECT_EQ(d.local(e), kept);
    }
    // Snapping steps: infinite ones give nothing, zero and NaN ones don't snap.
    d.gizmo.snapping.translateStep = inf;
    EXPECT_FALSE(d.moveTo(f.origin + (0.5f * f.length + 2) * f.axes[0], KeyModifiers::command).has_value());
    EXPECT_EQ(d.local(e), kept);
    {
        // Without a target to write, the drag's own values stay finite too.
        TransformGizmo empty;
        empty.snapping.translateStep = inf;
        // An empty selection can still begin a drag when the caller supplies the frame. There is
        // no target whose transform could fail the finite check, so the gizmo's own translation
        // has to be guarded too.
        ASSERT_TRUE(empty.begin(GizmoHandle::axis(0), gizmoPointer(d.at(f.origin + 0.5f * f.length * f.axes[0]),
                                                                   Phase::pressed),
                                d.view, f, d.world, {}));
        // A release ends the drag even if its position can't be used. The edit then carries the
        // last good translation, which is zero as no move came before.
        const std::optional<GizmoEdit> ended = empty.handle(
            gizmoPointer(d.at(f.origin + f.length * f.axes[0]), Phase::released, KeyModifiers::command), d.view,
            d.world, {}, std::nullopt);
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(ended->translation, vec3(0));
    }
    for (float step : {0.0f, nan, -1.0f}) {
        d.gizmo.snapping.translateStep = step;
        ASSERT_TRUE(d.moveTo(f.origin + (0.5f * f.length + 1.3f) * f.axes[0], KeyModifiers::command));
        EXPECT_NEAR(d.local(e).position.x, 1.3f, 2e-3f) << step;
        // Goes back to 1 so that the next step's move to 1.3 is a change again; a repeated result
        // returns nothing and would fail the assertion.
        d.moveTo(f.origin + (0.5f * f.length + 1) * f.axes[0]);
    }
    d.gizmo.cancel(d.world);

    // A uniform drag whose style loses its size, a rotation with an infinite step.
    d.gizmo.mode = GizmoMode::scale;
    ASSERT_TRUE(d.gizmo.begin(GizmoHandle::uniform, gizmoPointer({400, 300}, Phase::pressed), d.view, d.frame(),
                              d.world, d.selection));
    // 50 points to the right make the factor 1.5, and this state is what each refused move below
    // must leave in place.
    ASSERT_TRUE(d.moveTo(std::array<float, 2>{450, 300}));
    const Transform half = d.local(e);
    for (float size : {0.0f, nan}) {
        d.gizmo.style.size = size;
        EXPECT_FALSE(d.moveTo(std::array<float, 2>{460, 300}).has_value()) << size;
        EXPECT_EQ(d.local(e), half);
    }
    // The size has to be valid again here, or the next refusals would come from the style and
    // prove nothing about the pointer or the step.
    d.gizmo.style = GizmoStyle();
    EXPECT_FALSE(d.moveTo(std::array<float, 2>{nan, 300}, KeyModifiers::command).has_value())
        << "snapping would floor a NaN factor to the step";
    EXPECT_EQ(d.local(e), half);
    d.gizmo.snapping.scaleStep = inf;
    EXPECT_FALSE(d.moveTo(std::array<float, 2>{470, 300}, KeyModifiers::command).has_value());
    EXPECT_EQ(d.local(e), half);
    d.gizmo.cancel(d.world);
    d.gizmo.snapping = GizmoSnapping();

    // A scale that would overflow.
    const Entity huge = d.world.spawn(Transform({0, 0, 0}, Quat::identity, {3e38f, 1, 1}));
    // The largest float is about 3.4e38. Doubling 3e38 overflows, while halving it to 1.5e38 fits.
    // e alone could be doubled, so it shows whether a step is applied to some targets and not to
    // others.
    d.selection = {e, huge};
    ASSERT_TRUE(d.gizmo.begin(GizmoHandle::uniform, gizmoPointer({400, 300}, Phase::pressed), d.view, d.frame(),
                              d.world, d.selection));
    EXPECT_FALSE(d.moveTo(std::array<float, 2>{500, 300}).has_value());
    EXPECT_EQ(d.local(huge).scale, vec3(3e38f, 1, 1));
    EXPECT_EQ(d.local(e), Transform()) << "the whole step is refused";
    EXPECT_TRUE(d.moveTo(std::array<float, 2>{350, 300}).has_value()) << "shrinking is fine";
    d.gizmo.cancel(d.world);
    d.selection = {e};
    d.gizmo.mode = GizmoMode::rotate;
    d.gizmo.snapping.rotateDegrees = inf;
    f = d.frame();
    ASSERT_TRUE(d.begin(GizmoHandle::ring(2), ringAt(f, 0)));
    EXPECT_FALSE(d.moveTo(ringAt(f, 40), KeyModifiers::command).has_value());
    EXPECT_TRUE(isFiniteGizmoTransform(d.local(e)));
    EXPECT_TRUE(d.moveTo(ringAt(f, 40)).has_value()) << "without the key it turns";
    d.gizmo.cancel(d.world);

    // A singular projection gives no frame, so a press begins nothing.
    const ViewportProjection singular(Mat4::identity, Mat4({0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}),
                                      false, {800, 600}, 1);
    // Goes through `handle` because that asks for the frame itself; the `begin` of the fixture
    // would use the fixture's own view.
    EXPECT_FALSE(
        d.gizmo.handle(gizmoPointer({400, 300}, Phase::pressed), singular, d.world, d.selection, std::nullopt));
    EXPECT_FALSE(d.gizmo.isDragging());
}

TEST(TransformGizmoDragTests, TargetsThatCannotFollowStayWhereTheyAreAndTheRestMoves) {
    DragFixture d;
    // A child under a parent of zero scale can't be displaced in world
    // space; another target that goes mid-drag is written no more.
    const Entity flat = d.world.spawn(Transform({0, 0, 0}, Quat::identity, {0, 1, 1}));
    // The parent's zero scale puts this at x = 0 in the world whatever its local x is, and the
    // matrix has no inverse to turn a world move into a local one.
    const Entity under = d.world.spawn(Transform({0.5f, 0, 0}));
    d.world.setParent(under, flat);
    const Entity free = d.world.spawn(Transform({0, 0, 0}));
    const Entity going = d.world.spawn(Transform({0, 0, 0}));
    d.selection = {under, free, going};
    const GizmoFrame f = d.frame();
    ASSERT_TRUE(d.begin(GizmoHandle::axis(0), f.origin + 0.5f * f.length * f.axes[0]));
    ASSERT_TRUE(d.moveTo(f.origin + (0.5f * f.length + 1) * f.axes[0]));
    // Despawned between two moves, so the second must cope with a target that was there at the
    // press.
    d.world.despawn(going);
    const std::optional<GizmoEdit> edit = d.moveTo(f.origin + (0.5f * f.length + 1.5f) * f.axes[0]);
    ASSERT_TRUE(edit.has_value());
    EXPECT_NEAR(d.local(free).position.x, 1.5f, 2e-3f);
    EXPECT_EQ(d.local(under).position, vec3(0.5f, 0, 0));
    // The list keeps its three entries, including the target that is gone and the one that
    // couldn't move. Dropping those is left to `undoCommand`, which makes one command out of the
    // three.
    ASSERT_EQ(edit->changes().size(), 3u);
    for (const TransformChange& c : edit->changes()) EXPECT_TRUE(isFiniteGizmoTransform(c.newValue));
    const std::optional<GroupCommand> step = edit->undoCommand(d.world);
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->commands().size(), 1u) << "only the free one changed and lives";

    // Turning and scaling them keeps every transform finite.
    d.gizmo.cancel(d.world);
    d.gizmo.mode = GizmoMode::rotate;
    d.selection = {under, free};
    const GizmoFrame g = d.frame();
    ASSERT_TRUE(d.begin(GizmoHandle::ring(2), ringAt(g, 0)));
    // No value is set for the entity under the flat parent: what counts is that the turn still
    // goes through and leaves neither NaN nor infinity behind.
    ASSERT_TRUE(d.moveTo(ringAt(g, 50)));
    EXPECT_TRUE(isFiniteGizmoTransform(d.local(under)));
    EXPECT_TRUE(isFiniteGizmoTransform(d.local(free)));
}

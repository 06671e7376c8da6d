// The gizmo's vocabulary, which entities it edits, where it stands on
// screen and which handles it shows.
#include "Engine/Viewport/EditorSelection.h"
#include "EngineCore/Math/Constants.h"
#include "GizmoTestSupport.h"

#include <cmath>
#include <limits>
#include <unordered_set>

using namespace quarn;
using namespace quarn::test;

namespace {

// `names` must follow the order of `allCases`, and the size check keeps the loop within both. A
// failed ASSERT leaves only this helper, so the caller's remaining checks still run.
template <class E> void expectRawTextsRoundTrip(const std::vector<std::string_view>& names) {
    ASSERT_EQ(EnumText<E>::allCases.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(EnumText<E>::name(EnumText<E>::allCases[i]), names[i]);
        EXPECT_EQ(EnumText<E>::fromName(names[i]), EnumText<E>::allCases[i]);
    }
    EXPECT_FALSE(EnumText<E>::fromName("").has_value());
    EXPECT_FALSE(EnumText<E>::fromName("World").has_value()) << "case matters";
}

// Starting `j` at `i + 1` compares the pairs 0-1, 0-2 and 1-2 once each. Handedness isn't covered:
// a reflected set of axes passes too.
void expectOrthonormal(const GizmoFrame& f, const char* what) {
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(length(f.axes[i]), 1, 1e-5f) << what;
        for (size_t j = i + 1; j < 3; ++j) EXPECT_NEAR(dot(f.axes[i], f.axes[j]), 0, 1e-5f) << what;
    }
}

} // namespace

TEST(TransformGizmoTests, ModesSpacesAndPivotsAreWrittenAsTheirRawTexts) {
    expectRawTextsRoundTrip<GizmoMode>({"translate", "rotate", "scale"});
    expectRawTextsRoundTrip<GizmoSpace>({"world", "local"});
    expectRawTextsRoundTrip<GizmoPivot>({"primary", "center"});

    // Seven go in and one is a repeat. The axis, plane and ring of index 0 must stay apart, so
    // equality and the hash have to work together over kind and index.
    const std::unordered_set<GizmoHandle> handles{GizmoHandle::axis(0), GizmoHandle::axis(0), GizmoHandle::plane(0),
                                                  GizmoHandle::ring(0),  GizmoHandle::screen,  GizmoHandle::viewRing,
                                                  GizmoHandle::uniform};
    EXPECT_EQ(handles.size(), 6u) << "equal by kind and index";
    EXPECT_NE(GizmoHandle::axis(1), GizmoHandle::axis(2));
}

TEST(TransformGizmoTests, SnappingRoundsHalvesAwayFromZeroAndKeysInvertItOnlyWhenAllHeld) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct SnapCase {
        float value, step, expected;
    };
    // 0.75 / 0.5 is 1.5, which rounds to 2 steps and gives 1, and -0.75 mirrors it to -1. With a
    // step of 15, 22 is 1.47 steps and stays at 15, while 23 is 1.53 and goes to 30. A step of
    // zero, below zero or NaN can't divide anything sensibly, so the value comes back as it was.
    for (const SnapCase& c : {SnapCase{0.74f, 0.5f, 0.5f}, SnapCase{0.75f, 0.5f, 1}, SnapCase{-0.75f, 0.5f, -1},
                              SnapCase{-0.74f, 0.5f, -0.5f}, SnapCase{0.3f, 0, 0.3f}, SnapCase{0.3f, -1, 0.3f},
                              SnapCase{0.3f, nan, 0.3f}, SnapCase{22.0f, 15, 15}, SnapCase{23.0f, 15, 30}})
        EXPECT_FLOAT_EQ(GizmoSnapping::snap(c.value, c.step), c.expected) << c.value << " to " << c.step;

    const GizmoSnapping defaults;
    // The values are given by position, so reordering the members breaks this check as well as
    // changing a default.
    EXPECT_EQ(defaults, (GizmoSnapping{false, KeyModifiers::command, 0.5f, 15, 0.1f}));
    const KeyModifiers none, command = KeyModifiers::command, both{KeyModifiers::command, KeyModifiers::shift};
    struct ActiveCase {
        bool enabled;
        KeyModifiers modifier, held;
        bool expected;
    };
    // Holding the modifier flips `isEnabled`, whichever way it is set. Extra keys don't matter,
    // but with command and shift as the modifier, command alone does nothing. An empty modifier
    // needs care: every set of held keys contains it, so a plain containment test would flip the
    // setting permanently.
    for (const ActiveCase& c : {ActiveCase{false, command, none, false}, ActiveCase{false, command, command, true},
                                ActiveCase{false, command, both, true}, ActiveCase{true, command, none, true},
                                ActiveCase{true, command, command, false}, ActiveCase{false, both, command, false},
                                ActiveCase{false, both, both, true}, ActiveCase{false, none, both, false},
                                ActiveCase{true, none, both, true}}) {
        GizmoSnapping s;
        s.isEnabled = c.enabled;
        s.modifier = c.modifier;
        EXPECT_EQ(s.isActive(c.held), c.expected)
            << "enabled " << c.enabled << " modifier " << int(c.modifier.rawValue) << " held " << int(c.held.rawValue);
    }
}

TEST(TransformGizmoTests, EditsTheSelectedRootsOnceInSelectionOrder) {
    World world;
    const Entity parent = world.spawn(Transform({2, 0, 0}));
    const Entity child = world.spawn(Transform({1, 0, 0}));
    world.setParent(child, parent);
    const Entity grandchild = world.spawn(Transform({0, 1, 0}));
    world.setParent(grandchild, child);
    const Entity other = world.spawn(Transform({-4, 0, 0}));
    const Entity bare = world.spawn();
    const Entity dead = world.spawn(Transform());
    // The handle is kept after the despawn, so the selection below can contain an entity that no
    // longer exists.
    world.despawn(dead);

    struct EditableCase {
        std::vector<Entity> selection, expected;
        const char* what;
    };
    // An entity is dropped when any ancestor is selected, not just its direct parent: in the
    // second case the child between grandchild and parent isn't selected. Keeping both would move
    // the lower one twice, once by itself and once through its ancestor. In the third case the
    // child stays, as nothing above it is selected.
    for (const EditableCase& c : {
             EditableCase{{parent, child}, {parent}, "moving the parent moves the child"},
             EditableCase{{grandchild, other, parent}, {other, parent}, "a grandchild too, the order kept"},
             EditableCase{{child, other, child}, {child, other}, "a duplicate counts once"},
             EditableCase{{bare, dead, other}, {other}, "no transform, or dead"},
             EditableCase{{}, {}, "nothing selected"},
         })
        EXPECT_EQ(TransformGizmo::editableEntities(c.selection, world), c.expected) << c.what;

    // Past the size where the walk switches to a set, the same answers.
    std::vector<Entity> many{child, parent, child};
    // The child comes before its parent here and must still be dropped, so ancestors have to be
    // checked against the whole selection and not just the entries already seen.
    std::vector<Entity> expected{parent};
    // The 40 entities are added twice each, which makes 83 entries in the selection and 41 in the
    // expected result.
    for (int i = 0; i < 40; ++i) {
        const Entity e = world.spawn(Transform({float(i), 0, 0}));
        many.push_back(e);
        many.push_back(e);
        expected.push_back(e);
    }
    EXPECT_EQ(TransformGizmo::editableEntities(many, world), expected);

    TransformGizmo gizmo;
    // The child stands at (3, 0, 0) in the world. Had it counted towards the centre, the origin
    // would be at x = 2.5 instead of 2.
    const std::optional<GizmoFrame> f = gizmo.frame(gizmoObliqueView(), world, {parent, child}, std::nullopt);
    ASSERT_TRUE(f.has_value());
    expectNearVec(f->origin, {2, 0, 0}, 1e-6f, "the centre of the edited parent alone");
    // The mean of x = 2 and x = -4 is -1.
    const std::optional<GizmoFrame> both = gizmo.frame(gizmoObliqueView(), world, {parent, other}, std::nullopt);
    ASSERT_TRUE(both.has_value());
    expectNearVec(both->origin, {-1, 0, 0}, 1e-6f, "the mean of the two");
}

TEST(TransformGizmoTests, TheAnchorGivesTheAxesAndWithPivotPrimaryTheOrigin) {
    World world;
    const Quat turn(0.5f, normalize(vec3(1, 1, 0)));
    const Entity parent = world.spawn(Transform({2, 0, 0}, Quat(0.3f, {0, 0, 1})));
    const Entity child = world.spawn(Transform({1, 0, 0}, turn));
    world.setParent(child, parent);
    // The axes have to come from the world matrix: the child's own rotation leaves out the
    // parent's 0.3 radians about z.
    const Mat4 childWorld = world.worldMatrix(child);
    const Mat4 childAxes = Transform(childWorld).rotation.matrix();

    TransformGizmo gizmo;
    gizmo.pivot = GizmoPivot::primary;
    gizmo.space = GizmoSpace::local;
    // The child anchors without being edited.
    std::optional<GizmoFrame> f = gizmo.frame(gizmoObliqueView(), world, {parent, child}, child);
    ASSERT_TRUE(f.has_value());
    // Only the parent is edited, yet the origin is the child's. The anchor is looked up separately
    // from the entities that will move.
    expectNearVec(f->origin, childWorld.c3.xyz(), 1e-5f, "the primary's position");
    expectNearVec(f->axes[0], childAxes.c0.xyz(), 1e-5f, "the primary's axes");
    expectNearVec(f->axes[2], childAxes.c2.xyz(), 1e-5f, "the primary's axes");

    // Scale mode takes the anchor's axes in world space too; translate doesn't.
    gizmo.space = GizmoSpace::world;
    // A rotated entity scaled along any axes but its own would generally be sheared, which a
    // rotation with three scale factors can't express.
    gizmo.mode = GizmoMode::scale;
    f = gizmo.frame(gizmoObliqueView(), world, {parent}, child);
    ASSERT_TRUE(f.has_value());
    expectNearVec(f->axes[1], childAxes.c1.xyz(), 1e-5f, "scale mode");
    gizmo.mode = GizmoMode::translate;
    f = gizmo.frame(gizmoObliqueView(), world, {parent}, child);
    ASSERT_TRUE(f.has_value());
    // Compared exactly, since the world axes are constants and don't go through a rotation.
    EXPECT_EQ(f->axes, (std::array<vec3, 3>{vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)}));

    // A primary that is gone falls back to the last edited entity.
    const Entity gone = world.spawn(Transform({9, 9, 9}));
    world.despawn(gone);
    // The pivot is still primary, so the origin shows which entity anchors. The child is dropped
    // because its parent is selected, which leaves the parent at (2, 0, 0) as the last edited one.
    // The dead entity's (9, 9, 9) must not show up.
    f = gizmo.frame(gizmoObliqueView(), world, {child, parent}, gone);
    ASSERT_TRUE(f.has_value());
    expectNearVec(f->origin, {2, 0, 0}, 1e-6f, "the last edited entity");

    // The selection's primary is its last identifier.
    const EditorSelection selection{*world.ensureID(parent), *world.ensureID(child)};
    // No primary is passed here. The child is last in the selection, so it anchors even though
    // only its parent is edited.
    f = gizmo.frame(gizmoObliqueView(), world, selection);
    ASSERT_TRUE(f.has_value());
    expectNearVec(f->origin, childWorld.c3.xyz(), 1e-5f, "through the editor selection");
}

TEST(TransformGizmoTests, MirroredAnchorsGiveOrthonormalAxesAndFlattenedOnesTheWorldAxes) {
    World world;
    const Quat turn(0.7f, normalize(vec3(1, 2, 0.5f)));
    // One negative factor mirrors the matrix, so its upper part is no pure rotation until the
    // reflection is taken out.
    const Entity mirrored = world.spawn(Transform({0, 0, 0}, turn, {-2, 1, 3}));
    // A factor of 0 on y leaves that column without length, so its direction can't be recovered
    // from the matrix.
    const Entity flattened = world.spawn(Transform({1, 0, 0}, turn, {1, 0, 1}));
    const Entity stretched = world.spawn(Transform({0, 1, 0}, turn, {5, 0.1f, 1}));
    // Under a parent that is both turned and unevenly scaled, the child's world matrix is sheared.
    // Its columns are no longer perpendicular, so scaling each to length 1 would not be enough.
    world.setParent(stretched, mirrored);

    TransformGizmo gizmo;
    gizmo.space = GizmoSpace::local;
    for (Entity e : {mirrored, stretched}) {
        const std::optional<GizmoFrame> f = gizmo.frame(gizmoObliqueView(), world, {e}, std::nullopt);
        ASSERT_TRUE(f.has_value());
        expectOrthonormal(*f, "mirrored or stretched");
    }
    const std::optional<GizmoFrame> flat = gizmo.frame(gizmoObliqueView(), world, {flattened}, std::nullopt);
    ASSERT_TRUE(flat.has_value());
    // One lost axis discards the whole set: all three fall back to the world's, rather than mixing
    // two local axes with a made-up third.
    EXPECT_EQ(flat->axes, (std::array<vec3, 3>{vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)}));
}

TEST(TransformGizmoTests, TheFrameKeepsItsSizeOnScreenAndHidesHandlesSeenEndOnOrEdgeOn) {
    World world;
    const Entity e = world.spawn(Transform());
    TransformGizmo gizmo;
    const std::optional<GizmoFrame> near = gizmo.frame(gizmoFrontView(10), world, {e}, std::nullopt);
    const std::optional<GizmoFrame> far = gizmo.frame(gizmoFrontView(20), world, {e}, std::nullopt);
    ASSERT_TRUE(near && far);
    // At twice the distance things look half as large, so the length in world units has to double
    // for the gizmo to cover the same points.
    EXPECT_NEAR(far->length / near->length, 2, 1e-4f);
    EXPECT_FLOAT_EQ(near->length, 100 * near->unitsPerPoint);
    expectNearVec(near->toViewer, {0, 0, 1}, 1e-6f);
    // Seen side-on an axis covers the style's size in points.
    const std::array<float, 2> o = gizmoScreen(gizmoFrontView(), near->origin);
    const std::array<float, 2> tip = gizmoScreen(gizmoFrontView(), near->origin + near->length * near->axes[0]);
    EXPECT_NEAR(tip[0] - o[0], 100, 0.01f);

    // The volume is 8 by 6 units over 800 by 600 points, so a point is 0.01 units at any depth.
    // The entity at z = -30 must give the same figure as the one at the origin.
    const ViewportProjection flat(Mat4::lookAt({0, 0, 10}, {0, 0, 0}, {0, 1, 0}),
                                  Mat4::orthographic(-4, 4, -3, 3, 0.1f, 100), false, {800, 600}, 1);
    const Entity deeper = world.spawn(Transform({0, 0, -30}));
    const std::optional<GizmoFrame> a = gizmo.frame(flat, world, {e}, std::nullopt);
    const std::optional<GizmoFrame> b = gizmo.frame(flat, world, {deeper}, std::nullopt);
    ASSERT_TRUE(a && b);
    EXPECT_FLOAT_EQ(a->unitsPerPoint, b->unitsPerPoint) << "orthographic: the same everywhere";

    // Straight down the y axis.
    const ViewportProjection down = gizmoView({0, 10, 0}, vec3(0), {0, 0, -1});
    const std::optional<GizmoFrame> top = gizmo.frame(down, world, {e}, std::nullopt);
    ASSERT_TRUE(top.has_value());
    // The y arrow points at the viewer and is gone. The planes of index 0 and 2 contain the y
    // axis, so they are edge-on and gone too.
    EXPECT_EQ(gizmo.visibleHandles(*top),
              (GizmoHandles{GizmoHandle::plane(1), GizmoHandle::axis(0), GizmoHandle::axis(2), GizmoHandle::screen}));
    gizmo.mode = GizmoMode::scale;
    EXPECT_EQ(gizmo.visibleHandles(*top),
              (GizmoHandles{GizmoHandle::uniform, GizmoHandle::axis(0), GizmoHandle::axis(2)}));
    gizmo.mode = GizmoMode::rotate;
    // Rings stay listed even edge-on: 0 and 2 are seen as lines here.
    EXPECT_EQ(gizmo.visibleHandles(*top), (GizmoHandles{GizmoHandle::viewRing, GizmoHandle::ring(0),
                                                        GizmoHandle::ring(1), GizmoHandle::ring(2)}));
}

TEST(TransformGizmoTests, NothingToShowGivesNoFrame) {
    World world;
    const Entity e = world.spawn(Transform());
    const Entity bare = world.spawn();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const ViewportProjection view = gizmoObliqueView();
    TransformGizmo gizmo;
    EXPECT_FALSE(gizmo.frame(view, world, {}, std::nullopt).has_value()) << "empty selection";
    // The entity is passed as primary too, which must not make up for its missing transform.
    EXPECT_FALSE(gizmo.frame(view, world, {bare}, bare).has_value()) << "no transform";
    // The camera stands at z = -10 and looks further down -z, so the entity at the origin is
    // behind it.
    EXPECT_FALSE(gizmo.frame(gizmoView({0, 0, -10}, {0, 0, -20}), world, {e}, std::nullopt).has_value())
        << "behind the camera";
    // A projection of zeros has no inverse, so screen points can't be turned back into rays.
    const ViewportProjection singular(Mat4::identity, Mat4({0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}),
                                      false, {800, 600}, 1);
    EXPECT_FALSE(gizmo.frame(singular, world, {e}, std::nullopt).has_value()) << "singular projection";
    const ViewportProjection broken(Mat4({nan, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -10, 1}),
                                    Mat4::perspective(1, 1, 0.1f, 100), false, {800, 600}, 1);
    EXPECT_FALSE(gizmo.frame(broken, world, {e}, std::nullopt).has_value()) << "NaN in the view";
    // Only a finite size above zero gives a usable length, so zero, a negative, NaN and infinity
    // all end without a frame.
    for (float size : {0.0f, -100.0f, nan, inf}) {
        gizmo.style.size = size;
        EXPECT_FALSE(gizmo.frame(view, world, {e}, std::nullopt).has_value()) << "style size " << size;
    }
    const Entity lost = world.spawn(Transform({nan, 0, 0}));
    // The loop leaves the size at infinity, which alone prevents a frame. With the defaults back,
    // only the NaN position can be the cause below.
    gizmo.style = GizmoStyle();
    EXPECT_FALSE(gizmo.frame(view, world, {lost}, std::nullopt).has_value()) << "a NaN position";
}

TEST(TransformGizmoTests, RingSamplesCloseOnTheFirstAndMarkTheHalfFacingTheViewer) {
    World world;
    const Entity e = world.spawn(Transform({1, 2, 3}));
    TransformGizmo gizmo;
    const std::optional<GizmoFrame> f = gizmo.frame(gizmoView({1, 2, 13}), world, {e}, std::nullopt);
    ASSERT_TRUE(f.has_value());

    const auto facing = TransformGizmo::ringPoints({0, 0, 1}, 1.2f, *f);
    // The last of the 65 samples equals the first exactly, so a line drawn through them closes
    // without a gap. A point worked out again at a full turn could differ by rounding.
    EXPECT_EQ(facing[64].point, facing[0].point);
    for (const auto& s : facing) {
        EXPECT_TRUE(s.front) << "a ring facing the viewer is front all round";
        EXPECT_NEAR(length(s.point - f->origin), 1.2f * f->length, 1e-5f);
    }
    // Seen edge-on, one half and both rim samples face the viewer.
    const auto edgeOn = TransformGizmo::ringPoints({1, 0, 0}, 1, *f);
    int front = 0;
    for (const auto& s : edgeOn) {
        front += s.front;
        // Samples level with the origin are left out, because rounding decides on which side of it
        // their z falls. The count below covers them.
        if (std::fabs(s.point.z - f->origin.z) > 1e-4f) {
            EXPECT_EQ(s.front, s.point.z > f->origin.z) << s.point.z;
        }
    }
    // The samples are 64 to a turn, so a quarter is 16 steps and 16 + 1 + 16 = 33. The repeated
    // first sample has to lie on the back half: in front it would count twice and give 34.
    EXPECT_EQ(front, 33) << "a quarter turn each side of the nearest sample, the rims included";

    // The corners go round the square, starting with the one nearest the origin, so index 2 is the
    // far one, diagonally opposite. At the default size the square runs from 22 to 44 points along
    // both axes.
    const std::array<vec3, 4> corners = TransformGizmo::planeCorners(2, *f);
    const float l = f->length;
    expectNearVec(corners[0], f->origin + vec3(0.22f * l, 0.22f * l, 0), 1e-6f);
    expectNearVec(corners[1], f->origin + vec3(0.44f * l, 0.22f * l, 0), 1e-6f);
    expectNearVec(corners[2], f->origin + vec3(0.44f * l, 0.44f * l, 0), 1e-6f);
    expectNearVec(corners[3], f->origin + vec3(0.22f * l, 0.44f * l, 0), 1e-6f);
}

TEST(TransformGizmoDeathTest, AnAxisIndexOutsideTheFrameStopsTheProgram) {
    World world;
    const Entity e = world.spawn(Transform());
    TransformGizmo gizmo;
    const ViewportProjection view = gizmoObliqueView();
    // Dereferenced without a check, as an entity with a transform at the origin gives a frame in
    // this view.
    const GizmoFrame f = *gizmo.frame(view, world, {e}, std::nullopt);
    EXPECT_DEATH(TransformGizmo::planeCorners(3, f), "no plane 3");
    EXPECT_DEATH(gizmo.distance({0, 0}, GizmoHandle::axis(-1), view, f), "no axis -1");
    // Rings go through the same index check as arrows, so the message says axis here too.
    EXPECT_DEATH(gizmo.distance({0, 0}, GizmoHandle::ring(3), view, f), "no axis 3");
    // EXPECT_DEATH runs its statement in a child process, so even `begin` leaves this process's
    // gizmo and world as they were.
    EXPECT_DEATH(gizmo.begin(GizmoHandle::axis(7), gizmoPointer({400, 300}, ViewportPointer::Phase::pressed), view, f,
                             world, {e}),
                 "no axis 7");
    DebugDraw list;
    // The extra parentheses are needed because the preprocessor doesn't treat braces as grouping
    // and would split the macro's argument at the commas inside them.
    EXPECT_DEATH((GizmoPainter{list, f, 1, GizmoStyle()}.scaleHandle(3, 1, false)), "no axis 3");
}

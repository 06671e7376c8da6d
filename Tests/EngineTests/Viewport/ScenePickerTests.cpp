/*
 * Casts rays, screen points and rectangles at small worlds of built-in meshes and checks the hit,
 * the sorted candidate list and the work counters. Most cases go through PickWorld, whose pick
 * propagates transforms before it casts, so the picker works on current world matrices. Tests that
 * call the picker directly depend on an earlier settle or pick for those matrices. The mesh
 * library is shared between world and picker, so a mesh registered in a test is at once known to
 * its picker.
 */
#include "Engine/Viewport/ScenePicker.h"
#include "Engine/Viewport/Unpickable.h"
#include "Engine/Viewport/ViewportBillboards.h"
#include "EngineCore/Math/Frustum.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

// π/2 in radians; the bar test halves it to turn its box by 45 degrees.
constexpr float pickerQuarterTurn = 1.5707964f;

/// A world of built-in meshes picked through the library.
struct PickWorld {
    World world;
    // Declared before the picker because members are initialised in declaration order and the
    // picker's initialiser copies this pointer.
    std::shared_ptr<PickMeshLibrary> library = std::make_shared<PickMeshLibrary>();
    ScenePicker picker{library};

    // With a parent given, the transform is local to it: a child at z = −4 under a parent at z = 2
    // ends up at z = −2.
    Entity add(const MeshHandle& mesh, const Transform& transform, std::optional<Entity> parent = std::nullopt) {
        Entity e = world.spawn(transform, MeshRenderer(mesh, MaterialHandle("default")));
        if (parent) world.setParent(e, *parent);
        return e;
    }
    void settle() { world.propagateTransforms(JobSystem::shared()); }
    // Settles on every call, so entities added or reparented since the last pick take part without
    // the test having to remember it.
    std::optional<PickHit> pick(const vec3& origin, const vec3& direction) {
        settle();
        return picker.pick(Ray(origin, direction), world);
    }
};

/// Knows bounds for every mesh but geometry for none.
class BoundsOnlySource final : public PickMeshSource {
public:
    // The same unit box about the origin for whatever handle is asked, even one that no library
    // has registered.
    std::optional<Bounds> pickBounds(const MeshHandle&) override { return Bounds{{0, 0, 0}, {0.5f, 0.5f, 0.5f}}; }
    // Null tells the picker there are no triangles to test, so an entity can pass the box stage
    // and still give no hit.
    const MeshGeometry* pickGeometry(const MeshHandle&) override { return nullptr; }
};

bool pickerTestFinite(const PickHit& hit) {
    for (float v : {hit.point.x, hit.point.y, hit.point.z, hit.normal.x, hit.normal.y, hit.normal.z, hit.distance})
        if (!std::isfinite(v)) return false;
    return true;
}

// The camera stands at z = 10 and looks down −z, so pixel (400, 300), the middle of the 800 × 600
// view, looks straight at the origin.
ViewportProjection frontCamera() {
    return ViewportProjection(Mat4::lookAt({0, 0, 10}, {0, 0, 0}, {0, 1, 0}),
                              Mat4::perspective(1.0471976f, 800.0f / 600.0f, 0.1f, 100), false, {800, 600}, 1);
}

} // namespace

TEST(ScenePickerTests, OnlyKnownVisiblePickableMeshesCount) {
    PickWorld w;
    EXPECT_FALSE(w.pick({0, 0, 10}, {0, 0, -1}).has_value());
    EXPECT_EQ(w.picker.stats(), PickStats());

    Entity hidden = w.add(MeshHandle::cube, Transform());
    w.world.modify<MeshRenderer>(hidden, [](MeshRenderer& r) { r.isVisible = false; });
    w.add(MeshHandle("nowhere"), Transform());
    EXPECT_FALSE(w.pick({0, 0, 10}, {0, 0, -1}).has_value());
    EXPECT_EQ(w.picker.stats(), PickStats()) << "invisible and unknown meshes are not counted";

    // The same world with another mesh source: "nowhere" now has bounds, so it counts as one
    // entity and one box, while the null geometry leaves the mesh and triangle counters at 0. The
    // hidden cube stays uncounted.
    ScenePicker boundsOnly(std::make_shared<BoundsOnlySource>());
    EXPECT_FALSE(boundsOnly.pick(Ray({0, 0, 10}, {0, 0, -1}), w.world).has_value());
    EXPECT_EQ(boundsOnly.stats(), (PickStats{1, 1, 0, 0})) << "the visible one, by its bounds alone";
}

TEST(ScenePickerTests, TheNearerSurfaceWinsAndAFartherBoxStopsTheWalk) {
    PickWorld w;
    // A tilted plane through the origin: its box is entered first, its surface lies farther.
    const Entity tilted = w.add(MeshHandle::plane, Transform({0, 0, 0}, Quat(0.78539816f, {1, 0, 0}), vec3(8)));
    // The cube's front face is at z = 1.5, 8.5 from the ray's origin, while the tilted plane
    // crosses the ray at z = 0, distance 10. The third cube's box starts at z = −4.5, distance
    // 14.5, which is past the hit.
    const Entity near = w.add(MeshHandle::cube, Transform({0, 0, 1}));
    w.add(MeshHandle::cube, Transform({0, 0, -5}));
    const std::optional<PickHit> hit = w.pick({0, 0, 10}, {0, 0, -1});
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->entity, near);
    EXPECT_NEAR(hit->distance, 8.5f, 1e-5f);
    EXPECT_NEAR(hit->point.z, 1.5f, 1e-5f);
    EXPECT_NEAR(hit->normal.z, 1, 1e-5f);
    ASSERT_EQ(w.picker.candidates().size(), 3u);
    EXPECT_EQ(w.picker.candidates()[0].entity, tilted) << "sorted by entry";
    // Three entities and three boxes, but only two meshes tested: 12 triangles of the near cube
    // and 2 of the plane.
    EXPECT_EQ(w.picker.stats(), (PickStats{3, 3, 2, 12 + 2})) << "the box beyond the hit is never tested";

    // The filter keeps the entities it returns true for. Without the near cube the plane is what
    // the ray meets first, at distance 10.
    w.picker.filter = [&](Entity e) { return e != near; };
    EXPECT_EQ(w.pick({0, 0, 10}, {0, 0, -1})->entity, tilted);
    EXPECT_NEAR(w.pick({0, 0, 10}, {0, 0, -1})->distance, 10, 1e-4f);
}

TEST(ScenePickerTests, BackFacesAreJudgedInWorldSpaceMirroredOrNot) {
    // The inner cube ends at x = 0.5 and the other begins at x = 2.5. From the centre, an unculled
    // ray stops at the inner back face after 0.5; a culled one passes through it and travels 2.5.
    // From x = −5 the outside is met at −0.5, after 4.5.
    struct Case {
        vec3 origin;
        bool mirrored, culls;
        float distance;
        bool hitsInner;
    };
    const Case cases[] = {
        {{0, 0, 0}, false, false, 0.5f, true}, {{0, 0, 0}, true, false, 0.5f, true},
        {{0, 0, 0}, false, true, 2.5f, false}, {{0, 0, 0}, true, true, 2.5f, false},
        {{-5, 0, 0}, true, true, 4.5f, true}, // a mirrored cube still shows its outside
    };
    for (const Case& c : cases) {
        PickWorld w;
        w.picker.cullsBackFaces = c.culls;
        // A scale of −1 on x leaves the cube filling the same space but reverses the winding of
        // its triangles, so a facing test that ignored the mirroring would swap front and back.
        const Entity inner = w.add(MeshHandle::cube, Transform({0, 0, 0}, Quat::identity, vec3(c.mirrored ? -1.0f : 1.0f, 1, 1)));
        const Entity beyond = w.add(MeshHandle::cube, Transform({3, 0, 0}));
        const std::optional<PickHit> hit = w.pick(c.origin, {1, 0, 0});
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->entity, c.hitsInner ? inner : beyond) << c.mirrored << c.culls;
        EXPECT_NEAR(hit->distance, c.distance, 1e-5f);
        // Seen from inside, the face at x = 0.5 has the outward normal +x, along the ray. The hit
        // has to report it turned round, so the dot product is negative for culled and unculled
        // cases alike.
        EXPECT_LT(dot(hit->normal, vec3(1, 0, 0)), 0) << "faces the ray's origin";
        EXPECT_NEAR(length(hit->normal), 1, 1e-5f);
        // Only rays starting inside the box enter at 0; the case from x = −5 is left out because
        // its ray enters later.
        if (c.origin.x == 0) {
            EXPECT_EQ(w.picker.candidates()[0].enter, 0) << "from inside, entered at 0";
        }
    }
}

TEST(ScenePickerTests, UnpickableKeepsOffItsEntityButNotItsChildren) {
    PickWorld w;
    const Entity parent = w.add(MeshHandle::cube, Transform({0, 0, 2}));
    w.world.add(Unpickable(), parent);
    // The child lies directly behind its parent on the ray, so a parent that still counted would
    // be hit first.
    const Entity child = w.add(MeshHandle::sphere, Transform({0, 0, -4}), parent);
    const std::optional<PickHit> hit = w.pick({0, 0, 10}, {0, 0, -1});
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->entity, child);
    EXPECT_EQ(w.picker.stats().entities, 1);
    EXPECT_EQ(w.picker.entities(UIRect(0, 0, 800, 600), frontCamera(), w.world), (std::vector<Entity>{child}));
}

TEST(ScenePickerTests, BadModelsRaysAndGeometryGiveNoHitAndNoNaN) {
    PickWorld w;
    // A zero x scale flattens the cube into the plane x = 0, which also holds the ray, and leaves
    // a matrix with no inverse.
    w.add(MeshHandle::cube, Transform({0, 0, 0}, Quat::identity, {0, 1, 1}));
    EXPECT_FALSE(w.pick({0, 0, 10}, {0, 0, -1}).has_value()) << "a zero-scale model";
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(w.pick({nan, 0, 10}, {0, 0, -1}).has_value());
    EXPECT_FALSE(w.pick({0, 0, 10}, {0, inf, -1}).has_value());
    EXPECT_EQ(w.picker.stats(), PickStats());

    // An index past the vertices is skipped and still counted; a NaN vertex never hits.
    MeshGeometry bad = MeshGeometry::plane(1, 1);
    const std::vector<uint32_t> good = bad.indices;
    // The two broken triangles take numbers 0 and 1, the two good ones of the plane 2 and 3, and
    // the lone index at the end makes no triangle. Skipped triangles keep their numbers, which is
    // why the hit must be at least 2.
    bad.indices = {0, 1, 0xFFFFFFF0u, 2, 1, 0xFFFFFF00u};
    bad.indices.insert(bad.indices.end(), good.begin(), good.end());
    bad.indices.push_back(0); // a trailing partial triangle
    MeshGeometry nanVertices = MeshGeometry::plane(1, 1);
    for (MeshVertex& v : nanVertices.vertices) v.position.y = nan;
    w.library->register_(bad, "bad");
    w.library->register_(nanVertices, "nan");
    PickWorld b;
    b.library = w.library;
    // Replacing b.library alone would not reach the picker, which still holds the library it was
    // built with.
    b.picker.meshes = w.library;
    const Entity plane = b.add(MeshHandle("bad"), Transform({0, 0, 0}));
    // Two units above the good plane, so the downward ray would reach this mesh first if its NaN
    // vertices could ever count as a hit.
    b.add(MeshHandle("nan"), Transform({0, 2, 0}));
    const std::optional<PickHit> hit = b.pick({0.1f, 10, 0.1f}, {0, -1, 0});
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->entity, plane);
    EXPECT_GE(hit->triangle, 2) << "a whole triangle past the two broken ones";
    EXPECT_GE(b.picker.stats().triangleTests, 4) << "the broken ones counted";
    EXPECT_TRUE(pickerTestFinite(*hit));
}

TEST(ScenePickerTests, AMillionTrianglesArePickedExactly) {
    PickWorld w;
    // 708 segments a side make 2 × 708² = 1,002,528 triangles; 707 would give 999,698 and fall
    // short of the million.
    w.library->register_(MeshGeometry::plane(10, 708), "dense");
    w.add(MeshHandle("dense"), Transform());
    const std::optional<PickHit> hit = w.pick({1.234f, 5, -2.5f}, {0, -1, 0});
    ASSERT_TRUE(hit.has_value());
    EXPECT_GE(w.picker.stats().triangleTests, 1000000);
    EXPECT_NEAR(hit->distance, 5, 1e-5f);
    EXPECT_NEAR(hit->normal.y, 1, 1e-5f);
}

TEST(ScenePickerTests, RectanglesTestOrientedBoxesAndRefuseBadRectangles) {
    PickWorld w;
    // A long bar along the diagonal, seen with the screen turned to its axes: a rectangle beside
    // it lies inside the bar's axis-aligned box, but wholly outside the bar.
    const Entity bar = w.add(MeshHandle::cube, Transform({0, 0, 0}, Quat(pickerQuarterTurn / 2, {0, 0, 1}), {10, 0.2f, 0.2f}));
    const Entity behind = w.add(MeshHandle::cube, Transform({0, 0, 20}));
    w.settle();
    // The up vector (1, 1, 0) makes the bar upright on screen, so a side plane of the neighbouring
    // rectangle's frustum runs along the bar and can separate the two.
    const ViewportProjection view(Mat4::lookAt({0, 0, 10}, {0, 0, 0}, {1, 1, 0}),
                                  Mat4::perspective(1.0471976f, 800.0f / 600.0f, 0.1f, 100), false, {800, 600}, 1);
    const std::array<float, 2> beside = *view.project({2, -2, 0});
    const std::array<float, 2> onBar = *view.project({2, 2, 0});
    const UIRect besideRect(beside[0] - 5, beside[1] - 5, 10, 10);
    const Bounds box = w.library->pickBounds(MeshHandle::cube)->transformed(w.world.get<GlobalTransform>(bar)->matrix);
    // Guards the premise: the axis-aligned box does meet this rectangle, so the empty result that
    // follows can only come from testing the oriented box.
    ASSERT_TRUE(Frustum(view.viewProjection(besideRect)).intersects(box.center, box.halfExtent));
    EXPECT_TRUE(w.picker.entities(besideRect, view, w.world).empty());
    EXPECT_EQ(w.picker.entities(UIRect(onBar[0] - 5, onBar[1] - 5, 10, 10), view, w.world), (std::vector<Entity>{bar}));
    EXPECT_EQ(w.picker.entities(UIRect(0, 0, 800, 600), view, w.world), (std::vector<Entity>{bar})) << "not the one behind";

    // Fills the counters first, so that a rectangle query resetting them would show.
    w.picker.pick(Ray({0, 0, 10}, {0, 0, -1}), w.world);
    const PickStats before = w.picker.stats();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (UIRect rect : {UIRect(0, 0, 0, 600), UIRect(0, 0, 800, -1), UIRect(0, 0, nan, 600), UIRect(nan, 0, 800, 600),
                        UIRect(0, 0, inf, 600), UIRect(-inf, 0, 800, 600)})
        EXPECT_TRUE(w.picker.entities(rect, view, w.world).empty());
    EXPECT_EQ(w.picker.stats(), before) << "rectangles leave the stats alone";

    // A model that is not finite is never inside.
    GlobalTransform broken;
    broken.matrix = Mat4({nan, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
    w.world.add(broken, behind);
    EXPECT_EQ(w.picker.entities(UIRect(0, 0, 800, 600), view, w.world), (std::vector<Entity>{bar}));
}

TEST(ScenePickerTests, IconsWinUnlessOccludedBehindANearerMesh) {
    PickWorld w;
    const ViewportProjection view = frontCamera();
    const Entity iconEntity = w.world.spawn();
    // A speck in front of the icon's centre and a wall far behind it.
    const Entity speck = w.add(MeshHandle::cube, Transform({0, 0, 3}, Quat::identity, vec3(0.02f)));
    const Entity wall = w.add(MeshHandle::cube, Transform({0, 0, -5}, Quat::identity, {40, 40, 1}));
    w.settle();
    auto icons = std::make_shared<ViewportBillboards>();
    const std::vector<ViewportBillboard> requested{
        ViewportBillboard(iconEntity, {0, 0, 0}, *VectorIcon::named("lightbulb"), UIColor(1, 1, 1, 1))};
    w.picker.billboards = icons;
    // The icons find out whether they are occluded by picking through the same picker they are
    // attached to, so its billboards pointer must be the same again afterwards.
    icons->update(requested, view, &w.picker, w.world);
    ASSERT_EQ(icons->placed().size(), 1u);
    EXPECT_TRUE(icons->placed()[0].isOccluded);
    EXPECT_EQ(w.picker.billboards, icons) << "restored after the occlusion pass";

    EXPECT_EQ(w.picker.pick({400, 300}, view, w.world)->entity, speck) << "the nearer mesh beats an occluded icon";
    const std::optional<PickHit> rim = w.picker.pick({410, 300}, view, w.world);
    ASSERT_TRUE(rim.has_value());
    EXPECT_EQ(rim->entity, iconEntity) << "an occluded icon beats a farther mesh";
    // An icon has no triangle, and its hit point is the billboard's own position rather than the
    // spot under the pixel.
    EXPECT_EQ(rim->triangle, -1);
    EXPECT_EQ(rim->point, vec3(0, 0, 0));
    EXPECT_EQ(rim->distance, icons->placed()[0].distance);
    EXPECT_NEAR(dot(rim->normal, view.ray({410, 300}).direction), -1, 1e-6f);

    // With no occlusion tests allowed the icon is not marked occluded, so it now beats even the
    // speck in front of it.
    icons->maxOcclusionTests = 0;
    icons->update(requested, view, &w.picker, w.world);
    EXPECT_EQ(w.picker.pick({400, 300}, view, w.world)->entity, iconEntity) << "an unoccluded icon always wins";

    // The placed icons are not updated from here on, so the picker itself has to notice at pick
    // time that an icon's entity is unpickable and, later, dead.
    w.world.add(Unpickable(), iconEntity);
    EXPECT_EQ(w.picker.pick({400, 300}, view, w.world)->entity, speck);
    w.world.despawn(iconEntity);
    EXPECT_EQ(w.picker.pick({410, 300}, view, w.world)->entity, wall);
}

/*
 * Exercises the pass that moves parallax nodes and swaps animated tile meshes, along with the
 * stored form of the component it reads. The pass places a node from its parallax factor, its
 * origin and the world position of one active camera, and it turns world.time.elapsed into an
 * animation step that picks the mesh for the MeshRenderer. The tests build a small world, run the
 * pass, then change the camera or the clock and run it again, so later checks in a test rely on
 * the state that earlier steps left behind. Store write counts show when a run wrote nothing.
 */
#include "EngineAssets/Tilemaps/TilemapMotion.h"

#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineScene/Files/NonFiniteRefusals.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace {

Camera activeCamera(bool active = true) {
    Camera camera;
    camera.isActive = active;
    return camera;
}

// Carries no animation and no meshes, so a run can move the node but has no mesh to swap in.
TilemapMotion parallax(vec2 factor, vec3 origin) { return TilemapMotion(factor, origin, std::nullopt, {}); }

// Frames at 1 per second, shown by one mesh each.
TilemapMotion animated(std::vector<MeshHandle> meshes, int64_t frames = 3) {
    TilemapAnimation animation;
    // The frame values can all be 0 because the step number picks the mesh; only the length of
    // this list matters here.
    animation.frames = std::vector<int64_t>(std::size_t(frames), 0);
    animation.fps = 1;
    return TilemapMotion({1, 1}, {0, 0, 0}, animation, std::move(meshes));
}

// Comparing values could not tell a skipped write from one that stores the same value again, so
// the tests compare this sum before and after a run.
uint64_t writes(World& world) {
    return world.store<Transform>().writeCount() + world.store<MeshRenderer>().writeCount();
}

} // namespace

TEST(TilemapMotion, StoredFormDefaultsAbsentKeysAndWritesAnimationOnlyWhenPresent) {
    const TilemapMotion empty = AssetJSON::decodeFile<TilemapMotion>("{}");
    EXPECT_EQ(empty, TilemapMotion());
    EXPECT_EQ(empty.parallax, vec2(1, 1));
    EXPECT_EQ(empty.origin, vec3(0, 0, 0));
    EXPECT_FALSE(empty.animation);
    EXPECT_TRUE(empty.meshes.empty());
    // The expected text has no animation key: an empty optional is left out, not written as null.
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(empty)),
              AssetJSON::canonical(JSONValue::parse(R"({"meshes": [], "origin": [0, 0, 0], "parallax": [1, 1]})")));

    const char* const stored = R"({"animation": {"fps": 4, "frames": [7, 8], "mode": "once"}, "meshes": ["a", "b"],
                                   "origin": [0, 1, -2], "parallax": [0.5, 0]})";
    const TilemapMotion full = AssetJSON::decodeFile<TilemapMotion>(stored);
    EXPECT_EQ(full, TilemapMotion({0.5f, 0}, {0, 1, -2}, TilemapAnimation{{7, 8}, 4, "once"},
                                  {MeshHandle("a"), MeshHandle("b")}));
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(full)), AssetJSON::canonical(JSONValue::parse(stored)));
    // A null value counts as an absent key, so both fields keep their defaults, while a value of
    // the wrong type throws.
    EXPECT_EQ(AssetJSON::decodeFile<TilemapMotion>(R"({"parallax": null, "animation": null})"), TilemapMotion());
    EXPECT_THROW((void)AssetJSON::decodeFile<TilemapMotion>(R"({"meshes": "a"})"), DecodingError);

    // A parallax that is not finite is refused and keeps its default.
    const char* const nan = R"({"parallax": ["nan", 0], "origin": [0, "inf", 0]})";
    EXPECT_THROW((void)AssetJSON::decodeFile<TilemapMotion>(nan), DecodingError);
    NonFiniteRefusals refused;
    CodingUserInfo info;
    refused.attach(info);
    // With the collector attached the decode succeeds, and a field with one bad number falls back
    // as a whole: the valid 0 in parallax is dropped too, giving (1, 1). The count of 2 is one
    // refusal for "nan" and one for "inf".
    EXPECT_EQ(AssetJSON::decodeFile<TilemapMotion>(nan, info), TilemapMotion());
    EXPECT_EQ(refused.count(), 2);

    const FieldHintTable hints = TilemapMotion::fieldHints();
    EXPECT_EQ(hints.size(), 3u);
    EXPECT_EQ(hints.at("parallax").step, 0.05);
    EXPECT_EQ(hints.at("meshes").tooltip, "One mesh per animation frame, shown in turn by the MeshRenderer");
}

TEST(TilemapMotion, MeshAtATimeFollowsTheAnimationStep) {
    // Three frames at 1 per second but two meshes: 0.5 s is step 0, 1.5 s is step 1, and 2.5 s is
    // step 2, which has no mesh.
    const TilemapMotion motion = animated({MeshHandle("f0"), MeshHandle("f1")});
    EXPECT_EQ(motion.mesh(0.5f), MeshHandle("f0"));
    EXPECT_EQ(motion.mesh(1.5f), MeshHandle("f1"));
    EXPECT_EQ(motion.mesh(2.5f), std::nullopt) << "fewer meshes than frames";
    EXPECT_EQ(motion.mesh(NAN), std::nullopt);
    EXPECT_EQ(TilemapMotion().mesh(1), std::nullopt);
    EXPECT_FALSE(TilemapMotion().hasParallax());
    // One axis that differs from 1 is enough to count as parallax.
    EXPECT_TRUE(parallax({1, 0.99f}, {}).hasParallax());
}

TEST(TilemapMotion, ParallaxPlacesNodesAgainstTheCameraInTheirParentsSpace) {
    World world;
    // The camera sits on a rig, so its world position is the pair's sum.
    const Entity rig = world.spawn(Transform(vec3(4, 5, 0)));
    const Entity camera = world.spawn(Transform(vec3(6, 0, 3)), activeCamera());
    world.setParent(camera, rig);

    // The origin differs from the position on purpose, so a write to this node would show.
    const Entity still = world.spawn(Transform(vec3(9, 9, 9)), parallax({1, 1}, {1, 2, 3}));
    // Rotation and scale are set so that the checks below can tell a changed position from a
    // replaced Transform.
    const Transform turned(vec3(0), Quat(0.5f, vec3(0, 1, 0)), vec3(2));
    // Factor 0 follows the camera fully: x is 1 + 10 and y is 2 + 5. The depth stays the origin's
    // 0.3, whatever the camera's z.
    const Entity fixed = world.spawn(turned, parallax({0, 0}, {1, 2, 0.3f}));
    const Entity layer = world.spawn(Transform(vec3(100, 0, 0)));
    const Entity half = world.spawn(Transform(), parallax({0.5f, 1}, {1, 2, 3}));
    world.setParent(half, layer);
    // This node has no Transform, and the run must not give it one.
    const Entity bare = world.spawn(parallax({0, 0}, {1, 1, 1}));

    // Camera at (10, 5, 3) in the world.
    runTilemapMotion(world);
    EXPECT_EQ(world.get<Transform>(still)->position, vec3(9, 9, 9)) << "parallax 1 writes nothing";
    const Transform moved = *world.get<Transform>(fixed);
    EXPECT_EQ(moved.position, vec3(11, 7, 0.3f));
    EXPECT_EQ(moved.rotation, turned.rotation);
    EXPECT_EQ(moved.scale, turned.scale);
    EXPECT_FALSE(world.has<Transform>(bare));

    // Camera at (120, 0, 0): (20, 0, 0) in the layer's space adds 10 to x.
    world.add(Transform(vec3(120, 0, 0)), rig);
    // Adding a component the entity already has replaces it. Clearing the camera's own offset
    // leaves the rig's position as the camera's world position.
    world.add(Transform(), camera);
    runTilemapMotion(world);
    // The camera's x of 120 is 20 from the layer's 100; half of that plus the origin's 1 gives 11.
    // The y factor of 1 leaves y at the origin's 2.
    EXPECT_EQ(world.get<Transform>(half)->position, vec3(11, 2, 3));

    // A still camera writes nothing.
    const uint64_t before = writes(world);
    runTilemapMotion(world);
    EXPECT_EQ(writes(world), before);

    // A camera far out gives no finite place: the nodes stay.
    world.add(Transform(vec3(INFINITY, 0, 0)), rig);
    runTilemapMotion(world);
    EXPECT_EQ(world.get<Transform>(half)->position, vec3(11, 2, 3));
    // This is the place from the run at camera (120, 0, 0): 1 + 120 and 2 + 0.
    EXPECT_EQ(world.get<Transform>(fixed)->position, vec3(121, 2, 0.3f));
    // The camera is finite again here, so the factor alone stops the move. The y factor is a valid
    // 0 and would give y = 1, yet y stays 2: one bad axis holds back the whole position.
    world.add(parallax({NAN, 0}, {0, 0, 0}), fixed);
    world.add(Transform(vec3(1, 1, 1)), rig);
    runTilemapMotion(world);
    EXPECT_EQ(world.get<Transform>(fixed)->position, vec3(121, 2, 0.3f));
}

TEST(TilemapMotion, TheActiveCameraOfLowestIndexCounts) {
    World world;
    // Spawned first but inactive. If it were picked, the node would land at x = 50.
    const Entity idle = world.spawn(Transform(vec3(50, 0, 0)), activeCamera(false));
    const Entity first = world.spawn(Transform(vec3(10, 0, 0)), activeCamera());
    const Entity second = world.spawn(Transform(vec3(20, 0, 0)), activeCamera());
    const Entity node = world.spawn(Transform(vec3(7, 7, 7)), parallax({0, 0}, {0, 0, 0}));
    // Store order puts the later camera first; the index still decides.
    world.remove<Camera>(first);
    world.add(activeCamera(), first);
    runTilemapMotion(world);
    EXPECT_EQ(world.get<Transform>(node)->position, vec3(10, 0, 0));

    // With no active camera nothing moves, while animations still advance.
    world.add(activeCamera(false), first);
    world.add(activeCamera(false), second);
    // The inactive camera moves as well, so using it as a fallback would show as x = 30.
    world.add(Transform(vec3(30, 0, 0)), idle);
    const Entity tile = world.spawn(MeshRenderer(MeshHandle("f0"), MaterialHandle("tiles")),
                                    animated({MeshHandle("f0"), MeshHandle("f1")}));
    // At 1 frame per second, 1.25 s is step 1, which shows f1.
    world.time.elapsed = 1.25;
    runTilemapMotion(world);
    EXPECT_EQ(world.get<Transform>(node)->position, vec3(10, 0, 0));
    EXPECT_EQ(world.get<MeshRenderer>(tile)->mesh, MeshHandle("f1"));
}

TEST(TilemapMotion, AnimationSwapsOnlyTheMeshAndOnlyWhenItChanges) {
    World world;
    // The many explicit values let the whole-value comparison below notice a field that the swap
    // lost.
    MeshRenderer look(MeshHandle("f0"), MaterialHandle("tiles"), vec3(0.5f), 0.75f, false, true, true, vec3(1, 0, 0), 3);
    const Entity tile = world.spawn(look, animated({MeshHandle("f0"), MeshHandle("f1")}));
    const Entity bare = world.spawn(Transform(), animated({MeshHandle("f0"), MeshHandle("f1")}));
    MeshRenderer other = look;
    other.mesh = MeshHandle("g0");
    // Three frames but a single mesh: from step 1 on there is nothing to show, so the renderer
    // must keep g0.
    const Entity short_ = world.spawn(other, animated({MeshHandle("g0")}));

    world.time.elapsed = 0.5;
    const uint64_t start = writes(world);
    runTilemapMotion(world);
    EXPECT_EQ(writes(world), start) << "frame 0 is already shown";

    world.time.elapsed = 1.5;
    runTilemapMotion(world);
    MeshRenderer expected = look;
    expected.mesh = MeshHandle("f1");
    EXPECT_EQ(world.get<MeshRenderer>(tile), expected) << "every other field kept";
    EXPECT_EQ(world.get<MeshRenderer>(short_)->mesh, MeshHandle("g0")) << "no mesh for frame 1";
    EXPECT_FALSE(world.has<MeshRenderer>(bare));

    // A held frame and a clock that is not finite write nothing.
    const uint64_t held = writes(world);
    // The clock still reads 1.5, so this run asks for the mesh already shown. The NAN clock after
    // it gives no step at all, and f1 stays.
    runTilemapMotion(world);
    world.time.elapsed = NAN;
    runTilemapMotion(world);
    EXPECT_EQ(writes(world), held);
    EXPECT_EQ(world.get<MeshRenderer>(tile)->mesh, MeshHandle("f1"));
}

TEST(TilemapMotion, AWorldWithoutTheComponentIsLeftAlone) {
    World world;
    world.spawn(Transform(vec3(1, 2, 3)), activeCamera());
    // Has both components that the pass can write, and lacks only the TilemapMotion that would
    // select it.
    const Entity plain = world.spawn(Transform(vec3(4, 5, 6)), MeshRenderer(MeshHandle("cube"), MaterialHandle("m")));
    const uint64_t before = writes(world);
    runTilemapMotion(world);
    EXPECT_EQ(writes(world), before);
    EXPECT_EQ(world.get<Transform>(plain)->position, vec3(4, 5, 6));
}

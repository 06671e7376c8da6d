/*
 * Checks that the built-in animation systems are registered once, in a fixed order within their
 * stages, and that this order carries data through a single frame. The tests drive the systems
 * through the world's update rather than calling them directly. The second one depends on the
 * camera path running before the tilemap motion, both in the late stage.
 */
#include "EngineRendering/Animation/BuiltinAnimationSystems.h"

#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Tilemaps/TilemapMotion.h"
#include "EngineRendering/Animation/CameraPath.h"
#include "EngineRendering/Animation/Spin.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Transform.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(BuiltinAnimationSystems, AddedOnceInTheirStages) {
    World world;
    addBuiltinAnimationSystems(world);
    // The repeated call must leave the lists below without duplicates, or each system would run
    // twice per frame.
    addBuiltinAnimationSystems(world);
    EXPECT_EQ(world.systemNames(SystemStage::update),
              (std::vector<std::string>{"builtin.spin", "builtin.fieldAnimator", "builtin.lightFlicker"}));
    EXPECT_EQ(world.systemNames(SystemStage::lateUpdate),
              (std::vector<std::string>{"builtin.cameraPath", "builtin.tilemapMotion"}));

    // The spin system runs with the world's frame.
    Entity e = world.spawn(Transform(), Spin(vec3(0, 1, 0), 1));
    world.update(0.5);
    EXPECT_NE(world.get<Transform>(e)->rotation, Quat::identity);

    SkeletalAnimation::registerComponents();
    for (const char* name : {"MeshRenderer", "Skin", "Animator", "GroomRenderer"})
        EXPECT_NE(ComponentRegistry::type(name), nullptr) << name;
}

TEST(BuiltinAnimationSystems, TilemapMotionSeesTheCameraPathsMoveOfTheSameFrame) {
    World world;
    addBuiltinAnimationSystems(world);
    CameraPath path;
    path.points = {vec3(0, 0, 0), vec3(10, 0, 0)};
    path.duration = 1;
    const Entity camera = world.spawn(Transform(), Camera(), path);
    // A layer that stays with the camera, and an animated tile beside it.
    const Entity layer = world.spawn(Transform(), TilemapMotion({0, 0}, {0, 1, -1}, std::nullopt, {}));
    TilemapAnimation frames;
    frames.frames = {0, 1};
    frames.fps = 2;
    const Entity tile = world.spawn(Transform(), MeshRenderer(MeshHandle("f0"), MaterialHandle("tiles")),
                                    TilemapMotion({1, 1}, {0, 0, 0}, frames, {MeshHandle("f0"), MeshHandle("f1")}));
    // At 2 frames per second, 0.6 s is 1.2 frames, so the tile shows frame index 1, which is mesh
    // "f1".
    world.update(0.6);
    const vec3 seen = world.get<Transform>(camera)->position;
    EXPECT_GT(seen.x, 0);
    // The camera starts at x 0 and has moved by now. A layer placed before the path ran would
    // still sit at x 0 and fail here.
    EXPECT_EQ(world.get<Transform>(layer)->position, vec3(seen.x, seen.y + 1, -1));
    EXPECT_EQ(world.get<MeshRenderer>(tile)->mesh, MeshHandle("f1"));
}

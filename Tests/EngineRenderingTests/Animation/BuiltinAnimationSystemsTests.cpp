#include "EngineRendering/Animation/BuiltinAnimationSystems.h"
#include "EngineRendering/Animation/Spin.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Transform.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(BuiltinAnimationSystems, AddedOnceInTheirStages) {
    World world;
    addBuiltinAnimationSystems(world);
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

/*
 * Attaches gameplay to a World and removes it again, checking the system lists, the clock, the
 * camera and the tints around it. addGameplay registers named systems and returns the shared
 * object that gameplay(world) finds later; removeGameplay takes the systems out and undoes their
 * lasting effects. Each World has its own set.
 */
#include "Engine/Gameplay/Gameplay.h"
#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineScene/Gameplay/GameplayComponents.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

namespace quarn {
namespace gameplay_tests {

TEST(Gameplay, AttachingAppendsTheFourSystemsInTheirStagesAndAgainReplacesThem) {
    World world;
    world.addSystem("game.early", SystemStage::update, [](World&) {});
    world.addSystem("game.late", SystemStage::lateUpdate, [](World&) {});
    std::shared_ptr<GameplaySystems> first = addGameplay(world, nullptr, {}, {});
    // Attaching again must replace the systems by name. Otherwise each name would appear twice in
    // the lists below, and two shakes would act on one camera.
    std::shared_ptr<GameplaySystems> second = addGameplay(world, nullptr, {}, {});
    EXPECT_EQ(world.systemNames(SystemStage::update),
              (std::vector<std::string>{"game.early", "interaction", "interaction.devices"}));
    EXPECT_EQ(world.systemNames(SystemStage::lateUpdate), (std::vector<std::string>{"game.late", "combat", "gameFeel"}));
    EXPECT_NE(first, second);
    EXPECT_EQ(gameplay(world), second);
    EXPECT_EQ(GameplayAttachment::systems(world), second);
    for (const ComponentType* type : GameplayComponents::types())
        EXPECT_TRUE(ComponentRegistry::type(type->name)) << type->name;
    // Pins the number of registered component types, so adding or removing one means changing this
    // count as well.
    EXPECT_EQ(GameplayComponents::types().size(), 9u);
}

TEST(Gameplay, DetachingRemovesTheSystemsAndUndoesWhatTheyChanged) {
    World world;
    Entity camera = world.spawn(Transform(vec3(0, 2, 5)), Camera());
    Entity body = world.spawn(Transform(), MeshRenderer());
    std::shared_ptr<GameplaySystems> systems = addGameplay(world, nullptr, {}, {});
    systems->feel().shake(1);
    systems->feel().flash(body, vec3(3, 3, 3), 10, world);
    // The stop and the flash both outlast the single update below, so they are still active when
    // gameplay is removed and must be undone by the removal itself.
    world.hitStop(5, 0.02);
    world.setTimeScale(0.5);
    world.update(1.0 / 60.0);
    // Makes sure the shake really moved the camera; without that, the restored position below
    // would prove nothing.
    ASSERT_NE(world.get<Transform>(camera)->position, vec3(0, 2, 5));
    removeGameplay(world);
    EXPECT_TRUE(world.systemNames(SystemStage::update).empty());
    EXPECT_TRUE(world.systemNames(SystemStage::lateUpdate).empty());
    EXPECT_EQ(gameplay(world), nullptr);
    EXPECT_EQ(world.hitStopRemaining(), 0);
    EXPECT_EQ(world.timeScale(), 1);
    EXPECT_EQ(world.get<Transform>(camera)->position, vec3(0, 2, 5));
    EXPECT_EQ(world.get<MeshRenderer>(body)->tint, vec3(1, 1, 1));
    // Without gameplay it still resets the clock.
    world.hitStop(5, 0.02);
    removeGameplay(world);
    EXPECT_EQ(world.hitStopRemaining(), 0);
    EXPECT_EQ(interactionFocus(world), std::nullopt);
}

TEST(Gameplay, WorldsKeepTheirOwnSystems) {
    // Held on the heap so that it can be destroyed while b lives on, which shows that the end of
    // one world leaves the other's systems in place.
    auto a = std::make_unique<World>();
    World b;
    std::shared_ptr<GameplaySystems> systemsA = addGameplay(*a, nullptr, {}, {});
    std::shared_ptr<GameplaySystems> systemsB = addGameplay(b, nullptr, {}, {});
    EXPECT_NE(systemsA, systemsB);
    a.reset();
    EXPECT_EQ(gameplay(b), systemsB);
    // A world made later, perhaps at the freed one's address, has none.
    World c;
    EXPECT_EQ(gameplay(c), nullptr);
}

} // namespace gameplay_tests
} // namespace quarn

/*
 * Checks that each enemy kind turns its state into joint positions, scales, visibility and tint.
 * The tests write the state and its clock directly and call sync once, with no simulation step
 * between, so each expected number follows from the values just set. Three kinds use the shipped
 * models, while the sentinel gets a bare one to cover missing joints.
 */
#include "Duskmere/World/Enemies.h"

#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/Level.h"
#include "DuskmereTests/World/EnemyTestSupport.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

namespace duskmere {
namespace {

using K = Enemy::Kind;
using S = Enemy::State;

// Maps each model's asset path to the file contents the bench's project is to hold.
std::map<std::string, std::string> enemyModels() {
    std::map<std::string, std::string> models =
        test::shippedModels({"Models/Enemies/enm_moss_slime.meshbuild", "Models/Enemies/enm_ruin_wisp.meshbuild",
                             "Models/Enemies/enm_thorn_archer.meshbuild"});
    // A sentinel's model that lacks every joint: its pose is skipped.
    models.emplace("Models/Enemies/enm_stone_sentinel.meshbuild",
                   test::prefabFile(test::prefabNode("body", true)));
    return models;
}

// Returns a reference into the world and needs an entity that has a Transform, since the pointer
// is not checked.
const quarn::Transform& transformOf(const quarn::World& world, quarn::Entity e) {
    return *world.find<quarn::Transform>(e);
}

TEST(EnemyModels, KindsPoseTheirJointsFromTheirState) {
    test::EnemyBench b("......\n......\n......\n", enemyModels());
    ASSERT_TRUE(b.level);
    quarn::World& world = *b.game->world;
    auto mini = b.add(K::mini, b.centre(1, 1));
    EXPECT_FLOAT_EQ(transformOf(world, mini->model.root).scale.x, 0.55f);
    // The root keeps the mini's 0.55 scale and the body takes the pose. Were they one entity, a
    // pose such as the dying squash would overwrite that size.
    EXPECT_NE(mini->body, mini->model.root);

    auto wisp = b.add(K::wisp, b.centre(2, 1));
    EXPECT_EQ(wisp->joints.size(), 6u);
    // Stunned, the wings hang 0.25 m lower and the core drops to half strength.
    wisp->state = S::stunned;
    wisp->sync(test::dt, *b.game, *b.level);
    EXPECT_FLOAT_EQ(transformOf(world, wisp->joints.at("wing1")).position.y, -0.25f);
    EXPECT_NEAR(transformOf(world, wisp->joints.at("wing1")).position.z, 0.4f, 1e-6f);
    EXPECT_FLOAT_EQ(world.find<quarn::MeshRenderer>(wisp->joints.at("core"))->emissiveStrength, 0.5f);

    // An archer is unseen while hidden and halfway grown 0.2 s into emerging.
    auto archer = b.add(K::archer, b.centre(3, 1));
    // A newly added archer starts hidden, so the first sync must already hide everything below its
    // body.
    archer->sync(test::dt, *b.game, *b.level);
    EXPECT_FALSE(test::shownBelow(world, archer->body));
    archer->state = S::emerge;
    // A scale of 0.5 after 0.2 s means the stalk takes 0.4 s to grow fully.
    archer->stateTime = 0.2f;
    archer->sync(test::dt, *b.game, *b.level);
    EXPECT_TRUE(test::shownBelow(world, archer->body));
    EXPECT_FLOAT_EQ(transformOf(world, archer->joints.at("stalk")).scale.y, 0.5f);

    // Dying flattens to 1.4 × 0.4 × 1.4; a hit flash tints every renderer.
    mini->state = S::dying;
    mini->dyingTime = 0.15f;
    // The flash is longer than one step, so it is still running when sync sets the tint.
    mini->flash = 0.05f;
    mini->sync(test::dt, *b.game, *b.level);
    const quarn::vec3 squashed = transformOf(world, mini->body).scale;
    EXPECT_NEAR(squashed.x, 1.4f, 1e-6f);
    EXPECT_NEAR(squashed.y, 0.4f, 1e-6f);
    EXPECT_TRUE(mini->flashShown);
    // Without this check a model with no renderers would pass the loop below unseen.
    EXPECT_FALSE(mini->model.renderers.empty());
    for (quarn::Entity e : mini->model.renderers)
        EXPECT_EQ(world.find<quarn::MeshRenderer>(e)->tint, quarn::vec3(4, 4, 4));

    // Rising from the ground 0.3 s into spawning: 0.6 m below its height.
    auto slime = b.add(K::slime, b.centre(4, 1));
    slime->state = S::spawning;
    slime->stateTime = 0.3f;
    slime->sync(test::dt, *b.game, *b.level);
    EXPECT_NEAR(transformOf(world, slime->body).position.y, -0.6f, 1e-5f);

    // A model without the sentinel's joints still places its root and body.
    auto sentinel = b.add(K::sentinel, b.centre(4, 2));
    // No joint was found, so a pose that looked one up regardless would fail in the sync below.
    EXPECT_TRUE(sentinel->joints.empty());
    sentinel->state = S::stunned;
    sentinel->pos.x += 1;
    sentinel->sync(test::dt, *b.game, *b.level);
    // The stunned tilt is applied to the body itself, so it shows even though every joint is
    // absent.
    EXPECT_NE(transformOf(world, sentinel->body).rotation, quarn::Quat::identity);
}

} // namespace
} // namespace duskmere

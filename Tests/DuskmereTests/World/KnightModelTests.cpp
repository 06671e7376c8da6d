/*
 * Checks the knight's joints, poses and part visibility against the shipped mesh build, and what
 * is left when the game has no such model. A bench boots a game and builds the knight in its
 * world; the tests then call pose or setVisible directly and read transforms and renderers
 * straight back, with no frame run in between. Rotations are compared as turns, not component by
 * component.
 */
#include "Duskmere/World/KnightModel.h"

#include "DuskmereTests/World/ModelTestSupport.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineCore/Math/Quat.h"
#include "EngineScene/World/Transform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace duskmere {
namespace {

using Anim = KnightModel::Anim;

// The same rotation: q and −q turn alike.
bool sameTurn(const quarn::Quat& a, const quarn::Quat& b) {
    // For unit quaternions the dot product is the cosine of half the angle between them, so the
    // tolerance lets through about 0.028 rad, or 1.6 degrees. A NaN in either one gives false.
    const float d = a.x() * b.x() + a.y() * b.y() + a.z() * b.z() + a.w() * b.w();
    return std::abs(std::abs(d) - 1) < 1e-4f;
}

struct KnightBench {
    test::ModelBench bench{test::shippedModels({"Models/Characters/chr_knight.meshbuild"})};
    quarn::World* world = nullptr;
    // Stays empty when the game did not boot, so each test asserts it before touching the world.
    std::optional<KnightModel> knight;

    KnightBench() {
        if (!bench.game) return;
        world = bench.game->world;
        knight.emplace(*bench.game->visual, std::nullopt);
    }
    // Returned by value, so a test can keep one pose's transform while the next pose overwrites
    // the entity.
    quarn::Transform at(quarn::Entity e) const { return *world->get<quarn::Transform>(e); }
    bool shown(quarn::Entity e) const { return test::shownBelow(*world, e); }
};

TEST(KnightModel, FindsItsJointsOrFallsBackToTheRoot) {
    KnightBench b;
    ASSERT_TRUE(b.knight);
    const KnightModel& k = *b.knight;
    // Plates, trim and the two copies of each mirrored part.
    EXPECT_EQ(k.model.renderers.size(), 41u);
    // The root stands in for a joint that was not found, so a joint that differs from it was
    // resolved to a node of its own.
    for (quarn::Entity e : {k.body, k.pelvis, k.torso, k.head, k.armR, k.elbowR, k.armL, k.elbowL, k.legL, k.kneeL,
                            k.legR, k.kneeR, k.sword, k.shield, k.shieldEmblem, k.charm})
        EXPECT_NE(e, k.model.root);
    EXPECT_EQ(k.armL, k.model.nodes.at("shoulderL"));

    test::ModelBench bare;
    ASSERT_TRUE(bare.game);
    const KnightModel empty(*bare.game->visual, std::nullopt);
    for (quarn::Entity e : {empty.body, empty.pelvis, empty.kneeR, empty.shield, empty.charm})
        EXPECT_EQ(e, empty.model.root);
    // With the joints fallen back to the root, both calls must still run through; nothing is
    // checked beyond that.
    empty.pose(*bare.game->world, Anim::death, 0, 1, false, false, 0);
    empty.setVisible(*bare.game->world, false, true, true);

    // Covers the values 0 to 14: a longer enum needs this bound raised, and the one in the shield
    // loop further down.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(KnightModel::named(KnightModel::name(Anim(i))), Anim(i));
    EXPECT_EQ(KnightModel::name(Anim::throwShield), "throw");
    EXPECT_EQ(KnightModel::name(Anim::attack1), "attack_1");
    for (const char* text : {"", "attack1", "Idle", "pickup"}) EXPECT_FALSE(KnightModel::named(text)) << text;
}

TEST(KnightModel, PosesTurnTheJoints) {
    KnightBench b;
    ASSERT_TRUE(b.knight);
    const KnightModel& k = *b.knight;
    quarn::World& world = *b.world;
    const quarn::Quat rx14(-1.4f, quarn::vec3(1, 0, 0));

    // The third swing turns the body once: its end is its start.
    k.pose(world, Anim::attack3, 0, 0, true, true, 1);
    const quarn::Quat start = b.at(k.body).rotation;
    k.pose(world, Anim::attack3, 0, 0.5f, true, true, 1);
    EXPECT_TRUE(sameTurn(b.at(k.body).rotation, quarn::Quat(-3.14159265f, quarn::vec3(0, 1, 0))));
    k.pose(world, Anim::attack3, 0, 1, true, true, 1);
    // A whole turn can come back as the negated quaternion, which only the inner abs in sameTurn
    // accepts.
    EXPECT_TRUE(sameTurn(b.at(k.body).rotation, start));
    EXPECT_NEAR(b.at(k.pelvis).position.y, 0.82f, 1e-6f);

    // Death folds the legs over its first 45 %, then tips and lowers the body.
    k.pose(world, Anim::death, 0, 0.45f, true, true, 0);
    EXPECT_TRUE(sameTurn(b.at(k.legL).rotation, rx14));
    EXPECT_TRUE(sameTurn(b.at(k.body).rotation, quarn::Quat::identity));
    EXPECT_NEAR(b.at(k.pelvis).position.y, 0.5f, 1e-6f);
    k.pose(world, Anim::death, 0, 1, true, true, 0);
    EXPECT_TRUE(sameTurn(b.at(k.body).rotation, quarn::Quat(1.45f, quarn::vec3(1, 0, 0))));
    EXPECT_NEAR(b.at(k.body).position.y, -0.25f, 1e-6f);

    // Running at no speed still swings at 40 %.
    k.pose(world, Anim::run, 0.125f, 0, true, true, 0);
    // 0.28 is 40 % of a 0.7 rad swing, and the two legs take it with opposite signs.
    EXPECT_TRUE(sameTurn(b.at(k.legL).rotation, quarn::Quat(0.28f, quarn::vec3(1, 0, 0))));
    EXPECT_TRUE(sameTurn(b.at(k.legR).rotation, quarn::Quat(-0.28f, quarn::vec3(1, 0, 0))));
    // A new pose starts from the defaults: nothing of the run is left.
    k.pose(world, Anim::idle, 0, 0, true, true, 0);
    EXPECT_TRUE(sameTurn(b.at(k.legL).rotation, quarn::Quat::identity));
    EXPECT_TRUE(sameTurn(b.at(k.elbowR).rotation, quarn::Quat(-0.3f, quarn::vec3(1, 0, 0))));

    // Without the shield the left arm turns a further Rz(0.1), except when
    // throwing it.
    for (int i = 0; i < 15; ++i) {
        const Anim anim = Anim(i);
        k.pose(world, anim, 0.3f, 0.4f, true, true, 0.5f);
        const quarn::Quat held = b.at(k.armL).rotation;
        EXPECT_TRUE(b.shown(k.shield));
        // Time, progress and the last argument repeat the pose above, so the difference in the arm
        // comes from the dropped parts.
        k.pose(world, anim, 0.3f, 0.4f, false, false, 0.5f);
        const quarn::Quat bare = b.at(k.armL).rotation;
        // The extra turn is multiplied on the right, so it acts in the arm's already posed frame;
        // swapping the factors would give another rotation.
        const quarn::Quat expected = anim == Anim::throwShield ? held : held * quarn::Quat(0.1f, quarn::vec3(0, 0, 1));
        EXPECT_TRUE(sameTurn(bare, expected)) << KnightModel::name(anim);
        EXPECT_FALSE(b.shown(k.shield));
        EXPECT_FALSE(b.shown(k.charm));
    }
}

TEST(KnightModel, HidingCoversTheShieldAndTheCharm) {
    KnightBench b;
    ASSERT_TRUE(b.knight);
    const KnightModel& k = *b.knight;
    // Hiding the whole model must win over the two true flags for shield and charm.
    k.setVisible(*b.world, false, true, true);
    for (quarn::Entity e : k.model.renderers) EXPECT_FALSE(b.world->get<quarn::MeshRenderer>(e)->isVisible);
    k.setVisible(*b.world, true, false, true);
    EXPECT_TRUE(b.shown(k.head));
    EXPECT_FALSE(b.shown(k.shield));
    EXPECT_FALSE(b.shown(k.shieldEmblem));
    EXPECT_TRUE(b.shown(k.charm));
}

} // namespace
} // namespace duskmere

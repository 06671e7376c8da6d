/*
 * Checks that runSpin turns a Transform about an axis given in its parent's space and stores the
 * result normalized, while entities with no speed, no axis or no Transform stay as they are. One
 * world is stepped twice, with a delta of half a second and then of zero, so the second half
 * builds on the entities the first one left. The JSON test sends a Spin through AssetJSON and
 * back, then checks which error kind each bad document gives.
 */
#include "EngineRendering/Animation/Spin.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/Transform.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

TEST(Spin, TurnsAboutTheParentAxisAndLeavesStillSpinsAlone) {
    World world;
    // Not of unit length, so that any renormalising shows.
    const Quat authored(0.1f, 0.2f, 0.3f, 0.9f);
    Entity halfUp = world.spawn(Transform(vec3(1, 2, 3), authored, vec3(2)), Spin(vec3(0, 2, 0), 3.1415925f));
    Entity unitUp = world.spawn(Transform(vec3(), authored), Spin(vec3(0, 1, 0), 3.1415925f));
    Entity still = world.spawn(Transform(vec3(), authored), Spin(vec3(0, 1, 0), 0));
    Entity noAxis = world.spawn(Transform(vec3(), authored), Spin(vec3(0), 4));
    Entity loose = world.spawn(Spin(vec3(1, 0, 0), 1));
    world.time.delta = 0.5f;
    runSpin(world);
    // Half a second at about pi radians per second is a quarter turn, whether the axis has length
    // 1 or 2. The turn stands left of the authored rotation, which makes it act in the parent's
    // space; swapped, it would turn about the entity's own tilted axis.
    const Quat expected = (Quat(0.5f * 3.1415925f, vec3(0, 1, 0)) * authored).normalized();
    EXPECT_EQ(world.get<Transform>(halfUp)->rotation, expected);
    EXPECT_EQ(world.get<Transform>(unitUp)->rotation, expected);
    EXPECT_EQ(world.get<Transform>(halfUp)->position, vec3(1, 2, 3));
    EXPECT_EQ(world.get<Transform>(halfUp)->scale, vec3(2));
    EXPECT_EQ(world.get<Transform>(still)->rotation, authored);
    EXPECT_EQ(world.get<Transform>(noAxis)->rotation, authored);
    EXPECT_FALSE(world.has<Transform>(loose));
    EXPECT_EQ(world.get<Spin>(halfUp), Spin(vec3(0, 2, 0), 3.1415925f));

    // Paused, a spinning entity stays where it is but is renormalised.
    world.modify<Transform>(unitUp, [&](Transform& t) { t.rotation = authored; });
    world.time.delta = 0;
    runSpin(world);
    EXPECT_EQ(world.get<Transform>(unitUp)->rotation, authored.normalized());
    EXPECT_EQ(world.get<Transform>(still)->rotation, authored);
}

TEST(Spin, JSONRequiresBothKeys) {
    const Spin spin(vec3(0, 1, 0), -2.5f);
    EXPECT_EQ(AssetJSON::decodeFile<Spin>(AssetJSON::encode(spin)), spin);
    EXPECT_EQ(AssetJSON::decodeFile<Spin>(R"({"axis": [1, 0, 0], "speed": 1, "extra": true})"), Spin(vec3(1, 0, 0), 1));
    using Kind = DecodingError::Kind;
    for (auto [json, kind] : {std::pair{R"({"axis": [1, 0, 0]})", Kind::keyNotFound},
                              std::pair{R"({"speed": 1})", Kind::keyNotFound},
                              std::pair{R"({"axis": "up", "speed": 1})", Kind::typeMismatch}}) {
        try {
            AssetJSON::decodeFile<Spin>(json);
            // Reached only if decoding did not throw; without it, a document accepted by mistake
            // would pass.
            ADD_FAILURE() << json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, kind) << json;
        }
    }
    EXPECT_EQ(Spin::fieldHints().at("speed").tooltip, "Radians per second");
    EXPECT_EQ(Spin::fieldHints().at("axis").step, 0.1);
}

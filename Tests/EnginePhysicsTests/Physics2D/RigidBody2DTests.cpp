#include "EnginePhysics/Physics2D/RigidBody2D.h"

#include "EngineScene/Files/NonFiniteRefusals.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(RigidBody2D, ReadsItsVelocityAndRefusesNonFiniteLanes) {
    EXPECT_EQ(AssetJSON::decodeFile<RigidBody2D>(R"({"linearVelocity": [1.5, -2]})").linearVelocity, vec2(1.5f, -2));
    EXPECT_EQ(AssetJSON::decodeFile<RigidBody2D>("{}"), RigidBody2D());
    const RigidBody2D moving{{3, 4}};
    EXPECT_EQ(AssetJSON::decodeFile<RigidBody2D>(AssetJSON::encode(moving)), moving);

    const std::string bad = R"({"linearVelocity": [0, "inf"]})";
    EXPECT_THROW((void)AssetJSON::decodeFile<RigidBody2D>(bad), DecodingError);
    NonFiniteRefusals refused;
    CodingUserInfo info;
    refused.attach(info);
    EXPECT_EQ(AssetJSON::decodeFile<RigidBody2D>(bad, info), RigidBody2D());
    EXPECT_EQ(refused.count(), 1);
}

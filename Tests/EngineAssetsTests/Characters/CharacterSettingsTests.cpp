/*
 * Checks how the character's ragdoll, IK and combat settings are read from and written to JSON,
 * and the small lookups that go with them. Text goes through fromJSON into a record, roundTrip
 * writes it and reads it back, and writtenKeys shows which keys come out. Together the tests fix
 * that a missing key means the default, an unknown key is ignored and a known key of the wrong
 * type throws.
 */
#include "EngineAssets/Characters/CharacterSettings.h"
#include "EngineAssetsTests/RenderComponentTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

using namespace quarn;

TEST(CharacterSettings, EmptyObjectsReadAsTheDefaults) {
    CharacterRagdoll ragdoll = test::fromJSON<CharacterRagdoll>("{}");
    EXPECT_EQ(ragdoll, CharacterRagdoll());
    EXPECT_TRUE(ragdoll.enabled);
    EXPECT_TRUE(ragdoll.bones.empty());
    EXPECT_EQ(test::writtenKeys(ragdoll), (std::vector<std::string>{"bones", "enabled"}));

    CharacterIK ik = test::fromJSON<CharacterIK>("{}");
    EXPECT_TRUE(ik.footPlacement);
    EXPECT_FALSE(ik.lookAt);
    EXPECT_FALSE(ik.handIK);
    EXPECT_EQ(ik.lookTarget, std::nullopt);
    EXPECT_EQ(test::writtenKeys(ik), (std::vector<std::string>{"footPlacement", "handIK", "lookAt"}));

    CharacterCombat combat = test::fromJSON<CharacterCombat>("{}");
    EXPECT_EQ(combat, CharacterCombat());
    EXPECT_TRUE(combat.hurtboxes);
    EXPECT_EQ(combat.hitboxes, std::nullopt);
    // Unlike the other two records, combat leaves out hurtboxes while it has its default of true,
    // so nothing remains to write.
    EXPECT_EQ(AssetJSON::encode(combat), "{}\n");
}

TEST(CharacterSettings, RecordsRoundTripKeyByKey) {
    CharacterRagdoll ragdoll = test::fromJSON<CharacterRagdoll>(
        R"({"enabled": false, "mass": 70, "blendTime": 0.2, "future": 1,
            "bones": [{"bone": "head", "radius": 0.1, "maxAngle": -400}, {"swing": 30}]})");
    EXPECT_FALSE(ragdoll.enabled);
    EXPECT_EQ(ragdoll.mass, 70.0f);
    EXPECT_EQ(ragdoll.strength, std::nullopt);
    ASSERT_EQ(ragdoll.bones.size(), 2u);
    EXPECT_EQ(ragdoll.bones[0].maxAngle, -400.0f); // kept as read, for the checks to report
    // The second entry names no bone; it still reads, with an empty name.
    EXPECT_EQ(ragdoll.bones[1].bone, "");
    EXPECT_EQ(test::roundTrip(ragdoll), ragdoll);

    CharacterCombat combat;
    combat.health = 250;
    combat.team = "orcs";
    combat.resistances = {{"fire", 0.5f}};
    combat.hurtboxes = false;
    combat.regions = {{"head", 1.0f}};
    // Present but empty, so the hitboxes key is written; left unset it would be omitted.
    combat.hitboxes = std::vector<HitboxTrack>{};
    combat.removeAfter = 3;
    EXPECT_EQ(test::writtenKeys(combat), (std::vector<std::string>{"health", "hitboxes", "hurtboxes", "regions",
                                                                   "removeAfter", "resistances", "team"}));
    EXPECT_EQ(test::roundTrip(combat), combat);
    // An empty list is no attack at all, unlike a missing key.
    EXPECT_EQ(test::fromJSON<CharacterCombat>(R"({"hitboxes": []})").hitboxes, std::vector<HitboxTrack>{});
}

TEST(CharacterSettings, NonFiniteResistancesAreDroppedEachOnItsOwn) {
    // JSON text has no way to write infinity or NaN, so the tree is built directly.
    const JSONValue tree = JSONObject{
        {"resistances", JSONObject{{"fire", 0.5},
                                   {"ice", std::numeric_limits<double>::infinity()},
                                   {"acid", std::numeric_limits<double>::quiet_NaN()}}}};
    const CharacterCombat combat = AssetJSON::decode<CharacterCombat>(tree);
    EXPECT_EQ(combat.resistances, (std::map<std::string, float>{{"fire", 0.5f}}));
}

TEST(CharacterSettings, WrongTypedKnownKeysFail) {
    // A number is not taken for a bool, nor an object for a list, and a wrong type inside one bone
    // entry fails the whole record.
    for (const char* text : {R"({"enabled": 1})", R"({"bones": {}})", R"({"bones": [{"radius": "big"}]})"})
        EXPECT_THROW(test::fromJSON<CharacterRagdoll>(text), DecodingError) << text;
    for (const char* text : {R"({"footPlacement": "yes"})", R"({"lookTarget": 3})"})
        EXPECT_THROW(test::fromJSON<CharacterIK>(text), DecodingError) << text;
    for (const char* text : {R"({"health": "lots"})", R"({"regions": {"head": true}})", R"({"hurtboxes": 0})",
                             R"({"hitboxes": {}})"})
        EXPECT_THROW(test::fromJSON<CharacterCombat>(text), DecodingError) << text;
}

TEST(CharacterSettings, OverridesMultipliersAndLoops) {
    auto override = [](std::string bone, std::optional<float> radius) {
        CharacterRagdollBone b;
        b.bone = std::move(bone);
        b.radius = radius;
        return b;
    };
    // The bone name alone does not count as an override.
    EXPECT_TRUE(override("hips", std::nullopt).isEmpty());
    EXPECT_FALSE(override("hips", 0.1f).isEmpty());
    CharacterRagdollBone heavy = override("hips", std::nullopt);
    heavy.mass = 4;
    EXPECT_FALSE(heavy.isEmpty());

    CharacterRagdoll ragdoll;
    // The first of two equal names wins, giving 0.1, and case matters, so Spine does not answer to
    // spine.
    ragdoll.bones = {override("head", 0.1f), override("head", 0.2f), override("Spine", 0.3f)};
    EXPECT_EQ(ragdoll.override("head")->radius, 0.1f);
    EXPECT_EQ(ragdoll.override("spine"), std::nullopt);

    CharacterCombat combat;
    // Without regions the stock factors apply: 2 for head, 0.5 for tail, 1 for fin. An entry in
    // regions replaces the stock value and is not multiplied with it: head becomes 1, not 2.
    EXPECT_EQ(combat.multiplier("head"), 2.0f);
    EXPECT_EQ(combat.multiplier("tail"), 0.5f);
    EXPECT_EQ(combat.multiplier("fin"), 1.0f);
    combat.regions = {{"head", 1.0f}};
    EXPECT_EQ(combat.multiplier("head"), 1.0f);

    EXPECT_EQ(std::vector<std::string_view>(CharacterClips::stockNames.begin(), CharacterClips::stockNames.end()),
              (std::vector<std::string_view>{"idle", "walk", "run", "jump", "attack", "die"}));
    // Names must match exactly: Run with a capital and the unknown dance both count as not
    // looping.
    EXPECT_TRUE(CharacterClips::loops("run"));
    EXPECT_FALSE(CharacterClips::loops("Run"));
    EXPECT_FALSE(CharacterClips::loops("jump"));
    EXPECT_FALSE(CharacterClips::loops("dance"));
}

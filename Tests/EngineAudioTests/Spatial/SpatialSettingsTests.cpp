/*
 * Checks the defaults of SpatialSettings and its way to JSON and back through AssetJSON. The tests
 * build a full JSON tree from a settings value, change or drop one key with with(), and decode the
 * result. settingsKeys gives the expected key order and also drives the missing-key test, so it
 * has to follow the struct's fields.
 */
#include "EngineAudioTests/AudioCodingSupport.h"

#include "EngineAudio/Spatial/SpatialSettings.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;
using Kind = DecodingError::Kind;

namespace {

const std::vector<std::string> settingsKeys{"minDistance", "maxDistance", "rolloff", "rolloffFactor",
                                            "coneInnerAngle", "coneOuterAngle", "coneOuterGain", "dopplerFactor",
                                            "distanceLowPass", "farCutoff"};

// Every field away from its default and from every other field, so a key
// read into the wrong field shows.
SpatialSettings unusual() {
    // Designated initializers must stand in declaration order, so moving a field in the struct
    // means moving it here too.
    return SpatialSettings{.minDistance = 2,
                           .maxDistance = 30,
                           .rolloff = AudioRolloff::exponential,
                           .rolloffFactor = 0.5f,
                           .coneInnerAngle = 90,
                           .coneOuterAngle = 180,
                           .coneOuterGain = 0.25f,
                           .dopplerFactor = 0.75f,
                           .distanceLowPass = false,
                           .farCutoff = 1200};
}

} // namespace

TEST(SpatialSettings, DefaultsHearASourceEverywhereWithInverseRolloff) {
    SpatialSettings s{};
    EXPECT_EQ(s.minDistance, 1);
    EXPECT_EQ(s.maxDistance, 50);
    EXPECT_EQ(s.rolloff, AudioRolloff::inverse);
    EXPECT_EQ(s.rolloffFactor, 1);
    EXPECT_EQ(s.coneInnerAngle, 360);
    EXPECT_EQ(s.coneOuterAngle, 360);
    EXPECT_EQ(s.coneOuterGain, 0);
    EXPECT_EQ(s.dopplerFactor, 1);
    EXPECT_TRUE(s.distanceLowPass);
    EXPECT_EQ(s.farCutoff, 2500);
}

TEST(SpatialSettings, WritesEveryKeyInFieldOrderAndReadsItBack) {
    SpatialSettings s = unusual();
    EXPECT_EQ(writtenOrder(s), settingsKeys);
    JSONValue tree = AssetJSON::value(s);
    // Ten matches settingsKeys; a new field that is written raises this count and belongs in that
    // list and in unusual().
    EXPECT_EQ(tree.asObject()->size(), 10u);
    EXPECT_EQ(*tree.member("rolloff")->asString(), "exponential");
    ASSERT_TRUE(tree.member("distanceLowPass")->asBool());
    EXPECT_FALSE(*tree.member("distanceLowPass")->asBool());
    EXPECT_EQ(AssetJSON::decode<SpatialSettings>(tree), s);
    // Unlike the tree decoded above, this round trip goes through the encoded file text as well.
    EXPECT_EQ(AssetJSON::decodeFile<SpatialSettings>(AssetJSON::encode(SpatialSettings())), SpatialSettings());
}

TEST(SpatialSettings, EveryKeyIsRequired) {
    const JSONValue full = AssetJSON::value(unusual());
    // Each pass starts from the full tree, so one key is missing at a time and the failure has to
    // name it.
    for (const std::string& key : settingsKeys)
        EXPECT_EQ(decodingFailure<SpatialSettings>(with(full, key, std::nullopt)), std::pair(Kind::keyNotFound, key));
}

TEST(SpatialSettings, RolloffIsOneOfThreeExactNames) {
    const JSONValue full = AssetJSON::value(SpatialSettings());
    for (AudioRolloff rolloff : EnumText<AudioRolloff>::allCases) {
        std::string name(EnumText<AudioRolloff>::name(rolloff));
        EXPECT_EQ(AssetJSON::decode<SpatialSettings>(with(full, "rolloff", JSONValue(name))).rolloff, rolloff);
    }
    // The loop takes its spelling from name() itself and would not notice a renamed value; this
    // pins one literal.
    EXPECT_EQ(EnumText<AudioRolloff>::name(AudioRolloff::linear), "linear");
    for (const char* wrong : {"Inverse", "quadratic", ""})
        EXPECT_EQ(decodingFailure<SpatialSettings>(with(full, "rolloff", JSONValue(wrong))),
                  std::pair(Kind::dataCorrupted, std::string("rolloff")))
            << wrong;
    // A number in place of a name also fails at the rolloff key; the kind of error is left open
    // here.
    EXPECT_EQ(decodingFailure<SpatialSettings>(with(full, "rolloff", JSONValue(0))).second, "rolloff");
}

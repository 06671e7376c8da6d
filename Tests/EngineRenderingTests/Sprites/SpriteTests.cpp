/*
 * Pins down the JSON form of the Sprite component: which keys may be left out, which values are
 * refused with a DecodingError, and what is written back. Most checks compare a decoded sprite
 * with one built in code, so they lean on Sprite's equality. The last test covers the field hints
 * and the text of an atlas handle.
 */
#include "EngineRendering/Sprites/Sprite.h"

#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <string>

using namespace quarn;

TEST(SpriteComponent, OnlyTheAtlasIsRequiredAndEveryOtherKeyHasItsDefault) {
    // Unknown keys are ignored, so a file with extra entries still loads.
    const Sprite sprite = AssetJSON::decodeFile<Sprite>(R"({"atlas": "hero", "unknown": 3})");
    EXPECT_EQ(sprite, Sprite(SpriteAtlasHandle("hero")));
    EXPECT_EQ(sprite.frame, 0);
    EXPECT_EQ(sprite.tint, vec4(1, 1, 1, 1));
    EXPECT_EQ(sprite.blend, SpriteBlend::alpha);
    // Both are optional, and empty means that the frame's own value is used.
    EXPECT_FALSE(sprite.size || sprite.pivot);
    EXPECT_TRUE(sprite.visible);
    // A null counts as a missing key and gives the default; for the required atlas it is an error,
    // as the loop below shows.
    EXPECT_EQ(AssetJSON::decodeFile<Sprite>(R"({"atlas": "a", "size": null, "pivot": null, "frame": null})"),
              Sprite(SpriteAtlasHandle("a")));

    for (const char* json : {R"({})", R"({"frame": 2, "blend": "opaque"})", R"({"atlas": null})"})
        EXPECT_THROW(AssetJSON::decodeFile<Sprite>(json), DecodingError) << json;
}

TEST(SpriteComponent, WrongTypesUnknownBlendsAndNumbersThatAreNotFiniteFail) {
    // A fractional frame is refused, not rounded, and 1 does not pass for a boolean. JSON has no
    // literal for NaN or infinity, so they appear here as strings.
    for (const char* json :
         {R"({"atlas": {"key": "a"}})", R"({"atlas": 3})", R"({"atlas": "a", "frame": 1.5})",
          R"({"atlas": "a", "tint": [1, 1, 1]})", R"({"atlas": "a", "flipX": 1})", R"({"atlas": "a", "order": "x"})",
          R"({"atlas": "a", "blend": "multiply"})", R"({"atlas": "a", "size": [1]})",
          R"({"atlas": "a", "visible": "yes"})", R"({"atlas": "a", "order": "nan"})",
          R"({"atlas": "a", "tint": [1, "inf", 1, 1]})", R"({"atlas": "a", "pivot": ["nan", 0]})"})
        EXPECT_THROW(AssetJSON::decodeFile<Sprite>(json), DecodingError) << json;
}

TEST(SpriteComponent, WritesTheHandleAsABareStringAndSizeAndPivotOnlyWhenSet) {
    const std::string bare = AssetJSON::encode(Sprite(SpriteAtlasHandle("hero")));
    EXPECT_NE(bare.find(R"("atlas")"), std::string::npos);
    EXPECT_NE(bare.find(R"("hero")"), std::string::npos);
    // The handle is not wrapped in an object, which matches the decoder's refusal of {"key": "a"}
    // above.
    EXPECT_EQ(bare.find(R"("key")"), std::string::npos);
    EXPECT_EQ(bare.find(R"("size")"), std::string::npos);
    EXPECT_EQ(bare.find(R"("pivot")"), std::string::npos);
    EXPECT_NE(bare.find(R"("blend")"), std::string::npos);
    EXPECT_EQ(AssetJSON::decodeFile<Sprite>(bare), Sprite(SpriteAtlasHandle("hero")));

    // Nearly every field differs from its default, so one lost on the way would break the
    // equality. The fractions are exact in binary, which lets the round trip be compared without a
    // tolerance.
    const Sprite full(SpriteAtlasHandle("tiles"), 7, {0.5f, 0.25f, 1, 0.75f}, true, false, -3.5f,
                      SpriteBlend::additive, vec2(2, 1), vec2(0, 1), false);
    const std::string text = AssetJSON::encode(full);
    EXPECT_NE(text.find(R"("additive")"), std::string::npos);
    EXPECT_EQ(AssetJSON::decodeFile<Sprite>(text), full);
}

TEST(SpriteComponent, HintsTextAndRegistration) {
    const FieldHintTable hints = Sprite::fieldHints();
    // The count is fixed too, so a hint added to another field has to be added here.
    ASSERT_EQ(hints.size(), 3u);
    EXPECT_EQ(hints.at("order").tooltip, "Draw order: larger is in front");
    EXPECT_EQ(hints.at("size").tooltip, "World size (nil: the frame's pixel size / pixels per unit)");
    EXPECT_EQ(hints.at("pivot").tooltip, "0...1 from the bottom-left (nil: the frame's)");
    EXPECT_FALSE(hints.at("order").range);
    EXPECT_EQ(SpriteAtlasHandle("hero").description(), "sprite atlas 'hero'");
}

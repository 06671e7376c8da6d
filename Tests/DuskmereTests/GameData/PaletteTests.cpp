/*
 * Decodes the palette and checks its keys, its error paths and the two ways of reading a hex
 * colour. Decoding keeps colours as text, so a bad colour string passes there and is found only
 * when something parses it. GameData::parseHex is strict and returns linear values or nothing,
 * while GameData::parseHexSRGB takes nearly any text, returns the stored values and falls back on
 * black.
 */
#include "Duskmere/GameData/GameData.h"
#include "Duskmere/GameData/Palette.h"
#include "DuskmereTests/GameData/GameDataTestSupport.h"

#include <gtest/gtest.h>

namespace duskmere {
namespace {

using quarn::JSONArray;
using quarn::JSONObject;
using quarn::JSONValue;
using quarn::vec3;

Palette decodePalette(const JSONValue& tree) {
    return GameData::decodeBytes<Palette>("palette.json", quarn::AssetJSON::text(tree));
}

// The decoded palette is dropped: this is for trees that are expected to fail.
std::string paletteMessage(const JSONValue& tree) {
    return test::thrownMessage([&] { decodePalette(tree); });
}

TEST(Palette, ReadsSnakeCaseKeysAndKeepsColourAndFogNamesAsWritten) {
    Palette p = decodePalette(test::fixtureJSON("palette.json"));
    EXPECT_EQ(p.colors.at("crystal_glow"), "#7FE0FF");
    EXPECT_FALSE(p.colors.contains("crystalGlow"));
    EXPECT_EQ(p.lighting.sunColor, "#FFF1D6");
    EXPECT_EQ(p.lighting.sunYawDeg, 35.0f);
    EXPECT_TRUE(p.lighting.shadows);
    // The fog name "zone_2" keeps its underscore while the key inside it is converted from end_m
    // to endM.
    EXPECT_EQ(p.lighting.fog.at("zone_2").endM, 40.0f);
    EXPECT_EQ(p.lighting.bossAmbientOverride.sunIntensity, 0.8f);
    EXPECT_EQ(p.emissive, (std::vector<std::string>{"crystal_glow", "ember"}));

    // Empty fogs and emissive lists load; the lighting colours are not parsed here.
    JSONValue tree = test::fixtureJSON("palette.json");
    test::memberAt(tree, {"lighting", "fog"}) = JSONObject{};
    test::memberAt(tree, {"emissive"}) = JSONArray{};
    test::memberAt(tree, {"lighting", "sun_color"}) = "not a colour";
    Palette bare = decodePalette(tree);
    EXPECT_TRUE(bare.lighting.fog.empty());
    EXPECT_TRUE(bare.emissive.empty());
}

TEST(Palette, EveryKeyIsRequiredAndTyped) {
    JSONValue tree = test::fixtureJSON("palette.json");
    test::eraseAt(tree, {"lighting", "boss_ambient_override"});
    EXPECT_EQ(paletteMessage(tree), "palette.json: missing key 'bossAmbientOverride' at lighting");
    // The same tree with the object put back but empty: the fault moves one level down, to the
    // first key missing inside it.
    test::memberAt(tree, {"lighting"}).asObject()->set("boss_ambient_override", JSONObject{});
    EXPECT_EQ(paletteMessage(tree), "palette.json: missing key 'ambientSky' at lighting.bossAmbientOverride");

    tree = test::fixtureJSON("palette.json");
    test::memberAt(tree, {"lighting", "shadows"}) = 1;
    EXPECT_EQ(paletteMessage(tree),
              "palette.json: wrong type at lighting.shadows: Expected to decode true or false but found a number instead.");
    tree = test::fixtureJSON("palette.json");
    // The key is there but holds null, which is reported as a missing value and not as a missing
    // key.
    test::memberAt(tree, {"lighting", "fog", "hub", "start_m"}) = nullptr;
    EXPECT_EQ(paletteMessage(tree), "palette.json: missing value at lighting.fog.hub.startM");
}

TEST(Palette, HexColoursParseToLinearOrStoredValues) {
    std::optional<vec3> orange = GameData::parseHex("ff8000");
    ASSERT_TRUE(orange);
    EXPECT_EQ(orange->x, 1.0f);
    // 0x80 is 128 / 255 = 0.502 as stored, and the sRGB curve takes that to about 0.216 in linear
    // light.
    EXPECT_NEAR(orange->y, 0.2159f, 1e-4f);
    EXPECT_EQ(orange->z, 0.0f);
    EXPECT_EQ(GameData::parseHex("#FF8000"), orange);
    // 1 / 255 lies on the straight part of the sRGB curve near black, where the value is just
    // divided by 12.92.
    EXPECT_NEAR(GameData::parseHex("#010101")->x, 1.0f / 255.0f / 12.92f, 1e-9f);
    // Exactly six hex digits after at most one '#'. The sign and the space are here because some
    // number parsers accept them, and "ff80é" because it is six bytes long in UTF-8 and so passes
    // a check of length alone.
    for (const char* bad : {"#FFF", "", "#", "##ff8000", "ff800", "ff80000", "gg8000", "+f8000", " ff800", "ff80é"})
        EXPECT_FALSE(GameData::parseHex(bad)) << bad;

    struct Case {
        const char* text;
        vec3 colour;
    };
    // The text is read as one hex number, whose low 24 bits are the colour. "#f" is 15 and so a
    // dark blue, and "00000000ff" has ten digits but still fits in 32 bits. Text that is no
    // number, or too large a one, gives black.
    for (const Case& c : std::initializer_list<Case>{
             {"#ff8000", vec3(1, 128.0f / 255.0f, 0)},
             {"ff8000", vec3(1, 128.0f / 255.0f, 0)},
             {"#12ff8000", vec3(1, 128.0f / 255.0f, 0)}, // eight digits: the low six
             {"00000000ff", vec3(0, 0, 1)},
             {"#f", vec3(0, 0, 15.0f / 255.0f)},
             {"zz", vec3(0, 0, 0)},
             {"", vec3(0, 0, 0)},
             {"#", vec3(0, 0, 0)},
             {"123456789", vec3(0, 0, 0)}, // past 32 bits
         })
        EXPECT_EQ(GameData::parseHexSRGB(c.text), c.colour) << c.text;
}

} // namespace
} // namespace duskmere

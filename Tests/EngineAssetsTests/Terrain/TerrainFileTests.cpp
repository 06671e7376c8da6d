/*
 * Covers the terrain's text form and the normalising that makes loaded data fit its grid. Decoding
 * fills in defaults and keeps what the file says, even a resolution out of range or arrays of the
 * wrong length; normalizeData later sizes heights and paint to the layers and the usable grid.
 * Wrong JSON kinds throw a DecodingError, while bad base64 only yields empty data. Brush names and
 * the editor's field hints are checked at the end.
 */
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineCore/Text/Base64.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace quarn;

namespace {

Terrain readTerrain(const std::string& text) { return Terrain::fromFileData(text); }

// Goes through a whole file and picks the heights out of the parsed tree, so the tests see the
// text as it is really written. The string is copied out before the tree goes away.
std::string heightsText(const std::vector<uint16_t>& heights) {
    Terrain t;
    t.heightData = heights;
    JSONValue tree = JSONValue::parse(t.fileData());
    return *tree.member("heights")->asString();
}

// Joins with commas between the items only, since JSON allows none at the end.
std::string repeated(const std::string& item, std::size_t count) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i) list += (i ? "," : "") + item;
    return list;
}

} // namespace

TEST(TerrainFile, EmptyObjectTakesTheDefaultsAndNormalisesToFlatGround) {
    Terrain t = readTerrain("{}");
    EXPECT_EQ(t.size, vec2(128, 128));
    EXPECT_EQ(t.resolution, 129);
    EXPECT_EQ(t.heightRange, 64);
    EXPECT_EQ(t.chunkCells, 32);
    EXPECT_EQ(t.lods, 1);
    EXPECT_EQ(t.lodDistance, 0);
    EXPECT_TRUE(t.collider);
    EXPECT_EQ(t.colliderLod, 0);
    EXPECT_EQ(t.albedoSize, 0);
    EXPECT_EQ(t.seed, 1);
    EXPECT_TRUE(t.layers.empty() && t.scatter.empty() && t.heightData.empty() && t.splatData.empty());
    // Null is missing, unknown keys are skipped.
    EXPECT_EQ(readTerrain(R"({"resolution": null, "seed": null, "whatever": [1, 2]})"), t);

    // Decoding leaves the heights empty; only normalising creates the 129 * 129 = 16641 samples.
    // Without layers there is no paint to create.
    t.normalizeData();
    EXPECT_EQ(t.heightData, std::vector<uint16_t>(16641, 0));
    EXPECT_TRUE(t.splatData.empty());

    const std::string text = Terrain().fileData();
    EXPECT_EQ(text.find("\"format\""), std::string::npos);
    EXPECT_EQ(text.find("\"version\""), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

TEST(TerrainFile, HeightsAreLittleEndianBase64AndBadTextGivesNone) {
    EXPECT_EQ(heightsText({258, 1}), "AgEBAA==");
    EXPECT_EQ(heightsText({}), "");

    // 258 is 0x0102 and goes out low byte first as 02 01, followed by 01 00 for the 1. Text
    // without its padding, such as "AgE", counts as bad and gives no heights.
    const std::pair<std::string, std::vector<uint16_t>> cases[] = {
        {"AgEBAA==", {258, 1}},
        // Three bytes: the last odd one is dropped.
        {"AgEB", {258}},
        {"not base64!", {}},
        {"AgE", {}},
        {"", {}},
    };
    for (const auto& [text, heights] : cases)
        EXPECT_EQ(readTerrain(R"({"heights": ")" + text + R"("})").heightData, heights) << text;
    // A bad entry stays in the list as an empty one, so the entries after it keep matching their
    // layers.
    EXPECT_EQ(readTerrain(R"({"splat": ["AQID", "@@@@"]})").splatData,
              (std::vector<std::vector<uint8_t>>{{1, 2, 3}, {}}));
}

TEST(TerrainFile, WritesLodDistanceOnlyWhenSetAndKeepsTheStoredResolution) {
    Terrain t;
    EXPECT_EQ(t.fileData().find("lodDistance"), std::string::npos);
    EXPECT_EQ(readTerrain(t.fileData()).lodDistance, 0);
    t.lodDistance = 250;
    EXPECT_EQ(readTerrain(t.fileData()).lodDistance, 250);

    // The grid side is held between 3 and 1025 when it is used, but the field itself is never
    // rewritten, so saving does not alter the file's number. The lowest 64-bit value is spelled as
    // a subtraction because its digits alone do not fit the signed type.
    for (auto [stored, side] : {std::pair<int64_t, std::size_t>{2, 3}, {5000, 1025}, {-9223372036854775807 - 1, 3}}) {
        Terrain r = readTerrain(R"({"resolution": )" + std::to_string(stored) + "}");
        r.normalizeData();
        EXPECT_EQ(r.heightData.size(), side * side) << stored;
        EXPECT_EQ(r.resolution, stored);
        EXPECT_EQ(readTerrain(r.fileData()).resolution, stored);
    }
}

TEST(TerrainFile, LayersAndScatterRulesFillTheirDefaults) {
    Terrain t = readTerrain(R"({"layers": [{"name": "Moss"}], "scatter": [{"asset": "Props/rock.meshbuild"}]})");
    ASSERT_EQ(t.layers.size(), 1u);
    EXPECT_EQ(t.layers[0], TerrainLayer("Moss", {0.4f, 0.4f, 0.4f}, "", 4, "", ""));
    TerrainScatter rule("Scatter", "Props/rock.meshbuild", "", 5, 0, 35, -10000, 10000, 0.8f, 1.2f, "", false, 1, 5000);
    ASSERT_EQ(t.scatter.size(), 1u);
    EXPECT_EQ(t.scatter[0], rule);

    // Counts the keys written for the first item of a list. An empty normal map and physics
    // material are left out, which is why a layer grows from 4 keys to 6 once both are set, while
    // a scatter rule writes all 15 even at its defaults.
    auto keysOf = [](const Terrain& terrain, const char* key) {
        JSONValue tree = JSONValue::parse(terrain.fileData());
        return tree.member(key)->element(0)->asObject()->size();
    };
    EXPECT_EQ(keysOf(t, "layers"), 4u);
    EXPECT_EQ(keysOf(t, "scatter"), 15u);
    t.layers[0].normalMap = "n.png";
    t.layers[0].physicsMaterial = "stone";
    EXPECT_EQ(keysOf(t, "layers"), 6u);
}

TEST(TerrainFile, WrongKindsFailExceptALayersPhysicsMaterial) {
    // A null field takes its default, but a null inside the splat list is an error, as is a colour
    // with only two numbers.
    const char* failing[] = {
        R"({"resolution": "129"})",      R"({"size": [1]})",          R"({"collider": 1})",
        R"({"heights": 5})",             R"({"splat": "AQID"})",      R"({"splat": [null]})",
        R"({"layers": {}})",             R"({"layers": [{"name": 3}]})", R"({"scatter": [{"seed": "1"}]})",
        R"({"layers": [{"color": [1, 2]}]})",
    };
    for (const char* text : failing) EXPECT_THROW(readTerrain(text), DecodingError) << text;
    // A physics material of the wrong kind reads as empty and leaves the rest of the layer intact.
    Terrain t = readTerrain(R"({"layers": [{"name": "Sand", "physicsMaterial": 7}]})");
    EXPECT_EQ(t.layers.at(0).name, "Sand");
    EXPECT_EQ(t.layers.at(0).physicsMaterial, "");
}

TEST(TerrainFile, RoundTripsEveryField) {
    TerrainLayer rock("Rock", {0.5f, 0.25f, 1}, "rock.png", 2.5f, "rock_n.png", "");
    rock.physicsMaterial = "stone";
    TerrainScatter trees("Trees", "tree.meshbuild", "bark", 2, 1, 20, 3, 40, 0.5f, 2, "Rock", true, -7, 300);
    trees.groom = "moss.groom";
    // The second paint entry is deliberately short: reading and writing must not normalise.
    Terrain t({64, 32}, 5, 12.5f, 4, 2, 80, false, 1, 512, 42, {TerrainLayer(), rock}, {trees},
              std::vector<uint16_t>(25, 65535), {std::vector<uint8_t>(25, 9), {1, 2}});
    // 65535 has two equal bytes and would hide a swapped byte order; 258 does not.
    t.heightData[3] = 258;
    EXPECT_EQ(readTerrain(t.fileData()), t);
    // Non-finite numbers travel as their texts.
    t.heightRange = INFINITY;
    EXPECT_EQ(readTerrain(t.fileData()).heightRange, INFINITY);
    t.lodDistance = NAN;
    // NaN never equals itself, so this cannot be a comparison of values.
    EXPECT_TRUE(std::isnan(readTerrain(t.fileData()).lodDistance));
}

TEST(TerrainFile, DecodingCapsLayersSplatEntriesAndDataLength) {
    EXPECT_EQ(readTerrain(R"({"layers": [)" + repeated("{}", 256) + "]}").layers.size(), 256u);
    EXPECT_EQ(readTerrain(R"({"splat": [)" + repeated("\"\"", 256) + "]}").splatData.size(), 256u);
    // One item over the limit must throw, and the message has to name the key at fault. Reaching
    // ADD_FAILURE means that nothing was thrown.
    for (const char* key : {"layers", "splat"}) {
        std::string item = std::string(key) == "layers" ? "{}" : "\"\"";
        try {
            readTerrain("{\"" + std::string(key) + "\": [" + repeated(item, 257) + "]}");
            ADD_FAILURE() << key;
        } catch (const DecodingError& e) {
            EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
        }
    }

    // No grid reads past 1025 × 1025, so decoding keeps no more.
    const std::size_t most = Terrain::maxGridVertices;
    // Enough bytes for three heights too many, and for more than twice the paint weights a grid
    // can use; both are cut to the same number of vertices.
    std::vector<uint8_t> bytes(most * 2 + 6, 7);
    const std::string text = base64Encode(bytes);
    Terrain t = readTerrain(R"({"heights": ")" + text + R"(", "splat": [")" + text + R"("]})");
    EXPECT_EQ(t.heightData.size(), most);
    EXPECT_EQ(t.splatData.at(0).size(), most);
}

TEST(TerrainNormalising, SizesHeightsAndPaintToTheGrid) {
    Terrain t;
    t.resolution = 3;
    // Short heights keep their values and are filled up with 0. With no paint at all, the first
    // layer gets 255 everywhere.
    t.heightData = {1, 2, 3};
    t.layers = {TerrainLayer(), TerrainLayer(), TerrainLayer()};
    t.normalizeData();
    EXPECT_EQ(t.heightData, (std::vector<uint16_t>{1, 2, 3, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(t.splatData, (std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(9, 255), std::vector<uint8_t>(9, 0),
                                                             std::vector<uint8_t>(9, 0)}));

    t.heightData.assign(20, 5);
    const std::vector<uint8_t> painted{0, 10, 20, 30, 40, 50, 60, 70, 80};
    // Paint of the wrong length is replaced by zeros, not stretched, since its values could no
    // longer be matched to vertices. One entry still fits, so the base layer is not filled in.
    t.splatData = {{1, 2}, painted};
    t.normalizeData();
    EXPECT_EQ(t.heightData, std::vector<uint16_t>(9, 5));
    EXPECT_EQ(t.splatData, (std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(9, 0), painted,
                                                             std::vector<uint8_t>(9, 0)}));

    t.layers.resize(2);
    // Entries beyond the layer count are dropped from the end.
    t.splatData = {painted, painted, painted, painted, painted};
    t.normalizeData();
    EXPECT_EQ(t.splatData, (std::vector<std::vector<uint8_t>>{painted, painted}));

    t.layers.clear();
    t.normalizeData();
    EXPECT_TRUE(t.splatData.empty());
}

TEST(TerrainNormalising, PaintOfALayerTheTerrainLacksLeavesItAllBaseLayer) {
    // Three paint entries come in for two layers. What remains after the cut carries no weight, so
    // the ground falls back to the base layer instead of having none.
    Terrain t = readTerrain(test::readText(std::filesystem::path(QUARN_FIXTURES_DIR) / "Terrain/dropped-paint.terrain"));
    ASSERT_EQ(t.splatData.size(), 3u);
    // Before normalising the queries apply the same rule.
    EXPECT_EQ(t.weight(0, 1, 1), 1);
    EXPECT_EQ(t.weight(1, 1, 1), 0);
    t.normalizeData();
    EXPECT_EQ(t.splatData, (std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(9, 255), std::vector<uint8_t>(9, 0)}));
}

TEST(TerrainBrushNames, AreTheFiveCasesInOrderAndReadStrictly) {
    std::vector<std::string> names;
    for (TerrainBrush brush : EnumText<TerrainBrush>::allCases) names.emplace_back(EnumText<TerrainBrush>::name(brush));
    EXPECT_EQ(names, (std::vector<std::string>{"raise", "lower", "smooth", "flatten", "noise"}));
    EXPECT_EQ(EnumText<TerrainBrush>::fromName("flatten"), TerrainBrush::flatten);
    // Names match by case. An unknown one is nullopt here but an error when decoded from JSON.
    EXPECT_EQ(EnumText<TerrainBrush>::fromName("Raise"), std::nullopt);
    EXPECT_EQ(JSONValue("noise").decode<TerrainBrush>(), TerrainBrush::noise);
    EXPECT_THROW(JSONValue("dig").decode<TerrainBrush>(), DecodingError);
}

TEST(TerrainHints, ListTheEditedFields) {
    // The counts change with every hint added or removed. The resolution hint has to keep the same
    // 3 to 1025 limits that the grid applies.
    EXPECT_EQ(Terrain::fieldHints().size(), 8u);
    EXPECT_EQ(TerrainLayer::fieldHints().size(), 6u);
    EXPECT_EQ(TerrainScatter::fieldHints().size(), 9u);
    EXPECT_EQ(Terrain::fieldHints().at("resolution"), rangeHints(3, 1025, 1, "Height samples per side"));
    EXPECT_EQ(TerrainLayer::fieldHints().at("tileSize"), rangeHints(0.1, 1000, 0.1, "Meters per texture repeat"));
    EXPECT_TRUE(TerrainLayer::fieldHints().at("color").srgb);
    EXPECT_EQ(TerrainScatter::fieldHints().at("maxCount"), rangeHints(0, 20000, 100));
}

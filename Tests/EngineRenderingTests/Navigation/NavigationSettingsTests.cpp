/*
 * Pins the JSON form of the bake settings and of the area component that carries them in a world.
 * Decoding fills absent keys with defaults and rejects wrong types, but leaves odd values alone.
 * The area holds the same settings except the cell limit, which is back at its default whenever
 * settings are read from it.
 */
#include "EngineRendering/Navigation/NavigationSettings.h"

#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/ComponentRegistry.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(NavigationSettings, MissingKeysTakeTheDefaultsAndStoredValuesAreNotClamped) {
    EXPECT_EQ(AssetJSON::decodeFile<NavigationSettings>("{}"), NavigationSettings());
    NavigationSettings onlyNavMesh;
    onlyNavMesh.navMesh = false;
    // A null is treated like an absent key, so only navMesh differs from the defaults.
    EXPECT_EQ(AssetJSON::decodeFile<NavigationSettings>(R"({"navMesh": false, "cellSize": null})"), onlyNavMesh);
    const NavigationSettings d;
    EXPECT_EQ(d, NavigationSettings(0.5f, 0.4f, 1.8f, 0.4f, 45, 250000, true, 0, 8));

    NavigationSettings odd;
    // Neither value would make a sensible bake, yet both must survive the round trip unchanged.
    odd.maxCells = 5;
    odd.voxelSize = -1;
    const std::string text = AssetJSON::encode(odd);
    EXPECT_EQ(AssetJSON::decodeFile<NavigationSettings>(text), odd);
    for (const char* key : {"\"cellSize\"", "\"agentRadius\"", "\"agentHeight\"", "\"stepHeight\"", "\"maxSlope\"",
                            "\"maxCells\"", "\"navMesh\"", "\"voxelSize\"", "\"maxPolygonSize\""})
        EXPECT_NE(text.find(key), std::string::npos) << key;
}

TEST(NavigationSettings, WrongTypesAndNumbersThatAreNotFiniteFail) {
    // A fraction is refused for a whole-number field instead of being rounded, and 1 does not pass
    // for true.
    for (const char* json : {R"({"cellSize": "wide"})", R"({"maxCells": 1.5})", R"({"navMesh": 1})",
                             R"({"agentRadius": "nan"})", R"({"voxelSize": "-inf"})"})
        EXPECT_THROW(AssetJSON::decodeFile<NavigationSettings>(json), DecodingError) << json;
    EXPECT_THROW(AssetJSON::decodeFile<NavigationArea>(R"({"size": [1, "inf", 2]})"), DecodingError);
    EXPECT_THROW(AssetJSON::decodeFile<NavigationArea>(R"({"size": [1, 2]})"), DecodingError);
}

TEST(NavigationArea, KeepsEverySettingButTheCellLimit) {
    const NavigationArea plain = AssetJSON::decodeFile<NavigationArea>("{}");
    EXPECT_EQ(plain.size, vec3(40, 20, 40));
    EXPECT_EQ(plain.settings(), NavigationSettings());

    // The limit of 1000 is lost in the area and reads back as 250000. Once that field is evened
    // out, everything else matches, including the negative voxel size.
    NavigationSettings s(1, 0.3f, 2, 0.5f, 30, 1000, false, -2, 4);
    const NavigationArea area(vec3(10, 5, 0), s);
    EXPECT_EQ(area.settings().maxCells, 250000);
    s.maxCells = 250000;
    EXPECT_EQ(area.settings(), s);

    const std::string text = AssetJSON::encode(area);
    EXPECT_EQ(text.find("maxCells"), std::string::npos);
    EXPECT_EQ(AssetJSON::decodeFile<NavigationArea>(text), area);
}

TEST(NavigationArea, HintsAndRegistration) {
    const FieldHintTable hints = NavigationArea::fieldHints();
    // That is the size plus the eight settings an area keeps; the cell limit has no hint.
    EXPECT_EQ(hints.size(), 9u);
    EXPECT_EQ(hints.at("cellSize"),
              (FieldHints{.range = {{0.1, 4}}, .step = 0.05,
                          .tooltip = "Grid cell edge in meters (smaller: finer paths, slower bake)"}));
    EXPECT_EQ(hints.at("maxSlope").range, (std::pair<double, double>(0, 89)));
    EXPECT_FALSE(hints.at("size").range);
    EXPECT_FALSE(hints.at("navMesh").step);

    Navigation::registerComponents();
    const ComponentType* type = ComponentRegistry::type("NavigationArea");
    ASSERT_TRUE(type);
}

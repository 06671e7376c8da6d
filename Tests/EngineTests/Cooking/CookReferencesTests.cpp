#include "Engine/Cooking/CookPlan.h"
#include "EngineAssets/Paths/PathBuild.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

using namespace quarn;

namespace {

const AssetID wallID(0x0a1b2c3d4e5f6071, 0x8293a4b5c6d7e8f9);
const AssetID crateID(0x1111111122222222, 0x3333333344444444);
const AssetID draftID(0x5555555555555555, 0x6666666666666666);

const std::unordered_map<std::string, AssetID>& scanTable() {
    static const std::unordered_map<std::string, AssetID> table = {
        {"Textures/wall.png", wallID}, {"Models/crate.gltf", crateID}, {"[draft] notes.txt", draftID}};
    return table;
}

std::string ref(const AssetID& id) { return "asset:" + id.description(); }

/// The text as the contents of a JSON string, every quote and backslash
/// written as a \u escape: wrapping a text n times costs about 5n² bytes, not
/// 2^n.
std::string quotedWithUnicodeEscapes(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += "\\u0022";
        else if (c == '\\')
            out += "\\u005c";
        else
            out += c;
    }
    return out + "\"";
}

/// A quote or backslash as `quotedWithUnicodeEscapes` writes it after
/// `times` rounds; other characters stay.
std::string escapedTimes(char c, int times) {
    if (times == 0 || (c != '"' && c != '\\')) return std::string(1, c);
    std::string out = "\\";
    for (int i = 1; i < times; ++i) out += "u005c";
    return out + (c == '"' ? "u0022" : "u005c");
}

/// `inner` as the one string of an array, `times` times over, written in one
/// pass: each wrapper is escaped once per wrapper around it.
std::string nestedInStrings(const std::string& inner, int times) {
    std::string out;
    for (int w = times; w >= 1; --w) out += "[" + escapedTimes('"', times - w);
    for (char c : inner) out += escapedTimes(c, times);
    for (int w = 1; w <= times; ++w) out += escapedTimes('"', times - w) + "]";
    return out;
}

} // namespace

TEST(CookReferences, FindsSchemeReferencesInBytes) {
    const std::string id = wallID.description();
    std::string upper = id;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string bytes;
        std::vector<AssetID> expected;
    };
    const Case cases[] = {
        {"", {}},
        {"x" + ref(wallID), {wallID}},
        {ref(wallID).substr(0, 37), {}},
        {"asset:asset:" + id, {wallID}},
        {"asset:" + std::string(32, 'g') + id, {}},
        {ref(wallID) + "#Crate, " + ref(crateID) + " " + ref(wallID), {wallID, crateID, wallID}},
        {"asset:" + upper, {wallID}},
        {"asset:" + id.substr(0, 8) + "-" + id.substr(8, 23), {}},
        {std::string("\xff\xfe\0asset:", 9) + id + "\xc3", {wallID}},
        {"\"asset:\xc3\xa9" + id.substr(2), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(CookPlan::references(c.bytes), c.expected) << c.bytes;
    // At every alignment, the last reference that fits is found and one
    // that runs a byte past the end is not.
    for (std::size_t pad = 0; pad < 48; ++pad) {
        const std::string lead = std::string(pad, 'a') + ref(crateID) + std::string(pad % 7, ':');
        EXPECT_EQ(CookPlan::references(lead + ref(wallID)), (std::vector<AssetID>{crateID, wallID})) << pad;
        EXPECT_EQ(CookPlan::references(lead + ref(wallID).substr(0, 37)), std::vector<AssetID>{crateID}) << pad;
    }

    const std::vector<AssetID> twice = CookPlan::references(ref(crateID) + ref(wallID) + ref(crateID));
    EXPECT_EQ(CookPlan::unique(twice), (std::vector<AssetID>{crateID, wallID}));
}

TEST(CookReferences, FindsPathsInJSONStringsOnly) {
    struct Case {
        const char* json;
        std::vector<AssetID> expected;
    };
    const Case cases[] = {
        {R"(["Assets/Textures/wall.png", "Textures/wall.png", "Textures/Wall.png", "Textures/wall"])",
         {wallID, wallID}},
        {R"(["Assets/Assets/Textures/wall.png", "asset:Textures/wall.png", " Textures/wall.png"])", {}},
        {R"({"config": "{\"icon\": [\"Models/crate.gltf\"]}"})", {crateID}},
        // Not JSON after all: looked up as it is.
        {R"(["[draft] notes.txt", "[not json"])", {draftID}},
        {R"({"Textures/wall.png": 1, "Models/crate.gltf": {"$entity": 2}})", {}},
        {R"({"z": "Textures/wall.png", "a": "Models/crate.gltf"})", {crateID, wallID}},
        {R"({"a": "Models/crate.gltf", "z": "Textures/wall.png"})", {crateID, wallID}},
        {R"({"$entity": "Textures/wall.png", "n": [1, true, null, 2.5]})", {wallID}},
        {R"("Textures/wall.png")", {wallID}},
        {R"({"a": "Textures/wall.png")", {}},
        {"\xff\xfe[\"Textures/wall.png\"]", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(CookPlan::pathReferences(c.json, scanTable()), c.expected) << c.json;
    EXPECT_TRUE(CookPlan::pathReferences(R"(["Textures/wall.png", "Models/crate.gltf"])", {}).empty());
}

TEST(CookReferences, AFixtureSceneYieldsBothKindsInOrder) {
    const std::string scene = quarn::test::readText(std::string(QUARN_FIXTURES_DIR) + "/Cooking/references.scene");
    ASSERT_FALSE(scene.empty());
    EXPECT_EQ(CookPlan::references(scene), (std::vector<AssetID>{crateID, wallID}));
    EXPECT_EQ(CookPlan::pathReferences(scene, scanTable()), (std::vector<AssetID>{crateID, wallID}));
}

TEST(CookReferences, JSONInsideStringsIsParsedAtMostSixtyFourLevelsDeep) {
    const std::string inner = R"(["Textures/wall.png"])";
    std::string wrapped = inner;
    for (int i = 0; i < 3; ++i) wrapped = "[" + quotedWithUnicodeEscapes(wrapped) + "]";
    ASSERT_EQ(nestedInStrings(inner, 3), wrapped);
    EXPECT_EQ(CookPlan::pathReferences(nestedInStrings(inner, 3), scanTable()), std::vector<AssetID>{wallID});
    EXPECT_EQ(CookPlan::pathReferences(nestedInStrings(inner, 64), scanTable()), std::vector<AssetID>{wallID});
    // One level more and the innermost array stays a string, which names no asset.
    EXPECT_TRUE(CookPlan::pathReferences(nestedInStrings(inner, 65), scanTable()).empty());
    // Beside it, a path at a shallower level is still found.
    const std::string mixed = "[" + quotedWithUnicodeEscapes(nestedInStrings(inner, 99)) + ", " +
                              quotedWithUnicodeEscapes(nestedInStrings(R"(["Models/crate.gltf"])", 9)) + "]";
    EXPECT_EQ(CookPlan::pathReferences(mixed, scanTable()), std::vector<AssetID>{crateID});
}

TEST(CookReferences, HostileInputStaysBounded) {
    const auto started = std::chrono::steady_clock::now();
    // 10⁵ nested arrays around a path.
    std::string deep = std::string(100000, '[') + "\"Textures/wall.png\"" + std::string(100000, ']');
    EXPECT_EQ(CookPlan::pathReferences(deep, scanTable()), std::vector<AssetID>{wallID});
    EXPECT_TRUE(CookPlan::references(deep).empty());

    // JSON nested in strings a thousand times (about 5 MB): each level's
    // document is freed once walked, so memory stays near two of them.
    const std::string strings = nestedInStrings(R"(["Textures/wall.png"])", 1000);
    const std::optional<int> growthMiB = quarn::test::peakGrowthInChild(
        [&] { return CookPlan::pathReferences(strings, scanTable()).empty(); });
    ASSERT_TRUE(growthMiB);
    EXPECT_LT(*growthMiB, 160 * quarn::test::sanitizerMemoryFactor);

    // "asset:" over and over for a MiB, one real reference at the end.
    std::string schemes;
    while (schemes.size() < (1u << 20)) schemes += "asset:";
    schemes += wallID.description();
    EXPECT_EQ(CookPlan::references(schemes), std::vector<AssetID>{wallID});
    EXPECT_TRUE(CookPlan::pathReferences(schemes, scanTable()).empty());

    // Every byte value, over and over.
    std::string noise;
    for (int i = 0; i < (1 << 20); ++i) noise.push_back(char((i * 131) ^ (i >> 7)));
    EXPECT_TRUE(CookPlan::pathReferences(noise, scanTable()).empty());
    EXPECT_TRUE(CookPlan::references(noise).empty());
    // Generous for a loaded machine and a sanitized build: the unbounded
    // forms take minutes or never end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));
}

TEST(CookReferences, APathBuildsTerrainIsFoundThroughItsOwnFile) {
    quarn::test::TemporaryFolder tmp;
    CookPlan plan;
    plan.assetsURL = tmp.path() / "Game" / "Assets";
    const AssetID hillsID(7, 8);
    plan.assetsByPath = {{"Terrain/hills.terrain", hillsID}};
    auto source = [&](const std::string& path, const std::optional<std::string>& terrain) {
        if (terrain) {
            PathBuild build;
            build.terrain.asset = *terrain;
            quarn::test::writeText(plan.assetsURL / path, AssetJSON::encode(build));
        }
        CookPlan::Source s;
        s.path = path;
        s.sourceURL = plan.assetsURL / path;
        return s;
    };
    struct Case {
        std::optional<std::string> terrain;
        std::optional<AssetID> expected;
    };
    const Case cases[] = {
        {"Terrain/hills.terrain", hillsID},
        {" \tAssets/Terrain/hills.terrain\t ", hillsID},
        {" \t ", std::nullopt},
        {"", std::nullopt},
        {"Terrain/valley.terrain", std::nullopt},
        {"Terrain/Hills.terrain", std::nullopt},
        {"Terrain/hills.terrain\n", std::nullopt},
        {"Assets/Assets/Terrain/hills.terrain", std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = "Roads/road" + std::to_string(n++) + ".path";
        EXPECT_EQ(plan.pathTerrain(source(path, c.terrain)), c.expected) << (c.terrain ? *c.terrain : "");
    }
    EXPECT_EQ(plan.pathTerrain(source("Roads/missing.path", std::nullopt)), std::nullopt);
    quarn::test::writeText(plan.assetsURL / "Roads/broken.path", "{\"terrain\": 3}");
    EXPECT_EQ(plan.pathTerrain(source("Roads/broken.path", std::nullopt)), std::nullopt);

    // A source that links out of Assets is not read.
    const std::filesystem::path outside = tmp.path() / "outside.path";
    PathBuild build;
    build.terrain.asset = "Terrain/hills.terrain";
    quarn::test::writeText(outside, AssetJSON::encode(build));
    std::filesystem::create_symlink(outside, plan.assetsURL / "Roads/linked.path");
    EXPECT_EQ(plan.pathTerrain(source("Roads/linked.path", std::nullopt)), std::nullopt);
}

/*
 * Decodes the levels file from the fixture and from small maps built in code, and checks which
 * keys are required, which may be absent or null, and what the errors say. bareMap gives the
 * smallest valid map entry, a test adds or removes keys, and withMaps wraps the result into a
 * complete file text for decodeLevels. The fixture uses snake case keys and the built maps mostly
 * camel case, so both spellings are covered. The last test covers tile(), which turns a decoded
 * list of numbers into a Tile.
 */
#include "Duskmere/GameData/GameData.h"
#include "Duskmere/GameData/LevelsFile.h"
#include "Duskmere/GameData/Tile.h"
#include "DuskmereTests/GameData/GameDataTestSupport.h"

#include <gtest/gtest.h>

namespace duskmere {
namespace {

using quarn::JSONArray;
using quarn::JSONObject;
using quarn::JSONValue;

// The name is given with its folder, and so it appears in that form at the start of every message
// expected below.
LevelsFile decodeLevels(const std::string& text) { return GameData::decodeBytes<LevelsFile>("levels/levels.json", text); }

// A map entry with only its required keys, in camel case.
JSONObject bareMap() {
    return JSONObject{{"name", "Bare"},     {"music", "m"},       {"ambience", "a"},    {"entry", JSONArray{1, 1}},
                      {"exits", JSONArray{}}, {"checkpoints", JSONArray{}}, {"doors", JSONArray{}},
                      {"arenas", JSONArray{}}};
}

// Adds the start entry that a complete file needs. It names "hub" even when the given maps have no
// hub: decoding does not check that the start map exists.
std::string withMaps(JSONObject maps) {
    return quarn::AssetJSON::text(
        JSONObject{{"start", JSONObject{{"map", "hub"}, {"tile", JSONArray{4, 4}}}}, {"maps", std::move(maps)}});
}

TEST(LevelsFile, ReadsTheFixtureWrittenInSnakeCase) {
    LevelsFile levels = decodeLevels(test::fixtureText("levels/levels.json"));
    EXPECT_EQ(levels.start.map, "hub");
    ASSERT_EQ(levels.maps.size(), 5u);
    const LevelsFile::MapInfo& hub = levels.maps.at("hub");
    ASSERT_EQ(hub.exits.size(), 3u);
    // An exit's character is decoded as a string, not as a char or a number. The field has a
    // trailing underscore because `char` is a C++ keyword; the JSON key is plain "char".
    EXPECT_EQ(hub.exits[1].char_, "2");
    EXPECT_EQ(hub.exits[1].arriveAt, (LevelsFile::TileList{1, 1}));
    ASSERT_TRUE(hub.bossDoor);
    EXPECT_EQ(hub.bossDoor->requiresRelics, (std::vector<std::string>{"verdant", "tide", "stone"}));
    const LevelsFile::MapInfo& zone3 = levels.maps.at("zone3");
    ASSERT_EQ(zone3.doors.size(), 1u);
    // Only keys are converted between cases. Values such as this rule type keep their underscores.
    EXPECT_EQ(zone3.doors[0].opensWhen.type, "switch_pair_timed");
    EXPECT_EQ(zone3.doors[0].opensWhen.switches, (std::vector<LevelsFile::TileList>{{5, 1}, {8, 1}}));
    EXPECT_EQ(zone3.arenas[0].reward.pickup, std::optional<std::string>("relic"));
    EXPECT_EQ(levels.maps.at("boss").arenas[0].bossSpawn, std::optional<LevelsFile::TileList>({4, 2}));
    EXPECT_EQ(levels.maps.at("zone1").heartVessels, std::optional<std::vector<LevelsFile::TileList>>({{7, 5}}));
}

TEST(LevelsFile, MapNamesStayAsWrittenAndOptionalKeysMayBeAbsentOrNull) {
    JSONObject withNulls = bareMap();
    // An explicit null has to read the same as an absent key, which the loop below checks by
    // holding both maps to the same expectations.
    for (const char* key : {"boss_door", "npc", "shop", "relic", "heart_vessels", "tablet"}) withNulls.set(key, nullptr);
    // A tile of three numbers keeps all three; an unknown key anywhere is ignored.
    withNulls.set("entry", JSONArray{2, 3, 9});
    withNulls.set("designer_note", "unused");
    // The two names differ only by an underscore. Converting map names like other keys would make
    // them the same and lose one entry, so two maps must come out.
    LevelsFile levels = decodeLevels(withMaps(JSONObject{{"zone_2", bareMap()}, {"zone2", std::move(withNulls)}}));
    ASSERT_EQ(levels.maps.size(), 2u);
    const LevelsFile::MapInfo& absent = levels.maps.at("zone_2");
    const LevelsFile::MapInfo& nulls = levels.maps.at("zone2");
    for (const LevelsFile::MapInfo* map : {&absent, &nulls}) {
        EXPECT_FALSE(map->bossDoor);
        EXPECT_FALSE(map->npc);
        EXPECT_FALSE(map->shop);
        EXPECT_FALSE(map->relic);
        EXPECT_FALSE(map->heartVessels);
        EXPECT_FALSE(map->tablet);
    }
    EXPECT_EQ(nulls.entry, (LevelsFile::TileList{2, 3, 9}));

    JSONObject reward = bareMap();
    reward.set("arenas", JSONArray{JSONObject{{"id", "a"},
                                              {"rect", JSONObject{{"cols", JSONArray{1, 2}}, {"rows", JSONArray{1, 2}}}},
                                              {"doors", JSONArray{}},
                                              {"reward", JSONObject{{"type", "shards"}}}}});
    // The reward is copied out, because the decoded file is a temporary that is gone at the end of
    // this statement.
    LevelsFile::Reward read = decodeLevels(withMaps(JSONObject{{"hub", std::move(reward)}})).maps.at("hub").arenas[0].reward;
    EXPECT_EQ(read.type, "shards");
    EXPECT_FALSE(read.tile);
    EXPECT_FALSE(read.pickup);
    EXPECT_FALSE(read.amount);
}

TEST(LevelsFile, RequiredListsMustBePresentThoughTheyMayBeEmpty) {
    for (const char* key : {"checkpoints", "exits", "doors", "arenas"}) {
        // Built anew in each round so that only one key is missing at a time and the message can
        // name no other.
        JSONObject map = bareMap();
        map.erase(key);
        EXPECT_EQ(test::thrownMessage([&] { decodeLevels(withMaps(JSONObject{{"hub", map}})); }),
                  "levels/levels.json: missing key '" + std::string(key) + "' at maps.hub");
    }
    EXPECT_EQ(test::thrownMessage([&] {
                  // Here the list is present but its entry is incomplete, so the path goes on
                  // through the list to index [0]. The key is named in camel case, as the decoder
                  // knows it.
                  JSONObject map = bareMap();
                  map.set("exits", JSONArray{JSONObject{{"char", "1"}, {"to", "zone1"}}});
                  decodeLevels(withMaps(JSONObject{{"hub", map}}));
              }),
              "levels/levels.json: missing key 'arriveAt' at maps.hub.exits.[0]");
}

// Numbers after the second are ignored. A list that is too short or out of range throws instead of
// being filled up or cut to 32 bits.
TEST(Tile, ReadsTheFirstTwoNumbersAndRefusesShortOrOutOfRangeLists) {
    EXPECT_EQ(tile(std::vector<int64_t>{3, 4}), (Tile{3, 4}));
    EXPECT_EQ(tile(std::vector<int64_t>{-3, 4, 99}), (Tile{-3, 4}));
    EXPECT_EQ(tile(std::vector<int64_t>{INT32_MIN, INT32_MAX}), (Tile{INT32_MIN, INT32_MAX}));
    struct Case {
        std::vector<int64_t> list;
        const char* message;
    };
    // 4294967296 is 2^32 and would wrap to 0 if it were simply narrowed; -2147483649 is one below
    // the smallest 32-bit value. The message prints at most three numbers, so the list of four
    // ends in "...".
    for (const Case& c : std::vector<Case>{
             {{}, "Tile [] needs a column and a row"},
             {{7}, "Tile [7] needs a column and a row"},
             {{1, 4294967296}, "Tile [1, 4294967296] lies outside the 32-bit range"},
             {{-2147483649, 0, 5, 6}, "Tile [-2147483649, 0, 5, ...] lies outside the 32-bit range"},
         })
        EXPECT_EQ(test::thrownMessage([&] { tile(c.list); }), c.message);
}

} // namespace
} // namespace duskmere

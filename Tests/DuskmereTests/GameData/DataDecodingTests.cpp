/*
 * Decodes small JSON texts into a sample record and checks three things: how keys turn into field
 * names, which values come out, and the exact wording of failures. The sample record reads itself
 * through data::Fields by field name, and its nested records do the same, so one decode covers
 * lists, dictionaries and optional values. Failure cases go through a helper that hands back the
 * thrown text.
 */
#include "Duskmere/GameData/DataDecoding.h"
#include "Duskmere/GameData/GameData.h"
#include "DuskmereTests/GameData/GameDataTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace duskmere {
namespace {

using quarn::JSONValue;

// A record with a nested record, a list of records and a dictionary.
struct Probe {
    struct Item {
        int64_t maxBuys = 0;
        static Item read(const data::Fields& f) { return {.maxBuys = f.required<int64_t>("maxBuys")}; }
    };
    float tileSizeM = 0;
    std::vector<Item> shop;
    std::map<std::string, std::string> colors;
    // May be left out of the JSON, but a value of the wrong type still fails: "split_count": "two"
    // is refused, not read as absent.
    std::optional<int64_t> splitCount;
    // Braced initializers run from top to bottom, so when several fields are bad the topmost one
    // here is the one reported.
    static Probe read(const data::Fields& f) {
        return {
            .tileSizeM = f.required<float>("tileSizeM"),
            .shop = f.required<std::vector<Item>>("shop"),
            .colors = f.required<std::map<std::string, std::string>>("colors"),
            .splitCount = f.optional<int64_t>("splitCount"),
        };
    }
};

// The file name is only a label here, since the text is passed in directly; it heads the expected
// messages. The decoded record is dropped.
std::string probeMessage(const std::string& text) {
    return test::thrownMessage([&] { GameData::decodeBytes<Probe>("probe.json", text); });
}

TEST(DataDecoding, SnakeCaseKeysConvertToFieldNames) {
    struct Case {
        const char* key;
        const char* field;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"tile_size_m", "tileSizeM"},
             {"accel_mps2", "accelMps2"},
             {"cooldown_s_upgraded", "cooldownSUpgraded"},
             {"TILE_SIZE_M", "tileSizeM"},
             {"tileSizeM", "tileSizeM"},
             {"Hp", "Hp"},
             {"move__speed", "moveSpeed"},
             {"_private_key_", "_privateKey_"},
             {"__", "__"},
             {"phase_1", "phase1"},
             {"gr\u00d6\u00dfe_wert", "gr\u00f6\u00dfeWert"},
             {"\u212a_size", "kSize"}, // the Kelvin sign lower-cases to "k"
             {"", ""},
         }) {
        EXPECT_EQ(data::fieldName(c.key), c.field) << c.key;
        // A record's lookup finds the key under the field it converts to, and
        // under no other.
        JSONValue object = quarn::JSONObject{{c.key, 1}};
        data::Fields fields(object, nullptr);
        // Compares pointers, so the lookup must return the very member held by the object, not an
        // equal value.
        EXPECT_EQ(fields.find(c.field), object.member(c.key)) << c.key;
        EXPECT_EQ(fields.find(std::string(c.field) + "x"), nullptr) << c.key;
        // Tries a prefix of the name, "tile" for "tileSizeM", to catch a lookup that stops
        // comparing early. Names shorter than two bytes are left out because half their length is
        // 0, and the empty prefix would equal the name in the "" row.
        if (std::strlen(c.field) > 1) {
            EXPECT_EQ(fields.find(std::string(c.field).substr(0, std::strlen(c.field) / 2)), nullptr) << c.key;
        }
    }
}

TEST(DataDecoding, FieldKeysConvertWhileDictionaryKeysStayAsWritten) {
    // "note_for_tools" matches no field of the record, and the decode must succeed regardless.
    Probe probe = GameData::decodeBytes<Probe>(
        "probe.json", R"({"TILE_SIZE_M": 2, "shop": [{"max_buys": 3}], "colors": {"crystal_glow": "#fff000", "zone2": "x"},
                          "note_for_tools": true})");
    EXPECT_EQ(probe.tileSizeM, 2.0f);
    ASSERT_EQ(probe.shop.size(), 1u);
    EXPECT_EQ(probe.shop[0].maxBuys, 3);
    // Converted keys would give "crystalGlow" here.
    EXPECT_EQ(probe.colors, (std::map<std::string, std::string>{{"crystal_glow", "#fff000"}, {"zone2", "x"}}));
    EXPECT_FALSE(probe.splitCount);

    // The key written as the field wins over a snake-case spelling of it.
    EXPECT_EQ(GameData::decodeBytes<Probe>("probe.json",
                                           R"({"tile_size_m": 1, "tileSizeM": 4, "shop": [], "colors": {}})")
                  .tileSizeM,
              4.0f);
}

TEST(DataDecoding, FailuresNameTheFileThePathAndTheField) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Paths use the converted field name and count list positions from 0, so the third shop item
    // is "shop.[2]". A missing key is reported at the record that lacks it, a null at the key
    // itself. The 1e39 row is valid JSON but lies beyond the largest 32-bit float, about 3.4e38.
    for (const Case& c : std::initializer_list<Case>{
             {"[]", "probe.json: wrong type at <root>: Expected to decode a JSON object but found a JSON array "
                    "instead."},
             {R"({"shop": [], "colors": {}})", "probe.json: missing key 'tileSizeM' at <root>"},
             {R"({"tile_size_m": null, "shop": [], "colors": {}})", "probe.json: missing value at tileSizeM"},
             {R"({"tile_size_m": 1, "shop": [{"max_buys": 1}, {"max_buys": 2}, {"max_buys": "3"}], "colors": {}})",
              "probe.json: wrong type at shop.[2].maxBuys: Expected to decode an integer but found a string instead."},
             {R"({"tile_size_m": 1, "shop": [{"max_buys": 1}, {}], "colors": {}})",
              "probe.json: missing key 'maxBuys' at shop.[1]"},
             {R"({"tile_size_m": 1, "shop": [{"max_buys": 2.5}], "colors": {}})",
              "probe.json: wrong type at shop.[0].maxBuys: Parsed JSON number <2.5> does not fit in a 64-bit integer."},
             {R"({"tile_size_m": 1, "shop": [], "colors": {"crystal_glow": 7}})",
              "probe.json: wrong type at colors.crystal_glow: Expected to decode a string but found a number instead."},
             {R"({"tile_size_m": 1e39, "shop": [], "colors": {}})",
              "probe.json: wrong type at tileSizeM: Parsed JSON number <1e+39> does not fit in a 32-bit float."},
             {R"({"tile_size_m": "inf", "shop": [], "colors": {}})",
              "probe.json: wrong type at tileSizeM: Expected to decode a number but found a string instead."},
             {R"({"tile_size_m": 1, "shop": [], "colors": {}, "split_count": "two"})",
              "probe.json: wrong type at splitCount: Expected to decode an integer but found a string instead."},
         })
        EXPECT_EQ(probeMessage(c.text), c.message) << c.text;

    // The text ends before the value. Only the start of the message is compared, leaving the byte
    // position and what follows it open.
    std::string invalid = probeMessage(R"({"tile_size_m": )");
    EXPECT_TRUE(invalid.starts_with("probe.json: invalid JSON (The given data was not valid JSON.) JSON at byte "))
        << invalid;
}

TEST(DataDecoding, PathsWritePositionsInBracketsAndTheTopAsRoot) {
    using quarn::CodingKey;
    EXPECT_EQ(GameData::path({}), "<root>");
    EXPECT_EQ(GameData::path({CodingKey("shop"), CodingKey::index(2)}), "shop.[2]");
    // Keys are joined as given, with no conversion: "zone_2" keeps its underscore.
    EXPECT_EQ(GameData::path({CodingKey("maps"), CodingKey("zone_2"), CodingKey("exits"), CodingKey::index(0),
                              CodingKey("arriveAt")}),
              "maps.zone_2.exits.[0].arriveAt");
}

} // namespace
} // namespace duskmere

/*
 * Checks how tuning.json becomes a Tuning record, and the exact message when it cannot. The tests
 * take the fixture's JSON tree, change or remove single values, and turn it back into text, so
 * that decoding runs from bytes as it would for a file. decodeTuning gives the record and
 * tuningMessage the error, whose path is spelled with field names even where the file uses
 * snake_case keys. Since the messages are compared whole, a renamed field or a reworded error has
 * to be changed here too.
 */
#include "Duskmere/GameData/GameData.h"
#include "Duskmere/GameData/Tuning.h"
#include "DuskmereTests/GameData/GameDataTestSupport.h"

#include <gtest/gtest.h>

namespace duskmere {
namespace {

using quarn::JSONArray;
using quarn::JSONObject;
using quarn::JSONValue;

// Writes the tree out as text and decodes that, so the parser is covered along with the field
// mapping. The name passed in is the prefix of the error messages.
Tuning decodeTuning(const JSONValue& tree) {
    return GameData::decodeBytes<Tuning>("tuning.json", quarn::AssetJSON::text(tree));
}

// For trees that are expected to fail: the decoded record is thrown away and only the exception's
// text is returned.
std::string tuningMessage(const JSONValue& tree) {
    return test::thrownMessage([&] { decodeTuning(tree); });
}

// Every key of the tree written as its field name (the tuning file has no
// dictionaries).
JSONValue camelCased(const JSONValue& value) {
    // Arrays have no keys of their own but can hold objects, as the shop and the sword's combo do,
    // so the walk goes through their elements and keeps their order.
    if (const JSONArray* array = value.asArray()) {
        JSONArray out;
        for (const JSONValue& element : *array) out.push_back(camelCased(element));
        return out;
    }
    if (const JSONObject* object = value.asObject()) {
        JSONObject out;
        // Only the key is renamed, for example "decay_per_s" to "decayPerS"; the value is walked
        // in turn, so nested sections are renamed as well.
        for (const quarn::JSONMember& member : *object) out.set(data::fieldName(member.key), camelCased(member.value));
        return out;
    }
    return value;
}

TEST(Tuning, ReadsEverySectionFromSnakeCaseKeys) {
    Tuning t = decodeTuning(test::fixtureJSON("tuning.json"));
    EXPECT_EQ(t.world.tileSizeM, 2.0f);
    EXPECT_EQ(t.world.gravityMps2, 9.0f); // written as 9
    EXPECT_EQ(t.world.pitRespawnDelayS, 0.8f);
    EXPECT_EQ(t.camera.shake.decayPerS, 4.0f);
    EXPECT_EQ(t.player.turnSpeedDegPerS, 720.0f);
    // Fatal, because combo[2] below would read past the end of a shorter list.
    ASSERT_EQ(t.player.sword.combo.size(), 3u);
    EXPECT_EQ(t.player.sword.combo[2].damage, 2);
    EXPECT_EQ(t.player.sword.moveSpeedMultWhileAttacking, 0.4f);
    EXPECT_EQ(t.player.shieldThrow.rangeMUpgraded, 10.0f);
    EXPECT_TRUE(t.player.shieldThrow.returnsOnWallHit);
    EXPECT_EQ(t.player.dash.cooldownSUpgraded, 0.45f);
    EXPECT_EQ(t.enemies.mossSlime.splitCount, std::optional<int64_t>(2));
    // Both slimes share the field, but only the larger one has a count; absence stays visible as
    // nullopt and does not become 0.
    EXPECT_EQ(t.enemies.mossSlimeMini.splitCount, std::nullopt);
    EXPECT_EQ(t.enemies.ruinWisp.swoopCooldownS, (std::vector<float>{2, 3.5f}));
    EXPECT_EQ(t.enemies.stoneSentinel.shardDrop, (std::vector<int64_t>{4, 8}));
    EXPECT_EQ(t.boss.crystalWyrm.phaseThresholdsHp, (std::vector<int64_t>{40, 20}));
    EXPECT_EQ(t.boss.crystalWyrm.phase2.backCrystalWeakpointStaggerS, 2.5f);
    EXPECT_EQ(t.boss.crystalWyrm.damageTakenMultOnWeakpoint, 2);
    EXPECT_EQ(t.economy.heartPickupDropChance, 0.15f);
    ASSERT_EQ(t.shop.size(), 3u);
    EXPECT_EQ(t.shop[1].id, "swift_step");
    EXPECT_EQ(t.shop[0].maxBuys, 2);
    EXPECT_EQ(t.puzzles.timedSwitchPairWindowS, 4.0f);

    // The same file with every key written as its field's name reads the same record.
    EXPECT_EQ(decodeTuning(camelCased(test::fixtureJSON("tuning.json"))), t);
}

TEST(Tuning, EveryKeyIsRequiredButTheSplitCount) {
    struct Case {
        // A list of paths, each a list of keys from the root down, so that one case can remove
        // several keys.
        std::vector<std::vector<std::string_view>> removed;
        const char* message;
    };
    // With two keys gone, the message names just the first to be missed: 'world' is reported, not
    // 'puzzles'. A key missing at the top level has <root> as its place.
    std::vector<Case> cases = {
        {{{"world"}, {"puzzles"}}, "tuning.json: missing key 'world' at <root>"},
        {{{"puzzles"}}, "tuning.json: missing key 'puzzles' at <root>"},
        {{{"camera", "shake", "decay_per_s"}}, "tuning.json: missing key 'decayPerS' at camera.shake"},
        {{{"boss", "crystal_wyrm", "phase3", "shockwave_damage"}},
         "tuning.json: missing key 'shockwaveDamage' at boss.crystalWyrm.phase3"},
        {{{"enemies", "moss_slime", "shard_drop"}}, "tuning.json: missing key 'shardDrop' at enemies.mossSlime"},
    };
    for (const Case& c : cases) {
        // Read anew for each case, so one case's removals do not leak into the next.
        JSONValue tree = test::fixtureJSON("tuning.json");
        for (auto path : c.removed) test::eraseAt(tree, path);
        EXPECT_EQ(tuningMessage(tree), c.message);
    }

    JSONValue tree = test::fixtureJSON("tuning.json");
    (*test::memberAt(tree, {"shop"}).asArray())[1].asObject()->erase("max_buys");
    // List elements appear in the path by their index from zero, so [1] is the second shop item.
    EXPECT_EQ(tuningMessage(tree), "tuning.json: missing key 'maxBuys' at shop.[1]");

    // The slime's split count alone may be absent or null; as a string it still fails.
    tree = test::fixtureJSON("tuning.json");
    test::memberAt(tree, {"enemies", "moss_slime", "split_count"}) = nullptr;
    EXPECT_EQ(decodeTuning(tree).enemies.mossSlime.splitCount, std::nullopt);
    // Replaces the null set above in the same tree. Being optional forgives a missing value, not
    // one of the wrong type.
    test::memberAt(tree, {"enemies", "moss_slime", "split_count"}) = "2";
    EXPECT_EQ(tuningMessage(tree), "tuning.json: wrong type at enemies.mossSlime.splitCount: Expected to decode an integer "
                                   "but found a string instead.");
}

TEST(Tuning, ValuesOfTheWrongKindFailWithTheirPath) {
    struct Case {
        std::vector<std::string_view> path;
        JSONValue value;
        const char* message;
    };
    // Nothing is converted to make it fit: 2.5 is not cut to 2, "2" is not read as a number and 1
    // does not stand for true. A null under a required key is a missing value, worded differently
    // from a missing key.
    std::vector<Case> cases = {
        {{"world", "pit_fall_damage"}, 2.5,
         "tuning.json: wrong type at world.pitFallDamage: Parsed JSON number <2.5> does not fit in a 64-bit integer."},
        {{"world", "tile_size_m"}, "2",
         "tuning.json: wrong type at world.tileSizeM: Expected to decode a number but found a string instead."},
        {{"player", "dash", "iframes"}, 1,
         "tuning.json: wrong type at player.dash.iframes: Expected to decode true or false but found a number instead."},
        {{"player", "sword", "combo"}, JSONObject{},
         "tuning.json: wrong type at player.sword.combo: Expected to decode a JSON array but found a JSON object "
         "instead."},
        {{"economy", "shard_values"}, nullptr, "tuning.json: missing value at economy.shardValues"},
    };
    for (const Case& c : cases) {
        JSONValue tree = test::fixtureJSON("tuning.json");
        test::memberAt(tree, c.path) = c.value;
        EXPECT_EQ(tuningMessage(tree), c.message);
    }
    // The root itself can have the wrong type, and is then named <root> in the path.
    EXPECT_EQ(tuningMessage(JSONArray{}),
              "tuning.json: wrong type at <root>: Expected to decode a JSON object but found a JSON array "
              "instead.");
}

TEST(Tuning, EmptyListsAndUnknownKeysLoad) {
    JSONValue tree = test::fixtureJSON("tuning.json");
    // The decoder sets no minimum length, so code that uses these lists has to cope with empty
    // ones.
    test::memberAt(tree, {"shop"}) = JSONArray{};
    test::memberAt(tree, {"player", "sword", "combo"}) = JSONArray{};
    test::memberAt(tree, {"boss", "crystal_wyrm", "phase_thresholds_hp"}) = JSONArray{};
    // Unknown keys are ignored both at the root and inside a section, even when they hold an
    // object, so notes can be kept in the file.
    tree.asObject()->set("comment", "tuned by hand");
    test::memberAt(tree, {"world"}).asObject()->set("note", JSONObject{{"any", 1}});
    Tuning t = decodeTuning(tree);
    EXPECT_TRUE(t.shop.empty());
    EXPECT_TRUE(t.player.sword.combo.empty());
    EXPECT_TRUE(t.boss.crystalWyrm.phaseThresholdsHp.empty());
    // A known value next to the unknown "note" key is still read.
    EXPECT_EQ(t.world.tileSizeM, 2.0f);
}

} // namespace
} // namespace duskmere

/*
 * Decodes dialogue and input map JSON through GameData::decodeBytes and checks the decoded values,
 * the exact error texts and the rules that pick what Lumen says. Faults are made by editing a
 * parsed fixture tree, which is turned back into text so that it takes the same path as a real
 * file. The condition and Lumen tests need no file: they build SaveData and DialogueFile values by
 * hand. Lumen's state lives in the save, so choosing a line and marking it said have to alternate
 * for the next choice to move on.
 */
#include "Duskmere/GameData/DialogueFile.h"
#include "Duskmere/GameData/GameData.h"
#include "Duskmere/GameData/InputMapFile.h"
#include "Duskmere/GameData/SaveData.h"
#include "DuskmereTests/GameData/GameDataTestSupport.h"

#include <gtest/gtest.h>

namespace duskmere {
namespace {

using quarn::JSONValue;

// Turns the tree back into text so that edited trees go through the byte decoder too. The name
// passed here is the prefix of the error messages expected below.
DialogueFile decodeDialogue(const JSONValue& tree) {
    return GameData::decodeBytes<DialogueFile>("dialogue.json", quarn::AssetJSON::text(tree));
}

TEST(DialogueFile, ReadsEveryKeyAndKeepsTabletAndRelicNames) {
    DialogueFile d = decodeDialogue(test::fixtureJSON("dialogue.json"));
    ASSERT_EQ(d.lumen.size(), 4u);
    EXPECT_EQ(d.lumen[1].when, "relics>=1");
    EXPECT_EQ(d.tablets.at("zone1").size(), 2u);
    EXPECT_EQ(d.relicPickup.at("verdant"), "The moss remembers you.");
    EXPECT_EQ(d.bossDoorLocked, "The door holds {relics} of 3 relics.");
    EXPECT_EQ(d.ending.size(), 2u);

    JSONValue tree = test::fixtureJSON("dialogue.json");
    test::eraseAt(tree, {"ending"});
    EXPECT_EQ(test::thrownMessage([&] { decodeDialogue(tree); }), "dialogue.json: missing key 'ending' at <root>");
    // A fresh tree for the second fault, so that its message can come only from the missing
    // 'pages' and not from the erased 'ending'.
    tree = test::fixtureJSON("dialogue.json");
    (*test::memberAt(tree, {"lumen"}).asArray())[2].asObject()->erase("pages");
    // A list index appears in the path as its own step in brackets, counted from 0, so the third
    // line reads as lumen.[2].
    EXPECT_EQ(test::thrownMessage([&] { decodeDialogue(tree); }), "dialogue.json: missing key 'pages' at lumen.[2]");
}

// The progress a condition reads.
SaveData progress(int relics, int64_t shards, bool grapple, std::optional<std::vector<std::string>> visited = {}) {
    SaveData s;
    // The names are made up, since the conditions tested here compare only how many relics there
    // are: progress(2, ...) gives "relic0" and "relic1".
    for (int i = 0; i < relics; ++i) s.relics.push_back("relic" + std::to_string(i));
    s.shards = shards;
    s.hasGrapple = grapple;
    // Left out, the list stays absent rather than empty, so visited_zone1 is also tried on saves
    // that have no list at all.
    s.visitedMaps = std::move(visited);
    return s;
}

TEST(DialogueFile, ConditionsReadNamesAndNumbersExactlyAsWritten) {
    SaveData none = progress(0, 0, false);
    SaveData relic = progress(1, 5, false);
    SaveData both = progress(2, 12, true, std::vector<std::string>{"hub", "zone1"});
    struct Case {
        const char* condition;
        bool none, relic, both;
    };
    // Each condition runs against three saves: nothing, one relic with 5 shards, and two relics
    // with 12 shards, the grapple and two visited maps. The last row shows why three are needed:
    // the first save fails on its 0 shards, the second passes, and the third fails because it has
    // visited zone1.
    for (const Case& c : std::initializer_list<Case>{
             {"", true, true, true},
             {" && \t&&", true, true, true},
             {"always", true, true, true},
             {"never_heard_of", false, false, false},
             {"relics>=1", false, true, true},
             {"relics>=1&&has_grapple", false, false, true},
             {"  relics>=1 &&\thas_grapple  ", false, false, true},
             {"!has_grapple", true, true, false},
             {"! has_grapple", true, true, true}, // " has_grapple" is no name
             {"shards==0", true, false, false},
             {"shards==+5", false, true, false},
             {"shards>=-1", true, true, true},
             {"relics >= 2", true, true, true}, // both sides read as 0
             {"relics>=2==1", true, true, true}, // ">=" first: "2==1" is no number
             {"shards==12>=1", false, false, false}, // ">=" first: "shards==12" is no name
             {"relics>=99999999999999999999", true, true, true}, // no 64-bit number: 0
             {"visited_zone1", false, false, true},
             {"!visited_zone1&&shards>=5", false, true, false},
         }) {
        EXPECT_EQ(DialogueFile::conditionHolds(c.condition, none), c.none) << c.condition;
        EXPECT_EQ(DialogueFile::conditionHolds(c.condition, relic), c.relic) << c.condition;
        EXPECT_EQ(DialogueFile::conditionHolds(c.condition, both), c.both) << c.condition;
    }
}

TEST(DialogueFile, LumenSaysEachLineOnceThenFallsBackOnTheRepeatableOne) {
    DialogueFile d;
    d.lumen = {{"a", "always", {"A"}}, {"b", "relics>=1", {"B"}}, {"c", "always_repeatable", {"C"}}};
    SaveData s;
    // One conversation: choose, then record. Both the dialogue and the save are captured by
    // reference, so changes made between calls affect the next choice.
    auto talk = [&]() -> std::string {
        const DialogueFile::Line* line = d.chooseLumenLine(s);
        if (!line) return "(nothing)";
        DialogueFile::markSaid(*line, s);
        return line->id;
    };
    EXPECT_EQ(talk(), "a");
    EXPECT_EQ(talk(), "c");
    EXPECT_EQ(talk(), "c");
    // With a relic the condition of "b" starts to hold, and an unsaid line wins over the
    // repeatable one that was being said.
    s.relics.push_back("verdant");
    EXPECT_EQ(talk(), "b");
    EXPECT_EQ(talk(), "c");
    // The repeatable line is never recorded, the others once each.
    EXPECT_EQ(s.lumenLinesSeen, (std::vector<std::string>{"a", "b"}));

    // Without a repeatable line Lumen falls silent once the rest are said.
    d.lumen = {{"a", "always", {"A"}}, {"never", "shards>=100", {"N"}}};
    // Without a new save "a" would still count as said and the first talk would already find
    // nothing.
    s = SaveData();
    EXPECT_EQ(talk(), "a");
    EXPECT_EQ(talk(), "(nothing)");
}

TEST(InputMapFile, ReadsTheDeadZonesInEitherCaseAndNeedsAllThree) {
    InputMapFile snake = GameData::decodeBytes<InputMapFile>("input_map.json", test::fixtureText("input_map.json"));
    EXPECT_EQ(snake.deadzones.leftStick, 0.25f);
    EXPECT_EQ(snake.deadzones.rightStick, 0.3f);
    EXPECT_EQ(snake.deadzones.triggers, 0.5f);
    // The same values under camel case keys must compare equal to the fixture's.
    EXPECT_EQ(GameData::decodeBytes<InputMapFile>(
                  "input_map.json", R"({"deadzones": {"leftStick": 0.25, "rightStick": 0.3, "triggers": 0.5}})"),
              snake);
    EXPECT_EQ(test::thrownMessage([] {
                  GameData::decodeBytes<InputMapFile>("input_map.json",
                                                      R"({"deadzones": {"left_stick": 0.25, "right_stick": 0.3}})");
              }),
              "input_map.json: missing key 'triggers' at deadzones");
}

} // namespace
} // namespace duskmere

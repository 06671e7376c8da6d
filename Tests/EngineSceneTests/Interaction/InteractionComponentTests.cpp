/*
 * Checks how the interaction components and their event are written to and read from JSON, and how
 * item counts add up. The JSON tests pass values through the gameplaytest helpers and compare the
 * value, its keys or the text of the failure. The two components fill absent keys with defaults,
 * while the event cannot be read with a key missing. Item arithmetic and the editor's field hints
 * are tested directly on the components.
 */
#include "EngineSceneTests/Gameplay/GameplayJSON.h"

#include "EngineScene/Interaction/InteractEvent.h"
#include "EngineScene/Interaction/Interactable.h"
#include "EngineScene/Interaction/Interactor.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quarn {
namespace {

using namespace gameplaytest;

TEST(InteractionJSON, DefaultsFromAnEmptyObject) {
    Interactable usable = fromJSON<Interactable>("{}");
    EXPECT_EQ(usable, Interactable("", InteractionAction::use, true, 2.5f, {0, 0.5f, 0}, false));
    EXPECT_EQ(usable.uses, 0);
    EXPECT_EQ(fromJSON<Interactor>("{}"),
              Interactor(2.5f, 70, {0, 0, -1}, false, 1, "use", "pickUp", true, {}));

    Interactable chest("Loot", InteractionAction::pickUp, false, 4, {1, 2, 3}, true);
    // The constructor does not take this count, so it is set apart; it is the seventh key beside
    // the six constructor arguments.
    chest.uses = 3;
    EXPECT_EQ(roundTrip(chest), chest);
    EXPECT_EQ(keysOf(chest), (std::vector<std::string>{"action", "enabled", "focusOffset", "once", "prompt", "range",
                                                       "uses"}));
    Interactor hero(3, 180, {0, 0, 1}, true, 1.6f, "act", "grab", false, {{"coin", 12}, {"key", 0}});
    EXPECT_EQ(roundTrip(hero), hero);
    EXPECT_EQ(keysOf(hero).size(), 9u);
}

TEST(InteractionJSON, BadValuesNameTheirKey) {
    EXPECT_EQ(failureOf<Interactable>(R"({"action": "kick"})"),
              "Cannot initialize InteractionAction from invalid string value kick at 'action'");
    // Action names are case-sensitive: "use" is the default action's name, "Use" is refused.
    EXPECT_EQ(failureOf<Interactable>(R"({"action": "Use"})").find("at 'action'") != std::string::npos, true);
    EXPECT_EQ(failureOf<Interactable>(R"({"uses": 1.5})").find("at 'uses'") != std::string::npos, true);
    EXPECT_EQ(failureOf<Interactor>(R"({"items": {"coin": "many"}})"), "expected an integer at 'items.coin'");
    EXPECT_EQ(failureOf<Interactor>(R"({"forward": [0, 1]})"), "Expected vector with exactly 3 elements. at 'forward'");
}

TEST(InteractionJSON, EventsNeedEveryKey) {
    InteractEvent e(7, Entity(1, 0), Entity(2, 3), InteractionAction::pickUp, "Pick up coin", "picked up");
    EXPECT_EQ(roundTrip(e), e);
    JSONValue tree = AssetJSON::value(e);
    for (const std::string& key : keysOf(e)) {
        // A fresh copy for each key keeps the others present, so the error can only name the one
        // erased.
        JSONValue without = tree;
        without.asObject()->erase(key);
        EXPECT_EQ(failureOf<InteractEvent>(AssetJSON::text(without)), "missing field '" + key + "'");
    }
    EXPECT_EQ(keysOf(e).size(), 6u);
    JSONValue badAction = tree;
    badAction.asObject()->set("action", "push");
    EXPECT_NE(failureOf<InteractEvent>(AssetJSON::text(badAction)), "(decoded)");
}

TEST(Interactor, CountsAndItemsAddWithSaturation) {
    Interactor hero;
    EXPECT_EQ(hero.count("coin"), 0);
    addItem(hero.items, "key", 0);
    // A count of 0 cannot tell an absent item from one held with 0, so presence has to be asked
    // separately.
    EXPECT_TRUE(hero.items.contains("key")) << "added with 0, present with 0";
    EXPECT_EQ(hero.count("key"), 0);
    addItem(hero.items, "coin", 5);
    // 5 + INT64_MAX would overflow, so the sum stops at INT64_MAX; "debt" does the same at the
    // lower end.
    addItem(hero.items, "coin", INT64_MAX);
    EXPECT_EQ(hero.count("coin"), INT64_MAX);
    addItem(hero.items, "debt", INT64_MIN);
    addItem(hero.items, "debt", -1);
    EXPECT_EQ(hero.count("debt"), INT64_MIN);
    // The addition starts from the clamped count, not from the true sum: the 5 cut off earlier is
    // gone, which leaves INT64_MAX - 10.
    addItems(hero.items, {{"coin", -10}, {"gem", 2}});
    EXPECT_EQ(hero.count("coin"), INT64_MAX - 10);
    EXPECT_EQ(hero.count("gem"), 2);
}

TEST(InteractionJSON, EditorHints) {
    FieldHintTable usable = Interactable::fieldHints();
    EXPECT_EQ(usable.at("uses"), (FieldHints{.readOnly = true, .tooltip = "Times it was used"}));
    EXPECT_EQ(usable.at("range"), rangeHints(0, 50, 0.1, "Meters from the interactor (also limited by the interactor's range)"));
    EXPECT_EQ(usable.count("enabled"), 0u);
    FieldHintTable hero = Interactor::fieldHints();
    EXPECT_EQ(hero.at("maxAngle").range, (std::pair<double, double>{0, 180}));
    EXPECT_EQ(hero.count("showPrompt"), 0u);
    for (const auto& [field, hints] : hero) EXPECT_FALSE(hints.hidden || hints.color || hints.displayName) << field;
}

} // namespace
} // namespace quarn

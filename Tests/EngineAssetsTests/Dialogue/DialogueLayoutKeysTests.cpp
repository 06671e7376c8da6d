/*
 * Checks the link between a dialogue's running state and the UI layout that shows it. A state
 * becomes a fixed set of named values for widgets to bind to, and in the other direction the event
 * name of a button becomes an option index. The same names serve to find what a layout lacks, and
 * the built-in dialogue layout has to come out with nothing missing. Whole key sets are compared,
 * so a key that is added or lost in just one state fails the test.
 */
#include "EngineAssets/Dialogue/DialogueLayoutKeys.h"
#include "EngineAssets/UIBuild/UIBuild.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace dialogue_layout_keys_test {

// A std::map iterates in key order, so the result is already sorted and has to be compared with a
// sorted list.
std::vector<std::string> keysOf(const std::map<std::string, JSONValue>& values) {
    std::vector<std::string> keys;
    for (const auto& entry : values) keys.push_back(entry.first);
    return keys;
}

// Takes a copy, because the key list it is given is shared and has an order of its own that
// another test checks.
std::vector<std::string> sorted(std::vector<std::string> keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Indices count from 0 and the texts from 1, so index 0 is "option 1".
DialogueChoices choicesOf(int count) {
    DialogueChoices c{"ask", "npc", std::nullopt, "Pick", {}};
    for (int i = 0; i < count; ++i)
        c.options.push_back(DialogueOption{i, i, "option " + std::to_string(i + 1), "", "next"});
    return c;
}


TEST(DialogueLayoutKeys, NamesAndChoiceEvents) {
    const std::vector<std::string>& all = DialogueLayoutKeys::allValueKeys();
    // Nine general keys plus two for each of the nine options: 9 + 2 * 9 = 27.
    ASSERT_EQ(all.size(), 27u);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 11),
              (std::vector<std::string>{"speaker", "speakerColor", "text", "portrait", "hasPortrait", "isLine",
                                        "isChoice", "active", "choiceCount", "choice1", "hasChoice1"}));
    EXPECT_EQ(all.back(), "hasChoice9");
    // Building a name has no range check, unlike reading an event, which accepts 1 to 9 only.
    EXPECT_EQ(DialogueLayoutKeys::choice(12), "choice12");
    EXPECT_EQ(DialogueLayoutKeys::hasChoice(0), "hasChoice0");

    // Events count from 1 and indices from 0, so choice1 gives 0 and choice9 gives 8. A leading
    // zero is accepted, which makes choice03 index 2. Spaces, a sign, a capital or a missing
    // number give nullopt, and so does a number out of range.
    const std::pair<const char*, std::optional<int64_t>> events[] = {
        {"choice1", 0},          {"choice9", 8},         {"choice03", 2},         {"choice10", std::nullopt},
        {"choice0", std::nullopt}, {"choicex", std::nullopt}, {"choice", std::nullopt}, {"continue", std::nullopt},
        {"choice 1", std::nullopt}, {"choice1 ", std::nullopt}, {"choice-1", std::nullopt}, {"Choice1", std::nullopt},
    };
    for (const auto& [event, index] : events) EXPECT_EQ(DialogueLayoutKeys::choiceIndex(event), index) << event;
}

TEST(DialogueLayoutKeys, ValuesHoldExactlyTheKeysForEveryState) {
    DialogueSpeaker npc{"npc", "", "Art/npc.png", "#FF0000"};
    const DialogueLine withRecord{"l", "npc", npc, "Hello", "", true};
    const DialogueLine withoutRecord{"l", "ghost", std::nullopt, "Boo", "", false};
    const DialogueChoices twelve = choicesOf(12);
    // One state of each kind, with a line both with and without a speaker record. Twelve options
    // are more than there are keys for, and must not add any.
    const std::vector<DialogueRunner::State> states{DialogueRunner::Idle{}, DialogueRunner::Finished{}, withRecord,
                                                    withoutRecord, twelve};
    const std::vector<std::string> expectedKeys = sorted(DialogueLayoutKeys::allValueKeys());
    EXPECT_EQ(keysOf(DialogueLayoutKeys::values(nullptr)), expectedKeys);
    for (const DialogueRunner::State& state : states)
        EXPECT_EQ(keysOf(DialogueLayoutKeys::values(&state)), expectedKeys) << state.index();

    const auto blank = DialogueLayoutKeys::values(nullptr);
    EXPECT_EQ(blank.at("text"), JSONValue(""));
    EXPECT_EQ(blank.at("active"), JSONValue(false));
    EXPECT_EQ(blank.at("choiceCount"), JSONValue(0));
    // A text argument replaces the text even in a blank state.
    EXPECT_EQ(DialogueLayoutKeys::values(nullptr, "typed").at("text"), JSONValue("typed"));

    // values() takes a pointer to the variant, so the line needs a State object to point to.
    const DialogueRunner::State line = withRecord;
    auto shown = DialogueLayoutKeys::values(&line);
    EXPECT_EQ(shown.at("speaker"), JSONValue("npc"));  // an empty name shows the id
    EXPECT_EQ(shown.at("speakerColor"), JSONValue("#FF0000"));
    EXPECT_EQ(shown.at("portrait"), JSONValue("Art/npc.png"));
    EXPECT_EQ(shown.at("hasPortrait"), JSONValue(true));
    EXPECT_EQ(shown.at("isLine"), JSONValue(true));
    EXPECT_EQ(shown.at("isChoice"), JSONValue(false));
    EXPECT_EQ(shown.at("text"), JSONValue("Hello"));
    EXPECT_EQ(DialogueLayoutKeys::values(&line, "Hel").at("text"), JSONValue("Hel"));
    // The portrait callback decides the portrait and whether there is one.
    auto none = DialogueLayoutKeys::values(&line, std::nullopt, [](const DialogueSpeaker&) { return std::string(); });
    EXPECT_EQ(none.at("hasPortrait"), JSONValue(false));

    // Without a speaker record there is nothing to pass to the callback, so it must not run. The
    // speaker's id stands in for the name and the portrait stays empty.
    int calls = 0;
    const DialogueRunner::State ghost = withoutRecord;
    auto noRecord = DialogueLayoutKeys::values(&ghost, std::nullopt, [&](const DialogueSpeaker&) {
        ++calls;
        return std::string("x");
    });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(noRecord.at("speaker"), JSONValue("ghost"));
    EXPECT_EQ(noRecord.at("portrait"), JSONValue(""));

    const DialogueRunner::State choices = twelve;
    auto options = DialogueLayoutKeys::values(&choices);
    // The count covers all twelve options, although only the first nine have keys.
    EXPECT_EQ(options.at("choiceCount"), JSONValue(12));
    EXPECT_EQ(options.at("text"), JSONValue("Pick"));
    EXPECT_EQ(options.at("active"), JSONValue(true));
    EXPECT_EQ(options.at("choice1"), JSONValue("option 1"));
    EXPECT_EQ(options.at("choice9"), JSONValue("option 9"));
    EXPECT_EQ(options.at("hasChoice9"), JSONValue(true));
    EXPECT_EQ(options.count("choice10"), 0u);

    const DialogueRunner::State two = choicesOf(2);
    auto few = DialogueLayoutKeys::values(&two);
    EXPECT_EQ(few.at("hasChoice2"), JSONValue(true));
    // An unused option keeps its keys, with false and an empty text, so a widget bound to it still
    // finds a value.
    EXPECT_EQ(few.at("hasChoice3"), JSONValue(false));
    EXPECT_EQ(few.at("choice3"), JSONValue(""));
}

TEST(DialogueLayoutKeys, TheDefaultLayoutHasEverythingAndAnEmptyOneNothing) {
    const UIBuild layout = UIBuild::dialogue();
    EXPECT_TRUE(DialogueLayoutKeys::problems(layout).empty());
    EXPECT_TRUE(layout.validate().empty());
    EXPECT_EQ(layout.widgets.size(), 13u);
    EXPECT_EQ(layout.size, vec2(1280, 720));
    EXPECT_EQ(layout.scaleMode, UIBuildScaleMode::none);
    // The layout sends four option events, fewer than the nine that have keys. It still has no
    // problems, as a single option event is enough.
    EXPECT_EQ(layout.events(),
              (std::vector<std::string>{"choice1", "choice2", "choice3", "choice4", "continue"}));
    // One option button shows how the names work together: the placeholder fills in its text, and
    // hasChoice3 hides it while there are fewer than three options.
    const std::optional<UIBuildWidget> third = layout.widget("choice3");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->text, "3. {choice3}");
    EXPECT_EQ(third->visibleWhen, "hasChoice3");
    EXPECT_EQ(third->parent, "choices");
    EXPECT_EQ(layout.widget("dialogue")->offset, vec2(0, 24));
    EXPECT_EQ(layout.values.at("choice2"), JSONValue("Goodbye."));
    // Writing and decoding must give back an equal layout, so nothing in it may be lost in the
    // file format.
    EXPECT_EQ(AssetJSON::decodeFile<UIBuild>(layout.fileData()), layout);

    EXPECT_EQ(DialogueLayoutKeys::problems(UIBuild{}),
              (std::vector<std::string>{
                  "no widget shows 'text' (bind a label to it or write {text})",
                  "no button sends 'choice1'\u2026 (options can only be picked with the number keys)",
                  "no button sends 'continue' (lines continue on a click on a panel, Enter or Space)"}));

    // Any one of the nine option events will do; "text" may come from a placeholder.
    UIBuild partial;
    UIBuildWidget label;
    label.id = "l";
    label.type = UIBuildWidgetType::label;
    label.text = "{text}";
    UIBuildWidget pick;
    pick.id = "b";
    pick.type = UIBuildWidgetType::button;
    pick.event = "choice7";
    partial.widgets = {label, pick};
    // The label and the button settle two of the three problems, which leaves only the missing
    // continue event.
    EXPECT_EQ(DialogueLayoutKeys::problems(partial),
              std::vector<std::string>{
                  "no button sends 'continue' (lines continue on a click on a panel, Enter or Space)"});
}

} // namespace dialogue_layout_keys_test

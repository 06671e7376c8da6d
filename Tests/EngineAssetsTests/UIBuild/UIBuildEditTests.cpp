/*
 * Exercises UIBuildEdit, a set of optional changes that is read from JSON and applied to a layout
 * as a whole. The helper edited decodes a text and applies it to a const layout, so tests compare
 * the returned layout with the untouched start. Most tests share editLayout, whose widgets refer
 * to each other by id through parents, navigation and focus. The order of steps matters and is
 * tested: removals come before additions, updates run in id order, and a failure in a late step
 * discards the earlier ones.
 */
#include "EngineAssets/UIBuild/UIBuild.h"
#include "EngineAssets/UIBuild/UIBuildEdit.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

using namespace quarn;

namespace {

// The menu template with a nested row, a child written under the title
// label, an outside widget, and navigation that names the menu's widgets.
UIBuild editLayout() {
    // Tests below rely on positions in this layout: widgets[1] must stay the title, and the
    // widgets added here must follow those of the template.
    UIBuild layout = UIBuild::menu();
    UIBuildWidget row;
    row.id = "row";
    row.type = UIBuildWidgetType::hstack;
    row.parent = "menu";
    layout.widgets.push_back(row);
    UIBuildWidget badge;
    badge.id = "badge";
    badge.type = UIBuildWidgetType::label;
    // An edit would refuse this parent, since a label can't hold widgets, so the badge is pushed
    // in directly. It shows that removing and renaming follow the parent id even where the parent
    // is not a container.
    badge.parent = "title";
    layout.widgets.push_back(badge);
    UIBuildWidget outside;
    outside.id = "outside";
    outside.type = UIBuildWidgetType::button;
    // These two fields point into the menu from a widget outside it, so removing or renaming menu
    // widgets has to reach widgets that are not themselves edited.
    outside.navUp = "quit";
    outside.navDown = "title";
    layout.widgets.push_back(outside);
    layout.navigation = {"title", "play", "quit", "outside"};
    layout.focus = "title";
    return layout;
}

// Two kinds of error can leave here: DecodingError when the text does not read as an edit, before
// anything is applied, and UIBuildError when the edit does not fit the layout.
UIBuild edited(const UIBuild& layout, std::string_view json) {
    return layout.applying(AssetJSON::decodeFile<UIBuildEdit>(json));
}

std::vector<std::string> ids(const UIBuild& layout) {
    std::vector<std::string> found;
    for (const UIBuildWidget& w : layout.widgets) found.push_back(w.id);
    return found;
}

using IDs = std::vector<std::string>;

} // namespace

TEST(UIBuildEdit, JSONFormKeepsOnlyPresentFields) {
    UIBuildEdit edit = AssetJSON::decodeFile<UIBuildEdit>(
        R"({"theme": null, "focus": "play", "size": [2, 3], "unknown": 1,
            "moveWidgets": [{"id": "a"}, {"id": "b", "parent": "", "index": -1}]})");
    EXPECT_FALSE(edit.theme);
    EXPECT_EQ(edit.focus, "play");
    ASSERT_TRUE(edit.size);
    EXPECT_EQ(*edit.size, vec2(2, 3));
    ASSERT_TRUE(edit.moveWidgets);
    // A move without a parent differs from one whose parent is empty: the first keeps the widget
    // under its current parent, the second takes it to the top level. Encoding must therefore
    // leave an unset parent out and not write it as "".
    EXPECT_EQ((*edit.moveWidgets)[0], (UIBuildMove{"a"}));
    EXPECT_EQ((*edit.moveWidgets)[1], (UIBuildMove{"b", "", -1}));
    EXPECT_EQ(AssetJSON::decodeFile<UIBuildEdit>(AssetJSON::encode(edit)), edit);
    EXPECT_EQ(AssetJSON::value(UIBuildEdit{}), JSONValue(JSONObject{}));
    EXPECT_EQ(AssetJSON::value(UIBuildMove{"a"}), JSONValue(JSONObject{{"id", JSONValue("a")}}));

    // Wrong kinds, a move without its id and sample values too deep to write
    // back fail reading.
    std::string deep(600, '[');
    deep += std::string(600, ']');
    const std::vector<std::string> bad{R"({"updateWidgets": 3})", R"({"moveWidgets": [{"parent": "a"}]})",
                                       R"({"fontSize": "big"})", R"({"addWidgets": [{"type": "gizmo"}]})",
                                       R"({"values": {"v": )" + deep + "}}"};
    for (const std::string& text : bad)
        EXPECT_THROW((void)AssetJSON::decodeFile<UIBuildEdit>(text), DecodingError) << text;
}

TEST(UIBuildEdit, FailuresNameTheFirstProblemAndChangeNothing) {
    const UIBuild layout = editLayout();
    const std::string before = layout.fileData();
    struct Case {
        std::string_view edit;
        std::string message;
    };
    // Missing ids to remove are gathered into one message in the order given, while unknown fields
    // are sorted, so "wdth", "colour" is reported as "colour, wdth". An added widget without an id
    // is named by its type, as in "label: ...". Added widgets are checked one after another, so a
    // parent from the same edit must come before its children.
    const Case cases[] = {
        {R"({"removeWidgets": ["play", "nope", "gone"]})", "No widget nope, gone"},
        {R"({"updateWidgets": {"title": "x"}})", "updateWidgets[title] must be an object of fields"},
        {R"({"updateWidgets": {"title": {"wdth": 1, "colour": 2, "text": "ok"}}})",
         "title: unknown field colour, wdth"},
        {R"({"updateWidgets": {"title": {"id": ""}}})", "title: the id '' is empty or taken"},
        {R"({"updateWidgets": {"title": {"id": "play"}}})", "title: the id 'play' is empty or taken"},
        // Renames run in id order: the second one finds x taken.
        {R"({"updateWidgets": {"quit": {"id": "x"}, "options": {"id": "x"}}})", "quit: the id 'x' is empty or taken"},
        {R"({"updateWidgets": {"menu": {"parent": "row"}}})", "menu can't go inside itself"},
        {R"({"updateWidgets": {"play": {"parent": "title"}}})",
         "play: 'title' is a label, which can't hold widgets"},
        {R"({"updateWidgets": {"play": {"parent": "nowhere"}}})", "play: no parent widget 'nowhere'"},
        {R"({"updateWidgets": {"nope": {}}})", "No widget nope"},
        {R"({"moveWidgets": [{"id": "menu", "parent": "menu"}]})", "menu can't go inside itself"},
        {R"({"moveWidgets": [{"id": "nope"}]})", "No widget nope"},
        {R"({"addWidgets": [{"id": "a", "type": "label", "parent": "later"}, {"id": "later", "type": "panel"}]})",
         "a: no parent widget 'later'"},
        {R"({"addWidgets": [{"type": "label", "parent": "play"}]})",
         "label: 'play' is a button, which can't hold widgets"},
        {R"({"bindings": {"title": "t", "nope": "x"}})", "No widget nope"},
        // A later step failing undoes the earlier ones.
        {R"({"removeWidgets": ["quit"], "theme": "dark", "bindings": {"quit": "q"}})", "No widget quit"},
    };
    for (const Case& c : cases) {
        try {
            (void)edited(layout, c.edit);
            ADD_FAILURE() << "no error for " << c.edit;
        } catch (const UIBuildError& error) {
            EXPECT_EQ(error.description(), c.message) << c.edit;
        }
    }
    EXPECT_EQ(layout.fileData(), before);

    // A field of the wrong form fails with the reading error's description.
    try {
        (void)edited(layout, R"({"updateWidgets": {"title": {"width": "wide"}}})");
        ADD_FAILURE() << "no error for a text width";
    } catch (const UIBuildError& error) {
        // A result of 0 from rfind with position 0 means the text starts with "title: ". The rest
        // of the message comes from the decoder, so just the prefix and the field's name are
        // checked.
        EXPECT_EQ(std::string(error.what()).rfind("title: ", 0), 0u) << error.what();
        EXPECT_NE(std::string(error.what()).find("width"), std::string::npos) << error.what();
    }

    // The single operations leave the layout as it was when they throw.
    UIBuild inPlace = editLayout();
    // applying is called on a const layout and can't show a half-finished change, so the
    // operations that modify a layout in place are called directly. The id "play" is taken, and
    // row sits inside menu, so both calls must throw and leave the bytes as they were.
    EXPECT_THROW(inPlace.update("title", {{"id", JSONValue(std::string("play"))}}), UIBuildError);
    EXPECT_THROW(inPlace.move("menu", std::string("row"), 0), UIBuildError);
    EXPECT_EQ(inPlace.fileData(), before);
}

TEST(UIBuildEdit, RemovalTakesSubtreesAndEveryReferenceToThem) {
    const UIBuild layout = editLayout();
    // An edit with no fields and one with an empty removal list both give back an equal layout.
    EXPECT_EQ(edited(layout, "{}"), layout);
    EXPECT_EQ(edited(layout, R"({"removeWidgets": []})"), layout);

    UIBuild removed = edited(layout, R"({"removeWidgets": ["menu"]})");
    // The badge sits under the title, which sits under the menu.
    EXPECT_EQ(ids(removed), (IDs{"outside"}));
    // Four navigation names shrink to the one that still exists. The focus and the surviving
    // widget's own links are emptied, because they named widgets that went with the menu.
    EXPECT_EQ(removed.navigation, (IDs{"outside"}));
    EXPECT_EQ(removed.focus, "");
    EXPECT_EQ(removed.widgets[0].navUp, "");
    EXPECT_EQ(removed.widgets[0].navDown, "");
}

TEST(UIBuildEdit, AddedWidgetsGetFreeIDs) {
    const UIBuild layout = editLayout();
    // Removal runs first, so the new play keeps its id.
    UIBuild replaced = edited(layout, R"({"removeWidgets": ["play"], "addWidgets": [{"id": "play", "type": "label"}]})");
    EXPECT_EQ(replaced.widgets.back().id, "play");
    EXPECT_EQ(replaced.widgets.back().type, UIBuildWidgetType::label);

    // A taken id gets a number starting at 2, so the second play becomes play2. Widgets without an
    // id take their type's name by the same rule: button is free for the first, and the next
    // becomes button2. The box is listed before inBox because a parent must exist when its child
    // is added.
    UIBuild added = edited(layout, R"({"addWidgets": [{"id": "play", "type": "button"},
        {"type": "button", "parent": "row"}, {"type": "button", "parent": "row"},
        {"id": "box", "type": "panel"}, {"id": "inBox", "type": "label", "parent": "box"}]})");
    IDs expected = ids(layout);
    for (const char* id : {"play2", "button", "button2", "box", "inBox"}) expected.push_back(id);
    EXPECT_EQ(ids(added), expected);
    EXPECT_EQ(added.widget("button2")->parent, "row");
}

TEST(UIBuildEdit, UpdatesReadFieldsBackAndRenamesFollowTheID) {
    UIBuild layout = editLayout();
    UIBuild changed = edited(layout, R"({"updateWidgets": {"title": {"text": "Hi", "width": 200}}})");
    // Starting from a copy of the old widget and changing two fields proves that an update merges
    // into the widget: every field it does not name keeps its value.
    UIBuildWidget expected = *layout.widget("title");
    expected.text = "Hi";
    expected.width = 200;
    EXPECT_EQ(*changed.widget("title"), expected);
    // Null returns a field to its default.
    EXPECT_EQ(edited(changed, R"({"updateWidgets": {"title": {"text": null}}})").widget("title")->text, "");

    // The placeholder spells the same word as the widget's id, and so does its bind. A rename that
    // replaced each matching text, not just references to widgets, would be caught by this.
    layout.widgets[1].text = "{title}";
    UIBuild renamed = edited(layout, R"({"updateWidgets": {"title": {"id": "heading"}}})");
    EXPECT_EQ(renamed.widgets[1].id, "heading");
    EXPECT_EQ(renamed.widget("badge")->parent, "heading");
    EXPECT_EQ(renamed.navigation, (IDs{"heading", "play", "quit", "outside"}));
    EXPECT_EQ(renamed.focus, "heading");
    EXPECT_EQ(renamed.widget("outside")->navDown, "heading");
    // Values, bindings and texts keep naming the value key.
    EXPECT_EQ(renamed.widgets[1].bind, "title");
    EXPECT_EQ(renamed.widgets[1].text, "{title}");

    // Renames chain: each update sees the ones before it, in id order.
    UIBuild chained = edited(layout, R"({"updateWidgets": {"quit": {"id": "stop"}, "title": {"id": "quit"}}})");
    // Quit comes before title in id order, so it turns into stop first and frees its id for the
    // title. At that point navUp already says stop, so the second rename does not touch it and
    // changes navDown from title to quit. In the other order the title would find quit taken.
    EXPECT_EQ(chained.widgets[1].id, "quit");
    // An event is a name of its own and not a reference to a widget, so it stays "quit" after the
    // widget is renamed.
    EXPECT_EQ(chained.widget("stop")->event, "quit");
    EXPECT_EQ(chained.widget("outside")->navUp, "stop");
    EXPECT_EQ(chained.widget("outside")->navDown, "quit");
    EXPECT_EQ(chained.navigation, (IDs{"quit", "play", "stop", "outside"}));

    // With an id written twice, renaming the first leaves the second as the
    // widget of that id.
    UIBuild twice = AssetJSON::decodeFile<UIBuild>(
        R"({"widgets": [{"id": "a", "type": "panel"}, {"id": "a", "type": "label"}, {"id": "c", "type": "label"}]})");
    try {
        (void)edited(twice, R"({"updateWidgets": {"a": {"id": "z"}, "c": {"parent": "a"}}})");
        ADD_FAILURE() << "the label took a child";
    } catch (const UIBuildError& error) {
        // A lookup that still led to the renamed panel would accept the parent. Getting this
        // message proves that "a" now finds the label, even though both steps belong to the same
        // edit.
        EXPECT_STREQ(error.what(), "c: 'a' is a label, which can't hold widgets");
    }
}

TEST(UIBuildEdit, DocumentFieldsAreStoredWithinTheirRanges) {
    UIBuild layout = editLayout();
    // These fields are set beforehand so that clearing them can be seen; on a fresh layout an
    // unset safeArea would prove nothing.
    layout.safeArea = 8;
    layout.colors = {{"accent", "#ff0000"}};
    layout.show = UIBuildTransition{};
    UIBuild changed = edited(layout, R"({"size": [0, 600], "fontSize": -3, "safeArea": -1, "theme": " Dark",
        "navigation": [" play ", "", "\tquit"], "focus": " play ", "bindings": {"title": " hp "},
        "values": {"title": null, "missing": null, "score": 3}, "colors": {"accent": "", "text": "#fff"},
        "scaleMode": "fit", "show": {"kind": "none"}, "hide": {"kind": "slide", "duration": 0.5}})");
    // A side below 1 is raised to 1, a negative font size becomes 0 and a negative safe area is
    // unset. Navigation, focus and bindings are trimmed and blank navigation entries dropped, but
    // the theme is stored with its leading space.
    EXPECT_EQ(changed.size, vec2(1, 600));
    EXPECT_EQ(changed.fontSize, 0);
    EXPECT_FALSE(changed.safeArea);
    EXPECT_EQ(changed.theme, " Dark");
    EXPECT_EQ(changed.navigation, (IDs{"play", "quit"}));
    EXPECT_EQ(changed.focus, "play");
    EXPECT_EQ(changed.widget("title")->bind, "hp");
    // A null removes its key or adds none, so score is the one value left. An empty colour text
    // removes its entry in the same way.
    EXPECT_EQ(changed.values.size(), 1u);
    EXPECT_EQ(changed.values.at("score"), JSONValue(int64_t(3)));
    EXPECT_EQ(changed.colors, (std::map<std::string, std::string>{{"text", "#fff"}}));
    EXPECT_EQ(changed.scaleMode, UIBuildScaleMode::fit);
    // In an edit, kind none clears the transition. Reading a layout file differs: there a
    // transition of kind none is kept and written again.
    EXPECT_FALSE(changed.show);
    ASSERT_TRUE(changed.hide);
    EXPECT_EQ(changed.hide->kind, UIBuildTransitionKind::slide);
    EXPECT_EQ(changed.hide->duration, 0.5f);

    UIBuild kept = edited(layout, R"({"size": [640, 1.5], "fontSize": 18, "safeArea": 0})");
    EXPECT_EQ(kept.size, vec2(640, 1.5f));
    EXPECT_EQ(kept.fontSize, 18);
    // Zero is a valid safe area and stays set, unlike -1 above, which unsets it. Sizes need not be
    // whole either, so 1.5 is kept.
    EXPECT_EQ(kept.safeArea, 0.0f);

    // Values that are not finite take the smallest the layout allows.
    UIBuild odd = edited(layout, R"({"size": ["inf", "nan"], "fontSize": "inf", "safeArea": "inf"})");
    EXPECT_EQ(odd.size, vec2(1, 1));
    EXPECT_EQ(odd.fontSize, 0);
    EXPECT_FALSE(odd.safeArea);
}

TEST(UIBuildEdit, MovesPlaceAmongSiblingsInArrayOrder) {
    const UIBuild layout = editLayout();
    // The menu's children in array order: title, play, options, quit, row.
    auto movedFirst = [&](std::optional<int64_t> index) {
        UIBuild moved = layout;
        moved.move("row", std::nullopt, index);
        std::vector<std::string> order;
        for (const UIBuildWidget& w : moved.children("menu")) order.push_back(w.id);
        return order;
    };
    EXPECT_EQ(movedFirst(0), (IDs{"row", "title", "play", "options", "quit"}));
    // Index 2 puts row in front of options, the sibling that held that place. An index that is
    // missing, negative or past the end puts it last. INT64_MIN is included because its negation
    // does not fit in an int64_t.
    EXPECT_EQ(movedFirst(2), (IDs{"title", "play", "row", "options", "quit"}));
    for (std::optional<int64_t> after : {std::optional<int64_t>(99), std::optional<int64_t>(-1),
                                         std::optional<int64_t>(INT64_MIN), std::optional<int64_t>()})
        EXPECT_EQ(movedFirst(after), (IDs{"title", "play", "options", "quit", "row"}));

    // Under a parent without children the widget goes to the end of the array.
    UIBuild intoRow = edited(layout, R"({"moveWidgets": [{"id": "play", "parent": "row", "index": 0}]})");
    EXPECT_EQ(intoRow.widgets.back().id, "play");
    EXPECT_EQ(intoRow.widgets.back().parent, "row");
    // To the top level, in front of the first top-level widget.
    UIBuild top = edited(layout, R"({"moveWidgets": [{"id": "quit", "parent": "", "index": 0}]})");
    EXPECT_EQ(top.widgets[0].id, "quit");
    EXPECT_EQ(top.widgets[0].parent, "");
}

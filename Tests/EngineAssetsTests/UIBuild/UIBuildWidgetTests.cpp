/*
 * Fixes the file format and the small rules of a single UIBuildWidget. Text goes through
 * widgetFrom and comes back through widgetText, which writes compact JSON with sorted keys, so the
 * expected strings show exactly which fields were kept. Enum names, their order and the type
 * predicates are pinned as well, since the names are what layout files contain. The failure cases
 * depend on the order in which fields are decoded, which is also the parameter order of
 * UIBuildWidget::make.
 */
#include "EngineAssets/UIBuild/UIBuildWidget.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineAssetsTests/RenderComponentTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace {

UIBuildWidget widgetFrom(std::string_view text) { return AssetJSON::decodeFile<UIBuildWidget>(text); }

std::string widgetText(const UIBuildWidget& widget) { return JSONWriter::compact(AssetJSON::value(widget)); }

// Lists an enum's names in the order of allCases and checks on the way that each name reads back
// as its own value, so two cases sharing a name would fail here.
template <class E>
std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    for (E value : EnumText<E>::allCases) {
        names.emplace_back(EnumText<E>::name(value));
        EXPECT_EQ(EnumText<E>::fromName(names.back()), value);
    }
    return names;
}

} // namespace

TEST(UIBuildWidget, EnumerationsUseTheirExactNamesInOrder) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(caseNames<UIBuildWidgetType>(), (Names{"panel", "vstack", "hstack", "label", "image", "button", "bar",
                                                     "spacer", "slider", "toggle", "textField"}));
    EXPECT_EQ(caseNames<UIBuildAnchor>(), (Names{"topLeft", "top", "topRight", "left", "center", "right",
                                                 "bottomLeft", "bottom", "bottomRight", "fill"}));
    EXPECT_EQ(caseNames<UIBuildAlign>(), (Names{"auto", "start", "center", "end", "stretch"}));
    EXPECT_EQ(caseNames<UIBuildJustify>(), (Names{"start", "center", "end", "spaceBetween"}));
    EXPECT_EQ(caseNames<UIBuildTextAlign>(), (Names{"left", "center", "right"}));
    EXPECT_EQ(caseNames<UIBuildImageFit>(), (Names{"fit", "fill", "stretch"}));
    EXPECT_EQ(caseNames<UIBuildToggleStyle>(), (Names{"checkbox", "switch"}));
    EXPECT_EQ(caseNames<UIBuildBarKind>(), (Names{"progress", "health"}));
    // Case has to match, and the trailing underscore that C++ needs for enumerators such as
    // switch_ is not part of the name in a file.
    for (std::string_view wrong : {"textfield", "Panel", "auto_", "switch_", ""})
        EXPECT_FALSE(EnumText<UIBuildWidgetType>::fromName(wrong)) << wrong;
    EXPECT_FALSE(EnumText<UIBuildAlign>::fromName("auto_"));
    EXPECT_FALSE(EnumText<UIBuildToggleStyle>::fromName("Switch"));
}

TEST(UIBuildWidget, TypesSayWhetherTheyHoldTakeInputFocusAndSendEvents) {
    using T = UIBuildWidgetType;
    std::string containers, inputs, focusable, senders;
    // Walking allCases means a new widget type is put to all four predicates, so one that answers
    // yes to any of them fails here until the expected lists are extended.
    for (T type : EnumText<T>::allCases) {
        std::string name(EnumText<T>::name(type));
        if (isContainer(type)) containers += name + " ";
        if (isInput(type)) inputs += name + " ";
        if (isFocusable(type)) focusable += name + " ";
        if (sendsEvents(type)) senders += name + " ";
    }
    EXPECT_EQ(containers, "panel vstack hstack ");
    EXPECT_EQ(inputs, "slider toggle textField ");
    EXPECT_EQ(focusable, "button slider toggle textField ");
    // At present the types that take focus and those that send events are the same set; a type
    // with just one of the two would break this line.
    EXPECT_EQ(senders, focusable);
}

TEST(UIBuildWidget, EmptyObjectIsABarePanelWrittenWithIdAndType) {
    UIBuildWidget bare = widgetFrom("{}");
    EXPECT_EQ(bare, UIBuildWidget());
    EXPECT_EQ(bare.type, UIBuildWidgetType::panel);
    EXPECT_EQ(bare.spacing, 8);
    EXPECT_EQ(bare.opacity, 1);
    EXPECT_EQ(widgetText(bare), R"({"id":"","type":"panel"})");
    // null reads like a missing key, for plain fields such as spacing as well as for optional ones
    // such as width.
    EXPECT_EQ(widgetFrom(R"({"width": null, "show": null, "text": null, "spacing": null})"), bare);
}

TEST(UIBuildWidget, KeysDifferingFromABareWidgetAreWritten) {
    struct Case {
        std::string_view text;
        std::string written;
    };
    // A field is written when it compares unequal to the default. -0.0 equals 0 and is dropped,
    // while NaN equals nothing and is written as "nan". A width of 0 is kept because the default
    // is no width at all, and an empty show object counts as a transition, so it comes back with
    // its kind. Unknown keys are lost on writing.
    const std::vector<Case> cases{
        {R"({"type": "button", "id": "ok", "text": "OK"})", R"({"id":"ok","text":"OK","type":"button"})"},
        {R"({"spacing": 8, "opacity": 1, "value": 1, "max": 1, "offset": [0, 0]})", R"({"id":"","type":"panel"})"},
        {R"({"spacing": 0})", R"({"id":"","spacing":0,"type":"panel"})"},
        {R"({"value": 0})", R"({"id":"","type":"panel","value":0})"},
        {R"({"grow": -0.0, "tween": 0})", R"({"id":"","type":"panel"})"},
        {R"({"grow": "nan"})", R"({"grow":"nan","id":"","type":"panel"})"},
        {R"({"width": 0, "height": 0})", R"({"height":0,"id":"","type":"panel","width":0})"},
        {R"({"offset": [0, 4]})", R"({"id":"","offset":[0,4],"type":"panel"})"},
        {R"({"align": "auto", "toggleStyle": "switch"})", R"({"id":"","toggleStyle":"switch","type":"panel"})"},
        {R"({"segments": 3, "maxLength": -1})", R"({"id":"","maxLength":-1,"segments":3,"type":"panel"})"},
        {R"({"hidden": false, "on": true})", R"({"id":"","on":true,"type":"panel"})"},
        {R"({"show": {}})", R"({"id":"","show":{"kind":"fade"},"type":"panel"})"},
        {R"({"unknown": 1, "navUp": "a"})", R"({"id":"","navUp":"a","type":"panel"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(widgetText(widgetFrom(c.text)), c.written) << c.text;
    EXPECT_EQ(widgetFrom(R"({"width": 0})").width, std::optional<float>(0));
    // The integer fields hold the full 64-bit range; going through a double would round the
    // largest value up to 9223372036854775808, which no longer fits.
    EXPECT_EQ(widgetFrom(R"({"segments": 9223372036854775807})").segments, INT64_MAX);
    EXPECT_EQ(widgetFrom(R"({"maxLength": -9223372036854775808})").maxLength, INT64_MIN);
}

TEST(UIBuildWidget, ValuesOfTheWrongFormFailInCodingOrder) {
    struct Case {
        std::string_view text;
        std::string path;
    };
    // The second member is the key path where decoding stopped, empty when the value itself is no
    // object. Fractions and numbers outside 64 bits fail instead of being rounded or cut. With two
    // bad fields the one earlier in coding order is named, whatever the order in the text: "bind"
    // is reported although "min" is written first.
    const std::vector<Case> cases{
        {"3", ""},
        {R"({"text": 1})", "text"},
        {R"({"opacity": "half"})", "opacity"},
        {R"({"hidden": "yes"})", "hidden"},
        {R"({"type": "textfield"})", "type"},
        {R"({"offset": [1]})", "offset"},
        {R"({"offset": [1, 2, 3]})", "offset"},
        {R"({"segments": 3.5})", "segments"},
        {R"({"segments": 9223372036854775808})", "segments"},
        {R"({"maxLength": -1e19})", "maxLength"},
        {R"({"show": {"from": "up"}})", "show.from"},
        // "bind" comes before "min" in coding order, "navRight" last.
        {R"({"min": "a", "bind": 2})", "bind"},
        {R"({"navRight": 1, "tween": "slow"})", "tween"},
    };
    for (const Case& c : cases) EXPECT_EQ(test::decodingFailure<UIBuildWidget>(c.text).second, c.path) << c.text;
    // Decoding doesn't check whether a field suits the type: a text field keeps its segments.
    EXPECT_EQ(widgetFrom(R"({"type": "textField", "segments": 3})").segments, 3);
    EXPECT_EQ(widgetFrom(R"({"opacity": "inf", "min": "-inf"})").min, -INFINITY);
}

TEST(UIBuildWidget, MakeTakesTheFieldsInCodingOrder) {
    UIBuildTransition slide{.kind = UIBuildTransitionKind::slide};
    // The arguments are positional and many neighbors share a type, so two swapped ones would
    // still compile. Distinct values such as 13 for min and 14 for step let the checks below
    // notice a swap.
    UIBuildWidget made = UIBuildWidget::make(
        "id", UIBuildWidgetType::slider, "parent", UIBuildAnchor::fill, {1, 2}, 3.0f, 4.0f, 5, 6, 7,
        UIBuildAlign::end, UIBuildJustify::spaceBetween, "background", "borderColor", 8, 0.5f, true, "text", 9, "color",
        UIBuildTextAlign::right, true, true, "image", UIBuildImageFit::stretch, 10, 11, UIBuildBarKind::health, 12,
        true, true, "event", "bind", "visibleWhen", 13, 14, true, UIBuildToggleStyle::switch_, "placeholder", 15,
        slide, std::nullopt, 16, "navUp", "navDown", "navLeft", "navRight");
    EXPECT_EQ(made.bind, "bind");
    EXPECT_EQ(made.visibleWhen, "visibleWhen");
    EXPECT_EQ(made.min, 13);
    EXPECT_EQ(made.step, 14);
    EXPECT_EQ(made.kind, UIBuildBarKind::health);
    EXPECT_EQ(made.maxLength, 15);
    EXPECT_EQ(made.show, slide);
    EXPECT_EQ(made.tween, 16);
    EXPECT_EQ(made.navRight, "navRight");
    // The round trip covers the fields not checked by name, such as colors and font settings: each
    // has to be written and read again to compare equal.
    EXPECT_EQ(widgetFrom(JSONWriter::compact(AssetJSON::value(made))), made);
}

TEST(UIBuildWidget, EventNameAndEquality) {
    UIBuildWidget start;
    start.id = "start";
    // Without an event of its own a widget sends its id.
    EXPECT_EQ(start.eventName(), "start");
    start.event = "begin";
    EXPECT_EQ(start.eventName(), "begin");

    UIBuildWidget a, b;
    b.tween = 0.5f;
    EXPECT_NE(a, b);
    // Floats compare by value, so -0.0 equals 0. It follows that a widget holding NaN isn't even
    // equal to itself, which matters to code that detects changes by comparing.
    b.tween = 0;
    b.offset.y = -0.0f;
    EXPECT_EQ(a, b);
    b.grow = NAN;
    EXPECT_NE(b, b);
}

/*
 * Checks how a UIBuild reads from JSON text and writes back to it. Most cases go through
 * layoutFrom, which decodes a text into a layout, and then compare fields, the written keys or the
 * exact bytes of fileData. Round trips close the loop by decoding what fileData wrote and
 * expecting an equal layout. The rest covers the key path reported for faulty input, the depth
 * allowed for sample values, hex colour parsing and the order of the name lists.
 */
#include "EngineAssets/UIBuild/UIBuild.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineAssetsTests/RenderComponentTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace quarn;

namespace {

UIBuild layoutFrom(std::string_view text) { return AssetJSON::decodeFile<UIBuild>(text); }

} // namespace

// A missing key and a null key both leave the field at its default, so both texts equal a
// default-constructed layout. The expected string also pins the two-space indent, the spaces
// around the colon and the final newline, so a change of formatting fails here too.
TEST(UIBuildDocument, EmptyObjectReadsAsDefaultsAndWritesThreeKeys) {
    UIBuild layout = layoutFrom("{}");
    EXPECT_EQ(layout, UIBuild());
    EXPECT_EQ(layout.theme, "game");
    EXPECT_EQ(layout.size, vec2(1280, 720));
    EXPECT_EQ(layout.scaleMode, UIBuildScaleMode::none);
    EXPECT_FALSE(layout.safeArea.has_value());
    EXPECT_EQ(layout.fileData(), "{\n  \"size\" : [1280, 720],\n  \"theme\" : \"game\",\n  \"widgets\" : []\n}\n");
    EXPECT_EQ(layoutFrom(R"({"theme": null, "colors": null, "widgets": null, "show": null})"), UIBuild());
}

// The expected keys are listed in alphabetical order. A fontSize of -0.0 compares equal to 0 and
// is left out, while -3 and nan differ from it and are written. safeArea, show and hide are
// optional, so a present value is written even when it is 0, an empty object or a transition of
// kind none.
TEST(UIBuildDocument, KeysAreWrittenOnlyWhenTheirRuleSaysSo) {
    struct Case {
        std::string_view text;
        std::vector<std::string> keys;
    };
    const std::vector<Case> cases{
        {R"({"theme": ""})", {"size", "theme", "widgets"}},
        {R"({"fontSize": 0})", {"size", "theme", "widgets"}},
        {R"({"fontSize": -0.0})", {"size", "theme", "widgets"}},
        {R"({"fontSize": -3})", {"fontSize", "size", "theme", "widgets"}},
        {R"({"fontSize": "nan"})", {"fontSize", "size", "theme", "widgets"}},
        {R"({"safeArea": 0})", {"safeArea", "size", "theme", "widgets"}},
        {R"({"scaleMode": "none"})", {"size", "theme", "widgets"}},
        {R"({"scaleMode": "fit"})", {"scaleMode", "size", "theme", "widgets"}},
        {R"({"colors": {}})", {"size", "theme", "widgets"}},
        {R"({"colors": {"accent": "#f80"}})", {"colors", "size", "theme", "widgets"}},
        {R"({"navigation": [], "focus": "", "values": {}})", {"size", "theme", "widgets"}},
        {R"({"navigation": ["a"], "focus": "a", "values": {"hp": 3}})",
         {"focus", "navigation", "size", "theme", "values", "widgets"}},
        {R"({"show": {}, "hide": {"kind": "none"}})", {"hide", "show", "size", "theme", "widgets"}},
        {R"({"format": "ui", "version": 3, "extra": [1]})", {"size", "theme", "widgets"}},
    };
    for (const Case& c : cases) EXPECT_EQ(test::writtenKeys(layoutFrom(c.text)), c.keys) << c.text;
    // Reading keeps odd values as they are: an empty theme does not turn into "game" and a
    // negative font size is not raised to 0. Bringing values into range happens when an edit is
    // applied.
    EXPECT_EQ(layoutFrom(R"({"theme": ""})").theme, "");
    EXPECT_EQ(layoutFrom(R"({"safeArea": 0})").safeArea, std::optional<float>(0));
    EXPECT_EQ(layoutFrom(R"({"fontSize": -3})").fontSize, -3);
}

TEST(UIBuildDocument, FileBytesSortKeysAndKeepNumberArraysOnOneLine) {
    UIBuild layout;
    layout.size = {640, 360};
    UIBuildWidget label;
    label.id = "title";
    label.type = UIBuildWidgetType::label;
    // The id, type and offset set here are the widget fields that reach the file; the others keep
    // their defaults and are left out.
    label.offset = {0, 4};
    layout.widgets.push_back(label);
    EXPECT_EQ(layout.fileData(), "{\n"
                                 "  \"size\" : [640, 360],\n"
                                 "  \"theme\" : \"game\",\n"
                                 "  \"widgets\" : [\n"
                                 "    {\n"
                                 "      \"id\" : \"title\",\n"
                                 "      \"offset\" : [0, 4],\n"
                                 "      \"type\" : \"label\"\n"
                                 "    }\n"
                                 "  ]\n"
                                 "}\n");
}

TEST(UIBuildDocument, RandomLayoutsSurviveARoundTrip) {
    // The standard fixes the output of mt19937, and pick takes a plain remainder instead of a
    // library distribution, so seed 7 gives the same layouts in every run.
    std::mt19937 random(7);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // Gives multiples of 1/8 from -125 to 125: pick returns 0 to 2000, less 1000, divided by 8. A
    // float holds these exactly, so the round trip can be compared with plain equality.
    auto number = [&] { return float(pick(2001) - 1000) / 8.0f; };
    auto text = [&] { return std::array<std::string, 5>{"", "a", "hp", "{name}", "#f80"}[std::size_t(pick(5))]; };
    auto transition = [&] {
        UIBuildTransition t;
        t.kind = UIBuildTransitionKind(pick(4));
        t.duration = number();
        t.delay = pick(2) ? 0 : number();
        // The bound given to pick must not exceed the number of cases, here and for the other
        // enums below. A larger one would index past the list or cast to a value the enum does not
        // name.
        t.easing = Easing::allCases()[std::size_t(pick(25))];
        // Only the fields the kind writes may leave their defaults.
        if (t.kind == UIBuildTransitionKind::slide) {
            t.from = UIBuildEdge(pick(4));
            t.distance = number();
        }
        if (t.kind == UIBuildTransitionKind::scale) t.scale = number();
        return t;
    };
    for (int round = 0; round < 40; ++round) {
        UIBuild layout;
        layout.theme = text();
        if (pick(2)) layout.colors["accent"] = text();
        // Zero is forced in half the rounds, because number alone hits it about once in 2001 picks
        // and the left-out key would hardly be tested.
        layout.fontSize = pick(2) ? 0 : number();
        if (pick(2)) layout.safeArea = number();
        layout.size = {number(), number()};
        layout.scaleMode = UIBuildScaleMode::allCases()[std::size_t(pick(5))];
        if (pick(2)) layout.show = transition();
        if (pick(2)) layout.hide = transition();
        if (pick(2)) layout.navigation = {text(), text()};
        layout.focus = text();
        if (pick(2)) layout.values["v"] = JSONObject{{"n", pick(9)}, {"list", JSONArray{1.5, "x", true}}};
        for (int i = pick(6); i > 0; --i) {
            UIBuildWidget w;
            w.id = text();
            w.type = EnumText<UIBuildWidgetType>::allCases[std::size_t(pick(11))];
            w.parent = text();
            w.anchor = EnumText<UIBuildAnchor>::allCases[std::size_t(pick(10))];
            w.offset = {pick(2) ? 0 : number(), number()};
            if (pick(2)) w.width = number();
            if (pick(2)) w.height = number();
            w.spacing = number();
            w.align = UIBuildAlign(pick(5));
            w.justify = UIBuildJustify(pick(4));
            w.text = text();
            w.textAlign = UIBuildTextAlign(pick(3));
            w.fit = UIBuildImageFit(pick(3));
            w.value = number();
            w.kind = UIBuildBarKind(pick(2));
            // Values just above 2^62 show that integers do not pass through a double. Doubles are
            // 1024 apart there, so 2^62 + 57 would come back as 2^62.
            w.segments = pick(2) ? 0 : (int64_t(1) << 62) + pick(100);
            w.maxLength = -pick(5);
            w.toggleStyle = UIBuildToggleStyle(pick(2));
            w.hidden = pick(2);
            w.on = pick(2);
            if (pick(2)) w.show = transition();
            if (pick(2)) w.hide = transition();
            w.tween = number();
            w.navRight = text();
            w.visibleWhen = text();
            layout.widgets.push_back(w);
        }
        EXPECT_EQ(layoutFrom(layout.fileData()), layout) << layout.fileData();
    }
}

TEST(UIBuildDocument, BadInputFailsWithTheKeyPath) {
    struct Case {
        std::string_view text;
        std::string path;
    };
    // Path parts are joined by dots and array elements appear by zero-based index, so
    // "widgets.1.type" is the second widget's type. A fault in the root value gives an empty path.
    // Enum texts match by exact case, which is why "Fit" and "Linear" fail, and
    // 9223372036854775808 is one more than an int64_t holds.
    const std::vector<Case> cases{
        {"[]", ""},
        {R"({"scaleMode": "Fit"})", "scaleMode"},
        {R"({"size": [1]})", "size"},
        {R"({"size": [1, 2, 3]})", "size"},
        {R"({"fontSize": "big"})", "fontSize"},
        {R"({"theme": 3})", "theme"},
        {R"({"navigation": {}})", "navigation"},
        {R"({"colors": {"accent": 1}})", "colors.accent"},
        {R"({"widgets": [{}, {"type": "textfield"}]})", "widgets.1.type"},
        {R"({"widgets": [{"segments": 3.5}]})", "widgets.0.segments"},
        {R"({"widgets": [{"maxLength": 9223372036854775808}]})", "widgets.0.maxLength"},
        {R"({"widgets": [{"show": {"easing": "Linear"}}]})", "widgets.0.show.easing"},
        {R"({"hide": {"duration": "long"}})", "hide.duration"},
        // The first faulty key in field order is the one reported.
        {R"({"widgets": 1, "theme": 2})", "theme"},
    };
    for (const Case& c : cases) EXPECT_EQ(test::decodingFailure<UIBuild>(c.text).second, c.path) << c.text;
    // Non-finite numbers are written as these strings, so Floats take them.
    UIBuild named = layoutFrom(R"({"fontSize": "-inf", "safeArea": "inf", "size": ["nan", 1]})");
    EXPECT_EQ(named.fontSize, -INFINITY);
    EXPECT_EQ(named.safeArea, std::optional<float>(INFINITY));
    // NaN is not equal to itself, so comparing the whole vector would fail even when the value was
    // read correctly.
    EXPECT_TRUE(std::isnan(named.size.x));
}

TEST(UIBuildDocument, SampleValuesDeeperThanTheWriterTakesAreRefused) {
    // The document and "values" take two of the writer's levels.
    auto nested = [](std::size_t levels) {
        // With two levels this gives {"values": {"deep": [[]]}}. The reported path stops at the
        // sample value's key and does not go into the arrays.
        return R"({"values": {"deep": )" + std::string(levels, '[') + std::string(levels, ']') + "}}";
    };
    // The limit is tested from both sides: a value this deep must read, write and read again, and
    // one level more is refused on reading, before a layout exists that could not be saved.
    const std::size_t deepest = maxCodedNesting;
    UIBuild layout = layoutFrom(nested(deepest));
    EXPECT_EQ(layoutFrom(layout.fileData()), layout);
    EXPECT_EQ(test::decodingFailure<UIBuild>(nested(deepest + 1)).second, "values.deep");
}

TEST(UIBuildDocument, HexColorsReadOnlyHexTexts) {
    // Spaces around the text and a leading tab are dropped, but a trailing newline makes it fail.
    // In the short form each digit is doubled, so "#f80" is ff, 88, 00 and its green is 136/255.
    // The last pair of eight digits is alpha, 0x80 being 128; without it alpha is 1.
    std::optional<vec4> half = UIBuild::hexColor(" #FF000080 ");
    ASSERT_TRUE(half);
    EXPECT_EQ(*half, vec4(1, 0, 0, 128.0f / 255.0f));
    EXPECT_EQ(UIBuild::hexColor("#f80"), vec4(1, 136.0f / 255.0f, 0, 1));
    EXPECT_EQ(UIBuild::hexColor("\t#00ff00"), vec4(0, 1, 0, 1));
    for (std::string_view text : {"", "f80", "#f800", "#ff880g", "accent", "#f80\n", "#"})
        EXPECT_FALSE(UIBuild::hexColor(text)) << text;
}

TEST(UIBuildDocument, VocabulariesKeepTheirOrder) {
    EXPECT_EQ(UIBuild::themeNames(), (std::array<std::string, 4>{"game", "dark", "light", "highContrast"}));
    EXPECT_EQ(UIBuild::presetNames(), (std::array<std::string, 4>{"hud", "menu", "dialogue", "empty"}));
    EXPECT_EQ(UIBuild::themeColorNames().front(), "text");
    EXPECT_EQ(UIBuild::themeColorNames().back(), "hudShadow");
    // No theme colour name may read as a hex colour, so a colour text can be told apart as one or
    // the other.
    for (const std::string& name : UIBuild::themeColorNames()) EXPECT_FALSE(UIBuild::hexColor(name)) << name;
}

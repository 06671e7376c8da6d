/*
 * Checks how a UI layout is tied to the game's values: placeholders in text are found and filled,
 * JSON values are turned into text, numbers and truth, and visibility conditions are evaluated.
 * From the same widget fields it collects the value keys a layout reads and the events it can
 * send. The helpers are mostly static and take the values as a map, so the tables run without a
 * screen or a project. The final test covers the error text for a layout that doesn't decode.
 */
#include "EngineAssets/UIBuild/UIBuild.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

using BindingValues = std::map<std::string, JSONValue>;

UIBuildWidget bindingWidget(std::string id, UIBuildWidgetType type) {
    UIBuildWidget w;
    w.id = std::move(id);
    w.type = type;
    return w;
}

} // namespace

TEST(UIBuildBinding, PlaceholdersAndFill) {
    using List = std::vector<std::string>;
    // Spaces and tabs around a name are dropped, and a repeated name is listed once, where it
    // first appears.
    EXPECT_EQ(UIBuild::placeholders("{ score }/{\tmax\t} {score}"), (List{"score", "max"}));
    // Empty and blank names don't count, and neither does a brace that is never closed.
    EXPECT_EQ(UIBuild::placeholders("{} { } {open"), List{});
    // A newline isn't trimmed and stays part of the name.
    EXPECT_EQ(UIBuild::placeholders("{a\n}"), List{"a\n"});

    const BindingValues values{{"health", JSONValue(int64_t(72))}, {"maxHealth", JSONValue(int64_t(100))},
                        {"hp", JSONValue(int64_t(7))}, {"name", JSONValue(std::string("{x}"))}};
    struct Case {
        const char* text;
        const char* filled;
    };
    // An unknown key fills in as nothing, so "HP {hp}/{max}" gives "HP 7/". In "{{x}}" the name
    // runs from the first opening brace to the first closing one and is "{x"; it is unknown, which
    // leaves the last brace. An unclosed brace stays as text.
    for (const Case& c : {
             Case{"Health {health} / {maxHealth}", "Health 72 / 100"},
             Case{"HP {hp}/{max}", "HP 7/"},
             Case{"{{x}}", "}"},
             Case{"a } b", "a } b"},
             Case{"end {hp", "end {hp"},
             Case{"{hp} then {open", "7 then {open"},
             Case{"{ hp }", "7"},
             // A value is shown as it is, never filled again.
             Case{"{name}", "{x}"},
             Case{"plain", "plain"},
         })
        EXPECT_EQ(UIBuild::fill(c.text, values), c.filled) << c.text;
}

TEST(UIBuildBinding, DisplayNumberAndTruth) {
    struct Shown {
        JSONValue value;
        const char* text;
    };
    // Fractions are rounded to two places and lose their trailing zeros, so 0.1 + 0.2 shows as
    // 0.3. A small negative rounds to "-0", but negative zero itself shows as "0". Null and arrays
    // show as nothing.
    for (const Shown& c : {
             Shown{JSONValue(0.1 + 0.2), "0.3"},
             Shown{JSONValue(1e15), "1000000000000000"},
             Shown{JSONValue(1e20), "100000000000000000000"},
             Shown{JSONValue(-0.001), "-0"},
             Shown{JSONValue(100.0), "100"},
             Shown{JSONValue(-0.0), "0"},
             Shown{JSONValue(2.5), "2.5"},
             Shown{JSONValue(3.14159), "3.14"},
             Shown{JSONValue(std::numeric_limits<double>::infinity()), "inf"},
             Shown{JSONValue(int64_t(-12)), "-12"},
             Shown{JSONValue(true), "true"},
             Shown{JSONValue(std::string("hi")), "hi"},
             Shown{JSONValue(), ""},
             Shown{JSONValue(JSONArray{JSONValue(int64_t(1))}), ""},
         })
        EXPECT_EQ(UIBuild::display(c.value), c.text) << c.text;

    // Strings are read as numbers with the spaces around them ignored, but all of the text has to
    // belong to the number, so "4 2" fails. Hex and "inf" are accepted, true counts as 1, and NaN
    // counts as no number.
    const JSONValue spaced(std::string(" 42 ")), twoNumbers(std::string("4 2")), hex(std::string("0x10")),
        nan(std::nan("")), yes(true), text(std::string("abc")), inf(std::string("inf"));
    EXPECT_EQ(UIBuild::number(&spaced), 42.0);
    EXPECT_EQ(UIBuild::number(&twoNumbers), std::nullopt);
    EXPECT_EQ(UIBuild::number(&hex), 16.0);
    EXPECT_EQ(UIBuild::number(&nan), std::nullopt);
    EXPECT_EQ(UIBuild::number(&yes), 1.0);
    EXPECT_EQ(UIBuild::number(&text), std::nullopt);
    EXPECT_EQ(UIBuild::number(&inf), std::numeric_limits<double>::infinity());
    EXPECT_EQ(UIBuild::number(nullptr), std::nullopt);

    struct Truth {
        JSONValue value;
        bool truth;
    };
    // Only "", "0" and "false" are false among these strings, and the match is exact, so "00" and
    // " 0" are true. An empty array is false while an empty object is true, and NaN is true
    // although number() refuses it.
    for (const Truth& c : {
             Truth{JSONValue(std::string("0")), false},
             Truth{JSONValue(std::string("00")), true},
             Truth{JSONValue(std::string(" 0")), true},
             Truth{JSONValue(std::string("false")), false},
             Truth{JSONValue(std::string("False")), true},
             Truth{JSONValue(std::string("")), false},
             Truth{JSONValue(JSONObject{}), true},
             Truth{JSONValue(JSONArray{}), false},
             Truth{JSONValue(), false},
             Truth{JSONValue(-0.0), false},
             Truth{JSONValue(std::nan("")), true},
             Truth{JSONValue(int64_t(0)), false},
         })
        EXPECT_EQ(UIBuild::truthy(&c.value), c.truth) << AssetJSON::encode(c.value);
    EXPECT_FALSE(UIBuild::truthy(nullptr));

    // Keys are looked up without trimming, so " on" is a key of its own here, with the opposite
    // value.
    const BindingValues values{{"on", JSONValue(true)}, {" on", JSONValue(false)}};
    // No condition means visible. A missing key counts as false, which makes "!k" true.
    EXPECT_TRUE(UIBuild::isVisible("", values));
    EXPECT_TRUE(UIBuild::isVisible("!k", values));
    EXPECT_FALSE(UIBuild::isVisible("k", values));
    EXPECT_TRUE(UIBuild::isVisible("on", values));
    EXPECT_FALSE(UIBuild::isVisible("!on", values));
    EXPECT_FALSE(UIBuild::isVisible(" on", values));
    // After the first ! is taken off, the key is "!on", which isn't in the map; the missing value
    // is false and is then negated.
    EXPECT_TRUE(UIBuild::isVisible("!!on", values)) << "only one leading ! is read";
}

TEST(UIBuildBinding, ValueKeysAndEvents) {
    UIBuildWidget hp = bindingWidget("hp", UIBuildWidgetType::bar);
    hp.bind = "hp";
    hp.visibleWhen = "!hp";
    hp.text = "{hp} of {max} {hp}";
    // The order is bind, then the condition without its !, then the placeholders of the text.
    // Repeats are dropped only within the text, so hp is listed twice.
    EXPECT_EQ(hp.valueKeys(), (std::vector<std::string>{"hp", "hp", "max"}));

    UIBuildWidget start = bindingWidget("play", UIBuildWidgetType::button);
    start.event = "start";
    UIBuildWidget volume = bindingWidget("volume", UIBuildWidgetType::slider);
    volume.bind = "volume";
    UIBuildWidget label = bindingWidget("title", UIBuildWidgetType::label);
    // A label sends no events, so this name must not appear in the layout's list.
    label.event = "never";
    label.visibleWhen = "menu";
    UIBuildWidget again = bindingWidget("again", UIBuildWidgetType::toggle);
    again.event = "start";
    UIBuild layout;
    layout.widgets = {hp, start, volume, label, again};
    // For the whole layout each key appears once and the list is sorted: menu comes before volume
    // although its widget comes later.
    EXPECT_EQ(layout.valueKeys(), (std::vector<std::string>{"hp", "max", "menu", "volume"}));
    // The slider has no event and reports under its bind key, while the bar's bind key isn't an
    // event. "start" is used by two widgets and listed once.
    EXPECT_EQ(layout.events(), (std::vector<std::string>{"start", "volume"}));
}

TEST(UIBuildBinding, DescribeNamesThePathOfAMismatch) {
    try {
        // The first widget is valid, so the path must point at the second one, index 1.
        AssetJSON::decodeFile<UIBuild>(R"({"widgets": [{"id": "a", "type": "label"}, {"id": 3}]})");
        ADD_FAILURE() << "decoded a number id";
    } catch (const std::exception& error) {
        const std::string text = UIBuild::describe(error);
        EXPECT_TRUE(text.ends_with(" at widgets.Index 1.id")) << text;
    }
    try {
        AssetJSON::decodeFile<UIBuild>("[1]");
        ADD_FAILURE() << "decoded an array";
    } catch (const std::exception& error) {
        // A mismatch at the top of the document has an empty path, so nothing follows " at ".
        EXPECT_TRUE(UIBuild::describe(error).ends_with(" at ")) << UIBuild::describe(error);
    }
    // An exception that isn't a decoding error carries no path, and its own text is passed on
    // unchanged.
    const std::runtime_error other("read failed");
    EXPECT_EQ(UIBuild::describe(other), "read failed");
}

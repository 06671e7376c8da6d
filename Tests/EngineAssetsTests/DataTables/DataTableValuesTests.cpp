/*
 * Checks the value rules that table columns rest on: reading and writing colors, turning values
 * into text, naming why a value does not fit, parsing typed text, and falling back to defaults.
 * Most cases are tables of input and expected result, so a new rule usually means a new line. The
 * last two tests cover sortedIndices, where text order ignores case and ties keep the order in
 * which the rows were given, in both directions.
 */
#include "EngineAssets/DataTables/DataTableValues.h"
#include "EngineCore/Text/UTF8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace quarn;

namespace {

// Sets nothing but the name and type, so limits, options and default stay empty and only the
// type's own rules apply.
DataTableColumn valuesColumn(DataTableColumnType type) { return {.name = "c", .type = type}; }

} // namespace

TEST(DataTableValues, ColorReadsHexTextsAndNumberLists) {
    struct Case {
        JSONValue value;
        std::optional<vec4> expected;
    };
    // Hex text needs the leading "#" and 3, 6 or 8 digits, with outer whitespace ignored. Lists
    // need three or four finite numbers, and alpha is 1 when left out. List values are not
    // clamped, so a 2 stays 2.
    const Case cases[] = {
        {"  #fff\t", vec4(1, 1, 1, 1)},
        {"#FFFFFF80", vec4(1, 1, 1, 128.0f / 255.0f)},
        {"#ff0000", vec4(1, 0, 0, 1)},
        {"#ff00", std::nullopt},
        {"#ff000", std::nullopt},
        {"FF0000", std::nullopt},
        {"#gg0000", std::nullopt},
        {JSONArray{1, 0.5, 0}, vec4(1, 0.5f, 0, 1)},
        {JSONArray{2, 0, 0}, vec4(2, 0, 0, 1)},
        {JSONArray{0, 0, 0, 0.25}, vec4(0, 0, 0, 0.25f)},
        {JSONArray{1, "0", 0}, std::nullopt},
        {JSONArray{1, 0}, std::nullopt},
        {JSONArray{1, std::numeric_limits<double>::infinity(), 0}, std::nullopt},
        {JSONValue(5), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(DataTableValues::color(c.value), c.expected) << DataTableValues::describe(c.value);
}

TEST(DataTableValues, HexRoundsClampsAndAddsAlphaOnlyBelowOpaque) {
    // Channels are clamped before rounding: 2 becomes FF, -1 becomes 00, and 0.5 times 255 is
    // 127.5, which rounds to 128, or 80. NaN is written as 00. Alpha is appended only when below
    // opaque, so the first color has six digits and the second eight.
    EXPECT_EQ(DataTableValues::hex(vec4(2, -1, 0.5f, 1)), "#FF0080");
    EXPECT_EQ(DataTableValues::hex(vec4(2, -1, 0.5f, 0.5f)), "#FF008080");
    EXPECT_EQ(DataTableValues::hex(vec4(std::nanf(""), 1, 0, 1)), "#00FF00");
    EXPECT_EQ(DataTableValues::hex(*DataTableValues::color("#abc")), "#AABBCC");
}

TEST(DataTableValues, FormatsAndDescribesValues) {
    // Whole numbers lose their decimal part and negative zero its sign, while 1e15 is already
    // written with an exponent.
    EXPECT_EQ(DataTableValues::format(3.0), "3");
    EXPECT_EQ(DataTableValues::format(-0.0), "0");
    EXPECT_EQ(DataTableValues::format(0.5), "0.5");
    EXPECT_EQ(DataTableValues::format(1e15), "1e+15");
    EXPECT_EQ(DataTableValues::format(std::numeric_limits<double>::infinity()), "inf");
    // The column type steers the text: four numbers become hex in a color column, while a list in
    // a text column is written as JSON. An object has no text form and gives an empty string.
    EXPECT_EQ(DataTableValues::text(JSONArray{1, 0, 0, 0.5}, DataTableColumnType::color), "#FF000080");
    EXPECT_EQ(DataTableValues::text(JSONArray{1, "a"}, DataTableColumnType::text), R"([1,"a"])");
    EXPECT_EQ(DataTableValues::text(JSONObject{{"a", 1}}, DataTableColumnType::text), "");
    EXPECT_EQ(DataTableValues::text(JSONValue(2.0), DataTableColumnType::number), "2");
    EXPECT_EQ(DataTableValues::describe(JSONValue("5")), "text '5'");
    EXPECT_EQ(DataTableValues::describe(JSONArray{}), "a list");
    EXPECT_EQ(DataTableValues::describe(JSONObject{}), "an object");
    EXPECT_EQ(DataTableValues::describe(JSONValue()), "nothing");
}

TEST(DataTableValues, ProblemsNameWhatDoesNotFit) {
    DataTableColumn bounded = {.name = "hp", .type = DataTableColumnType::number, .min = 5, .max = 10};
    DataTableColumn choice = {.name = "k", .type = DataTableColumnType::choice, .options = {"a", "b"}};
    // With the limits reversed, 3 breaks both of them, being below 5 and above 1. Only the minimum
    // is named, so the order of the two checks shows.
    DataTableColumn reversed = {.name = "r", .type = DataTableColumnType::number, .min = 5, .max = 1};
    struct Case {
        JSONValue value;
        DataTableColumn column;
        std::optional<std::string> expected;
    };
    // Both limits are inclusive, so 5 and 10 fit. Values are judged by their stored type without
    // conversion: the text "5" is no number here, although parse would turn it into one. An empty
    // text is a valid text, but a null is not.
    const Case cases[] = {
        {3, bounded, "3 is below the minimum 5"},
        {12, bounded, "12 is above the maximum 10"},
        {5, bounded, std::nullopt},
        {10.0, bounded, std::nullopt},
        {3, reversed, "3 is below the minimum 5"},
        {"5", bounded, "expected a number, got text '5'"},
        {std::numeric_limits<double>::quiet_NaN(), bounded, "expected a number, got nan"},
        {"c", choice, "'c' is not one of a, b"},
        {1, choice, "expected one of the options, got 1"},
        {"a", choice, std::nullopt},
        {JSONValue(), valuesColumn(DataTableColumnType::text), "expected text, got nothing"},
        {"", valuesColumn(DataTableColumnType::text), std::nullopt},
        {"yes", valuesColumn(DataTableColumnType::bool_), "expected true or false, got text 'yes'"},
        {JSONArray{1}, valuesColumn(DataTableColumnType::color),
         "expected a color (\"#RRGGBB\" or [r,g,b,a]), got a list"},
        {JSONObject{}, valuesColumn(DataTableColumnType::asset), "expected text, got an object"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataTableValues::problem(c.value, c.column), c.expected) << DataTableValues::describe(c.value);
}

TEST(DataTableValues, ParsesTypedTextStrictAndLax) {
    struct Case {
        std::string text;
        DataTableColumnType type;
        std::optional<JSONValue> lax;
        std::optional<JSONValue> strict;
    };
    // Lax parsing keeps text that does not fit, so it can be shown and corrected, while strict
    // parsing answers none. Spaces are trimmed except in text columns, though text that fails as a
    // number or bool is kept as typed, spaces included. The choice "x" fails strictly because this
    // column has no options. Whole numbers stay integers up to 999999999999999 and become doubles
    // from 1e15 on.
    const Case cases[] = {
        {" 12 ", DataTableColumnType::number, JSONValue(12), JSONValue(12)},
        {"2.5", DataTableColumnType::number, JSONValue(2.5), JSONValue(2.5)},
        {"1e15", DataTableColumnType::number, JSONValue(1e15), JSONValue(1e15)},
        {"0x10", DataTableColumnType::number, JSONValue(16), JSONValue(16)},
        {"inf", DataTableColumnType::number, JSONValue("inf"), std::nullopt},
        {"  ", DataTableColumnType::number, JSONValue("  "), std::nullopt},
        {"12abc", DataTableColumnType::number, JSONValue("12abc"), std::nullopt},
        {"-0", DataTableColumnType::number, JSONValue(0), JSONValue(0)},
        {"-007", DataTableColumnType::number, JSONValue(-7), JSONValue(-7)},
        {"+5", DataTableColumnType::number, JSONValue(5), JSONValue(5)},
        {"999999999999999", DataTableColumnType::number, JSONValue(int64_t(999999999999999)), JSONValue(int64_t(999999999999999))},
        {"1000000000000000", DataTableColumnType::number, JSONValue(1e15), JSONValue(1e15)},
        {"-", DataTableColumnType::number, JSONValue("-"), std::nullopt},
        {"1-2", DataTableColumnType::number, JSONValue("1-2"), std::nullopt},
        {"Yes", DataTableColumnType::bool_, JSONValue(true), JSONValue(true)},
        {" OFF", DataTableColumnType::bool_, JSONValue(false), JSONValue(false)},
        {"maybe", DataTableColumnType::bool_, JSONValue("maybe"), std::nullopt},
        {"FaLsE\t", DataTableColumnType::bool_, JSONValue(false), JSONValue(false)},
        {"1", DataTableColumnType::bool_, JSONValue(true), JSONValue(true)},
        {"truest", DataTableColumnType::bool_, JSONValue("truest"), std::nullopt},
        {"", DataTableColumnType::bool_, JSONValue(""), std::nullopt},
        {"N\u00D6", DataTableColumnType::bool_, JSONValue("N\u00D6"), std::nullopt},
        {"ff0000", DataTableColumnType::color, JSONValue("#FF0000"), JSONValue("#FF0000")},
        {"#abc", DataTableColumnType::color, JSONValue("#AABBCC"), JSONValue("#AABBCC")},
        {"red", DataTableColumnType::color, JSONValue("red"), std::nullopt},
        {" x ", DataTableColumnType::choice, JSONValue("x"), std::nullopt},
        {" x ", DataTableColumnType::text, JSONValue(" x "), JSONValue(" x ")},
        {" Models/a ", DataTableColumnType::asset, JSONValue("Models/a"), JSONValue("Models/a")},
    };
    for (const Case& c : cases) {
        DataTableColumn column = valuesColumn(c.type);
        EXPECT_EQ(DataTableValues::parse(c.text, column, false), c.lax) << c.text;
        EXPECT_EQ(DataTableValues::parse(c.text, column, true), c.strict) << c.text;
    }
}

TEST(DataTableValues, DefaultsAndUsableValues) {
    EXPECT_EQ(valuesColumn(DataTableColumnType::color).effectiveDefault(), JSONValue("#FFFFFF"));
    // A default that does not fit its column is passed over, and the type's own default, 0, is
    // used.
    EXPECT_EQ((DataTableColumn{.type = DataTableColumnType::number, .defaultValue = JSONValue("x")}).effectiveDefault(),
              JSONValue(0));
    // The first option as listed is the default, not the first in sorted order; without options it
    // is empty text.
    EXPECT_EQ((DataTableColumn{.type = DataTableColumnType::choice, .options = {"b", "a"}}).effectiveDefault(),
              JSONValue("b"));
    EXPECT_EQ(valuesColumn(DataTableColumnType::choice).effectiveDefault(), JSONValue(""));
    EXPECT_EQ(valuesColumn(DataTableColumnType::bool_).effectiveDefault(), JSONValue(false));

    DataTable table;
    table.columns = {{.name = "hp", .type = DataTableColumnType::number, .defaultValue = JSONValue(7)}};
    table.rows = {{"a", {}}, {"b", {{"hp", "lots"}}}, {"c", {{"hp", 3}}}};
    // A reference into the table's own columns, valid as long as that vector is not changed.
    const DataTableColumn& hp = table.columns[0];
    // displayText shows what is stored, even an unfit "lots", and nothing for an absent cell.
    // value gives what a reader can use, so both of those rows read the default 7.
    EXPECT_EQ(table.displayText(table.rows[0], hp), "");
    EXPECT_EQ(table.value(table.rows[0], hp), JSONValue(7));
    EXPECT_EQ(table.displayText(table.rows[1], hp), "lots");
    EXPECT_EQ(table.value(table.rows[1], hp), JSONValue(7));
    EXPECT_EQ(table.value(table.rows[2], hp), JSONValue(3));
}

// Texts that agree in their first eight bytes, end inside them, hold a NUL
// there or bytes past ASCII: the order is the lower-cased texts' byte order
// exactly, ties in row order, in both directions.
TEST(DataTableValues, TextSortingIsByteOrderPastEightBytesAndAroundNULs) {
    using namespace std::string_literals;
    // The s suffix matters: it keeps the text after an embedded NUL, where a plain literal would
    // end. "a" and "a" plus NUL would tie if short texts were merely padded with zeros and
    // compared, so the length has to count. Positions 11 and 13 differ only in the case of É and
    // must tie.
    const std::vector<std::string> texts = {
        "abcdefgh"s, "ABCDEFGHI"s, "abcdefgg zz"s, "abcdefgh\0"s, "abcdefgh"s, ""s,   "a"s,
        "a\0"s,      "a\0b"s,     "A"s,           "ab"s,          "\u00C9t\u00E9"s, "\u00E9t\u00E9s"s, "\u00E9t\u00E9"s,
        "z"s,        "\x7F"s,      "abcdefghij"s,  "abcdefghiJ"s,  "abcdefgh\xFF"s,
    };
    DataTable table;
    table.columns = {{.name = "name"}};
    for (std::size_t i = 0; i < texts.size(); ++i)
        table.rows.push_back({"r" + std::to_string(i), {{"name", texts[i]}}});
    std::vector<std::string> lowered;
    for (const std::string& text : texts) lowered.push_back(utf8::lowercased(text));
    std::vector<int64_t> expected(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) expected[i] = int64_t(i);
    // The reference order comes from std::string comparison, which treats bytes as unsigned, so
    // 0xFF sorts after every ASCII byte. The stable sort keeps equal texts in row order.
    std::stable_sort(expected.begin(), expected.end(),
                     [&](int64_t a, int64_t b) { return lowered[std::size_t(a)] < lowered[std::size_t(b)]; });
    EXPECT_EQ(table.sortedIndices("name", true), expected);
    // Sorting the ascending result again is enough: equal texts already stand in row order there,
    // and a stable sort leaves them so. Reversing the list instead would turn the ties around.
    std::stable_sort(expected.begin(), expected.end(),
                     [&](int64_t a, int64_t b) { return lowered[std::size_t(a)] > lowered[std::size_t(b)]; });
    EXPECT_EQ(table.sortedIndices("name", false), expected);
}

TEST(DataTableValues, SortingKeepsTiesInCandidateOrderBothWays) {
    DataTable table;
    table.columns = {{.name = "hp", .type = DataTableColumnType::number},
                     {.name = "name"},
                     {.name = "on", .type = DataTableColumnType::bool_}};
    table.rows = {{"d", {{"hp", 2}, {"name", "b"}, {"on", true}}},
                  {"C", {{"hp", 1}, {"name", "B"}}},
                  {"b", {{"hp", 2}, {"name", "a"}, {"on", true}}},
                  {"a", {{"hp", "x"}, {"name", "\u00e9"}}}};
    using Positions = std::vector<int64_t>;
    // The text "x" in row 3 is unfit and sorts as the default 0, ahead of 1. Rows 0 and 2 tie at 2
    // and stay in that order in both directions.
    EXPECT_EQ(table.sortedIndices("hp", true), (Positions{3, 1, 0, 2}));
    EXPECT_EQ(table.sortedIndices("hp", false), (Positions{0, 2, 1, 3}));
    // Given candidates, ties follow the candidate list and not the row order, so 2 stays ahead of
    // 0.
    EXPECT_EQ(table.sortedIndices("hp", false, Positions{2, 0, 3}), (Positions{2, 0, 3}));
    EXPECT_EQ(table.sortedIndices("name", true), (Positions{2, 0, 1, 3}));
    EXPECT_EQ(table.sortedIndices("name", false), (Positions{3, 0, 1, 2}));
    // Row 1 and row 3 have no "on" cell and sort as false, after the two true rows when
    // descending.
    EXPECT_EQ(table.sortedIndices("on", false), (Positions{0, 2, 1, 3}));
    // An unknown column falls back to sorting by row id, ignoring case: a, b, C, d. Plain byte
    // order would have put "C" first.
    EXPECT_EQ(table.sortedIndices("missing", true), (Positions{3, 2, 1, 0}));
    // Positions outside the rows and repeats are left out.
    EXPECT_EQ(table.sortedIndices("hp", true, Positions{9, 1, -1, 1, 0}), (Positions{1, 0}));
}

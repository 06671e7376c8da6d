/*
 * Pins the small filter language for tables: how text becomes terms, which texts are refused, and
 * which rows match. Constructing a DataTableFilter parses the text and throws a DataTableError on
 * bad syntax. The terms are then applied through indices, for a whole table, or matches, for one
 * row, and a row must satisfy every term. Whether the columns exist is a separate question,
 * answered by validate, so a filter can be parsed before there is a table.
 */
#include "EngineAssets/DataTables/DataTableFilter.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace filter_test {

using Op = DataTableFilter::Operation;
using Terms = std::vector<DataTableFilter::Term>;

// Builders for the two kinds of term, a search word and a comparison, so that the expected lists
// below stay readable.
DataTableFilter::Term text(std::string word) { return DataTableFilter::Text{std::move(word)}; }
DataTableFilter::Term compare(std::string column, Op operation, std::string value) {
    return DataTableFilter::Compare{std::move(column), operation, std::move(value)};
}

// Success returns a text too, with the number of terms, so a table of expected errors can also
// hold an input that must parse.
std::string parseError(std::string_view filter) {
    try {
        DataTableFilter parsed(filter);
        return "parsed to " + std::to_string(parsed.terms.size()) + " terms";
    } catch (const DataTableError& error) {
        return error.what();
    }
}

// Ids chosen so that text order and number order disagree; "troll" holds
// text where its number should be, "bat" leaves every other cell empty.
DataTable creatures() {
    using T = DataTableColumnType;
    DataTable table;
    table.columns = {
        {.name = "hp", .type = T::number},
        {.name = "name"},
        {.name = "alive", .type = T::bool_},
        {.name = "tint", .type = T::color},
        {.name = "hit points", .type = T::number, .defaultValue = JSONValue(10)},
    };
    table.rows = {
        {"Goblin", {{"hp", 10}, {"name", "IRON SWORD"}, {"alive", true}, {"tint", JSONArray{1, 0, 0}}, {"hit points", 2}}},
        {"05", {{"hp", 10.0}, {"name", "wooden shield"}, {"alive", false}, {"tint", "#00ff00"}, {"hit points", 5}}},
        {"1", {{"hp", 15}, {"name", "sword of and"}, {"hit points", 1}}},
        {"9", {{"hp", 2.5}, {"name", "bow"}}},
        {"troll", {{"hp", "lots"}, {"name", "Troll"}}},
        {"bat", {{"hp", 5}}},
    };
    return table;
}

// Returns the matching ids in table order, and at the same time checks that the whole-table path
// agrees with testing rows one by one. Each case that goes through here thus covers both.
std::vector<std::string> matchingIDs(const DataTableFilter& filter, const DataTable& table) {
    std::vector<std::string> ids;
    for (int64_t position : filter.indices(table)) ids.push_back(table.rows[std::size_t(position)].id);
    // matches and indices agree row by row.
    std::vector<std::string> one;
    for (const DataTableRow& row : table.rows)
        if (filter.matches(row, table)) one.push_back(row.id);
    EXPECT_EQ(one, ids);
    return ids;
}

} // namespace filter_test

using namespace filter_test;

TEST(DataTableFilter, ReadsTextsIntoTerms) {
    struct Case {
        std::string filter;
        Terms terms;
    };
    // Points that are easy to miss: "=" and "==" give the same operation; a bare "and" is dropped
    // in any case, but a quoted one is a search word; a comparison takes one word as its value, so
    // in "a!~b c" the c stands alone. An unclosed quote runs to the end of the text. A quote also
    // ends the word before it, which is why x"y = z"""w yields four terms, one of them empty.
    const std::vector<Case> cases = {
        {"", {}},
        {" \t\n  ", {}},
        {"hp = 5", {compare("hp", Op::equal, "5")}},
        {"hp == 5", {compare("hp", Op::equal, "5")}},
        {"hp>=10", {compare("hp", Op::greaterEqual, "10")}},
        {"hp >= 10 AND type == boss", {compare("hp", Op::greaterEqual, "10"), compare("type", Op::equal, "boss")}},
        {"and And aNd \"and\"", {text("and")}},
        {"\"hit points\" < 3", {compare("hit points", Op::less, "3")}},
        {"name == \"Iron Sword\"", {compare("name", Op::equal, "Iron Sword")}},
        {"name ~ \"sword", {compare("name", Op::contains, "sword")}},
        {"name ~ \"", {compare("name", Op::contains, "")}},
        {"a!~b c", {compare("a", Op::notContains, "b"), text("c")}},
        {"x\"y = z\"\"\"w", {text("x"), text("y = z"), text(""), text("w")}},
        {"hp\r\n>\u3000 5", {compare("hp", Op::greater, "5")}},
        {"gob", {text("gob")}},
        // Clusters, not bytes: an operator or quote with a combining mark is
        // a word character.
        {"hp =\u0301 5", {text("hp"), text("=\u0301"), text("5")}},
        {"\"\u0301a\"", {text("\"\u0301a"), text("")}},
        {"\u5263 == \"\u0418\u0432\u0430\u043d \U0001F468\u200D\U0001F469\" \u0645\u0631\u062D\u0628\u0627",
         {compare("\u5263", Op::equal, "\u0418\u0432\u0430\u043d \U0001F468\u200D\U0001F469"),
          text("\u0645\u0631\u062D\u0628\u0627")}},
    };
    for (const Case& c : cases) {
        DataTableFilter filter(c.filter);
        EXPECT_EQ(filter.terms, c.terms) << c.filter;
        EXPECT_EQ(filter.isEmpty(), c.terms.empty()) << c.filter;
    }
    // Each operation must survive the trip through its name. The names are the spellings that
    // error messages print, as the next test shows.
    for (Op op : EnumText<Op>::allCases) EXPECT_EQ(EnumText<Op>::fromName(EnumText<Op>::name(op)), op);
    // The single "=" is a shorthand that the parser accepts, not the name of an operation, so the
    // name lookup must refuse it.
    EXPECT_EQ(EnumText<Op>::fromName("="), std::nullopt);
    EXPECT_EQ(EnumText<Op>::fromName("=>"), std::nullopt);
}

TEST(DataTableFilter, RefusesFaultsWithTheirMessages) {
    // Adjacent operator characters form one operator, so "===" is unknown, while "= =" is two
    // operators and the first lacks a value. Messages use the stored spelling, hence "==" for a
    // typed "=". A value is used up by its comparison: in "hp == 5 > 3" the 5 can't also serve as
    // a column. In "and < 3 ~" the word before "<" is taken as a column name, so the complaint is
    // about "~".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"hp => 5", "Unknown operator '=>' in filter"},
        {"a <> b", "Unknown operator '<>' in filter"},
        {"hp === 1", "Unknown operator '===' in filter"},
        // The whole text is read first, so the operator wins over an earlier term fault.
        {">= 3 <> 4", "Unknown operator '<>' in filter"},
        {"hp > x y ~= 3", "Unknown operator '~=' in filter"},
        {"hp >", "Filter: 'hp >' needs a value"},
        {"hp > > 3", "Filter: 'hp >' needs a value"},
        {"a = = b", "Filter: 'a ==' needs a value"},
        {"\"hit points\" !~", "Filter: 'hit points !~' needs a value"},
        {">= 3", "Filter: '>=' needs a column before it"},
        {"hp == 5 > 3", "Filter: '>' needs a column before it"},
        {"and < 3 ~", "Filter: '~' needs a column before it"},
        {"a!=b<c", "Filter: '<' needs a column before it"},
        {"\"", "parsed to 1 terms"},
    };
    for (const auto& [filter, message] : cases) EXPECT_EQ(parseError(filter), message) << filter;

    // Long runs and unbalanced quotes stay cheap and exact.
    const std::string run(100000, '<');
    // The run is read as a single operator and repeated in full in the message, without being
    // shortened.
    EXPECT_EQ(parseError(run), "Unknown operator '" + run + "' in filter");
    EXPECT_EQ(parseError("hp " + std::string(100000, '=') + " 3"),
              "Unknown operator '" + std::string(100000, '=') + "' in filter");
    std::string quotes;
    // Two quotes make two terms, a quoted a and a bare a. The 50,001 quotes give 25,000 such pairs
    // plus one unclosed quote at the end, 50,001 terms in total.
    for (int i = 0; i < 50001; ++i) quotes += "\"a";
    EXPECT_EQ(DataTableFilter(quotes).terms.size(), 50001u);
}

TEST(DataTableFilter, MatchesNumbersByValueAndEverythingElseAsLowerCasedText) {
    const DataTable table = creatures();
    const std::vector<std::string> all = {"Goblin", "05", "1", "9", "troll", "bat"};
    struct Case {
        std::string filter;
        std::vector<std::string> ids;
    };
    // A comparison sees the column's default where a cell is empty or doesn't fit. So "hp < 5"
    // finds 9 with 2.5 and troll, whose "lots" counts as 0, and "alive != true" includes rows
    // without the cell. Colors compare as hex text, so the array 1, 0, 0 equals #ff0000. Against
    // nan only "!=" holds. Ids are text: "05" and "1" sort before "10", but "9" doesn't. The word
    // 10 misses row 1 alone, whose cells hold 15 and 1. An unknown column matches nothing and
    // doesn't throw.
    const std::vector<Case> cases = {
        {"", all},
        {"and", all},
        {"hp == 10", {"Goblin", "05"}},
        {"hp = 10", {"Goblin", "05"}},
        {"hp == 1e1", {"Goblin", "05"}},
        {"hp == \" 10\t\"", {"Goblin", "05"}},
        {"hp>=10", {"Goblin", "05", "1"}},
        {"hp < 5", {"9", "troll"}},
        // Contains is text: 5, 15 and 2.5 hold it, 10 does not.
        {"hp ~ 5", {"1", "9", "bat"}},
        {"hp !~ 5", {"Goblin", "05", "troll"}},
        {"hp == ten", {}},
        // A number cell that does not fit compares through the default, while
        // a search word still finds the stored text.
        {"hp == 0", {"troll"}},
        {"lots", {"troll"}},
        {"hp == nan", {}},
        {"hp != nan", all},
        {"hp > inf", {}},
        {"hp < inf", all},
        // Ids compare as text even when they look like numbers.
        {"id < 10", {"05", "1"}},
        {"id == GOBLIN", {"Goblin"}},
        {"alive == TRUE", {"Goblin"}},
        {"alive != true", {"05", "1", "9", "troll", "bat"}},
        {"tint == #ff0000", {"Goblin"}},
        {"tint == #FFFFFF", {"1", "9", "troll", "bat"}},
        {"name == \"Iron Sword\"", {"Goblin"}},
        {"name ~ \"sword", {"Goblin", "1"}},
        {"name > t", {"05", "troll"}},
        {"name <= bow", {"9", "bat"}},
        {"\"hit points\" < 3", {"Goblin", "1"}},
        {"gob", {"Goblin"}},
        {"SWORD", {"Goblin", "1"}},
        {"sword and gob", {"Goblin"}},
        {"sword AND bow", {}},
        {"\"and\"", {"1"}},
        // Defaults count for search words: every empty hit points cell shows 10.
        {"10", {"Goblin", "05", "9", "troll", "bat"}},
        {"\"\"", all},
        {"name ~ \"", all},
        {"hp >= 10 and alive == true", {"Goblin"}},
        {"power > 3", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(matchingIDs(DataTableFilter(c.filter), table), c.ids) << c.filter;
    // Without terms there is nothing to fail, so each row matches, and an empty table gives an
    // empty list rather than an error.
    EXPECT_TRUE(DataTableFilter().matches(table.rows[0], table));
    EXPECT_TRUE(DataTableFilter().indices(DataTable()).empty());
}

TEST(DataTableFilter, LowerCasesOutsideASCIIAndComparesCanonically) {
    DataTable table;
    table.columns = {{.name = "\u00e9p\u00e9e"}};
    // The cells mix scripts and letter case, and the second row stores its accented letter in
    // decomposed form, so plain byte comparison or ASCII lower-casing would miss the matches
    // below.
    table.rows = {{"\u00c9CLAIR", {{"\u00e9p\u00e9e", "Gro\u00dfes \u0421\u0422\u0410\u041b\u042c"}}},
                  {"plain", {{"\u00e9p\u00e9e", "e\u0301"}}}};
    // A decomposed column name finds the composed one; values lower-case fully.
    EXPECT_EQ(matchingIDs(DataTableFilter("\"e\u0301pe\u0301e\" ~ \u0441\u0442\u0430\u043b\u044c"), table),
              std::vector<std::string>{"\u00c9CLAIR"});
    // A bare word searches the row id as well as the cells; this word appears nowhere else in the
    // row.
    EXPECT_EQ(matchingIDs(DataTableFilter("\u00e9clair"), table), std::vector<std::string>{"\u00c9CLAIR"});
    EXPECT_EQ(matchingIDs(DataTableFilter("\u00e9p\u00e9e == \u00e9"), table), std::vector<std::string>{"plain"});
    // validate must accept the same spellings that matching does, or a filter that finds rows
    // would be reported as naming an unknown column.
    EXPECT_NO_THROW(DataTableFilter("\"e\u0301pe\u0301e\" == x").validate(table));
}

TEST(DataTableFilter, ValidationNamesTheFirstUnknownColumn) {
    const DataTable table = creatures();
    // "id" passes although no column has that name, because it stands for the row's id. The final
    // "power" is a search word, not a column, so it needs no check.
    EXPECT_NO_THROW(DataTableFilter("id == 1 and \"hit points\" > 3 and power").validate(table));
    // The second case names two unknown columns and reports the earlier one. Names must match in
    // case and inner spacing, so "Hp" and a doubled space count as unknown.
    for (const auto& [filter, message] : std::vector<std::pair<std::string, std::string>>{
             {"power > 3", "Filter: no column named power"},
             {"hp > 1 and Hp < 3 and mana > 1", "Filter: no column named Hp"},
             {"\"hit  points\" > 3", "Filter: no column named hit  points"},
         }) {
        try {
            DataTableFilter(filter).validate(table);
            // Reached only if validate didn't throw; without it, a filter that was wrongly
            // accepted would pass unnoticed.
            ADD_FAILURE() << filter;
        } catch (const DataTableError& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}

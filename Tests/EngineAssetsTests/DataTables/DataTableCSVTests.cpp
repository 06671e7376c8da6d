/*
 * Covers the way of a table through CSV: splitting text into records, matching headers to columns,
 * turning fields into typed cells, and writing a table out again. An import yields a new table
 * together with a report of added and updated rows, created and skipped columns, and warnings, and
 * most tests compare both. Problems with single records end up as warnings, while text that cannot
 * be read as a table at all throws.
 */
#include "EngineAssets/DataTables/DataTableCSV.h"
#include "EngineAssets/DataTables/DataTableValues.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace quarn;

namespace {

using Records = std::vector<std::vector<std::string>>;

// The base table for the import tests: a number column, a column left at the default type, and one
// row "a" whose old cells show what an import keeps or replaces.
DataTable priceTable() {
    DataTable table;
    table.columns = {{.name = "price", .type = DataTableColumnType::number}, {.name = "Name"}};
    table.rows = {{"a", {{"price", 5}, {"Name", "Apple"}}}};
    return table;
}

// Gives the message of the error that an import throws, or an empty string if it succeeds.
// Exceptions of other types pass through and fail the test.
std::string csvFailure(std::string_view text) {
    try {
        DataTable().importingCSV(text, DataTableCSV::Mode::replace, true);
    } catch (const DataTableError& error) {
        return error.message();
    }
    return "";
}

} // namespace

TEST(DataTableCSV, ParsesRecordsQuotesAndLineBreaks) {
    struct Case {
        std::string text;
        Records records;
    };
    // Line feed, carriage return and the pair of them each end a record, and blank lines give
    // none. One byte order mark is dropped, but a second one stays as text. A quote opens a quoted
    // field only at its start: in ab"cd it is an ordinary character. A pair of quotes alone is a
    // record with one empty field, unlike a blank line, and an invalid byte becomes the
    // replacement character. The literals are split before "a" because it would otherwise be read
    // as part of the hex escape.
    const Case cases[] = {
        {"", {}},
        {"\n\r\n\r", {}},
        {"a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"\xEF\xBB\xBF" "a\r\nb\r\n", {{"a"}, {"b"}}},
        {"a\rb\n\n\nc", {{"a"}, {"b"}, {"c"}}},
        {"\"x, \"\"y\"\"\nz\",2", {{"x, \"y\"\nz", "2"}}},
        {"\"ab\"cd,ab\"cd", {{"abcd", "ab\"cd"}}},
        {"\"\"", {{""}}},
        {",", {{"", ""}}},
        {"a,\n", {{"a", ""}}},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "a", {{"\xEF\xBB\xBF" "a"}}},
        {"caf\xC3\xA9,\xFF", {{"caf\xC3\xA9", "\xEF\xBF\xBD"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(DataTableCSV::parse(c.text), c.records) << c.text;
    EXPECT_EQ(csvFailure("id\n\"open"), "CSV: a quoted field is never closed");
    EXPECT_EQ(csvFailure("\n\r\n"), "CSV: no header line");
}

TEST(DataTableCSV, EscapesOnlyWhatNeedsQuoting) {
    EXPECT_EQ(DataTableCSV::escape("a,b"), "\"a,b\"");
    EXPECT_EQ(DataTableCSV::escape("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(DataTableCSV::escape("a\nb"), "\"a\nb\"");
    EXPECT_EQ(DataTableCSV::escape("a\rb"), "\"a\rb\"");
    // Spaces at either end are quoted so that they are not lost, while a leading tab is left as it
    // is.
    EXPECT_EQ(DataTableCSV::escape(" a"), "\" a\"");
    EXPECT_EQ(DataTableCSV::escape("a "), "\"a \"");
    EXPECT_EQ(DataTableCSV::escape("\ta"), "\ta");
    EXPECT_EQ(DataTableCSV::escape(""), "");
}

TEST(DataTableCSV, ExportsEveryRowWithoutDefaults) {
    EXPECT_EQ(DataTableCSV::exportText(DataTable()), "id\n");
    DataTable table;
    table.columns = {{.name = "hp", .type = DataTableColumnType::number, .defaultValue = JSONValue(3)},
                     {.name = "tint", .type = DataTableColumnType::color},
                     {.name = "blob"}};
    table.rows = {{"a", {{"hp", 2.0}, {"tint", JSONArray{1, 0, 0, 0.5}}, {"blob", JSONObject{{"x", 1}}}}},
                  {"b, c", {}}};
    // The second row has no hp, and its field stays empty instead of showing the default of 3, so
    // that importing the text does not turn a default into a stored value. The alpha of 0.5 is
    // 127.5 of 255 and rounds to 80 in hex. The object in "blob" has no text form here and also
    // leaves an empty field.
    EXPECT_EQ(DataTableCSV::exportText(table), "id,hp,tint,blob\na,2,#FF000080,\n\"b, c\",,,\n");
}

TEST(DataTableCSV, ModeTexts) {
    EXPECT_EQ(EnumText<DataTableCSV::Mode>::name(DataTableCSV::Mode::merge), "merge");
    EXPECT_EQ(EnumText<DataTableCSV::Mode>::fromName("append"), DataTableCSV::Mode::append);
    EXPECT_EQ(EnumText<DataTableCSV::Mode>::fromName("Replace"), std::nullopt);
    EXPECT_EQ(JSONValue::encoding(DataTableCSV::Mode::replace), JSONValue("replace"));
}

TEST(DataTableCSV, ImportMatchesHeadersAndMergesRows) {
    // Headers match without regard to case or outer spaces. In merge mode an empty field leaves
    // the old cell alone: the first record for "a" sets the name and keeps the price of 5, and the
    // later one sets the price to 7 and keeps "Apricot".
    auto [table, report] = priceTable().importingCSV(" ID ,PRICE,name,,extra\n"
                                                     "a,,Apricot,,x\n"
                                                     "b, 12 ,Banana\n"
                                                     "a,7,,,,\n"
                                                     ",1\n",
                                                     DataTableCSV::Mode::merge, false);
    EXPECT_EQ(table.columns, priceTable().columns);
    EXPECT_EQ(table.rows, (std::vector<DataTableRow>{{"a", {{"price", 7}, {"Name", "Apricot"}}},
                                                      {"b", {{"price", 12}, {"Name", "Banana"}}},
                                                      {"row", {{"price", 1}}}}));
    DataTableCSVReport expected{.added = 2,
                                .updated = 2,
                                .skippedColumns = {"(column 4)", "extra"},
                                .warnings = {"line 3: 3 fields, the header has 5",
                                             "line 4: 6 fields, the header has 5",
                                             "line 5: 2 fields, the header has 5", "line 5: no id; named automatically"}};
    EXPECT_EQ(report, expected);
}

TEST(DataTableCSV, AppendNamesTakenIdsAndReplaceKeepsColumns) {
    auto appended = priceTable().importingCSV("id,price\na,1\na,2\n", DataTableCSV::Mode::append, false);
    std::vector<std::string> ids;
    for (const DataTableRow& row : appended.table.rows) ids.push_back(row.id);
    // Append does not touch the existing row "a"; each incoming one gets the next free number
    // after its id.
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "a 2", "a 3"}));
    EXPECT_EQ(appended.report.added, 2);

    // A header without records empties the table but keeps its columns, and the unknown header
    // adds a new one at the end.
    auto replaced = priceTable().importingCSV("id,price,fresh\n", DataTableCSV::Mode::replace, true);
    EXPECT_TRUE(replaced.table.rows.empty());
    EXPECT_EQ(replaced.table.columns.back(), (DataTableColumn{.name = "fresh"}));
    EXPECT_EQ(replaced.report.createdColumns, (std::vector<std::string>{"fresh"}));

    auto noID = priceTable().importingCSV("key,price\nk,3\n", DataTableCSV::Mode::replace, false);
    EXPECT_EQ(noID.report.warnings, (std::vector<std::string>{"no 'id' header; using the first column 'key' as the row id"}));
    EXPECT_EQ(noID.table.rows, (std::vector<DataTableRow>{{"k", {{"price", 3}}}}));
}

TEST(DataTableCSV, CreatedColumnsTakeTheirTypeFromTheirFields) {
    // A created column gets a type that fits all of its filled fields: "n" is numeric throughout,
    // "b" holds true and false in mixed case, and "t" has both 1 and yes and so stays text. A
    // column with nothing in it is text as well. The second "id" header is skipped, since the
    // first one already names the rows.
    auto [table, report] = DataTable().importingCSV("id,n,b,t,e,s,id\n"
                                                    "1,1,True,1,,  ,x\n"
                                                    "2,2.5,FALSE,yes\n"
                                                    "3,-3,,,\n",
                                                    DataTableCSV::Mode::replace, true);
    std::vector<DataTableColumnType> types;
    for (const DataTableColumn& column : table.columns) types.push_back(column.type);
    EXPECT_EQ(types, (std::vector<DataTableColumnType>{DataTableColumnType::number, DataTableColumnType::bool_,
                                                        DataTableColumnType::text, DataTableColumnType::text,
                                                        DataTableColumnType::text}));
    EXPECT_EQ(report.createdColumns, (std::vector<std::string>{"n", "b", "t", "e", "s"}));
    EXPECT_EQ(report.skippedColumns, (std::vector<std::string>{"id"}));
    // The 1 under "t" is stored as a string because the column's type was settled by the later
    // yes. The empty field under "e" gives no cell, but the two spaces under "s" are text and are
    // kept.
    EXPECT_EQ(table.rows[0].values, (std::map<std::string, JSONValue>{{"n", 1}, {"b", true}, {"t", "1"}, {"s", "  "}}));
    EXPECT_EQ(table.rows[1].values.at("n"), JSONValue(2.5));
}

TEST(DataTableCSV, TwoHeadersOnOneColumnTakeTheRightmost) {
    auto [table, report] = priceTable().importingCSV("id,price,Price\na,1,2\n", DataTableCSV::Mode::replace, false);
    EXPECT_EQ(table.rows[0].values.at("price"), JSONValue(2));
    EXPECT_TRUE(report.skippedColumns.empty());
    // The rightmost field with text, whatever stands between; a short
    // record gives what it has.
    const std::pair<std::string, DataTableCells> cases[] = {
        {"id,price,Price\na,1,\n", {{"price", 1}}},
        {"id,Price,name,PRICE\na,3,x,4\n", {{"Name", "x"}, {"price", 4}}},
        {"id,name,price,NAME,Price\na,x,1,,2\n", {{"Name", "x"}, {"price", 2}}},
        {"id,price,name,Price\na,1\n", {{"price", 1}}},
    };
    for (const auto& [csv, cells] : cases)
        EXPECT_EQ(priceTable().importingCSV(csv, DataTableCSV::Mode::replace, false).table.rows[0].values, cells) << csv;
}

// A header that creates many columns finds each field's column through maps
// of the canonical and the lower-cased names, not by scanning every column:
// creating 10,000 costs about what matching the same header to none does.
TEST(DataTableCSV, AHeaderOfManyNewColumnsImportsInLinearTime) {
    constexpr int count = 10000;
    std::string header = "id", row = "r";
    for (int i = 0; i < count; ++i) {
        header += ",c" + std::to_string(i);
        row += "," + std::to_string(i);
    }
    // Later fields find the columns made from earlier ones: by case, and
    // under canonical equivalence (a precomposed and a combining e acute).
    header += ",C5,\xC3\xA9,e\xCC\x81";
    // These three land in existing columns: -5 replaces the 5 of "c5", and the 2 written under the
    // combining form replaces the 1 under the precomposed one.
    row += ",-5,1,2";
    const std::string csv = header + "\n" + row + "\n";
    const auto seconds = [&](bool create) {
        double best = 1e9;
        // The cheap run is the yardstick, so it takes the best of three to keep a stray delay out
        // of it. The costly run is measured once.
        for (int round = 0; round < (create ? 1 : 3); ++round) {
            const auto start = std::chrono::steady_clock::now();
            const DataTable::CSVImport imported = DataTable().importingCSV(csv, DataTableCSV::Mode::replace, create);
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            EXPECT_EQ(imported.table.columns.size(), create ? std::size_t(count + 1) : 0u);
        }
        return best;
    };
    const double plain = seconds(false), creating = seconds(true);
    // Comparing with the same input on the same machine avoids a fixed time limit, and the 0.02
    // seconds absorb timer noise. Scanning all earlier columns for each header would take about 50
    // million name comparisons and exceed the bound.
    EXPECT_LT(creating, 10 * plain + 0.02) << creating << " s creating beside " << plain << " s matching none";

    auto [table, report] = DataTable().importingCSV(csv, DataTableCSV::Mode::replace, true);
    EXPECT_EQ(report.createdColumns.size(), std::size_t(count + 1));
    // The column keeps the spelling that created it, and the equivalent one after it adds no
    // column and is not reported as skipped.
    EXPECT_EQ(report.createdColumns.back(), "\xC3\xA9");
    EXPECT_TRUE(report.skippedColumns.empty());
    EXPECT_EQ(table.rows.at(0).values.at("c5"), JSONValue(-5));
    EXPECT_EQ(table.rows.at(0).values.at("\xC3\xA9"), JSONValue(2));
}

TEST(DataTableCSV, FixtureImportsAndExportRoundTrips) {
    const std::filesystem::path folder = std::filesystem::path(QUARN_FIXTURES_DIR) / "DataTables";
    DataTable table = DataTable::fromFileData(test::readText(folder / "enemies.table"));
    auto [imported, report] = table.importingCSV(test::readText(folder / "enemies.csv"), DataTableCSV::Mode::replace, false);
    // Fields not named here keep their defaults, so this also demands that there are no updates,
    // skipped columns or warnings.
    EXPECT_EQ(report, (DataTableCSVReport{.added = 3}));
    ASSERT_EQ(imported.rows.size(), 3u);
    EXPECT_EQ(imported.rows[0].values.at("title"), JSONValue("Grunt, the \"first\""));
    EXPECT_EQ(imported.rows[1].values.at("tint"), JSONValue("#FF800080"));
    EXPECT_EQ(imported.rows[1].values.at("hp"), JSONValue(12.5));
    EXPECT_EQ(imported.rows[2].values.at("flying"), JSONValue(true));
    // The word "nan" must remain text in a text column and not be taken for a number.
    EXPECT_EQ(imported.rows[2].values.at("title"), JSONValue("nan"));

    // Export then replace: same ids in order, cells are their parsed display texts.
    std::string csv = DataTableCSV::exportText(table);
    DataTable again = table.importingCSV(csv, DataTableCSV::Mode::replace, false).table;
    ASSERT_EQ(again.rows.size(), table.rows.size());
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        EXPECT_EQ(again.rows[r].id, table.rows[r].id);
        std::map<std::string, JSONValue> expected;
        for (const DataTableColumn& column : table.columns) {
            std::string shown = table.displayText(table.rows[r], column);
            // An empty display text is exported as an empty field, which gives no cell on import,
            // so the expected row has no entry for it either. The other texts go through the same
            // parser as the import, because a displayed value need not equal the stored one.
            if (!shown.empty()) expected[column.name] = *DataTableValues::parse(shown, column, false);
        }
        EXPECT_EQ(again.rows[r].values, expected) << table.rows[r].id;
    }
}

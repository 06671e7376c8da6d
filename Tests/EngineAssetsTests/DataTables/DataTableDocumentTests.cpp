/*
 * Pins how a DataTable is read from text, written back and searched, and how it copes with size.
 * Tests feed JSON to fromFileData, inspect the columns and rows, and in several cases send
 * fileData through the reader again, so reader and writer check each other. Exact strings and a
 * fixture file pin the written bytes, which a round trip alone would not. The last tests turn to
 * scale: nesting depth, document size, a million cells and the cost of lookups that miss. The
 * tests share no mutable state, so their order doesn't matter.
 */
#include "EngineAssets/DataTables/DataTableCSV.h"
#include "EngineAssets/DataTables/DataTableIssue.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace quarn;

namespace {

const std::filesystem::path tableFixtures = std::filesystem::path(QUARN_FIXTURES_DIR) / "DataTables";

// The ordered map keeps cells in byte order of their names, whatever order a test lists them in,
// so rows compare equal regardless of how they were spelled out.
DataTableRow tableRow(std::string id, std::map<std::string, JSONValue> values = {}) {
    return {std::move(id), std::move(values)};
}

// Returns the decoder's own explanation, or what() when that is empty, and an empty string when
// the text decodes. Callers can therefore test for failure by comparing with "". An exception
// unrelated to DecodingError passes through and fails the test.
std::string decodeFailure(std::string_view text) {
    try {
        DataTable::fromFileData(text);
    } catch (const DecodingError& error) {
        return error.debugDescription.empty() ? error.what() : error.debugDescription;
    }
    return "";
}

} // namespace

// These names are what files store, so renaming one would stop existing tables from loading. The
// lookup must also refuse "choice": the stored word for that type is "enum".
TEST(DataTableDocument, ColumnTypesKeepTheirOrderAndStoreChoiceAsEnum) {
    std::vector<std::string> names;
    for (DataTableColumnType type : EnumText<DataTableColumnType>::allCases)
        names.emplace_back(EnumText<DataTableColumnType>::name(type));
    EXPECT_EQ(names, (std::vector<std::string>{"number", "text", "bool", "color", "enum", "asset", "row"}));
    EXPECT_EQ(EnumText<DataTableColumnType>::fromName("choice"), std::nullopt);
}

TEST(DataTableDocument, ReadsAndWritesKeysByTheirRules) {
    DataTable empty = DataTable::fromFileData("{}");
    EXPECT_TRUE(empty.columns.empty());
    EXPECT_TRUE(empty.rows.empty());
    // An empty table still writes both keys, with a space before each colon and a newline at the
    // end. The fixture test below depends on the same layout.
    EXPECT_EQ(empty.fileData(), "{\n  \"columns\" : [],\n  \"rows\" : []\n}\n");

    // Each column tries a different leniency: a missing type, a null default beside an unknown
    // "defaultValue" key, and an empty "table" with a limit given as text. The rows add a numeric
    // id, a null cell and a missing id.
    DataTable table = DataTable::fromFileData(R"({"columns": [
        {"name": "note"},
        {"name": "hp", "type": "number", "default": null, "defaultValue": 4},
        {"name": "kind", "type": "enum", "options": ["a"], "table": "", "min": "-inf", "max": 3}],
      "rows": [{"id": 7, "hp": 3, "note": null}, {"hp": 1}], "format": "ignored"})");
    ASSERT_EQ(table.columns.size(), 3u);
    EXPECT_EQ(table.columns[0], (DataTableColumn{.name = "note"}));
    // The null default counts as absent and the 4 under "defaultValue" is ignored, so the column
    // equals one built with just a name and a type.
    EXPECT_EQ(table.columns[1], (DataTableColumn{.name = "hp", .type = DataTableColumnType::number}));
    // A limit may be spelled as text, since JSON has no literal for infinity. Cells and ids get no
    // such reading, as a later test shows.
    EXPECT_EQ(table.columns[2].min, -std::numeric_limits<double>::infinity());
    // The id 7 isn't text, so it becomes empty instead of failing the document, and the null note
    // leaves no cell behind. The second row, with no id at all, ends up with the same empty id.
    EXPECT_EQ(table.rows, (std::vector<DataTableRow>{tableRow("", {{"hp", 3}}), tableRow("", {{"hp", 1}})}));

    JSONValue written = JSONValue::parse(table.fileData());
    // The writer spells out "type" even when the source left it out, yet omits fields that are
    // unset, such as the empty "table" of the third column. An empty row id is still written.
    EXPECT_EQ(*written.member("columns")->element(0), (JSONValue(JSONObject{{"name", "note"}, {"type", "text"}})));
    EXPECT_EQ(*written.member("columns")->element(1), (JSONValue(JSONObject{{"name", "hp"}, {"type", "number"}})));
    EXPECT_EQ(*written.member("columns")->element(2)->member("type"), JSONValue("enum"));
    EXPECT_EQ(written.member("columns")->element(2)->member("table"), nullptr);
    EXPECT_EQ(*written.member("rows")->element(0), (JSONValue(JSONObject{{"hp", 3}, {"id", ""}})));
}

TEST(DataTableDocument, WrongTypesFailTheWholeDocumentButADefaultIsReadAsItIs) {
    EXPECT_EQ(decodeFailure(R"({"rows": [[1]]})"), "a row is an object");
    EXPECT_EQ(decodeFailure(R"({"rows": ["a"]})"), "a row is an object");
    // Each text has one value of the wrong shape, from an unknown type name to a number among the
    // options. One such value rejects the whole document; the exact wording isn't pinned, just
    // that there is some.
    for (const char* text : {R"({"columns": [{"type": "choice"}]})", R"({"columns": [{"name": 3}]})",
                             R"({"columns": [{"options": ["a", 1]}]})", R"({"columns": [{"min": "low"}]})",
                             R"({"columns": {}})", R"({"rows": {}})", R"({"columns": [{"table": true}]})"})
        EXPECT_NE(decodeFailure(text), "") << text;
    // An object is no number, but the default is kept as found, so a mismatched default doesn't
    // stop the file from loading.
    DataTable table = DataTable::fromFileData(R"({"columns": [{"name": "a", "type": "number", "default": {"x": [1]}}]})");
    EXPECT_EQ(table.columns[0].defaultValue, JSONValue(JSONObject{{"x", JSONArray{1}}}));
}

TEST(DataTableDocument, TextThatReadsLikeANonFiniteNumberStaysText) {
    DataTable table;
    table.columns.push_back({.name = "note", .defaultValue = JSONValue("inf")});
    // The id, a cell and the column default all look like special numbers, and the other cell
    // looks like an entity reference. If the reader interpreted any of them, the comparison with
    // the original table would fail.
    table.rows.push_back(tableRow("nan", {{"note", "-inf"}, {"who", JSONObject{{"$entity", JSONArray{1, 2}}}}}));
    DataTable read = DataTable::fromFileData(table.fileData());
    EXPECT_EQ(read, table);
    EXPECT_EQ(read.rows[0].id, "nan");
}

TEST(DataTableDocument, FixtureRoundTripsByteForByte) {
    std::string text = test::readText(tableFixtures / "enemies.table");
    DataTable table = DataTable::fromFileData(text);
    EXPECT_EQ(table.columns.size(), 7u);
    EXPECT_EQ(table.rows.size(), 3u);
    // This holds only while the fixture is stored exactly as the writer lays it out, including key
    // order, spacing and the final newline. A hand edit that changes the layout breaks the test
    // even if the data stays the same.
    EXPECT_EQ(table.fileData(), text);
}

TEST(DataTableDocument, LookupsTakeTheFirstMatchUnderCanonicalEquivalence) {
    DataTable table;
    // The two names look identical but differ in bytes: one has a single accented letter, the
    // other an e followed by a combining accent. Lookups must treat them as the same name.
    table.columns = {{.name = "caf\u00e9"}, {.name = "cafe\u0301", .type = DataTableColumnType::number}};
    table.rows = {tableRow("row"), tableRow("row 2"), tableRow("row", {{"x", 1}})};
    // Column 1 matches byte for byte, yet column 0 wins because it comes first and is canonically
    // equal. The next check shows that case still matters.
    EXPECT_EQ(table.column("cafe\u0301"), &table.columns[0]);
    EXPECT_EQ(table.column("Caf\u00e9"), nullptr);
    EXPECT_EQ(table.rowIndex("row"), 0);
    EXPECT_EQ(table.row("row"), &table.rows[0]);
    EXPECT_EQ(table.rowIndex("row "), std::nullopt);
    // An empty wish falls back to "row". That and "row 2" are taken, so the first free number is
    // 3.
    EXPECT_EQ(table.uniqueRowID(""), "row 3");
    EXPECT_EQ(table.uniqueRowID("other"), "other");
    EXPECT_EQ(DataTable().uniqueRowID(""), "row");
    EXPECT_EQ(DataTable().uniqueColumnName(""), "column");
    // Even a table without columns refuses "id", because the name is reserved for the row's own
    // id.
    EXPECT_EQ(DataTable().uniqueColumnName("id"), "id 2");
    EXPECT_EQ(table.uniqueColumnName("caf\u00e9"), "caf\u00e9 2");
    EXPECT_EQ(DataTable::reservedColumnNames(), (std::set<std::string>{"id"}));
}

TEST(DataTableDocument, StarterHasOneTextColumn) {
    DataTable starter = DataTable::starter();
    EXPECT_EQ(starter.columns, (std::vector<DataTableColumn>{{.name = "name"}}));
    EXPECT_TRUE(starter.rows.empty());
}

TEST(DataTableDocument, CellsNestedToTheParserLimitReadAndOneLevelMoreFails) {
    // The document, the rows and the row take three levels.
    const std::size_t cellLevels = JSONValueParser::defaultMaxDepth - 3;
    // Builds a document whose one cell is the given number of arrays inside each other, the
    // innermost empty.
    auto nested = [](std::size_t levels) {
        return R"({"columns": [{"name": "deep", "type": "color"}], "rows": [{"id": "a", "deep": )" +
               std::string(levels, '[') + std::string(levels, ']') + "}]}";
    };
    DataTable table = DataTable::fromFileData(nested(cellLevels));
    const DataTableColumn& deep = table.columns[0];
    // Nested arrays are no color, so value falls back to white, while displayText still shows what
    // is stored: one opening and one closing bracket per level. validate reports the mismatch as a
    // single issue.
    EXPECT_EQ(table.value(table.rows[0], deep), JSONValue("#FFFFFF"));
    EXPECT_EQ(table.displayText(table.rows[0], deep).size(), 2 * cellLevels);
    EXPECT_EQ(table.validate(nullptr, nullptr).size(), 1u);
    EXPECT_THROW(DataTable::fromFileData(nested(cellLevels + 1)), JSONValueParser::ParseError);
}

TEST(DataTableDocument, SixtyFourMegabytesReadAsAnyOtherTable) {
    DataTable table;
    table.columns = {{.name = "text"}, {.name = "hp", .type = DataTableColumnType::number}};
    const std::string cell(64 * 1024, 'x');
    for (int i = 0; i < 1024; ++i) table.rows.push_back(tableRow("r" + std::to_string(i), {{"text", cell}, {"hp", i}}));
    std::string bytes = table.fileData();
    // The text cells alone hold 1024 times 64 KiB, exactly 64 MiB, so ids, numbers and punctuation
    // push the document past that mark.
    ASSERT_GT(bytes.size(), std::size_t(64) << 20);
    EXPECT_EQ(DataTable::fromFileData(bytes), table);
}

TEST(DataTableDocument, AMillionCellsReadSortAndRoundTrip) {
    // 1,000 rows of 1,000 number cells; the columns' order is not the
    // cells' (byte order of their names).
    DataTable table;
    for (int c = 0; c < 1000; ++c)
        table.columns.push_back({.name = "c" + std::to_string(c), .type = DataTableColumnType::number});
    for (int r = 0; r < 1000; ++r) {
        std::map<std::string, JSONValue> cells;
        // 7919 leaves 919 modulo 1000, which shares no factor with 1000, so each column holds
        // every value from 0 to 999 once, in scattered order. Column c3 starts 3, 922, 841, which
        // gives the sort real work.
        for (int c = 0; c < 1000; ++c) cells["c" + std::to_string(c)] = (r * 7919 + c) % 1000;
        table.rows.push_back(tableRow("r" + std::to_string(r), std::move(cells)));
    }
    ASSERT_EQ(table.rows[0].values.size(), 1000u);
    // In byte order "c10" comes before "c2", so the cells' order differs from the columns' and
    // code that pairs them by position would go wrong.
    ASSERT_TRUE(std::is_sorted(table.rows[0].values.begin(), table.rows[0].values.end(),
                               [](const auto& a, const auto& b) { return a.first < b.first; }));

    DataTable read = DataTable::fromFileData(table.fileData());
    EXPECT_EQ(read, table);
    std::vector<int64_t> order = read.sortedIndices("c3", true);
    ASSERT_EQ(order.size(), 1000u);
    // The result holds positions in rows, not values, so each neighbouring pair is looked up
    // before comparing.
    for (std::size_t i = 1; i < order.size(); ++i)
        ASSERT_LE(*read.rows[std::size_t(order[i - 1])].cell("c3")->asInt(), *read.rows[std::size_t(order[i])].cell("c3")->asInt());
    DataTable imported = DataTable().importingCSV(DataTableCSV::exportText(read), DataTableCSV::Mode::replace, true).table;
    ASSERT_EQ(imported.rows.size(), 1000u);
    EXPECT_EQ(imported.rows[421].values, read.rows[421].values);
}

TEST(DataTableDocument, AMissingCellIsNoScanOfTheRow) {
    // Ten rows of 100,000 cells that no column names, under 10,000 columns:
    // every lookup misses. Beside the same rows without cells, the misses
    // cost a search each, not a walk over the row.
    DataTable crowded, bare;
    for (int c = 0; c < 10000; ++c) crowded.columns.push_back({.name = "column " + std::to_string(c)});
    bare.columns = crowded.columns;
    for (int r = 0; r < 10; ++r) {
        DataTableRow row{.id = "r" + std::to_string(r)};
        // The offset gives each number seven digits, so the keys are made in byte order and the
        // hint at the end is right each time, which keeps building a million cells cheap.
        for (int k = 0; k < 100000; ++k) row.values.emplace_hint(row.values.end(), "stray " + std::to_string(1000000 + k), k);
        crowded.rows.push_back(std::move(row));
        bare.rows.push_back({.id = "r" + std::to_string(r)});
    }
    // Takes the best of three rounds, so that one slow round on a busy machine doesn't decide the
    // result.
    const auto seconds = [](const DataTable& table) {
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            const auto start = std::chrono::steady_clock::now();
            // Beyond the header, each of the ten rows adds two characters of id, 10,000 commas and
            // a newline. Both tables must give this size, since stray cells are not exported and
            // missing text cells are empty.
            EXPECT_EQ(DataTableCSV::exportText(table).size(), DataTableCSV::exportText(DataTable{table.columns, {}}).size() + 10 * (2 + 10000 + 1));
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    };
    const double plain = seconds(bare), crowdedTime = seconds(crowded);
    // The bound is relative to the bare table, so it suits slow and fast machines alike; the extra
    // 0.05 s absorbs timer noise when the bare time is tiny.
    EXPECT_LT(crowdedTime, 50 * plain + 0.05) << crowdedTime << " s over stray cells beside " << plain << " s over none";
    // A name outside ASCII still finds its canonical twin.
    DataTableRow accented{.id = "a", .values = {{"cafe\u0301", 1}}};
    EXPECT_EQ(accented.cell("caf\u00e9"), &accented.values.begin()->second);
    EXPECT_EQ(accented.cell("cafe"), nullptr);
}

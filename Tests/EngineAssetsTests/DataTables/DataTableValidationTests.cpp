/*
 * Checks what DataTable::validate reports about a faulty table, and the DataTableIssue records it
 * returns. Expected lists are compared whole, so wording, order and number of issues all count.
 * Two callbacks stand for the outside world, one telling whether an asset exists and one loading
 * another table, and passing null for either skips the checks that need it. The remaining cases
 * cover how an issue describes itself and survives JSON, and the faults in a table read from the
 * fixtures.
 */
#include "EngineAssets/DataTables/DataTableIssue.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

using TableIssues = std::vector<DataTableIssue>;

// Builds an issue about a column definition, which therefore belongs to no row.
DataTableIssue columnIssue(std::string column, std::string message) {
    return {std::nullopt, std::move(column), std::move(message)};
}
// The column is left empty when the fault lies with the row itself, such as a repeated id.
DataTableIssue rowIssue(std::string row, std::optional<std::string> column, std::string message) {
    return {std::move(row), std::move(column), std::move(message)};
}

} // namespace

TEST(DataTableValidation, EmptyAndStarterTablesAreClean) {
    EXPECT_EQ(DataTable().validate(nullptr, nullptr), TableIssues{});
    EXPECT_EQ(DataTable::starter().validate(nullptr, nullptr), TableIssues{});
}

TEST(DataTableValidation, ReportsEveryFaultInItsOrder) {
    DataTable table;
    // All three "hp" columns read the same cell of a row, so one value can raise three issues.
    // "low" has a minimum but no maximum and must raise nothing.
    table.columns = {
        {.name = "hp", .type = DataTableColumnType::number, .defaultValue = JSONValue("x"), .min = 5, .max = 1},
        {.name = "hp"},
        {.name = "hp"},
        {.name = "id"},
        {.name = "id"},
        {.name = "  "},
        {.name = "kind", .type = DataTableColumnType::choice, .options = {"a", "b", "a"}},
        {.name = "none", .type = DataTableColumnType::choice},
        {.name = "low", .type = DataTableColumnType::number, .min = 5},
        {.name = "boss", .type = DataTableColumnType::row},
        {.name = "other", .type = DataTableColumnType::row, .table = "Tables/other.table"},
        {.name = "gone", .type = DataTableColumnType::row, .table = "Tables/gone.table"},
        {.name = "model", .type = DataTableColumnType::asset},
    };
    // Row "a" appears three times, and the first one lists zeta before alpha to show that unknown
    // cells are reported in name order. The empty boss reference in the second row counts as no
    // reference and raises nothing.
    table.rows = {
        {"a", {{"zeta", 1}, {"alpha", 2}, {"hp", 3}, {"boss", "a"}, {"other", "x"}, {"gone", "y"}, {"model", "m"}}},
        {"a", {{"boss", ""}, {"other", "q"}, {"gone", "z"}, {"model", "Models/here"}}},
        {"a", {{"kind", "c"}}},
        {"", {{"boss", "nobody"}}},
        {"  ", {}},
    };
    DataTable other;
    other.rows = {{"x", {}}};
    // Counts how often each table is requested, so that repeated loading shows up.
    std::map<std::string, int> asked;
    auto lookup = [&](const std::string& name) -> std::optional<DataTable> {
        ++asked[name];
        if (name == "Tables/other.table") return other;
        return std::nullopt;
    };
    auto exists = [](const std::string& path) { return path == "Models/here"; };

    // Column issues come first, in column order, then the rows one by one: unknown cells, then
    // cells in column order, with a missing or repeated id ahead of both cell checks. Repeated
    // columns are reported once per repeat, but the id "a" is reported once although three rows
    // share it. A blank column name gives an issue with neither row nor column.
    TableIssues expected = {
        columnIssue("hp", "min 5.0 is above max 1.0"),
        columnIssue("hp", "default value: expected a number, got text 'x'"),
        columnIssue("hp", "two columns are named 'hp'; the first is used"),
        columnIssue("hp", "two columns are named 'hp'; the first is used"),
        columnIssue("id", "'id' is reserved for the row id"),
        columnIssue("id", "'id' is reserved for the row id"),
        {std::nullopt, std::nullopt, "a column has no name"},
        columnIssue("kind", "duplicate options"),
        columnIssue("none", "an enum column needs options"),
        rowIssue("a", "alpha", "no such column"),
        rowIssue("a", "zeta", "no such column"),
        rowIssue("a", "hp", "3 is below the minimum 5"),
        rowIssue("a", "hp", "expected text, got 3"),
        rowIssue("a", "hp", "expected text, got 3"),
        rowIssue("a", "gone", "no table 'Tables/gone.table'"),
        rowIssue("a", "model", "no asset 'm'"),
        rowIssue("a", std::nullopt, "duplicate row id; lookups find the first"),
        rowIssue("a", "other", "no row 'q' in Tables/other.table"),
        rowIssue("a", "gone", "no table 'Tables/gone.table'"),
        rowIssue("a", "kind", "'c' is not one of a, b, a"),
        rowIssue("", std::nullopt, "a row has no id"),
        rowIssue("", "boss", "no row 'nobody'"),
        rowIssue("  ", std::nullopt, "a row has no id"),
    };
    EXPECT_EQ(table.validate(exists, lookup), expected);
    // Two rows refer to each of these tables, yet each is requested once: the answer is remembered
    // across rows, and so is the answer that a table does not exist.
    EXPECT_EQ(asked, (std::map<std::string, int>{{"Tables/gone.table", 1}, {"Tables/other.table", 1}}));

    // Without the lookups, other tables and assets are never asked about.
    TableIssues withoutLookups = table.validate(nullptr, nullptr);
    for (const DataTableIssue& issue : withoutLookups) {
        EXPECT_EQ(issue.message.find("no table"), std::string::npos);
        EXPECT_EQ(issue.message.find("no asset"), std::string::npos);
        EXPECT_EQ(issue.message.find("' in "), std::string::npos);
    }
    // The four that drop out are the missing asset, the two reports of the missing table and the
    // unknown row in the other table. A reference into the table itself, "nobody", needs no lookup
    // and is still reported.
    EXPECT_EQ(withoutLookups.size(), expected.size() - 4);
}

TEST(DataTableValidation, IssuesDescribeAndCodeThemselves) {
    EXPECT_EQ(rowIssue("a", "b", "no such column").description(), "row 'a', column 'b': no such column");
    // An empty row id still prints as a row, since it differs from an issue that has no row.
    EXPECT_EQ(rowIssue("", std::nullopt, "a row has no id").description(), "row '': a row has no id");
    EXPECT_EQ(columnIssue("hp", "x").description(), "column 'hp': x");
    DataTableIssue bare{std::nullopt, std::nullopt, "a column has no name"};
    EXPECT_EQ(bare.description(), "a column has no name");
    JSONValue json = JSONValue::encoding(bare);
    // Fields without a value are left out of the JSON instead of being written as null.
    EXPECT_EQ(json, JSONValue(JSONObject{{"message", "a column has no name"}}));
    EXPECT_EQ(json.decode<DataTableIssue>(), bare);
    EXPECT_EQ(JSONValue::encoding(rowIssue("r", "c", "m")).decode<DataTableIssue>(), rowIssue("r", "c", "m"));
    // Row and column may be absent when decoding, but the message is required.
    EXPECT_THROW(JSONValue(JSONObject{{"row", "r"}}).decode<DataTableIssue>(), DecodingError);
}

TEST(DataTableValidation, FixtureFaultsAreFound) {
    DataTable table = DataTable::fromFileData(test::readText(std::filesystem::path(QUARN_FIXTURES_DIR) / "DataTables" /
                                                             "enemies.table"));
    auto exists = [](const std::string& path) { return path == "Models/grunt.meshbuild"; };
    // The faults all sit in the "boss" row and follow column order. The comparison is exact, so
    // the other rows must report nothing; with no table lookup given, the leader is still checked
    // against the table's own ids.
    TableIssues expected = {
        rowIssue("boss", "hp", "900 is above the maximum 500"),
        rowIssue("boss", "flying", "expected true or false, got text 'yes'"),
        rowIssue("boss", "kind", "'giant' is not one of melee, ranged"),
        rowIssue("boss", "model", "no asset 'Models/missing.meshbuild'"),
        rowIssue("boss", "leader", "no row 'nobody'"),
    };
    EXPECT_EQ(table.validate(exists, nullptr), expected);
}

/*
 * Pins how a batch edit changes a DataTable. An edit is parsed from JSON by
 * DataTableEdit::fromJSON and handed to applying, which returns a changed copy or throws a
 * DataTableError with a message for the user; the source table stays as it was. The tests go
 * through renames, column changes, removals, added rows and updates, then the edit's own JSON
 * form, setCells, which writes in place, and the speed of finding free ids. Nearly every test
 * starts from a fresh editTable, so none sees another's changes.
 */
#include "EngineAssets/DataTables/DataTableCSV.h"
#include "EngineAssets/DataTables/DataTableEdit.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

// The oddities are deliberate: two rows share the id "a", which shows whether an operation takes
// the first match or all of them, and row "z" has a "health" cell that no column names.
DataTable editTable() {
    DataTable table;
    table.columns = {{.name = "hp", .type = DataTableColumnType::number},
                     {.name = "on", .type = DataTableColumnType::bool_},
                     {.name = "b"}};
    table.rows = {{"a", {{"hp", 1}, {"b", "x"}}}, {"z", {{"health", 9}}}, {"a", {{"on", true}}}};
    return table;
}

// Returns the message of a refused edit, or an empty string if it applies. JSON of the wrong shape
// raises a DecodingError instead, which is not caught here, so tests for it use EXPECT_THROW.
std::string editFailure(const DataTable& table, std::string_view edit) {
    try {
        table.applying(DataTableEdit::fromJSON(edit));
    } catch (const DataTableError& error) {
        return error.message();
    }
    return "";
}

DataTable applied(const DataTable& table, std::string_view edit) { return table.applying(DataTableEdit::fromJSON(edit)); }

} // namespace

TEST(DataTableEdit, AnEmptyEditChangesNothing) {
    EXPECT_EQ(applied(editTable(), "{}"), editTable());
    // An empty list and a null both count as nothing to do, just like an absent key.
    EXPECT_EQ(applied(editTable(), R"({"removeColumns": [], "removeRows": null})"), editTable());
}

TEST(DataTableEdit, RenamesMoveCellsInSortedOrder) {
    // Renaming "on" to itself is accepted although the name is taken, since the column holding it
    // is the one being renamed.
    DataTable renamed = applied(editTable(), R"({"renameColumns": {"hp": "health", "on": "on"}})");
    EXPECT_EQ(renamed.columns[0].name, "health");
    EXPECT_EQ(renamed.columns[0].type, DataTableColumnType::number);
    EXPECT_EQ(renamed.rows[0].values, (std::map<std::string, JSONValue>{{"health", 1}, {"b", "x"}}));
    // A row without the old cell loses its stray cell under the new name.
    EXPECT_TRUE(renamed.rows[1].values.empty());

    // The target name is refused when it is reserved, empty or used by another column. The first
    // case fails earlier, because the old name doesn't exist.
    const std::pair<const char*, const char*> failures[] = {
        {R"({"renameColumns": {"nope": "x"}})", "No column named nope"},
        {R"({"renameColumns": {"hp": "id"}})", "Can't rename 'hp' to 'id': that name is taken or reserved"},
        {R"({"renameColumns": {"hp": ""}})", "Can't rename 'hp' to '': that name is taken or reserved"},
        {R"({"renameColumns": {"hp": "on"}})", "Can't rename 'hp' to 'on': that name is taken or reserved"},
    };
    // Pairs go in order of the old name, so a→b meets b before b→c frees it.
    DataTable abc;
    abc.columns = {{.name = "a"}, {.name = "b"}};
    EXPECT_EQ(editFailure(abc, R"({"renameColumns": {"b": "c", "a": "b"}})"),
              "Can't rename 'a' to 'b': that name is taken or reserved");
    for (const auto& [edit, message] : failures) EXPECT_EQ(editFailure(editTable(), edit), message) << edit;
}

TEST(DataTableEdit, ColumnsAreReplacedInPlaceOrAppended) {
    DataTable changed = applied(editTable(), R"({"columns": [{"name": "on", "type": "text"}, {"name": "new", "type": "row"}]})");
    // The replacement takes over the whole definition but keeps its position, and the unknown name
    // goes to the end.
    EXPECT_EQ(changed.columns[1], (DataTableColumn{.name = "on"}));
    EXPECT_EQ(changed.columns[3], (DataTableColumn{.name = "new", .type = DataTableColumnType::row}));
    // Changing a column's type leaves its cells alone: the last row still holds true under "on",
    // now a text column. Values are not coerced here, unlike those of added or updated rows.
    EXPECT_EQ(changed.rows, editTable().rows);
    EXPECT_EQ(editFailure(editTable(), R"({"columns": [{"name": "id"}]})"),
              "'id' isn't a usable column name (empty or reserved)");
    EXPECT_EQ(editFailure(editTable(), R"({"columns": [{"type": "text"}]})"),
              "'' isn't a usable column name (empty or reserved)");
}

TEST(DataTableEdit, RemovalsListEveryMissingNameAndRemoveNothingThen) {
    // Missing names are reported together, in the order asked. The existing "hp" is not removed on
    // the way, because the edit as a whole fails.
    EXPECT_EQ(editFailure(editTable(), R"({"removeColumns": ["x", "hp", "y"]})"), "No column named x, y");
    EXPECT_EQ(editFailure(editTable(), R"({"removeRows": ["q", "a", "p"]})"), "No row with id q, p");
    DataTable removed = applied(editTable(), R"({"removeColumns": ["hp"], "removeRows": ["a"]})");
    EXPECT_EQ(removed.columns.size(), 2u);
    // Removing "a" takes out both rows with that id, not just the first. Row "z" keeps its stray
    // cell, since removing "hp" has nothing to do with it.
    EXPECT_EQ(removed.rows, (std::vector<DataTableRow>{{"z", {{"health", 9}}}}));
    DataTable cellsGone = applied(editTable(), R"({"removeColumns": ["b"]})");
    EXPECT_EQ(cellsGone.rows[0].values, (std::map<std::string, JSONValue>{{"hp", 1}}));
}

TEST(DataTableEdit, AddedRowsGetFreeIdsAndCoercedCells) {
    DataTable added = applied(editTable(), R"({"addRows": [{"id": "a", "hp": "12"}, {"id": "a", "hp": "twelve", "on": "yes"},
        {"hp": 3, "b": "7", "stray": "1"}]})");
    ASSERT_EQ(added.rows.size(), 6u);
    // The id "a" is taken, so the first new row becomes "a 2", and the second "a 3" because ids
    // given earlier in the same batch count too. The text "12" becomes a number to fit its column.
    EXPECT_EQ(added.rows[3], (DataTableRow{"a 2", {{"hp", 12}}}));
    // Text that doesn't fit is kept rather than refused: "twelve" stays in the number column,
    // while "yes" is read as true for the bool column.
    EXPECT_EQ(added.rows[4], (DataTableRow{"a 3", {{"hp", "twelve"}, {"on", true}}}));
    // Without an id the row gets the default "row". Both "7" in a text column and "1" under a name
    // without a column stay text.
    EXPECT_EQ(added.rows[5], (DataTableRow{"row", {{"hp", 3}, {"b", "7"}, {"stray", "1"}}}));
}

TEST(DataTableEdit, UpdatesApplyInSortedIdOrderAllOrNothing) {
    DataTable table = editTable();
    table.rows.push_back({"b", {}});
    // "b" is renamed to "c" before "z" takes "b", whatever the object's order.
    const char* orders[] = {R"({"updateRows": {"z": {"id": "b", "hp": "4"}, "b": {"id": "c"}}})",
                            R"({"updateRows": {"b": {"id": "c"}, "z": {"id": "b", "hp": "4"}}})"};
    for (const char* edit : orders) {
        DataTable updated = applied(table, edit);
        // By the time "z" is handled, "b" has become "c" and its id is free. The stray "health"
        // cell survives, because an update touches just the cells it names.
        EXPECT_EQ(updated.rows[1], (DataTableRow{"b", {{"health", 9}, {"hp", 4}}})) << edit;
        EXPECT_EQ(updated.rows[3].id, "c");
    }
    // A null removes the cell, "off" is coerced to false, and a row may be given the id it already
    // has, even though another row here shares it.
    DataTable cleared = applied(table, R"({"updateRows": {"a": {"hp": null, "on": "off", "id": "a"}}})");
    EXPECT_EQ(cleared.rows[0].values, (std::map<std::string, JSONValue>{{"b", "x"}, {"on", false}}));
    // With the cell gone, the number column's fallback shows through: 0.
    EXPECT_EQ(cleared.value(cleared.rows[0], cleared.columns[0]), JSONValue(0));

    // The first case pairs a valid change to "a" with an unknown row, and the edit fails as a
    // whole. The last is refused because the "b" added above holds the id.
    const std::pair<const char*, const char*> failures[] = {
        {R"({"updateRows": {"a": {"hp": 2}, "q": {}}})", "No row with id q"},
        {R"({"updateRows": {"a": [1]}})", "updateRows[a] must be an object of cells"},
        {R"({"updateRows": {"a": {"id": 5}}})", "A row id must be non-empty text"},
        {R"({"updateRows": {"a": {"id": ""}}})", "A row id must be non-empty text"},
        {R"({"updateRows": {"a": {"id": "b"}}})", "A row already has the id b"},
    };
    for (const auto& [edit, message] : failures) EXPECT_EQ(editFailure(table, edit), message) << edit;
}

TEST(DataTableEdit, JSONFormKeepsPresentFieldsOnly) {
    DataTableEdit edit{.removeRows = std::vector<std::string>{"r"},
                       .updateRows = std::map<std::string, JSONValue>{{"a", JSONObject{{"note", "x"}}}}};
    JSONValue json = JSONValue::encoding(edit);
    // Fields that were never set leave no key behind, rather than a null or an empty list.
    EXPECT_EQ(json, (JSONValue(JSONObject{{"removeRows", JSONArray{"r"}},
                                          {"updateRows", JSONObject{{"a", JSONObject{{"note", "x"}}}}}})))
        << JSONWriter::compact(json);
    // Batches read "nan" and "inf" as the text they are.
    DataTableEdit special{.removeRows = std::vector<std::string>{"nan"},
                          .updateRows = std::map<std::string, JSONValue>{{"a", JSONObject{{"note", "inf"}}}}};
    EXPECT_EQ(DataTableEdit::fromJSON(R"({"removeRows": ["nan"], "updateRows": {"a": {"note": "inf"}}})"), special);
    // Wrong shapes are caught while the JSON is read, before any table is involved, so they raise
    // a DecodingError and not a DataTableError.
    EXPECT_THROW(DataTableEdit::fromJSON(R"({"removeRows": "a"})"), DecodingError);
    EXPECT_THROW(DataTableEdit::fromJSON(R"({"updateRows": [1]})"), DecodingError);
    EXPECT_THROW(DataTableEdit::fromJSON(R"({"addRows": [3]})"), DecodingError);
    // A value shaped like an entity reference passes through as a plain object, even with text
    // where a number might be expected.
    EXPECT_EQ(DataTableEdit::fromJSON(R"({"updateRows": {"a": {"who": {"$entity": "x"}}}})").updateRows->at("a"),
              JSONValue(JSONObject{{"who", JSONObject{{"$entity", "x"}}}}));
}

TEST(DataTableEdit, SetCellsChecksFirstThenWrites) {
    DataTable table = editTable();
    // The column name is checked before anything is written, which matters because setCells
    // changes the table itself: a late failure would leave it half changed.
    EXPECT_THROW(table.setCells("nope", JSONValue(1)), DataTableError);
    EXPECT_EQ(table, editTable());
    // The value is coerced to the column's type, so the text "on" is stored as true. An id without
    // a row, "ghost", is skipped silently.
    table.setCells("on", JSONValue("on"), std::set<std::string>{"z", "ghost"});
    EXPECT_EQ(table.rows[1].values.at("on"), JSONValue(true));
    EXPECT_FALSE(table.rows[0].values.count("on"));
    DataTable untouched = editTable();
    // An empty set selects no rows, whereas leaving the argument out, as below, selects them all.
    // Confusing the two would overwrite a whole column.
    untouched.setCells("hp", JSONValue(3), std::set<std::string>{});
    EXPECT_EQ(untouched, editTable());
    // Passing no value erases the cells instead of storing a null.
    table.setCells("hp", std::nullopt);
    for (const DataTableRow& row : table.rows) EXPECT_FALSE(row.values.count("hp"));
    // A text column keeps the value exactly, spaces included, and doesn't turn it into the number
    // 7.
    table.setCells("b", JSONValue(" 7 "));
    for (const DataTableRow& row : table.rows) EXPECT_EQ(row.values.at("b"), JSONValue(" 7 "));
}

TEST(DataTableEdit, ThousandsOfUnnamedRowsTakeTheNextFreeIdsQuickly) {
    // Free ids come from a set kept across the rows, not a scan of the table
    // per candidate, which took minutes at this size.
    DataTable table;
    // The single existing row puts a gap in the sequence: new ids must run "row", "row 2", then
    // skip to "row 4".
    table.rows = {{"row 3", {}}};
    std::string edit = R"({"addRows": [{})";
    for (int i = 1; i < 6000; ++i) edit += ",{}";
    edit += "]}";
    DataTable added = table.applying(DataTableEdit::fromJSON(edit));
    ASSERT_EQ(added.rows.size(), 6001u);
    EXPECT_EQ(added.rows[1].id, "row");
    EXPECT_EQ(added.rows[2].id, "row 2");
    EXPECT_EQ(added.rows[3].id, "row 4");
    // With 3 already taken, 6,000 new rows use the remaining numbers from 1 to 6001, where the
    // plain "row" stands for 1.
    EXPECT_EQ(added.rows.back().id, "row 6001");

    std::string csv = "id\n";
    // CSV import resolves repeated ids in the same way. The table still has just its one row, as
    // applying returned a copy, so the ids run from "a" to "a 6000".
    for (int i = 0; i < 6000; ++i) csv += "a\n";
    DataTable imported = table.importingCSV(csv, DataTableCSV::Mode::append, false).table;
    EXPECT_EQ(imported.rows[1].id, "a");
    EXPECT_EQ(imported.rows.back().id, "a 6000");
}

/*
 * Checks the read side of data tables: a DataTableReader takes over a table, finds rows by id or
 * by filter, and hands out DataTableRowView objects that read typed cells. The middle cases share
 * the five-row enemies() table, whose odd cells are planted on purpose, while the last two build
 * their own tables for id and cell lookup. A typed read answers none for a missing column or
 * another type, but an absent or unfit cell falls back to the column's default. A view also shares
 * ownership of its reader, so it can outlive the caller's pointer.
 */
#include "EngineAssets/DataTables/DataTableReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

using namespace quarn;

namespace reader_test {

using T = DataTableColumnType;

// Keeps the order and the repeats of the views, so comparing the result checks which rows came
// back and in what sequence.
std::vector<std::string> viewIDs(const std::vector<DataTableRowView>& views) {
    std::vector<std::string> ids;
    for (const DataTableRowView& view : views) ids.push_back(view.id());
    return ids;
}

// One column of every type; "hp" and "boss" appear twice and so does the
// row id "orc", so first-wins lookups show.
std::shared_ptr<const DataTableReader> enemies() {
    DataTable table;
    // The two "hp" columns differ in type, number first and text later, so a typed read shows
    // which one answered. "leader" names no table and so refers to this one, while "loot" names
    // another. Tests use "power" as the missing column, so adding one by that name would break
    // them.
    table.columns = {
        {.name = "hp", .type = T::number, .max = 10},
        {.name = "name"},
        {.name = "flying", .type = T::bool_},
        {.name = "tint", .type = T::color},
        {.name = "kind", .type = T::choice, .options = {"melee", "ranged"}},
        {.name = "model", .type = T::asset},
        {.name = "leader", .type = T::row},
        {.name = "loot", .type = T::row, .table = "Tables/loot.table"},
        {.name = "hp", .type = T::text},
        {.name = "speed", .type = T::number, .defaultValue = JSONValue(5)},
    };
    // Row positions matter to the tests: orc 0, boss 1, second orc 2, imp 3, élan 4. Several cells
    // are unfit by design: imp's hp 12 exceeds the maximum 10, boss's speed is text in a number
    // column, and imp's leader names no row. The 1e300 speeds fit a double but neither a float nor
    // a 64-bit integer.
    table.rows = {
        {"orc", {{"hp", 2.5}, {"name", "Orc"}, {"flying", false}, {"tint", "#ff0000"}, {"kind", "melee"},
                 {"model", "Models/orc.meshbuild"}, {"leader", "boss"}, {"loot", "orc"}, {"speed", 3}}},
        {"boss", {{"hp", -2.5}, {"tint", JSONArray{0, 1, 0, 0.5}}, {"leader", ""}, {"speed", "fast"}}},
        {"orc", {{"hp", 7}, {"name", "Second orc"}}},
        {"imp", {{"hp", 12}, {"leader", "nobody"}, {"speed", 1e300}}},
        {"\u00e9lan", {{"hp", 3}, {"speed", -1e300}}},
    };
    return DataTableReader::make(std::move(table));
}

} // namespace reader_test

using namespace reader_test;

// With no rows, even the empty filter and the empty id must answer with nothing rather than fail.
TEST(DataTableReader, AnEmptyTableHasNoRows) {
    auto reader = DataTableReader::make(DataTable());
    EXPECT_EQ(reader->count(), 0);
    EXPECT_TRUE(reader->ids().empty());
    EXPECT_TRUE(reader->rows().empty());
    EXPECT_TRUE(reader->rows("").empty());
    EXPECT_EQ(reader->row(""), std::nullopt);
    EXPECT_EQ(reader->row("orc"), std::nullopt);
    EXPECT_TRUE(reader->columns().empty());
}

TEST(DataTableReader, LookupsTakeTheFirstColumnAndRowUnderCanonicalEquivalence) {
    auto reader = enemies();
    EXPECT_EQ(reader->count(), 5);
    EXPECT_EQ(reader->ids(), (std::vector<std::string>{"orc", "boss", "orc", "imp", "\u00e9lan"}));
    EXPECT_EQ(viewIDs(reader->rows()), reader->ids());
    EXPECT_EQ(reader->columns().size(), 10u);

    // The first "orc" and the first "hp" (a number column) answer.
    std::optional<DataTableRowView> orc = reader->row("orc");
    ASSERT_TRUE(orc);
    EXPECT_EQ(orc->index(), 0);
    EXPECT_EQ(orc->number("hp"), 2.5);
    EXPECT_EQ(orc->string("hp"), std::nullopt);
    // Ids are matched by case and by trailing space; only canonically equivalent spellings count
    // as the same id.
    EXPECT_EQ(reader->row("Orc"), std::nullopt);
    EXPECT_EQ(reader->row("orc "), std::nullopt);
}

TEST(DataTableReader, RowViewsReadTypedCellsOrAnswerNone) {
    auto reader = enemies();
    // The optionals are dereferenced unchecked, so enemies() must keep these ids. The last lookup
    // spells élan with a combining accent, yet finds the row stored with the single composed
    // character.
    const DataTableRowView orc = *reader->row("orc");
    const DataTableRowView boss = *reader->row("boss");
    const DataTableRowView imp = *reader->row("imp");
    const DataTableRowView elan = *reader->row("e\u0301lan");
    EXPECT_EQ(elan.id(), "\u00e9lan");

    // Halves round away from zero.
    EXPECT_EQ(orc.int_("hp"), 3);
    EXPECT_EQ(boss.int_("hp"), -3);
    EXPECT_EQ(orc.float_("hp"), 2.5f);
    EXPECT_EQ(orc.number("speed"), 3.0);
    // 12 is above the maximum 10: the default (0, none given) answers.
    EXPECT_EQ(imp.number("hp"), 0.0);
    // Text in a number column reads the column's default.
    EXPECT_EQ(boss.number("speed"), 5.0);
    // Beyond the 64-bit range: no integer; beyond the float range: infinity.
    EXPECT_EQ(imp.number("speed"), 1e300);
    EXPECT_EQ(imp.int_("speed"), std::nullopt);
    EXPECT_EQ(imp.float_("speed"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(elan.float_("speed"), -std::numeric_limits<float>::infinity());

    // An empty optional never equals a plain value, so this passes only if a false was actually
    // read, not if the answer was none.
    EXPECT_EQ(orc.bool_("flying"), false);
    EXPECT_EQ(boss.bool_("flying"), false) << "an empty cell reads the default";
    EXPECT_EQ(orc.bool_("hp"), std::nullopt);
    EXPECT_EQ(orc.string("name"), "Orc");
    // A choice column is not readable as a string, even though its cell holds text; each typed
    // read wants its own column type.
    EXPECT_EQ(orc.string("kind"), std::nullopt);
    EXPECT_EQ(orc.choice("kind"), "melee");
    EXPECT_EQ(boss.choice("kind"), "melee") << "the first option is the default";
    EXPECT_EQ(orc.assetPath("model"), "Models/orc.meshbuild");
    EXPECT_EQ(orc.assetPath("name"), std::nullopt);
    EXPECT_EQ(orc.referenceID("leader"), "boss");
    // referenceID answers the stored id without resolving it, so it works for a column that names
    // another table. Following that reference is a separate step, covered in the next test.
    EXPECT_EQ(orc.referenceID("loot"), "orc");
    EXPECT_EQ(orc.color("tint"), vec4(1, 0, 0, 1));
    EXPECT_EQ(boss.color("tint"), vec4(0, 1, 0, 0.5f));
    // The imp row has no tint cell, so the color type's own default, opaque white, answers.
    EXPECT_EQ(imp.color("tint"), vec4(1, 1, 1, 1));
    EXPECT_EQ(orc.color("name"), std::nullopt);
    EXPECT_EQ(orc.number("power"), std::nullopt);

    // text serves every type, defaults included; only a missing column is none.
    EXPECT_EQ(orc.text("hp"), "2.5");
    EXPECT_EQ(imp.text("hp"), "0");
    EXPECT_EQ(boss.text("name"), "");
    EXPECT_EQ(orc.text("flying"), "false");
    // The list 0, 1, 0, 0.5 comes out as hex text: the alpha 0.5 times 255 is 127.5, which rounds
    // to 128, or 80 in hex.
    EXPECT_EQ(boss.text("tint"), "#00FF0080");
    EXPECT_EQ(orc.text("kind"), "melee");
    EXPECT_EQ(boss.text("speed"), "5");
    EXPECT_EQ(orc.text("power"), std::nullopt);

    // The public cell read is typed by column.
    EXPECT_EQ(reader->cell(0, "name", T::text), JSONValue("Orc"));
    // Row 3 is imp: its 12 is over the maximum, so the default 0 comes back here too. The two
    // reads below answer none instead, one because "name" is a text column and not an asset
    // column, the other because there is no such column.
    EXPECT_EQ(reader->cell(3, "hp", T::number), JSONValue(0));
    EXPECT_EQ(reader->cell(0, "name", T::asset), std::nullopt);
    EXPECT_EQ(reader->cell(0, "power", T::text), std::nullopt);
}

TEST(DataTableReader, ReferencesStayInTheirOwnTable) {
    auto reader = enemies();
    const DataTableRowView orc = *reader->row("orc");
    std::optional<DataTableRowView> leader = orc.reference("leader");
    ASSERT_TRUE(leader);
    EXPECT_EQ(leader->id(), "boss");
    // Compares the shared pointers themselves: the followed view must belong to the same reader,
    // not to a copy with equal contents.
    EXPECT_EQ(leader->reader(), reader);
    // "orc" is a row here, but the loot column names another table.
    EXPECT_EQ(orc.reference("loot"), std::nullopt);
    EXPECT_EQ(leader->reference("leader"), std::nullopt) << "an empty id";
    EXPECT_EQ(reader->row("imp")->reference("leader"), std::nullopt) << "an id no row has";
    EXPECT_EQ(orc.reference("name"), std::nullopt);
    EXPECT_EQ(orc.reference("power"), std::nullopt);
}

TEST(DataTableReader, FiltersPickRowsAndPassTheirErrorsOn) {
    auto reader = enemies();
    EXPECT_EQ(viewIDs(reader->rows("")), reader->ids());
    // Filters see the values after defaults are applied. The first orc has 2.5 and boss -2.5, and
    // imp's 12 is out of range and reads 0, so what remains is the second orc with 7 and élan with
    // 3.
    EXPECT_EQ(viewIDs(reader->rows("hp >= 3")), (std::vector<std::string>{"orc", "\u00e9lan"}));
    EXPECT_EQ(viewIDs(reader->rows("orc")), (std::vector<std::string>{"orc", "orc"}));
    EXPECT_EQ(reader->rows("orc")[1].index(), 2) << "filters match repeated ids too";
    // The message is checked as well as the type, hence the try block; ADD_FAILURE catches the
    // case where nothing is thrown.
    try {
        reader->rows("power > 3");
        ADD_FAILURE() << "no column power";
    } catch (const DataTableError& error) {
        EXPECT_EQ(std::string(error.what()), "Filter: no column named power");
    }
    // A comparison without a right-hand side fails to parse and throws the same error type as an
    // unknown column.
    EXPECT_THROW(reader->rows("hp >"), DataTableError);
}

TEST(DataTableReader, ViewsKeepTheirReaderAlive) {
    std::optional<DataTableRowView> view;
    {
        auto reader = enemies();
        view = reader->row("boss");
    }
    ASSERT_TRUE(view);
    // The local pointer is gone by now, so the view holds the sole owning reference. The count of
    // 1 also shows that reader() does not hand out an extra owner.
    EXPECT_EQ(view->reader().use_count(), 1);
    EXPECT_EQ(view->int_("hp"), -3);
    EXPECT_EQ(view->reader()->table().rows.size(), 5u);
}

// Ids of every length around the eight-byte steps, ids one byte apart, an
// empty one, repeats and spellings that compose to another id: each finds its
// first row, and near misses find none.
TEST(DataTableReader, EveryIDFindsItsFirstRowAmongMany) {
    DataTable table;
    table.columns = {{.name = "n", .type = T::number}};
    std::vector<std::string> ids;
    // Each id is a run of 0 to 20 "x" plus one last letter, so lengths run from 1 to 21 bytes, and
    // ids of one length differ only in their last byte. That makes 63 ids, placed ahead of the
    // numbered ones.
    for (std::size_t length = 0; length <= 20; ++length)
        for (char last : {'a', 'b', 'z'}) ids.push_back(std::string(length, 'x') + last);
    for (int i = 0; i < 3000; ++i) ids.push_back("enemy " + std::to_string(i));
    ids.push_back("");
    ids.push_back("K");
    ids.push_back("\u212A");   // KELVIN SIGN: composes to "K"
    ids.push_back("e\u0301");  // composes to the "é" below
    ids.push_back("\u00e9");
    ids.push_back("enemy 7");  // a repeat
    // The cell "n" stores the row's own position, so reading it back later proves that the view
    // points at the right row's cells and not merely that it reports the right index.
    for (std::size_t i = 0; i < ids.size(); ++i) table.rows.push_back({ids[i], {{"n", int64_t(i)}}});
    auto reader = DataTableReader::make(std::move(table));

    for (std::size_t i = 0; i < ids.size(); ++i) {
        // std::find compares bytes, so it gives the right answer for exact repeats: the last
        // "enemy 7" sits at 3068 but must find position 70, which is 63 + 7. It cannot see
        // canonical equivalence, so the next two lines set the expected position for the two
        // composed spellings by hand.
        std::size_t first = std::size_t(std::find(ids.begin(), ids.end(), ids[i]) - ids.begin());
        if (ids[i] == "\u212A") first = std::size_t(std::find(ids.begin(), ids.end(), "K") - ids.begin());
        if (ids[i] == "\u00e9") first = std::size_t(std::find(ids.begin(), ids.end(), "e\u0301") - ids.begin());
        std::optional<DataTableRowView> row = reader->row(ids[i]);
        ASSERT_TRUE(row) << ids[i];
        EXPECT_EQ(row->index(), int64_t(first)) << ids[i];
        EXPECT_EQ(row->number("n"), double(first)) << ids[i];
    }
    // Each of these is close to a real id: one past the last number, a bare prefix, another last
    // letter after eight "x", a run without its last letter, a trailing space, and another case.
    for (std::string_view missing : {"enemy 3000", "enemy", "xxxxxxxxc", "x", "enemy 7 ", "k"})
        EXPECT_EQ(reader->row(missing), std::nullopt) << missing;
}

// Cells are looked for where the first row holds them; rows holding other
// cells, or the name in another spelling, still find theirs.
TEST(DataTableReader, CellsAreFoundWhereverTheirRowHoldsThem) {
    DataTable table;
    // The rows below hold "b" alone, then "b" after "a", then no "b", so a position remembered
    // from the first row does not fit the others. The third column is named with the composed é,
    // while its row stores the decomposed spelling.
    table.columns = {
        {.name = "a", .type = T::number}, {.name = "b", .type = T::number}, {.name = "\u00e9", .type = T::number}};
    table.rows = {
        {"first", {{"b", 2}}},
        {"more", {{"a", 1}, {"b", 3}, {"c", 9}}},
        {"spelled", {{"e\u0301", 4}}},
        {"none", {}},
    };
    auto reader = DataTableReader::make(std::move(table));
    struct Case {
        std::string_view row, column;
        std::optional<double> number;
    };
    // An expected 0 means the column exists and its default answers; none means there is no such
    // column. Row "more" does hold a cell "c", but without a column of that name it cannot be
    // read.
    for (const Case& c : std::vector<Case>{{"first", "a", 0},
                                           {"first", "b", 2},
                                           {"more", "a", 1},
                                           {"more", "b", 3},
                                           {"more", "c", std::nullopt},
                                           {"spelled", "\u00e9", 4},
                                           {"spelled", "e\u0301", 4},
                                           {"spelled", "b", 0},
                                           {"none", "b", 0}})
        EXPECT_EQ(reader->row(c.row)->number(c.column), c.number) << c.row << " " << c.column;
}

// Data tables at 10,000 rows of 20 columns, each operation beside a plain
// baseline over the same data: decoding the ".table" beside parsing its bytes
// alone (the engine's parser and RapidJSON's DOM), validation beside a loop
// that finds every cell's column in a hash map, CSV import beside a bare
// comma and line-feed split, export beside joining the display texts,
// sorting beside std::stable_sort of keys made beforehand, and 1,000 row
// updates beside the same changes through an id map built beforehand. A
// header creating 40,000 columns is imported beside the same header creating
// none, and beside parsing it alone.
// Each operation's "ratio" counter is ours over its baseline, the median of
// rounds timed alternately in this run, so both meet the same load.
#include "BriefRun.h"
#include "Support/SideBySide.h"
#include "EngineAssets/DataTables/DataTableCSV.h"
#include "EngineAssets/DataTables/DataTableEdit.h"
#include "EngineAssets/DataTables/DataTableIssue.h"
#include "EngineAssets/DataTables/DataTableValues.h"
#include "EngineScene/JSON/JSONValue.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

using namespace quarn;

namespace {

// Two other places depend on this count: leader cells draw their target row from it, and updates()
// names rows up to "enemy 9993", which applyThroughMap looks up with at(). A smaller table would
// make that lookup throw.
constexpr int tableRows = 10000;

// 20 columns of every type; a few cells in each hundred do not fit, so
// validation has something to report.
DataTable makeTable() {
    using T = DataTableColumnType;
    DataTable table;
    for (int i = 0; i < 6; ++i)
        table.columns.push_back({.name = "stat" + std::to_string(i), .type = T::number, .min = 0, .max = 1000});
    for (int i = 0; i < 5; ++i) table.columns.push_back({.name = "note" + std::to_string(i)});
    table.columns.push_back({.name = "flying", .type = T::bool_});
    table.columns.push_back({.name = "boss", .type = T::bool_});
    table.columns.push_back({.name = "tint", .type = T::color});
    table.columns.push_back({.name = "glow", .type = T::color});
    table.columns.push_back({.name = "kind", .type = T::choice, .options = {"melee", "ranged", "caster"}});
    table.columns.push_back({.name = "size", .type = T::choice, .options = {"small", "large"}});
    table.columns.push_back({.name = "model", .type = T::asset});
    table.columns.push_back({.name = "sound", .type = T::asset});
    table.columns.push_back({.name = "leader", .type = T::row});
    // The fixed seed gives the same cells in every run, so timings from different runs are over
    // identical data. Adding, removing or reordering a next() call below changes the cells drawn
    // after it.
    uint64_t seed = 99;
    auto next = [&seed] {
        // A linear congruential step that relies on unsigned arithmetic wrapping at 64 bits. The
        // low bits of such a generator repeat after short cycles, so the shift drops 33 of them
        // and leaves a value of 31 bits.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return uint32_t(seed >> 33);
    };
    table.rows.reserve(tableRows);
    for (int r = 0; r < tableRows; ++r) {
        DataTableRow row{"enemy " + std::to_string(r), {}};
        // Even columns hold integers and odd ones hold fractions from 0 to 999.99, so both number
        // forms occur. In each row whose index divides by 100 the integers are drawn from 0 to
        // 1999 instead of 0 to 999, so some exceed the column's maximum of 1000.
        for (int i = 0; i < 6; ++i) {
            std::string name = "stat" + std::to_string(i);
            if (i % 2) row.values[name] = double(next() % 100000) / 100.0;
            else row.values[name] = int64_t(next() % (r % 100 == 0 ? 2000 : 1000));
        }
        for (int i = 0; i < 5; ++i) row.values["note" + std::to_string(i)] = "note " + std::to_string(next() % 5000);
        row.values["flying"] = next() % 2 == 0;
        // Rows 7, 107, 207 and so on hold text in a bool column. Both arms are made JSONValue so
        // that the conditional has one type.
        row.values["boss"] = r % 100 == 7 ? JSONValue("yes") : JSONValue(next() % 50 == 0);
        // Exactly large enough: "#", six digits and the terminating zero make 8 bytes. The mask
        // below keeps the number to 24 bits, so it never needs a seventh digit.
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%06X", unsigned(next() & 0xFFFFFF));
        row.values["tint"] = hex;
        // The other form of a colour cell: tint holds hex text, glow an array of four numbers, so
        // decoding and validation meet both.
        row.values["glow"] = JSONArray{double(next() % 256) / 255.0, 0.5, 0.25, 1};
        // "giant" is not among the column's options, so rows 3, 103, 203 and so on hold a choice
        // that does not fit.
        row.values["kind"] = r % 100 == 3 ? "giant" : std::array{"melee", "ranged", "caster"}[next() % 3];
        row.values["size"] = next() % 2 ? "small" : "large";
        row.values["model"] = "Models/enemy" + std::to_string(next() % 40) + ".meshbuild";
        row.values["sound"] = "Audio/enemy" + std::to_string(next() % 20) + ".wav";
        // The number is below tableRows, so each leader names a row that exists, possibly the row
        // itself.
        row.values["leader"] = "enemy " + std::to_string(next() % tableRows);
        table.rows.push_back(std::move(row));
    }
    return table;
}

// Built on the first call and shared by the benchmarks from then on. It is const and lives until
// the program ends, so pointers to its columns, such as those visitCells keeps, stay valid.
const DataTable& table() {
    static const DataTable t = makeTable();
    return t;
}

// Serialised once from table(), so the decoder and both parsers read the very same bytes and none
// of them pays for writing them.
const std::string& fileBytes() {
    static const std::string bytes = table().fileData();
    return bytes;
}

const std::string& csvText() {
    static const std::string text = DataTableCSV::exportText(table());
    return text;
}

// MARK: Decoding

void decodeTable() { benchmark::DoNotOptimize(DataTable::fromFileData(fileBytes())); }
void parseBytes() { benchmark::DoNotOptimize(JSONValueParser::parse(fileBytes())); }
void parseRapidJSON() {
    constexpr unsigned flags = rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag;
    // The document is local, so building and freeing the DOM both count towards this baseline, as
    // the temporaries in decodeTable and parseBytes do for theirs.
    rapidjson::Document document;
    document.Parse<flags>(fileBytes().data(), fileBytes().size());
    benchmark::DoNotOptimize(document);
}

void BM_DecodeTable(benchmark::State& state) {
    for (auto _ : state) decodeTable();
    // Taken after the loop, where the benchmark's timer has stopped, so these extra rounds do not
    // enter the reported time per iteration.
    state.counters["ratio"] = bench::medianRatio(1, decodeTable, parseBytes, 9);
    state.counters["ratio_rapidjson"] = bench::medianRatio(1, decodeTable, parseRapidJSON, 9);
    // A fixed number shown beside the measured ratio for comparison. Nothing in this function
    // tests one against the other.
    state.counters["aim_ratio"] = 2;
    // The total over the whole run, from which the library derives bytes per second. It is set
    // after the loop because the iteration count is complete only then.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_DecodeTable)->Unit(benchmark::kMillisecond);

void BM_DecodeTable_ParseJSONAlone(benchmark::State& state) {
    for (auto _ : state) parseBytes();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_DecodeTable_ParseJSONAlone)->Unit(benchmark::kMillisecond);

void BM_DecodeTable_RapidJSONDOM(benchmark::State& state) {
    for (auto _ : state) parseRapidJSON();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_DecodeTable_RapidJSONDOM)->Unit(benchmark::kMillisecond);

// MARK: Validation

void validateTable() {
    // Answers from the length of the path alone, so the timing holds no file system access.
    auto exists = [](const std::string& path) { return path.size() % 7 != 0; };
    benchmark::DoNotOptimize(table().validate(exists, nullptr));
}

// Every cell visited and its column found by name, with one type test.
void visitCells() {
    // Built on the first call only, so later calls pay for lookups and not for the map. The
    // pointers refer to columns of the static table, which never move.
    static const std::unordered_map<std::string, const DataTableColumn*> byName = [] {
        std::unordered_map<std::string, const DataTableColumn*> map;
        for (const DataTableColumn& c : table().columns) map.emplace(c.name, &c);
        return map;
    }();
    // The count exists to give the loop a result that the compiler must keep. It is no validity
    // check: outside number columns only strings are counted, so a proper true or false adds
    // nothing.
    std::size_t fitting = 0;
    for (const DataTableRow& row : table().rows)
        for (const auto& [key, value] : row.values)
            if (auto it = byName.find(key); it != byName.end())
                fitting += it->second->type == DataTableColumnType::number ? (value.isInt() || value.isDouble()) : value.isString();
    benchmark::DoNotOptimize(fitting);
}

void BM_Validate(benchmark::State& state) {
    for (auto _ : state) validateTable();
    state.counters["ratio"] = bench::medianRatio(1, validateTable, visitCells, 9);
    state.counters["aim_ratio"] = 3;
}
BENCHMARK(BM_Validate)->Unit(benchmark::kMillisecond);

void BM_Validate_CellLoop(benchmark::State& state) {
    for (auto _ : state) visitCells();
}
BENCHMARK(BM_Validate_CellLoop)->Unit(benchmark::kMillisecond);

// MARK: CSV

void importCSV() { benchmark::DoNotOptimize(table().importingCSV(csvText(), DataTableCSV::Mode::replace, false)); }

// Splits at every comma and line feed without regard to quotes. Empty fields are kept, so "a,,b"
// gives three. A record is stored only when its line feed arrives, so text after the last one
// would be left out.
void splitCSV() {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    for (char c : csvText()) {
        if (c == ',') {
            record.push_back(std::move(field));
            // A moved-from string has an unspecified value, so it is cleared before the next field
            // is appended to it. The record below is cleared for the same reason.
            field.clear();
        } else if (c == '\n') {
            record.push_back(std::move(field));
            field.clear();
            records.push_back(std::move(record));
            record.clear();
        } else {
            field += c;
        }
    }
    benchmark::DoNotOptimize(records);
}

void BM_ImportCSV(benchmark::State& state) {
    for (auto _ : state) importCSV();
    state.counters["ratio"] = bench::medianRatio(1, importCSV, splitCSV, 9);
    state.counters["aim_ratio"] = 4;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(csvText().size()));
}
BENCHMARK(BM_ImportCSV)->Unit(benchmark::kMillisecond);

void BM_ImportCSV_PlainSplit(benchmark::State& state) {
    for (auto _ : state) splitCSV();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(csvText().size()));
}
BENCHMARK(BM_ImportCSV_PlainSplit)->Unit(benchmark::kMillisecond);

// A header of 40,000 new columns (about 300 KB) over one row, imported with
// createColumns beside the same text imported without it (every field then
// matches nothing) and beside parsing it alone.
const std::string& wideCSV() {
    // The two lines come out as "id,column0,column1,..." and "r,0,1,...", with the values starting
    // again at 0 after 96. Both have 40,001 fields, so each value has its header.
    static const std::string text = [] {
        std::string header = "id", row = "r";
        for (int i = 0; i < 40000; ++i) {
            header += ",column" + std::to_string(i);
            row += "," + std::to_string(i % 97);
        }
        return header + "\n" + row + "\n";
    }();
    return text;
}

// Each call starts from a new, empty table, so columns created by one call are not there for the
// next to find.
void importWide(bool create) {
    benchmark::DoNotOptimize(DataTable().importingCSV(wideCSV(), DataTableCSV::Mode::replace, create));
}

void BM_ImportCSVCreatingColumns(benchmark::State& state) {
    for (auto _ : state) importWide(true);
    // Both sides read the same text, so this ratio shows what creating columns adds. It would
    // expose a search through all earlier columns for each new one: with 40,000 columns that is
    // about 800 million comparisons.
    state.counters["ratio"] = bench::medianRatio(1, [] { importWide(true); }, [] { importWide(false); }, 9);
    state.counters["ratio_parse"] = bench::medianRatio(1, [] { importWide(true); },
                                                [] { benchmark::DoNotOptimize(DataTableCSV::parse(wideCSV())); }, 9);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(wideCSV().size()));
}
BENCHMARK(BM_ImportCSVCreatingColumns)->Unit(benchmark::kMillisecond);

void BM_ImportCSVCreatingColumns_NoneCreated(benchmark::State& state) {
    for (auto _ : state) importWide(false);
}
BENCHMARK(BM_ImportCSVCreatingColumns_NoneCreated)->Unit(benchmark::kMillisecond);

void exportCSV() { benchmark::DoNotOptimize(DataTableCSV::exportText(table())); }

// The same display texts joined by commas and line feeds, nothing quoted.
void joinTexts() {
    const DataTable& t = table();
    std::string out = "id";
    for (const DataTableColumn& column : t.columns) out += "," + column.name;
    out += '\n';
    // Goes through the table's columns and not the row's own cells, so every line has the same
    // number of fields in the header's order, even where a row lacks a cell.
    for (const DataTableRow& row : t.rows) {
        out += row.id;
        for (const DataTableColumn& column : t.columns) {
            out += ',';
            out += t.displayText(row, column);
        }
        out += '\n';
    }
    benchmark::DoNotOptimize(out);
}

void BM_ExportCSV(benchmark::State& state) {
    for (auto _ : state) exportCSV();
    state.counters["ratio"] = bench::medianRatio(1, exportCSV, joinTexts, 9);
    state.counters["aim_ratio"] = 2;
}
BENCHMARK(BM_ExportCSV)->Unit(benchmark::kMillisecond);

void BM_ExportCSV_JoinDisplayTexts(benchmark::State& state) {
    for (auto _ : state) joinTexts();
}
BENCHMARK(BM_ExportCSV_JoinDisplayTexts)->Unit(benchmark::kMillisecond);

// MARK: Sorting

// The keys sortedIndices makes, made once here.
struct SortKey {
    // Only one of number and text is filled, depending on the column's type. The other keeps its
    // default in every key, so it compares equal and never decides the order.
    double number = 0;
    std::string text{};
    // The row's index before sorting. It travels with the key and is what sortKeys returns as its
    // result.
    int64_t position = 0;
};

// Makes the keys on the first request for a column and returns the cached ones afterwards.
// References to a std::map's elements survive later insertions, so a returned reference stays
// valid when another column is added. The name must be that of an existing column, because the
// lookup is dereferenced unchecked.
const std::vector<SortKey>& keysFor(const std::string& name) {
    static std::map<std::string, std::vector<SortKey>> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    const DataTable& t = table();
    const DataTableColumn& column = *t.column(name);
    std::vector<SortKey> keys;
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        JSONValue usable = t.value(t.rows[i], column);
        SortKey key{.position = int64_t(i)};
        // A cell that yields no number gets the key 0 and so sorts among the real zeros.
        if (column.type == DataTableColumnType::number) key.number = DataTableValues::number(usable).value_or(0);
        else key.text = DataTableValues::text(usable, column.type);
        keys.push_back(std::move(key));
    }
    return cache.emplace(name, std::move(keys)).first->second;
}

void sortTable(const std::string& name) { benchmark::DoNotOptimize(table().sortedIndices(name, false)); }

void sortKeys(const std::string& name) {
    // A copy, because the sort works in place. Sorting the cached keys themselves would hand every
    // later call input that is already in order. The copying is part of the baseline's time.
    std::vector<SortKey> keys = keysFor(name);
    std::stable_sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
        // Larger values come first. In a text column all numbers are 0, so the text decides. For
        // equal keys neither comes before the other, and the stable sort leaves them in row order.
        if (a.number != b.number) return a.number > b.number;
        return a.text.compare(b.text) > 0;
    });
    std::vector<int64_t> positions;
    positions.reserve(keys.size());
    for (const SortKey& key : keys) positions.push_back(key.position);
    benchmark::DoNotOptimize(positions);
}

// Maps a benchmark argument to a column: 0 is a number column with fractions, 1 a text column.
// note0 has at most 5,000 different texts over 10,000 rows, so ties are certain to occur. Other
// arguments would read past the array.
const std::string& sortColumn(int which) {
    static const std::string names[] = {"stat1", "note0"};
    return names[which];
}

void BM_SortedIndices(benchmark::State& state) {
    const std::string& name = sortColumn(int(state.range(0)));
    for (auto _ : state) sortTable(name);
    bench::singleThreadRatios(
        state, bench::alternatingRounds(bench::briefOr(9), 1, [&] { sortTable(name); }, [&] { sortKeys(name); }));
    state.counters["aim_ratio"] = 1.5;
    state.SetLabel(name);
}
BENCHMARK(BM_SortedIndices)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SortedIndices_StableSortOfKeys(benchmark::State& state) {
    const std::string& name = sortColumn(int(state.range(0)));
    (void)keysFor(name);
    // The keys are already cached by now, so the loop times copying them, sorting them and
    // collecting the positions, but not making them.
    for (auto _ : state) sortKeys(name);
    state.SetLabel(name);
}
BENCHMARK(BM_SortedIndices_StableSortOfKeys)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// MARK: Edits

// 1,000 rows spread over the table, each given two cells, one as text that
// the number column parses.
const DataTableEdit& updates() {
    // The ids run "enemy 3", "enemy 13" up to "enemy 9993", all different and all present in the
    // table. The stat0 texts run from "0" to "999", which lie within that column's range once
    // parsed.
    static const DataTableEdit edit = [] {
        DataTableEdit e;
        // updateRows starts without a value, so an empty one has to be created before the loop
        // dereferences it.
        e.updateRows.emplace();
        for (int i = 0; i < 1000; ++i)
            (*e.updateRows)["enemy " + std::to_string(i * 10 + 3)] =
                JSONObject{{"stat0", std::to_string(i)}, {"note1", "changed"}};
        return e;
    }();
    return edit;
}

void applyEdit() { benchmark::DoNotOptimize(table().applying(updates())); }

void applyThroughMap() {
    // Maps each id to its row index, not to a pointer, because the rows changed below belong to a
    // fresh copy of the table in every call.
    static const std::unordered_map<std::string, std::size_t> byID = [] {
        std::unordered_map<std::string, std::size_t> map;
        for (std::size_t i = 0; i < table().rows.size(); ++i) map.emplace(table().rows[i].id, i);
        return map;
    }();
    // The shared table is const and must stay unchanged for the other benchmarks, so the edit goes
    // to a full copy. That copy is part of the baseline's time.
    DataTable t = table();
    for (const auto& [id, change] : *updates().updateRows) {
        // at() throws for an unknown id, where operator[] could not be used on a const map. Every
        // id from updates() is present.
        DataTableRow& row = t.rows[byID.at(id)];
        for (const JSONMember& entry : *change.asObject())
            row.values[entry.key] = DataTable::coerced(entry.value, t.column(entry.key));
    }
    benchmark::DoNotOptimize(t);
}

void BM_ApplyUpdateRows(benchmark::State& state) {
    for (auto _ : state) applyEdit();
    state.counters["ratio"] = bench::medianRatio(1, applyEdit, applyThroughMap, 9);
}
BENCHMARK(BM_ApplyUpdateRows)->Unit(benchmark::kMillisecond);

void BM_ApplyUpdateRows_PrebuiltIDMap(benchmark::State& state) {
    for (auto _ : state) applyThroughMap();
}
BENCHMARK(BM_ApplyUpdateRows_PrebuiltIDMap)->Unit(benchmark::kMillisecond);

} // namespace

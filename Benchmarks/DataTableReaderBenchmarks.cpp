// Tables at run time, each beside a plain reference in the same run:
// - a cached AssetDatabase::dataTable(id), row(id) and number(column) beside
//   one std::unordered_map<std::string, double> lookup of "<id>/<column>",
//   over a table of 100 rows (what scripts read each frame: it stays in
//   cache) and of 10,000 (every lookup misses the caches, the table's rows
//   most of all); and the same cells through AssetDatabase::tableNumber;
// - building a reader over 10,000 rows beside filling a std::unordered_map
//   of the same ids;
// - rows(where: "hp >= 10") beside a loop over the same column's numbers,
//   and the search word "gob" beside a loop that lower-cases every display
//   text and searches it.
// Each "ratio" counter is ours over the reference: the median of rounds
// timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "Support/ScratchFolder.h"
#include "Support/SideBySide.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/DataTables/DataTableReader.h"
#include "EngineAssets/DataTables/DataTableValues.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using namespace quarn;

namespace {

constexpr int tableRows = 10000;

uint32_t nextRandom(uint64_t& seed) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return uint32_t(seed >> 33);
}

// Ids of several words, some holding "gob"; a cell in every column type.
DataTable makeTable(int rowCount) {
    using T = DataTableColumnType;
    DataTable table;
    table.columns = {
        {.name = "hp", .type = T::number, .min = 0, .max = 1000},
        {.name = "speed", .type = T::number},
        {.name = "title"},
        {.name = "lore"},
        {.name = "flying", .type = T::bool_},
        {.name = "tint", .type = T::color},
        {.name = "kind", .type = T::choice, .options = {"melee", "ranged", "caster"}},
        {.name = "model", .type = T::asset},
        {.name = "leader", .type = T::row},
    };
    static const char* kinds[] = {"Goblin", "Orc", "Bat", "Troll", "Imp", "Wraith", "Knight", "Slime"};
    uint64_t seed = 7;
    table.rows.reserve(std::size_t(rowCount));
    for (int r = 0; r < rowCount; ++r) {
        std::string kind = kinds[nextRandom(seed) % 8];
        DataTableRow row{kind + " " + std::to_string(r), {}};
        row.values["hp"] = int64_t(nextRandom(seed) % 40);
        row.values["speed"] = double(nextRandom(seed) % 1000) / 100.0;
        row.values["title"] = "The " + kind + " of " + std::to_string(nextRandom(seed) % 500);
        row.values["lore"] = "Seen near the " + std::string(r % 2 ? "river" : "hills") + " at night";
        row.values["flying"] = nextRandom(seed) % 2 == 0;
        row.values["tint"] = r % 3 ? JSONValue("#A0522D") : JSONValue(JSONArray{1, 0.5, 0});
        row.values["kind"] = std::array{"melee", "ranged", "caster"}[nextRandom(seed) % 3];
        row.values["model"] = "Models/" + kind + ".meshbuild";
        if (r % 4) row.values["leader"] = kind + " " + std::to_string(nextRandom(seed) % uint32_t(rowCount));
        table.rows.push_back(std::move(row));
    }
    return table;
}

const DataTable& table() {
    static const DataTable t = makeTable(tableRows);
    return t;
}

// MARK: Cached lookups

constexpr int lookups = 4096;

// A project in a temporary folder holding a table as an imported asset; row
// ids to look up in a scattered order, and the same rows as composed keys in
// a map.
struct TableProject {
    std::filesystem::path folder;
    DataTable table;
    std::shared_ptr<AssetDatabase> db;
    AssetID id;
    std::vector<std::string> ids;
    std::vector<std::string> keys;
    std::unordered_map<std::string, double> composed;

    explicit TableProject(int rows) : table(makeTable(rows)) {
        folder = bench::makeScratchFolder("quarn-bench");
        db = std::make_shared<AssetDatabase>(Project::create(folder / "Game"), AssetImporterRegistry::builtIn());
        id = db->createDataTable(table, "Tables/enemies.table");
        (void)db->dataTable(id);
        uint64_t seed = 3;
        for (int i = 0; i < lookups; ++i) {
            ids.push_back(table.rows[nextRandom(seed) % uint32_t(rows)].id);
            keys.push_back(ids.back() + "/hp");
        }
        for (const DataTableRow& row : table.rows)
            composed.emplace(row.id + "/hp", DataTableValues::number(table.value(row, *table.column("hp"))).value_or(0));
    }
    ~TableProject() {
        db.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

TableProject& project(int rows) {
    static std::map<int, std::unique_ptr<TableProject>> projects;
    std::unique_ptr<TableProject>& p = projects[rows];
    if (!p) p = std::make_unique<TableProject>(rows);
    return *p;
}

void cachedLookups(TableProject& p) {
    AssetDatabase& db = *p.db;
    double sum = 0;
    for (const std::string& rowID : p.ids) sum += db.dataTable(p.id)->row(rowID)->number("hp").value_or(0);
    benchmark::DoNotOptimize(sum);
}

void mapLookups(TableProject& p) {
    double sum = 0;
    for (const std::string& key : p.keys) sum += p.composed.find(key)->second;
    benchmark::DoNotOptimize(sum);
}

// A way of looking cells up, timed beside the composed-key map in the same run.
void lookupsBesideMap(benchmark::State& state, void (*ours)(TableProject&)) {
    TableProject& p = project(int(state.range(0)));
    for (auto _ : state) ours(p);
    state.counters["ratio"] = bench::medianRatio(1, [&] { ours(p); }, [&] { mapLookups(p); });
    state.counters["aim_ratio"] = 4;
    state.SetItemsProcessed(int64_t(state.iterations()) * lookups);
}

void BM_CachedTableLookup(benchmark::State& state) { lookupsBesideMap(state, cachedLookups); }
BENCHMARK(BM_CachedTableLookup)->Arg(100)->Arg(tableRows)->Unit(benchmark::kMicrosecond);

void BM_CachedTableLookup_ComposedKeyMap(benchmark::State& state) {
    TableProject& p = project(int(state.range(0)));
    for (auto _ : state) mapLookups(p);
    state.SetItemsProcessed(int64_t(state.iterations()) * lookups);
}
BENCHMARK(BM_CachedTableLookup_ComposedKeyMap)->Arg(100)->Arg(tableRows)->Unit(benchmark::kMicrosecond);

// The same cells through AssetDatabase::tableNumber, which keeps each cell it
// has found: what a script asking for one cell each frame pays.
void cachedCells(TableProject& p) {
    AssetDatabase& db = *p.db;
    double sum = 0;
    for (const std::string& rowID : p.ids) sum += db.tableNumber(p.id, rowID, "hp").value_or(0);
    benchmark::DoNotOptimize(sum);
}

void BM_CachedTableCell(benchmark::State& state) { lookupsBesideMap(state, cachedCells); }
BENCHMARK(BM_CachedTableCell)->Arg(100)->Arg(tableRows)->Unit(benchmark::kMicrosecond);

// MARK: Building a reader

// The table copy handed over and the reader's teardown stay outside the
// timing: only the indexes are built in it.
double timedReaderBuild() {
    DataTable copy = table();
    std::shared_ptr<const DataTableReader> reader;
    double seconds = bench::secondsFor([&] { reader = DataTableReader::make(std::move(copy)); });
    benchmark::DoNotOptimize(reader);
    return seconds;
}

double timedIDMap() {
    std::unordered_map<std::string, int64_t> map;
    double seconds = bench::secondsFor([&] {
        map.reserve(table().rows.size());
        for (std::size_t i = 0; i < table().rows.size(); ++i) map.emplace(table().rows[i].id, int64_t(i));
    });
    benchmark::DoNotOptimize(map);
    return seconds;
}

void BM_BuildReader(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(timedReaderBuild());
    std::vector<double> ratios;
    for (int round = 0; round < bench::briefOr(15); ++round) ratios.push_back(timedReaderBuild() / timedIDMap());
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio"] = ratios[ratios.size() / 2];
    state.counters["aim_ratio"] = 1.5;
}
BENCHMARK(BM_BuildReader)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_BuildReader_PlainIDMap(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(timedIDMap());
}
BENCHMARK(BM_BuildReader_PlainIDMap)->UseManualTime()->Unit(benchmark::kMicrosecond);

// MARK: Filters

const std::shared_ptr<const DataTableReader>& reader() {
    static const std::shared_ptr<const DataTableReader> r = DataTableReader::make(table());
    return r;
}

void filterByNumber() { benchmark::DoNotOptimize(reader()->rows("hp >= 10")); }

void loopOverNumbers() {
    std::vector<int64_t> positions;
    const std::vector<DataTableRow>& rows = reader()->table().rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto cell = rows[i].values.find("hp");
        if (cell == rows[i].values.end()) continue;
        std::optional<double> hp = DataTableValues::number(cell->second);
        if (hp && *hp >= 10) positions.push_back(int64_t(i));
    }
    benchmark::DoNotOptimize(positions);
}

void filterBySearch() { benchmark::DoNotOptimize(reader()->rows("gob")); }

void loopLowerCasingTexts() {
    std::vector<int64_t> positions;
    const DataTable& t = reader()->table();
    auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return text;
    };
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        bool found = lower(t.rows[i].id).find("gob") != std::string::npos;
        for (std::size_t c = 0; c < t.columns.size() && !found; ++c)
            found = lower(t.displayText(t.rows[i], t.columns[c])).find("gob") != std::string::npos;
        if (found) positions.push_back(int64_t(i));
    }
    benchmark::DoNotOptimize(positions);
}

void BM_RowsWhereNumber(benchmark::State& state) {
    for (auto _ : state) filterByNumber();
    state.counters["ratio"] = bench::medianRatio(1, filterByNumber, loopOverNumbers);
    state.counters["aim_ratio"] = 3;
}
BENCHMARK(BM_RowsWhereNumber)->Unit(benchmark::kMicrosecond);

void BM_RowsWhereNumber_LoopOverColumn(benchmark::State& state) {
    for (auto _ : state) loopOverNumbers();
}
BENCHMARK(BM_RowsWhereNumber_LoopOverColumn)->Unit(benchmark::kMicrosecond);

void BM_RowsWhereSearch(benchmark::State& state) {
    for (auto _ : state) filterBySearch();
    state.counters["ratio"] = bench::medianRatio(1, filterBySearch, loopLowerCasingTexts);
    state.counters["aim_ratio"] = 1.5;
}
BENCHMARK(BM_RowsWhereSearch)->Unit(benchmark::kMicrosecond);

void BM_RowsWhereSearch_LowerCasingLoop(benchmark::State& state) {
    for (auto _ : state) loopLowerCasingTexts();
}
BENCHMARK(BM_RowsWhereSearch_LowerCasingLoop)->Unit(benchmark::kMicrosecond);

} // namespace

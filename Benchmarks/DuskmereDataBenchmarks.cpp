// The game's data files and saves, each beside the same work done bare in
// the same run:
//   - loading the whole fixture data set (five JSON files read, parsed and
//     decoded into typed records, five grids read, checked and parsed, the
//     palette's colours parsed) beside reading the same ten files and
//     parsing the five JSON ones with JSONValue alone;
//   - parsing a square grid of 16, 64 and 256 tiles a side beside splitting
//     the same bytes into lines;
//   - SaveStore::save beside the atomic writer writing the same bytes to the
//     same file.
#include "BriefRun.h"
#include "Duskmere/GameData/GameData.h"
#include "Duskmere/GameData/SaveStore.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineScene/JSON/JSONValue.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace duskmere;
namespace fs = std::filesystem;

namespace {

const fs::path& fixtureData() {
    static const fs::path folder = fs::path(QUARN_FIXTURES_DIR) / "Duskmere" / "Data";
    return folder;
}

void BM_LoadGameData(benchmark::State& state) {
    ::setenv("DUSKMERE_DATA_DIR", fixtureData().c_str(), 1);
    for (auto _ : state) {
        GameData data{DataLoader{}};
        benchmark::DoNotOptimize(data.grids.size());
    }
}
BENCHMARK(BM_LoadGameData)->Unit(benchmark::kMicrosecond);

// The reference: the same files read whole, the JSON ones parsed into trees.
void BM_ReadAndParseDataFiles(benchmark::State& state) {
    std::vector<fs::path> json, text;
    for (const char* name : {"tuning.json", "palette.json", "levels/levels.json", "dialogue.json", "input_map.json"})
        json.push_back(fixtureData() / name);
    for (std::string_view map : GameData::mapNames) text.push_back(fixtureData() / "levels" / (std::string(map) + ".txt"));
    for (auto _ : state) {
        for (const fs::path& file : json) {
            std::vector<uint8_t> bytes = quarn::readWholeFile(file);
            benchmark::DoNotOptimize(quarn::JSONValueParser::parse(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                {.entityReferences = false}));
        }
        for (const fs::path& file : text) benchmark::DoNotOptimize(quarn::readWholeFile(file));
    }
}
BENCHMARK(BM_ReadAndParseDataFiles)->Unit(benchmark::kMicrosecond);

// A walled square of floor with a few props, like the game's maps.
std::string gridText(int side) {
    std::string text;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            bool wall = x == 0 || y == 0 || x == side - 1 || y == side - 1;
            text += wall ? '#' : (x * 7 + y * 3) % 23 == 0 ? 'o' : (x + y) % 11 == 0 ? ',' : '.';
        }
        text += '\n';
    }
    return text;
}

void BM_ParseLevelGrid(benchmark::State& state) {
    const std::string text = gridText(int(state.range(0)));
    for (auto _ : state) {
        LevelGrid grid("hub", text);
        benchmark::DoNotOptimize(grid.cells.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseLevelGrid)->Arg(16)->Arg(64)->Arg(256);

// The reference: the same bytes split into line views.
void BM_SplitGridLines(benchmark::State& state) {
    const std::string text = gridText(int(state.range(0)));
    for (auto _ : state) {
        std::vector<std::string_view> lines;
        std::string_view rest = text;
        for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1))
            lines.push_back(rest.substr(0, end));
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_SplitGridLines)->Arg(16)->Arg(64)->Arg(256);

// The save folder: set before the store first works it out, removed at exit.
struct SaveFolder {
    fs::path path = fs::temp_directory_path() / ("duskmere-save-bench-" + std::to_string(::getpid()));
    SaveFolder() { ::setenv("DUSKMERE_SAVE_DIR", path.c_str(), 1); }
    ~SaveFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const SaveFolder& saveFolder() {
    static const SaveFolder folder;
    return folder;
}

// A save late in a game: every list filled, the revealed flags of five maps.
SaveData lateSave() {
    SaveData s;
    s.playTimeS = 5421.25;
    s.map = "zone3";
    s.checkpoint = std::vector<int64_t>{4, 2};
    s.maxHearts = 6;
    s.shards = 212;
    s.deaths = 14;
    s.hasGrapple = true;
    s.relics = {"verdant", "tide"};
    for (int i = 0; i < 12; ++i) s.heartVesselsTaken.push_back("zone1:" + std::to_string(i) + ",5");
    s.upgrades = {"swift_step", "far_throw", "heart_vessel"};
    for (int i = 0; i < 20; ++i) s.doorsOpen.push_back("zone2:" + std::to_string(i) + ",3");
    s.arenasCleared = {"zone1_glade", "zone3_hall"};
    s.lumenLinesSeen = {"welcome", "first_relic", "grapple_hint"};
    for (std::string_view map : GameData::mapNames)
        s.mapRevealed[std::string(map)] = SaveStore::encodeBits(std::vector<bool>(64 * 64, true));
    s.visitedMaps = std::vector<std::string>{"hub", "zone1", "zone2", "zone3"};
    s.shardsCollected = 530;
    s.chargesLit = std::vector<std::string>{"zone1:2,3", "zone2:2,3", "zone3:4,2"};
    s.pickupsTaken = std::vector<std::string>{"zone1:6,3"};
    return s;
}

void BM_SaveStoreSave(benchmark::State& state) {
    saveFolder();
    const SaveData save = lateSave();
    for (auto _ : state) SaveStore::save(save);
}
BENCHMARK(BM_SaveStoreSave)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The reference: the atomic writer alone, with the bytes the store writes.
void BM_AtomicWriteSaveBytes(benchmark::State& state) {
    saveFolder();
    const std::string bytes = SaveStore::encodeSave(lateSave());
    const fs::path file = SaveStore::directory() / "reference.json";
    fs::create_directories(SaveStore::directory());
    for (auto _ : state) quarn::writeFileAtomically(file, bytes);
}
BENCHMARK(BM_AtomicWriteSaveBytes)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

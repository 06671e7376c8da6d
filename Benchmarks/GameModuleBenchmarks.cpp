// Loading a game module with a fresh copy (copy, open, entry) beside the
// dynamic loader alone opening a fresh copy of the same library, and the
// copy alone against the file's size.
#include "Engine/GameModule/GameModuleLoader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quarn;

const fs::path library = fs::path(QUARN_GAME_MODULES_DIR) / "GoodModule.so";

// The copies go to a scratch temporary folder, removed when the program ends.
struct ScratchTemporaryFolder {
    fs::path path;
    ScratchTemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "quarn-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    ~ScratchTemporaryFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};
ScratchTemporaryFolder scratch;

template <class F> double seconds(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int64_t copies = 0;
fs::path freshCopy() {
    fs::path to = scratch.path / ("bare-" + std::to_string(++copies) + ".so");
    fs::copy_file(library, to);
    return to;
}

// Every library opened here stays open (modules are never closed), so the
// runs are few. "ratio" is a load's time, less one copy's, over the bare
// open of a fresh copy, the three timed alternately in this run; "aim_ratio"
// is the most it should be. "copy_MB_per_s" puts the copy against the size.
void GameModuleLoadWithCopy(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(GameModuleLoader::load(library, true).get());

    std::vector<double> ratios, copyRates;
    double size = double(fs::file_size(library));
    for (int round = 0; round < 9; ++round) {
        double copy = seconds([] { freshCopy(); });
        fs::path fresh = freshCopy();
        double open = seconds([&] { benchmark::DoNotOptimize(::dlopen(fresh.c_str(), RTLD_NOW | RTLD_LOCAL)); });
        double load = seconds([] { benchmark::DoNotOptimize(GameModuleLoader::load(library, true).get()); });
        ratios.push_back((load - copy) / open);
        copyRates.push_back(size / copy / 1e6);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(copyRates.begin(), copyRates.end());
    state.counters["bytes"] = size;
    state.counters["ratio"] = ratios[ratios.size() / 2];
    state.counters["aim_ratio"] = 2;
    state.counters["copy_MB_per_s"] = copyRates[copyRates.size() / 2];
}
BENCHMARK(GameModuleLoadWithCopy)->Unit(benchmark::kMicrosecond)->Iterations(20);

void GameModuleLoadWithCopy_BareOpenOfAFreshCopy(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        fs::path fresh = freshCopy();
        state.ResumeTiming();
        benchmark::DoNotOptimize(::dlopen(fresh.c_str(), RTLD_NOW | RTLD_LOCAL));
    }
}
BENCHMARK(GameModuleLoadWithCopy_BareOpenOfAFreshCopy)->Unit(benchmark::kMicrosecond)->Iterations(20);

} // namespace

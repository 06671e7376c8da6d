// Loading a game module with a fresh copy (copy, open, entry) beside the
// dynamic loader alone opening a fresh copy of the same library, and the
// copy alone against the file's size; the module builder's fast rebuild
// beside its full build of one package (and a build of it from clean), and
// its process runner draining much output beside "cat" writing the same
// bytes to /dev/null.
#include "StageTimes.h"
#include "BriefRun.h"
#include "Support/ScratchFolder.h"
#include "Engine/GameModule/GameModuleBuilder.h"
#include "Engine/GameModule/GameModuleLoader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace quarn;

const fs::path library = fs::path(QUARN_GAME_MODULES_DIR) / "GoodModule.so";

// The copies go to a scratch temporary folder, removed when the program ends.
struct ScratchTemporaryFolder {
    fs::path path;
    ScratchTemporaryFolder() {
        path = bench::makeScratchFolder("quarn-bench");
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    ~ScratchTemporaryFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};
ScratchTemporaryFolder scratch;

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
        double copy = bench::secondsFor([] { freshCopy(); });
        fs::path fresh = freshCopy();
        double open = bench::secondsFor([&] { benchmark::DoNotOptimize(::dlopen(fresh.c_str(), RTLD_NOW | RTLD_LOCAL)); });
        double load = bench::secondsFor([] { benchmark::DoNotOptimize(GameModuleLoader::load(library, true).get()); });
        ratios.push_back((load - copy) / open);
        copyRates.push_back(size / copy / 1e6);
    }
    state.counters["bytes"] = size;
    state.counters["ratio"] = bench::medianOf(ratios);
    state.counters["aim_ratio"] = 2;
    state.counters["copy_MB_per_s"] = bench::medianOf(copyRates);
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

void writeFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

using bench::medianOf;

// A game package of ten sources, each using the engine's headers, and a
// library target, fully built once.
struct TenSourcePackage {
    fs::path folder = scratch.path / "package";
    fs::path output = scratch.path / "Game.so";
    GameModuleBuilder builder{folder, "Game"};

    static std::string source(int k, int edit) {
        std::string text = "#include \"Engine/GameModule/GameModule.h\"\n#include \"Tools/Tools.h\"\n\n";
        text += "int part" + std::to_string(k) + "(quarn::World& world) { return int(world.entityCount()) + tools::bonus() + " +
                std::to_string(edit) + "; }\n";
        if (k == 0) {
            text += "\nnamespace {\nvoid registerGame(quarn::GameModule& module) { module.name = \"TenSources\"; }\n}\n"
                    "QUARN_GAME_MODULE(registerGame)\n";
        }
        return text;
    }

    TenSourcePackage() {
        ::setenv("QUARN_ENGINE_SOURCES", QUARN_SOURCES_DIR, 1);
        // Builds share the machine.
        ::setenv("CMAKE_BUILD_PARALLEL_LEVEL", "3", 1);
        std::string sources;
        for (int k = 0; k < 10; ++k) {
            writeFile(folder / "Game" / ("Part" + std::to_string(k) + ".cpp"), source(k, 0));
            sources += " Game/Part" + std::to_string(k) + ".cpp";
        }
        writeFile(folder / "Tools/Tools/Tools.h", "#pragma once\nnamespace tools {\nint bonus();\n}\n");
        writeFile(folder / "Tools/Tools.cpp", "#include \"Tools/Tools.h\"\nint tools::bonus() { return 5; }\n");
        writeFile(folder / "CMakeLists.txt",
                  "cmake_minimum_required(VERSION 3.25)\nproject(TenSources LANGUAGES CXX)\n"
                  "set(CMAKE_CXX_STANDARD 20)\n"
                  "add_library(Tools STATIC Tools/Tools.cpp)\n"
                  "target_include_directories(Tools PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/Tools)\n"
                  "add_library(Game STATIC" + sources + ")\n"
                  "target_include_directories(Game PRIVATE $ENV{QUARN_ENGINE_SOURCES})\n"
                  "target_link_libraries(Game PRIVATE Tools)\n");
        GameModuleBuildOutcome first = builder.buildModule(output);
        if (first.error) std::fprintf(stderr, "%s\n%s\n", first.error->what(), first.build.output.c_str());
    }
};

// One round edits one of the ten sources, then builds fast; edits it again,
// then builds in full, so both start from the same kind of change; edits it
// once more and builds the whole package again from a clean build folder.
// "speedup" is the full build's median time over the fast one's and
// "aim_speedup" the least it should be; "speedup_over_clean_build" sets the
// clean build against the fast one.
void GameModuleFastRebuildOfOneEditedSource(benchmark::State& state) {
    static TenSourcePackage package;
    int edit = 0;
    std::vector<double> fast, full, clean;
    bool allFast = true, allFull = true;
    auto fullBuild = [&] {
        GameModuleBuildOutcome whole;
        double time = bench::secondsFor([&] { whole = package.builder.buildModule(package.output, false); });
        allFull = allFull && !whole.error && whole.mode == GameModuleBuildOutcome::Mode::packageBuild;
        return time;
    };
    for (auto _ : state) {
        for (int round = 0; round < quarn::bench::briefOr(5); ++round) {
            int k = round % 10;
            fs::path file = package.folder / "Game" / ("Part" + std::to_string(k) + ".cpp");
            writeFile(file, TenSourcePackage::source(k, ++edit));
            GameModuleBuildOutcome quick;
            fast.push_back(bench::secondsFor([&] { quick = package.builder.buildModule(package.output); }));
            allFast = allFast && !quick.error && quick.mode == GameModuleBuildOutcome::Mode::directCompile;
            writeFile(file, TenSourcePackage::source(k, ++edit));
            full.push_back(fullBuild());
            writeFile(file, TenSourcePackage::source(k, ++edit));
            GameModuleBuilder::run({"cmake", "--build", package.builder.binURL().string(), "--target", "clean"},
                                   package.folder);
            clean.push_back(fullBuild());
        }
    }
    if (!allFast || !allFull) state.SkipWithError("a build failed or took the other path");
    state.counters["fast_s"] = medianOf(fast);
    state.counters["full_s"] = medianOf(full);
    state.counters["clean_s"] = medianOf(clean);
    state.counters["speedup"] = medianOf(full) / medianOf(fast);
    state.counters["aim_speedup"] = 2;
    state.counters["speedup_over_clean_build"] = medianOf(clean) / medianOf(fast);
}
BENCHMARK(GameModuleFastRebuildOfOneEditedSource)->Unit(benchmark::kSecond)->Iterations(1);

// 64 MiB of compiler-like text, printed by "cat".
const fs::path& bigOutput() {
    static const fs::path file = [] {
        fs::path path = scratch.path / "output.txt";
        std::string line = "/game/Sources/Game/Player.cpp:12:5: warning: unused variable 'speed' [-Wunused-variable]\n";
        std::string block;
        while (block.size() < (1 << 20)) block += line;
        block.resize(1 << 20);
        std::ofstream stream(path, std::ios::binary);
        for (int i = 0; i < 64; ++i) stream << block;
        return path;
    }();
    return file;
}

// The references: "cat" started the same way, its output going to /dev/null
// or to a pipe that a bare loop reads and drops.
bool catTo(const fs::path& file, bool throughAPipe) {
    int fds[2] = {-1, -1};
    if (throughAPipe && ::pipe2(fds, O_CLOEXEC) != 0) return false;
    // The runner's own pipe size.
    if (throughAPipe) ::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (throughAPipe)
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string env = "/usr/bin/env", cat = "cat", path = file.string();
    char* argv[] = {env.data(), cat.data(), path.data(), nullptr};
    pid_t pid = -1;
    int status = ::posix_spawn(&pid, env.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (throughAPipe) {
        ::close(fds[1]);
        static char piece[1 << 16];
        while (status == 0 && (::read(fds[0], piece, sizeof piece) > 0 || errno == EINTR)) {
        }
        ::close(fds[0]);
    }
    if (status != 0) return false;
    int exit = 0;
    while (::waitpid(pid, &exit, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(exit) && WEXITSTATUS(exit) == 0;
}

// "ratio" is the runner's median time over cat's into /dev/null, the three
// timed alternately; the runner should take at most "aim_ratio" times as
// long. "pipe_ratio" sets it against the bare loop draining a pipe of the
// runner's size, the part of the work that copying through a pipe alone
// costs; the rest is keeping the bytes.
void GameModuleRunDrainsOutput(benchmark::State& state) {
    const fs::path& file = bigOutput();
    std::vector<double> runs, cats, pipes;
    bool complete = true;
    for (auto _ : state) {
        for (int round = 0; round < quarn::bench::briefOr(9); ++round) {
            GameModuleBuilder::StepResult result;
            runs.push_back(bench::secondsFor([&] { result = GameModuleBuilder::run({"cat", file.string()}, scratch.path); }));
            complete = complete && result.succeeded && result.output.size() == 64u << 20;
            cats.push_back(bench::secondsFor([&] { complete = catTo(file, false) && complete; }));
            pipes.push_back(bench::secondsFor([&] { complete = catTo(file, true) && complete; }));
        }
    }
    if (!complete) state.SkipWithError("the output was not read whole");
    state.counters["MiB"] = 64;
    state.counters["ratio"] = medianOf(runs) / medianOf(cats);
    state.counters["pipe_ratio"] = medianOf(runs) / medianOf(pipes);
    state.counters["aim_ratio"] = 2;
}
BENCHMARK(GameModuleRunDrainsOutput)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

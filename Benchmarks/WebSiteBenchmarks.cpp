// The web site's assembly for a 20 MB pack and 200 engine resources beside
// a recursive copy of the same files into a fresh folder (goal: within
// 1.5×). Both sides start from a removed output folder each round.
#include "Support/ScratchFolder.h"
#include "Engine/Packaging/GameExporter.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

using namespace quarn;

namespace {

namespace fs = std::filesystem;

struct WebBenchInputs {
    fs::path root;
    WebSiteInputs inputs;

    // The inputs sit under root/in while the benchmarks write to root/out and root/copy, so the
    // reference can copy "in" whole without picking up any output.
    WebBenchInputs() {
        root = bench::makeScratchFolder("quarn-bench");
        inputs = {.page = root / "in/Web", .packaged = root / "in/app", .engineResources = root / "in/engine",
                  .pack = root / "in/game.pack"};
        for (const char* page : {"index.html", "loader.js", "saves.js"}) write(inputs.page / page, 4096);
        write(inputs.packaged / "GamePlayer.wasm", 2 << 20);
        write(inputs.packaged / "GamePlayer.js", 64 << 10);
        // Even numbers become shaders and odd ones fonts, 100 of each at 16 KiB: 0 gives
        // Shaders/shader-0.wgsl, 1 gives Fonts/font-1.ttf.
        for (int i = 0; i < 200; ++i) {
            const char* folder = i % 2 ? "Fonts/font-" : "Shaders/shader-";
            write(inputs.engineResources / (folder + std::to_string(i) + (i % 2 ? ".ttf" : ".wgsl")), 16 << 10);
        }
        write(inputs.pack, 20 << 20);
    }
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would end the program.
    ~WebBenchInputs() {
        std::error_code error;
        fs::remove_all(root, error);
    }

    static void write(const fs::path& file, std::size_t bytes) {
        fs::create_directories(file.parent_path());
        std::string text(bytes, '\0');
        // The product is shifted before being cut to its low 8 bits, so the bytes vary but are the
        // same on each run: byte 0 is 0, byte 1 is 0xBB.
        for (std::size_t i = 0; i < bytes; ++i) text[i] = char(i * 2654435761u >> 13);
        std::ofstream(file, std::ios::binary).write(text.data(), std::streamsize(text.size()));
    }
};

// Built on the first call and shared by both benchmarks, so the files are written once, outside
// the timed loops, and removed at exit.
WebBenchInputs& webBenchInputs() {
    static WebBenchInputs inputs;
    return inputs;
}

void BM_AssembleWebSite(benchmark::State& state) {
    WebBenchInputs& b = webBenchInputs();
    const fs::path site = b.root / "out/site";
    for (auto _ : state) {
        const std::vector<std::string> copied =
            GameExporter::assembleWebSite(site, b.inputs, "GamePlayer.wasm", "Bench.pack", "Bench");
        benchmark::DoNotOptimize(copied.size());
    }
    fs::remove_all(b.root / "out");
}
BENCHMARK(BM_AssembleWebSite)->Unit(benchmark::kMillisecond);

void BM_RecursiveCopyReference(benchmark::State& state) {
    WebBenchInputs& b = webBenchInputs();
    const fs::path copy = b.root / "copy";
    for (auto _ : state) {
        // This removal is inside the timed loop and counts towards the reference. Without it the
        // second round would throw, because fs::copy without an overwrite option fails on files
        // that exist.
        fs::remove_all(copy);
        fs::copy(b.root / "in", copy, fs::copy_options::recursive);
    }
    fs::remove_all(copy);
}
BENCHMARK(BM_RecursiveCopyReference)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// PNG encoding of a 1920x1080 RGBA frame, ours against libpng at the same
// zlib settings (level 4, memory level 9, window 15, filtered strategy) and the
// same filter choice (all five filters, smallest sum of magnitudes).
#include "EngineCore/Images/PNGEncoder.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

using namespace quarn;

namespace {

constexpr int width = 1920, height = 1080;

// Something like a rendered frame: smooth gradients with a little noise, and
// flat panels with hard edges.
const std::vector<uint8_t>& frame() {
    static const std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> p(size_t(width) * height * 4);
        // The seed is fixed and the generator's sequence is set by the C++ standard, so each run
        // encodes the same picture and png_bytes can be compared between runs.
        std::mt19937 random(42);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* px = &p[(size_t(y) * width + x) * 4];
                // From -2 to 2, drawn once per pixel and shared by red and green; blue stays a
                // clean gradient.
                int noise = int(random() % 5) - 2;
                // Tiles of 240 by 180 pixels, with every third diagonal flat: at x = 500, y = 200
                // the sum is 2 + 1 = 3, so that pixel is in a panel.
                bool panel = (x / 240 + y / 180) % 3 == 0;
                px[0] = uint8_t(panel ? 40 : x * 255 / width + noise);
                px[1] = uint8_t(panel ? 44 : y * 255 / height + noise);
                px[2] = uint8_t(panel ? 52 : (x + y) * 255 / (width + height));
                px[3] = 255;
            }
        return p;
    }();
    return pixels;
}

size_t encodeOurs(bool parallel) {
    size_t bytes = 0;
    // The encoder hands over its output in pieces, and only their lengths are summed, so no
    // storing or file writing is timed.
    detail::encodePNG(width, height, frame(), [&](std::span<const uint8_t> piece) { bytes += piece.size(); }, parallel);
    return bytes;
}

void appendToVector(png_structp png, png_bytep data, png_size_t length) {
    // The pointer is the byte counter registered with png_set_write_fn. As on our side, the data
    // is counted and not kept.
    auto* out = static_cast<size_t*>(png_get_io_ptr(png));
    *out += length;
    benchmark::DoNotOptimize(data);
}

size_t encodeLibpng() {
    size_t bytes = 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, appendToVector, nullptr);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // These settings mirror our encoder's, so a change on one side needs the same on the other.
    // They must be made before the rows are written, when libpng starts compressing with them.
    png_set_compression_level(png, 4);
    png_set_compression_mem_level(png, 9);
    png_set_compression_window_bits(png, 15);
    png_set_compression_strategy(png, Z_FILTERED);
    png_set_compression_buffer_size(png, 262144);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(png, info);
    const uint8_t* pixels = frame().data();
    std::vector<png_bytep> rows(height);
    // libpng wants an array of non-const row pointers but only reads the pixels. Rows lie 1920 * 4
    // = 7,680 bytes apart.
    for (int y = 0; y < height; ++y) rows[size_t(y)] = const_cast<png_bytep>(pixels + size_t(y) * width * 4);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

void report(benchmark::State& state, size_t bytes) {
    // Counts raw pixels, 8,294,400 bytes per frame, so the throughput doesn't depend on how well
    // the frame compresses. The product is 64-bit from its first factor on.
    state.SetBytesProcessed(int64_t(state.iterations()) * width * height * 4);
    state.counters["png_bytes"] = double(bytes);
}

void BM_PNGEncodeParallelFilter(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) bytes = encodeOurs(true);
    report(state, bytes);
}
// Wall time is used because filtering may run on other threads, whose work the calling thread's
// CPU time would miss.
BENCHMARK(BM_PNGEncodeParallelFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PNGEncodeSingleThread(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) bytes = encodeOurs(false);
    report(state, bytes);
}
BENCHMARK(BM_PNGEncodeSingleThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PNGEncodeLibpng(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) bytes = encodeLibpng();
    report(state, bytes);
}
BENCHMARK(BM_PNGEncodeLibpng)->Unit(benchmark::kMillisecond)->UseRealTime();

// The three side by side in one loop, so the ratios come from the same moments
// of machine load: speedup = libpng's time / ours (above 1 means we are faster).
void BM_PNGEncodeSpeedupOverLibpng(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    // Seconds summed over all iterations, so each speedup is a ratio of totals: 1.2 s for libpng
    // against 0.3 s for ours gives 4.
    double ours = 0, serial = 0, theirs = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        benchmark::DoNotOptimize(encodeOurs(true));
        auto t1 = clock::now();
        benchmark::DoNotOptimize(encodeOurs(false));
        auto t2 = clock::now();
        benchmark::DoNotOptimize(encodeLibpng());
        auto t3 = clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        serial += std::chrono::duration<double>(t2 - t1).count();
        theirs += std::chrono::duration<double>(t3 - t2).count();
    }
    state.counters["speedup_parallel"] = theirs / ours;
    state.counters["speedup_single_thread"] = theirs / serial;
    // Encodes once more on each side, outside the timed loop. Below 1 means our file is the
    // smaller one.
    state.counters["size_ratio"] = double(encodeOurs(true)) / double(encodeLibpng());
}
BENCHMARK(BM_PNGEncodeSpeedupOverLibpng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

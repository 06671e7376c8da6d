// Block-compression throughput in megapixels per second with the PSNR of
// the result beside it, on one core (the C layer over the whole image) and on
// all cores (TextureCodec's split). ASTC through astcenc is the peer: BC7 at
// normal quality should be at least as fast as ASTC 4x4 at its medium preset
// and within 1 dB of its PSNR on the same image.
#include "CodecFixtures.h"
#include "EngineGraphics/TextureCodec.h"
#include "EngineGraphics/TextureCodecC/TextureCodecC.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

using namespace quarn;

namespace {

constexpr int kSize = 256;

const testing::RGBA8Fixture& fixture(int which) {
    static const testing::RGBA8Fixture natural = testing::naturalFixture(kSize);
    static const testing::RGBA8Fixture synthetic = testing::syntheticFixture(kSize);
    return which == 0 ? natural : synthetic;
}

std::vector<uint16_t> halves(const testing::RGBA8Fixture& f) {
    // The 8-bit picture lit up to about 16 in half floats.
    std::vector<uint16_t> out(f.pixels.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = i % 4 == 3 ? 0x3C00 : uint16_t(0x3000 + f.pixels[i] * 12);
    return out;
}

size_t blockBytes() { return size_t(kSize / 4) * (kSize / 4) * 16; }

void reportRate(benchmark::State& state) {
    state.counters["MP/s"] = benchmark::Counter(double(kSize) * kSize / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void report(benchmark::State& state, double psnr) {
    reportRate(state);
    state.counters["PSNR"] = psnr;
}

// One core: the C layer over the whole image on the calling thread.
void encodeOneCore(benchmark::State& state, const char* codec) {
    const int quality = int(state.range(0));
    const auto& f = fixture(int(state.range(1)));
    std::vector<uint8_t> blocks(blockBytes()), out(f.pixels.size());
    const std::vector<uint16_t> hdr = halves(f);
    const std::string c = codec;
    // The astcenc context costs milliseconds to set up: made once, reset per image.
    tc_astc_encoder* encoder = c == "astc" ? tc_astc_encoder_create(0, quality, 1) : nullptr;
    if (c == "astc" && !encoder) {
        state.SkipWithError("The ASTC encoder couldn't be set up");
        return;
    }
    for (auto _ : state) {
        if (c == "bc7") tc_bc7_encode(f.pixels.data(), kSize, kSize, 0, kSize / 4, quality, 0, blocks.data());
        else if (c == "bc5") tc_bc5_encode(f.pixels.data(), kSize, kSize, 0, kSize / 4, quality, blocks.data());
        else if (c == "bc6h") tc_bc6h_encode(hdr.data(), kSize, kSize, 0, kSize / 4, quality, blocks.data());
        else {
            tc_astc_encoder_reset(encoder);
            tc_astc_encode(encoder, f.pixels.data(), kSize, kSize, blocks.data(), blocks.size(), 0);
        }
        benchmark::DoNotOptimize(blocks.data());
    }
    tc_astc_encoder_destroy(encoder);
    double value = 0;
    if (c == "bc7") {
        tc_bc7_decode(blocks.data(), kSize, kSize, out.data());
        value = testing::psnr(f.pixels.data(), out.data(), size_t(kSize) * kSize, 4);
    } else if (c == "bc5") {
        tc_bc5_decode(blocks.data(), kSize, kSize, out.data());
        value = testing::psnr(f.pixels.data(), out.data(), size_t(kSize) * kSize, 2);
    } else if (c == "astc") {
        tc_astc_decode(blocks.data(), kSize, kSize, 0, out.data());
        value = testing::psnr(f.pixels.data(), out.data(), size_t(kSize) * kSize, 4);
    } else {
        // PSNR of the half-float bit patterns scaled to 8 bits: a log-like view.
        std::vector<uint16_t> back(hdr.size());
        tc_bc6h_decode(blocks.data(), kSize, kSize, back.data());
        std::vector<uint8_t> a(hdr.size()), b(hdr.size());
        for (size_t i = 0; i < hdr.size(); ++i) a[i] = uint8_t(hdr[i] >> 7), b[i] = uint8_t(back[i] >> 7);
        value = testing::psnr(a.data(), b.data(), size_t(kSize) * kSize, 3);
    }
    report(state, value);
}

// All cores: TextureCodec splits the level over the job pool (BC) or
// astcenc's thread indices (ASTC).
void encodeAllCores(benchmark::State& state, TextureFormat format) {
    const auto quality = TextureCompressionQuality(state.range(0));
    const auto& f = fixture(int(state.range(1)));
    const Image image(kSize, kSize, f.pixels);
    std::vector<TextureMipLevel> levels;
    for (auto _ : state) {
        levels = TextureCodec::encode(image, format, false, quality);
        benchmark::DoNotOptimize(levels.data());
    }
    const Image back = TextureCodec::decode(levels[0], format);
    report(state, testing::psnr(f.pixels.data(), back.pixels().data(), size_t(kSize) * kSize,
                                format == TextureFormat::bc5Unorm ? 2 : 4));
}

void decodeBC7(benchmark::State& state) {
    const auto& f = fixture(0);
    std::vector<uint8_t> blocks(blockBytes()), out(f.pixels.size());
    tc_bc7_encode(f.pixels.data(), kSize, kSize, 0, kSize / 4, 1, 0, blocks.data());
    for (auto _ : state) benchmark::DoNotOptimize(tc_bc7_decode(blocks.data(), kSize, kSize, out.data()));
    report(state, testing::psnr(f.pixels.data(), out.data(), size_t(kSize) * kSize, 4));
}

void decodeBC6H(benchmark::State& state) {
    const std::vector<uint16_t> hdr = halves(fixture(0));
    std::vector<uint8_t> blocks(blockBytes());
    std::vector<uint16_t> out(hdr.size());
    tc_bc6h_encode(hdr.data(), kSize, kSize, 0, kSize / 4, 1, blocks.data());
    for (auto _ : state) {
        tc_bc6h_decode(blocks.data(), kSize, kSize, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    reportRate(state);
}

// range(0): quality 0 fast, 1 normal, 2 high; range(1): fixture 0 natural, 1 synthetic.
void qualities(benchmark::internal::Benchmark* b) {
    b->ArgNames({"quality", "fixture"});
    for (int q = 0; q < 3; ++q)
        for (int f = 0; f < 2; ++f) b->Args({q, f});
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK_CAPTURE(encodeOneCore, bc7, "bc7")->Apply(qualities);
BENCHMARK_CAPTURE(encodeOneCore, astc, "astc")->Apply(qualities);
BENCHMARK_CAPTURE(encodeOneCore, bc6h, "bc6h")->Apply(qualities);
BENCHMARK_CAPTURE(encodeOneCore, bc5, "bc5")->Apply(qualities);
BENCHMARK_CAPTURE(encodeAllCores, bc7, TextureFormat(TextureFormat::bc7Unorm))->Apply(qualities)->UseRealTime();
BENCHMARK_CAPTURE(encodeAllCores, astc, TextureFormat(TextureFormat::astc4x4Unorm))->Apply(qualities)->UseRealTime();
BENCHMARK_CAPTURE(encodeAllCores, bc5, TextureFormat(TextureFormat::bc5Unorm))->Apply(qualities)->UseRealTime();
BENCHMARK(decodeBC7)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeBC6H)->Unit(benchmark::kMillisecond);

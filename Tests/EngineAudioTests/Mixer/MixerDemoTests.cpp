#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace quarn::test;

namespace {

struct FloatWAV {
    int64_t channels = 0;
    int64_t sampleRate = 0;
    std::vector<float> samples;
};

uint32_t readLE(const std::string& bytes, size_t at, int width) {
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) value |= uint32_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
    return value;
}

/// A 32-bit float WAV's samples, walking its chunks; none for anything else.
std::optional<FloatWAV> readFloatWAV(const std::string& bytes) {
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return {};
    FloatWAV wav;
    bool sawFormat = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const size_t size = readLE(bytes, at + 4, 4);
        const size_t body = at + 8;
        if (body + size > bytes.size()) return {};
        if (id == "fmt ") {
            if (size < 16 || readLE(bytes, body, 2) != 3 || readLE(bytes, body + 14, 2) != 32) return {};
            wav.channels = readLE(bytes, body + 2, 2);
            wav.sampleRate = readLE(bytes, body + 4, 4);
            sawFormat = true;
        } else if (id == "data" && sawFormat) {
            wav.samples.resize(size / 4);
            std::memcpy(wav.samples.data(), bytes.data() + body, wav.samples.size() * 4);
            return wav;
        }
        at = body + size + (size & 1);
    }
    return {};
}

} // namespace

// The demo renders on a thread of its own while its main thread sends the
// script; what it writes must be the committed mix, sample for sample. After
// a deliberate change to the mixer, write the reference again with
//     quarn_mixer_demo --out Tests/Fixtures/Audio/mixer-demo.wav
TEST(MixerDemo, WritesTheRecordedMixFromTwoThreads) {
    TemporaryFolder folder;
    const auto out = folder.path() / "mix.wav";
    const std::string command = std::string("'") + QUARN_MIXER_DEMO + "' --out '" + out.string() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    const std::optional<FloatWAV> mix = readFloatWAV(readText(out));
    const std::optional<FloatWAV> reference =
        readFloatWAV(readText(std::string(QUARN_FIXTURES_DIR) + "/Audio/mixer-demo.wav"));
    ASSERT_TRUE(mix);
    ASSERT_TRUE(reference);
    EXPECT_EQ(mix->channels, 2);
    EXPECT_EQ(mix->sampleRate, 24000);
    ASSERT_EQ(mix->samples.size(), reference->samples.size());
    ASSERT_EQ(mix->samples.size(), 24000u);
    size_t differing = 0;
    float loudest = 0;
    for (size_t i = 0; i < mix->samples.size(); ++i) {
        if (!(std::fabs(mix->samples[i] - reference->samples[i]) <= 1e-6f)) ++differing;
        loudest = std::max(loudest, std::fabs(mix->samples[i]));
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(loudest, 0.1f);
    EXPECT_LE(loudest, 1.0f);
}

// Sound-build files come from projects and packs: any bytes must decode or
// fail with an audio error, and a decoded build, however odd its numbers,
// must render between one sample and eight seconds of samples within -1 ... 1
// and write a file that reads back as the same build.
#include "EngineAudio/SoundBuilds/SFXDecoder.h"
#include "EngineAudio/SoundBuilds/SoundBuild.h"
#include "EngineCore/Error.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    try {
        SFXDecoder decoder(std::span<const uint8_t>(data, size));
        const int64_t frames = decoder.frameCount().value_or(0);
        if (frames < 1 || frames > 8 * 192000 || decoder.channelCount() != 1) __builtin_trap();
        std::vector<float> head(256);
        const int64_t got = decoder.read(head.data(), int64_t(head.size()));
        for (int64_t i = 0; i < got; ++i)
            if (!(head[size_t(i)] >= -1 && head[size_t(i)] <= 1)) __builtin_trap();

        SoundBuild build = SoundBuild::fromFileData(std::string_view(reinterpret_cast<const char*>(data), size));
        (void)build.problems();
        (void)build.mutated(0.7f, build.seed);
        const SoundBuild again = SoundBuild::fromFileData(build.fileData());
        // NaN fields make equality fail; compare the renders instead.
        build.sampleRate = 8000;
        SoundBuild copy = again;
        copy.sampleRate = 8000;
        const std::vector<float> samples = build.render();
        for (float s : samples)
            if (!(s >= -1 && s <= 1)) __builtin_trap();
        if (copy.render() != samples) __builtin_trap();
    } catch (const Error&) {
    }
    return 0;
}

/*
 * Renders the whole sound at construction, then serves reads by copying stored samples.
 */
#include "EngineAudio/SoundBuilds/SFXDecoder.h"

#include "EngineAudio/SoundBuilds/SoundBuild.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace quarn {

SFXDecoder::SFXDecoder(std::span<const uint8_t> data) {
    const SoundBuild build =
        SoundBuild::fromSFXFile(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    sampleRate_ = double(build.effectiveSampleRate());
    samples_ = build.render();
}

int64_t SFXDecoder::read(float* into, int64_t frames) {
    // With 100 samples and position 90, a request for 64 gives 10; a negative request gives 0, so
    // the position never moves back.
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(frames, int64_t(samples_.size()) - position_));
    if (n > 0) std::memcpy(into, samples_.data() + position_, size_t(n) * sizeof(float));
    position_ += n;
    return n;
}

} // namespace quarn

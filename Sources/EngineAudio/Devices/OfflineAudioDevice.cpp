/*
 * Renders on the calling thread by handing a buffer to the stored render function, so audio is
 * produced only inside a render or advance call.
 */
#include "EngineAudio/Devices/OfflineAudioDevice.h"

#include <cmath>

namespace quarn {

std::string audioRateText(double sampleRate) {
    // Rates come from drivers and files: anything that is no sensible rate reads 0.
    if (!(sampleRate >= 0 && sampleRate < 1e12)) return "0";
    return std::to_string(int64_t(std::round(sampleRate)));
}

std::string OfflineAudioDevice::name() const { return "Offline (" + audioRateText(sampleRate_) + " Hz)"; }

std::vector<float> OfflineAudioDevice::render(int64_t frames) {
    std::vector<float> out(size_t(frames > 0 ? frames * 2 : 0), 0.0f);
    if (frames > 0 && callback_) callback_(out.data(), frames);
    return out;
}

void OfflineAudioDevice::advance(int64_t frames) {
    if (frames <= 0) return;
    // The scratch buffer grows but never shrinks, and is zeroed only when it grows, so later calls
    // pass on earlier contents.
    if (scratch_.size() < size_t(frames * 2)) scratch_.assign(size_t(frames * 2), 0.0f);
    if (callback_) callback_(scratch_.data(), frames);
}

} // namespace quarn

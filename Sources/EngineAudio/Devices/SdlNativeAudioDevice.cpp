/*
 * Plays through the C layer, which calls dataCallback on SDL's audio thread with a pointer to the
 * box. The constructor opens the device paused, start fills the box and unpauses, and stop undoes
 * both in reverse order. No lock guards the box, so that order is what keeps the two threads
 * apart.
 */
#include "EngineAudio/Devices/SdlNativeAudioDevice.h"

#include "EngineAudio/Devices/AudioError.h"
#include "EngineCore/Text/UTF8.h"

#include <cstring>

namespace quarn {

namespace {

/// A buffer's text up to its first zero byte (all of it without one), as
/// UTF-8 with invalid sequences repaired.
std::string nativeBufferText(const char* buffer, size_t capacity) {
    return utf8::repaired(std::string_view(buffer, strnlen(buffer, capacity)));
}

} // namespace

SdlNativeAudioDevice::SdlNativeAudioDevice(std::optional<double> sampleRate) : box_(std::make_unique<Box>()) {
    uint32_t requested = 0;
    // The range test keeps the cast to uint32_t defined. NaN, 0.5 or a negative rate fails it and
    // leaves 0, the device's own rate.
    if (sampleRate && *sampleRate >= 1 && *sampleRate <= 4294967295.0) requested = uint32_t(*sampleRate);
    uint32_t actual = 0;
    char name[256] = {};
    char error[256] = {};
    device_ = caudio_device_open(requested, &SdlNativeAudioDevice::dataCallback, box_.get(), &actual, name,
                                 sizeof name, error, sizeof error);
    if (!device_) throw AudioError("SDL native: " + nativeBufferText(error, sizeof error));
    sampleRate_ = double(actual);
    name_ = nativeBufferText(name, sizeof name) + " (SDL native)";
}

SdlNativeAudioDevice::~SdlNativeAudioDevice() {
    stop();
    caudio_device_close(device_);
}

void SdlNativeAudioDevice::dataCallback(void* userData, float* output, uint32_t frames) {
    if (!userData || !output) return;
    const auto* box = static_cast<const Box*>(userData);
    if (box->render)
        box->render(output, int64_t(frames));
    else
        std::memset(output, 0, size_t(frames) * 2 * sizeof(float));
}

void SdlNativeAudioDevice::start(AudioRenderFunction render) {
    if (!device_) throw AudioError("SDL native device is closed");
    if (running_) return;
    box_->render = std::move(render);
    if (caudio_device_start(device_) != 0) {
        // Pausing first means no callback can still be reading the render function when it is
        // cleared.
        caudio_device_stop(device_);
        box_->render = nullptr;
        throw AudioError("SDL native: failed to start " + name_);
    }
    running_ = true;
}

void SdlNativeAudioDevice::stop() {
    if (!device_ || !running_) return;
    caudio_device_stop(device_);
    running_ = false;
    // Cleared only after the pause has returned, since a callback could be running until then.
    box_->render = nullptr;
}

} // namespace quarn

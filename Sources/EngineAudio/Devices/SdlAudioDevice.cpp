#include "EngineAudio/Devices/SdlAudioDevice.h"

#include "EngineAudio/Devices/AudioError.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Threads/MainThreadQueue.h"

#include <SDL.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace quarn {

namespace {

/// What `open` answers for an output that is not float stereo.
constexpr std::string_view unsupportedFormat = "unsupported format";

/// The drivers SDL tries, in its own order: the one SDL_AUDIODRIVER names,
/// else every driver it was built with but the two it opens only on demand.
std::string driversTried() {
    if (const char* asked = SDL_getenv("SDL_AUDIODRIVER"); asked && *asked) return asked;
    std::string names;
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
        const std::string_view name = SDL_GetAudioDriver(i);
        if (name == "disk" || name == "dummy") continue;
        names += (names.empty() ? "" : ", ") + std::string(name);
    }
    return names.empty() ? "none" : names;
}

} // namespace

/// What the event watch knows of its device. SDL may call the watch on any
/// thread, so it only reads the open device's id and queues a restart that
/// reaches the device through a weak reference: a device gone by the time
/// the main thread runs it is left alone.
struct SdlAudioDevice::Watch {
    std::atomic<uint32_t> device{0};
    /// A restart failed: the next output that appears tries again.
    std::atomic<bool> retry{false};
    std::shared_ptr<SdlAudioDevice*> self;

    static int onEvent(void* userdata, SDL_Event* event) {
        auto* watch = static_cast<Watch*>(userdata);
        if (event->type != SDL_AUDIODEVICEREMOVED && event->type != SDL_AUDIODEVICEADDED) return 1;
        if (event->adevice.iscapture) return 1;
        if (event->type == SDL_AUDIODEVICEADDED) {
            // Without an open output no removal can come: an arrival is the next chance.
            if (!watch->retry.load(std::memory_order_acquire)) return 1;
        } else {
            const uint32_t open = watch->device.load(std::memory_order_acquire);
            if (open == 0 || event->adevice.which != open) return 1;
        }
        std::weak_ptr<SdlAudioDevice*> weak = watch->self;
        MainThreadQueue::shared().post([weak] {
            if (auto self = weak.lock()) (*self)->restart();
        });
        return 1;
    }
};

SdlAudioDevice::SdlAudioDevice() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        throw AudioError("SDL audio: no output device (tried " + driversTried() + ": " + SDL_GetError() + ")");
    const char* driver = SDL_GetCurrentAudioDriver();
    driver_ = driver ? driver : "unknown";
    char* deviceName = nullptr;
    SDL_AudioSpec spec{};
    if (SDL_GetDefaultAudioInfo(&deviceName, &spec, 0) == 0 && spec.freq > 0) sampleRate_ = double(spec.freq);
    SDL_free(deviceName);
    watch_ = std::make_unique<Watch>();
    watch_->self = std::make_shared<SdlAudioDevice*>(this);
}

SdlAudioDevice::~SdlAudioDevice() {
    stop();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::string SdlAudioDevice::name() const { return "SDL audio (" + driver_ + ", " + audioRateText(sampleRate_) + " Hz)"; }

void SdlAudioDevice::renderInChunks(const AudioRenderFunction& render, float* output, int64_t frames) noexcept {
    for (int64_t offset = 0; offset < frames; offset += chunkFrames)
        render(output + 2 * offset, std::min(chunkFrames, frames - offset));
}

void SdlAudioDevice::renderCallback(void* userdata, uint8_t* stream, int length) noexcept {
    const auto* render = static_cast<const AudioRenderFunction*>(userdata);
    renderInChunks(*render, reinterpret_cast<float*>(stream), int64_t(length) / int64_t(2 * sizeof(float)));
}

std::optional<std::string> SdlAudioDevice::open() {
    SDL_AudioSpec want{};
    want.freq = int(sampleRate_);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = bufferFrames;
    want.callback = &SdlAudioDevice::renderCallback;
    want.userdata = &render_;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) return std::string(SDL_GetError());
    if (have.format != AUDIO_F32SYS || have.channels != 2) {
        SDL_CloseAudioDevice(id);
        return std::string(unsupportedFormat);
    }
    device_ = id;
    watch_->device.store(id, std::memory_order_release);
    SDL_PauseAudioDevice(id, 0);
    return std::nullopt;
}

void SdlAudioDevice::close() {
    watch_->device.store(0, std::memory_order_release);
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
}

void SdlAudioDevice::start(AudioRenderFunction render) {
    if (started_) return;
    render_ = std::move(render);
    if (std::optional<std::string> failure = open()) {
        render_ = nullptr;
        throw AudioError(*failure == unsupportedFormat ? "SDL audio: unsupported format"
                                                       : "SDL audio failed to start: " + *failure);
    }
    started_ = true;
    SDL_AddEventWatch(&Watch::onEvent, watch_.get());
}

void SdlAudioDevice::stop() {
    if (!started_) return;
    // Once the watch is removed SDL calls it no more, on any thread.
    SDL_DelEventWatch(&Watch::onEvent, watch_.get());
    close();
    started_ = false;
    render_ = nullptr;
}

void SdlAudioDevice::restart() {
    if (!started_) return;
    close();
    const std::optional<std::string> failure = open();
    watch_->retry.store(failure.has_value(), std::memory_order_release);
    if (failure) EngineLog::error("SDL audio restart failed: " + *failure, EngineLog::Category::audio);
}

} // namespace quarn

/*
 * Wraps an SDL output device in a small C interface that delivers stereo float frames to a
 * caller's callback. Opening allocates a record that SDL passes back on each callback, and the
 * device stays paused until it is started. Stop only pauses, so a device can be started again,
 * while close ends playback and releases the record.
 */
#include "EngineAudio/Devices/CAudio.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

struct caudio_device {
    SDL_AudioDeviceID id;
    caudio_callback callback;
    void* user_data;
};

namespace {

// Does nothing without a buffer; longer text is cut to fit and still terminated.
void caudioWriteText(char* buffer, size_t capacity, const char* text) {
    if (buffer && capacity > 0) std::snprintf(buffer, capacity, "%s", text ? text : "");
}

} // namespace

extern "C" {

caudio_device* caudio_device_open(uint32_t sample_rate, caudio_callback callback, void* user_data,
                                  uint32_t* actual_rate, char* name, size_t name_capacity, char* error,
                                  size_t error_capacity) {
    // Zeroed memory leaves id at 0, which start and stop treat as not open.
    auto* record = static_cast<caudio_device*>(std::calloc(1, sizeof(caudio_device)));
    if (!record) {
        caudioWriteText(error, error_capacity, "out of memory");
        return nullptr;
    }
    record->callback = callback;
    record->user_data = user_data;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        caudioWriteText(error, error_capacity, SDL_GetError());
        std::free(record);
        return nullptr;
    }
    char* deviceName = nullptr;
    SDL_AudioSpec info{};
    const bool known = SDL_GetDefaultAudioInfo(&deviceName, &info, 0) == 0;
    SDL_AudioSpec want{};
    // A requested rate wins, then the default device's own, then 48000. A request of 0 on a known
    // 44100 Hz device asks for 44100.
    want.freq = sample_rate > 0 ? int(sample_rate) : known && info.freq > 0 ? info.freq : 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 256;
    want.callback = caudio_data_callback;
    want.userdata = record;
    SDL_AudioSpec have{};
    // Only the rate may differ from the request; SDL converts format and channels itself, so the
    // callback can rely on stereo floats.
    record->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (record->id == 0) {
        // Copies the message before the cleanup calls, which could replace SDL's error text.
        caudioWriteText(error, error_capacity, SDL_GetError());
        SDL_free(deviceName);
        std::free(record);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    if (actual_rate) *actual_rate = uint32_t(have.freq);
    const char* driver = SDL_GetCurrentAudioDriver();
    caudioWriteText(name, name_capacity, deviceName ? deviceName : driver ? driver : "default");
    SDL_free(deviceName);
    return record;
}

void caudio_data_callback(void* device, uint8_t* stream, int length) {
    const auto* record = static_cast<const caudio_device*>(device);
    if (!record || !record->callback || !stream || length <= 0) return;
    // Length is in bytes and a stereo float frame takes 8, so 2048 bytes make 256 frames.
    record->callback(record->user_data, reinterpret_cast<float*>(stream), uint32_t(length) / (2 * sizeof(float)));
}

int caudio_device_start(caudio_device* device) {
    if (!device || device->id == 0) return -1;
    SDL_PauseAudioDevice(device->id, 0);
    // Unpausing returns no result, so the status is asked for instead.
    return SDL_GetAudioDeviceStatus(device->id) == SDL_AUDIO_PLAYING ? 0 : -1;
}

void caudio_device_stop(caudio_device* device) {
    if (!device || device->id == 0) return;
    // Pausing takes the device lock, so a running callback has returned.
    SDL_PauseAudioDevice(device->id, 1);
}

void caudio_device_close(caudio_device* device) {
    if (!device) return;
    // Closing comes before the free because the callback reads the record; SDL has ended the
    // callback once this returns.
    SDL_CloseAudioDevice(device->id);
    std::free(device);
    // Balances the SDL_InitSubSystem made when the device was opened.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

} // extern "C"

#include "EngineAudio/System/AudioSystem.h"

#include "EngineAudio/Devices/OfflineAudioDevice.h"
#include "EngineAudio/Devices/SdlAudioDevice.h"
#include "EngineAudio/Devices/SdlNativeAudioDevice.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/LogText.h"

#include <cstdlib>
#include <exception>

namespace quarn {

namespace {

constexpr double fallbackRate = 48000;

std::string audioChoice() {
    const char* value = std::getenv("ENGINE_AUDIO");
    if (!value) return "default";
    std::string text = value;
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

} // namespace

std::shared_ptr<AudioDevice> AudioSystem::makeDefaultDevice(bool headless) {
    const std::string choice = audioChoice();
    if ((headless && choice == "default") || choice == "offline" || choice == "off" || choice == "none" ||
        choice == "null")
        return std::make_shared<OfflineAudioDevice>(fallbackRate);
    try {
        if (choice == "sdl-native" || choice == "miniaudio") return std::make_shared<SdlNativeAudioDevice>();
        if (choice != "sdl" && choice != "default" && choice != "avaudioengine")
            EngineLog::warning([&] { return "Unknown ENGINE_AUDIO '" + loggable(choice) + "'; using the default device"; },
                               EngineLog::Category::audio);
        return std::make_shared<SdlAudioDevice>();
    } catch (const std::exception& e) {
        EngineLog::warning([&] { return std::string("Audio device unavailable (") + e.what() +
                                        "); using the offline device (silent)"; },
                           EngineLog::Category::audio);
        return std::make_shared<OfflineAudioDevice>(fallbackRate);
    }
}

std::shared_ptr<AudioSystem> AudioSystem::makeDefault(bool headless) {
    return makeOrFallBack(makeDefaultDevice(headless));
}

std::shared_ptr<AudioSystem> AudioSystem::makeOrFallBack(std::shared_ptr<AudioDevice> device) {
    try {
        std::shared_ptr<AudioSystem> system = make(device, 64);
        EngineLog::info("Audio: " + device->name(), EngineLog::Category::audio);
        return system;
    } catch (const std::exception& e) {
        EngineLog::warning([&] { return "Audio device " + device->name() + " failed to start (" + e.what() +
                                        "); using the offline device (silent)"; },
                           EngineLog::Category::audio);
        return make(std::make_shared<OfflineAudioDevice>(fallbackRate), 64);
    }
}

} // namespace quarn

/*
 * Picks the output device from the ENGINE_AUDIO environment variable and builds the default audio
 * system on it. A device can fail in two places: while it is constructed, which comes back as an
 * error string, and while the system starts it, which is caught around make. Both failures end in
 * one silent fallback, which logs the reason, builds a system on an offline device and stores the
 * reason in it. Asking for the device alone goes through the same choice but starts nothing.
 */
#include "EngineAudio/System/AudioSystem.h"

#include "EngineAudio/Devices/OfflineAudioDevice.h"
#include "EngineAudio/Devices/SdlAudioDevice.h"
#include "EngineAudio/Devices/SdlNativeAudioDevice.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/LogText.h"

#include <cstdlib>
#include <exception>
#include <string>
#include <variant>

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

namespace {

/// The device the environment asks for, or the error that kept it closed.
std::variant<std::shared_ptr<AudioDevice>, std::string> chosenDevice(bool headless) {
    // The choice is already lower case here, so "SDL" and "sdl" match the same branch. Headless
    // changes the result only for "default"; a headless run with "sdl" still opens a real device.
    const std::string choice = audioChoice();
    if ((headless && choice == "default") || choice == "offline" || choice == "off" || choice == "none" ||
        choice == "null")
        return std::make_shared<OfflineAudioDevice>(fallbackRate);
    // Device constructors may throw. The error becomes a string so that each caller can word its
    // own warning and choose its own fallback.
    try {
        if (choice == "sdl-native" || choice == "miniaudio") return std::make_shared<SdlNativeAudioDevice>();
        if (choice != "sdl" && choice != "default" && choice != "avaudioengine")
            EngineLog::warning([&] { return "Unknown ENGINE_AUDIO '" + loggable(choice) + "'; using the default device"; },
                               EngineLog::Category::audio);
        return std::make_shared<SdlAudioDevice>();
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

std::string unavailable(const std::string& reason) {
    return "Audio device unavailable (" + reason + "); using the offline device (silent)";
}

} // namespace

std::shared_ptr<AudioDevice> AudioSystem::makeDefaultDevice(bool headless) {
    auto chosen = chosenDevice(headless);
    if (auto* device = std::get_if<std::shared_ptr<AudioDevice>>(&chosen)) return *device;
    const std::string& reason = std::get<std::string>(chosen);
    EngineLog::warning([&] { return unavailable(reason); }, EngineLog::Category::audio);
    return std::make_shared<OfflineAudioDevice>(fallbackRate);
}

std::shared_ptr<AudioSystem> AudioSystem::makeDefault(bool headless) {
    auto chosen = chosenDevice(headless);
    if (auto* device = std::get_if<std::shared_ptr<AudioDevice>>(&chosen)) return makeOrFallBack(*device);
    return silentFallback(unavailable(std::get<std::string>(chosen)));
}

std::shared_ptr<AudioSystem> AudioSystem::makeOrFallBack(std::shared_ptr<AudioDevice> device) {
    try {
        // Passes a copy of the pointer, because the log line and the catch block still need the
        // device's name after make has taken its argument.
        std::shared_ptr<AudioSystem> system = make(device, 64);
        EngineLog::info("Audio: " + device->name(), EngineLog::Category::audio);
        return system;
    } catch (const std::exception& e) {
        return silentFallback("Audio device " + device->name() + " failed to start (" + e.what() +
                              "); using the offline device (silent)");
    }
}

std::shared_ptr<AudioSystem> AudioSystem::silentFallback(std::string reason) {
    // Said once, here: the system is made once per engine.
    EngineLog::warning(reason, EngineLog::Category::audio);
    std::shared_ptr<AudioSystem> system = make(std::make_shared<OfflineAudioDevice>(fallbackRate), 64);
    // Moved only after the warning has used the text.
    system->silentBecause_ = std::move(reason);
    return system;
}

} // namespace quarn

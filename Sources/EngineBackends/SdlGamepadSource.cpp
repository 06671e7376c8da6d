#include "EngineBackends/SdlGamepadSource.h"

#include "EngineCore/Error.h"
#include "EngineCore/Threads/MainThread.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <string>
#include <unordered_set>

namespace quarn {

namespace {

struct ButtonEntry {
    SDL_GameControllerButton sdl;
    GamepadButton button;
};

constexpr ButtonEntry buttonMap[] = {
    {SDL_CONTROLLER_BUTTON_A, GamepadButton::south},
    {SDL_CONTROLLER_BUTTON_B, GamepadButton::east},
    {SDL_CONTROLLER_BUTTON_X, GamepadButton::west},
    {SDL_CONTROLLER_BUTTON_Y, GamepadButton::north},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, GamepadButton::leftShoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, GamepadButton::rightShoulder},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, GamepadButton::leftStickClick},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, GamepadButton::rightStickClick},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, GamepadButton::dpadUp},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, GamepadButton::dpadDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, GamepadButton::dpadLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, GamepadButton::dpadRight},
    {SDL_CONTROLLER_BUTTON_START, GamepadButton::start},
    {SDL_CONTROLLER_BUTTON_BACK, GamepadButton::back},
    {SDL_CONTROLLER_BUTTON_GUIDE, GamepadButton::guide},
};

} // namespace

SdlGamepadSource::SdlGamepadSource() {
    assertMainThread("SdlGamepadSource");
    // Report face buttons by where they sit, not by what they are labelled
    // (SDL otherwise swaps them on some pads to match the labels).
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        throw Error(std::string("Could not start the gamepad support: ") + SDL_GetError());
}

SdlGamepadSource::~SdlGamepadSource() {
    for (auto& [instance, controller] : open) SDL_GameControllerClose(controller);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

float SdlGamepadSource::axisValue(Sint16 raw) {
    return raw < 0 ? float(raw) / 32768.0f : float(raw) / 32767.0f;
}

std::vector<GamepadSnapshot> SdlGamepadSource::snapshots() {
    assertMainThread("SdlGamepadSource::snapshots");
    std::vector<GamepadSnapshot> result;
    std::unordered_set<SDL_JoystickID> seen;
    std::vector<std::pair<SDL_JoystickID, SDL_GameController*>> present;
    int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
        // A joystick SDL has no controller mapping for cannot be read by position.
        if (!SDL_IsGameController(index)) continue;
        SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
        if (instance < 0) continue;
        auto found = open.find(instance);
        SDL_GameController* controller = found == open.end() ? nullptr : found->second;
        if (!controller) {
            controller = SDL_GameControllerOpen(index);
            if (!controller) continue;
            open.emplace(instance, controller);
        }
        seen.insert(instance);
        present.emplace_back(instance, controller);
    }
    // After opening: a controller reads its axes only from the next update on.
    SDL_GameControllerUpdate();
    for (auto [instance, controller] : present) {
        auto [entry, inserted] = ids.try_emplace(instance, nextID);
        if (inserted) nextID += 1;

        GamepadSnapshot s;
        s.id = entry->second;
        const char* name = SDL_GameControllerName(controller);
        s.name = name && *name ? name : "Gamepad";
        for (const auto& b : buttonMap)
            if (SDL_GameControllerGetButton(controller, b.sdl)) s.buttons.insert(b.button);
        auto axis = [&](SDL_GameControllerAxis a) { return axisValue(SDL_GameControllerGetAxis(controller, a)); };
        // SDL's stick y grows downwards; the engine's grows upwards.
        s.leftStick = vec2(axis(SDL_CONTROLLER_AXIS_LEFTX), -axis(SDL_CONTROLLER_AXIS_LEFTY));
        s.rightStick = vec2(axis(SDL_CONTROLLER_AXIS_RIGHTX), -axis(SDL_CONTROLLER_AXIS_RIGHTY));
        s.leftTrigger = std::clamp(axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT), 0.0f, 1.0f);
        s.rightTrigger = std::clamp(axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT), 0.0f, 1.0f);
        result.push_back(std::move(s));
    }
    for (auto it = ids.begin(); it != ids.end();)
        it = seen.contains(it->first) ? std::next(it) : ids.erase(it);
    for (auto it = open.begin(); it != open.end();) {
        if (seen.contains(it->first)) {
            ++it;
        } else {
            SDL_GameControllerClose(it->second);
            it = open.erase(it);
        }
    }
    return result;
}

} // namespace quarn

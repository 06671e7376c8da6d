#pragma once
#include "EngineCore/Input/Gamepad.h"

#include <SDL2/SDL_gamecontroller.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace quarn {

/// Gamepads through SDL's game controllers: every connected joystick that SDL
/// can read as a controller, buttons by position (A is `south` whatever its
/// label), sticks with y up, triggers from 0 to 1. Each pad gets an id from 0
/// upwards the first time it is seen; ids are never handed out twice, so a
/// pad that comes back is a new pad. Main thread only.
class SdlGamepadSource final : public GamepadSource {
public:
    /// Starts SDL's game-controller subsystem; throws `quarn::Error` with
    /// SDL's reason when it cannot start.
    SdlGamepadSource();
    ~SdlGamepadSource() override;
    SdlGamepadSource(const SdlGamepadSource&) = delete;
    SdlGamepadSource& operator=(const SdlGamepadSource&) = delete;

    /// The connected pads in SDL's device order, read afresh.
    std::vector<GamepadSnapshot> snapshots() override;

    /// An SDL axis reading (-32768 to 32767) as -1 to 1.
    static float axisValue(Sint16 raw);

private:
    // Keyed by SDL's joystick instance id, which SDL never reuses.
    std::unordered_map<SDL_JoystickID, int64_t> ids;
    std::unordered_map<SDL_JoystickID, SDL_GameController*> open;
    int64_t nextID = 0;
};

} // namespace quarn

#pragma once
#include "Duskmere/GameData/DataDecoding.h"

namespace duskmere {

/// The gamepad dead zones of the game's controls ("input_map.json"). All
/// four keys are required numbers (left_stick and leftStick alike); further
/// keys, at any level, are ignored. The values are used as they stand: the
/// controls replace their own dead zones with them at boot.
struct InputMapFile {
    struct Deadzones {
        /// The sticks' dead zones, as fractions of full deflection.
        float leftStick = 0;
        float rightStick = 0;
        /// How far, 0 to 1, a trigger is pulled before it presses.
        float triggers = 0;
        static Deadzones read(const data::Fields& fields);
        bool operator==(const Deadzones&) const = default;
    };

    Deadzones deadzones;

    static InputMapFile read(const data::Fields& fields);
    bool operator==(const InputMapFile&) const = default;
};

} // namespace duskmere

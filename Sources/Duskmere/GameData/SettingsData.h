#pragma once
#include "EngineCore/Coding.h"

namespace duskmere {

/// The player's settings ("duskmere_settings.json"), without a version.
/// Each key is optional (missing or null takes the default here); a value of
/// the wrong type or a number that is not finite fails the whole decode, and
/// the reader then uses all defaults. Volumes are not clamped when read.
struct SettingsData {
    float masterVolume = 1.0f;
    float musicVolume = 0.7f;
    float sfxVolume = 1.0f;
    /// Stored and shown; a change applies on the next launch.
    bool fullscreen = true;
    bool vsync = true;
    bool screenShake = true;
    /// Aim assistance with a gamepad.
    bool aimAssist = true;

    /// Throws `quarn::EncodingError` for a volume that is not finite.
    void encode(quarn::Encoder& encoder) const;
    static SettingsData decode(quarn::Decoder& decoder);
    bool operator==(const SettingsData&) const = default;
};

} // namespace duskmere

#pragma once
#include "Duskmere/GameData/DataDecoding.h"

#include <map>
#include <string>
#include <vector>

namespace duskmere {

/// The game's named colours, the names that glow, and the lighting of its
/// maps ("palette.json"). Read only, never written.
///
/// Every key is required and must not be null; keys may be written in snake
/// case (sun_yaw_deg, boss_ambient_override); the names that key `colors`
/// and `fog` stay exactly as written. Colour texts are six hexadecimal
/// digits with an optional "#": the loader parses `colors` at once (and
/// fails on a bad one); the lighting colours are parsed by the game each
/// time it applies them, with its own default for one that does not parse.
struct Palette {
    struct Fog {
        std::string color;
        /// Distances in metres at which the fog starts and ends.
        float startM = 0;
        float endM = 0;
        static Fog read(const data::Fields& fields);
        bool operator==(const Fog&) const = default;
    };

    /// What the map "boss" uses in place of the lighting's own values.
    struct BossAmbient {
        std::string ambientSky;
        std::string ambientGround;
        float sunIntensity = 0;
        static BossAmbient read(const data::Fields& fields);
        bool operator==(const BossAmbient&) const = default;
    };

    struct Lighting {
        std::string sunColor;
        float sunIntensity = 0;
        float sunYawDeg = 0;
        float sunPitchDeg = 0;
        bool shadows = false;
        std::string ambientSky;
        std::string ambientGround;
        float ambientIntensity = 0;
        /// Per map name; a map without one gets the game's default fog.
        std::map<std::string, Fog> fog;
        BossAmbient bossAmbientOverride;
        static Lighting read(const data::Fields& fields);
        bool operator==(const Lighting&) const = default;
    };

    /// Colour texts by colour name.
    std::map<std::string, std::string> colors;
    Lighting lighting;
    /// Names of colours whose particles glow.
    std::vector<std::string> emissive;

    static Palette read(const data::Fields& fields);
    bool operator==(const Palette&) const = default;
};

} // namespace duskmere

/*
 * Turns palette.json into typed records, with Palette::read at the top and the lighting, fog and
 * boss reads nested below it. Colours stay texts throughout, so a malformed one passes here and
 * shows up when it is parsed.
 */
#include "Duskmere/GameData/Palette.h"

namespace duskmere {

Palette::Fog Palette::Fog::read(const data::Fields& f) {
    return {
        .color = f.required<std::string>("color"),
        .startM = f.required<float>("startM"),
        .endM = f.required<float>("endM"),
    };
}

Palette::BossAmbient Palette::BossAmbient::read(const data::Fields& f) {
    return {
        .ambientSky = f.required<std::string>("ambientSky"),
        .ambientGround = f.required<std::string>("ambientGround"),
        .sunIntensity = f.required<float>("sunIntensity"),
    };
}

// Since each fog entry is a full record, one map's fog without "endM" fails the whole palette. The
// boss override carries its own sun intensity but no ambient intensity.
Palette::Lighting Palette::Lighting::read(const data::Fields& f) {
    return {
        .sunColor = f.required<std::string>("sunColor"),
        .sunIntensity = f.required<float>("sunIntensity"),
        .sunYawDeg = f.required<float>("sunYawDeg"),
        .sunPitchDeg = f.required<float>("sunPitchDeg"),
        .shadows = f.required<bool>("shadows"),
        .ambientSky = f.required<std::string>("ambientSky"),
        .ambientGround = f.required<std::string>("ambientGround"),
        .ambientIntensity = f.required<float>("ambientIntensity"),
        .fog = f.required<std::map<std::string, Fog>>("fog"),
        .bossAmbientOverride = f.required<BossAmbient>("bossAmbientOverride"),
    };
}

Palette Palette::read(const data::Fields& f) {
    return {
        .colors = f.required<std::map<std::string, std::string>>("colors"),
        .lighting = f.required<Lighting>("lighting"),
        .emissive = f.required<std::vector<std::string>>("emissive"),
    };
}

} // namespace duskmere

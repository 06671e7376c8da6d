/*
 * Converts the player's settings to and from a keyed container, with the same key names both ways.
 * Decoding starts from a default SettingsData and replaces what the container holds, while volumes
 * pass a finiteness check in either direction. A failure leaves by exception, so no partly read
 * settings reach the caller.
 */
#include "Duskmere/GameData/SettingsData.h"

#include "EngineCore/Text/FloatText.h"

#include <cmath>

namespace duskmere {

namespace {

// Works on a copy of the container's path, so the error can name the exact key while the
// container's own path stays unchanged.
quarn::CodingPath settingPath(const quarn::CodingPath& container, std::string_view key) {
    quarn::CodingPath path = container;
    path.emplace_back(key);
    return path;
}

// Volumes go to the mixer: one that is not finite is refused both ways.
float checkedVolume(std::optional<float> value, float fallback, const quarn::CodingPath& container,
                    std::string_view key) {
    // The fallback is the field's default, so a missing "music_volume" gives 0.7. Only finiteness
    // is tested: 1.5 passes unchanged.
    float volume = value.value_or(fallback);
    if (!std::isfinite(volume))
        throw quarn::DecodingError::dataCorrupted(settingPath(container, key), "volume is not a finite number");
    return volume;
}

} // namespace

void SettingsData::encode(quarn::Encoder& encoder) const {
    auto c = encoder.container();
    // The three volumes are checked before the first one is encoded, so a bad sfxVolume is refused
    // before anything is put in the container.
    for (auto [volume, key] : {std::pair{masterVolume, "master_volume"}, std::pair{musicVolume, "music_volume"},
                               std::pair{sfxVolume, "sfx_volume"}})
        if (!std::isfinite(volume))
            throw quarn::EncodingError(settingPath(c.codingPath(), key), "Unable to encode the number " +
                                                                             quarn::shortestFloatText(volume) +
                                                                             " directly in JSON.");
    c.encode(masterVolume, "master_volume");
    c.encode(musicVolume, "music_volume");
    c.encode(sfxVolume, "sfx_volume");
    c.encode(fullscreen, "fullscreen");
    c.encode(vsync, "vsync");
    c.encode(screenShake, "screen_shake");
    c.encode(aimAssist, "aim_assist");
}

SettingsData SettingsData::decode(quarn::Decoder& decoder) {
    auto c = decoder.container();
    SettingsData s;
    const quarn::CodingPath& at = c.codingPath();
    s.masterVolume = checkedVolume(c.decodeIfPresent<float>("master_volume"), s.masterVolume, at, "master_volume");
    s.musicVolume = checkedVolume(c.decodeIfPresent<float>("music_volume"), s.musicVolume, at, "music_volume");
    s.sfxVolume = checkedVolume(c.decodeIfPresent<float>("sfx_volume"), s.sfxVolume, at, "sfx_volume");
    // A missing flag keeps the default already in s; a wrong type throws from decodeIfPresent,
    // before value_or can hide it.
    s.fullscreen = c.decodeIfPresent<bool>("fullscreen").value_or(s.fullscreen);
    s.vsync = c.decodeIfPresent<bool>("vsync").value_or(s.vsync);
    s.screenShake = c.decodeIfPresent<bool>("screen_shake").value_or(s.screenShake);
    s.aimAssist = c.decodeIfPresent<bool>("aim_assist").value_or(s.aimAssist);
    return s;
}

} // namespace duskmere

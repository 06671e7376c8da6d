/*
 * Supplies the built-in particle effects as embedded JSON, and implements the editing and checking
 * operations on an effect description. A preset request turns a name into an index shared by the
 * name list and the table, then decodes that entry with the JSON reader that also loads effect
 * files, so a call yields a fresh value the caller may edit freely. Emitters refer to one another
 * by name alone, which is why renaming and removing walk the links as well as the emitters. The
 * check only reads a description, and it learns which emitters are link targets from the same
 * method that callers can use.
 */
#include "EngineAssets/Effects/VFXBuild.h"

#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <unordered_set>

namespace quarn {

namespace {

// One preset before decoding. The text is only the JSON array of emitters, not a whole effect
// file, so the duration sits beside it and the remaining effect settings are filled in by
// `VFXBuild::preset`. The views point at string literals, which live as long as the program.
struct PresetTable {
    // Becomes the `duration` of the whole effect; the emitters' own `delay`, `prewarm` and
    // `lifetime` are separate values inside the text.
    float duration;
    /// The emitters in their file form; keys left out keep the defaults.
    std::string_view emitters;
};

// In the order of `VFXBuild::presetNames`.
constexpr PresetTable presetTables[] = {
    {4, R"([
        {"name": "Flames", "rate": 700, "prewarm": 2, "lifetime": [0.5, 1.1], "shape": "sphere",
          "shapeSize": [0.3, 0.1, 0.3], "spread": 0.35, "speed": [0.6, 1.4], "gravity": [0, 2.2, 0],
          "drag": 0.8, "turbulence": 4, "turbulenceFrequency": 1.6, "size": [0.16, 0.28], "spin": 2,
          "sizeOverLife": [
            {"time": 0, "value": 0.7},
            {"time": 0.25, "value": 1},
            {"time": 1, "value": 0.25}
          ],
          "color": [
            {"time": 0, "color": [1, 0.85, 0.45, 0.9]},
            {"time": 0.3, "color": [1, 0.42, 0.1, 0.8]},
            {"time": 0.7, "color": [0.7, 0.12, 0.02, 0.45]},
            {"time": 1, "color": [0.2, 0.03, 0, 0]}
          ],
          "intensity": 3.5, "brightnessVariation": 0.4, "seed": 11},
        {"name": "Embers", "position": [0, 0.3, 0], "rate": 28, "capacity": 512, "prewarm": 3,
          "lifetime": [1.5, 3], "shape": "sphere", "shapeSize": [0.25, 0.1, 0.25], "spread": 0.6,
          "speed": [0.8, 1.8], "gravity": [0, 0.8, 0], "turbulence": 3, "turbulenceFrequency": 1.2,
          "size": [0.012, 0.024],
          "color": [
            {"time": 0, "color": [1, 0.8, 0.4, 1]},
            {"time": 0.6, "color": [1, 0.35, 0.05, 0.9]},
            {"time": 1, "color": [0.5, 0.05, 0, 0]}
          ],
          "intensity": 8, "brightnessVariation": 0.5, "seed": 12},
        {"name": "Smoke", "position": [0, 1.1, 0], "delay": 0.3, "rate": 30, "capacity": 512, "prewarm": 5,
          "lifetime": [3, 4.5], "shape": "sphere", "shapeSize": [0.2, 0.2, 0.2], "spread": 0.3,
          "speed": [0.4, 0.8], "gravity": [0.2, 0.5, 0], "drag": 0.4, "turbulence": 0.8,
          "turbulenceFrequency": 0.5, "size": [0.4, 0.6], "spin": 0.4,
          "sizeOverLife": [
            {"time": 0, "value": 0.5},
            {"time": 1, "value": 2.6}
          ],
          "color": [
            {"time": 0, "color": [0.4, 0.38, 0.36, 0]},
            {"time": 0.15, "color": [0.38, 0.36, 0.35, 0.5]},
            {"time": 0.6, "color": [0.3, 0.3, 0.32, 0.3]},
            {"time": 1, "color": [0.28, 0.28, 0.3, 0]}
          ],
          "brightnessVariation": 0.3, "blend": "alpha", "softness": 0.4, "seed": 13}
    ])"},
    {6, R"([
        {"name": "Smoke", "rate": 45, "capacity": 1024, "prewarm": 6, "lifetime": [3.5, 5.5],
          "shape": "sphere", "shapeSize": [0.25, 0.25, 0.25], "spread": 0.3, "speed": [0.5, 0.9],
          "gravity": [0.25, 0.5, 0], "drag": 0.4, "turbulence": 0.8, "turbulenceFrequency": 0.5,
          "size": [0.45, 0.7], "spin": 0.4,
          "sizeOverLife": [
            {"time": 0, "value": 0.5},
            {"time": 1, "value": 2.6}
          ],
          "color": [
            {"time": 0, "color": [0.5, 0.48, 0.46, 0]},
            {"time": 0.15, "color": [0.48, 0.46, 0.45, 0.65]},
            {"time": 0.6, "color": [0.42, 0.42, 0.44, 0.45]},
            {"time": 1, "color": [0.4, 0.4, 0.42, 0]}
          ],
          "brightnessVariation": 0.3, "blend": "alpha", "softness": 0.5, "seed": 21}
    ])"},
    {3, R"([
        {"name": "Sparks", "rate": 120, "bursts": [{"time": 0, "count": 80, "interval": 1.5, "cycles": 0}],
          "capacity": 4096, "prewarm": 1, "spread": 0.7, "speed": [3, 7], "gravity": [0, -9.81, 0],
          "drag": 0.15, "size": [0.02, 0.04],
          "color": [
            {"time": 0, "color": [1, 0.95, 0.7, 1]},
            {"time": 0.4, "color": [1, 0.6, 0.15, 1]},
            {"time": 1, "color": [0.8, 0.15, 0.02, 0]}
          ],
          "intensity": 9, "stretch": 0.05, "collidesWithGround": true, "bounce": 0.45, "friction": 0.3,
          "seed": 31},
        {"name": "Glow", "rate": 6, "capacity": 64, "lifetime": [0.3, 0.5], "size": [0.25, 0.35],
          "color": [
            {"time": 0, "color": [1, 0.6, 0.25, 0.5]},
            {"time": 1, "color": [1, 0.3, 0.05, 0]}
          ],
          "intensity": 2, "seed": 32}
    ])"},
    {4, R"([
        {"name": "Flash", "rate": 0, "bursts": [{"time": 0, "count": 4, "interval": 0, "cycles": 1}],
          "capacity": 64, "lifetime": [0.12, 0.2], "shape": "sphere", "shapeSize": [0.2, 0.2, 0.2],
          "spread": 3.1415925, "speed": [0, 0.5], "size": [0.9, 1.3],
          "sizeOverLife": [
            {"time": 0, "value": 0.6},
            {"time": 1, "value": 1.5}
          ],
          "color": [{"time": 0, "color": [1, 0.95, 0.8, 1]}, {"time": 1, "color": [1, 0.5, 0.1, 0]}],
          "intensity": 8, "seed": 41},
        {"name": "Fireball", "rate": 0, "bursts": [{"time": 0, "count": 90, "interval": 0, "cycles": 1}],
          "capacity": 512, "lifetime": [0.5, 1], "shape": "sphere", "shapeSize": [0.3, 0.3, 0.3],
          "spread": 3.1415925, "speed": [2, 6], "gravity": [0, 1.2, 0], "drag": 3, "turbulence": 3,
          "size": [0.35, 0.6], "spin": 2,
          "sizeOverLife": [
            {"time": 0, "value": 0.6},
            {"time": 0.4, "value": 1.1},
            {"time": 1, "value": 1.5}
          ],
          "color": [
            {"time": 0, "color": [1, 0.85, 0.45, 1]},
            {"time": 0.3, "color": [1, 0.4, 0.08, 0.85]},
            {"time": 0.7, "color": [0.5, 0.08, 0.02, 0.4]},
            {"time": 1, "color": [0.1, 0.02, 0, 0]}
          ],
          "intensity": 3.5, "brightnessVariation": 0.4, "seed": 42},
        {"name": "Smoke", "delay": 0.1, "rate": 0,
          "bursts": [
            {"time": 0, "count": 45, "interval": 0, "cycles": 1}
          ],
          "capacity": 256, "lifetime": [2, 3.5], "shape": "sphere", "shapeSize": [0.4, 0.4, 0.4],
          "spread": 3.1415925, "speed": [1, 3], "gravity": [0, 0.6, 0], "drag": 1.5, "turbulence": 1,
          "turbulenceFrequency": 0.6, "size": [0.5, 0.8], "spin": 0.5,
          "sizeOverLife": [
            {"time": 0, "value": 0.5},
            {"time": 1, "value": 3}
          ],
          "color": [
            {"time": 0, "color": [0.12, 0.11, 0.1, 0.8]},
            {"time": 0.4, "color": [0.2, 0.2, 0.21, 0.55]},
            {"time": 1, "color": [0.25, 0.25, 0.27, 0]}
          ],
          "blend": "alpha", "softness": 0.4, "seed": 43},
        {"name": "Sparks", "rate": 0, "bursts": [{"time": 0, "count": 110, "interval": 0, "cycles": 1}],
          "capacity": 512, "lifetime": [0.8, 1.6], "shape": "sphere", "shapeSize": [0.1, 0.1, 0.1],
          "spread": 3.1415925, "speed": [6, 14], "gravity": [0, -9.81, 0], "drag": 0.3, "size": [0.02, 0.04],
          "color": [
            {"time": 0, "color": [1, 0.95, 0.7, 1]},
            {"time": 0.4, "color": [1, 0.55, 0.12, 1]},
            {"time": 1, "color": [0.7, 0.1, 0.02, 0]}
          ],
          "intensity": 9, "stretch": 0.05, "collidesWithGround": true, "seed": 44}
    ])"},
    {2, R"([
        {"name": "Flash", "rate": 0, "bursts": [{"time": 0, "count": 2, "interval": 0, "cycles": 1}],
          "capacity": 32, "lifetime": [0.2, 0.3], "size": [0.6, 0.8],
          "sizeOverLife": [
            {"time": 0, "value": 0.4},
            {"time": 1, "value": 1.6}
          ],
          "color": [{"time": 0, "color": [0.8, 0.9, 1, 1]}, {"time": 1, "color": [0.4, 0.3, 1, 0]}],
          "intensity": 6, "seed": 51},
        {"name": "Burst", "rate": 0, "bursts": [{"time": 0, "count": 70, "interval": 0, "cycles": 1}],
          "capacity": 256, "lifetime": [0.4, 0.8], "shape": "sphere", "shapeSize": [0.1, 0.1, 0.1],
          "spread": 3.1415925, "speed": [2, 5], "drag": 3, "size": [0.02, 0.05],
          "color": [
            {"time": 0, "color": [0.85, 0.95, 1, 1]},
            {"time": 0.4, "color": [0.4, 0.5, 1, 1]},
            {"time": 1, "color": [0.4, 0.15, 1, 0]}
          ],
          "intensity": 7, "brightnessVariation": 0.4, "stretch": 0.06, "seed": 52},
        {"name": "Motes", "delay": 0.1, "rate": 0,
          "bursts": [
            {"time": 0, "count": 30, "interval": 0, "cycles": 1}
          ],
          "capacity": 128, "lifetime": [0.8, 1.4], "shape": "sphere", "shapeSize": [0.35, 0.35, 0.35],
          "spread": 3.1415925, "speed": [0.1, 0.5], "gravity": [0, 1.2, 0], "turbulence": 2,
          "size": [0.015, 0.03],
          "color": [
            {"time": 0, "color": [0.7, 0.8, 1, 0]},
            {"time": 0.2, "color": [0.7, 0.8, 1, 1]},
            {"time": 1, "color": [0.5, 0.3, 1, 0]}
          ],
          "intensity": 5, "brightnessVariation": 0.5, "seed": 53}
    ])"},
    {4, R"([
        {"name": "Rain", "position": [0, 7, 0], "rate": 1600, "capacity": 4096, "prewarm": 1,
          "lifetime": [0.6, 0.8], "shape": "box", "shapeSize": [6, 0.1, 6], "direction": [0, -1, 0],
          "spread": 0.03, "speed": [12, 15], "gravity": [0.5, -6, 0], "size": [0.006, 0.01],
          "color": [
            {"time": 0, "color": [0.7, 0.8, 1, 0.5]},
            {"time": 1, "color": [0.7, 0.8, 1, 0.5]}
          ],
          "intensity": 1.5, "brightnessVariation": 0.4, "stretch": 0.03, "stretchMode": "streak", "seed": 61},
        {"name": "Splashes", "rate": 120, "capacity": 256, "prewarm": 1, "lifetime": [0.15, 0.3],
          "shape": "box", "shapeSize": [6, 0.01, 6], "spread": 0.8, "speed": [0.4, 1], "gravity": [0, -4, 0],
          "size": [0.01, 0.02],
          "color": [
            {"time": 0, "color": [0.8, 0.9, 1, 0.7]},
            {"time": 1, "color": [0.8, 0.9, 1, 0]}
          ],
          "intensity": 1.5, "seed": 62}
    ])"},
    {8, R"([
        {"name": "Snow", "position": [0, 5, 0], "rate": 350, "capacity": 4096, "prewarm": 9,
          "lifetime": [8, 10], "shape": "box", "shapeSize": [6, 0.1, 6], "direction": [0, -1, 0],
          "speed": [0.3, 0.6], "gravity": [0.05, -0.05, 0], "turbulence": 0.7, "turbulenceFrequency": 0.5,
          "size": [0.02, 0.05], "spin": 1,
          "color": [
            {"time": 0, "color": [1, 1, 1, 0]},
            {"time": 0.1, "color": [1, 1, 1, 0.9]},
            {"time": 0.9, "color": [1, 1, 1, 0.9]},
            {"time": 1, "color": [1, 1, 1, 0]}
          ],
          "brightnessVariation": 0.3, "blend": "alpha", "seed": 71}
    ])"},
    {7, R"([
        {"name": "Dust", "position": [0, 1, 0], "rate": 45, "capacity": 1024, "prewarm": 7, "lifetime": [4, 7],
          "shape": "box", "shapeSize": [3, 1, 3], "spread": 3.1415925, "speed": [0.03, 0.15],
          "gravity": [0.08, 0.02, 0], "turbulence": 0.3, "turbulenceFrequency": 0.4, "size": [0.012, 0.03],
          "color": [
            {"time": 0, "color": [0.85, 0.78, 0.65, 0]},
            {"time": 0.2, "color": [0.85, 0.78, 0.65, 0.4]},
            {"time": 0.8, "color": [0.85, 0.78, 0.65, 0.4]},
            {"time": 1, "color": [0.85, 0.78, 0.65, 0]}
          ],
          "brightnessVariation": 0.5, "blend": "alpha", "seed": 81}
    ])"},
    {4, R"([
        {"name": "Ring", "position": [0, 1.4, 0], "rotation": [90, 0, 0], "rate": 600, "capacity": 4096,
          "prewarm": 3, "lifetime": [1.2, 2], "shape": "disc", "shapeSize": [1.1, 0.05, 0],
          "spread": 3.1415925, "speed": [0, 0.1], "attraction": 2.5, "orbit": 1, "spiralArms": 3,
          "spiralTwist": 0.5, "armWidth": 0.4, "size": [0.015, 0.035],
          "color": [
            {"time": 0, "color": [0.4, 0.8, 1, 0]},
            {"time": 0.15, "color": [0.5, 0.9, 1, 1]},
            {"time": 0.7, "color": [0.7, 0.35, 1, 0.8]},
            {"time": 1, "color": [0.5, 0.15, 1, 0]}
          ],
          "intensity": 4, "brightnessVariation": 0.6, "seed": 91},
        {"name": "Core", "position": [0, 1.4, 0], "rotation": [90, 0, 0], "delay": 0.2, "rate": 12,
          "capacity": 64, "prewarm": 2, "lifetime": [1, 1.6], "size": [0.5, 0.7],
          "sizeOverLife": [
            {"time": 0, "value": 0.4},
            {"time": 0.5, "value": 1},
            {"time": 1, "value": 0.6}
          ],
          "color": [
            {"time": 0, "color": [0.4, 0.3, 1, 0]},
            {"time": 0.4, "color": [0.5, 0.4, 1, 0.25]},
            {"time": 1, "color": [0.3, 0.1, 0.8, 0]}
          ],
          "intensity": 2, "seed": 92},
        {"name": "Sparkles", "position": [0, 1.4, 0], "delay": 0.4, "rate": 30, "capacity": 256, "prewarm": 2,
          "lifetime": [0.8, 1.5], "shape": "sphere", "shapeSize": [0.9, 0.9, 0.2], "spread": 3.1415925,
          "speed": [0.1, 0.4], "turbulence": 2, "size": [0.01, 0.02],
          "color": [
            {"time": 0, "color": [0.8, 0.9, 1, 0]},
            {"time": 0.3, "color": [0.8, 0.9, 1, 1]},
            {"time": 1, "color": [0.6, 0.3, 1, 0]}
          ],
          "intensity": 6, "brightnessVariation": 0.5, "seed": 93}
    ])"},
};
// Adding a name without a table, or a table without a name, stops the build here. Only the counts
// are compared: two entries in swapped order still compile and would hand out the wrong effect, so
// keep both lists in step by hand.
static_assert(std::size(presetTables) == VFXBuild::presetNames.size());

// Maps a preset name to its position in both `presetNames` and `presetTables`. Spaces around the
// name are not removed, so "FIRE" gives 0 while " fire" gives no index.
std::optional<size_t> presetIndex(std::string_view name) {
    // Folding the input once lets the comparisons below be plain and exact; they depend on the
    // text they compare with being lower case already.
    const std::string key = utf8::lowercased(name);
    // The listed name "magicHit" has a capital letter, so a lowercased key can never equal it in
    // the loop below. This line catches it, along with the spaced and underscored spellings:
    // "Magic Hit" becomes "magic hit" and returns 4. The 4 is the position of "magicHit" in
    // `presetNames` and must change if that entry moves.
    if (key == "magichit" || key == "magic hit" || key == "magic_hit") return 4;
    // Finds the entries that are spelled in lower case. A new name with a capital letter would
    // need its own case above, as "magicHit" has.
    for (size_t i = 0; i < VFXBuild::presetNames.size(); ++i)
        if (key == VFXBuild::presetNames[i]) return i;
    // An unknown or empty name ends here and becomes the empty optional of `preset`.
    return std::nullopt;
}

// Leaves the quote after the name open on purpose: the caller's text closes it. With the name
// Fire, "emitter 'Fire" plus "': delay is negative" reads "emitter 'Fire': delay is negative". A
// message that does not start with a quote would leave the name unclosed.
std::string emitterText(const VFXEmitter& emitter) { return "emitter '" + emitter.name; }

} // namespace

// Decodes the table text anew on each call; nothing is cached. For "Rain" the index is 5, which
// gives the sixth table: two emitters and a duration of 4.
std::optional<VFXBuild> VFXBuild::preset(std::string_view name) {
    const std::optional<size_t> index = presetIndex(name);
    // Must come before the table access, since the index is dereferenced there.
    if (!index) return std::nullopt;
    const PresetTable& table = presetTables[*index];
    // Keys left out of the text take the defaults of `VFXEmitter`, so changing a default there
    // also changes the presets that rely on it. Background and ground are the same for each preset
    // and repeat the defaults of `VFXBuild`.
    return VFXBuild(AssetJSON::decodeFile<std::vector<VFXEmitter>>(table.emitters), table.duration,
                    vec3{0.07f, 0.08f, 0.1f}, true);
}

// Dereferences the result without a test, so "smoke" has to remain one of the preset names. The
// value is a single emitter with a duration of 6.
VFXBuild VFXBuild::starter() { return *preset("smoke"); }

// Does not look whether `to` is already in use; a caller that needs distinct names can get one
// from `uniqueEmitterName` first. Both views should refer to text outside this effect, because the
// loop overwrites names and links while it still compares against `from`.
void VFXBuild::renameEmitter(std::string_view from, std::string_view to) {
    for (VFXEmitter& emitter : emitters) {
        // There is no early exit, because several emitters may carry the same name and all of them
        // are renamed.
        if (emitter.name == from) emitter.name = std::string(to);
        // Runs for each emitter, renamed or not, so a link from an emitter to itself follows its
        // new name too. Without this step the links would go on naming an emitter that is gone.
        for (VFXSubEmitter& link : emitter.subEmitters)
            if (link.emitter == from) link.emitter = std::string(to);
    }
}

// Names are compared exactly, so "smoke" is free while only "Smoke" exists. The result is not
// reserved: asking twice without adding an emitter gives the same name twice.
std::string VFXBuild::uniqueEmitterName(std::string_view base) const {
    // Scans the emitters afresh for each candidate, which needs no extra storage and suits short
    // lists.
    const auto taken = [&](std::string_view name) {
        for (const VFXEmitter& emitter : emitters)
            if (emitter.name == name) return true;
        return false;
    };
    if (!taken(base)) return std::string(base);
    // Starts at 2 because the bare name counts as the first. With "Smoke" and "Smoke 2" present, n
    // = 2 is taken and n = 3 returns "Smoke 3". The loop ends because the emitters are finite and
    // each n makes a different name.
    for (int64_t n = 2;; ++n) {
        // The number is appended to `base` as given, without looking for one already there: a
        // taken "Smoke 2" becomes "Smoke 2 2", not "Smoke 3".
        std::string name = std::string(base) + " " + std::to_string(n);
        if (!taken(name)) return name;
    }
}

// Names in the set that match no emitter still remove the links that point at them, so the call
// can also clear dangling links.
void VFXBuild::removeEmitters(const std::set<std::string, std::less<>>& names) {
    // Removes all emitters that share a listed name; the remaining ones keep their order, which
    // the file also stores.
    std::erase_if(emitters, [&](const VFXEmitter& emitter) { return names.contains(emitter.name); });
    // Done after the emitters are erased, so only the survivors' links are visited. It covers
    // links past the used limit as well, so none of them can come back into use with a removed
    // name when an earlier link is deleted.
    for (VFXEmitter& emitter : emitters)
        std::erase_if(emitter.subEmitters, [&](const VFXSubEmitter& link) { return names.contains(link.emitter); });
}

// The set owns copies of the names, so it stays valid when the effect is edited afterwards, though
// it is then out of date.
std::set<std::string, std::less<>> VFXBuild::subEmitterTargets() const {
    std::set<std::string, std::less<>> targets;
    for (const VFXEmitter& emitter : emitters) {
        // Links past the limit don't count as targets. With three links and a limit of 2, the
        // third name is left out, so `VFXBuildCheck::problems` can still report that emitter as
        // one that never emits.
        const size_t used = std::min(emitter.subEmitters.size(), ParticleEmitter::maxSubEmitters);
        for (size_t i = 0; i < used; ++i)
            if (!emitter.subEmitters[i].emitter.empty()) targets.insert(emitter.subEmitters[i].emitter);
    }
    return targets;
}

// Messages about the whole effect come first, then those of each emitter in list order. One
// emitter can add several, since most tests are independent of one another.
std::vector<std::string> VFXBuildCheck::problems(const VFXBuild& build) {
    // An effect without emitters gets this single message, as there is nothing else to examine.
    if (build.emitters.empty()) return {"the effect has no emitters"};
    std::vector<std::string> problems;
    // Holds views of the names inside `build`, which is const here and outlives the set, so no
    // strings are copied.
    std::unordered_set<std::string_view> names;
    for (const VFXEmitter& emitter : build.emitters) names.insert(emitter.name);
    // The set keeps one entry per distinct name: A, A, B leaves 2 names for 3 emitters. The
    // message appears once, however many names are shared.
    if (names.size() < build.emitters.size()) problems.emplace_back("some emitters share a name");

    // Links carry only a name, so when several emitters share it the first in the list is the one
    // examined.
    const auto firstNamed = [&](std::string_view name) -> const VFXEmitter* {
        for (const VFXEmitter& emitter : build.emitters)
            if (emitter.name == name) return &emitter;
        return nullptr;
    };
    // Gathered before the loop because an emitter may be the target of one that comes later in the
    // list.
    const std::set<std::string, std::less<>> targets = build.subEmitterTargets();
    const std::string sortedLimit = std::to_string(ParticleEmitter::maxSortedCapacity);
    const std::string linkLimit = std::to_string(ParticleEmitter::maxSubEmitters);
    const std::string countLimit = std::to_string(ParticleEmitter::maxSubEmitterCount);
    for (const VFXEmitter& emitter : build.emitters) {
        const std::string e = emitterText(emitter);
        // Only alpha blending is held to the sorted limit; a capacity equal to the limit passes.
        if (emitter.blend == ParticleBlend::alpha && emitter.capacity > ParticleEmitter::maxSortedCapacity)
            problems.push_back(e + "': alpha emitters hold at most " + sortedLimit + " particles");
        // The 4 matches the cut that `VFXEmitter::particleEmitter` makes; change both together.
        // Exactly 4 keys is fine.
        if (emitter.color.size() > 4 || emitter.sizeOverLife.size() > 4)
            problems.push_back(e + "': only the first 4 color / size keys are used");
        // Here x is the minimum and y the maximum: [2, 1] is reported, while [1, 1] is a valid
        // fixed lifetime.
        if (emitter.lifetime.y < emitter.lifetime.x) problems.push_back(e + "': lifetime min is above max");
        // An emitter that other emitters spawn needs neither a rate nor bursts, so link targets
        // are exempt. One that links to itself also counts as a target here; its link is reported
        // further down.
        if (emitter.rate <= 0 && emitter.bursts.empty() && !targets.contains(emitter.name))
            problems.push_back(e + "' has no rate and no bursts, so it never emits");
        if (emitter.delay < 0) problems.push_back(e + "': delay is negative");
        if (emitter.subEmitters.size() > ParticleEmitter::maxSubEmitters)
            problems.push_back(e + "': only the first " + linkLimit + " sub-emitters are used");
        // Ignored links are not examined one by one; the message above already covers them.
        const size_t examined = std::min(emitter.subEmitters.size(), ParticleEmitter::maxSubEmitters);
        for (size_t i = 0; i < examined; ++i) {
            const VFXSubEmitter& link = emitter.subEmitters[i];
            // This chain gives at most one message about a link's target. The test for a self-link
            // has to come first: such an emitter has a link of its own, so it would otherwise fall
            // through to the last branch and get a misleading text.
            if (link.emitter.empty() || link.emitter == emitter.name) {
                problems.push_back(e + "': a sub-emitter link names no other emitter");
            } else if (const VFXEmitter* target = firstNamed(link.emitter); !target) {
                // `target` is null here, so the name belongs to no emitter of this effect.
                problems.push_back(e + "': no emitter '" + link.emitter + "' for its sub-emitter");
            } else if (!target->subEmitters.empty()) {
                // Links work one level deep. If A links to B and B links to C, the message appears
                // under A and names B, even though B itself may emit on its own.
                problems.push_back(e + "': sub-emitter '" + link.emitter +
                                   "' has sub-emitters of its own, which don't run");
            }
            // Separate from the chain above, so one link can be reported both for its target and
            // for its count. Both ends of the range are allowed.
            if (link.count < 1 || link.count > ParticleEmitter::maxSubEmitterCount)
                problems.push_back(e + "': sub-emitter count must be 1 to " + countLimit);
        }
    }
    return problems;
}

} // namespace quarn

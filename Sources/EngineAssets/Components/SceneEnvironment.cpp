/*
 * Reads and writes a world's surroundings as one keyed object with the procedural sky, the
 * volumetric fog and the wind nested inside it, and supplies the editor hints and the text names
 * of the sky modes. The nested records code themselves, so each one fills in its own missing keys.
 * Three orders differ here and must not be mixed up: encode follows the fields, while the long
 * constructor and decode follow the argument order.
 */
#include "EngineAssets/Components/SceneEnvironment.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineCore/Math/Math+Coding.h"

#include <utility>

namespace quarn {

using componentCoding::ranged;
using componentCoding::readDefaulted;

std::string_view EnumText<SkyMode>::name(SkyMode mode) {
    // These names are the stored form of the mode, so changing one would make existing data with
    // the old name fail to load. A new mode needs a case here and an entry in allCases.
    switch (mode) {
    case SkyMode::color: return "color";
    case SkyMode::procedural: return "procedural";
    case SkyMode::map: return "map";
    }
    // Reached only by a value outside the three enumerators, such as one cast from an integer; it
    // is then named as the plain colour mode. With no default label in the switch, compilers can
    // warn when an enumerator has no case.
    return "color";
}

void ProceduralSky::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(zenithColor, "zenithColor");
    c.encode(horizonColor, "horizonColor");
    c.encode(groundColor, "groundColor");
    c.encode(sunSize, "sunSize");
    c.encode(sunIntensity, "sunIntensity");
    c.encode(sunGlow, "sunGlow");
}

ProceduralSky ProceduralSky::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    // Keys fall back one at a time: an object with just a sunSize of 0.02 keeps the default
    // colours, intensity and glow.
    ProceduralSky s;
    readDefaulted(c, "zenithColor", s.zenithColor);
    readDefaulted(c, "horizonColor", s.horizonColor);
    readDefaulted(c, "groundColor", s.groundColor);
    readDefaulted(c, "sunSize", s.sunSize);
    readDefaulted(c, "sunIntensity", s.sunIntensity);
    readDefaulted(c, "sunGlow", s.sunGlow);
    return s;
}

FieldHintTable VolumetricFog::fieldHints() {
    // The anisotropy range stops short of -1 and 1, and the distance and step ranges start above
    // zero. They guide editing only; decode accepts numbers outside them.
    return {
        {"intensity", ranged(0, 16, 0.05)},
        {"anisotropy", ranged(-0.95, 0.95, 0.01)},
        {"maxDistance", ranged(1, 2000, 1)},
        {"steps", ranged(8, 128, 1)},
    };
}

void VolumetricFog::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    // The settings are written even when the fog is disabled, so switching it off, saving and
    // switching it on again keeps them.
    c.encode(enabled, "enabled");
    c.encode(intensity, "intensity");
    c.encode(anisotropy, "anisotropy");
    c.encode(maxDistance, "maxDistance");
    c.encode(steps, "steps");
    c.encode(localLights, "localLights");
}

VolumetricFog VolumetricFog::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    VolumetricFog f;
    readDefaulted(c, "enabled", f.enabled);
    readDefaulted(c, "intensity", f.intensity);
    readDefaulted(c, "anisotropy", f.anisotropy);
    readDefaulted(c, "maxDistance", f.maxDistance);
    readDefaulted(c, "steps", f.steps);
    readDefaulted(c, "localLights", f.localLights);
    return f;
}

// The fog height values come after the procedural sky here, although the fields stand beside
// fogDensity. The initializer list below follows the field order, since members are initialised in
// that order whatever the list says. Neighbouring float arguments convert silently if swapped, so
// check calls against this signature.
SceneEnvironment::SceneEnvironment(vec3 skyColor, vec3 groundColor, float ambientIntensity, vec3 fogColor,
                                   float fogDensity, SkyMode sky, std::optional<TextureHandle> environmentMap,
                                   float environmentIntensity, float environmentRotation, bool imageBasedLighting,
                                   ProceduralSky proceduralSky, float fogHeightFalloff, float fogBaseHeight,
                                   VolumetricFog volumetricFog, Wind wind)
    : skyColor(skyColor), groundColor(groundColor), ambientIntensity(ambientIntensity), fogColor(fogColor),
      fogDensity(fogDensity), fogHeightFalloff(fogHeightFalloff), fogBaseHeight(fogBaseHeight),
      volumetricFog(volumetricFog), sky(sky), environmentMap(std::move(environmentMap)),
      environmentIntensity(environmentIntensity), environmentRotation(environmentRotation),
      imageBasedLighting(imageBasedLighting), proceduralSky(proceduralSky), wind(wind) {}

FieldHintTable SceneEnvironment::fieldHints() {
    // As an example of the falloff, 0.5 at two units above the base height leaves e^-1, about 37%,
    // of the density. The rotation range covers one full turn either way, 2π being about 6.2832.
    return {
        {"fogHeightFalloff",
         ranged(0, 2, 0.005, "0 = uniform fog; else density falls off by e^-falloff per unit above the base height")},
        {"environmentIntensity", ranged(0, 16, 0.05, "Scales the sky and its lighting")},
        {"environmentRotation",
         ranged(-6.2832, 6.2832, 0.01, "Turns the environment map about +Y, radians (not the procedural sky)")},
        {"imageBasedLighting", componentCoding::tooltip("Light the scene with the sky (else the hemisphere ambient)")},
    };
}

void SceneEnvironment::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(skyColor, "skyColor");
    c.encode(groundColor, "groundColor");
    c.encode(ambientIntensity, "ambientIntensity");
    c.encode(fogColor, "fogColor");
    c.encode(fogDensity, "fogDensity");
    c.encode(fogHeightFalloff, "fogHeightFalloff");
    c.encode(fogBaseHeight, "fogBaseHeight");
    c.encode(volumetricFog, "volumetricFog");
    c.encode(sky, "sky");
    // No key is written without a map, which reads back as none; an empty string would read back
    // as a handle with an empty key.
    c.encodeIfPresent(environmentMap, "environmentMap");
    c.encode(environmentIntensity, "environmentIntensity");
    c.encode(environmentRotation, "environmentRotation");
    c.encode(imageBasedLighting, "imageBasedLighting");
    c.encode(proceduralSky, "proceduralSky");
    c.encode(wind, "wind");
}

SceneEnvironment SceneEnvironment::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    SceneEnvironment e;
    // The initializer's argument order, which decides the error reported first.
    readDefaulted(c, "skyColor", e.skyColor);
    readDefaulted(c, "groundColor", e.groundColor);
    readDefaulted(c, "ambientIntensity", e.ambientIntensity);
    readDefaulted(c, "fogColor", e.fogColor);
    readDefaulted(c, "fogDensity", e.fogDensity);
    // A missing key keeps the plain colour mode. Because sky is read before fogHeightFalloff, data
    // with an unknown sky name and a mistyped falloff reports the sky name, though encode writes
    // the falloff first.
    readDefaulted(c, "sky", e.sky);
    // An empty key is kept as a handle here, unlike a decal's material, which is reset when empty.
    e.environmentMap = c.decodeIfPresent<TextureHandle>("environmentMap");
    readDefaulted(c, "environmentIntensity", e.environmentIntensity);
    readDefaulted(c, "environmentRotation", e.environmentRotation);
    readDefaulted(c, "imageBasedLighting", e.imageBasedLighting);
    readDefaulted(c, "proceduralSky", e.proceduralSky);
    readDefaulted(c, "fogHeightFalloff", e.fogHeightFalloff);
    readDefaulted(c, "fogBaseHeight", e.fogBaseHeight);
    // A missing object leaves the fog at its defaults, which means disabled. A partial one is
    // completed by VolumetricFog::decode, so giving just enabled yields 32 steps and a distance of
    // 100.
    readDefaulted(c, "volumetricFog", e.volumetricFog);
    readDefaulted(c, "wind", e.wind);
    return e;
}

} // namespace quarn

/*
 * Supplies a decal's editor hints, its world box and its keyed reading and writing. encode and
 * decode share their key strings, and decode fills a default-made Decal key by key, so a missing
 * key keeps the header's default. A key renamed on one side alone would therefore lose its value
 * without an error.
 */
#include "EngineAssets/Components/Decal.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineCore/Math/Math+Coding.h"

#include <cmath>

namespace quarn {

using componentCoding::ranged;
using componentCoding::readDefaulted;
using componentCoding::tooltip;

FieldHintTable Decal::fieldHints() {
    return {
        {"tint", FieldHints{.color = true, .tooltip = "Linear RGB multiplied with the texture"}},
        {"opacity", ranged(0, 1, 0.01)},
        {"emissive", ranged(0, 100, 0.1, "Unlit glow added on top, in multiples of the color (neon paint)")},
        {"roughness", ranged(0.045, 1, 0.01,
                             "Low values give wet, reflective patches (specular from the sun, lights and environment)")},
        {"angleFade",
         ranged(0, 1, 0.01,
                "Fades out on surfaces turned away from the projection axis: alpha = cos(angle) / angleFade; 0 disables")},
        {"sortOrder", tooltip("Decals with a higher order are drawn on top of lower ones")},
        {"material", tooltip("A material graph to paint instead of the texture (None: the texture and tint)")},
    };
}

Bounds Decal::bounds(const Mat4& world) {
    // On each world axis a turned box reaches half the sum of the absolute column entries for that
    // axis. With scale 2 and a 45° turn about Y the sums are (2.83, 2, 2.83), so half is (1.41, 1,
    // 1.41). The bottom row of the matrix is not read, so it must be affine.
    vec3 half = (abs(world.c0.xyz()) + abs(world.c1.xyz()) + abs(world.c2.xyz())) * 0.5f;
    return {world.c3.xyz(), half};
}

void Decal::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encodeIfPresent(texture, "texture");
    c.encode(tint, "tint");
    c.encode(opacity, "opacity");
    c.encode(emissive, "emissive");
    c.encode(roughness, "roughness");
    c.encode(angleFade, "angleFade");
    c.encode(sortOrder, "sortOrder");
    c.encode(isVisible, "isVisible");
    c.encodeIfPresent(material, "material");
}

Decal Decal::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Decal d;
    d.texture = c.decodeIfPresent<TextureHandle>("texture");
    readDefaulted(c, "tint", d.tint);
    readDefaulted(c, "opacity", d.opacity);
    readDefaulted(c, "emissive", d.emissive);
    readDefaulted(c, "roughness", d.roughness);
    readDefaulted(c, "angleFade", d.angleFade);
    readDefaulted(c, "sortOrder", d.sortOrder);
    readDefaulted(c, "isVisible", d.isVisible);
    d.material = c.decodeIfPresent<MaterialHandle>("material");
    // An empty string decodes to a handle that is present but names nothing. Dropping it lets the
    // texture and tint apply again, and a later encode leaves the key out.
    if (d.material && d.material->key.empty()) d.material.reset();
    return d;
}

} // namespace quarn

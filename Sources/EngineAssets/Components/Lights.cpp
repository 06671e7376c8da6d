/*
 * Gives the directional, point and spot lights their editor hints and their keyed reading and
 * writing, and works out which way a sun shines. Each decode starts from a default-made light and
 * overwrites the fields whose keys hold a value, so older or partial data still loads. Optional
 * settings of the sun stay unset when absent, which leaves the choice to the code that draws.
 * Nothing here clamps or compares values.
 */
#include "EngineAssets/Components/Lights.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineCore/Math/Math+Coding.h"

namespace quarn {

using componentCoding::ranged;
using componentCoding::readDefaulted;
using componentCoding::tooltip;

FieldHintTable DirectionalLight::fieldHints() {
    // These ranges describe the fields to the editor; decode does not consult them, so a stored
    // cascadeCount of 9 loads as 9.
    return {
        {"cascadeCount", ranged(1, 4, 1, "Shadow cascades (nil: the render quality's)")},
        {"cascadeSplitLambda", ranged(0, 1, 0.01, "0: uniform cascade splits, 1: logarithmic")},
        {"cascadeBlend", ranged(0, 0.5, 0.01, "Fraction of each cascade blended into the next")},
        {"shadowNormalOffset", ranged(0, 8, 0.1, "Receiver offset along the normal, in shadow-map texels")},
    };
}

vec3 DirectionalLight::travelDirection(const Mat4& world) const {
    // An explicit direction ignores the entity's transform: (0, -2, 0) gives (0, -1, 0) however
    // the entity is turned. Without one, the identity matrix has c2 = (0, 0, 1) and gives (0, 0,
    // -1). Normalising also removes the entity's scale from the axis.
    return direction ? normalize(*direction) : normalize(-world.c2.xyz());
}

void DirectionalLight::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(color, "color");
    c.encode(intensity, "intensity");
    // Written only when set, so that a light which follows its entity still does so after loading.
    // Storing the result of travelDirection here instead would freeze the light in its present
    // direction.
    c.encodeIfPresent(direction, "direction");
    c.encode(castsShadows, "castsShadows");
    c.encode(shadowExtent, "shadowExtent");
    c.encodeIfPresent(shadowCenter, "shadowCenter");
    c.encode(shadowDistance, "shadowDistance");
    c.encode(shadowBias, "shadowBias");
    c.encodeIfPresent(cascadeCount, "cascadeCount");
    c.encodeIfPresent(shadowMaxDistance, "shadowMaxDistance");
    c.encode(cascadeSplitLambda, "cascadeSplitLambda");
    c.encode(cascadeBlend, "cascadeBlend");
    c.encode(shadowNormalOffset, "shadowNormalOffset");
}

DirectionalLight DirectionalLight::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    DirectionalLight l;
    readDefaulted(c, "color", l.color);
    readDefaulted(c, "intensity", l.intensity);
    l.direction = c.decodeIfPresent<vec3>("direction");
    readDefaulted(c, "castsShadows", l.castsShadows);
    readDefaulted(c, "shadowExtent", l.shadowExtent);
    l.shadowCenter = c.decodeIfPresent<vec3>("shadowCenter");
    readDefaulted(c, "shadowDistance", l.shadowDistance);
    readDefaulted(c, "shadowBias", l.shadowBias);
    // Read as an optional rather than through readDefaulted, because none has a meaning of its
    // own: a stored 4 is a choice for this light, while none leaves the count to the render
    // quality.
    l.cascadeCount = c.decodeIfPresent<int64_t>("cascadeCount");
    l.shadowMaxDistance = c.decodeIfPresent<float>("shadowMaxDistance");
    readDefaulted(c, "cascadeSplitLambda", l.cascadeSplitLambda);
    readDefaulted(c, "cascadeBlend", l.cascadeBlend);
    readDefaulted(c, "shadowNormalOffset", l.shadowNormalOffset);
    return l;
}

FieldHintTable PointLight::fieldHints() {
    return {
        {"color", FieldHints{.color = true}},
        {"intensity", ranged(0, 1000, 0.1)},
        {"range", ranged(0.01, 1000, 0.1, "Distance at which the light fades out completely")},
        {"castsShadows", tooltip("Six shadow-map faces in the shadow atlas (a few lights per view)")},
    };
}

void PointLight::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    // All four fields are written even when they equal their defaults, so a later change of a
    // default does not alter lights already saved.
    c.encode(color, "color");
    c.encode(intensity, "intensity");
    c.encode(range, "range");
    c.encode(castsShadows, "castsShadows");
}

PointLight PointLight::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    // The starting values matter for partial data: an object holding just a range of 3 becomes a
    // white light of intensity 5 and range 3 without shadows.
    PointLight l;
    readDefaulted(c, "color", l.color);
    readDefaulted(c, "intensity", l.intensity);
    readDefaulted(c, "range", l.range);
    readDefaulted(c, "castsShadows", l.castsShadows);
    return l;
}

FieldHintTable SpotLight::fieldHints() {
    // Both cone limits are half-angles, and 1.57 lies just under a quarter turn, so the full cone
    // offered in the editor stays just below 180 degrees.
    return {
        {"color", FieldHints{.color = true}},
        {"intensity", ranged(0, 1000, 0.1)},
        {"range", ranged(0.01, 1000, 0.1, "Distance at which the light fades out completely")},
        {"innerConeAngle", ranged(0, 1.57, 0.01, "Half-angle of full intensity, radians")},
        {"outerConeAngle", ranged(0, 1.57, 0.01, "Half-angle where the light reaches zero, radians")},
        {"castsShadows",
         tooltip("A perspective shadow map in the shadow atlas (a few lights per view)")},
    };
}

void SpotLight::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(color, "color");
    c.encode(intensity, "intensity");
    c.encode(range, "range");
    c.encode(innerConeAngle, "innerConeAngle");
    c.encode(outerConeAngle, "outerConeAngle");
    c.encode(castsShadows, "castsShadows");
}

SpotLight SpotLight::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    SpotLight l;
    readDefaulted(c, "color", l.color);
    readDefaulted(c, "intensity", l.intensity);
    readDefaulted(c, "range", l.range);
    // The two angles are read independently and their order is not checked. With neither key
    // present the cone runs from 0.35 to 0.5 radians, about 20 to 29 degrees on each side of the
    // axis.
    readDefaulted(c, "innerConeAngle", l.innerConeAngle);
    readDefaulted(c, "outerConeAngle", l.outerConeAngle);
    readDefaulted(c, "castsShadows", l.castsShadows);
    return l;
}

} // namespace quarn

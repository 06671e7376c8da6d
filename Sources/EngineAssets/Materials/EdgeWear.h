#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"

#include <utility>

namespace quarn {

/// The worn-edge look of a material: colour, roughness and metalness where
/// a mesh's edges are worn, the chipping noise's frequency and the border's
/// crispness. It reaches the shaders as two floats of packed integers.
struct EdgeWear {
    /// Colour of the worn edge; packing covers lanes from 0 to 2.
    vec3 color;
    float roughness;
    float metallic;
    /// Spatial frequency of the chipping noise.
    float noiseFrequency;
    /// Crispness of the border, 0 … 1.
    float crisp;

    /// The range of the per-vertex edge coordinate.
    static constexpr float minimum = -24;
    static constexpr float maximum = 1.5f;

    EdgeWear(vec3 color, float roughness, float metallic, float noiseFrequency, float crisp)
        : color(color), roughness(roughness), metallic(metallic), noiseFrequency(noiseFrequency), crisp(crisp) {}

    bool operator==(const EdgeWear&) const = default;

    /// Edge coordinate to 0 … 1: 0 at or below `minimum`, 1 from `maximum` on.
    static float encode(float coordinate);
    /// 0 … 1 back to an edge coordinate.
    static float decode(float encoded);
    /// The coordinate a mesh builder folded into a tangent: the tangent's
    /// part along the normal over its part across it, decoded.
    static float coordinate(vec3 tangent, vec3 normal);
    /// Value noise on the integer lattice, 0 … 1, exact at lattice points.
    /// Coordinates are clamped into the 32-bit range; non-finite ones sit
    /// on a lattice point.
    static float noise(vec3 point);
    /// 0 for frequencies not above 4 (or not finite), else a third of an
    /// octave per step from 4, at most 31.
    static int frequencyCode(float frequency);

    /// The chipping noise at a point, 0 … 1, at this wear's frequency.
    float chipNoise(vec3 point) const;
    /// (colour bytes, roughness, metallic, frequency code, crispness and the
    /// always-set bit 23), each an integer below 2^24. A NaN `crisp` packs
    /// as level 0.
    std::pair<float, float> packed() const;

    /// The five keys, always.
    void encode(Encoder& encoder) const;
    /// All five keys are required; other keys are ignored.
    static EdgeWear decode(Decoder& decoder);
};

} // namespace quarn

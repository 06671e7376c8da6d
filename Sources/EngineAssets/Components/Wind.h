#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"

namespace quarn {

/// The scene's wind, held by the environment. Raw values are stored as
/// given; everything that uses them goes through the effective values,
/// where anything not a finite number above 0 counts as 0.
struct Wind {
    static FieldHintTable fieldHints();

    /// Where the wind blows toward in world space; only X and Z count and
    /// the length does not matter.
    vec3 direction{1, 0, 0.35f};
    /// 0 calm, 0.5 a breeze, 1 windy, 2 and more a storm.
    float strength = 0.5f;
    /// How much gusts come and go; 0 is steady.
    float gustiness = 0.5f;

    /// Direction (1, 0, 0.35), strength 0, gustiness 0.5.
    static const Wind calm;

    Wind() = default;
    Wind(vec3 direction, float strength, float gustiness)
        : direction(direction), strength(strength), gustiness(gustiness) {}

    /// (x, z) of the direction normalised; (1, 0) when that length is not
    /// finite or not above 1e-6.
    vec2 horizontalDirection() const;
    /// Strength limited to 0 … 10.
    float effectiveStrength() const;
    /// Gustiness limited to 0 … 1.
    float effectiveGustiness() const;

    bool operator==(const Wind&) const = default;

    /// Every key always; every key optional on reading.
    void encode(Encoder& encoder) const;
    static Wind decode(Decoder& decoder);
};

inline const Wind Wind::calm{vec3(1, 0, 0.35f), 0, 0.5f};

/// How one material's surface sways, in the mesh's own space: a plant with
/// a root, a growth axis and a height.
struct MaterialWind {
    /// Strength of the fast per-vertex flutter (used limited to 0 … 4).
    float flutter = 1;
    /// Strength of the slow bend of the whole plant (used limited to 0 … 4).
    float bend = 1;
    /// The plant's height along `up`; the bend is scaled by its inverse.
    float height = 1;
    /// The root; points at or below it along the axis do not move.
    vec3 origin{0, 0, 0};
    /// The growth axis, normalised before use.
    vec3 up{0, 1, 0};

    MaterialWind() = default;
    MaterialWind(float flutter, float bend, float height, vec3 origin, vec3 up)
        : flutter(flutter), bend(bend), height(height), origin(origin), up(up) {}

    /// (origin, effective flutter); a non-finite origin counts as zero.
    vec4 plantVector() const;
    /// (axis, bend per height); a degenerate `up` gives (0, 1, 0), a height
    /// not above 0.01 (or not finite) gives no bend.
    vec4 axisVector() const;

    bool operator==(const MaterialWind&) const = default;

    void encode(Encoder& encoder) const;
    static MaterialWind decode(Decoder& decoder);
};

/// The displacement the wind shaders give a swaying vertex, for tests and
/// for bounds on the CPU.
namespace WindSway {

/// The offset, in model space, to add to `position` (model space) at wind
/// time `time` seconds, for a plant placed by `model`. Zero with a calm
/// wind and at or below the root.
vec3 offset(const vec3& position, const MaterialWind& material, const Wind& wind, const Mat4& model, float time);
/// An upper bound of the sideways bend `height` above the root of a plant
/// `plantHeight` tall; 0 when the plant height is not above 0.01.
float maxBend(float height, float plantHeight, const Wind& wind);

} // namespace WindSway

} // namespace quarn

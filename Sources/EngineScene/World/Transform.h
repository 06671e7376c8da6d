#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"
#include "EngineScene/World/Entity.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarn {

class JSONValue;

/// An entity's placement relative to its parent: position, rotation, scale.
struct Transform {
    static constexpr std::string_view componentName = "Transform";

    vec3 position{0, 0, 0};
    Quat rotation = Quat::identity;
    vec3 scale{1, 1, 1};

    Transform() = default;
    Transform(const vec3& position, const Quat& rotation = Quat::identity, const vec3& scale = vec3(1))
        : position(position), rotation(rotation), scale(scale) {}
    /// Decomposes an affine matrix: the scales are the column lengths (x
    /// negated for a negative determinant), the rotation the normalised
    /// rotation of the unscaled columns (the identity when a scale is 0), the
    /// position the translation column.
    explicit Transform(const Mat4& matrix);
    /// Placed at `from`, turned by `Quat::lookRotation(at - from, up)`, unit scale.
    static Transform looking(const vec3& from, const vec3& at, const vec3& up);

    /// translation × rotation × scale.
    Mat4 matrix() const { return Mat4(position, rotation, scale); }

    /// All ten floats equal (exactly: a NaN never equals anything).
    bool operator==(const Transform&) const = default;

    /// {"position": [x, y, z], "rotation": [x, y, z, w], "scale": [x, y, z]};
    /// reading needs all three.
    void encode(Encoder& encoder) const;
    static Transform decode(Decoder& decoder);
    /// Position, rotation and scale (whole or one lane) written in place as
    /// `decode` would read them.
    bool writeField(std::span<const std::string> path, const JSONValue& json);
};

/// The world-space matrix of an entity as the last propagation computed it,
/// with what it was computed from, so that the next pass can skip entities
/// whose local transform and parent did not change. Only propagation adds
/// it; it is not saved in scenes.
struct GlobalTransform {
    static constexpr std::string_view componentName = "GlobalTransform";
    static constexpr bool isSerialized = false;
    static FieldHintTable fieldHints() { return {{"matrix", FieldHints{.readOnly = true}}}; }

    Mat4 matrix = Mat4::identity;
    /// The local transform `matrix` was computed from.
    Transform local;
    /// The parent used in that computation (none for a root).
    std::optional<Entity> parent;
    /// Whether `matrix` has been computed at all.
    bool isValid = false;

    GlobalTransform() = default;

    /// The translation column.
    vec3 position() const { return matrix.c3.xyz(); }

    bool operator==(const GlobalTransform&) const = default;

    /// {"matrix": [16 numbers]}; a decoded value is not valid, so the next
    /// propagation recomputes it.
    void encode(Encoder& encoder) const;
    static GlobalTransform decode(Decoder& decoder);
};

} // namespace quarn

#pragma once
#include "EngineCore/Mat4.h"
#include "EngineCore/Quat.h"
#include "EngineCore/Vector.h"

#include <string_view>

namespace quarn {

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

    /// translation × rotation × scale.
    Mat4 matrix() const { return Mat4(position, rotation, scale); }

    /// All ten floats equal (exactly).
    bool operator==(const Transform&) const = default;
};

} // namespace quarn

#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

/// A region that applies a post-processing profile to cameras inside it, with
/// a soft border outside the shape. Sizes and distances are in the entity's
/// local units, so the entity's scale scales them.
struct PostFXVolume {
    enum class Shape : uint8_t { box, sphere };

    static constexpr std::string_view componentName = "PostFXVolume";
    static constexpr bool isSerialized = true;
    static FieldHintTable fieldHints();
    /// Not among the engine's built-in components: a host that loads scenes
    /// holding volumes calls this once at start-up.
    static void registerComponents();

    /// A ".postfx" asset: a reference text or a path under Assets (with or
    /// without a leading "Assets/").
    std::string profile;
    Shape shape = Shape::box;
    /// Full edge lengths of the box, centred on the entity's origin.
    vec3 size{10, 10, 10};
    float radius = 5;
    /// How far outside the shape the influence falls from full to none.
    float blendDistance = 2;
    /// Higher priorities are applied later and so prevail.
    int64_t priority = 0;
    /// The influence inside the shape, used clamped to 0...1.
    float weight = 1;
    /// Applies everywhere with its weight; shape and size are ignored.
    bool isGlobal = false;

    PostFXVolume() = default;
    PostFXVolume(std::string profile, Shape shape, vec3 size, float radius, float blendDistance, int64_t priority,
                 float weight, bool isGlobal)
        : profile(std::move(profile)), shape(shape), size(size), radius(radius), blendDistance(blendDistance),
          priority(priority), weight(weight), isGlobal(isGlobal) {}

    /// A volume matrix solved once for many points: the cross products and
    /// the division of an affine matrix, or the inverse of a projective one.
    struct Placement {
        vec3 origin, bc, ca, ab;
        float r = 0;
        bool projective = false;
        Mat4 inverse;

        Placement() = default;
        explicit Placement(const Mat4& volumeWorld);
        /// The point in the volume's own space; not finite for a singular matrix.
        vec3 local(vec3 point) const {
            if (projective) return projectedLocal(point);
            const vec3 d = point - origin;
            return {dot(d, bc) * r, dot(d, ca) * r, dot(d, ab) * r};
        }

    private:
        vec3 projectedLocal(vec3 point) const;
    };

    /// The influence in 0...1 at a world point, for the volume's entity at
    /// `volumeWorld`. A NaN weight, a point that is not finite in the
    /// volume's space or a singular matrix gives 0.
    float influence(vec3 point, const Mat4& volumeWorld) const;
    /// The same for the entity at the placement's matrix.
    float influence(vec3 point, const Placement& placement) const;

    bool operator==(const PostFXVolume&) const = default;

    /// All 8 keys.
    void encode(Encoder& encoder) const;
    /// Every key is optional (missing or null: the default); a wrong type or
    /// an unknown shape fails.
    static PostFXVolume decode(Decoder& decoder);
};

template <>
struct EnumText<PostFXVolume::Shape> : EnumTextFromCases<PostFXVolume::Shape> {
    using Shape = PostFXVolume::Shape;
    static constexpr std::array<Shape, 2> allCases{Shape::box, Shape::sphere};
    static std::string_view name(Shape shape);
};

} // namespace quarn

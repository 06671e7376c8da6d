#pragma once
#include "EngineScene/Gameplay/HitShape.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <string>
#include <string_view>

namespace quarn {

/// A hittable part of a body: the body itself or one of its descendants (a
/// bone). A hit lands on the nearest entity up the hierarchy that holds a
/// `Health`.
struct Hurtbox {
    static constexpr std::string_view componentName = "Hurtbox";
    static FieldHintTable fieldHints();

    /// The hittable volume in this entity's space.
    HitShape shape = HitShape::capsule({0, 0.3f, 0}, {0, 1.5f, 0}, 0.3f);
    /// Body region reported with every hit on it (head, torso, arm, leg...).
    std::string region;
    /// Damage factor of this region.
    float multiplier = 1;
    /// Whether it can be hit at all.
    bool enabled = true;

    Hurtbox() = default;
    Hurtbox(HitShape shape, std::string region, float multiplier, bool enabled)
        : shape(shape), region(std::move(region)), multiplier(multiplier), enabled(enabled) {}

    friend bool operator==(const Hurtbox&, const Hurtbox&) = default;

    /// All four keys; each is optional on reading (a missing "shape" is the
    /// default capsule as a whole).
    void encode(Encoder& encoder) const;
    static Hurtbox decode(Decoder& decoder);
};

} // namespace quarn

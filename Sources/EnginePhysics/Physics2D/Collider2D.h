#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EnginePhysics/Physics2D/ColliderShape2D.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <cstdint>
#include <string_view>

namespace quarn {

/// Whether every number of the shape is finite.
bool isFiniteShape2D(const ColliderShape2D& shape);

/// A 2D collider: the collision shape in the collider's own frame, where
/// that frame sits on the entity, and the fixtures' surface and filter.
/// Every field is written and every key is required when read.
struct Collider2D {
    static constexpr std::string_view componentName = "Collider2D";
    static FieldHintTable fieldHints();

    ColliderShape2D shape = ColliderShape2D::box({0.5f, 0.5f});
    /// Where the shape's frame lies in the entity's frame.
    vec2 offset{0, 0};
    /// Radians.
    float rotation = 0;
    float friction = 0.5f;
    float restitution = 0;
    /// Mass per area (kg/m²).
    float density = 1;
    bool isTrigger = false;
    /// Bodies pass through from below and land on its local +y side.
    bool isOneWay = false;
    /// Layer bits the collider is on.
    uint32_t layer = 1;
    /// Layer bits it collides with.
    uint32_t mask = 0xFFFFFFFF;

    Collider2D() = default;
    Collider2D(ColliderShape2D shape, vec2 offset, float rotation, float friction, float restitution, float density,
               bool isTrigger, bool isOneWay, uint32_t layer, uint32_t mask)
        : shape(std::move(shape)), offset(offset), rotation(rotation), friction(friction), restitution(restitution),
          density(density), isTrigger(isTrigger), isOneWay(isOneWay), layer(layer), mask(mask) {}

    /// Field by field; floats by `==`, so a NaN makes two colliders unequal.
    bool operator==(const Collider2D&) const = default;

    void encode(Encoder& encoder) const;
    /// Every key is required; other keys are ignored. A number that is NaN or
    /// infinite (in the shape too) is refused: with a refusal list in the
    /// decoder's user information the field keeps its default, else the
    /// read fails.
    static Collider2D decode(Decoder& decoder);
};

} // namespace quarn

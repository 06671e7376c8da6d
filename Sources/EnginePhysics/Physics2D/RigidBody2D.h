#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"

#include <string_view>

namespace quarn {

/// A 2D body's component as scripts reach it: its linear velocity, changed
/// in place in the store. The body's other settings join it with the scene
/// side of 2D physics.
struct RigidBody2D {
    static constexpr std::string_view componentName = "RigidBody2D";

    vec2 linearVelocity{0, 0};

    bool operator==(const RigidBody2D&) const = default;

    void encode(Encoder& encoder) const;
    /// A missing or null key keeps its default; a lane that is NaN or
    /// infinite is refused (kept at the default with a refusal list in the
    /// decoder's user information, else the read fails).
    static RigidBody2D decode(Decoder& decoder);
};

} // namespace quarn

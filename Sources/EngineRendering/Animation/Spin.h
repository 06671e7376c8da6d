#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <string_view>

namespace quarn {

class World;

/// Turns its entity about an axis at a constant rate.
struct Spin {
    static constexpr std::string_view componentName = "Spin";
    static FieldHintTable fieldHints();

    /// In the parent's space; its length does not matter.
    vec3 axis;
    /// Radians per second; negative turns the other way.
    float speed;

    Spin(vec3 axis, float speed) : axis(axis), speed(speed) {}

    bool operator==(const Spin&) const = default;

    /// {"axis", "speed"}, both required; other keys are ignored.
    void encode(Encoder& encoder) const;
    static Spin decode(Decoder& decoder);
};

/// Turns every entity with a `Transform` and a `Spin` by the world's frame
/// time: the spin's rotation is multiplied on the left of the local
/// rotation and the product normalised. A speed of 0 or a zero axis leaves
/// the rotation exactly as it is. The body of "builtin.spin". Main thread.
void runSpin(World& world);

} // namespace quarn

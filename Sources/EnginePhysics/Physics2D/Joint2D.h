#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn {

enum class Joint2DKind : uint8_t { revolute, distance, weld };

template <> struct EnumText<Joint2DKind> {
    static std::string_view name(Joint2DKind kind);
    static std::optional<Joint2DKind> fromName(std::string_view text);
};

/// A joint from this entity's 2D body to another entity's body, or to the
/// world when `connectedBody` is empty. Only the four optional fields may be
/// missing when read; they are written only when set.
struct Joint2D {
    static constexpr std::string_view componentName = "Joint2D";
    static FieldHintTable fieldHints();

    Joint2DKind kind = Joint2DKind::revolute;
    std::optional<Entity> connectedBody;
    /// On this entity's body, in its frame.
    vec2 anchor{0, 0};
    /// Distance joints: on the connected body in its frame, or a world point
    /// without one; empty is where `anchor` is.
    std::optional<vec2> connectedAnchor;
    bool collideConnected = false;
    bool enableLimit = false;
    float lowerAngle = 0;
    float upperAngle = 0;
    bool enableMotor = false;
    float motorSpeed = 0;
    float maxMotorTorque = 0;
    /// Empty: the anchors' distance when the joint is made.
    std::optional<float> length;
    /// 0 is a rigid rod.
    float hertz = 0;
    float dampingRatio = 0;
    float minLength = 0;
    /// Empty is unlimited.
    std::optional<float> maxLength;

    Joint2D() = default;
    Joint2D(Joint2DKind kind, std::optional<Entity> connectedTo, vec2 anchor, std::optional<vec2> connectedAnchor,
            bool collideConnected, bool enableLimit, float lowerAngle, float upperAngle, bool enableMotor,
            float motorSpeed, float maxMotorTorque, std::optional<float> length, float hertz, float dampingRatio,
            float minLength, std::optional<float> maxLength)
        : kind(kind), connectedBody(connectedTo), anchor(anchor), connectedAnchor(connectedAnchor),
          collideConnected(collideConnected), enableLimit(enableLimit), lowerAngle(lowerAngle),
          upperAngle(upperAngle), enableMotor(enableMotor), motorSpeed(motorSpeed), maxMotorTorque(maxMotorTorque),
          length(length), hertz(hertz), dampingRatio(dampingRatio), minLength(minLength), maxLength(maxLength) {}

    /// Field by field; a NaN makes two joints unequal.
    bool operator==(const Joint2D&) const = default;

    void encode(Encoder& encoder) const;
    /// A number that is NaN or infinite is refused as `Collider2D` refuses one.
    static Joint2D decode(Decoder& decoder);
};

} // namespace quarn

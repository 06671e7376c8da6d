#pragma once
#include "EnginePhysics/Collision/ColliderShape.h"
#include "EnginePhysics/World/PhysicsTypes.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn {

/// How a character moves this step.
enum class CharacterMode : uint8_t { walking, hanging, mantling, climbing };

template <> struct EnumText<CharacterMode> {
    static std::string_view name(CharacterMode mode);
    static std::optional<CharacterMode> fromName(std::string_view text);
};

/// A kinematic capsule character standing upright at the entity's origin
/// (its feet). Settings are chosen by the designer, inputs are written by
/// game code before a fixed step, and state is written back by the step.
struct CharacterController {
    static constexpr std::string_view componentName = "CharacterController";
    static FieldHintTable fieldHints();

    // Settings.
    float radius = 0.3f;
    /// Standing height, caps included.
    float height = 1.8f;
    float skinWidth = 0.02f;
    /// Degrees from horizontal.
    float maxSlopeAngle = 45;
    float stepHeight = 0.35f;
    float gravityScale = 1;
    float jumpSpeed = 5.5f;
    /// Newtons; pushed as force × step length.
    float pushForce = 400;
    uint32_t collisionMask = 0xFFFFFFFFu;
    /// Below 1 counts as 1.
    int64_t maxIterations = 4;
    // Inputs and state.
    /// y is ignored.
    vec3 moveVelocity;
    bool jump = false;
    float verticalVelocity = 0;
    bool isGrounded = false;
    vec3 groundNormal{0, 1, 0};
    vec3 groundVelocity;
    bool isSliding = false;
    /// Not coded.
    std::optional<BodyID> groundBody;
    vec3 launchVelocity;
    float crouchHeight = 1;
    float crouchSpeedScale = 0.5f;
    bool grabLedges = false;
    /// 0 never climbs.
    float climbSpeed = 2;
    float mantleTime = 0.45f;
    bool crouch = false;
    bool grabLedge = false;
    bool mantle = false;
    bool drop = false;
    CharacterMode mode = CharacterMode::walking;
    bool isCrouching = false;
    vec3 ledgePoint;
    vec3 ledgeNormal;
    /// Not coded.
    std::optional<BodyID> ledgeBody;
    vec3 mantleFrom;
    vec3 mantleTo;
    float mantleProgress = 0;

    CharacterController() = default;
    explicit CharacterController(float radius, float height = 1.8f, float skinWidth = 0.02f,
                                 float maxSlopeAngle = 45, float stepHeight = 0.35f, float gravityScale = 1,
                                 float jumpSpeed = 5.5f, float pushForce = 400,
                                 uint32_t collisionMask = 0xFFFFFFFFu, int64_t maxIterations = 4)
        : radius(radius), height(height), skinWidth(skinWidth), maxSlopeAngle(maxSlopeAngle),
          stepHeight(stepHeight), gravityScale(gravityScale), jumpSpeed(jumpSpeed), pushForce(pushForce),
          collisionMask(collisionMask), maxIterations(maxIterations) {}

    /// The standing height, or the crouched one (never taller than standing
    /// nor shorter than a sphere).
    float currentHeight() const;
    /// The capsule of the current height.
    ColliderShape colliderShape() const;
    /// The capsule's centre above the feet.
    vec3 colliderOffset() const { return {0, currentHeight() / 2, 0}; }

    struct Hands {
        vec3 left, right;
        friend bool operator==(const Hands&, const Hands&) = default;
    };
    /// Where the hands go on the ledge or wall; none while walking.
    std::optional<Hands> handTargets() const;

    friend bool operator==(const CharacterController&, const CharacterController&) = default;

    /// Every key but the two body handles; any key may be missing on read.
    void encode(Encoder& encoder) const;
    static CharacterController decode(Decoder& decoder);
};

} // namespace quarn

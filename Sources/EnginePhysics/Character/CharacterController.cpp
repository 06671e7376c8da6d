/*
 * Holds what the character component can tell about itself without a physics world: mode names,
 * capsule size, hand positions, field hints and coding. The capsule and its offset both follow
 * from currentHeight, so a change of isCrouching alters them together.
 */
#include "EnginePhysics/Character/CharacterController.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EnginePhysics/World/PhysicsMath.h"

#include <algorithm>
#include <array>

namespace quarn {

namespace {

// Indexed by the enum's value, so the order must match CharacterMode; fromName turns the index
// back into a mode.
constexpr std::array<std::string_view, 4> modeNames{"walking", "hanging", "mantling", "climbing"};

} // namespace

std::string_view EnumText<CharacterMode>::name(CharacterMode mode) { return modeNames[size_t(mode)]; }

std::optional<CharacterMode> EnumText<CharacterMode>::fromName(std::string_view text) {
    for (size_t i = 0; i < modeNames.size(); ++i)
        if (modeNames[i] == text) return CharacterMode(i);
    return std::nullopt;
}

float CharacterController::currentHeight() const {
    if (!isCrouching) return height;
    // With the defaults this gives 1. A crouchHeight of 0.4 at radius 0.3 is raised to 0.6, the
    // height of a sphere, and the outer min keeps a crouch from being taller than standing.
    return std::min(height, std::max(crouchHeight, 2 * radius));
}

ColliderShape CharacterController::colliderShape() const {
    // The second argument is half the straight part between the caps: 1.8 / 2 - 0.3 = 0.6 when
    // standing with the defaults. A height under two radii gives 0 instead of a negative length.
    return ColliderShape::capsule(radius, std::max(currentHeight() / 2 - radius, 0.0f));
}

std::optional<CharacterController::Hands> CharacterController::handTargets() const {
    // A near-zero normal has no sideways direction to normalize.
    if (mode == CharacterMode::walking || lengthSquared(ledgeNormal) <= 1e-6f) return std::nullopt;
    const vec3& n = ledgeNormal;
    // The normal turned a quarter about y: (0, 0, 1) gives (1, 0, 0), which is to the right of a
    // character facing the wall.
    vec3 side = normalize(vec3(n.z, 0, -n.x));
    // Radius 0.3 puts each hand 0.24 from the grip point; below radius 0.15 the 0.12 minimum takes
    // over.
    float w = std::max(0.8f * radius, 0.12f);
    return Hands{ledgePoint - side * w, ledgePoint + side * w};
}

FieldHintTable CharacterController::fieldHints() {
    return {
        {"radius", rangeHints(0.05, 2, 0.01)},
        {"height", rangeHints(0.2, 4, 0.01, "Total, caps included; the entity origin is at the feet")},
        {"skinWidth", rangeHints(0.001, 0.2, 0.001, "Gap kept to surfaces")},
        {"maxSlopeAngle", rangeHints(0, 89, 1, "Degrees; steeper ground can't be walked on and slides the character down")},
        {"stepHeight", rangeHints(0, 2, 0.01, "Highest stair stepped up; the drop it stays on the ground over")},
        {"gravityScale", rangeHints(-10, 10, 0.1)},
        {"jumpSpeed", rangeHints(0, 30, 0.1)},
        {"pushForce", rangeHints(0, 100000, 10, "N applied to dynamic bodies it walks into")},
        {"collisionMask", tipHints("Layers it collides with")},
        {"maxIterations", rangeHints(1, 8, 1)},
        {"moveVelocity", tipHints("Wanted m/s in world space (y ignored); set by game code")},
        {"jump", tipHints("Jump on the next step if grounded; cleared by the step")},
        {"verticalVelocity", tipHints("Written by the controller")},
        {"crouchHeight", rangeHints(0.2, 4, 0.01, "Capsule height while crouching (total, caps included)")},
        {"crouchSpeedScale", rangeHints(0, 1, 0.05, "Walking speed multiplier while crouching")},
        {"grabLedges", tipHints("Catch ledges automatically while falling toward them")},
        {"climbSpeed", rangeHints(0, 20, 0.1, "m/s on climbable surfaces (0: never climbs)")},
        {"mantleTime", rangeHints(0.05, 3, 0.05, "Seconds to pull up onto a ledge")},
        {"crouch", tipHints("Crouch while set; stands up when cleared and there is room")},
        {"grabLedge", tipHints("Grab a ledge within reach on the next step; cleared by the step")},
        {"mantle", tipHints("Pull up onto the ledge it hangs from (or a low wall in front); cleared by the step")},
        {"drop", tipHints("Let go of a ledge or climbing surface; cleared by the step")},
        {"mode", tipHints("Written by the controller: walking, hanging, mantling or climbing")},
        {"isCrouching", tipHints("Written by the controller")},
    };
}

// One list of the coded fields keeps the writer and the reader in step.
#define QUARN_CHARACTER_FIELDS(X)                                                                                     \
    X(radius) X(height) X(skinWidth) X(maxSlopeAngle) X(stepHeight) X(gravityScale) X(jumpSpeed) X(pushForce)        \
    X(collisionMask) X(maxIterations) X(moveVelocity) X(jump) X(verticalVelocity) X(isGrounded) X(groundNormal)       \
    X(groundVelocity) X(isSliding) X(launchVelocity) X(crouchHeight) X(crouchSpeedScale) X(grabLedges) X(climbSpeed) \
    X(mantleTime) X(crouch) X(grabLedge) X(mantle) X(drop) X(mode) X(isCrouching) X(ledgePoint) X(ledgeNormal)       \
    X(mantleFrom) X(mantleTo) X(mantleProgress)

void CharacterController::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
// The key is the field's own name, so renaming a field changes the coded format.
#define QUARN_WRITE(field) c.encode(field, #field);
    QUARN_CHARACTER_FIELDS(QUARN_WRITE)
#undef QUARN_WRITE
}

// A missing key leaves the default that `out` was built with. The body handles stay empty, so a
// decoded character is not carried by its ground until a step finds that body again.
CharacterController CharacterController::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    CharacterController out;
#define QUARN_READ(field)                                                                                             \
    if (auto value = c.decodeIfPresent<decltype(out.field)>(#field)) out.field = *value;
    QUARN_CHARACTER_FIELDS(QUARN_READ)
#undef QUARN_READ
    return out;
}

#undef QUARN_CHARACTER_FIELDS

} // namespace quarn

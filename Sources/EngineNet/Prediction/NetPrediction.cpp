/*
 * Predicts the local character ahead of the server, corrects it when server states arrive, and
 * holds the byte forms of inputs and controllers that both ends rely on. step() runs once per
 * local input: it rounds the input to its wire precision, calls reconcile(), sends the input,
 * moves the character and writes the result to the client's world. reconcile() restarts from the
 * newest server state and replays the inputs in history_ that the server hasn't acknowledged.
 * applyCharacterInput() makes the matching authoritative move with the same rounding, so both ends
 * compute from equal inputs.
 */
#include "EngineNet/Prediction/NetPrediction.h"

#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineNet/Replication/NetClient.h"
#include "EngineNet/State/QuantizedTransform.h"
#include "EngineNet/Wire/ByteReader.h"
#include "EngineNet/Wire/ByteWriter.h"
#include "EngineNet/Wire/NetError.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quarn {

namespace {

constexpr int64_t inputUnitLimit = 32767;
// Exclusive bound on the magnitude of maxIterations: the encoder clamps to one less and the
// decoder refuses values from here up, so both sides of a link must agree on it.
constexpr uint64_t controllerIterationLimit = 1048576;

// These bits are the wire layout of the state byte. The decoder refuses values above 15, the sum
// of the four, so a new bit must raise that bound too.
enum ControllerStateBit : uint8_t { stateJump = 1, stateGrounded = 2, stateSliding = 4, stateClimbing = 8 };
enum ControllerClimbBit : uint8_t {
    climbGrabLedges = 1,
    climbCrouch = 2,
    climbGrabLedge = 4,
    climbMantle = 8,
    climbDrop = 16,
    climbIsCrouching = 32,
};

// Clamping happens in 64 bits, before the narrowing cast, so large values saturate instead of
// wrapping: 0.7071 gives 707, and 50 gives 50000, then 32767.
int16_t inputThousandths(float value) {
    const int64_t units = roundToInt64(double(value) * 1000.0).value_or(0);
    return int16_t(std::clamp(units, -inputUnitLimit, inputUnitLimit));
}

void putControllerFloat(ByteWriter& w, float v) { w.little(std::bit_cast<uint32_t>(v)); }
void putControllerVector(ByteWriter& w, const vec3& v) {
    putControllerFloat(w, v.x);
    putControllerFloat(w, v.y);
    putControllerFloat(w, v.z);
}
float takeControllerFloat(ByteReader& r) { return std::bit_cast<float>(r.little32()); }
vec3 takeControllerVector(ByteReader& r) {
    const float x = takeControllerFloat(r);
    const float y = takeControllerFloat(r);
    return {x, y, takeControllerFloat(r)};
}

// The comparison is exact, and a NaN never equals anything, so it forces the climbing section to
// be sent. A climbing field missing from this list would be lost whenever the others hold their
// defaults.
bool climbingIsDefault(const CharacterController& c) {
    const CharacterController d;
    return c.crouchHeight == d.crouchHeight && c.crouchSpeedScale == d.crouchSpeedScale &&
           c.climbSpeed == d.climbSpeed && c.mantleTime == d.mantleTime && c.mantleProgress == d.mantleProgress &&
           c.ledgePoint == d.ledgePoint && c.ledgeNormal == d.ledgeNormal && c.mantleFrom == d.mantleFrom &&
           c.mantleTo == d.mantleTo && c.mode == d.mode && c.grabLedges == d.grabLedges && c.crouch == d.crouch &&
           c.grabLedge == d.grabLedge && c.mantle == d.mantle && c.drop == d.drop && c.isCrouching == d.isCrouching;
}

/// Every number of the controller is finite, so it may enter the prediction.
bool controllerIsFinite(const CharacterController& c) {
    // Floats are decoded as raw bits, so NaN and infinity can arrive in any of them. The integer
    // fields need no check, but a new float field must be listed here.
    const float scalars[] = {c.radius,        c.height,      c.skinWidth,        c.maxSlopeAngle, c.stepHeight,
                             c.gravityScale,  c.jumpSpeed,   c.pushForce,        c.verticalVelocity,
                             c.crouchHeight,  c.climbSpeed,  c.crouchSpeedScale, c.mantleTime,    c.mantleProgress};
    for (float v : scalars)
        if (!std::isfinite(v)) return false;
    for (const vec3* v : {&c.moveVelocity, &c.groundNormal, &c.groundVelocity, &c.launchVelocity, &c.ledgePoint,
                          &c.ledgeNormal, &c.mantleFrom, &c.mantleTo})
        if (!isFinite(*v)) return false;
    return true;
}

} // namespace

// MARK: Input

NetCharacterInput::NetCharacterInput(std::span<const uint8_t> bytes) {
    ByteReader r(bytes);
    const uint8_t flags = r.byte();
    if (flags > 1) throw NetError::malformed("input flags");
    const int16_t x = int16_t(r.little16());
    const int16_t y = int16_t(r.little16());
    if (!r.atEnd()) throw NetError::malformed("trailing bytes");
    move = {float(x) / 1000.0f, float(y) / 1000.0f};
    jump = flags == 1;
}

std::vector<uint8_t> NetCharacterInput::encoded() const {
    ByteWriter w;
    w.bytes.reserve(wireSize);
    w.byte(jump ? 1 : 0);
    w.little(uint16_t(inputThousandths(move.x)));
    w.little(uint16_t(inputThousandths(move.y)));
    return std::move(w.bytes);
}

NetCharacterInput NetCharacterInput::quantized() const {
    try {
        // Going through the real encoder and decoder keeps the rounding identical to the wire by
        // construction. encoded() writes a 0 or 1 flag and five bytes, which the decoder accepts,
        // so the catch is only a fallback.
        return NetCharacterInput(std::span<const uint8_t>(encoded()));
    } catch (const NetError&) {
        return {};
    }
}

void NetCharacterInput::apply(CharacterController& controller) const {
    controller.moveVelocity = {move.x, 0, move.y};
    controller.jump = jump;
}

void applyCharacterInput(PhysicsWorld& physics, const NetCharacterInput& input, Entity entity, World& world,
                         float dt) {
    std::optional<CharacterController> controller = world.get<CharacterController>(entity);
    std::optional<Transform> transform = world.get<Transform>(entity);
    if (!controller || !transform) return;
    // An input that came off the wire passes through unchanged (0.707 to 707 to 0.707), while one
    // built locally gets the same rounding as a sent one.
    input.quantized().apply(*controller);
    const vec3 position = physics.moveCharacter(*controller, transform->position, dt, physics.body(entity));
    world.add(Transform(position, transform->rotation, transform->scale), entity);
    world.add(std::move(*controller), entity);
}

// MARK: Controller compact form

std::vector<uint8_t> netEncodedCharacterController(const CharacterController& c) {
    const bool climbing = !climbingIsDefault(c);
    ByteWriter w;
    w.bytes.reserve(climbing ? 160 : 96);
    for (float v : {c.radius, c.height, c.skinWidth, c.maxSlopeAngle, c.stepHeight, c.gravityScale, c.jumpSpeed,
                    c.pushForce})
        putControllerFloat(w, v);
    w.varint64(c.collisionMask);
    // Held to what the reader takes; any count below 1 sweeps once, and no
    // slide ever needs a million sweeps, so the move stays the same.
    const int64_t iterationLimit = int64_t(controllerIterationLimit) - 1;
    w.varint64(zigzagEncoded(std::clamp(c.maxIterations, -iterationLimit, iterationLimit)));
    for (const vec3* v : {&c.moveVelocity, &c.groundNormal, &c.groundVelocity, &c.launchVelocity})
        putControllerVector(w, *v);
    putControllerFloat(w, c.verticalVelocity);
    w.byte(uint8_t((c.jump ? stateJump : 0) | (c.isGrounded ? stateGrounded : 0) | (c.isSliding ? stateSliding : 0) |
                   (climbing ? stateClimbing : 0)));
    if (!climbing) return std::move(w.bytes);
    for (float v : {c.crouchHeight, c.crouchSpeedScale, c.climbSpeed, c.mantleTime, c.mantleProgress})
        putControllerFloat(w, v);
    for (const vec3* v : {&c.ledgePoint, &c.ledgeNormal, &c.mantleFrom, &c.mantleTo}) putControllerVector(w, *v);
    w.byte(uint8_t(c.mode));
    w.byte(uint8_t((c.grabLedges ? climbGrabLedges : 0) | (c.crouch ? climbCrouch : 0) |
                   (c.grabLedge ? climbGrabLedge : 0) | (c.mantle ? climbMantle : 0) | (c.drop ? climbDrop : 0) |
                   (c.isCrouching ? climbIsCrouching : 0)));
    return std::move(w.bytes);
}

CharacterController netDecodedCharacterController(std::span<const uint8_t> bytes) {
    // Reads follow the encoder's write order exactly, since the bytes carry no field names. Floats
    // are not checked here; reconcile() does that with controllerIsFinite().
    ByteReader r(bytes);
    CharacterController c;
    for (float* v : {&c.radius, &c.height, &c.skinWidth, &c.maxSlopeAngle, &c.stepHeight, &c.gravityScale,
                     &c.jumpSpeed, &c.pushForce})
        *v = takeControllerFloat(r);
    const uint64_t mask = r.varint64();
    if (mask > 0xFFFFFFFFu) throw NetError::malformed("collision mask");
    c.collisionMask = uint32_t(mask);
    // The magnitude of a zigzag value, without overflow at the 64-bit ends.
    const uint64_t iterations = r.varint64();
    // For example 9 has magnitude 4 + 1 = 5, 2097150 gives 1048575 and passes, and 2097151 gives
    // 1048576 and is refused.
    if ((iterations >> 1) + (iterations & 1) >= controllerIterationLimit) throw NetError::malformed("iterations");
    c.maxIterations = zigzagDecoded(iterations);
    for (vec3* v : {&c.moveVelocity, &c.groundNormal, &c.groundVelocity, &c.launchVelocity})
        *v = takeControllerVector(r);
    c.verticalVelocity = takeControllerFloat(r);
    const uint8_t state = r.byte();
    if (state > 15) throw NetError::malformed("character flags");
    c.jump = state & stateJump;
    c.isGrounded = state & stateGrounded;
    c.isSliding = state & stateSliding;
    if (state & stateClimbing) {
        for (float* v : {&c.crouchHeight, &c.crouchSpeedScale, &c.climbSpeed, &c.mantleTime, &c.mantleProgress})
            *v = takeControllerFloat(r);
        for (vec3* v : {&c.ledgePoint, &c.ledgeNormal, &c.mantleFrom, &c.mantleTo}) *v = takeControllerVector(r);
        const uint8_t mode = r.byte();
        if (mode >= 4) throw NetError::malformed("character mode");
        c.mode = CharacterMode(mode);
        const uint8_t climb = r.byte();
        if (climb > 63) throw NetError::malformed("character flags");
        c.grabLedges = climb & climbGrabLedges;
        c.crouch = climb & climbCrouch;
        c.grabLedge = climb & climbGrabLedge;
        c.mantle = climb & climbMantle;
        c.drop = climb & climbDrop;
        c.isCrouching = climb & climbIsCrouching;
    }
    if (!r.atEnd()) throw NetError::malformed("character trailing bytes");
    return c;
}

// MARK: Prediction

NetCharacterPrediction::NetCharacterPrediction(NetClient& client, PhysicsWorld& physics, EntityID entityID, float dt)
    : client_(&client), physics_(&physics), entityID_(entityID), dt_(std::isfinite(dt) && dt > 0 ? dt : 0) {
    assertMainThread("NetCharacterPrediction");
    // Membership makes NetClient::apply() leave this entity's predicted components alone once it
    // has been created, so replicated values don't overwrite the prediction.
    client.predictedEntities.insert(entityID);
}

void NetCharacterPrediction::setSmoothing(float seconds) {
    if (std::isfinite(seconds) && seconds >= 0) smoothing_ = seconds;
}

uint32_t NetCharacterPrediction::step(const NetCharacterInput& input) {
    const NetCharacterInput q = input.quantized();
    // Must run before the new input joins history_: otherwise a replay would already include it
    // and the move below would apply it a second time.
    reconcile();
    const uint32_t sequence = client_->sendInput(q.encoded());
    history_.push_back({sequence, q});
    // Until a usable server state has arrived there is nothing to move. The input is still sent
    // and remembered, so the first reconcile replays it if it is unacknowledged by then.
    if (controller_ && position_) {
        q.apply(*controller_);
        position_ = physics_->predictCharacter(*controller_, *position_, dt_, std::nullopt);
    }
    // Exponential decay: with dt_ 0.016 and smoothing_ 0.1 the factor is exp(-0.16), so about 85%
    // of the offset stays after one step. The lower bound avoids dividing by zero when smoothing
    // is 0.
    displayOffset_ *= std::exp(-dt_ / std::max(smoothing_, 0.001f));
    if (dot(displayOffset_, displayOffset_) < 1e-10f) displayOffset_ = vec3();
    writeToWorld();
    return sequence;
}

void NetCharacterPrediction::reconcile() {
    assertMainThread("NetCharacterPrediction.reconcile");
    const std::optional<NetReceivedEntity> newest = client_->newestState(entityID_);
    if (!newest || reconciledTick_ == newest->tick) return;
    auto transformBytes = newest->components.find(std::string(Transform::componentName));
    auto controllerBytes = newest->components.find(std::string(CharacterController::componentName));
    if (transformBytes == newest->components.end() || controllerBytes == newest->components.end()) return;
    vec3 replayed;
    CharacterController controller;
    // Decoding goes into locals, and reconciledTick_ is set only after every check, so a bad state
    // leaves the prediction as it was.
    try {
        replayed = QuantizedTransform(std::span<const uint8_t>(transformBytes->second)).transform().position;
        controller = netDecodedCharacterController(controllerBytes->second);
    } catch (const NetError&) {
        return;
    }
    // A server state that is not finite would poison every later step; it
    // is waited out like one that does not decode.
    if (!isFinite(replayed) || !controllerIsFinite(controller)) return;

    reconciledTick_ = newest->tick;
    const uint32_t acknowledged = newest->inputAck;
    // Acknowledgement is cumulative: with 7, 8 and 9 stored and 8 acknowledged, only 9 is
    // replayed.
    std::erase_if(history_, [&](const Sent& sent) { return sent.sequence <= acknowledged; });
    for (const Sent& sent : history_) {
        // The replay runs on the server's controller, so vertical velocity, grounding and the rest
        // restart from its values, not from the mispredicted ones.
        sent.input.apply(controller);
        replayed = physics_->predictCharacter(controller, replayed, dt_, std::nullopt);
    }
    stats_.reconciliations += 1;
    stats_.replayedSteps += int64_t(history_.size());
    if (position_) {
        const float error = length(*position_ - replayed);
        stats_.lastError = error;
        stats_.maxError = std::max(stats_.maxError, error);
        if (error > correctionThreshold) {
            stats_.corrections += 1;
            // Keeps the drawn position still at the moment of correction: predicted x 5.00 and
            // replayed 4.90 add 0.10, and 4.90 + 0.10 is drawn at 5.00. Adding, not assigning,
            // keeps what is left of earlier corrections.
            displayOffset_ += *position_ - replayed;
        }
    }
    position_ = replayed;
    controller_ = std::move(controller);
}

void NetCharacterPrediction::writeToWorld() {
    if (!position_ || !controller_ || !client_->world()) return;
    World& world = *client_->world();
    const std::optional<Entity> entity = world.entity(entityID_);
    if (!entity || !world.isAlive(*entity)) return;
    const std::optional<Transform> current = world.get<Transform>(*entity);
    const Quat rotation = current ? current->rotation : Quat::identity;
    const vec3 scale = current ? current->scale : vec3(1);
    // The offset goes only into the drawn transform. position_ stays without it, so it never feeds
    // into the next physics step or the next error.
    world.add(Transform(*position_ + displayOffset_, rotation, scale), *entity);
    world.add(*controller_, *entity);
}

} // namespace quarn

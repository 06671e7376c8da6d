#pragma once
#include "EngineCore/Math/Vector.h"
#include "EnginePhysics/Character/CharacterController.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/EntityID.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quarn {

class NetClient;
class PhysicsWorld;
class World;

/// One step of character input: a planar move and a jump. On the wire it is
/// five bytes: the jump byte (0 or 1), then x and y in thousandths as signed
/// 16-bit little-endian values (rounded half away from zero, held to
/// ±32767, a non-finite value sent as 0).
struct NetCharacterInput {
    static constexpr std::size_t wireSize = 5;

    /// Wanted planar velocity: x goes to the controller's x axis, y to its z axis.
    vec2 move;
    bool jump = false;

    NetCharacterInput() = default;
    NetCharacterInput(vec2 move, bool jump) : move(move), jump(jump) {}
    /// Throws NetError: "truncated", "input flags", "trailing bytes".
    explicit NetCharacterInput(std::span<const uint8_t> bytes);

    std::vector<uint8_t> encoded() const;
    /// Exactly what the server reads back from `encoded()`.
    NetCharacterInput quantized() const;
    /// Sets the controller's wanted velocity to (move x, 0, move y) and its jump.
    void apply(CharacterController& controller) const;

    bool operator==(const NetCharacterInput& o) const { return move == o.move && jump == o.jump; }
};

/// The server's move of one character by one received input: the quantized
/// input goes into the entity's controller, the character moves one step
/// with its side effects (pushing bodies), and the position and controller
/// are written back. Entities without a controller or a transform are left alone.
void applyCharacterInput(PhysicsWorld& physics, const NetCharacterInput& input, Entity entity, World& world, float dt);

/// The controller's compact wire form: the settings and state, the climbing
/// section only when some field of it differs from a default controller.
/// The body handles are never sent; they name bodies of one physics world.
/// `maxIterations` is written held to ±1,048,575, what the reader takes.
std::vector<uint8_t> netEncodedCharacterController(const CharacterController& controller);
/// Fields not carried keep a default controller's values. Throws NetError:
/// "truncated", "varint", "collision mask", "iterations", "character flags",
/// "character mode", "character trailing bytes".
CharacterController netDecodedCharacterController(std::span<const uint8_t> bytes);

/// Moves the client's own character at once from local input and keeps it
/// consistent with the server: unconfirmed inputs are remembered, every new
/// server state is reconciled by replaying them from the server's position,
/// and the visible correction decays over `smoothing` seconds.
///
/// Replicated positions arrive quantized to 1/1024 m, so even a perfect link
/// shows corrections of up to half a millimetre per axis, above the 1e-4 m
/// threshold; a game that wants none replicates the entity's transform with
/// `Replicated.transform` set to exact.
///
/// The client and the physics world must outlive the predictor. Main thread only.
class NetCharacterPrediction {
public:
    struct Stats {
        int64_t reconciliations = 0;
        int64_t corrections = 0;
        int64_t replayedSteps = 0;
        /// Metres.
        float lastError = 0;
        float maxError = 0;
        bool operator==(const Stats&) const = default;
    };
    struct Sent {
        uint32_t sequence = 0;
        NetCharacterInput input;
        bool operator==(const Sent&) const = default;
    };
    /// Errors at or below this many metres are not corrected.
    static constexpr float correctionThreshold = 1e-4f;

    /// Adds `entityID` to the client's predicted entities. A `dt` that is not
    /// a finite positive number predicts no motion.
    NetCharacterPrediction(NetClient& client, PhysicsWorld& physics, EntityID entityID, float dt);

    /// One local input: reconciles, sends it, predicts one step and writes
    /// the result to the client's world; returns the input's sequence.
    uint32_t step(const NetCharacterInput& input);
    /// Reconciles with the newest buffered server state, once per state.
    void reconcile();

    NetClient& client() const { return *client_; }
    PhysicsWorld& physics() const { return *physics_; }
    const EntityID& entityID() const { return entityID_; }
    float dt() const { return dt_; }
    /// Seconds over which a correction decays (at least 1 ms is used).
    float smoothing() const { return smoothing_; }
    /// A value that is not finite, or below 0, is refused (the old one stays).
    void setSmoothing(float seconds);
    const Stats& stats() const { return stats_; }
    const std::optional<vec3>& position() const { return position_; }
    const std::optional<CharacterController>& controller() const { return controller_; }
    const vec3& displayOffset() const { return displayOffset_; }
    /// Inputs sent and not yet confirmed by the server, oldest first.
    const std::vector<Sent>& history() const { return history_; }
    std::optional<uint32_t> reconciledTick() const { return reconciledTick_; }

private:
    NetClient* client_;
    PhysicsWorld* physics_;
    EntityID entityID_;
    float dt_;
    float smoothing_ = 0.1f;
    Stats stats_;
    std::optional<vec3> position_;
    std::optional<CharacterController> controller_;
    vec3 displayOffset_;
    std::vector<Sent> history_;
    std::optional<uint32_t> reconciledTick_;

    void writeToWorld();
};

} // namespace quarn

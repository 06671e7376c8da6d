#pragma once
#include "Duskmere/GameData/Tile.h"
#include "Duskmere/World/KnightModel.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quarn {
class World;
}

namespace duskmere {

class DuskmereGame;
class Level;
class ShieldProjectile;

/// The knight the user steers: its states, buffered presses, aim, movement
/// with collision in short sub-steps, the dash, falls into pits and water
/// with the return to safe ground, damage, knockback, death and its drawing.
/// The sword swing and the shield and grapple join it in place.
class Player {
public:
    enum class State { normal, attack, dash, grappleFire, grapplePull, hurt, dead, falling, pickup, rest, interact, locked };
    enum class AttackPhase { windup, active, recovery };

    /// The case's name, as debug text shows it.
    static std::string_view stateName(State state);
    /// Exactly one of the twelve names; none otherwise.
    static std::optional<State> stateNamed(std::string_view text);

    /// Needs the game's visual and data.
    explicit Player(DuskmereGame& game);

    KnightModel model;
    quarn::vec3 position{0, 0, 0};
    quarn::vec3 prevPosition{0, 0, 0};
    quarn::vec3 renderPosition{0, 0, 0};
    /// On the ground plane: x, then z.
    quarn::vec2 velocity{0, 0};
    /// The body's yaw; 0 faces +z.
    float facing = 0;
    quarn::vec2 aimDirection{0, 1};
    State state = State::normal;
    /// Seconds since the last grapple started.
    float stateTime = 0;
    /// Half hearts.
    int64_t health = 0;
    float iframes = 0;
    float hurtTimer = 0;
    int64_t comboIndex = 0;
    AttackPhase attackPhase = AttackPhase::windup;
    float attackTimer = 0;
    float comboWindow = 0;
    bool queuedAttack = false;
    std::unordered_set<int64_t> swingHits;
    int64_t swingID = 0;
    float dashTimer = 0;
    float dashCooldown = 0;
    quarn::vec2 dashDir{0, 1};
    /// The shield while it is in flight; none while held.
    std::shared_ptr<ShieldProjectile> shield;
    float throwAnim = 0;
    float catchAnim = 0;
    std::optional<Tile> grappleTarget;
    /// Seconds until the next grapple may fire.
    float grappleCooldown = 0;
    float vineLength = 0;
    float grappleFizzle = 0;
    /// The grapple ring the knight would reach; the level lights it.
    std::optional<Tile> highlightedRing;
    std::optional<quarn::Entity> vine;
    std::vector<quarn::Entity> vineLeaves;
    /// Where a fall returns the knight.
    Tile safeTile;
    float safeTimer = 0;
    float fallTimer = 0;
    KnightModel::Anim anim = KnightModel::Anim::idle;
    float animTime = 0;
    float animLength = 1;
    float runPhase = 0;
    float footstepClock = 0;
    float deathTimer = 0;
    float lowHealthClock = 0;
    float lockTimer = 0;
    /// Run once when a lock state ends.
    std::function<void()> onLockEnd;
    float radius = 0.4f;
    int64_t nextComboIndex = 0;
    quarn::vec2 prevGrappleStart{0, 0};

    /// While iframes run or in a dash, a grapple pull, death or a fall.
    bool invulnerable() const;

    /// Stands the knight on the centre of a tile, calm and free.
    void place(Tile tile, DuskmereGame& game);
    /// Removes the knight's entities from the world.
    void despawn(quarn::World& world);
    /// One fixed step.
    void step(float dt, DuskmereGame& game, Level& level);
    /// Draws the knight between the last two steps and poses it.
    void syncVisuals(float alpha, float dt, DuskmereGame& game);
    /// Damage in half hearts, from a ground point when given; whether it
    /// landed.
    bool hurt(int64_t amount, std::optional<quarn::vec2> from, DuskmereGame& game);

    void updateAim(DuskmereGame& game);
    void move(float dt, float speedMult, DuskmereGame& game, Level& level);
    void startDash(DuskmereGame& game);
    void stepDash(float dt, DuskmereGame& game, Level& level);
    void startFall(DuskmereGame& game, Level& level);
    void finishFall(DuskmereGame& game, Level& level);
    void die(DuskmereGame& game);
    void footstep(DuskmereGame& game);
    /// Begins swing `index` of the combo toward the aim.
    void startAttack(int64_t index, DuskmereGame& game);
    /// One fixed step of the running swing: buffering, lunge, steering and
    /// its phases, chaining into the next swing.
    void stepAttack(float dt, DuskmereGame& game, Level& level);
    /// Throws the shield along the aim; none may be in flight.
    void throwShield(DuskmereGame& game, Level& level);
    /// Steps a shield in flight and takes it back when it is caught.
    void stepShield(float dt, DuskmereGame& game, Level& level);
    /// The grapple ring the aim picks: within range and the aim's cone, in
    /// sight, lowest 0.05 × distance + 4 × angle; none without one.
    std::optional<Tile> bestGrappleTarget(DuskmereGame& game, const Level& level) const;
    /// Fires the vine at the best ring, or fizzles and starts the cooldown.
    void tryGrapple(DuskmereGame& game, Level& level);
    /// The vine's flight and the pull to the ring in an arc.
    void stepGrapple(float dt, DuskmereGame& game, Level& level);
    /// Stretches the vine and its leaves from the hand to the ring while a
    /// grapple runs; hides them otherwise.
    void updateVine(DuskmereGame& game);
    /// The swing's windup, active and recovery time; 0 outside the combo.
    static float comboLength(const DuskmereGame& game, int64_t index);

    /// A digest of the simulated state, equal across runs of the same input.
    uint64_t stateHash() const;

private:
    void setAnim(KnightModel::Anim next, float length);
    /// Moves along the ground by `delta` in sub-steps of at most 0.15 m.
    void slide(const quarn::vec2& delta, Level& level);
    void hideVine(quarn::World& world) const;
};

/// The rotation turning +y onto the unit direction.
quarn::Quat rotationFromY(const quarn::vec3& to);

} // namespace duskmere

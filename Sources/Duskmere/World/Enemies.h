#pragma once
#include "Duskmere/GameData/Tile.h"
#include "Duskmere/World/RNG.h"
#include "Duskmere/World/Visual.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/World/Entity.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace duskmere {

class DuskmereGame;
class Level;
class Player;
struct Tuning;

/// One of the map's ordinary enemies: the moss slime and its minis, the
/// flying wisp, the burrowing thorn archer and the armoured stone sentinel.
/// Shared by the level's list, arena waves and room-clear groups. Tuning is
/// read from the game's data at each use, never cached.
class Enemy {
public:
    enum class Kind : uint8_t { slime, mini, wisp, archer, sentinel };
    enum class State : uint8_t {
        idle,
        hop,
        hurt,
        wander,
        circle,
        telegraph,
        swoop,
        hidden,
        emerge,
        aim,
        windup,
        burrow,
        dormant,
        rise,
        walk,
        slamTelegraph,
        slam,
        recovery,
        stunned,
        spawning,
        dying,
    };
    enum class HitResult : uint8_t { immune, hit, deflected, killed };

    static std::string_view kindName(Kind kind);
    static std::optional<Kind> kindNamed(std::string_view text);
    static std::string_view stateName(State state);
    static std::optional<State> stateNamed(std::string_view text);
    /// The kind a map or arena character places: s, m, w, a, g; none for any
    /// other.
    static std::optional<Kind> kindForCode(char code);
    /// The state a stun returns to and `spawning` ends in.
    static State resumeStateOf(Kind kind);

    /// Spawns the root and the model in the game's world; ids come from the
    /// level's counter.
    Enemy(Kind kind, int64_t id, const quarn::vec3& at, DuskmereGame& game);

    Kind kind;
    int64_t id;
    quarn::vec3 pos{0, 0, 0};
    quarn::vec3 prev{0, 0, 0};
    /// The wisp's unit swoop direction.
    quarn::vec2 vel{0, 0};
    /// Knockback in m/s, decaying.
    quarn::vec2 knock{0, 0};
    float facing = 0;
    int64_t hp = 0;
    State state = State::idle;
    float stateTime = 0;
    /// Set once the knight is noticed; never cleared.
    bool aggro = false;
    bool dead = false;
    float stun = 0;
    float flash = 0;
    float dyingTime = 0;
    State resumeState = State::idle;
    quarn::vec3 spawn{0, 0, 0};
    float radius = 0;
    /// Hop interval, swoop cooldown or fire interval by kind.
    float timer = 0;
    /// Swoop aim, resurface point or slam centre.
    quarn::vec2 target{0, 0};
    quarn::vec2 swoopFrom{0, 0};
    float swoopLength = 0;
    quarn::vec3 hopFrom{0, 0, 0};
    quarn::vec3 hopTo{0, 0, 0};
    std::vector<Tile> path;
    float replan = 0;
    Tile lastPlayerTile{-1, -1};
    /// The wisp's flight height, the slime's hop arc.
    float height = 0;
    RNG rng;
    /// The slime's hop clock (0.35 or more: resting); the sentinel's
    /// footstep clock.
    float stepClock = 0;
    float noise = 0;
    bool hitThisSlam = false;
    quarn::Entity root;
    quarn::Entity body;
    ModelInstance model;
    bool flashShown = false;
    /// What the frame last made visible of the body and the warning disc,
    /// so a steady frame writes neither.
    bool bodyShown = true;
    bool discShown = false;
    std::unordered_map<std::string, quarn::Entity> joints;
    /// The joints again by their place in the animation's list, so a frame's
    /// pose looks nothing up by name.
    std::array<std::optional<quarn::Entity>, 16> jointSlots;
    std::optional<quarn::Entity> telegraphDisc;

    /// Dead, spawning, dying, or an archer below ground.
    bool invulnerable() const;
    /// "<kind>: <state>", with " (idle)" before the knight is noticed.
    std::string stateName() const;
    quarn::vec2 ground() const { return {pos.x, pos.z}; }

    /// Whether the knight is noticed: within the kind's radius and in sight
    /// over opaque tiles, or noticed before.
    bool checkAggro(const Player& player, const Level& level, const DuskmereGame& game);
    /// The unit direction toward the knight along a tile path replanned
    /// every 0.5 s or when the knight changes tile.
    quarn::vec2 chase(const Player& player, const Level& level, float dt);
    /// Whether a tile blocks a walker (outside, solid or hazard) or a flyer
    /// (outside or solid).
    static bool groundMove(const Level& level, int64_t x, int64_t y);
    static bool flyMove(const Level& level, int64_t x, int64_t y);
    /// Moves by `delta` on the ground plane in sub-steps of at most 0.15 m
    /// with the enemy's blocking rule; y is kept.
    void moveBy(quarn::vec2 delta, const Level& level);

    /// One fixed step: timers, dying, spawning, knockback, stun, the kind's
    /// own step and contact damage.
    void step(float dt, DuskmereGame& game, Level& level, Player& player);
    /// Damage from the knight's sword or thrown shield at `from`.
    HitResult takeHit(int64_t damage, float knockback, quarn::vec2 from, bool shield, DuskmereGame& game,
                      Level& level);
    /// The puff, drops and the slime's split; the level despawns the root.
    void die(DuskmereGame& game, Level& level);

    void stepSlime(float dt, DuskmereGame& game, Level& level, const Player& player);
    void stepWisp(float dt, DuskmereGame& game, Level& level, const Player& player);
    void stepArcher(float dt, DuskmereGame& game, Level& level, const Player& player);
    void stepSentinel(float dt, DuskmereGame& game, Level& level, Player& player);
    /// The archer's next resurface point: a free, open tile in sight of the
    /// knight and away from it and other enemies; its own tile without one.
    Tile pickResurfaceTile(const Player& player, const Level& level, const DuskmereGame& game);
    /// Looses a thorn toward the knight.
    void fire(DuskmereGame& game, Level& level, const Player& player);

    /// Spawns the kind's model under the root, finds its joints and the
    /// sentinel's warning disc.
    void buildModel(Visual* visual, DuskmereGame& game);
    /// Poses the model for the frame from the simulated state; never changes
    /// that state.
    void sync(float dt, DuskmereGame& game, Level& level);

    /// A digest of the simulated fields, equal across runs of the same input.
    uint64_t stateHash() const;

private:
    void enter(State next) {
        state = next;
        stateTime = 0;
    }
    /// A draw in [lo, hi) from the wisp's cooldown, falling back on a short
    /// list.
    float swoopCooldown(DuskmereGame& game);
};

/// The length of a ground-plane vector.
inline float groundLength(quarn::vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

/// The game's tuning, or an all-zero one without data.
const Tuning& enemyTuning(const DuskmereGame& game);

/// The fields every kind's tuning record has.
struct EnemyCommon {
    int64_t hp = 0;
    float radius = 0;
    float aggro = 0;
    int64_t contact = 0;
    const std::vector<int64_t>* shards = nullptr;
};
EnemyCommon enemyCommon(const DuskmereGame& game, Enemy::Kind kind);

/// A one-shot on the effects bus at `at` with the manager's pitch spread.
void playEnemySound(DuskmereGame& game, std::string_view name, const quarn::vec3& at, float volume);

} // namespace duskmere

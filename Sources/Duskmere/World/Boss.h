#pragma once
#include "Duskmere/GameData/Tile.h"
#include "Duskmere/GameData/Tuning.h"
#include "Duskmere/World/RNG.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace duskmere {

class DuskmereGame;
class Level;
class Player;

/// The boss, the Zidavir Orir: a stone serpent whose head surfaces from
/// burrow holes, with eight body segments retracing the head's path and a
/// glowing back crystal, its weak point. Three phases by health: lunges,
/// breath with crystal spikes, and chained lunges ending in a shockwave.
class Wyrm {
public:
    enum class State : uint8_t {
        intro,
        underground,
        telegraph,
        emerge,
        lunge,
        dive,
        burrow,
        vulnerable,
        surface,
        breathWindup,
        breath,
        stagger,
        slam,
        dying,
        dead,
    };
    /// The case's name.
    static std::string_view stateName(State state);
    /// Exactly one of the fifteen names; none otherwise.
    static std::optional<State> stateNamed(std::string_view text);

    /// A crystal spike raised by the breath.
    struct Spike {
        Tile tile;
        quarn::Entity entity;
        int64_t hp = 0;
        bool dead = false;
    };

    struct Segment {
        quarn::Entity node;
        quarn::Entity spine;
        float size = 0;
    };

    struct Shockwave {
        float radius = 0;
        bool hitDone = false;
    };

    /// Builds the model under the level's root and buries the body below
    /// the spawn tile.
    Wyrm(DuskmereGame& game, Level& level, Tile spawn);

    Tile spawn;
    Tuning::Wyrm t;
    /// Never below 0; starts at the tuning's `hp`.
    int64_t hp = 0;
    int64_t maxHP = 0;
    /// Trailing health for the boss bar, never below `hp`.
    float ghostHP = 0;
    int64_t phase = 1;
    State state = State::intro;
    float stateTime = 0;
    float stateLength = 2.5f;
    /// The boss bar's fade, 0 to 1.
    float barVisible = 0;
    /// Each phase threshold over the tuning's `hp`, for the bar's ticks.
    std::vector<float> phaseMarks;
    /// Whether the camera frames the fight between the knight and the head.
    bool framesCamera = true;
    RNG rng{4242};
    quarn::vec3 head{0, 0, 0};
    quarn::vec3 prevHead{0, 0, 0};
    float headYaw = 0;
    /// The head's path, newest first, at most 400 points.
    std::vector<quarn::vec3> trail;
    /// Centres of the burrow holes, in grid order.
    std::vector<quarn::vec3> holes;
    int64_t currentHole = 0;
    int64_t targetHole = 0;
    quarn::vec3 moveFrom{0, 0, 0};
    quarn::vec3 moveTo{0, 0, 0};
    /// Unit ground direction (x, z).
    quarn::vec2 lungeDir{0, 1};
    quarn::vec3 lungeStart{0, 0, 0};
    int64_t comboLeft = 0;
    float breathAngle = 0;
    float breathStart = 0;
    bool spikesSpawned = false;
    std::optional<Shockwave> shockwave;
    float dustClock = 0;
    float hurtFlash = 0;
    float crystalFlash = 0;
    bool roared = false;
    bool roarPlayed = false;
    float deathFlash = 0;
    std::vector<std::shared_ptr<Spike>> spikes;
    quarn::Entity root;
    quarn::Entity headNode;
    quarn::Entity jaw;
    std::vector<quarn::Entity> eyes;
    std::vector<quarn::Entity> horns;
    quarn::Entity crystalNode;
    quarn::Entity crystal;
    std::vector<Segment> segments;
    std::vector<quarn::Entity> glowParts;
    std::vector<std::pair<quarn::Entity, quarn::vec3>> stoneParts;
    quarn::Entity crack;
    quarn::Entity throatGlow;
    float segmentSpacing = 1.75f;

    /// The boss's key in a swing's or throw's hit set.
    static constexpr int64_t hitKey = -77777;
    static int64_t spikeKey(Tile tile) { return -90000 - 100 * int64_t(tile.x) - int64_t(tile.y); }

    /// "phase <n> <state> hp <hp>/<maxHP>".
    std::string debugState() const;

    void step(float dt, DuskmereGame& game, Level& level, Player& player);
    void goUnderground(DuskmereGame& game, Player& player);
    /// The hole nearest a ground point; the lower index on ties, 0 without.
    int64_t nearestHole(const quarn::vec3& to) const;
    void emitBreath(Level& level, DuskmereGame& game);
    void breathDamage(DuskmereGame& game, Level& level, Player& player);
    /// Raises the current breath's spikes, once per breath.
    void spawnSpikes(DuskmereGame& game, Level& level, const Player* player);
    void recordTrail();
    /// The point a path distance behind the head.
    quarn::vec3 trailPoint(float distance) const;

    /// A sword swing: `inArc` answers whether a target of a reach radius at
    /// a ground point lies in the swing; whether anything was struck.
    bool swordStrike(const std::function<bool(quarn::vec2, float)>& inArc, int64_t damage,
                     std::unordered_set<int64_t>& hits, DuskmereGame& game, Level& level);
    /// The thrown shield at a point with its radius.
    void shieldTouch(const quarn::vec3& at, float radius, std::unordered_set<int64_t>& hits, DuskmereGame& game,
                     Level& level);
    /// Ignored while dying or dead.
    void damage(int64_t amount, bool weak, const quarn::vec3& at, DuskmereGame& game, Level& level);
    /// One strike off the spike's hits; it breaks at 0.
    void breakSpike(Spike& spike, DuskmereGame& game, Level& level);
    /// The end of the fight: bursts, the model hidden, the spikes gone and
    /// the game told once.
    void shatter(DuskmereGame& game, Level& level);
    void sync(float dt, DuskmereGame& game, Level& level);

    /// A digest of the simulated state, equal across runs of the same input.
    uint64_t stateHash() const;

private:
    void enter(State next, float length);
    /// Where the head may go in a lunge: open floor, a hole or a live spike.
    bool lungeOpen(const Level& level, const quarn::vec3& at) const;
    const quarn::vec3& hole(int64_t index) const;
    float undergroundMin = 0;
    float undergroundMax = 0;
};

} // namespace duskmere

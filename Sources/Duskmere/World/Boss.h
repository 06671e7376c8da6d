#pragma once
#include "Duskmere/GameData/Tile.h"
#include "EngineCore/Math/Vector.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace duskmere {

class DuskmereGame;
class Level;
class Player;

/// The boss, the Zidavir Orir. This form only remembers where it rose; its
/// states, phases and attacks join it in place.
class Wyrm {
public:
    Wyrm(DuskmereGame& game, Level& level, Tile spawn);

    Tile spawn;
    /// Whether the camera frames the fight between the knight and the head.
    bool framesCamera = false;
    quarn::vec3 head{0, 0, 0};
    int64_t phase = 1;
    /// Never below 0; starts at the tuning's `hp`.
    int64_t hp = 0;
    int64_t maxHP = 0;
    /// Trailing health for the boss bar, never below `hp`.
    float ghostHP = 0;
    /// The boss bar's fade, 0 to 1.
    float barVisible = 0;
    /// Each phase threshold over the tuning's `hp`, for the bar's ticks.
    std::vector<float> phaseMarks;

    /// "phase <n> <state> hp <hp>/<maxHP>".
    std::string debugState() const;

    void step(float dt, DuskmereGame& game, Level& level, Player& player);
    /// A sword swing: `inArc` answers whether a target of a reach radius at
    /// a ground point lies in the swing; whether anything was struck.
    bool swordStrike(const std::function<bool(quarn::vec2, float)>& inArc, int64_t damage,
                     std::unordered_set<int64_t>& hits, DuskmereGame& game, Level& level);
    /// The thrown shield at a point with its radius.
    void shieldTouch(const quarn::vec3& at, float radius, std::unordered_set<int64_t>& hits, DuskmereGame& game,
                     Level& level);
};

} // namespace duskmere

#pragma once
#include "Duskmere/GameData/Tile.h"
#include "EngineCore/Math/Vector.h"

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

    void step(float dt, DuskmereGame& game, Level& level, Player& player);
};

} // namespace duskmere

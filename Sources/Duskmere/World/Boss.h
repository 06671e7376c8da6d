#pragma once
#include "Duskmere/GameData/Tile.h"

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

    void step(float dt, DuskmereGame& game, Level& level, Player& player);
};

} // namespace duskmere

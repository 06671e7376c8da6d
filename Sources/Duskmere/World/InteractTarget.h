#pragma once
#include "Duskmere/GameData/Tile.h"

#include <cstdint>

namespace duskmere {

/// What the knight may interact with where it stands: a shrine, Lumen, the
/// tablet, the shop or the boss door, with the tile of that prop.
struct InteractTarget {
    enum class Kind : uint8_t { shrine, npc, tablet, shop, bossDoor };
    Kind kind = Kind::shrine;
    Tile tile;
    bool operator==(const InteractTarget&) const = default;
};

} // namespace duskmere

#pragma once
#include "Duskmere/GameData/Tile.h"
#include "EngineCore/Math/Vector.h"

#include <optional>

namespace duskmere {

/// World positions to tiles, with one tile size for the whole game. Main
/// thread only.
namespace TileMath {

/// Metres per tile side: 2 until the boot sets the tuning file's tile size.
float size();
/// Sets the tile size; a size that is not finite and above 0 is refused
/// (false) and the old size stays.
bool setSize(float metres);

/// The tile under a world position: the column is the floor of x over the
/// tile size, the row the floor of z over it; y plays no part. A position on
/// a tile's left or upper edge belongs to that tile; negative positions give
/// negative tiles. None for a position that is not finite or whose tile
/// lies outside the signed 32-bit range.
std::optional<Tile> tile(const quarn::vec3& position);

} // namespace TileMath

} // namespace duskmere

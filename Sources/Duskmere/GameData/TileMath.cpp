#include "Duskmere/GameData/TileMath.h"

#include <cmath>

namespace duskmere {

namespace {

float tileSize = 2.0f;

// The floor of the coordinate over the tile size as a 32-bit index; none
// for what is not finite or lies past that range.
std::optional<int32_t> tileIndex(float coordinate) {
    float cell = std::floor(coordinate / tileSize);
    if (!std::isfinite(cell) || double(cell) < -2147483648.0 || double(cell) > 2147483647.0) return std::nullopt;
    return int32_t(cell);
}

} // namespace

float TileMath::size() { return tileSize; }

bool TileMath::setSize(float metres) {
    if (!std::isfinite(metres) || !(metres > 0)) return false;
    tileSize = metres;
    return true;
}

std::optional<Tile> TileMath::tile(const quarn::vec3& position) {
    std::optional<int32_t> x = tileIndex(position.x), y = tileIndex(position.z);
    if (!x || !y) return std::nullopt;
    return Tile{*x, *y};
}

} // namespace duskmere

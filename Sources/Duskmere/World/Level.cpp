#include "Duskmere/World/Level.h"

#include "Duskmere/GameData/SaveStore.h"
#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Shell/DuskmereGame.h"

namespace duskmere {

Level::Level(std::string name, const LevelGrid& grid, DuskmereGame& game, bool forTitle)
    : name(std::move(name)), grid(grid), forTitle(forTitle) {
    const int64_t cells = grid.width * grid.height;
    revealed.assign(std::size_t(cells), false);
    auto saved = game.progress.mapRevealed.find(this->name);
    if (saved != game.progress.mapRevealed.end()) revealed = SaveStore::decodeBits(saved->second, cells);
}

void Level::step(float, DuskmereGame&) {}

void Level::syncVisuals(float, DuskmereGame&) {}

std::optional<CameraFraming> Level::cameraFraming(DuskmereGame&) const { return std::nullopt; }

void Level::teardown(DuskmereGame&) {}

void Level::reveal(Tile around) {
    for (int64_t row = int64_t(around.y) - 6; row <= int64_t(around.y) + 6; ++row) {
        for (int64_t col = int64_t(around.x) - 6; col <= int64_t(around.x) + 6; ++col) {
            if (row < 0 || col < 0 || row >= grid.height || col >= grid.width) continue;
            const int64_t dx = col - around.x, dy = row - around.y;
            if (dx * dx + dy * dy <= 36) revealed[std::size_t(row * grid.width + col)] = true;
        }
    }
}

void Level::refreshPersistentVisuals() {}

std::string Level::key(Tile tile) const { return name + ":" + std::to_string(tile.x) + "," + std::to_string(tile.y); }

char Level::tileChar(const quarn::vec3& position) const {
    std::optional<Tile> tile = TileMath::tile(position);
    if (!tile || !grid.contains(*tile)) return '#';
    return grid.at(*tile);
}

} // namespace duskmere

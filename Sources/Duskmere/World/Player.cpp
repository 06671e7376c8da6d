#include "Duskmere/World/Player.h"

#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Shell/DuskmereGame.h"

namespace duskmere {

Player::Player(DuskmereGame& game) : health(2 * game.progress.maxHearts) {}

void Player::place(Tile tile, DuskmereGame&) {
    const float size = TileMath::size();
    position = {(float(tile.x) + 0.5f) * size, 0, (float(tile.y) + 0.5f) * size};
    renderPosition = position;
}

void Player::despawn(quarn::World&) {}

void Player::step(float, DuskmereGame&, Level&) {}

void Player::syncVisuals(float, float, DuskmereGame&) { renderPosition = position; }

void Player::updateAim(DuskmereGame&) {}

} // namespace duskmere

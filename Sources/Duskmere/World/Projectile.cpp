/*
 * Moves the thorns of a level step by step and places their models between steps. stepProjectiles
 * advances each live thorn, asks stopsThorn about the tile it reached, then tests the knight, and
 * clears the dead ones last. sync blends the prev and pos which that step left behind.
 */
#include "Duskmere/World/Projectile.h"

#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/Enemies.h"
#include "Duskmere/World/FX.h"
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"
#include "EngineCore/Math/Quat.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>

namespace duskmere {

void Projectile::sync(quarn::World& world) const {
    const float alpha = world.time.alpha;
    const float a = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 1.0f;
    // Yaw zero faces +z and vel.y holds the z speed, so vel (1, 0) gives atan2(1, 0), a quarter
    // turn toward +x. The spin is the right-hand factor, so it turns the thorn about its own axis
    // before the yaw applies.
    const quarn::Quat rotation =
        quarn::Quat(std::atan2(vel.x, vel.y), quarn::vec3(0, 1, 0)) * quarn::Quat(age * 20, quarn::vec3(0, 0, 1));
    world.modifyInPlace<quarn::Transform>(entity, [&](quarn::Transform& t) {
        t.position = prev + (pos - prev) * a;
        t.rotation = rotation;
    });
}

bool Level::stopsThorn(int64_t x, int64_t y) const {
    if (!nav.contains(x, y)) return true;
    const std::size_t i = nav.index(x, y);
    if (!nav.solid[i]) return false;
    if (nav.opaque[i]) return true;
    const Tile tile{int32_t(x), int32_t(y)};
    if (props.doors.at(tile) || props.gates.at(tile)) return true;
    const float size = TileMath::size();
    // A solid tile that is not opaque and holds no door or gate stops a thorn only when it is '#';
    // thorns cross the others.
    return tileChar({(float(x) + 0.5f) * size, 0, (float(y) + 0.5f) * size}) == '#';
}

void Level::stepProjectiles(float dt, DuskmereGame& game, Player& player) {
    const float size = TileMath::size();
    // Read in place: only enemy steps shoot, so nothing here adds a thorn.
    for (std::size_t i = 0, n = projectiles.size(); i < n; ++i) {
        Projectile& p = *projectiles[i];
        if (p.dead) continue;
        p.age += dt;
        p.prev = p.pos;
        p.pos.x += p.vel.x * dt;
        p.pos.z += p.vel.y * dt;
        // floor rather than a cast, so -0.5 tiles becomes -1 and not 0. The 1e9 bound keeps the
        // later int64_t casts and the int32_t tile in range.
        const double cx = std::floor(double(p.pos.x) / size), cz = std::floor(double(p.pos.z) / size);
        const bool finite = std::isfinite(cx) && std::isfinite(cz) && std::abs(cx) < 1e9 && std::abs(cz) < 1e9;
        if (!finite || stopsThorn(int64_t(cx), int64_t(cz))) {
            p.dead = true;
            if (fx && finite) fx->burst(p.pos, 4, "thorn_red", 2, 0.3f, 0.07f, 8, 0.6f, game);
            continue;
        }
        const quarn::vec2 ground(p.pos.x, p.pos.z);
        const quarn::vec2 knight(player.position.x, player.position.z);
        if (groundLength(ground - knight) < player.radius + 0.2f && player.state != Player::State::dead) {
            const float speed = groundLength(p.vel);
            const quarn::vec2 back = speed > 1e-6f ? p.vel / speed : quarn::vec2(0, 0);
            // When hurt returns false and the knight is invulnerable, the thorn flies on.
            if (player.hurt(p.damage, ground - back, game) || !player.invulnerable()) p.dead = true;
        }
        if (p.age > 4) p.dead = true;
    }
    quarn::World& world = *game.world;
    // Entities go first, because the erase below drops the pointers that lead to them.
    for (const std::shared_ptr<Projectile>& p : projectiles)
        if (p->dead && world.isAlive(p->entity)) world.despawn(p->entity);
    std::erase_if(projectiles, [](const std::shared_ptr<Projectile>& p) { return p->dead; });
}

} // namespace duskmere

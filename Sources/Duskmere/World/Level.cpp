/*
 * Builds a map from its character grid and keeps it running. A fixed step uncovers the cells
 * around the knight, advances props, enemies, boss, projectiles and pickups in that order, and
 * then looks for an exit under the knight. A separate per-frame pass carries the simulated state
 * over to the entities. The queries for collision, hazards and sword reach read the path grid or
 * plain geometry, so they can be asked between steps. The entities live in the game's world, not
 * in this object, and teardown is what despawns them.
 */
#include "Duskmere/World/Level.h"

#include "Duskmere/GameData/SaveStore.h"
#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Shell/AudioManager.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/Boss.h"
#include "Duskmere/World/DuskmereSpawned.h"
#include "Duskmere/World/Enemies.h"
#include "Duskmere/World/FX.h"
#include "Duskmere/World/Pickups.h"
#include "Duskmere/World/Player.h"
#include "Duskmere/World/Projectile.h"
#include "EngineAssets/Components/Lights.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>

namespace duskmere {

namespace {

// Falls back to magenta when no game data is loaded or the name is not in its table, so a caller
// always gets a usable colour.
quarn::vec3 levelColor(const DuskmereGame& game, const std::string& name) {
    if (game.data) {
        auto found = game.data->colors.find(name);
        if (found != game.data->colors.end()) return found->second;
    }
    return {1, 0, 1};
}

// Floors instead of truncating, so positions left of the origin land in cell -1 and not in cell 0:
// -0.5 with a size of 2 gives -1. The value must be finite, because converting NaN or infinity to
// an integer is undefined; the callers test for that first.
int64_t floorCell(float v, float size) { return int64_t(std::floor(double(v) / double(size))); }

} // namespace

// The order of the body matters: the root must exist before the particle pools and lights can hang
// from it. Inside the body, this->name is the member, because the parameter of the same name has
// already been moved from.
Level::Level(std::string name, const LevelGrid& grid, DuskmereGame& game, bool forTitle)
    : name(std::move(name)), grid(grid), nav(grid), forTitle(forTitle) {
    if (game.data) {
        auto entry = game.data->levels.maps.find(this->name);
        if (entry != game.data->levels.maps.end()) info = entry->second;
        else game.log("Duskmere: map " + this->name + " has no entry in the levels file; built without one");
    }
    // Set after the lookup, since copying the entry replaces the whole struct, its name included.
    info.name = this->name;
    quarn::World& world = *game.world;
    root = world.spawn(quarn::Name("map_" + this->name), quarn::Transform(quarn::vec3(0, 0, 0)), DuskmereSpawned{});

    const int64_t cells = grid.width * grid.height;
    // Starts with every cell hidden; saved bits then replace this, decoded for this grid's cell
    // count, because reveal and isRevealed index the flags without checking the vector's size.
    revealed.assign(std::size_t(cells), false);
    auto saved = game.progress.mapRevealed.find(this->name);
    if (saved != game.progress.mapRevealed.end()) revealed = SaveStore::decodeBits(saved->second, cells);
    fx = std::make_unique<FX>(game, root);

    const float size = TileMath::size();
    const std::vector<Tile> crystals = grid.find('*');
    // Only every third crystal gets a light: seven crystals give lights at indices 0, 3 and 6.
    for (std::size_t i = 0; i < crystals.size(); i += 3) {
        const Tile t = crystals[i];
        // Adding half a cell moves from the tile's corner to its centre: column 3 with a size of 2
        // gives x = 7.
        const quarn::vec3 at((float(t.x) + 0.5f) * size, 1.6f, (float(t.y) + 0.5f) * size);
        quarn::Entity light = world.spawn(quarn::Name("crystal light"), quarn::Transform(at),
                                          quarn::PointLight(levelColor(game, "crystal_cyan"), 4, 3, false),
                                          DuskmereSpawned{});
        world.setParent(light, root);
        lights.push_back(light);
    }

    // One exit may cover several tiles, each holding its own copy of the entry. If two exits name
    // the same character, the later one takes the tiles.
    for (const LevelsFile::Exit& exit : info.exits) {
        if (exit.char_.empty()) {
            game.log("Duskmere: an exit of " + this->name + " to " + exit.to + " names no character; skipped");
            continue;
        }
        // Rejected here so that useExit, which parses the same text again, has an arrival tile for
        // every exit in the table.
        if (!DuskmereGame::tileOf(exit.arriveAt)) {
            game.log("Duskmere: the exit '" + exit.char_ + "' of " + this->name + " has no arrival tile; skipped");
            continue;
        }
        // The levels file holds one character per exit; a longer text counts
        // by its first byte, which is the whole of any grid character.
        for (Tile t : grid.find(exit.char_[0])) exits[t] = exit;
    }
    rings = grid.find('O');
    buildProps(game);
    // The title backdrop still gets its props, but no enemies.
    if (!forTitle) spawnEnemies(game);
}

// Defined here and not in the header, where FX, Pickup and Wyrm are only declared: unique_ptr
// needs the complete types to delete them.
Level::~Level() = default;

// Map time runs on even without a knight; everything after it needs one.
void Level::step(float dt, DuskmereGame& game) {
    time += dt;
    if (!game.player) return;
    const Player& player = *game.player;
    // Taken before anything moves in this step, so the exit test at the end uses the tile the
    // knight stood on at the start.
    const std::optional<Tile> here = TileMath::tile(player.position);
    if (here) reveal(*here);
    stepProps(dt, game, *game.player);
    stepEnemies(dt, game, *game.player);
    if (boss) boss->step(dt, game, *this, *game.player);
    stepProjectiles(dt, game, *game.player);
    stepPickups(dt, game, *game.player);
    if (game.transitionLock || !here) return;
    // The state is read after the other steps, so a change they made to it already counts here. In
    // any other state the knight can be over an exit tile without leaving.
    if (player.state != Player::State::normal && player.state != Player::State::attack &&
        player.state != Player::State::dash)
        return;
    auto exit = exits.find(*here);
    if (exit != exits.end()) useExit(exit->second, game);
}

void Level::syncVisuals(float dt, DuskmereGame& game) {
    quarn::World& world = *game.world;
    if (fx) fx->step(dt);
    syncProps(dt, game);
    for (const std::shared_ptr<Enemy>& e : enemies) e->sync(dt, game, *this);
    for (const std::shared_ptr<Projectile>& p : projectiles) p->sync(world);
    for (const std::unique_ptr<Pickup>& p : pickups) p->sync(world, time);
    if (boss) boss->sync(dt, game, *this);
    if (swordTrail) {
        // The trail's life is counted down by frame time here, not in the fixed step.
        swordTrail->life -= dt;
        if (swordTrail->life <= 0) {
            if (world.isAlive(swordTrail->entity)) world.despawn(swordTrail->entity);
            swordTrail.reset();
        } else {
            // Fades in a straight line from 0.7 to 0: with 0.06 seconds left the opacity is 0.35.
            const float opacity = swordTrail->life / 0.12f * 0.7f;
            world.modifyInPlace<quarn::MeshRenderer>(swordTrail->entity,
                                                     [&](quarn::MeshRenderer& r) { r.opacity = opacity; });
        }
    }
    const bool anyLit = game.player && game.player->highlightedRing;
    // The default tile is only a filler when no ring is highlighted; testing anyLit as well keeps
    // it from lighting a real ring at that tile.
    const Tile lit = anyLit ? *game.player->highlightedRing : Tile{};
    for (const auto& [tile, entity] : ringVisuals) {
        const bool on = anyLit && lit == tile;
        world.modifyInPlace<quarn::MeshRenderer>(entity, [&](quarn::MeshRenderer& r) {
            r.tint = on ? quarn::vec3(0.6f, 1.4f, 1.5f) : quarn::vec3(1, 1, 1);
            // Pulses between 0.8 and 1.2, about 1.6 times a second. It follows simulated time, so
            // it holds still while the map is not stepped.
            r.emissiveStrength = on ? 0.2f * std::sin(10 * time) + 1 : 0;
        });
    }
}

std::optional<CameraFraming> Level::cameraFraming(DuskmereGame& game) const {
    if (!boss || !boss->framesCamera || !game.player) return std::nullopt;
    const quarn::vec3 p = game.player->renderPosition, h = boss->head;
    // Lies 30 percent of the way from the knight to the head on the ground: x of 10 and 20 gives
    // 13. The head's height is left out, so the target does not rise and fall with it.
    return CameraFraming{{0.7f * p.x + 0.3f * h.x, 0.7f * p.y, 0.7f * p.z + 0.3f * h.z}, 28};
}

void Level::teardown(DuskmereGame& game) {
    if (boss && game.audio) {
        game.audio->stopLoop("wyrm_rumble");
        game.audio->stopLoop("wyrm_breath");
    }
    quarn::World& world = *game.world;
    // The root goes first, and everything after it is tested for life because it may already be
    // gone by then. Only entities are removed; the lists keep their entries.
    if (world.isAlive(root)) world.despawn(root);
    if (swordTrail && world.isAlive(swordTrail->entity)) world.despawn(swordTrail->entity);
    for (const std::unique_ptr<Pickup>& p : pickups)
        if (world.isAlive(p->entity)) world.despawn(p->entity);
    for (const std::shared_ptr<Enemy>& e : enemies) {
        if (world.isAlive(e->root)) world.despawn(e->root);
        if (e->telegraphDisc && world.isAlive(*e->telegraphDisc)) world.despawn(*e->telegraphDisc);
    }
    for (const std::shared_ptr<Projectile>& p : projectiles)
        if (world.isAlive(p->entity)) world.despawn(p->entity);
    for (quarn::Entity marker : colliderDebug)
        if (world.isAlive(marker)) world.despawn(marker);
}

void Level::reveal(Tile around) {
    // Widened to 64 bits before subtracting, so a tile near the limits of its type cannot
    // overflow. The centre may lie outside the grid; cells beyond the edge are skipped one by one.
    for (int64_t row = int64_t(around.y) - 6; row <= int64_t(around.y) + 6; ++row) {
        for (int64_t col = int64_t(around.x) - 6; col <= int64_t(around.x) + 6; ++col) {
            if (row < 0 || col < 0 || row >= grid.height || col >= grid.width) continue;
            const int64_t dx = col - around.x, dy = row - around.y;
            // Cuts the 13 by 13 square down to a disc: an offset of (4, 4) gives 32 and is
            // revealed, (5, 4) gives 41 and is not.
            if (dx * dx + dy * dy <= 36) revealed[std::size_t(row * grid.width + col)] = true;
        }
    }
}

bool Level::isRevealed(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= grid.width || y >= grid.height) return false;
    return revealed[std::size_t(y * grid.width + x)];
}

void Level::setColliderDebug(bool on) {
    DuskmereGame* game = DuskmereGame::current.get();
    if (!game || !game->world) return;
    quarn::World& world = *game->world;
    // Old markers go in either case, so switching on twice rebuilds them instead of stacking a
    // second set.
    for (quarn::Entity marker : colliderDebug)
        if (world.isAlive(marker)) world.despawn(marker);
    colliderDebug.clear();
    if (!on) return;
    const float size = TileMath::size();
    auto [mesh, material] = game->visual ? game->visual->fx(FXMesh::chunk)
                                         : std::make_pair(quarn::MeshHandle::cube, quarn::MaterialHandle::default_);
    const quarn::vec3 color = levelColor(*game, "corrupt_magenta");
    const quarn::MeshRenderer look(mesh, material, color, 0.18f, false, true, true, color, 0);
    for (int64_t y = 0; y < nav.height; ++y) {
        for (int64_t x = 0; x < nav.width; ++x) {
            // This is a snapshot of the path grid: a cell whose solidity changes later keeps its
            // old look until this is called again.
            if (!nav.solid[nav.index(x, y)]) continue;
            const quarn::vec3 at((float(x) + 0.5f) * size, 1, (float(y) + 0.5f) * size);
            quarn::Transform transform(at);
            transform.scale = quarn::vec3(2, 2, 2);
            colliderDebug.push_back(world.spawn(quarn::Name("fx_chunk"), transform, look, DuskmereSpawned{}));
        }
    }
}

std::string Level::key(Tile tile) const { return name + ":" + std::to_string(tile.x) + "," + std::to_string(tile.y); }

char Level::tileChar(const quarn::vec3& position) const {
    std::optional<Tile> tile = TileMath::tile(position);
    if (!tile || !grid.contains(*tile)) return '#';
    return grid.at(*tile);
}

bool Level::isHazard(const quarn::vec3& position) const {
    std::optional<Tile> tile = TileMath::tile(position);
    if (!tile || !nav.contains(tile->x, tile->y)) return false;
    return nav.hazard[nav.index(tile->x, tile->y)];
}

bool Level::isSafeGround(const quarn::vec3& position) const {
    if (!std::isfinite(position.x) || !std::isfinite(position.z)) return false;
    const float size = TileMath::size();
    // Offsets in world units around the point, so ground close to a pit or exit is refused too.
    // With a cell size of 2, x = 3.7 lies in cell 1, but the probe at 4.2 lands in cell 2 and a
    // hazard there rejects the spot.
    static constexpr float probes[9][2] = {{0, 0},     {0.5f, 0},    {-0.5f, 0},   {0, 0.5f},    {0, -0.5f},
                                           {0.4f, 0.4f}, {-0.4f, 0.4f}, {0.4f, -0.4f}, {-0.4f, -0.4f}};
    for (const auto& probe : probes) {
        const int64_t x = floorCell(position.x + probe[0], size), y = floorCell(position.z + probe[1], size);
        if (nav.contains(x, y) && nav.hazard[nav.index(x, y)]) return false;
        // Tile holds 32-bit coordinates; without this range test a far cell could wrap around and
        // match a real exit.
        if (x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX &&
            exits.count(Tile{int32_t(x), int32_t(y)}))
            return false;
    }
    // Solidity is tested under the centre alone, so standing right beside a wall is accepted.
    // Probes outside the grid are ignored above, but the centre must be inside.
    const int64_t x = floorCell(position.x, size), y = floorCell(position.z, size);
    if (!nav.contains(x, y)) return false;
    return !nav.solid[nav.index(x, y)];
}

quarn::vec2 Level::resolveCircle(quarn::vec2 p, float r, const std::function<bool(int64_t, int64_t)>& solid) const {
    // A centre that is not finite would stay so; it is left for the caller,
    // which never feeds one into the simulation.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(r)) return p;
    const float size = TileMath::size();
    // A test passed by the caller replaces the default completely, so it must also decide about
    // cells outside the grid.
    auto isSolid = [&](int64_t x, int64_t y) {
        if (solid) return solid(x, y);
        return !nav.contains(x, y) || nav.solid[nav.index(x, y)] != 0;
    };
    // Pushing out of one cell can press the circle into another that was already checked; the
    // second pass catches that. The range of cells is worked out anew for each pass.
    for (int pass = 0; pass < 2; ++pass) {
        const int64_t x0 = floorCell(p.x - r, size), x1 = floorCell(p.x + r, size);
        const int64_t y0 = floorCell(p.y - r, size), y1 = floorCell(p.y + r, size);
        for (int64_t y = y0; y <= y1; ++y) {
            for (int64_t x = x0; x <= x1; ++x) {
                if (!isSolid(x, y)) continue;
                const float minX = float(x) * size, maxX = minX + size;
                const float minZ = float(y) * size, maxZ = minZ + size;
                // The point of the cell nearest to the centre; it equals the centre itself when
                // that is inside the cell.
                const quarn::vec2 c(std::clamp(p.x, minX, maxX), std::clamp(p.y, minZ, maxZ));
                const float dx = p.x - c.x, dz = p.y - c.y;
                const float length = std::sqrt(dx * dx + dz * dz);
                if (length >= r) continue;
                // With the centre inside the cell there is no direction to push along, so it
                // leaves through the nearest side. For a cell from 0 to 2, x = 0.3 and radius 0.5,
                // it moves left by 0.8 to -0.5, just touching the edge. On a tie the side tested
                // first wins, starting with low x.
                if (length < 1e-5f) {
                    float best = p.x - minX, mx = -1, mz = 0;
                    if (maxX - p.x < best) best = maxX - p.x, mx = 1, mz = 0;
                    if (p.y - minZ < best) best = p.y - minZ, mx = 0, mz = -1;
                    if (maxZ - p.y < best) best = maxZ - p.y, mx = 0, mz = 1;
                    p.x += mx * (best + r);
                    p.y += mz * (best + r);
                } else {
                    // Places the centre exactly one radius from the contact point: contact at x =
                    // 2, centre at 2.3 and radius 0.5 gives 2.5.
                    p = quarn::vec2(c.x + dx / length * r, c.y + dz / length * r);
                }
            }
        }
    }
    return p;
}

bool Level::inSwordArc(quarn::vec2 origin, quarn::vec2 facing, float range, float arcDeg, quarn::vec2 target,
                       float reach) {
    const quarn::vec2 d = target - origin;
    const float distance = std::sqrt(d.x * d.x + d.y * d.y);
    // Written as a negation so that a NaN distance fails the test as well.
    if (!(distance <= range + reach)) return false;
    // Targets this close count whatever the facing. This also keeps a target standing on the
    // origin from reaching the division by zero distance below.
    if (distance < reach + 0.3f) return true;
    // Rounding can push the cosine slightly past 1, where acos returns NaN and a target straight
    // ahead would be missed.
    const float dot = std::clamp((facing.x * d.x + facing.y * d.y) / distance, -1.0f, 1.0f);
    // The arc is split evenly about the facing: 120 degrees allows 60 to either side.
    return std::acos(dot) <= arcDeg * 3.14159265f / 180 / 2;
}

bool Level::swordStrike(quarn::vec2 origin, quarn::vec2 facing, float range, float arcDeg, int64_t damage,
                        float knockback, int64_t, std::unordered_set<int64_t>& hits, DuskmereGame& game) {
    // Enemies, then pots, then crystal switches, then the boss are offered
    // the hit in that order.
    bool struck = false;
    // Read in place: a hit only appends (a slime's split), and what it
    // appends is not offered this strike.
    for (std::size_t i = 0, n = enemies.size(); i < n; ++i) {
        // The reference stays good even if a split makes the vector grow, since the vector holds
        // shared pointers and the enemy itself does not move.
        Enemy& e = *enemies[i];
        if (e.dead || hits.count(e.id)) continue;
        if (!inSwordArc(origin, facing, range, arcDeg, e.ground(), e.radius)) continue;
        // Recorded before the outcome is known, so an immune enemy is not tried again with the
        // same set, though it does not count as struck.
        hits.insert(e.id);
        if (e.takeHit(damage, knockback, origin, false, game, *this) != Enemy::HitResult::immune) struck = true;
    }
    const float size = TileMath::size();
    auto centre = [&](Tile t) { return quarn::vec2((float(t.x) + 0.5f) * size, (float(t.y) + 0.5f) * size); };
    for (const auto& pot : props.pots) {
        // Tiles share one set with the enemies' ids, so their keys are negative, with a separate
        // offset for each kind: a pot at (3, 4) gets -1304, a switch there -50304. Rows must stay
        // below 100 for two tiles of one kind to keep different keys.
        const int64_t k = -100 * int64_t(pot->tile.x) - int64_t(pot->tile.y) - 1000;
        if (pot->broken || hits.count(k) || !inSwordArc(origin, facing, range, arcDeg, centre(pot->tile), 0.4f)) continue;
        hits.insert(k);
        breakPot(*pot, game);
        struck = true;
    }
    // Unlike pots, switches are not filtered by their state: one in reach counts as struck on each
    // new swing.
    for (const auto& sw : props.switches) {
        const int64_t k = -100 * int64_t(sw->tile.x) - int64_t(sw->tile.y) - 50000;
        if (hits.count(k) || !inSwordArc(origin, facing, range, arcDeg, centre(sw->tile), 0.6f)) continue;
        hits.insert(k);
        lightSwitch(*sw, game);
        struck = true;
    }
    if (boss) {
        // The boss chooses which points to offer and their reach; this carries the swing's own
        // geometry to it.
        auto inArc = [&](quarn::vec2 target, float reach) {
            return inSwordArc(origin, facing, range, arcDeg, target, reach);
        };
        if (boss->swordStrike(inArc, damage, hits, game, *this)) struck = true;
    }
    return struck;
}

void Level::spawnSwordTrail(const Player& player, DuskmereGame& game) {
    quarn::World& world = *game.world;
    // The old trail goes before the combo index is checked, so an index outside the table leaves
    // no trail at all.
    if (swordTrail && world.isAlive(swordTrail->entity)) world.despawn(swordTrail->entity);
    swordTrail.reset();
    const auto& combo = game.data->tuning.player.sword.combo;
    if (player.comboIndex < 0 || player.comboIndex >= int64_t(combo.size())) return;
    const float range = combo[std::size_t(player.comboIndex)].rangeM;
    // In radians: the first swing leans one way, the third is flat and the others lean the
    // opposite way.
    const float tilt = player.comboIndex == 0 ? 0.25f : player.comboIndex == 2 ? 0.0f : -0.25f;
    const quarn::Quat rotation =
        quarn::Quat(player.facing, quarn::vec3(0, 1, 0)) * quarn::Quat(tilt, quarn::vec3(0, 0, 1));
    auto [mesh, material] = game.visual ? game.visual->fx(FXMesh::trail)
                                        : std::make_pair(quarn::MeshHandle::cube, quarn::MaterialHandle::default_);
    const quarn::vec3 cream = game.visual ? game.visual->color("ui_cream") : levelColor(game, "ui_cream");
    // Not parented to the root, which is why teardown despawns it separately. The range is a
    // radius, so the scale uses twice its value.
    const quarn::Entity trail =
        world.spawn(quarn::Name("fx_trail"),
                    quarn::Transform(player.position + quarn::vec3(0, 1, 0), rotation, quarn::vec3(2 * range, 3, 2 * range)),
                    quarn::MeshRenderer(mesh, material, cream, 0.7f, false, true, true, cream, 1.2f), DuskmereSpawned{});
    // This lifetime and the opacity of 0.7 above must match the fade in syncVisuals, or the trail
    // would jump in brightness on its first frame.
    swordTrail = SwordTrail{trail, 0.12f};
}

quarn::vec3 Level::ringAnchor(Tile tile) const {
    const float size = TileMath::size();
    // With a cell size of 2, tile (3, 4) gives x = 6 + 1 - 0.45 = 6.55 and z = 8.55.
    return {float(tile.x) * size + size / 2 + ringOffset.x, 1.6f, float(tile.y) * size + size / 2 + ringOffset.z};
}

void Level::useExit(const LevelsFile::Exit& exit, DuskmereGame& game) {
    if (game.audio) {
        (void)game.audio->rng.unit();  // every one-shot draws once, varied or not
        game.audio->spawn("sfx_door_open", std::nullopt, AudioManager::Bus::sfx, 0.4f, 1);
    }
    game.warp(exit.to, DuskmereGame::tileOf(exit.arriveAt), 0.3f, {});
}

} // namespace duskmere

// Combat arenas: the fight starts when the knight walks in, shuts the gates
// and doors, and ends with every enemy of it dead; clearing is saved and may
// reveal a pedestal or scatter shards. One arena may wake the boss instead.
#include "Duskmere/World/Level.h"

#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Overlay/Overlay.h"
#include "Duskmere/Shell/AudioManager.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/Boss.h"
#include "Duskmere/World/Enemies.h"
#include "Duskmere/World/FX.h"
#include "Duskmere/World/Player.h"
#include "Duskmere/World/Visual.h"
#include "EngineScene/World/World.h"

#include <algorithm>

namespace duskmere {

namespace {

// Tile y runs along the world's z. With tiles of size 2, tile (3, 1) has its centre at (7, 0, 3).
quarn::vec3 arenaTileCentre(int64_t x, int64_t y) {
    const float s = TileMath::size();
    return {float(x) * s + s / 2, 0, float(y) * s + s / 2};
}

// The draw is thrown away but still moves the audio generator on by one for each sound, so
// removing it would shift the later draws.
void arenaSound(DuskmereGame& game, std::string_view name, AudioManager::Bus bus) {
    if (!game.audio) return;
    (void)game.audio->rng.unit();
    game.audio->spawn(name, std::nullopt, bus, 1, 1);
}

/// The rectangle's bounds, or none when a list holds fewer than two numbers.
struct ArenaBounds {
    int64_t c0, c1, r0, r1;
};
std::optional<ArenaBounds> arenaBounds(const LevelsFile::Rect& rect) {
    if (rect.cols.size() < 2 || rect.rows.size() < 2) return std::nullopt;
    return ArenaBounds{rect.cols[0], rect.cols[1], rect.rows[0], rect.rows[1]};
}

} // namespace

void Level::stepArenas(DuskmereGame& game, Player& player) {
    const std::optional<Tile> here = TileMath::tile(player.position);
    for (const std::shared_ptr<ArenaState>& arenaPtr : props.arenas) {
        ArenaState& arena = *arenaPtr;
        const bool isBoss = arena.def.boss.has_value();
        // An arena starts once and does not start again after clearing. A knight being pulled by
        // the grapple does not set it off; the test runs again on later steps, once the pull is
        // over.
        if (!arena.active && !arena.cleared && here && player.state != Player::State::grapplePull) {
            if (std::optional<ArenaBounds> b = arenaBounds(arena.def.rect)) {
                // The knight must be at least one tile inside the edge: columns 4 to 10 trigger at
                // 5 to 9. A rectangle less than three tiles wide or high can never start.
                if (b->c0 + 1 <= here->x && here->x <= b->c1 - 1 && b->r0 + 1 <= here->y && here->y <= b->r1 - 1) {
                    if (isBoss) startBossArena(arena, game);
                    else startArena(arena, game);
                }
            }
        }
        // Runs in the same pass as the start, so an arena that spawned no enemies clears at once.
        // Boss arenas are left out because their spawned list does not decide the fight.
        if (arena.active && !isBoss && allDead(arena.spawned)) clearArena(arena, game);
    }
}

void Level::startArena(ArenaState& arena, DuskmereGame& game) {
    arena.active = true;
    closeArenaDoors(arena, game);
    spawnArenaEnemies(arena, game);
    if (game.audio) game.audio->setMusic("mus_arena");
}

void Level::startBossArena(ArenaState& arena, DuskmereGame& game) {
    arena.active = true;
    closeArenaDoors(arena, game);
    Tile spawn{12, 10};
    if (arena.def.bossSpawn) {
        // A missing spawn falls back to (12, 10) silently; only a malformed one is logged.
        if (std::optional<Tile> t = DuskmereGame::tileOf(*arena.def.bossSpawn)) spawn = *t;
        else game.log("Duskmere: the boss arena " + arena.def.id + " has a malformed boss spawn; (12, 10) used");
    }
    boss = std::make_unique<Wyrm>(game, *this, spawn);
    if (game.audio) game.audio->setMusic("mus_boss");
    // Raises the value to at least 2.5 and never shortens a longer one: 1 becomes 2.5, 4 stays 4.
    if (game.player) game.player->iframes = std::max(game.player->iframes, 2.5f);
}

// A listed tile may hold a gate, a door or both, and a malformed one is skipped. A door only gets
// arenaLock, so the rest of its state is untouched when openArenaDoors releases it.
void Level::closeArenaDoors(ArenaState& arena, DuskmereGame& game) {
    for (const LevelsFile::TileList& list : arena.def.doors) {
        const std::optional<Tile> t = DuskmereGame::tileOf(list);
        if (!t) continue;
        if (Gate* gate = props.gates.at(*t)) {
            gate->closed = true;
            setVisible(*game.world, gate->vines, true);
        }
        if (Door* door = props.doors.at(*t)) door->arenaLock = true;
    }
    arenaSound(game, "sfx_arena_close", AudioManager::Bus::sfx);
}

void Level::openArenaDoors(ArenaState& arena, DuskmereGame&) {
    for (const LevelsFile::TileList& list : arena.def.doors) {
        const std::optional<Tile> t = DuskmereGame::tileOf(list);
        if (!t) continue;
        if (Gate* gate = props.gates.at(*t)) gate->closed = false;
        if (Door* door = props.doors.at(*t)) door->arenaLock = false;
    }
}

void Level::clearArena(ArenaState& arena, DuskmereGame& game) {
    arena.active = false;
    arena.cleared = true;
    // Done before the reward, whose early returns then skip nothing but the reward itself.
    openArenaDoors(arena, game);
    std::vector<std::string>& cleared = game.progress.arenasCleared;
    // Guards against listing the same arena twice in the saved progress.
    if (std::find(cleared.begin(), cleared.end(), arena.def.id) == cleared.end()) cleared.push_back(arena.def.id);
    if (game.audio) {
        game.audio->setMusic(info.music);
        game.audio->duckTimer = 1.5f;
    }
    arenaSound(game, "stg_arena_clear", AudioManager::Bus::music);
    arenaSound(game, "sfx_puzzle_solved", AudioManager::Bus::ui);
    if (game.ui) game.ui->toast("Arena cleared");

    const LevelsFile::Reward& reward = arena.def.reward;
    if (reward.type == "reveal_pickup") {
        const std::optional<Tile> t = reward.tile ? DuskmereGame::tileOf(*reward.tile) : std::nullopt;
        Pedestal* pedestal = t ? props.pedestals.at(*t) : nullptr;
        if (!pedestal) return;
        pedestal->hidden = false;
        setVisible(*game.world, pedestal->base, true);
        setVisible(*game.world, pedestal->item, true);
        if (fx) {
            const quarn::vec3 c = arenaTileCentre(t->x, t->y);
            fx->rise(c, 30, "moss_light", 0.8f, 2, 1.2f, 0.12f, game);
            fx->rise(c, 16, "crystal_glow", 0.3f, 4, 1, 0.08f, game);
        }
    } else if (reward.type == "shards") {
        const std::optional<ArenaBounds> b = arenaBounds(arena.def.rect);
        if (!b) return;
        // Integer division truncates toward zero, as C++ does.
        const int64_t cx = (b->c0 + b->c1) / 2, cy = (b->r0 + b->r1) / 2;
        std::optional<quarn::vec3> drop;
        if (nav.isWalkable(cx, cy)) drop = arenaTileCentre(cx, cy);
        // Searches growing squares around the centre, up to four tiles out, and stops at the first
        // free tile in row order, so a corner can win over a nearer side. contains has to come
        // first because the index is only valid inside the grid. If nothing is free, the knight's
        // position is used, or the centre without a knight.
        for (int64_t r = 1; r <= 4 && !drop; ++r)
            for (int64_t y = cy - r; y <= cy + r && !drop; ++y)
                for (int64_t x = cx - r; x <= cx + r && !drop; ++x)
                    if (nav.contains(x, y) && !nav.solid[nav.index(x, y)] && !nav.hazard[nav.index(x, y)])
                        drop = arenaTileCentre(x, y);
        if (!drop) drop = game.player ? game.player->position : arenaTileCentre(cx, cy);
        spawnShards(*drop, reward.amount.value_or(0), game);
    }
}

// Returns true when an ordinary arena owns the tile, edges included, so the caller can leave the
// enemy to it. In a cleared arena the answer is still true but nothing is stored, so its enemies
// do not come back. Where arenas overlap, the first in the list wins.
bool Level::holdForArena(char letter, Tile tile) {
    for (const std::shared_ptr<ArenaState>& arena : props.arenas) {
        if (arena->def.boss) continue;
        const std::optional<ArenaBounds> b = arenaBounds(arena->def.rect);
        if (!b || tile.x < b->c0 || tile.x > b->c1 || tile.y < b->r0 || tile.y > b->r1) continue;
        if (!arena->cleared) arena->spawns.emplace_back(letter, tile);
        return true;
    }
    return false;
}

// Needs the level's enemies to be in place already, because membership is decided once from where
// they stand now. One that wanders out still counts, and one added later does not.
void Level::gatherRoomClearGuards() {
    for (const LevelsFile::Door& entry : info.doors) {
        if (entry.opensWhen.type != "room_clear" || !entry.opensWhen.rect) continue;
        const std::optional<Tile> door = DuskmereGame::tileOf(entry.tile);
        const std::optional<ArenaBounds> b = arenaBounds(*entry.opensWhen.rect);
        if (!door || !b) continue;
        Props::RoomClear group{*door, *entry.opensWhen.rect, {}};
        for (const std::shared_ptr<Enemy>& e : enemies) {
            const std::optional<Tile> t = TileMath::tile(e->pos);
            if (t && t->x >= b->c0 && t->x <= b->c1 && t->y >= b->r0 && t->y <= b->r1) group.enemies.push_back(e);
        }
        props.roomClear.push_back(std::move(group));
    }
}

void Level::spawnArenaEnemies(ArenaState& arena, DuskmereGame& game) {
    for (const auto& [letter, tile] : arena.spawns) {
        // An unknown letter is skipped without using up an ID.
        const std::optional<Enemy::Kind> kind = Enemy::kindForCode(letter);
        if (!kind) continue;
        nextID += 1;
        auto e = std::make_shared<Enemy>(*kind, nextID, arenaTileCentre(tile.x, tile.y), game);
        e->state = Enemy::State::spawning;
        e->stateTime = 0;
        if (fx) fx->rise(e->pos, 14, "moss_light", 0.7f, 2.2f, 0.7f, 0.12f, game);
        // Both lists share the enemy, so the arena can still see that it is dead after the level's
        // list lets go of it.
        enemies.push_back(e);
        arena.spawned.push_back(std::move(e));
    }
}

// An empty list counts as all dead.
bool Level::allDead(const std::vector<std::shared_ptr<Enemy>>& list) {
    return std::all_of(list.begin(), list.end(), [](const std::shared_ptr<Enemy>& e) { return e->dead; });
}

void Level::stepRoomClearDoor(Door& door, DuskmereGame& game) {
    for (const Props::RoomClear& entry : props.roomClear) {
        if (entry.door != door.tile) continue;
        // A room that held no enemies opens its door on the first check. Only the first group
        // recorded for a door is consulted.
        if (allDead(entry.enemies)) openDoor(door, true, game);
        return;
    }
}

} // namespace duskmere

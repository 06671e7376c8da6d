/*
 * Simulates the ordinary enemies and the level's handling of them: placement, stepping, damage,
 * death, crowd separation and target queries. Level::stepEnemies steps each live enemy, pushes
 * overlapping ones apart, then despawns and erases the dead. A killing blow in takeHit only enters
 * the dying state. A later step calls die, which sets the dead flag that the cleanup reads, rolls
 * drops and splits a slime into minis. Enemies are seeded by id, so the order in which the level
 * hands out ids decides their random draws.
 */
#include "Duskmere/World/Enemies.h"

#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Shell/AudioManager.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/DuskmereSpawned.h"
#include "Duskmere/World/FX.h"
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"
#include "Duskmere/World/Projectile.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

namespace duskmere {

namespace {

// The order must match Enemy::Kind, because kindName indexes by the enum value and kindNamed casts
// the index back. "wisp" sits at 2, the value of Kind::wisp.
constexpr std::array<std::string_view, 5> kindNames = {"slime", "mini", "wisp", "archer", "sentinel"};
// Follows the order of Enemy::State for the same reason. A state inserted in the enum needs its
// name at the same position here, or every later name shifts by one.
constexpr std::array<std::string_view, 21> enemyStateNames = {
    "idle",   "hop",       "hurt",    "wander",  "circle", "telegraph",     "swoop",
    "hidden", "emerge",    "aim",     "windup",  "burrow", "dormant",       "rise",
    "walk",   "slamTelegraph", "slam", "recovery", "stunned", "spawning", "dying"};

float horizontal(quarn::vec2 a, quarn::vec2 b) { return groundLength(a - b); }

} // namespace

// The fallback is static, so the returned reference stays valid after the call and callers need no
// null check of their own.
const Tuning& enemyTuning(const DuskmereGame& game) {
    static const Tuning none;
    return game.data ? game.data->tuning : none;
}

// Maps each kind's own tuning record onto one shape, so step, takeHit and die need no switch for
// these values. The shards pointer refers into the tuning itself and must not outlive it.
EnemyCommon enemyCommon(const DuskmereGame& game, Enemy::Kind kind) {
    const Tuning::Enemies& e = enemyTuning(game).enemies;
    switch (kind) {
    case Enemy::Kind::slime:
        return {e.mossSlime.hp, e.mossSlime.colliderRadiusM, e.mossSlime.aggroRadiusM, e.mossSlime.contactDamage,
                &e.mossSlime.shardDrop};
    case Enemy::Kind::mini:
        return {e.mossSlimeMini.hp, e.mossSlimeMini.colliderRadiusM, e.mossSlimeMini.aggroRadiusM,
                e.mossSlimeMini.contactDamage, &e.mossSlimeMini.shardDrop};
    case Enemy::Kind::wisp:
        return {e.ruinWisp.hp, e.ruinWisp.colliderRadiusM, e.ruinWisp.aggroRadiusM, e.ruinWisp.contactDamage,
                &e.ruinWisp.shardDrop};
    case Enemy::Kind::archer:
        // A contact of 0 means that touching this kind does not hurt; step ignores contact values
        // below 1.
        return {e.thornArcher.hp, e.thornArcher.colliderRadiusM, e.thornArcher.aggroRadiusM, 0,
                &e.thornArcher.shardDrop};
    case Enemy::Kind::sentinel:
        return {e.stoneSentinel.hp, e.stoneSentinel.colliderRadiusM, e.stoneSentinel.aggroRadiusM, 0,
                &e.stoneSentinel.shardDrop};
    }
    return {};
}

void playEnemySound(DuskmereGame& game, std::string_view name, const quarn::vec3& at, float volume) {
    if (!game.audio) return;
    const float pitch = game.audio->variation(0.1f);
    game.audio->spawn(name, at, AudioManager::Bus::sfx, volume, pitch);
}

std::string_view Enemy::kindName(Kind kind) { return kindNames[std::size_t(kind)]; }

// Exact, case-sensitive match. The matching index is itself the enum value, and unknown text gives
// nullopt.
std::optional<Enemy::Kind> Enemy::kindNamed(std::string_view text) {
    for (std::size_t i = 0; i < kindNames.size(); ++i)
        if (kindNames[i] == text) return Kind(i);
    return std::nullopt;
}

std::string_view Enemy::stateName(State state) { return enemyStateNames[std::size_t(state)]; }

std::optional<Enemy::State> Enemy::stateNamed(std::string_view text) {
    for (std::size_t i = 0; i < enemyStateNames.size(); ++i)
        if (enemyStateNames[i] == text) return State(i);
    return std::nullopt;
}

std::optional<Enemy::Kind> Enemy::kindForCode(char code) {
    switch (code) {
    case 's': return Kind::slime;
    case 'm': return Kind::mini;
    case 'w': return Kind::wisp;
    case 'a': return Kind::archer;
    case 'g': return Kind::sentinel;
    default: return std::nullopt;
    }
}

Enemy::State Enemy::resumeStateOf(Kind kind) {
    switch (kind) {
    case Kind::slime:
    case Kind::mini: return State::hop;
    case Kind::wisp: return State::circle;
    case Kind::archer: return State::aim;
    case Kind::sentinel: return State::walk;
    }
    return State::idle;
}

// The generator is seeded from the id alone, so an enemy with the same id makes the same sequence
// of draws in every run.
Enemy::Enemy(Kind kind, int64_t id, const quarn::vec3& at, DuskmereGame& game)
    : kind(kind), id(id), pos(at), prev(at), spawn(at), rng(uint64_t(id) * 0x9E3779B1ull) {
    // Slimes start past the 0.35 mark at which the hop clock counts as resting, so a new one is
    // not in the middle of a hop.
    stepClock = kind == Kind::slime || kind == Kind::mini ? 1.0f : 0.0f;
    const EnemyCommon c = enemyCommon(game, kind);
    hp = c.hp;
    radius = c.radius;
    // The starting state matters to takeHit: a hidden archer is immune, while a dormant sentinel
    // has no front armour yet.
    switch (kind) {
    case Kind::slime:
    case Kind::mini: state = State::idle; break;
    case Kind::wisp:
        state = State::wander;
        height = enemyTuning(game).enemies.ruinWisp.flyHeightM;
        break;
    case Kind::archer: state = State::hidden; break;
    case Kind::sentinel: state = State::dormant; break;
    }
    root = game.world->spawn(quarn::Name("enm_" + std::string(kindName(kind))), quarn::Transform(at),
                             DuskmereSpawned{});
    body = root;
    // The facing, noise and timer draws share one generator, so reordering them or adding one
    // before them changes the starting values of every enemy, and with them stateHash.
    facing = rng.range(0, 6.2831853f);
    noise = rng.range(0, 100);
    buildModel(game.visual.get(), game);
    timer = rng.range(0, 0.5f);
}

// Used in both directions: takeHit refuses damage and step deals no contact damage while this
// holds. Counting dying here keeps a second hit from restarting the death countdown.
bool Enemy::invulnerable() const {
    if (dead || state == State::spawning || state == State::dying) return true;
    return kind == Kind::archer && (state == State::hidden || state == State::burrow || state == State::emerge);
}

std::string Enemy::stateName() const {
    std::string out = std::string(kindName(kind)) + ": " + std::string(stateName(state));
    if (!aggro) out += " (idle)";
    return out;
}

// The tests run from cheap to costly, with line of sight last. Since the latch comes first, an
// enemy that has noticed the player keeps returning true even after the player dies. A distance
// exactly equal to the radius still counts.
bool Enemy::checkAggro(const Player& player, const Level& level, const DuskmereGame& game) {
    if (aggro) return true;
    if (player.state == Player::State::dead) return false;
    const quarn::vec2 p(player.position.x, player.position.z);
    if (horizontal(ground(), p) > enemyCommon(game, kind).aggro) return false;
    if (!level.nav.lineOfSight(ground(), p, true)) return false;
    aggro = true;
    return true;
}

// Keeps a cached tile path and returns only a direction; the caller does the moving. The straight
// line to the player is the fallback when there is no path.
quarn::vec2 Enemy::chase(const Player& player, const Level& level, float dt) {
    replan -= dt;
    const quarn::vec2 p(player.position.x, player.position.z);
    const std::optional<Tile> goal = TileMath::tile(player.position);
    // When the player is on no tile, {-1, -1} stands in so the comparison with lastPlayerTile
    // still works. No search runs then, and the enemy heads straight for the player.
    const Tile playerTile = goal.value_or(Tile{-1, -1});
    // An empty path also forces a replan, so while no route is found the search runs again on each
    // call instead of waiting out the 0.5 s.
    if (replan <= 0 || playerTile != lastPlayerTile || path.empty()) {
        replan = 0.5f;
        lastPlayerTile = playerTile;
        path.clear();
        const std::optional<Tile> here = TileMath::tile(pos);
        if (goal && here && level.nav.contains(here->x, here->y)) {
            if (std::optional<std::vector<Tile>> found = level.nav.path(*here, *goal, 1500)) path = std::move(*found);
        }
    }
    const float size = TileMath::size();
    quarn::vec2 dir = p - ground();
    while (!path.empty()) {
        const Tile first = path.front();
        // The centre of the tile on the ground plane. With a tile size of 2, tile (3, 5) gives (7,
        // 11).
        const quarn::vec2 c((float(first.x) + 0.5f) * size, (float(first.y) + 0.5f) * size);
        // Waypoints closer than 0.4 m count as reached and are dropped, and the loop goes on to
        // the next, so one call can skip several.
        if (horizontal(ground(), c) < 0.4f) {
            path.erase(path.begin());
            continue;
        }
        // At the last waypoint with the player in sight, dir keeps its initial straight line, so
        // the enemy closes on the player and not on the centre of the tile.
        if (path.size() == 1 && level.nav.lineOfSight(ground(), p, true)) break;
        dir = c - ground();
        break;
    }
    return normalizedSafe(dir);
}

// The bounds test must come first, because index is only meaningful for a tile inside the grid.
bool Enemy::groundMove(const Level& level, int64_t x, int64_t y) {
    const NavGrid& nav = level.nav;
    if (!nav.contains(x, y)) return true;
    const std::size_t i = nav.index(x, y);
    return nav.solid[i] != 0 || nav.hazard[i] != 0;
}

// Unlike groundMove it ignores hazards, so a flyer can cross them. The short-circuit keeps index
// from being computed for an outside tile.
bool Enemy::flyMove(const Level& level, int64_t x, int64_t y) {
    const NavGrid& nav = level.nav;
    return !nav.contains(x, y) || nav.solid[nav.index(x, y)] != 0;
}

void Enemy::moveBy(quarn::vec2 delta, const Level& level) {
    // A step that is not finite would carry the enemy out of the simulation.
    if (!std::isfinite(delta.x) || !std::isfinite(delta.y)) return;
    const float length = groundLength(delta);
    // A 0.4 m move gives 0.4 / 0.15 = 2.67, so 3 sub-steps of about 0.13 m. The cap at 1e4 keeps
    // the count at 66667 or less and the conversion to int in range. Zero length still makes one
    // pass through resolveCircle.
    const int n = std::max(1, int(std::ceil(std::min(length, 1e4f) / 0.15f)));
    const quarn::vec2 d = delta / float(n);
    // A stunned wisp is sinking, so it follows the walker's rule and hazards block it until the
    // stun ends.
    const bool flies = kind == Kind::wisp && state != State::stunned;
    const std::function<bool(int64_t, int64_t)> rule = [&level, flies](int64_t x, int64_t y) {
        return flies ? flyMove(level, x, y) : groundMove(level, x, y);
    };
    for (int i = 0; i < n; ++i) {
        const quarn::vec2 next = level.resolveCircle(ground() + d, radius, rule);
        pos.x = next.x;
        pos.z = next.y;
    }
}

// The order sets priorities: dying and spawning return before anything moves, knockback applies
// even while stunned, and stun returns before the kind's own step and contact damage.
void Enemy::step(float dt, DuskmereGame& game, Level& level, Player& player) {
    prev = pos;
    stateTime += dt;
    flash = std::max(flash - dt, 0.0f);
    // takeHit starts this countdown at zero. The enemy stays in the level's list for at least 0.15
    // s, neither moving nor attacking, before die runs.
    if (state == State::dying) {
        dyingTime += dt;
        if (dyingTime >= 0.15f) die(game, level);
        return;
    }
    // Enemies that come in through this state start out having noticed the player, so they skip
    // checkAggro's range and sight tests.
    if (state == State::spawning) {
        if (stateTime >= 0.6f) {
            aggro = true;
            enter(resumeStateOf(kind));
        }
        return;
    }
    if (groundLength(knock) > 0.01f) {
        moveBy(knock * dt, level);
        // With dt = 0.02 the knockback keeps 1 - 0.18 = 82% per step. The clamp at 0 matters once
        // dt passes 1/9 s, where the factor would turn negative and throw the enemy backwards.
        knock = knock * std::max(1 - 9 * dt, 0.0f);
    }
    if (state == State::stunned) {
        stun -= dt;
        if (kind == Kind::wisp) height = std::max(height - 6 * dt, 0.3f);
        if (stun <= 0) enter(resumeState);
        return;
    }
    switch (kind) {
    case Kind::slime:
    case Kind::mini: stepSlime(dt, game, level, player); break;
    case Kind::wisp: stepWisp(dt, game, level, player); break;
    case Kind::archer: stepArcher(dt, game, level, player); break;
    case Kind::sentinel: stepSentinel(dt, game, level, player); break;
    }
    if (kind != Kind::slime && kind != Kind::mini && kind != Kind::wisp) return;
    const int64_t contact = enemyCommon(game, kind).contact;
    if (invulnerable() || contact < 1 || player.state == Player::State::dead) return;
    const float d = horizontal(ground(), {player.position.x, player.position.z});
    // Contact is measured on the ground plane only, so a wisp needs the extra height test: at 1.6
    // m or higher it passes over the player without hurting.
    if (d < radius + player.radius && (kind != Kind::wisp || height < 1.6f)) player.hurt(contact, ground(), game);
}

// Checks immunity, then the sentinel's armour, then applies damage. Immune and deflected hits
// return early, so they cost no hp and do not alert the enemy.
Enemy::HitResult Enemy::takeHit(int64_t damage, float knockback, quarn::vec2 from, bool shield, DuskmereGame& game,
                                Level& level) {
    if (invulnerable()) return HitResult::immune;
    const quarn::vec3 at = pos + quarn::vec3(0, kind == Kind::wisp ? height : 0.8f, 0);
    if (kind == Kind::sentinel) {
        const quarn::vec2 u = normalizedSafe(from - ground());
        // Facing 0 looks along +z, as the forward vector is (sin, cos) over x and z. The clamp
        // keeps rounding from pushing the dot product outside acos's domain, which would give NaN.
        const float dot = std::clamp(std::sin(facing) * u.x + std::cos(facing) * u.y, -1.0f, 1.0f);
        // Half the full arc, in radians. An arc of 120 degrees gives 60 to each side: a hit from
        // 45 degrees off the front is deflected, one from 70 degrees lands.
        const float arc = enemyTuning(game).enemies.stoneSentinel.frontArmorArcDeg * 3.14159265f / 180 * 0.5f;
        // The armour does not count in these four states, so hits from the front land then as
        // well.
        if (std::acos(dot) <= arc && state != State::recovery && state != State::stunned && state != State::dormant &&
            state != State::rise) {
            playEnemySound(game, "sfx_clink", at, 1);
            if (level.fx) level.fx->sparks(at, "ember", 9, game);
            return HitResult::deflected;
        }
    }
    hp -= damage;
    flash = 0.08f;
    if (level.fx) {
        // The colour is drawn from the effects' generator, not the enemy's, so having effects or
        // not leaves the enemy's own random sequence unchanged.
        const bool glow = level.fx->rng.unit() < 0.5f;
        level.fx->sparks(at, glow ? "crystal_glow" : "crystal_cyan", 8, game);
    }
    playEnemySound(game, shield ? "sfx_shield_hit" : "sfx_sword_hit", at, 1);
    if (kind != Kind::sentinel) {
        // A source or speed that is not finite gives no knockback rather
        // than carrying it into the state.
        const quarn::vec2 k = normalizedSafe(ground() - from) * knockback;
        knock = std::isfinite(k.x) && std::isfinite(k.y) ? k : quarn::vec2(0, 0);
    }
    aggro = true;
    // The kill is reported now, but dead stays false until step has run the dying time and called
    // die.
    if (hp <= 0) {
        enter(State::dying);
        dyingTime = 0;
        return HitResult::killed;
    }
    if (!shield) {
        // Only slimes flinch from a sword hit; the other kinds carry on in their current state.
        // Entering hurt also replaces a stun that was still running.
        if (kind == Kind::slime || kind == Kind::mini) enter(State::hurt);
        return HitResult::hit;
    }
    const float stunTime = kind == Kind::sentinel ? enemyTuning(game).enemies.stoneSentinel.shieldStunS
                                                  : enemyTuning(game).player.shieldThrow.stunS;
    if (stunTime > 0) {
        if (state != State::stunned) resumeState = resumeStateOf(kind);
        // The stun time is replaced, not added: a 2 s stun landing with 1 s left leaves 2 s, not
        // 3.
        stun = stunTime;
        enter(State::stunned);
        if (kind == Kind::archer) {
            resumeState = State::aim;
            // A stunned archer comes back aiming with a full fire interval on its timer, whatever
            // was left before the hit.
            timer = enemyTuning(game).enemies.thornArcher.fireIntervalS;
        }
    }
    return HitResult::hit;
}

void Enemy::die(DuskmereGame& game, Level& level) {
    dead = true;
    // A wisp's puff appears just below its flight height but never under 0.2 m: at height 1.8 it
    // sits at 1.4. The other kinds puff at ground level.
    const quarn::vec3 puff(pos.x, kind == Kind::wisp ? std::max(height - 0.4f, 0.2f) : 0.0f, pos.z);
    if (level.fx) {
        switch (kind) {
        case Kind::slime: level.fx->poof(puff, {"slime_green", "moss_dark"}, game); break;
        case Kind::mini: level.fx->poof(puff, {"slime_green"}, game); break;
        case Kind::wisp: level.fx->poof(puff, {"crystal_cyan", "stone_mid"}, game); break;
        case Kind::archer: level.fx->poof(puff, {"thorn_red", "leaf_dark"}, game); break;
        case Kind::sentinel: level.fx->poof(puff, {"stone_mid", "stone_dark", "moss_mid"}, game); break;
        }
        if (kind == Kind::sentinel)
            level.fx->burst(pos + quarn::vec3(0, 1.2f, 0), 16, "stone_mid", 4, 0.9f, 0.35f, 14, 0.6f, game);
    }
    playEnemySound(game, kind == Kind::slime ? "sfx_slime_split" : "sfx_enemy_death", pos, 1);
    level.rollDrops({pos.x, 0, pos.z}, *enemyCommon(game, kind).shards, game);
    if (kind == Kind::slime) {
        const std::optional<int64_t> count = enemyTuning(game).enemies.mossSlime.splitCount;
        // A missing count means 2 minis. The clamp turns a negative count into 0 and holds a large
        // one, such as 40, to 16.
        const int64_t n = std::clamp<int64_t>(count.value_or(2), 0, 16);
        const float a = facing + 1.5707963f;
        // childSpawns looks the parent up by shared pointer, and this method only has a raw this,
        // so the owning pointer is fetched from the level's list.
        std::shared_ptr<Enemy> parent;
        for (const std::shared_ptr<Enemy>& e : level.enemies)
            if (e.get() == this) parent = e;
        for (int64_t i = 0; i < n; ++i) {
            level.nextID += 1;
            auto mini = std::make_shared<Enemy>(Kind::mini, level.nextID, pos, game);
            // Even and odd minis fly off in opposite directions at 5 m/s. For a slime with facing
            // 0 the first gets about (-5, 0) and the second about (5, 0).
            mini->knock = i % 2 == 0 ? quarn::vec2(-std::sin(a), std::cos(a)) * 5.0f
                                     : quarn::vec2(std::sin(a), -std::cos(a)) * 5.0f;
            mini->aggro = true;
            // Minis from a split go straight to hop instead of spawning, so they can be hit as
            // soon as they exist.
            mini->enter(State::hop);
            mini->timer = 0.4f;
            mini->stepClock = 1;
            level.enemies.push_back(mini);
            if (parent) level.childSpawns(parent, mini);
        }
    }
    quarn::World& world = *game.world;
    // The entities are only hidden at this point; stepEnemies despawns them after its loop has
    // finished.
    if (world.isAlive(root)) setVisible(world, root, false);
    if (telegraphDisc && world.isAlive(*telegraphDisc)) setVisible(world, *telegraphDisc, false);
}

// Each value is xored in and then multiplied, so the order of the mix calls is part of the result.
// Adding, removing or reordering a field changes every hash.
uint64_t Enemy::stateHash() const {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    // Hashes the exact bit pattern, so the smallest difference shows, and 0.0 and -0.0 count as
    // different.
    auto mixFloat = [&mix](float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        mix(bits);
    };
    mix(uint64_t(kind));
    mix(uint64_t(id));
    for (float f : {pos.x, pos.y, pos.z, knock.x, knock.y, facing, stateTime, timer, height, stun, target.x, target.y})
        mixFloat(f);
    mix(uint64_t(hp));
    mix(uint64_t(state));
    mix(aggro);
    mix(dead);
    mix(rng.state);
    return h;
}

// MARK: the level's side

void Level::spawnEnemies(DuskmereGame& game) {
    const float size = TileMath::size();
    // This order decides the ids, and the ids seed the generators, so changing it changes the
    // random draws of the enemies placed here. Minis are not placed from the map by this loop.
    for (char code : {'s', 'w', 'a', 'g'}) {
        const Enemy::Kind kind = *Enemy::kindForCode(code);
        for (Tile t : grid.find(code)) {
            // A held tile is skipped before the counter moves, so it uses up no id.
            if (holdForArena(code, t)) continue;
            nextID += 1;
            const quarn::vec3 at((float(t.x) + 0.5f) * size, 0, (float(t.y) + 0.5f) * size);
            enemies.push_back(std::make_shared<Enemy>(kind, nextID, at, game));
        }
    }
    gatherRoomClearGuards();
}

// Adds a slime's mini to each arena and room-clear group that holds the slime, so those groups
// track the minis too. Groups without the parent are left alone.
void Level::childSpawns(const std::shared_ptr<Enemy>& parent, const std::shared_ptr<Enemy>& child) {
    auto holds = [&](const std::vector<std::shared_ptr<Enemy>>& list) {
        return std::find(list.begin(), list.end(), parent) != list.end();
    };
    for (const std::shared_ptr<ArenaState>& arena : props.arenas)
        if (holds(arena->spawned)) arena->spawned.push_back(child);
    for (Props::RoomClear& entry : props.roomClear)
        if (holds(entry.enemies)) entry.enemies.push_back(child);
}

void Level::stepEnemies(float dt, DuskmereGame& game, Player& player) {
    // Read in place: a step only appends (a slime's split), and what it
    // appends waits for the next frame.
    for (std::size_t i = 0, n = enemies.size(); i < n; ++i) {
        // The reference is to the enemy object, not to the slot in the vector, so it stays valid
        // when die appends minis and the vector reallocates.
        Enemy& e = *enemies[i];
        if (!e.dead) e.step(dt, game, *this, player);
    }
    separateEnemies();
    quarn::World& world = *game.world;
    for (const std::shared_ptr<Enemy>& e : enemies) {
        if (!e->dead) continue;
        // Entities have to go before the erase below, which may drop the last pointer to the enemy
        // and with it the handles. An arena or room group that still holds the enemy keeps the
        // object, with dead set.
        if (world.isAlive(e->root)) world.despawn(e->root);
        if (e->telegraphDisc && world.isAlive(*e->telegraphDisc)) world.despawn(*e->telegraphDisc);
    }
    std::erase_if(enemies, [](const std::shared_ptr<Enemy>& e) { return e->dead; });
}

// Visits each pair once, using raw pointers that stay valid because nothing here adds or removes
// enemies.
void Level::separateEnemies() {
    separationScratch.clear();
    for (const std::shared_ptr<Enemy>& e : enemies)
        if (!e->dead && e->state != Enemy::State::dying) separationScratch.push_back(e.get());
    const std::size_t n = separationScratch.size();
    for (std::size_t i = 0; i < n; ++i) {
        Enemy& a = *separationScratch[i];
        // Archers neither push nor get pushed.
        if (a.kind == Enemy::Kind::archer) continue;
        for (std::size_t j = i + 1; j < n; ++j) {
            Enemy& b = *separationScratch[j];
            if (b.kind == Enemy::Kind::archer) continue;
            const quarn::vec2 d = b.ground() - a.ground();
            const float dist = groundLength(d);
            const float s = a.radius + b.radius;
            // Enemies at practically the same point give no usable push direction and are skipped.
            // Written as a negation, the test also rejects a NaN distance.
            if (!(dist > 1e-4f && dist < s)) continue;
            // Each side takes half of the overlap. With radii of 0.5 each and a distance of 0.8,
            // both move 0.1 m apart.
            const quarn::vec2 push = d / dist * ((s - dist) * 0.5f);
            // A sentinel holds its ground and the other enemy still moves only its own half, so
            // the overlap shrinks over several steps instead of closing in one.
            if (a.kind != Enemy::Kind::sentinel) a.moveBy(-push, *this);
            if (b.kind != Enemy::Kind::sentinel) b.moveBy(push, *this);
        }
    }
}

// Returns a unit direction from the given point, not a position, or nullopt with no candidate. The
// nearest candidate inside the cone wins, even if another is better aligned. dir must be of unit
// length, since only the offset is divided by its length, and maxAngle is in radians.
std::optional<quarn::vec2> Level::aimAssistTarget(quarn::vec2 from, quarn::vec2 dir, float maxAngle) const {
    std::optional<quarn::vec2> best;
    float bestDistance = 0;
    auto offer = [&](quarn::vec2 at) {
        const quarn::vec2 to = at - from;
        const float d = groundLength(to);
        if (!(d > 0.5f && d < 12)) return;
        const float dot = std::clamp((dir.x * to.x + dir.y * to.y) / d, -1.0f, 1.0f);
        if (std::acos(dot) > maxAngle) return;
        if (best && d >= bestDistance) return;
        best = to / d;
        bestDistance = d;
    };
    for (const std::shared_ptr<Enemy>& e : enemies) {
        if (e->dead || e->state == Enemy::State::spawning || e->state == Enemy::State::dying) continue;
        // The same three underground states that make an archer invulnerable, so the assist does
        // not aim at one that cannot be hit.
        if (e->kind == Enemy::Kind::archer &&
            (e->state == Enemy::State::hidden || e->state == Enemy::State::emerge || e->state == Enemy::State::burrow))
            continue;
        offer(e->ground());
    }
    // Switches come after the enemies, so an enemy wins a tie.
    const float size = TileMath::size();
    for (const std::shared_ptr<CrystalSwitch>& s : props.switches)
        offer({(float(s->tile.x) + 0.5f) * size, (float(s->tile.y) + 0.5f) * size});
    return best;
}

// Uses the full 3D distance and still counts spawning and dying enemies, as only dead ones are
// skipped. The earlier enemy wins a tie, and the result is null when none is left.
std::shared_ptr<Enemy> Level::nearestEnemy(const quarn::vec3& to) const {
    std::shared_ptr<Enemy> best;
    float bestDistance = 0;
    for (const std::shared_ptr<Enemy>& e : enemies) {
        if (e->dead) continue;
        const float d = quarn::length(e->pos - to);
        if (!best || d < bestDistance) {
            best = e;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace duskmere

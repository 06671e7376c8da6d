/*
 * Runs the per-step behaviour of slimes, wisps, archers and sentinels as state machines. A step
 * function switches on `state`, compares `stateTime` or the countdown in `timer` with the tuning,
 * and moves on through `enter`. The code that enters a timed state also loads `timer`, so a new
 * transition into one must do the same. Movement goes through `moveBy`, except for the archer's
 * underground jump, which writes `pos` directly. The results, such as `height`, `facing`, `target`
 * and `stateTime`, are what `sync` later turns into a pose.
 */
#include "Duskmere/World/Enemies.h"

#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Shell/CameraRig.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/FX.h"
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"
#include "Duskmere/World/Projectile.h"

#include <algorithm>
#include <cmath>

namespace duskmere {

namespace {

quarn::vec2 knightGround(const Player& player) { return {player.position.x, player.position.z}; }

/// The angle difference brought into (−π, π].
float wrapAngle(float d) {
    // `fmod` keeps the sign and leaves a value strictly between −2π and 2π, so one correction by a
    // full turn is enough. For example, 5 becomes about −1.28.
    d = std::fmod(d, 6.2831853f);
    if (d > 3.14159265f) d -= 6.2831853f;
    else if (d <= -3.14159265f) d += 6.2831853f;
    return d;
}

} // namespace

// Slimes and minis share this code and differ only in tuning. `timer` counts down to the next hop,
// while `stepClock` measures the 0.35 s flight of the current one.
void Enemy::stepSlime(float dt, DuskmereGame& game, Level& level, const Player& player) {
    const Tuning::Slime& t =
        kind == Kind::mini ? enemyTuning(game).enemies.mossSlimeMini : enemyTuning(game).enemies.mossSlime;
    switch (state) {
    case State::idle:
        if (checkAggro(player, level, game)) {
            enter(State::hop);
            timer = rng.range(0.1f, t.hopIntervalS);
        }
        return;
    case State::hurt:
        height = std::max(height - 4 * dt, 0.0f);
        if (stateTime >= 0.3f) {
            enter(State::hop);
            timer = 0.2f;
            // Any value of 0.35 or more means no hop is in flight. Without it, a slime struck in
            // mid-air would resume the old path from `hopFrom` to `hopTo`.
            stepClock = 1;
        }
        return;
    case State::hop: break;
    default: enter(State::hop); return;
    }
    timer -= dt;
    if (timer <= 0) {
        timer = t.hopIntervalS;
        const quarn::vec2 dir = chase(player, level, 0.5f);
        hopFrom = pos;
        const float d = groundLength(knightGround(player) - ground());
        const float m = t.hopIntervalS * t.hopSpeedMps;
        // A hop covers the distance to the knight, but at least 0.3 m and at most `m`. With an
        // interval of 1 s at 2 m/s, a knight 5 m away gives 2 m and one 0.1 m away gives 0.3 m.
        // The cap is applied last, so it wins if it is below 0.3.
        const float length = std::min(std::max(d, 0.3f), m);
        hopTo = pos + quarn::vec3(dir.x * length, 0, dir.y * length);
        facing = std::atan2(dir.x, dir.y);
        stepClock = 0;
        playEnemySound(game, "sfx_slime_hop", pos, 0.6f);
    }
    if (stepClock < 0.35f) {
        stepClock += dt;
        const float k = std::min(stepClock / 0.35f, 1.0f);
        const quarn::vec3 goal = hopFrom + (hopTo - hopFrom) * k;
        // The step is the gap between the planned point and where the slime really is, not a fixed
        // increment, so ground lost to an obstacle is made up later in the same hop if the way
        // clears.
        moveBy(quarn::vec2(goal.x, goal.z) - ground(), level);
        // Half a sine wave: 0 at take-off, 0.5 m at mid-flight, and back to 0 at `k` = 1, where
        // the grounded branch takes over.
        height = 0.5f * std::sin(k * 3.14159265f);
    } else {
        height = 0;
    }
}

// Draws the seconds a wisp circles before its next swoop. A list with one entry serves as both
// ends of the range, and an empty one falls back to 2 to 3.5 s. The flag is static, so all wisps
// share it and the message is logged once per run.
float Enemy::swoopCooldown(DuskmereGame& game) {
    const std::vector<float>& range = enemyTuning(game).enemies.ruinWisp.swoopCooldownS;
    if (range.size() >= 2) return rng.range(range[0], range[1]);
    static bool logged = false;
    if (!logged) {
        logged = true;
        game.log("Duskmere: the wisp's swoopCooldownS holds fewer than two entries; using " +
                 std::string(range.empty() ? "2 to 3.5 s" : "its one entry"));
    }
    return range.empty() ? rng.range(2, 3.5f) : rng.range(range[0], range[0]);
}

void Enemy::stepWisp(float dt, DuskmereGame& game, Level& level, const Player& player) {
    const Tuning::Wisp& t = enemyTuning(game).enemies.ruinWisp;
    // `noise` is the wisp's own clock. It advances in every state, so the sine paths below don't
    // restart when the state changes.
    noise += dt;
    const float clock = noise;
    const quarn::vec2 T = knightGround(player) - ground();
    switch (state) {
    case State::wander: {
        height = t.flyHeightM + 0.15f * std::sin(2 * clock);
        const float fid = float(id);
        const quarn::vec2 ab(std::sin(0.9f * clock + fid), std::cos(0.7f * clock + 2 * fid));
        const quarn::vec2 h = quarn::vec2(spawn.x, spawn.z) - ground();
        // Beyond 2.5 m from the spawn point the homeward direction is added at length 1, while the
        // drift is cut to at most about 0.57 (0.4 times √2). The pull home therefore always
        // outweighs the drift.
        const quarn::vec2 heading = groundLength(h) > 2.5f ? ab * 0.4f + normalizedSafe(h) : ab;
        moveBy(normalizedSafe(heading) * (t.wanderSpeedMps * 0.5f * dt), level);
        if (checkAggro(player, level, game)) {
            enter(State::circle);
            timer = swoopCooldown(game);
        }
        return;
    }
    case State::circle: {
        height += std::min(4 * dt, 1.0f) * (t.flyHeightM - height);
        const float d = groundLength(T);
        const float r = 4.5f + 0.5f * std::sin(1.3f * clock);
        const quarn::vec2 tangent = normalizedSafe(quarn::vec2(-T.y, T.x));
        const quarn::vec2 radial = normalizedSafe(T);
        const quarn::vec2 jitter(std::sin(7 * clock), std::cos(5.3f * clock));
        // The tangent carries the wisp round the knight and the radial term holds it near distance
        // `r`, which swings between 4 and 5 m. With `r` at 4.5, a wisp 7 m away gets a pull of
        // 3.75 inwards, and one 3 m away a push of 2.25 outwards.
        const quarn::vec2 heading = normalizedSafe(jitter * 0.6f + tangent * 2.5f + radial * (1.5f * (d - r)));
        moveBy(heading * (t.wanderSpeedMps * dt), level);
        facing = std::atan2(T.x, T.y);
        timer -= dt;
        if (timer <= 0) {
            enter(State::telegraph);
            playEnemySound(game, "sfx_wisp_chirp", pos, 1);
        }
        return;
    }
    case State::telegraph:
        facing = std::atan2(T.x, T.y);
        if (stateTime >= t.swoopTelegraphS) {
            target = knightGround(player);
            swoopFrom = ground();
            // Start, direction and length are fixed here and not updated during the swoop, so a
            // knight who moves aside is missed. The extra 3 m carries the wisp past the point it
            // aimed at.
            swoopLength = groundLength(T) + 3;
            vel = normalizedSafe(T);
            enter(State::swoop);
            playEnemySound(game, "sfx_wisp_swoop", pos, 1);
        }
        return;
    case State::swoop: {
        height += std::min(10 * dt, 1.0f) * (0.8f - height);
        const quarn::vec2 before = ground();
        moveBy(vel * (t.swoopSpeedMps * dt), level);
        const float moved = groundLength(ground() - before);
        // The swoop also ends when a step covers less than 30% of its intended distance, which
        // means something blocked it. At 10 m/s and a 0.02 s step, that is under 0.06 m out of 0.2
        // m.
        if (groundLength(ground() - swoopFrom) >= swoopLength || moved < t.swoopSpeedMps * dt * 0.3f) {
            enter(State::circle);
            timer = swoopCooldown(game);
        }
        return;
    }
    default: enter(aggro ? State::circle : State::wander); return;
    }
}

// The cycle is emerge, aim, windup, shot and aim again. Only aim checks for a knight who is too
// close, so a windup once begun ends in a shot.
void Enemy::stepArcher(float dt, DuskmereGame& game, Level& level, const Player& player) {
    const Tuning::Archer& t = enemyTuning(game).enemies.thornArcher;
    const quarn::vec2 T = knightGround(player) - ground();
    switch (state) {
    case State::hidden:
        if (checkAggro(player, level, game)) {
            enter(State::emerge);
            playEnemySound(game, "sfx_archer_burrow", pos, 1);
        }
        return;
    case State::emerge:
        if (stateTime >= 0.4f) {
            enter(State::aim);
            timer = t.fireIntervalS;
        }
        return;
    case State::aim:
        facing = approachAngle(facing, std::atan2(T.x, T.y), 6 * dt);
        timer -= dt;
        // Tested before the timer, so a close knight makes the archer burrow even when a shot is
        // due.
        if (groundLength(T) < t.burrowWhenPlayerWithinM) {
            enter(State::burrow);
            playEnemySound(game, "sfx_archer_burrow", pos, 1);
            const Tile chosen = pickResurfaceTile(player, level, game);
            const float size = TileMath::size();
            target = {(float(chosen.x) + 0.5f) * size, (float(chosen.y) + 0.5f) * size};
        } else if (timer <= 0) {
            enter(State::windup);
            playEnemySound(game, "sfx_archer_rattle", pos, 1);
        }
        return;
    case State::windup:
        facing = approachAngle(facing, std::atan2(T.x, T.y), 6 * dt);
        if (stateTime >= t.windupS) {
            fire(game, level, player);
            enter(State::aim);
            timer = t.fireIntervalS;
        }
        return;
    case State::burrow:
        // The jump waits for half the burrow time, when `sync` has folded the stalk away. The
        // distance test makes it happen once, and setting `prev` too stops `sync` from sliding the
        // model between the two places.
        if (stateTime >= t.burrowDurationS * 0.5f && groundLength(ground() - target) > 0.01f) {
            pos = {target.x, pos.y, target.y};
            prev = pos;
        }
        if (stateTime >= t.burrowDurationS) {
            enter(State::emerge);
            playEnemySound(game, "sfx_archer_burrow", pos, 1);
        }
        return;
    default: enter(State::aim); return;
    }
}

// Scans the square of tiles around the archer row by row and picks at random among those that pass
// every test. If none does, it returns the archer's own tile.
Tile Enemy::pickResurfaceTile(const Player& player, const Level& level, const DuskmereGame& game) {
    const float size = TileMath::size();
    const Tuning::Archer& t = enemyTuning(game).enemies.thornArcher;
    const Tile home = TileMath::tile(pos).value_or(Tile{0, 0});
    const float R = t.resurfaceRadiusM;
    // The reach in tiles is rounded up, so a radius of 5 m with 2 m tiles gives 3 and a 7 by 7
    // scan, whose corners the distance test trims. An unusable radius gives 0, and 64 bounds the
    // work.
    const int64_t n = std::isfinite(R) && R > 0 ? std::min<int64_t>(int64_t(std::ceil(R / size)), 64) : 0;
    const quarn::vec2 knight = knightGround(player);
    std::vector<Tile> candidates;
    for (int64_t dy = -n; dy <= n; ++dy) {
        for (int64_t dx = -n; dx <= n; ++dx) {
            const int64_t x = home.x + dx, y = home.y + dy;
            const quarn::vec2 c((float(x) + 0.5f) * size, (float(y) + 0.5f) * size);
            if (groundLength(c - ground()) > R) continue;
            if (!level.nav.isWalkable(x, y)) continue;
            const char code = level.tileChar({c.x, 0, c.y});
            if (code != 's' && code != ',' && code != '.' && code != 'w' && code != 'a' && code != 'g') continue;
            // The 1.5 m margin beyond the trigger distance keeps a knight who stands still from
            // sending the archer straight back underground.
            if (groundLength(c - knight) <= t.burrowWhenPlayerWithinM + 1.5f) continue;
            if (!level.nav.lineOfSight(c, knight, true)) continue;
            bool crowded = false;
            for (const std::shared_ptr<Enemy>& other : level.enemies)
                if (other.get() != this && !other->dead && groundLength(other->ground() - c) <= 1.2f) crowded = true;
            if (crowded) continue;
            candidates.push_back({int32_t(x), int32_t(y)});
        }
    }
    if (candidates.empty()) return home;
    return candidates[std::size_t(rng.integer(0, int64_t(candidates.size()) - 1))];
}

void Enemy::fire(DuskmereGame& game, Level& level, const Player& player) {
    const Tuning::Archer& t = enemyTuning(game).enemies.thornArcher;
    const quarn::vec2 u = normalizedSafe(knightGround(player) - ground());
    facing = std::atan2(u.x, u.y);
    const quarn::vec3 start(pos.x + 0.5f * u.x, pos.y + 1, pos.z + 0.5f * u.y);
    auto thorn = std::make_shared<Projectile>();
    thorn->pos = thorn->prev = start;
    thorn->vel = u * t.projectileSpeedMps;
    thorn->damage = t.projectileDamage;
    // Only the model depends on `visual`; the thorn flies and carries its damage without one.
    if (game.visual) thorn->entity = game.visual->spawn(Model::thornProjectile, std::nullopt, start).root;
    level.projectiles.push_back(std::move(thorn));
    playEnemySound(game, "sfx_archer_fire", pos, 1);
}

void Enemy::stepSentinel(float dt, DuskmereGame& game, Level& level, Player& player) {
    const Tuning::Sentinel& t = enemyTuning(game).enemies.stoneSentinel;
    switch (state) {
    case State::dormant:
        if (checkAggro(player, level, game)) {
            enter(State::rise);
            playEnemySound(game, "sfx_sentinel_wake", pos, 1);
        }
        return;
    case State::rise:
        if (stateTime >= 0.8f) enter(State::walk);
        return;
    case State::walk: {
        const quarn::vec2 T = knightGround(player) - ground();
        const float d = groundLength(T);
        const quarn::vec2 p = chase(player, level, dt);
        const quarn::vec2 heading = d < 3 ? T : p;
        facing = approachAngle(facing, std::atan2(heading.x, heading.y), 2.2f * dt);
        // Walking follows `facing`, not the path, so the sentinel turns in an arc and slows to 30%
        // while the path lies 0.8 rad or more off. The wrap matters near ±π: 3.1 against −3.1
        // differs by 6.2, which becomes about −0.08, nearly straight ahead.
        const float speed = std::abs(wrapAngle(std::atan2(p.x, p.y) - facing)) < 0.8f ? 1.0f : 0.3f;
        moveBy(quarn::vec2(std::sin(facing), std::cos(facing)) * (t.walkSpeedMps * dt * speed), level);
        stepClock += dt;
        if (stepClock > 0.55f) {
            stepClock = 0;
            playEnemySound(game, "sfx_sentinel_step", pos, 0.7f);
        }
        if (d <= t.slamTriggerRangeM) {
            enter(State::slamTelegraph);
            // Keeps the spot for the warning disc, which `sync` draws around `target`.
            target = ground();
        }
        return;
    }
    case State::slamTelegraph:
        if (stateTime >= t.slamTelegraphS) {
            enter(State::slam);
            hitThisSlam = false;
        }
        return;
    case State::slam:
        // The blow lands on the first step of the slam state; the flag blocks the remaining steps
        // of its 0.15 s. It is cleared on entry from the telegraph, so the next slam can hit
        // again.
        if (!hitThisSlam) {
            hitThisSlam = true;
            playEnemySound(game, "sfx_sentinel_slam", pos, 1);
            if (game.camera && game.camera->shakeEnabled)
                game.camera->trauma = std::min(game.camera->trauma + enemyTuning(game).camera.shake.sentinelSlam, 1.0f);
            if (level.fx) {
                level.fx->burst(pos, 18, "stone_light", 5, 0.5f, 0.18f, 10, 0.3f, game);
                level.fx->ring(pos + quarn::vec3(0, 0.1f, 0), "stone_light", 0.5f, 8, 0.3f, game);
            }
            // The hit is a full circle that ignores `facing`, widened by half the knight's radius:
            // a slam of 3 m against a radius of 0.4 m reaches 3.2 m.
            if (groundLength(knightGround(player) - ground()) <= t.slamRadiusM + player.radius * 0.5f)
                player.hurt(t.slamDamage, ground(), game);
        }
        if (stateTime >= 0.15f) enter(State::recovery);
        return;
    case State::recovery:
        if (stateTime >= t.slamRecoveryS) enter(State::walk);
        return;
    default: enter(State::walk); return;
    }
}

} // namespace duskmere

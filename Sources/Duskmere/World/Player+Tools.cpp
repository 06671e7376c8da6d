// The knight's ranged tools: the thrown shield and the vine grapple with its
// ring choice, pull and drawing.
#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Shell/AudioManager.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/FX.h"
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"
#include "Duskmere/World/RNG.h"
#include "Duskmere/World/ShieldProjectile.h"
#include "Duskmere/World/Visual.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>

namespace duskmere {

namespace {

/// One sound of the tools: the audio manager's generator is drawn once, and
/// a spread varies the pitch by it.
void toolSound(DuskmereGame& game, std::string_view name, std::optional<quarn::vec3> at, float volume, float spread) {
    if (!game.audio) return;
    // With no spread, the comma expression draws a number, discards it and yields a pitch of
    // exactly 1.
    const float pitch = spread > 0 ? game.audio->variation(spread) : (game.audio->rng.unit(), 1.0f);
    game.audio->spawn(name, at, AudioManager::Bus::sfx, volume, pitch);
}

float groundLength(float x, float z) { return std::sqrt(x * x + z * z); }

} // namespace

// Advances the shield by one step and returns true only when it is caught; the caller then removes
// it. It flies straight out until blocked or out of range, then homes in on the player.
// `game.data` must be set.
bool ShieldProjectile::step(float dt, DuskmereGame& game, Level* level, Player& player) {
    const Tuning::ShieldThrow& t = game.data->tuning.player.shieldThrow;
    prev = position;
    spin += 15.707963f * dt;
    if (returning) {
        // Read afresh each step, so the shield follows a moving player. The way back has no
        // blocking test.
        const quarn::vec3 target = player.position + quarn::vec3(0, 1, 0);
        const quarn::vec3 d = target - position;
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Half a step of travel is added to the radius so that a fast shield is caught in time:
        // radius 0.5, speed 20 and a step of 0.02 catch at 0.7.
        if (distance <= t.catchRadiusM + t.returnSpeedMps * dt / 2) return true;
        // Limiting the move to the distance left keeps the shield from flying past the player.
        const float move = std::min(t.returnSpeedMps * dt, distance);
        if (distance > 0) position = position + d * (move / distance);
        // A second test after the move that ignores height. A catch at either test skips the touch
        // and trail below for this step.
        if (groundLength(target.x - position.x, target.z - position.z) <= t.catchRadiusM) return true;
    } else {
        // `dir` is a ground direction: its y component runs along world Z, and the shield keeps
        // its height on the way out.
        const quarn::vec3 candidate = position + quarn::vec3(dir.x, 0, dir.y) * (t.outSpeedMps * dt);
        // A blocked move is not made. The shield stays at its last free position and starts back
        // on the next step.
        if (level && level->shieldBlocked(candidate)) {
            returning = true;
            toolSound(game, "sfx_shield_hit", position, 1, 0.1f);
            if (level->fx) level->fx->sparks(position, "crystal_glow", 8, game);
        } else {
            position = candidate;
            traveled += t.outSpeedMps * dt;
            if (traveled >= range) returning = true;
        }
    }
    // Runs in both directions after the move, with the same `hits` passed for the whole flight.
    if (level) level->shieldTouch(position, t.hitboxRadiusM, hits, game);
    trailClock += dt;
    if (trailClock > 0.03f) {
        trailClock = 0;
        if (level && level->fx) level->fx->trail(position, "crystal_cyan", game);
    }
    return false;
}

// Position goes to the root and spin to the separate spinner node. The "shield" loop is the one
// started by the throw and stopped by the catch.
void ShieldProjectile::sync(DuskmereGame& game) const {
    setPos(*game.world, root, position);
    setRot(*game.world, spinner, quarn::Quat(spin, quarn::vec3(0, 1, 0)));
    if (game.audio) game.audio->moveLoop("shield", position);
}

void Player::throwShield(DuskmereGame& game, Level&) {
    const Tuning::ShieldThrow& t = game.data->tuning.player.shieldThrow;
    // An angle of 0 faces +Z, and an aim of (1, 0) gives a quarter turn towards +X. The vine's
    // hand offset relies on the same convention.
    facing = std::atan2(aimDirection.x, aimDirection.y);
    auto s = std::make_shared<ShieldProjectile>();
    s->position = s->prev = position + quarn::vec3(0.5f * aimDirection.x, 1, 0.5f * aimDirection.y);
    s->dir = aimDirection;
    const auto& upgrades = game.progress.upgrades;
    // Chosen once per throw, so an upgrade gained during the flight takes effect with the next
    // one.
    s->range = std::find(upgrades.begin(), upgrades.end(), "far_throw") != upgrades.end() ? t.rangeMUpgraded : t.rangeM;
    const ModelInstance m = game.visual->spawn(Model::thrownShield, std::nullopt, s->position);
    s->root = m.root;
    s->spinner = m.node("spin");
    shield = s;
    throwAnim = 0.25f;
    toolSound(game, "sfx_shield_throw", std::nullopt, 1, 0);
    if (game.audio) game.audio->startLoop("shield", "sfx_shield_spin", s->position, 0.5f);
    // In any other state the current animation is left to run.
    if (state == State::normal) setAnim(KnightModel::Anim::throwShield, 0.25f);
}

void Player::stepShield(float dt, DuskmereGame& game, Level& level) {
    if (!shield || !shield->step(dt, game, &level, *this)) return;
    // The root handle lives in the projectile, so the model must go before the projectile is
    // released.
    if (game.world->isAlive(shield->root)) game.world->despawn(shield->root);
    shield.reset();
    catchAnim = 0.15f;
    if (game.audio) game.audio->stopLoop("shield");
    toolSound(game, "sfx_shield_catch", std::nullopt, 1, 0);
}

// Picks the ring with the lowest score among those in range, inside the aim cone and in sight.
// None means that no ring passed all three tests.
std::optional<Tile> Player::bestGrappleTarget(DuskmereGame& game, const Level& level) const {
    if (level.rings.empty()) return std::nullopt;
    const Tuning::Grapple& g = game.data->tuning.player.grapple;
    // The tuning value is the cone's full width in degrees: 60 gives about 0.5236 radians to each
    // side, plus a small margin for rounding at the edge.
    const float half = g.aimConeDeg * 3.1415925f / 180 * 0.5f + 0.001f;
    const float size = TileMath::size();
    std::optional<Tile> best;
    float bestScore = 0;
    for (Tile ring : level.rings) {
        const float cx = float(ring.x) * size + size / 2, cz = float(ring.y) * size + size / 2;
        const float dx = cx - position.x, dz = cz - position.z;
        const float r = groundLength(dx, dz);
        // The lower bound also keeps `r` away from zero for the division below, and the negated
        // form rejects a distance that is not a number.
        if (!(r > 0.6f && r <= g.rangeM)) continue;
        // The result is a cosine only if `aimDirection` has unit length. Clamping keeps rounding
        // from pushing it outside the range `acos` accepts.
        const float dot = std::clamp((aimDirection.x * dx + aimDirection.y * dz) / r, -1.0f, 1.0f);
        const float angle = std::acos(dot);
        if (angle > half) continue;
        // The ring's own cell is exempt, so a ring on an opaque tile can still be chosen.
        if (!level.nav.lineOfSight({position.x, position.z}, {cx, cz}, true)) continue;
        // Angle weighs far more than distance: a ring 4 away and dead ahead scores 0.2, while one
        // 2 away but 0.1 radians off scores 0.5 and loses. On equal scores the earlier ring stays.
        const float score = 0.05f * r + 4 * angle;
        if (!best || score < bestScore) {
            best = ring;
            bestScore = score;
        }
    }
    return best;
}

void Player::tryGrapple(DuskmereGame& game, Level& level) {
    if (!game.progress.hasGrapple || grappleCooldown > 0) return;
    const Tuning::Grapple& g = game.data->tuning.player.grapple;
    facing = std::atan2(aimDirection.x, aimDirection.y);
    const std::optional<Tile> ring = bestGrappleTarget(game, level);
    if (!ring) {
        grappleFizzle = 0.35f;
        // A miss starts the cooldown at once; a hit starts it only on arrival, in `stepGrapple`.
        grappleCooldown = g.cooldownS;
        toolSound(game, "sfx_grapple_fail", std::nullopt, 1, 0);
        if (level.fx)
            level.fx->burst(position + quarn::vec3(0.6f * aimDirection.x, 1.2f, 0.6f * aimDirection.y), 6, "moss_light",
                            1.5f, 0.35f, 0.08f, 2, 0.6f, game);
    } else {
        grappleTarget = ring;
        vineLength = 0;
        state = State::grappleFire;
        stateTime = 0;
        velocity = {0, 0};
        toolSound(game, "sfx_grapple_fire", std::nullopt, 1, 0);
    }
    setAnim(KnightModel::Anim::grappleFire, 0.15f);
}

// Runs the grapple in two phases: the vine first grows to the ring, then the player is drawn to
// the centre of its tile. Without a target the state falls back to normal.
void Player::stepGrapple(float dt, DuskmereGame& game, Level& level) {
    if (!grappleTarget) {
        state = State::normal;
        return;
    }
    const Tuning::Grapple& g = game.data->tuning.player.grapple;
    const quarn::vec3 anchor = level.ringAnchor(*grappleTarget);
    // Measured from 1.2 above the player's position, the height at which `updateVine` places the
    // hand.
    auto reach = [&] {
        const quarn::vec3 d = anchor - (position + quarn::vec3(0, 1.2f, 0));
        return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    };
    if (state == State::grappleFire) {
        vineLength += g.vineSpeedMps * dt;
        facing = std::atan2(anchor.x - position.x, anchor.z - position.z);
        const float length = reach();
        if (vineLength >= length) {
            vineLength = length;
            state = State::grapplePull;
            // Kept as the start of the pull, from which the arc below works out its progress. The
            // pull itself begins on the next step.
            prevGrappleStart = {position.x, position.z};
            toolSound(game, "sfx_grapple_latch", std::nullopt, 1, 0);
            setAnim(KnightModel::Anim::grapplePull, 1);
        }
        return;
    }
    const float size = TileMath::size();
    const quarn::vec2 goal(float(grappleTarget->x) * size + size / 2, float(grappleTarget->y) * size + size / 2);
    const float mx = goal.x - position.x, mz = goal.y - position.z;
    const float m = groundLength(mx, mz);
    const float s = g.pullSpeedMps * dt;
    // More than one step remains, so the division by `m` is sound and the move cannot overshoot
    // the goal.
    if (m > s) {
        position.x += mx / m * s;
        position.z += mz / m * s;
        // The minimum prevents a division by zero when the pull begins at the goal.
        const float total = std::max(groundLength(goal.x - prevGrappleStart.x, goal.y - prevGrappleStart.y), 0.01f);
        const float u = std::clamp(1 - m / total, 0.0f, 1.0f);
        // Height is set from progress, not accumulated: with a total of 8 and 4 left, `u` is 0.5
        // and the arc peaks at 0.6.
        position.y = 0.6f * std::sin(3.1415925f * u);
        vineLength = reach();
        return;
    }
    // Snaps to the tile's centre and ends the arc at ground height.
    position = {goal.x, 0, goal.y};
    state = State::normal;
    // Has to read the target before the reset on the next line.
    safeTile = *grappleTarget;
    grappleTarget.reset();
    grappleCooldown = g.cooldownS;
    velocity = {0, 0};
    if (level.fx) level.fx->burst(position, 8, "stone_light", 2, 0.4f, 0.12f, 4, 0.6f, game);
}

// Places the vine and its leaves from the player's rendered position, and hides them unless a
// grapple is firing or pulling.
void Player::updateVine(DuskmereGame& game) {
    if (!vine) return;
    quarn::World& world = *game.world;
    Level* level = game.level.get();
    if (!grappleTarget || (state != State::grappleFire && state != State::grapplePull) || !level) {
        hideVine(world);
        return;
    }
    const quarn::vec3 anchor = level->ringAnchor(*grappleTarget);
    const quarn::vec3 hand = renderPosition + quarn::vec3(0.3f * std::sin(facing), 1.2f, 0.3f * std::cos(facing));
    const quarn::vec3 d = anchor - hand;
    const quarn::vec3 u = normalizedSafe(d);
    // While firing, the vine shows only the length grown so far; while pulling, it spans the full
    // distance from hand to ring.
    const float length = state == State::grappleFire ? vineLength : std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const quarn::Quat q = rotationFromY(u);
    world.modifyInPlace<quarn::Transform>(*vine, [&](quarn::Transform& t) {
        t.position = hand;
        // The rotation turns local Y towards the ring, so scaling Y alone stretches the vine. The
        // 0.01 minimum avoids a zero scale.
        t.rotation = q;
        t.scale = quarn::vec3(1, std::max(length, 0.01f), 1);
    });
    setVisible(world, *vine, true);
    const std::size_t n = vineLeaves.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Puts each leaf in the middle of its equal share: 4 leaves on a length of 8 sit at 1, 3,
        // 5 and 7.
        const float along = length * (float(i) + 0.5f) / float(n);
        setPos(world, vineLeaves[i], hand + u * along + quarn::vec3(0, 0.05f, 0));
        // Each leaf is turned 1.7 radians further about the vine than the one before, so
        // neighbours face different ways.
        setRot(world, vineLeaves[i], q * quarn::Quat(1.7f * float(i), quarn::vec3(0, 1, 0)));
        setVisible(world, vineLeaves[i], true);
    }
}

} // namespace duskmere

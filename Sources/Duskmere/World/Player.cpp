/*
 * Runs the knight's simulation in fixed steps and draws it between them. Each call to step ages
 * the timers, refreshes the aim, lets the current state handle input and movement, then steps the
 * shield and checks for hazards, safe ground and low health. States hand over by assigning
 * `state`, so later checks in the same step see the new one. Ground movement goes through slide,
 * which resolves collisions, while syncVisuals reads the two latest positions and poses the model
 * without moving the simulated body. Ground vectors are vec2 values whose y holds world z.
 */
#include "Duskmere/World/Player.h"

#include "Duskmere/World/ShieldProjectile.h"

#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/DuskmereSpawned.h"
#include "Duskmere/World/FX.h"
#include "Duskmere/World/Level.h"
#include "Duskmere/World/RNG.h"
#include "Duskmere/World/ShieldProjectile.h"
#include "Engine/GameUI/GameUILayer.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineCore/FNV1a.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace duskmere {

namespace {

// Indexed by the numeric value of Player::State, so the order here must match the enum. Inserting
// a state in one place alone shifts the later names, and stateNamed would then return the wrong
// state.
constexpr std::array<std::string_view, 12> stateNames = {"normal", "attack",      "dash",  "grappleFire",
                                                         "grapplePull", "hurt", "dead",  "falling",
                                                         "pickup", "rest",        "interact", "locked"};

constexpr float playerPi = 3.14159265f;
constexpr double pressWindow = 0.12;

// States in which hurt refuses damage and no grapple ring is highlighted. `interact` is left out
// although step treats it as a lock: a knight in it can still be hurt or fall.
bool isInactive(Player::State s) {
    using S = Player::State;
    return s == S::dead || s == S::falling || s == S::pickup || s == S::rest || s == S::locked;
}

// States that shrug off damage even with no iframes left. A dash or a grapple pull therefore
// protects for as long as the state lasts, without touching the iframes timer.
bool isUntouchable(Player::State s) {
    using S = Player::State;
    return s == S::dash || s == S::grapplePull || s == S::dead || s == S::falling;
}

bool finite2(const quarn::vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// A screen-relative vector on the ground under the camera's yaw.
quarn::vec2 byCameraYaw(const quarn::vec2& v, const DuskmereGame& game) {
    // Besides rotating, this flips the second component, because screen up points to -z at yaw 0.
    // There (0, 1) becomes (0, -1); at yaw 90 it becomes (-1, 0).
    const float theta = game.data->tuning.camera.yawDeg * playerPi / 180;
    const float c = std::cos(theta), s = std::sin(theta);
    return {v.x * c - v.y * s, -(v.x * s + v.y * c)};
}

// The controls' move input; a value that is not finite counts as none.
quarn::vec2 moveInput(const DuskmereGame& game) {
    const quarn::vec2 m = game.controls.move;
    return finite2(m) ? m : quarn::vec2(0, 0);
}

void playerSound(DuskmereGame& game, std::string_view name, float volume, float spread) {
    if (!game.audio) return;
    // The comma expression draws a random number and discards it, so a sound with fixed pitch
    // still advances the audio's random sequence.
    const float pitch = spread > 0 ? game.audio->variation(spread) : (game.audio->rng.unit(), 1.0f);
    game.audio->spawn(name, std::nullopt, AudioManager::Bus::sfx, volume, pitch);
}

quarn::vec2 ground(const quarn::vec3& p) { return {p.x, p.z}; }

} // namespace

std::string_view Player::stateName(State state) { return stateNames[std::size_t(state)]; }

std::optional<Player::State> Player::stateNamed(std::string_view text) {
    for (std::size_t i = 0; i < stateNames.size(); ++i)
        if (stateNames[i] == text) return State(i);
    return std::nullopt;
}

// Dereferences game.visual at once, so the visual must exist before the player. The vine and its
// five leaves are spawned here and then hidden, to be shown or hidden later instead of spawned per
// grapple. The strand is a child of the vine root; the leaves have no parent and need their own
// handling in hideVine and despawn. Without game data the radius keeps its default.
Player::Player(DuskmereGame& game) : model(*game.visual, std::nullopt) {
    quarn::World& world = game.visual->world;
    const Visual& visual = *game.visual;
    const quarn::Entity root = world.spawn(quarn::Name("vfx_grapple_vine"), quarn::Transform(quarn::vec3(0, 0, 0)),
                                           DuskmereSpawned{});
    auto [vineMesh, vineMaterial] = visual.fx(FXMesh::vine);
    const quarn::vec3 moss = visual.color("moss_mid");
    const quarn::Entity strand =
        world.spawn(quarn::Name("fx_vine"), quarn::Transform(quarn::vec3(0, 0.5f, 0)),
                    quarn::MeshRenderer(vineMesh, vineMaterial, moss, 1, false, true, true, moss, 0), DuskmereSpawned{});
    world.setParent(strand, root);
    vine = root;
    auto [leafMesh, leafMaterial] = visual.fx(FXMesh::leaf);
    const quarn::vec3 leaf = visual.color("moss_light");
    for (int i = 0; i < 5; ++i)
        vineLeaves.push_back(world.spawn(quarn::Name("fx_leaf"), quarn::Transform(quarn::vec3(0, 0, 0)),
                                         quarn::MeshRenderer(leafMesh, leafMaterial, leaf, 1, false, true, true, leaf, 0),
                                         DuskmereSpawned{}));
    hideVine(world);
    if (game.data) radius = game.data->tuning.player.collider.radiusM;
    // Health counts half hearts: 3 hearts give 6.
    health = 2 * game.progress.maxHearts;
}

bool Player::invulnerable() const { return iframes > 0 || isUntouchable(state); }

void Player::hideVine(quarn::World& world) const {
    if (vine) setVisible(world, *vine, false);
    for (quarn::Entity e : vineLeaves) setVisible(world, e, false);
}

// Tile coordinates name a corner, so half a tile is added: tile (3, 5) lands at 3.5 and 5.5 tile
// sizes. Health, iframes and the dash and grapple cooldowns carry over, so a caller that wants
// them fresh must set them itself.
void Player::place(Tile tile, DuskmereGame& game) {
    const float size = TileMath::size();
    position = {(float(tile.x) + 0.5f) * size, 0, (float(tile.y) + 0.5f) * size};
    // Setting the three positions together keeps syncVisuals from drawing a slide from the old
    // spot to the new one.
    prevPosition = renderPosition = position;
    velocity = {0, 0};
    state = State::normal;
    // A fall before the first safe-ground sample must have somewhere to return to, and this tile
    // is it.
    safeTile = tile;
    dashTimer = 0;
    // The entity has to go before the pointer is reset, since the pointer is what leads to its
    // root.
    if (shield && game.world->isAlive(shield->root)) game.world->despawn(shield->root);
    shield.reset();
    grappleTarget.reset();
    hideVine(*game.world);
    if (game.audio) game.audio->stopLoop("shield");
}

void Player::despawn(quarn::World& world) {
    if (world.isAlive(model.model.root)) world.despawn(model.model.root);
    if (vine && world.isAlive(*vine)) world.despawn(*vine);
    for (quarn::Entity e : vineLeaves)
        if (world.isAlive(e)) world.despawn(e);
    if (shield && world.isAlive(shield->root)) world.despawn(shield->root);
}

// Restarts the clock as well as the clip. syncVisuals divides animTime by `length` to get the
// progress of one-shot clips, so callers keep it above zero.
void Player::setAnim(KnightModel::Anim next, float length) {
    anim = next;
    animTime = 0;
    animLength = length;
}

void Player::step(float dt, DuskmereGame& game, Level& level) {
    const Tuning& tuning = game.data->tuning;
    // Must come before anything moves the knight, as syncVisuals blends from this position to the
    // new one.
    prevPosition = position;
    stateTime += dt;
    // Stopping at zero lets the rest of the class test these with `> 0` and `<= 0`. dashTimer and
    // hurtTimer are absent because their own states count them down; listing them here would run
    // them twice as fast.
    for (float* timer : {&iframes, &dashCooldown, &grappleCooldown, &comboWindow, &throwAnim, &catchAnim,
                         &grappleFizzle})
        *timer = std::max(*timer - dt, 0.0f);
    // Done ahead of the state switch so that a swing or throw started in this step uses the
    // current aim.
    updateAim(game);

    Controls& controls = game.controls;
    const double now = game.simTime;
    switch (state) {
    // One action at most per step, in the order dash, attack, throw, grapple, interact. The dash
    // press is consumed before the cooldown is looked at, so a press during the cooldown is used
    // up and does not fire later. The throw is looked at only with the shield in hand.
    case State::normal: {
        bool acted = false;
        if (controls.consume(Action::dash, now, pressWindow) && dashCooldown <= 0) {
            startDash(game);
            acted = true;
        }
        if (!acted && controls.consume(Action::attack, now, pressWindow)) {
            const int64_t entries = int64_t(tuning.player.sword.combo.size());
            // An empty combo has no swing to start.
            if (entries > 0) startAttack(comboWindow > 0 ? std::min(nextComboIndex, entries - 1) : 0, game);
            acted = true;
        }
        if (!acted && !shield && controls.pending(Action::shieldThrow, now, pressWindow)) {
            controls.consume(Action::shieldThrow, now, pressWindow);
            throwShield(game, level);
            acted = true;
        }
        if (!acted && controls.consume(Action::grapple, now, pressWindow)) {
            tryGrapple(game, level);
            acted = true;
        }
        if (!acted && controls.consume(Action::interact, now, pressWindow)) level.interact(game);
        // Skipped when an action above has changed the state, so the knight does not also walk in
        // the step that starts a dash or swing.
        if (state == State::normal) move(dt, 1, game, level);
        break;
    }
    case State::attack: {
        // Taken before stepAttack, which may change the phase. A dash can cancel only a swing that
        // was already in recovery when the step began, whereas the throw below looks at the phase
        // afterwards. Both recheck `state`, because the swing may have ended or become a dash.
        const AttackPhase before = attackPhase;
        stepAttack(dt, game, level);
        if (state == State::attack && before == AttackPhase::recovery && tuning.player.dash.cancelsAttackRecovery &&
            controls.consume(Action::dash, now, pressWindow) && dashCooldown <= 0)
            startDash(game);
        if (state == State::attack && !shield && controls.pending(Action::shieldThrow, now, pressWindow) &&
            attackPhase == AttackPhase::recovery) {
            controls.consume(Action::shieldThrow, now, pressWindow);
            state = State::normal;
            throwShield(game, level);
        }
        break;
    }
    case State::dash:
        stepDash(dt, game, level);
        break;
    case State::grappleFire:
    case State::grapplePull:
        stepGrapple(dt, game, level);
        break;
    case State::hurt:
        hurtTimer -= dt;
        // Friction on the knockback: at dt = 1/60 the velocity keeps about 83% per step. The max
        // stops a dt above 0.1 from turning the velocity round.
        velocity = velocity * std::max(0.0f, 1 - 10 * dt);
        slide(velocity * dt, level);
        if (hurtTimer <= 0) state = State::normal;
        break;
    case State::dead:
        deathTimer += dt;
        // The call repeats on later steps while the knight stays dead and the lock is clear, so
        // transitionLock is what holds it back during a transition.
        if (deathTimer >= 1.2f && !game.transitionLock) game.playerDied();
        break;
    case State::falling: {
        fallTimer += dt;
        const float delay = tuning.world.pitRespawnDelayS;
        // Sinks evenly to 3 below the floor over the respawn delay: with a delay of 0.8, y is -1.5
        // at 0.4 seconds. The floor of 0.1 avoids dividing by zero when the delay is 0.
        position.y = -3 * std::min(fallTimer / std::max(delay, 0.1f), 1.0f);
        if (fallTimer >= delay) finishFall(game, level);
        break;
    }
    case State::pickup:
    case State::rest:
    case State::interact:
    case State::locked:
        velocity = {0, 0};
        lockTimer -= dt;
        if (lockTimer <= 0) {
            state = State::normal;
            // The callback is moved out and the member cleared before it runs, and the state is
            // already normal. It can therefore begin another lock with its own onLockEnd without
            // that being wiped on return.
            std::function<void()> then = std::move(onLockEnd);
            onLockEnd = nullptr;
            if (then) then();
        }
        break;
    }

    // Outside the switch, so a shield in flight keeps moving whatever the knight is doing, even
    // when dead or falling.
    stepShield(dt, game, level);

    // Dash and grapple are left out so they can carry the knight across a hazard; stepDash makes
    // its own check when the dash ends.
    if ((state == State::normal || state == State::attack || state == State::hurt || state == State::interact) &&
        level.isHazard(position))
        startFall(game, level);

    safeTimer += dt;
    // Sampled four times a second, and only when walking or attacking on safe ground, so safeTile
    // stays at the last good tile while the knight crosses a hazard.
    if (safeTimer >= 0.25f) {
        safeTimer = 0;
        if ((state == State::normal || state == State::attack) && level.isSafeGround(position))
            if (std::optional<Tile> here = TileMath::tile(position)) safeTile = *here;
    }

    if (game.progress.hasGrapple && !isInactive(state)) highlightedRing = bestGrappleTarget(game, level);
    else highlightedRing.reset();

    // One heart or less. The clock rests at 0 otherwise, so the warning sounds in the very step
    // health drops this low and then every 1.2 seconds.
    if ((health == 1 || health == 2) && state != State::dead) {
        lowHealthClock -= dt;
        if (lowHealthClock <= 0) {
            lowHealthClock = 1.2f;
            playerSound(game, "sfx_low_health", 0.7f, 0);
        }
    } else {
        lowHealthClock = 0;
    }
}

// aimDirection keeps its previous value when the mouse gives no usable point. A gamepad falls back
// to the facing instead while the right stick is within 0.3 of centre.
void Player::updateAim(DuskmereGame& game) {
    const Controls& controls = game.controls;
    if (controls.device == Device::gamepad) {
        const quarn::vec2 s = controls.rightStick;
        const float length = std::sqrt(s.x * s.x + s.y * s.y);
        if (std::isfinite(length) && length > 0.3f) aimDirection = normalizedSafe(byCameraYaw(s, game));
        else aimDirection = {std::sin(facing), std::cos(facing)};
    } else if (game.camera) {
        std::array<float, 2> size{1920, 1080};
        if (quarn::GameUILayer* layer = quarn::gameUI(*game.world); layer && layer->size[0] > 1 && layer->size[1] > 1)
            size = layer->size;
        const quarn::vec2 mouse = controls.mouse;
        if (finite2(mouse)) {
            // The aiming plane does not follow the knight below the floor during a fall, hence the
            // max with 0.
            const std::optional<quarn::vec3> point =
                game.camera->groundPoint({mouse.x, mouse.y}, size, std::max(position.y, 0.0f));
            if (point) {
                const quarn::vec2 d(point->x - position.x, point->z - position.z);
                const float length = std::sqrt(d.x * d.x + d.y * d.y);
                // A cursor almost on top of the knight gives no direction; the limit also avoids
                // dividing by zero.
                if (std::isfinite(length) && length > 0.05f) aimDirection = d / length;
            }
        }
    }
    // Runs last because it starts from the raw aim found above.
    if (game.settings.aimAssist && controls.device == Device::gamepad && game.level) {
        if (std::optional<quarn::vec2> to = game.level->aimAssistTarget(ground(position), aimDirection, 0.26179937f))
            aimDirection = *to;
    }
}

void Player::slide(const quarn::vec2& delta, Level& level) {
    const float length = std::sqrt(delta.x * delta.x + delta.y * delta.y);
    // Converting a NaN or infinite length to an integer below would be undefined behaviour.
    if (!std::isfinite(length)) return;
    // A 0.4 m move becomes 3 parts of about 0.133 m. Collision is resolved after each part, so a
    // fast dash cannot step over an obstacle that a single check at the end point would miss. The
    // minimum of 1 still resolves a knight standing still.
    const int64_t n = std::max<int64_t>(1, int64_t(std::ceil(length / 0.15f)));
    const quarn::vec2 part = delta / float(n);
    quarn::vec2 p = ground(position);
    for (int64_t i = 0; i < n; ++i) p = level.resolveCircle(p + part, radius);
    position.x = p.x;
    position.z = p.y;
}

// Changes velocity toward the wanted one by at most rate × dt, then slides by it. Also called from
// stepAttack with a reduced speed; there the facing stays fixed, since turning is limited to the
// normal state.
void Player::move(float dt, float speedMult, DuskmereGame& game, Level& level) {
    const Tuning::Player& tuning = game.data->tuning.player;
    const quarn::vec2 input = byCameraYaw(moveInput(game), game);
    const quarn::vec2 target = input * (tuning.moveSpeedMps * speedMult);
    const float targetLength = std::sqrt(target.x * target.x + target.y * target.y);
    const float currentLength = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
    const float rate = targetLength >= currentLength ? tuning.accelMps2 : tuning.decelMps2;
    const quarn::vec2 diff = target - velocity;
    const float gap = std::sqrt(diff.x * diff.x + diff.y * diff.y);
    // With a rate of 30 and dt = 1/60 the velocity may change by 0.5 m/s: a gap of 0.3 closes at
    // once, a gap of 5 shrinks to 4.5. Taking the target directly prevents overshoot and also
    // covers a gap of 0, which the other branch would divide by.
    if (gap <= rate * dt) velocity = target;
    else velocity = velocity + diff * (rate * dt / gap);
    slide(velocity * dt, level);
    const float inputLength = std::sqrt(input.x * input.x + input.y * input.y);
    if (inputLength > 0.1f && state == State::normal) {
        const float wanted = std::atan2(input.x, input.y);
        // Wraps the difference so the knight turns the short way. From 3.0 to -3.0 the raw
        // difference is -6.0; adding a full turn gives about 0.28, so it turns slightly forward
        // instead of nearly all the way back.
        float d = std::fmod(wanted - facing, 2 * playerPi);
        if (d > playerPi) d -= 2 * playerPi;
        if (d <= -playerPi) d += 2 * playerPi;
        const float most = tuning.turnSpeedDegPerS * playerPi / 180 * dt;
        if (std::abs(d) <= most) facing = wanted;
        else facing += d > 0 ? most : -most;
    }
}

void Player::startDash(DuskmereGame& game) {
    const Tuning::Player& tuning = game.data->tuning.player;
    const quarn::vec2 input = byCameraYaw(moveInput(game), game);
    const float length = std::sqrt(input.x * input.x + input.y * input.y);
    // The input is normalized, so a half-pushed stick still gives a full dash. Without input the
    // knight dashes where it faces.
    const quarn::vec2 dir = length > 0.1f ? input / length : quarn::vec2(std::sin(facing), std::cos(facing));
    dashDir = dir;
    facing = std::atan2(dir.x, dir.y);
    state = State::dash;
    dashTimer = tuning.dash.durationS;
    const auto& upgrades = game.progress.upgrades;
    const bool swift = std::find(upgrades.begin(), upgrades.end(), "swift_step") != upgrades.end();
    // The cooldown starts with the dash, so the dash's duration is added to it: 0.2 seconds of
    // dash and 0.6 of cooldown block the next dash for 0.8 in all.
    dashCooldown = tuning.dash.durationS + (swift ? tuning.dash.cooldownSUpgraded : tuning.dash.cooldownS);
    playerSound(game, "sfx_dash", 1, 0.12f);
    if (game.level && game.level->fx) game.level->fx->dashDust(position, dashDir, game);
    setAnim(KnightModel::Anim::dash, std::max(dashTimer, 0.01f));
}

void Player::stepDash(float dt, DuskmereGame& game, Level& level) {
    const Tuning::Player& tuning = game.data->tuning.player;
    // Distance over duration: 3 m in 0.2 seconds is 15 m/s, or 0.25 m per step at 60 steps a
    // second, which slide splits in two. A zero duration gives no movement.
    const float speed = tuning.dash.durationS > 0 ? tuning.dash.distanceM / tuning.dash.durationS : 0;
    slide(dashDir * (speed * dt), level);
    // This does not drive the dash, which slides by dashDir. It is the speed left over for move
    // when the state returns to normal, so the knight runs on instead of stopping dead.
    velocity = dashDir * (tuning.moveSpeedMps * 0.6f);
    dashTimer -= dt;
    if (dashTimer <= 0) {
        state = State::normal;
        // Hazards count only where the dash ends, which is what lets a dash clear a pit.
        if (level.isHazard(position)) startFall(game, level);
    }
}

void Player::startFall(DuskmereGame& game, Level& level) {
    state = State::falling;
    fallTimer = 0;
    velocity = {0, 0};
    // '~' marks water, which splashes; other hazards use the plain fall sound.
    if (level.tileChar(position) == '~') {
        playerSound(game, "sfx_fall_splash", 1, 0);
        if (level.fx) level.fx->burst({position.x, -0.4f, position.z}, 12, "water", 3, 0.5f, 0.12f, 9, 0.6f, game);
    } else {
        playerSound(game, "sfx_fall", 1, 0);
    }
}

void Player::finishFall(DuskmereGame& game, Level&) {
    const float size = TileMath::size();
    position = {(float(safeTile.x) + 0.5f) * size, 0, (float(safeTile.y) + 0.5f) * size};
    // Stops the drawing from sweeping from the pit to the safe tile.
    prevPosition = position;
    state = State::normal;
    // The max keeps a longer protection that is still running from being cut short.
    iframes = std::max(iframes, 0.6f);
    if (game.godMode) return;
    // Subtracted directly, not through hurt, whose knockback and iframes check do not belong here:
    // the iframes just granted would refuse the damage. If it kills, die replaces the normal state
    // set above, and the knight dies on the safe tile.
    health = std::max<int64_t>(health - game.data->tuning.world.pitFallDamage, 0);
    if (game.ui) game.ui->heartShake = 0.35f;
    playerSound(game, "sfx_player_hurt", 1, 0);
    if (health <= 0) die(game);
}

// Returns true for a killing blow too, and false when the hit is refused, in which case nothing
// has changed. A hit interrupts a swing by replacing its state and dropping the queued attack.
bool Player::hurt(int64_t amount, std::optional<quarn::vec2> from, DuskmereGame& game) {
    if (amount < 1 || iframes > 0 || isUntouchable(state) || isInactive(state) || game.godMode) return false;
    const Tuning& tuning = game.data->tuning;
    health = std::max<int64_t>(health - amount, 0);
    if (game.ui) game.ui->heartShake = 0.35f;
    iframes = tuning.player.hurtIframesS;
    if (game.camera && game.camera->shakeEnabled)
        game.camera->trauma = std::min(game.camera->trauma + tuning.camera.shake.hitTaken, 1.0f);
    playerSound(game, "sfx_player_hurt", 1, 0.1f);
    queuedAttack = false;
    if (health <= 0) {
        die(game);
        return true;
    }
    quarn::vec2 dir(0, 0);
    if (from && finite2(*from)) dir = normalizedSafe(ground(position) - *from);
    // With no source, an unusable one or one exactly at the knight's position, the push goes
    // backward from the facing.
    if (dir.x == 0 && dir.y == 0) dir = {-std::sin(facing), -std::cos(facing)};
    velocity = dir * tuning.player.hurtKnockbackMps;
    state = State::hurt;
    hurtTimer = 0.3f;
    setAnim(KnightModel::Anim::hurt, 0.3f);
    return true;
}

// Leaves the shield alone, so one in flight goes on being stepped. The 1.2 second clip matches the
// wait in step before playerDied.
void Player::die(DuskmereGame& game) {
    state = State::dead;
    deathTimer = 0;
    velocity = {0, 0};
    grappleTarget.reset();
    hideVine(*game.world);
    playerSound(game, "sfx_player_death", 1, 0);
    setAnim(KnightModel::Anim::death, 1.2f);
}

// Called from syncVisuals, which has no level argument, so the level is taken from the game and
// may be absent.
void Player::footstep(DuskmereGame& game) {
    Level* level = game.level.get();
    if (!level) return;
    playerSound(game, level->tileChar(position) == ',' ? "sfx_footstep_grass" : "sfx_footstep_stone", 0.45f, 0.16f);
    if (level->fx) level->fx->burst(position + quarn::vec3(0, 0.05f, 0), 2, "stone_light", 0.6f, 0.3f, 0.07f, -0.5f, 0.6f, game);
}

float Player::comboLength(const DuskmereGame& game, int64_t index) {
    const auto& combo = game.data->tuning.player.sword.combo;
    if (index < 0 || index >= int64_t(combo.size())) return 0;
    const Tuning::ComboHit& e = combo[std::size_t(index)];
    return e.windupS + e.activeS + e.recoveryS;
}

// Used both for a fresh attack and for chaining. The facing snaps to the aim here and then holds
// for the whole swing. A new swingID and an empty swingHits mean that no hit recorded for the
// previous swing carries over to this one.
void Player::startAttack(int64_t index, DuskmereGame& game) {
    state = State::attack;
    comboIndex = index;
    attackPhase = AttackPhase::windup;
    attackTimer = 0;
    queuedAttack = false;
    swingHits.clear();
    swingID += 1;
    facing = std::atan2(aimDirection.x, aimDirection.y);
    velocity = {0, 0};
    playerSound(game, index == 2 ? "sfx_sword_swing_heavy" : "sfx_sword_swing", 1, 0.16f);
    using Anim = KnightModel::Anim;
    setAnim(index == 0 ? Anim::attack1 : index == 1 ? Anim::attack2 : Anim::attack3,
            std::max(comboLength(game, index), 0.01f));
}

void Player::stepAttack(float dt, DuskmereGame& game, Level& level) {
    const Tuning::Sword& sword = game.data->tuning.player.sword;
    const int64_t entries = int64_t(sword.combo.size());
    if (comboIndex < 0 || comboIndex >= entries) {
        state = State::normal;
        return;
    }
    const Tuning::ComboHit& e = sword.combo[std::size_t(comboIndex)];
    const float a = e.windupS + e.activeS, r = a + e.recoveryS;
    attackTimer += dt;
    // A wider window than pressWindow, and read in any phase, so an early press is remembered
    // until recovery.
    if (game.controls.consume(Action::attack, game.simTime, 0.4)) queuedAttack = true;
    // Spreads lungeM evenly over windup and active: 0.3 m over 0.2 seconds moves at 1.5 m/s. It
    // adds to the steering done by move.
    if (attackTimer <= a && a > 0) slide(quarn::vec2(std::sin(facing), std::cos(facing)) * (e.lungeM / a * dt), level);
    move(dt, sword.moveSpeedMultWhileAttacking, game, level);
    switch (attackPhase) {
    case AttackPhase::windup:
        if (attackTimer >= e.windupS) {
            attackPhase = AttackPhase::active;
            if (game.level) game.level->spawnSwordTrail(*this, game);
        }
        break;
    case AttackPhase::active: {
        const auto& upgrades = game.progress.upgrades;
        const bool keen = std::find(upgrades.begin(), upgrades.end(), "keen_edge") != upgrades.end();
        if (level.swordStrike(ground(position), {std::sin(facing), std::cos(facing)}, e.rangeM, e.arcDeg,
                              e.damage + (keen ? 1 : 0), e.knockbackMps, swingID, swingHits, game))
            game.hitstop = std::max(game.hitstop, sword.hitstopS);
        if (attackTimer >= a) attackPhase = AttackPhase::recovery;
        break;
    }
    case AttackPhase::recovery:
        if (queuedAttack && comboIndex < entries - 1) {
            startAttack(comboIndex + 1, game);
        } else if (attackTimer >= r) {
            state = State::normal;
            // The last swing leaves no window, so the next attack starts the combo from the
            // beginning.
            comboWindow = comboIndex < entries - 1 ? sword.comboWindowS : 0;
            nextComboIndex = comboIndex + 1;
        }
        break;
    }
}

void Player::syncVisuals(float alpha, float dt, DuskmereGame& game) {
    quarn::World& world = *game.world;
    // Alpha 0.25 between x = 2 and x = 3 draws at 2.25. A value that is not finite shows the
    // latest step.
    const float a = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 1.0f;
    renderPosition = prevPosition + (position - prevPosition) * a;
    world.modifyInPlace<quarn::Transform>(model.model.root, [&](quarn::Transform& t) {
        t.position = renderPosition;
        t.rotation = quarn::Quat(facing, quarn::vec3(0, 1, 0));
    });

    using Anim = KnightModel::Anim;
    animTime += dt;
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
    if (state == State::grapplePull) {
        // Assigned without setAnim, which would set animTime back to 0 on every frame of the pull.
        anim = Anim::grapplePull;
    } else if (state == State::normal) {
        if (throwAnim > 0) {
            if (anim != Anim::throwShield) setAnim(Anim::throwShield, 0.25f);
        } else if (catchAnim > 0) {
            if (anim != Anim::catchShield) setAnim(Anim::catchShield, 0.15f);
        } else if (animTime >= animLength || anim == Anim::idle || anim == Anim::run) {
            const Anim wanted = speed > 0.5f ? Anim::run : Anim::idle;
            if (wanted != anim) setAnim(wanted, wanted == Anim::run ? 0.5f : 1.6f);
        }
    }
    const float moveSpeed = game.data->tuning.player.moveSpeedMps;
    float t = animTime, k = 0;
    if (anim == Anim::run) {
        runPhase += dt * std::max(moveSpeed > 0 ? speed / moveSpeed : 0.0f, 0.6f);
        const float clock = std::fmod(runPhase, 0.25f);
        // The clock wraps every 0.25 of run phase, and a value smaller than the last one reveals
        // the wrap: 0.24 followed by 0.01 is a footstep. At full speed that is four a second. The
        // speed test silences the minimum phase rate at a near standstill.
        if (clock < footstepClock && speed > 1) footstep(game);
        footstepClock = clock;
        t = runPhase;
    }
    if (anim != Anim::idle) k = std::min(animLength > 0 ? animTime / animLength : 1.0f, 1.0f);
    const float speed01 = moveSpeed > 0 ? std::min(speed / moveSpeed, 1.0f) : 0;
    model.pose(world, anim, t, k, !shield, game.progress.hasGrapple, speed01);
    // Blinks the model while iframes run. The threshold of -0.2 hides it for a little under half
    // of each cycle.
    const bool flickerOff = iframes > 0 && state != State::dead &&
                            std::sin(2 * playerPi * game.data->tuning.player.hurtFlashHz * float(game.realTime)) < -0.2f;
    model.setVisible(world, !flickerOff, !shield, game.progress.hasGrapple);
    if (shield) shield->sync(game);
    updateVine(game);
}

// The digest depends on the order of the values, so reordering them changes it. Fields that
// syncVisuals advances per frame, such as animTime and runPhase, stay out because they vary with
// the frame rate.
uint64_t Player::stateHash() const {
    quarn::FNV1a64 h;
    for (float f : {position.x, position.y, position.z, velocity.x, velocity.y, facing, aimDirection.x,
                    aimDirection.y, iframes, hurtTimer, dashTimer, dashCooldown, fallTimer, deathTimer,
                    lowHealthClock, safeTimer, stateTime})
        h.addValue(f);
    h.addValue(int64_t(state));
    h.addValue(health);
    h.addValue(safeTile.x);
    h.addValue(safeTile.y);
    return h.value;
}

quarn::Quat rotationFromY(const quarn::vec3& to) {
    const float d = to.y;
    if (d > 0.9999f) return quarn::Quat::identity;
    if (d < -0.9999f) return quarn::Quat(playerPi, quarn::vec3(1, 0, 0));
    // The axis is the cross product of +y and the direction, and the angle is the arc cosine of
    // its y. For (1, 0, 0) that is a quarter turn about -z. Near straight up or down the product
    // shrinks to zero and cannot be normalized, so those two cases return early.
    return quarn::Quat(std::acos(d), quarn::normalize(quarn::vec3(to.z, 0, -to.x)));
}

} // namespace duskmere

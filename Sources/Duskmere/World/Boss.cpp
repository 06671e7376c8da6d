/*
 * Runs the boss fight as a state machine: step advances the state's clock, moves the head, and
 * then tests contact, shockwave and spikes against the player. The head leaves a trail of points,
 * and body segments and back crystal are placed by distance along it, for hits as well as for
 * drawing. Hits arrive through swordStrike and shieldTouch, which feed damage, and damage picks
 * the phase that steers the later choice of states. sync turns the result into transforms and glow
 * between steps and changes no fight state. Random choices in the fight draw from the boss's own
 * generator, whose state is part of stateHash.
 */
#include "Duskmere/World/Boss.h"

#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Overlay/Overlay.h"
#include "Duskmere/Shell/AudioManager.h"
#include "Duskmere/Shell/CameraRig.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/DuskmereSpawned.h"
#include "Duskmere/World/FX.h"
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"
#include "Duskmere/World/Visual.h"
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

constexpr float wyrmPi = 3.1415925f;
constexpr float wyrmTwoPi = 6.283185f;

// The order must follow the values of State: stateName indexes this list with the enum's value and
// stateNamed casts the index back.
constexpr std::array<std::string_view, 15> wyrmStateNames = {
    "intro",      "underground", "telegraph", "emerge",  "lunge", "dive",  "burrow", "vulnerable",
    "surface",    "breathWindup", "breath",   "stagger", "slam",  "dying", "dead"};

// Smoothstep: eases from 0 to 1 with flat ends, so 0.25 gives about 0.16 and 0.5 gives 0.5. The
// clamp lets callers pass progress beyond 1 when a step overshoots the state's length.
float wyrmSmooth(float x) {
    const float c = std::clamp(x, 0.0f, 1.0f);
    return c * c * (3 - 2 * c);
}

// Brings an angle to within half a turn of zero. After fmod the value is under one full turn
// either way, so a single correction is enough: 4 becomes about -2.28.
float wyrmWrap(float a) {
    a = std::fmod(a, wyrmTwoPi);
    if (a > wyrmPi) a -= wyrmTwoPi;
    if (a <= -wyrmPi) a += wyrmTwoPi;
    return a;
}

// Distance over the ground; height is left out, so callers test head.y or the player's height
// themselves.
float wyrmGround(const quarn::vec3& a, const quarn::vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

float wyrmLength(const quarn::vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Tile y maps to world z, and the result lies at height 0. With a tile size of 2, tile (2, 3)
// gives (5, 0, 7).
quarn::vec3 wyrmTileCentre(Tile t) {
    const float s = TileMath::size();
    return {float(t.x) * s + s / 2, 0, float(t.y) * s + s / 2};
}

quarn::Quat wyrmYaw(float a) { return quarn::Quat(a, quarn::vec3(0, 1, 0)); }

/// A one-shot of the boss: one draw of the audio manager's generator, which
/// varies the pitch when asked.
void wyrmSound(DuskmereGame& game, std::string_view name, std::optional<quarn::vec3> at, bool varied,
               float volume = 1, float pitchScale = 1, AudioManager::Bus bus = AudioManager::Bus::sfx) {
    // The draw comes even when the pitch is not varied, so that flag doesn't change the
    // generator's sequence. A draw of 0.5 leaves the pitch at 1, and 0 gives 0.95.
    if (!game.audio) return;
    const float v = game.audio->rng.unit();
    game.audio->spawn(name, at, bus, volume, (varied ? 1 + (0.1f * v - 0.05f) : 1.0f) * pitchScale);
}

// Shakes add up but stop at 1, so overlapping events can't push the trauma higher.
void wyrmShake(DuskmereGame& game, float amount) {
    if (game.camera && game.camera->shakeEnabled) game.camera->trauma = std::min(game.camera->trauma + amount, 1.0f);
}

} // namespace

std::string_view Wyrm::stateName(State state) { return wyrmStateNames[std::size_t(state)]; }

// Exact match over the list; an unknown name gives none rather than a default state.
std::optional<Wyrm::State> Wyrm::stateNamed(std::string_view text) {
    for (std::size_t i = 0; i < wyrmStateNames.size(); ++i)
        if (wyrmStateNames[i] == text) return State(i);
    return std::nullopt;
}

// Without game data the tuning keeps its own defaults, and the health is still taken from it.
Wyrm::Wyrm(DuskmereGame& game, Level& level, Tile spawn) : spawn(spawn) {
    if (game.data) t = game.data->tuning.boss.crystalWyrm;
    hp = maxHP = t.hp;
    ghostHP = float(t.hp);
    // Thresholds become fractions of full health: 20 of 40 gives a mark at 0.5. Zero health gives
    // 0 instead of a division by zero.
    for (int64_t threshold : t.phaseThresholdsHp)
        phaseMarks.push_back(t.hp > 0 ? float(threshold) / float(t.hp) : 0.0f);

    for (Tile hole : level.grid.find('U')) holes.push_back(wyrmTileCentre(hole));
    // At least one hole must exist from here on, because hole() clamps its index to the list and
    // goUnderground takes a remainder by its size.
    if (holes.empty()) {
        game.log("Duskmere: the boss map " + level.name + " has no hole; the boss rises only at its spawn tile");
        holes.push_back(wyrmTileCentre(spawn));
    }
    // Two values give the range for the time underground. A single value serves as both ends,
    // which makes the time constant, and an empty list falls back to 1.5 and 3.
    const std::vector<float>& range = t.phase1.undergroundS;
    if (range.size() >= 2) {
        undergroundMin = range[0];
        undergroundMax = range[1];
    } else {
        game.log("Duskmere: the boss's undergroundS needs a minimum and a maximum; " +
                 std::string(range.empty() ? "1.5 to 3 s used" : "its one value used for both"));
        undergroundMin = range.empty() ? 1.5f : range[0];
        undergroundMax = range.empty() ? 3.0f : range[0];
    }

    quarn::World& world = *game.world;
    root = world.spawn(quarn::Name("boss_crystal_wyrm"), quarn::Transform(quarn::vec3(0, 0, 0)), DuskmereSpawned{});
    world.setParent(root, level.root, std::nullopt, true);
    // Without visuals the segment list stays empty, so step skips body contact too, while head
    // contact, spikes and the shockwave still work.
    if (game.visual) {
        Visual& visual = *game.visual;
        const ModelInstance h = visual.spawn(Model::wyrmHead, root, quarn::vec3(0, 0, 0));
        headNode = h.root;
        jaw = h.node("jaw");
        eyes = {h.node("eyeL"), h.node("eyeR")};
        horns = {h.node("Horn Left"), h.node("Horn Right")};
        throatGlow = h.node("throat");
        const ModelInstance c = visual.spawn(Model::wyrmCrystal, root, quarn::vec3(0, 0, 0));
        crystalNode = c.root;
        crystal = c.node("crystal");
        glowParts = horns;
        for (quarn::Entity e : c.renderers) {
            // Renderers named Collar are kept out of the glow list, so the pulsing and the phase
            // tint in sync pass them by.
            const std::optional<quarn::Name> n = world.get<quarn::Name>(e);
            if (!n || n->value != "Collar") glowParts.push_back(e);
        }
        // The tint stored with each stone part is what sync puts back once the hurt flash ends.
        for (quarn::Entity e : h.renderers) stoneParts.emplace_back(e, quarn::vec3(1, 1, 1));
        for (int i = 0; i < 8; ++i) {
            // Segments taper towards the tail, from 1.8 for the first to about 0.93 for the
            // eighth. The size also sets the contact reach in step, where half of it is used as a
            // radius.
            const float g = 1.8f * (1 - float(i) * 0.125f * 0.55f);
            const ModelInstance s = visual.spawn(Model::wyrmSegment, root, quarn::vec3(0, 0, 0), quarn::Quat::identity,
                                                 g / 1.8f);
            const quarn::Entity spine = s.node("Spine");
            glowParts.push_back(spine);
            for (quarn::Entity e : s.renderers) stoneParts.emplace_back(e, quarn::vec3(1, 1, 1));
            segments.push_back({s.root, spine, g});
        }
        auto [mesh, material] = visual.fx(FXMesh::disc);
        const quarn::vec3 red = visual.color("thorn_red");
        quarn::Transform disc(quarn::vec3(0, 0, 0));
        disc.scale = quarn::vec3(0.1f, 1, 0.1f);
        crack = world.spawn(quarn::Name("fx_disc"), disc,
                            quarn::MeshRenderer(mesh, material, red, 0.6f, false, true, true, red, 1.5f),
                            DuskmereSpawned{});
        // The disc hangs under the level and not under the boss's root, since it marks a hole and
        // not the body. It stays hidden until sync sees the telegraph state.
        world.setParent(crack, level.root, std::nullopt, true);
        setVisible(world, crack, false);
    }

    head = wyrmTileCentre(spawn);
    head.y = -3.5f;
    prevHead = head;
    // The trail runs from newest to oldest, and trailPoint relies on that. It is filled straight
    // down to a depth of 24, about 20.5 m of path, so the last segment, 14.6 m behind the head,
    // has a place from the first step.
    trail = {head, {head.x, -4, head.z}, {head.x, -4.5f, head.z}};
    for (int j = 0; j < 40; ++j) trail.push_back({head.x, head.y - 1 - 0.5f * float(j), head.z});
    // The intro runs on fixed times in step, which end at the same 2.5 s.
    enter(State::intro, 2.5f);
}

std::string Wyrm::debugState() const {
    return "phase " + std::to_string(phase) + " " + std::string(stateName(state)) + " hp " + std::to_string(hp) + "/" +
           std::to_string(maxHP);
}

// State, clock and length are set together because step measures progress as stateTime against
// stateLength; changing the state alone would carry over the old clock.
void Wyrm::enter(State next, float length) {
    state = next;
    stateTime = 0;
    stateLength = length;
}

// An index outside the list gives the first or last hole. The list must not be empty, which the
// constructor ensures.
const quarn::vec3& Wyrm::hole(int64_t index) const {
    return holes[std::size_t(std::clamp<int64_t>(index, 0, int64_t(holes.size()) - 1))];
}

// On equal distances the lower index wins, as the comparison is strict.
int64_t Wyrm::nearestHole(const quarn::vec3& to) const {
    int64_t best = 0;
    float bestDistance = 0;
    for (std::size_t i = 0; i < holes.size(); ++i) {
        const float d = wyrmGround(holes[i], to);
        if (i == 0 || d < bestDistance) best = int64_t(i), bestDistance = d;
    }
    return best;
}

// Starts a fresh attack: picks the hole, sets the path and starts the rumble, which the telegraph
// state stops on surfacing. The intro and the burrow end here, but the dive does not.
void Wyrm::goUnderground(DuskmereGame& game, Player& player) {
    moveFrom = {head.x, -3, head.z};
    if (phase == 2) {
        const int64_t n = int64_t(holes.size());
        targetHole = rng.integer(0, n - 1);
        // Avoids rising from the same hole twice in a row by taking the next one. With a single
        // hole the remainder gives 0 again, so the boss reuses it.
        if (targetHole == currentHole) targetHole = (targetHole + 1) % n;
    } else {
        targetHole = nearestHole(player.position);
    }
    // Counts the further lunges after the first: 3 consecutive surfaces give 2. Zero or less in
    // the tuning still leaves one lunge.
    if (phase == 3) comboLeft = std::max<int64_t>(t.phase3.consecutiveSurfaces - 1, 0);
    const quarn::vec3& h = hole(targetHole);
    moveTo = {h.x, -3, h.z};
    if (game.audio) game.audio->startLoop("wyrm_rumble", "sfx_wyrm_rumble", head, 1);
    enter(State::underground, undergroundMin + (undergroundMax - undergroundMin) * rng.unit());
}

// Says whether the lunging head may be at this point. Holes count as open whatever the navigation
// grid says. Live spikes mark their tiles solid there, so they need their own test or the boss
// would be stopped by its own crystals.
bool Wyrm::lungeOpen(const Level& level, const quarn::vec3& at) const {
    const std::optional<Tile> tile = TileMath::tile(at);
    if (!tile) return false;
    if (level.nav.contains(tile->x, tile->y) && !level.nav.solid[level.nav.index(tile->x, tile->y)]) return true;
    if (level.grid.contains(*tile) && level.grid.at(*tile) == 'U') return true;
    return std::any_of(spikes.begin(), spikes.end(),
                       [&](const std::shared_ptr<Spike>& s) { return !s->dead && s->tile == *tile; });
}

void Wyrm::step(float dt, DuskmereGame& game, Level& level, Player& player) {
    // Must be saved before the head moves, as sync blends from this position to the new one.
    prevHead = head;
    stateTime += dt;
    hurtFlash = std::max(hurtFlash - dt, 0.0f);
    crystalFlash = std::max(crystalFlash - dt, 0.0f);
    // The trailing health value falls by 4 a second until it meets the real one, so a hit for 2
    // takes half a second to catch up. The next line stops it from going below.
    if (ghostHP > float(hp)) ghostHP -= 4 * dt;
    ghostHP = std::max(ghostHP, float(hp));
    if (state != State::dead) barVisible = std::min(barVisible + 2 * dt, 1.0f);

    FX* fx = level.fx.get();
    const quarn::vec3 toPlayer = player.position;
    switch (state) {
    case State::intro: {
        // Topped up on every step of the intro, so a little of it carries over into the first
        // moments after.
        player.iframes = std::max(player.iframes, 0.2f);
        const std::vector<Tile> marks = level.grid.find('W');
        // The first W tile is the stage for the intro; without one the boss rises where the
        // constructor put it.
        const quarn::vec3 anchor = marks.empty() ? quarn::vec3(head.x, 0, head.z) : wyrmTileCentre(marks[0]);
        const float h = stateTime;
        if (h < 0.8f) {
            // Rises from -3.5 to 2.8 in 0.8 s. After the roar, the last branch takes it back down
            // to -3.5 between 1.9 and 2.5 s.
            head = anchor + quarn::vec3(0, 6.3f * wyrmSmooth(h / 0.8f) - 3.5f, 0);
            // Here roared guards the burst out of the ground and roarPlayed the roar itself. Each
            // lets its one-time effects run once, though the branch runs on many steps.
            if (h > 0.05f && !roared) {
                roared = true;
                wyrmSound(game, "sfx_wyrm_emerge", anchor, true);
                if (game.data) wyrmShake(game, game.data->tuning.camera.shake.wyrmSurface);
                if (fx) fx->burst(anchor, 30, "stone_mid", 6, 0.9f, 0.3f, 14, 0.6f, game);
            }
        } else if (h < 1.9f) {
            if (!roarPlayed) {
                roarPlayed = true;
                wyrmSound(game, "sfx_wyrm_roar", std::nullopt, false);
                wyrmShake(game, 0.4f);
            }
            head = anchor + quarn::vec3(0, 2.8f + 0.06f * std::sin(18 * h), 0);
        } else {
            head = anchor + quarn::vec3(0, 2.8f - 6.3f * wyrmSmooth((h - 1.9f) / 0.6f), 0);
        }
        // Yaw 0 faces +z throughout, so a heading of a points along (sin a, cos a) in x and z.
        // That is why x comes first in atan2.
        headYaw = std::atan2(toPlayer.x - anchor.x, toPlayer.z - anchor.z);
        if (h >= 2.5f) goUnderground(game, player);
        break;
    }
    case State::underground: {
        const float f = std::min(stateTime / std::max(stateLength, 0.01f), 1.0f);
        // Only x and z of the two path ends are used. The depth stays at -3, whatever height the
        // dive or goUnderground stored.
        head = {moveFrom.x + f * (moveTo.x - moveFrom.x), -3, moveFrom.z + f * (moveTo.z - moveFrom.z)};
        dustClock += dt;
        if (dustClock > 0.08f) {
            dustClock = 0;
            if (fx) fx->burst({head.x, 0.05f, head.z}, 2, "stone_light", 1.2f, 0.5f, 0.18f, 2, 0.6f, game);
        }
        if (game.audio) game.audio->moveLoop("wyrm_rumble", {head.x, 0, head.z});
        if (stateTime >= stateLength) {
            // Phases 1 and 2 share the first phase's warning time; phase 3 has its own.
            enter(State::telegraph, phase == 3 ? t.phase3.surfaceTelegraphS : t.phase1.surfaceTelegraphS);
            wyrmShake(game, 0.15f);
        }
        break;
    }
    case State::telegraph: {
        const quarn::vec3& target = hole(targetHole);
        dustClock += dt;
        if (dustClock > 0.05f) {
            dustClock = 0;
            if (fx) fx->burst(target + quarn::vec3(0, 0.1f, 0), 2, "stone_light", 2, 0.4f, 0.15f, 6, 0.6f, game);
        }
        if (stateTime >= stateLength) {
            // The hole counts as current only once the boss breaks out. Later states rise from it,
            // and the next choice of hole avoids it in phase 2 and in the dive.
            currentHole = targetHole;
            if (game.audio) game.audio->stopLoop("wyrm_rumble");
            wyrmSound(game, "sfx_wyrm_emerge", target, true);
            if (game.data) wyrmShake(game, game.data->tuning.camera.shake.wyrmSurface);
            if (fx) fx->burst(target, 22, "stone_mid", 5, 0.8f, 0.28f, 14, 0.6f, game);
            if (phase == 2) {
                enter(State::surface, 0.5f);
            } else {
                const quarn::vec2 d(toPlayer.x - target.x, toPlayer.z - target.z);
                const quarn::vec2 u = normalizedSafe(d);
                // The direction is fixed now, so the player can sidestep the lunge while the head
                // rises. Its y holds world z. A player exactly on the hole gives no direction, and
                // +z is used.
                lungeDir = u.x == 0 && u.y == 0 ? quarn::vec2(0, 1) : u;
                enter(State::emerge, 0.25f);
            }
        }
        break;
    }
    case State::emerge: {
        const quarn::vec3& h = hole(currentHole);
        head = {h.x, -3 + 3.9f * wyrmSmooth(stateTime / stateLength), h.z};
        headYaw = std::atan2(lungeDir.x, lungeDir.y);
        if (stateTime >= stateLength) {
            lungeStart = {h.x, 0.9f, h.z};
            // Length over speed gives the duration: 9 m at 12 m/s takes 0.75 s. A speed of 0 gives
            // zero, which the lunge state takes as already complete.
            enter(State::lunge, t.phase1.lungeSpeedMps > 0 ? t.phase1.lungeLengthM / t.phase1.lungeSpeedMps : 0);
        }
        break;
    }
    case State::lunge: {
        const float q = std::min(stateLength > 0 ? stateTime / stateLength : 1.0f, 1.0f);
        const float L = t.phase1.lungeLengthM;
        const quarn::vec3 candidate(lungeStart.x + L * q * lungeDir.x, 0.9f - 0.3f * q, lungeStart.z + L * q * lungeDir.y);
        // When the way is blocked the head keeps its last open position, and the clock jumps to
        // the end so that the lunge finishes in this same step.
        if (lungeOpen(level, candidate)) head = candidate;
        else stateTime = stateLength;
        headYaw = std::atan2(lungeDir.x, lungeDir.y);
        if (stateTime >= stateLength) {
            // In phase 3 a comboLeft of 2 gives three lunges: the first two end in a dive, and the
            // third finds 0 and ends in the shockwave. In the other phases the boss is open to
            // hits after each lunge.
            if (phase != 3) {
                enter(State::vulnerable, t.phase1.vulnerableAfterLungeS);
            } else if (comboLeft > 0) {
                comboLeft -= 1;
                enter(State::dive, 0.35f);
            } else {
                wyrmSound(game, "sfx_wyrm_shockwave", head, true);
                wyrmShake(game, 0.5f);
                shockwave = Shockwave{1, false};
                const float speed = t.phase3.shockwaveSpeedMps;
                // The ring lasts as long as the wave takes to grow from 1 to its full radius, so
                // 10 m at 9 m/s gives 1 s. The speed test also keeps the division from being by
                // zero.
                if (fx && speed > 0)
                    fx->ring({head.x, 0.25f, head.z}, "corrupt_magenta", 1, speed,
                             (t.phase3.shockwaveMaxRadiusM - 1) / speed, game);
                enter(State::slam, 0.5f);
            }
        }
        break;
    }
    case State::dive:
        head.y = 0.6f - 3.6f * wyrmSmooth(stateTime / stateLength);
        if (stateTime >= stateLength) {
            moveFrom = head;
            int64_t best = -1;
            float bestDistance = 0;
            for (std::size_t i = 0; i < holes.size(); ++i) {
                // Takes the hole nearest the player other than the one just used, so each lunge of
                // the combo comes from a new place. With a single hole best stays -1 and hole 0 is
                // used again.
                if (int64_t(i) == currentHole) continue;
                const float d = wyrmGround(holes[i], toPlayer);
                if (best < 0 || d < bestDistance) best = int64_t(i), bestDistance = d;
            }
            targetHole = best < 0 ? 0 : best;
            moveTo = hole(targetHole);
            if (game.audio) game.audio->startLoop("wyrm_rumble", "sfx_wyrm_rumble", head, 1);
            // Enters the state directly and not through goUnderground, which would refill
            // comboLeft and keep the combo from ending.
            enter(State::underground, 0.6f);
        }
        break;
    case State::burrow:
        // The burrow has two parts: a crawl to the hole over stateLength, then 0.45 s of sinking
        // from 0.9 to -3.1. This makes the state last longer than its stateLength.
        if (stateTime < stateLength) {
            const float f = stateTime / stateLength;
            const quarn::vec3 d = moveTo - moveFrom;
            head = {moveFrom.x + f * d.x, 0.5f + 0.4f * f, moveFrom.z + f * d.z};
            // Over a very short path the direction means little, so the old heading is kept.
            if (std::hypot(d.x, d.z) > 0.1f) headYaw = std::atan2(d.x, d.z);
        } else {
            head = {moveTo.x, 0.9f - 4 * wyrmSmooth((stateTime - stateLength) / 0.45f), moveTo.z};
            if (stateTime >= stateLength + 0.45f) goUnderground(game, player);
        }
        break;
    case State::vulnerable:
    case State::stagger:
        // Eases the head towards 0.5. Capping the fraction at 1 stops a long step from
        // overshooting.
        head.y += std::min(8 * dt, 1.0f) * (0.5f - head.y);
        if (stateTime >= stateLength) {
            targetHole = nearestHole(head);
            moveFrom = head;
            const quarn::vec3& h = hole(targetHole);
            moveTo = {h.x, 0.9f, h.z};
            // Crawls at 7 m/s, so 14 m takes 2 s. The lower limit of 0.3 also keeps the burrow's
            // division away from zero.
            enter(State::burrow, std::max(wyrmGround(head, h) / 7, 0.3f));
        }
        break;
    case State::surface: {
        const quarn::vec3& h = hole(currentHole);
        head = {h.x, -3 + 5.6f * wyrmSmooth(stateTime / stateLength), h.z};
        // Turns at a limited rate, so the player can outrun the head's aim. The wind-up turns more
        // slowly still.
        headYaw = approachAngle(headYaw, std::atan2(toPlayer.x - h.x, toPlayer.z - h.z), 6 * dt);
        if (stateTime >= stateLength) enter(State::breathWindup, t.phase2.breathTelegraphS);
        break;
    }
    case State::breathWindup: {
        const quarn::vec3& h = hole(currentHole);
        headYaw = approachAngle(headYaw, std::atan2(toPlayer.x - h.x, toPlayer.z - h.z), 4 * dt);
        head.y = 2.6f + 0.04f * std::sin(20 * stateTime);
        if (stateTime >= stateLength) {
            const float w = t.phase2.breathSweepDeg * wyrmPi / 180;
            // The breath starts half a sweep to one side of the heading, picked at random, and
            // crosses to the other. A 90 degree sweep runs from 45 on one side to 45 on the other.
            breathStart = breathAngle = rng.unit() < 0.5f ? headYaw - w / 2 : headYaw + w / 2;
            // Rearms spawnSpikes, so this breath raises its spikes once, whether it ends by itself
            // or is cut short by the shield.
            spikesSpawned = false;
            if (game.audio) game.audio->startLoop("wyrm_breath", "sfx_wyrm_breath", head, 0.9f);
            enter(State::breath, t.phase2.breathDurationS);
        }
        break;
    }
    case State::breath: {
        float w = t.phase2.breathSweepDeg * wyrmPi / 180;
        // Finds the side to sweep to. On the first step headYaw still holds the aimed heading, so
        // a start to its right or left gives the sign. Afterwards headYaw follows the beam and
        // keeps the same sign, as long as the sweep stays under half a turn.
        if (wyrmWrap(headYaw - breathStart) < 0) w = -w;
        breathAngle = breathStart + (stateLength > 0 ? stateTime / stateLength : 1) * w;
        headYaw = breathAngle;
        head.y = 2.4f;
        // Needs breathAngle already moved to this step's value, as the cone and the particles are
        // both built around it.
        breathDamage(game, level, player);
        emitBreath(level, game);
        if (stateTime >= stateLength) {
            if (game.audio) game.audio->stopLoop("wyrm_breath");
            spawnSpikes(game, level, &player);
            enter(State::vulnerable, t.phase1.vulnerableAfterLungeS);
        }
        break;
    }
    case State::slam:
        head.y = 0.5f;
        if (stateTime >= stateLength) enter(State::vulnerable, t.phase3.vulnerableAfterComboS);
        break;
    case State::dying:
        deathFlash = stateTime;
        // Sparks fly in every other twelfth of a second: at 0.1 s the count is 1 and nothing
        // shows, at 0.2 s it is 2 and they do.
        if (int64_t(12 * stateTime) % 2 == 0 && fx) {
            // Drawn into named values first, which fixes the order of the draws; as arguments of
            // one call their order would be unspecified.
            const float x = rng.range(-1, 1), y = rng.range(0, 1.5f), z = rng.range(-1, 1);
            fx->sparks(head + quarn::vec3(x, y, z), "crystal_glow", 4, game);
        }
        if (stateTime >= 3) shatter(game, level);
        break;
    case State::dead:
        barVisible = std::max(barVisible - 2 * dt, 0.0f);
        break;
    }

    // Contact with the head, else with the first body segment touched.
    if ((state == State::lunge || state == State::burrow || state == State::emerge || state == State::surface) &&
        player.state != Player::State::dead) {
        const quarn::vec2 from(head.x, head.z);
        // A head deeper than -0.5 can't touch the player, so the start of an emerge does no harm.
        if (head.y > -0.5f && wyrmGround(head, player.position) < player.radius + 1.3f) {
            player.hurt(t.contactDamage, from, game);
        } else {
            for (std::size_t k = 1; k <= 8 && k <= segments.size(); ++k) {
                // Uses the same spacing as the drawn body: 2.35 m behind the head for the first
                // segment and 14.6 m for the eighth. The loop stops at the first touch, so one
                // step gives one body hit.
                const quarn::vec3 p = trailPoint(1.75f * float(k) + 0.6f);
                if (p.y > -0.4f && wyrmGround(p, player.position) < segments[k - 1].size * 0.5f + player.radius) {
                    player.hurt(t.contactDamage, from, game);
                    break;
                }
            }
        }
    }
    if (shockwave) {
        const float r = shockwave->radius + dt * t.phase3.shockwaveSpeedMps;
        bool hitDone = shockwave->hitDone;
        // The wave hits within 0.6 of its edge and passes under a player at height 0.5 or more.
        // hitDone takes what hurt returns, so a touch that returns false leaves the wave able to
        // hit later.
        if (!hitDone && std::abs(r - wyrmGround(head, player.position)) < 0.6f && player.position.y < 0.5f)
            hitDone = player.hurt(t.phase3.shockwaveDamage, quarn::vec2(head.x, head.z), game);
        if (r >= t.phase3.shockwaveMaxRadiusM) shockwave.reset();
        else shockwave = Shockwave{r, hitDone};
    }
    for (const std::shared_ptr<Spike>& s : spikes) {
        if (s->dead) continue;
        const quarn::vec3 c = wyrmTileCentre(s->tile);
        if (wyrmGround(c, player.position) < player.radius * 0.5f + 0.9f)
            player.hurt(t.phase2.crystalSpikeDamage, quarn::vec2(c.x, c.z), game);
    }
    // Comes after the movement, so the trail gets the head's final place for this step.
    recordTrail();
}

void Wyrm::breathDamage(DuskmereGame& game, Level& level, Player& player) {
    const float b = breathAngle, C = t.phase2.breathConeDeg * wyrmPi / 180, R = t.phase2.breathLengthM;
    // The cone starts 1.2 m ahead of the head, and its o.y holds world z.
    const quarn::vec2 o(head.x + 1.2f * std::sin(b), head.z + 1.2f * std::cos(b));
    const quarn::vec2 v(player.position.x - o.x, player.position.z - o.y);
    const float d = std::hypot(v.x, v.y);
    // Written as a negated test so that a distance that is not a number is turned away too. The
    // lower limit avoids taking an angle from a point with no direction.
    if (!(d > 0.01f && d <= R)) return;
    // The cone angle is its full width, so 30 degrees reaches 15 to each side. The wrap matters
    // near half a turn: 3.1 against -3.1 differs by 6.2 raw but by under 0.1 in truth.
    if (std::abs(wyrmWrap(std::atan2(v.x, v.y) - b)) > C / 2) return;
    if (!level.nav.lineOfSight(o, {player.position.x, player.position.z}, true)) return;
    player.hurt(t.phase2.breathDamage, o, game);
}

// Particles for the breath; it does no damage. It takes twelve draws a step from the boss's
// generator, so the effects move on the same sequence that later decides holes and spikes.
void Wyrm::emitBreath(Level& level, DuskmereGame& game) {
    if (!level.fx) return;
    const float b = breathAngle, C = t.phase2.breathConeDeg * wyrmPi / 180, R = t.phase2.breathLengthM;
    for (int i = 0; i < 3; ++i) {
        const quarn::vec3 m(head.x + 1.4f * std::sin(b), head.y - 0.4f, head.z + 1.4f * std::cos(b));
        const float a = b + C * (2 * rng.unit() - 1) * 0.5f;
        level.fx->burst(m, 1, rng.unit() < 0.5f ? "crystal_cyan" : "crystal_glow", 0.5f, 0.6f, 0.25f, 0, 0.6f, game);
        const float r = 1 + (R - 1) * rng.unit();
        const float e = 0.5f + 1.3f * rng.unit();
        level.fx->trail({m.x + r * std::sin(a), m.y - e, m.z + r * std::cos(a)}, "crystal_cyan", game);
    }
}

// Raises up to the tuned number of spikes along the breath's path. Tiles are tried at random, 40
// times at most, so a crowded floor may get fewer. The player may be null, and then no tile is
// kept free for one.
void Wyrm::spawnSpikes(DuskmereGame& game, Level& level, const Player* player) {
    if (spikesSpawned) return;
    spikesSpawned = true;
    const int64_t n = t.phase2.crystalSpikesLeft;
    if (n <= 0) return;
    const float S = TileMath::size(), R = t.phase2.breathLengthM;
    const std::optional<Tile> playerTile = player ? TileMath::tile(player->position) : std::nullopt;
    int64_t raised = 0;
    for (int attempt = 0; attempt < 40 && raised < n; ++attempt) {
        // Covers just the arc swept so far, so a breath cut short leaves spikes only where it has
        // passed.
        const float a = breathStart + (breathAngle - breathStart) * rng.unit();
        const float r = 3 + (R - 3) * rng.unit();
        // floor, not a plain cast, so that -0.5 falls in tile -1 and not in tile 0. The check that
        // follows comes before the conversion to int32_t, which is undefined for values out of
        // range.
        const double fx = std::floor(double(head.x + r * std::sin(a)) / S);
        const double fz = std::floor(double(head.z + r * std::cos(a)) / S);
        if (!std::isfinite(fx) || !std::isfinite(fz) || std::abs(fx) > 1e9 || std::abs(fz) > 1e9) continue;
        const Tile tile{int32_t(fx), int32_t(fz)};
        if (!level.nav.contains(tile.x, tile.y)) continue;
        const std::size_t i = level.nav.index(tile.x, tile.y);
        if (level.nav.solid[i] || level.nav.hazard[i]) continue;
        if (std::any_of(spikes.begin(), spikes.end(),
                        [&](const std::shared_ptr<Spike>& s) { return !s->dead && s->tile == tile; }))
            continue;
        if (level.grid.at(tile) == 'U' || (playerTile && *playerTile == tile)) continue;
        // Drawn outside the test for visuals, so the generator advances alike with and without
        // models.
        const float turn = rng.unit() * 6.28f;
        auto spike = std::make_shared<Spike>();
        spike->tile = tile;
        spike->hp = t.phase2.crystalSpikeHp;
        if (game.visual)
            spike->entity = game.visual->spawn(Model::crystalSpike, level.root, wyrmTileCentre(tile), wyrmYaw(turn)).root;
        spikes.push_back(spike);
        // Blocks the tile for navigation. breakSpike and shatter must clear it again, or the floor
        // would stay closed after the crystal is gone.
        level.nav.setSolid(tile.x, tile.y, true);
        if (level.fx) level.fx->burst(wyrmTileCentre(tile), 6, "crystal_glow", 3, 0.4f, 0.12f, 6, 0.6f, game);
        ++raised;
    }
}

void Wyrm::recordTrail() {
    // Adds a point only after 0.12 m of movement, so a resting head doesn't fill the list with
    // copies.
    if (!trail.empty() && wyrmLength(head - trail.front()) < 0.12f) return;
    trail.insert(trail.begin(), head);
    // Drops the oldest points. At the smallest spacing 400 points still cover about 48 m, well
    // past the 14.6 m the tail needs.
    if (trail.size() > 400) trail.resize(400);
}

// Walks back from the head along the trail until d metres are used up, then blends within that
// stretch. With points 0.5 apart, 1.2 passes two stretches and ends 0.4 of the way along the
// third. Beyond the end it gives the oldest point.
quarn::vec3 Wyrm::trailPoint(float d) const {
    quarn::vec3 a = head;
    for (const quarn::vec3& b : trail) {
        const float L = wyrmLength(b - a);
        // The length test skips repeated points, among them the newest one when the head stands on
        // it, and so avoids a division by zero.
        if (L > 0 && d <= L) return a + (b - a) * (d / L);
        d -= L;
        a = b;
    }
    return trail.empty() ? head : trail.back();
}

// Applies a sword swing to the spikes and then the boss. hits remembers what was struck, so calls
// that share the set hit each target once. Returns whether this call struck anything.
bool Wyrm::swordStrike(const std::function<bool(quarn::vec2, float)>& inArc, int64_t amount,
                       std::unordered_set<int64_t>& hits, DuskmereGame& game, Level& level) {
    bool struck = false;
    for (const std::shared_ptr<Spike>& s : spikes) {
        const int64_t k = spikeKey(s->tile);
        if (s->dead || hits.count(k)) continue;
        const quarn::vec3 c = wyrmTileCentre(s->tile);
        if (!inArc({c.x, c.z}, 0.6f)) continue;
        hits.insert(k);
        breakSpike(*s, game, level);
        struck = true;
    }
    // breakSpike only marks a spike dead, because removing it there would upset the loop above;
    // the list is cleaned once the loop is over.
    std::erase_if(spikes, [](const std::shared_ptr<Spike>& s) { return s->dead; });
    if (hits.count(hitKey)) return struck;
    if ((state == State::vulnerable || state == State::stagger) && head.y > -0.5f) {
        // The crystal is tried before the head, so an arc that covers both does the multiplied
        // damage. The 1.6 m must agree with sync, which draws the crystal at that distance.
        const quarn::vec3 c = trailPoint(1.6f);
        if (inArc({c.x, c.z}, 0.8f)) {
            hits.insert(hitKey);
            damage(amount * t.damageTakenMultOnWeakpoint, true, c + quarn::vec3(0, 1.5f, 0), game, level);
            return true;
        }
        const quarn::vec2 h(head.x + 0.6f * std::sin(headYaw), head.z + 0.6f * std::cos(headYaw));
        if (inArc(h, 1.3f)) {
            hits.insert(hitKey);
            damage(amount, false, {h.x, head.y + 0.3f, h.y}, game, level);
            return true;
        }
    }
    return struck;
}

// Applies the thrown shield at point p with reach r. What it does depends on the state: it
// interrupts a breath, hurts an exposed boss and clinks off otherwise.
void Wyrm::shieldTouch(const quarn::vec3& p, float r, std::unordered_set<int64_t>& hits, DuskmereGame& game,
                       Level& level) {
    for (const std::shared_ptr<Spike>& s : spikes) {
        const int64_t k = spikeKey(s->tile);
        if (s->dead || hits.count(k)) continue;
        if (!(wyrmGround(wyrmTileCentre(s->tile), p) <= r + 0.6f)) continue;
        hits.insert(k);
        breakSpike(*s, game, level);
    }
    std::erase_if(spikes, [](const std::shared_ptr<Spike>& s) { return s->dead; });
    if (hits.count(hitKey) || head.y <= -0.5f) return;
    const quarn::vec3 c = trailPoint(1.6f);
    // A point ahead of the face, not health; swordStrike aims at the same spot.
    const quarn::vec3 hp3(head.x + 0.6f * std::sin(headYaw), head.y + 0.3f, head.z + 0.6f * std::cos(headYaw));
    const float J = wyrmGround(c, p), H = wyrmGround(hp3, p);
    const int64_t shieldDamage = game.data ? game.data->tuning.player.shieldThrow.damage : 0;
    // Hitting the crystal during the wind-up or the breath staggers the boss without taking
    // health. The breath loop has to be stopped here, since the breath state won't reach its own
    // end.
    if ((state == State::breathWindup || state == State::breath) && J <= r + 1) {
        hits.insert(hitKey);
        if (game.audio) game.audio->stopLoop("wyrm_breath");
        const quarn::vec3 at = c + quarn::vec3(0, 1.5f, 0);
        wyrmSound(game, "sfx_wyrm_hurt", at, true);
        wyrmSound(game, "sfx_puzzle_solved", std::nullopt, false, 0.5f, 1, AudioManager::Bus::ui);
        if (level.fx) level.fx->sparks(at, "crystal_glow", 14, game);
        crystalFlash = 0.2f;
        spawnSpikes(game, level, game.player.get());
        enter(State::stagger, t.phase2.backCrystalWeakpointStaggerS);
        if (game.ui) game.ui->toast("Staggered!");
        return;
    }
    if (state == State::vulnerable || state == State::stagger) {
        if (J <= r + 1) {
            hits.insert(hitKey);
            damage(shieldDamage * t.damageTakenMultOnWeakpoint, true, c + quarn::vec3(0, 1.5f, 0), game, level);
        } else if (H <= r + 1.3f) {
            hits.insert(hitKey);
            damage(shieldDamage, false, hp3, game, level);
        }
        // A miss on an exposed boss ends here, without the clink and without using up the hit.
        return;
    }
    if (J <= r + 1 || H <= r + 1.3f) {
        hits.insert(hitKey);
        wyrmSound(game, "sfx_clink", p, true);
        if (level.fx) level.fx->sparks(p, "ember", 9, game);
    }
}

// Takes health, then handles death or a phase change. Hits on a dying or dead boss are ignored, so
// death can't begin twice.
void Wyrm::damage(int64_t amount, bool weak, const quarn::vec3& at, DuskmereGame& game, Level& level) {
    if (state == State::dying || state == State::dead) return;
    hp = std::max<int64_t>(hp - amount, 0);
    hurtFlash = 0.08f;
    if (weak) crystalFlash = 0.15f;
    wyrmSound(game, "sfx_wyrm_hurt", at, true);
    if (level.fx) {
        level.fx->sparks(at, level.fx->rng.unit() < 0.5f ? "crystal_glow" : "crystal_cyan", 8, game);
        if (weak) level.fx->sparks(at, "crystal_glow", 10, game);
    }
    if (hp == 0) {
        enter(State::dying, 3);
        if (game.audio) {
            game.audio->stopAllLoops();
            wyrmSound(game, "sfx_wyrm_death", std::nullopt, false);
            game.audio->setMusic("");
        }
        // Ends a running wave, so it can't hurt the player during the death scene.
        shockwave.reset();
        return;
    }
    const std::vector<int64_t>& th = t.phaseThresholdsHp;
    // Without two thresholds the boss stays in its present phase for the whole fight.
    if (th.size() < 2) return;
    // With thresholds 20 and 10, health 21 is phase 1, 20 is phase 2 and 10 is phase 3. The lower
    // one is tested first, so one large hit can skip phase 2. The state isn't touched; the new
    // phase shows in later choices.
    const int64_t next = hp <= th[1] ? 3 : hp > th[0] ? 1 : 2;
    if (next == phase) return;
    phase = next;
    wyrmSound(game, "sfx_wyrm_roar", std::nullopt, false);
    wyrmShake(game, 0.4f);
    if (phase == 3 && game.ui) game.ui->toast("Zavozid is frenzied!");
}

// Each call takes one point from the spike, whatever the weapon's damage. The last one removes the
// model and opens the tile, but the caller still has to erase the entry.
void Wyrm::breakSpike(Spike& s, DuskmereGame& game, Level& level) {
    s.hp -= 1;
    if (s.hp >= 1) return;
    s.dead = true;
    if (game.world->isAlive(s.entity)) game.world->despawn(s.entity);
    level.nav.setSolid(s.tile.x, s.tile.y, false);
    const quarn::vec3 c = wyrmTileCentre(s.tile);
    wyrmSound(game, "sfx_wyrm_hurt", c, true, 0.6f, 1.4f);
    if (level.fx) level.fx->burst(c + quarn::vec3(0, 0.6f, 0), 12, "crystal_cyan", 4, 0.6f, 0.14f, 10, 0.6f, game);
}

void Wyrm::shatter(DuskmereGame& game, Level& level) {
    // Set first, so that step, damage and sync already see a dead boss when bossDefeated runs at
    // the end.
    enter(State::dead, 0);
    framesCamera = false;
    if (FX* fx = level.fx.get()) {
        fx->burst(head + quarn::vec3(0, 1, 0), 50, "crystal_cyan", 9, 1.4f, 0.3f, 6, 0.6f, game);
        fx->burst(head + quarn::vec3(0, 1, 0), 30, "crystal_glow", 6, 1.2f, 0.2f, 3, 0.6f, game);
        for (int k = 1; k <= 8; ++k) {
            const quarn::vec3 p = trailPoint(1.75f * float(k) + 0.6f);
            fx->burst(p, 6, "stone_dark", 4, 1, 0.3f, 12, 0.6f, game);
            fx->burst(p, 4, "crystal_cyan", 5, 1, 0.2f, 8, 0.6f, game);
        }
        fx->ring(head, "crystal_glow", 1, 14, 0.8f, game);
    }
    setVisible(*game.world, root, false);
    wyrmShake(game, 0.6f);
    // The spikes fall with the boss, and their tiles open again for walking.
    for (const std::shared_ptr<Spike>& s : spikes) {
        if (game.world->isAlive(s->entity)) game.world->despawn(s->entity);
        level.nav.setSolid(s->tile.x, s->tile.y, false);
    }
    spikes.clear();
    game.bossDefeated();
}

void Wyrm::sync(float, DuskmereGame& game, Level&) {
    if (state == State::dead) return;
    quarn::World& world = *game.world;
    const float alpha = std::clamp(float(world.time.alpha), 0.0f, 1.0f);
    // Blends the last two step positions for frames that fall between steps. A value that is not a
    // number passes through the clamp unchanged, and the head's newest position is used instead.
    const quarn::vec3 P = prevHead + (head - prevHead) * (std::isfinite(alpha) ? alpha : 1.0f);
    // j is how far the jaw turns and q the pitch of the head, both about the x axis. States
    // without a case keep the jaw nearly shut.
    float j = 0.05f, q = 0;
    switch (state) {
    case State::intro:
        if (stateTime > 0.8f && stateTime < 1.9f) j = 0.6f, q = -0.5f;
        else j = 0.1f;
        break;
    case State::lunge: j = 0.45f, q = 0.1f; break;
    case State::vulnerable:
    case State::stagger: j = 0.25f, q = 0.35f; break;
    case State::breathWindup: j = 0.2f + 0.2f * std::min(2 * stateTime, 1.0f), q = -0.3f; break;
    case State::breath: j = 0.55f, q = 0.2f; break;
    case State::dying: j = 0.4f, q = 0.2f + 0.05f * std::sin(30 * stateTime); break;
    default: break;
    }
    const quarn::Quat wobble =
        state == State::stagger ? quarn::Quat(0.15f * std::sin(10 * stateTime), quarn::vec3(0, 0, 1)) : quarn::Quat::identity;
    world.modifyInPlace<quarn::Transform>(headNode, [&](quarn::Transform& tr) {
        tr.position = P;
        tr.rotation = wyrmYaw(headYaw) * quarn::Quat(q, quarn::vec3(1, 0, 0)) * wobble;
        tr.scale = quarn::vec3(1.15f, 1.15f, 1.15f);
    });
    setRot(world, jaw, quarn::Quat(j, quarn::vec3(1, 0, 0)));
    setVisible(world, headNode, P.y > -2.2f);

    const quarn::vec3 c = trailPoint(1.6f);
    setPos(world, crystalNode, c + quarn::vec3(0, 0.6f, 0));
    setRot(world, crystalNode, wyrmYaw(headYaw));
    setVisible(world, crystalNode, c.y > -3);

    quarn::vec3 previous = P;
    for (std::size_t k = 1; k <= segments.size(); ++k) {
        const quarn::vec3 p = trailPoint(1.75f * float(k) + 0.6f);
        const quarn::vec3 d = previous - p;
        setPos(world, segments[k - 1].node, p);
        // Each segment faces the one ahead of it, the first facing the head. When two lie straight
        // above each other there is no ground direction, and the head's yaw is used.
        setRot(world, segments[k - 1].node, wyrmYaw(std::hypot(d.x, d.z) > 0.01f ? std::atan2(d.x, d.z) : headYaw));
        setVisible(world, segments[k - 1].node, p.y > -1.6f);
        previous = p;
    }

    const quarn::vec3 G = phase == 3 ? quarn::vec3(2.0f, 0.4f, 0.92f) : quarn::vec3(1, 1, 1);
    // The resting glow; divided by the same 1.6 below it gives 1. An exposed boss pulses between
    // 2.5 and 4.5, or about 1.6 to 2.8 after the division.
    float F = 1.6f;
    if (state == State::vulnerable || state == State::stagger) F = 3.5f + std::sin(8 * stateTime);
    else if (state == State::dying) F = 2 * stateTime + 2 + (int64_t(14 * stateTime) % 2 == 0 ? 2.0f : 0.0f);
    for (quarn::Entity e : glowParts) {
        setGlow(world, e, F / 1.6f);
        setEmissiveTint(world, e, G);
        setTint(world, e, G);
    }
    // Must follow the loop over glowParts, which would otherwise overwrite the flash.
    if (crystalFlash > 0) {
        setTint(world, crystal, quarn::vec3(4, 4, 4));
        setGlow(world, crystal, 4);
    }
    const bool exposed = state == State::vulnerable || state == State::stagger;
    for (quarn::Entity e : eyes) setGlow(world, e, exposed ? 0.2f : 1.0f);
    // The throat brightens through the wind-up, from about 0.67 to 2.67 after one second, as a
    // sign of the coming breath.
    setGlow(world, throatGlow,
            state == State::breathWindup ? (6 * stateTime + 2) / 3 : state == State::breath ? 1.7f : 0.0f);
    for (const auto& [e, tint] : stoneParts) {
        const quarn::vec3 look = hurtFlash > 0 ? quarn::vec3(4, 4, 4) : tint;
        world.modifyInPlace<quarn::MeshRenderer>(e, [&](quarn::MeshRenderer& r) { r.tint = look; });
    }
    const bool telegraphing = state == State::telegraph;
    setVisible(world, crack, telegraphing);
    if (telegraphing) {
        // The disc widens from a scale of 0.4 to 3.6 over the telegraph, so its size tells how
        // soon the boss will surface. The floor of 0.01 covers a length of zero.
        const float f = std::min(stateTime / std::max(stateLength, 0.01f), 1.0f);
        setPos(world, crack, hole(targetHole) + quarn::vec3(0, 0.04f, 0));
        setScale(world, crack, quarn::vec3(0.4f + 3.2f * f, 1, 0.4f + 3.2f * f));
        setGlow(world, crack, 1 + 2.5f * f);
    }
}

// Hashes the moving parts of the fight in a fixed order; reordering or adding a field changes the
// result. With the generator's state included, even one extra random draw shows up.
uint64_t Wyrm::stateHash() const {
    quarn::FNV1a64 h;
    for (float f : {head.x, head.y, head.z, headYaw, stateTime, stateLength, ghostHP, breathAngle})
        h.addValue(f);
    for (int64_t v : {hp, phase, int64_t(state), currentHole, targetHole, comboLeft, int64_t(spikes.size()),
                      int64_t(trail.size())})
        h.addValue(v);
    h.addValue(rng.state);
    return h.value;
}

} // namespace duskmere

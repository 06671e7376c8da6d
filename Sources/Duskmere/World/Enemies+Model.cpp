/*
 * Builds an enemy's model and poses it from the simulated state. `buildModel` looks the named
 * joints up once and stores them by slot, so that `sync` can reach them without a string search.
 * `sync` then derives the pose from `state`, `stateTime`, `height` and the clocks, and writes it
 * to the joints, the body and the root. It leaves position and state alone; the members it changes
 * are flags recording what is currently shown.
 */
#include "Duskmere/World/Enemies.h"

#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/DuskmereSpawned.h"
#include "Duskmere/World/FX.h"
#include "Duskmere/World/Level.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineCore/Math/Quat.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace duskmere {

namespace {

// The position in this list is the slot number. `wing0` to `wing3` must stay next to each other in
// this order, because `sync` reaches them by adding 0 to 3 to the first one's slot.
constexpr std::array<const char*, 16> enemyJointNames = {"core", "wings", "wing0", "wing1", "wing2", "wing3",
                                                         "stalk", "head",  "glow",  "hips",  "torso", "armL",
                                                         "armR", "rune",  "eyeL",  "eyeR"};

/// A joint's place in the list, found while compiling (consteval: as a
/// constexpr function the calls below ran its string search every frame).
consteval std::size_t jointSlot(std::string_view name) {
    for (std::size_t i = 0; i < enemyJointNames.size(); ++i)
        if (name == enemyJointNames[i]) return i;
    // An unlisted name yields 16, one past the last slot, so a joint must be added to the list
    // before `sync` may use it.
    return enemyJointNames.size();
}

quarn::Quat aboutX(float a) { return quarn::Quat(a, quarn::vec3(1, 0, 0)); }

} // namespace

// Without a visual nothing is built and the joint slots stay as they were. Minis use the slime's
// model at 0.55 of its size.
void Enemy::buildModel(Visual* visual, DuskmereGame& game) {
    if (!visual) return;
    quarn::World& world = *game.world;
    const Model which = kind == Kind::wisp       ? Model::ruinWisp
                        : kind == Kind::archer   ? Model::thornArcher
                        : kind == Kind::sentinel ? Model::stoneSentinel
                                                 : Model::mossSlime;
    model = visual->spawn(which, root, {0, 0, 0}, quarn::Quat::identity, kind == Kind::mini ? 0.55f : 1.0f);
    auto found = model.nodes.find("body");
    // A model with no node called `body` is posed as a whole through its root node.
    body = found != model.nodes.end() ? found->second : model.root;
    for (std::size_t i = 0; i < enemyJointNames.size(); ++i) {
        auto node = model.nodes.find(enemyJointNames[i]);
        if (node == model.nodes.end()) continue;
        joints.emplace(enemyJointNames[i], node->second);
        jointSlots[i] = node->second;
    }
    if (kind != Kind::sentinel) return;
    auto [mesh, material] = visual->fx(FXMesh::disc);
    const quarn::vec3 red = visual->color("thorn_red");
    quarn::Transform place(pos + quarn::vec3(0, 0.03f, 0));
    place.scale = quarn::vec3(0.1f, 1, 0.1f);
    // The disc is spawned in world space rather than under `root`, so it neither moves nor turns
    // with the sentinel, and `sync` has to place it.
    const quarn::Entity disc = world.spawn(quarn::Name("fx_disc"), place,
                                           quarn::MeshRenderer(mesh, material, red, 0.55f, false, true, true, red, 1.5f),
                                           DuskmereSpawned{});
    setVisible(world, disc, false);
    telegraphDisc = disc;
}

void Enemy::sync(float, DuskmereGame& game, Level& level) {
    if (dead) return;
    quarn::World& world = *game.world;
    // The offset by `id` keeps enemies of one kind from swaying in unison.
    const float phase = level.time + float(id) * 0.37f;
    const Tuning& tuning = enemyTuning(game);
    float b = 0;
    quarn::vec3 scale(1, 1, 1);
    // A joint the model lacks is skipped; its pose has nowhere to go, so
    // it is not even computed.
    auto joint = [this](std::size_t slot) -> const quarn::Entity* {
        const std::optional<quarn::Entity>& e = jointSlots[slot];
        return e ? &*e : nullptr;
    };
    auto rotate = [&](std::size_t slot, auto&& pose) {
        if (const quarn::Entity* e = joint(slot)) setRot(world, *e, pose());
    };
    auto glow = [&](std::size_t slot, float strength) {
        if (const quarn::Entity* e = joint(slot)) setGlow(world, *e, strength);
    };
    switch (kind) {
    case Kind::slime:
    case Kind::mini:
        b = height;
        if (state == State::idle || state == State::spawning) {
            const float s = std::sin(4 * phase);
            scale = {1 + 0.06f * s, 1 - 0.08f * s, 1 + 0.06f * s};
        } else if (height > 0.01f) {
            scale = {0.88f, 1.18f, 0.88f};
        } else {
            // On the ground the slime crouches during the last 0.2 s before a hop. With 0.1 s left
            // `k` is 0.5, making it 1.075 wide and 0.9 high.
            const float k = timer < 0.2f ? std::min((0.2f - timer) * 5, 1.0f) : 0.0f;
            scale = {1 + 0.15f * k, 1 - 0.2f * k, 1 + 0.15f * k};
        }
        break;
    case Kind::wisp: {
        b = height + 0.08f * std::sin(3 * phase);
        const float rate = state == State::telegraph ? 0.0f : state == State::swoop ? 0.5f : 3.0f;
        rotate(jointSlot("wings"), [&] { return quarn::Quat(phase * rate, quarn::vec3(0, 1, 0)); });
        const float r = state == State::telegraph ? 0.25f : state == State::swoop ? 0.32f : 0.4f;
        // Facing 0 points along +z, so the negative `z` sweeps the wings back during a swoop. A
        // stunned wisp lets them droop instead.
        const float y = state == State::stunned ? -0.25f : 0.0f, z = state == State::swoop ? -0.25f : 0.0f;
        for (std::size_t i = 0; i < 4; ++i) {
            const float a = float(i) * 1.5707963f;
            if (const quarn::Entity* e = joint(jointSlot("wing0") + i)) setPos(world, *e, {r * std::cos(a), y, r * std::sin(a) + z});
        }
        glow(jointSlot("core"), state == State::telegraph ? 4 + 2 * std::sin(stateTime * 40)
                     : state == State::stunned ? 0.5f
                                               : 2.0f);
        break;
    }
    case Kind::archer: {
        const float burrowS = tuning.enemies.thornArcher.burrowDurationS;
        // `m` is the share of the stalk above ground, from 0 to 1.
        float m = 1;
        if (state == State::hidden) m = 0;
        else if (state == State::emerge) m = std::min(stateTime / 0.4f, 1.0f);
        else if (state == State::burrow) {
            const float v = 1 - stateTime / 0.3f;
            // The stalk sinks over 0.3 s but is forced to 0 at half the burrow time, because
            // `stepArcher` moves the archer then. With a burrow of 0.4 s the cut comes at 0.2 s,
            // when `v` is still about 0.33.
            m = stateTime < burrowS * 0.5f && v >= 0 ? v : 0;
        } else if (state == State::spawning) m = std::min(stateTime / 0.6f, 1.0f);
        // The floor keeps the scale from reaching zero. The leftover sliver is not seen, since the
        // body is hidden once `m` is 0.02 or less.
        if (const quarn::Entity* e = joint(jointSlot("stalk"))) setScale(world, *e, {1, std::max(m, 0.01f), 1});
        float head = 0;
        if (state == State::stunned) head = 0.7f;
        else if (state == State::aim) head = stateTime < 0.12f ? 0.4f : 0.0f;
        else if (state == State::windup) head = -0.45f * std::min(stateTime / 0.3f, 1.0f);
        rotate(jointSlot("head"), [&] { return aboutX(head); });
        if (const quarn::Entity* e = joint(jointSlot("glow"))) {
            const float strength = state == State::windup ? std::sin(stateTime * 30) + 3 : 0.0f;
            world.modifyInPlace<quarn::MeshRenderer>(*e, [&](quarn::MeshRenderer& r) { r.emissiveStrength = strength; });
        }
        if (bodyShown != (m > 0.02f)) {
            bodyShown = m > 0.02f;
            setVisible(world, body, bodyShown);
        }
        break;
    }
    case Kind::sentinel: {
        // `a` and `aR` turn the left and right arm, `t` leans the torso, `y` is the hip height and
        // `e` the eye glow. States override only what differs from this idle pose.
        float a = 0.1f * std::sin(2 * phase), t = 0, y = 0.9f, e = 2, aR = a;
        const float w = std::sin(5 * phase);
        switch (state) {
        case State::dormant: a = aR = 0.3f, t = 0.5f, y = 0.45f, e = 0; break;
        case State::rise: {
            const float q = std::min(stateTime / 0.8f, 1.0f);
            // Starts from the dormant torso, hips and eyes and ends at the idle hip height and
            // glow. The 0.8 s matches the time `stepSentinel` gives this state, so neither end
            // jumps.
            t = (1 - q) * 0.5f, y = 0.45f + 0.45f * q, e = 2 * q;
            break;
        }
        case State::walk: a = 0.35f * w, aR = -0.35f * w, y = 0.9f + 0.04f * std::abs(w); break;
        case State::slamTelegraph: {
            const float v = std::clamp(stateTime / 0.35f, 0.0f, 1.0f);
            // A smoothstep lifts the arms gently to −2.8 rad: halfway, at 0.175 s, they are at
            // −1.4. They stay up from 0.35 s until the slam.
            a = aR = -2.8f * v * v * (3 - 2 * v), t = -0.15f;
            break;
        }
        case State::slam: a = aR = 0.6f, t = 0.45f, y = 0.75f; break;
        case State::recovery: a = aR = 0.7f, t = 0.55f, y = 0.7f; break;
        case State::stunned: t = 0.2f; break;
        default: break;
        }
        rotate(jointSlot("armL"), [&] { return aboutX(a); });
        rotate(jointSlot("armR"), [&] { return aboutX(aR); });
        rotate(jointSlot("torso"), [&] { return aboutX(t); });
        if (const quarn::Entity* hips = joint(jointSlot("hips"))) setPos(world, *hips, {0, y, 0});
        glow(jointSlot("eyeL"), e);
        glow(jointSlot("eyeR"), e);
        // The rune blinks about four times a second throughout recovery, marking the pause after a
        // slam.
        glow(jointSlot("rune"), state == State::recovery ? (std::sin(stateTime * 25) > 0 ? 4.0f : 0.5f) : 1.5f);
        if (telegraphDisc && world.isAlive(*telegraphDisc)) {
            const bool shown = state == State::slamTelegraph;
            if (shown != discShown) {
                discShown = shown;
                setVisible(world, *telegraphDisc, shown);
            }
            if (shown) {
                const Tuning::Sentinel& st = tuning.enemies.stoneSentinel;
                // The disc grows with the telegraph and is full size when the slam falls due. A
                // duration of zero counts as complete, which avoids dividing by it.
                const float k = st.slamTelegraphS > 0 ? std::min(stateTime / st.slamTelegraphS, 1.0f) : 1.0f;
                // A diameter, hence the doubling: a 3 m slam shows a disc 3 m across at half time
                // and 6 m at the end.
                const float d = 2 * st.slamRadiusM * k;
                world.modifyInPlace<quarn::Transform>(*telegraphDisc, [&](quarn::Transform& tr) {
                    tr.position = {target.x, 0.03f, target.y};
                    tr.scale = {d, 1, d};
                });
                setGlow(world, *telegraphDisc, 1 + 2 * k);
            }
        }
        break;
    }
    }
    if (state == State::spawning) {
        // The body comes up from 1.2 m below its normal height over 0.6 s; at 0.3 s it is still
        // 0.6 m down.
        b -= 1.2f * (1 - std::min(stateTime / 0.6f, 1.0f));
        // Time is cut into slots of 0.05 s and one in three emits, so the particles come in short
        // puffs.
        if (int64_t(stateTime * 20) % 3 == 0 && level.fx) level.fx->rise(pos, 1, "moss_light", 0.6f, 2, 0.6f, 0.1f, game);
    }
    if (state == State::dying) {
        const float k = std::min(dyingTime / 0.15f, 1.0f);
        // Replaces any scale chosen above: within 0.15 s the body flattens to 0.4 of its height
        // and widens to 1.4.
        scale = {1 + 0.4f * k, 1 - 0.6f * k, 1 + 0.4f * k};
    }
    const float alpha = world.time.alpha;
    // `alpha` is how far the frame lies between two simulation steps. With `prev` at 2, `pos` at 3
    // and `alpha` at 0.25, the model is drawn at 2.25. A value that isn't finite shows the latest
    // position.
    const float a = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 1.0f;
    const quarn::vec3 at = prev + (pos - prev) * a;
    world.modifyInPlace<quarn::Transform>(root, [&](quarn::Transform& t) {
        t.position = {at.x, 0, at.z};
        t.rotation = quarn::Quat(facing, quarn::vec3(0, 1, 0));
    });
    const quarn::Quat wobble =
        state == State::stunned ? quarn::Quat(0.12f * std::sin(18 * phase), quarn::vec3(0, 0, 1)) : quarn::Quat::identity;
    // Without a model the body is the root, which the lines above place.
    if (body != root)
        world.modifyInPlace<quarn::Transform>(body, [&](quarn::Transform& t) {
            // This is relative to the root, which stays at ground level, so `b` alone carries
            // hops, flight and the spawn rise. Written to the root itself, it would move the enemy
            // to the world's origin.
            t.position = {0, b, 0};
            t.rotation = wobble;
            t.scale = scale;
        });
    const bool shown = flash > 0;
    // The model is touched only when the flash starts or ends, not on every frame.
    if (shown != flashShown) {
        flashShown = shown;
        model.flash(world, shown);
    }
    // Sparks rise in every other eighth of a second while stunned, from a height chosen to clear
    // each kind's body.
    if (state == State::stunned && int64_t(std::floor(phase * 8)) % 2 == 0 && level.fx) {
        const float up = kind == Kind::sentinel ? 2.8f : kind == Kind::wisp ? height + 0.5f : 1.1f;
        level.fx->rise(pos + quarn::vec3(0, up, 0), 1, "crystal_glow", 0.3f, 0.5f, 0.3f, 0.07f, game);
    }
}

} // namespace duskmere

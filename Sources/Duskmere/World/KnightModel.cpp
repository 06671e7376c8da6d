/*
 * Poses the knight by computing joint rotations directly, with no stored clips and no blending
 * between poses. The constructor spawns the prefab and looks up its joints once; each call to pose
 * then starts from a neutral stance, lets the chosen animation change the joints it needs, and
 * writes them all to the world. Because nothing carries over between calls, poses may follow one
 * another in any order.
 */
#include "Duskmere/World/KnightModel.h"

#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineCore/Math/Quat.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace duskmere {

namespace {

// Must stay in the order of Anim: name uses the enum value as an index here, and named turns the
// index back into the enum.
constexpr std::array<std::string_view, 15> animNames = {
    "idle",        "run",          "attack_1", "attack_2", "attack_3", "throw",       "catch", "dash",
    "grapple_fire", "grapple_pull", "hurt",     "death",    "interact", "pickup_hold", "rest",
};

constexpr float knightPi = 3.14159265f;

quarn::Quat rx(float a) { return quarn::Quat(a, quarn::vec3(1, 0, 0)); }
quarn::Quat ry(float a) { return quarn::Quat(a, quarn::vec3(0, 1, 0)); }
quarn::Quat rz(float a) { return quarn::Quat(a, quarn::vec3(0, 0, 1)); }

// Eases in and out between 0 and 1; 0.25 gives about 0.16 and 0.5 gives 0.5. The clamp lets
// callers pass scaled progress such as 4 * k, which then holds at 1.
float smooth(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3 - 2 * x);
}

} // namespace

std::string_view KnightModel::name(Anim anim) { return animNames[std::size_t(anim)]; }

std::optional<KnightModel::Anim> KnightModel::named(std::string_view text) {
    for (std::size_t i = 0; i < animNames.size(); ++i)
        if (animNames[i] == text) return Anim(i);
    return std::nullopt;
}

KnightModel::KnightModel(Visual& visual, std::optional<quarn::Entity> parent)
    : model(visual.spawn(Model::knight, parent, quarn::vec3(0, 0, 0))) {
    body = model.node("body");
    pelvis = model.node("pelvis");
    torso = model.node("torso");
    head = model.node("head");
    armR = model.node("shoulderR");
    elbowR = model.node("elbowR");
    armL = model.node("shoulderL");
    elbowL = model.node("elbowL");
    legL = model.node("hipL");
    kneeL = model.node("kneeL");
    legR = model.node("hipR");
    kneeR = model.node("kneeR");
    sword = model.node("sword");
    shield = model.node("shield");
    shieldEmblem = model.node("shieldEmblem");
    charm = model.node("vineCharm");
}

void KnightModel::pose(quarn::World& world, Anim anim, float t, float k, bool shieldHeld, bool hasCharm,
                       float speed01) const {
    using quarn::Quat;
    // The neutral stance. A case below sets only what differs, so a joint it does not mention
    // returns here and keeps nothing of the last pose.
    float bodyY = 0, pelvisY = 0.92f;
    Quat bodyR = Quat::identity, headR = Quat::identity, torsoR = Quat::identity;
    Quat aR = rx(0.1f), eR = rx(-0.3f), aL = rx(0.1f), eL = rx(-0.5f);
    Quat lL = Quat::identity, kL = Quat::identity, lR = Quat::identity, kR = Quat::identity;
    switch (anim) {
    case Anim::idle: {
        const float w = std::sin(2 * knightPi * t / 1.6f);
        pelvisY = 0.92f + 0.012f * w;
        torsoR = rx(0.03f + 0.015f * w);
        aR = rx(0.05f) * rz(-0.08f);
        aL = rx(0.15f) * rz(0.12f);
        break;
    }
    case Anim::run: {
        // One cycle takes 0.5 of t. The legs swing in opposition, and the pelvis is highest when
        // they pass each other, at s = 0. Standing speed still gives 40% of the full swing.
        const float s = std::sin(4 * knightPi * t), c = std::cos(4 * knightPi * t);
        const float W = 0.4f + 0.6f * speed01;
        pelvisY = 0.9f + 0.06f * W * std::abs(c);
        torsoR = rx(0.18f * W);
        lL = rx(0.7f * W * s);
        lR = rx(-0.7f * W * s);
        // The min and max bend each knee in the negative direction only, the left while s is below
        // zero and the right while it is above.
        kL = rx(W * std::min(s, 0.0f));
        kR = rx(-W * std::max(s, 0.0f));
        aR = rx(0.2f - 0.5f * W * s);
        aL = rx(0.3f + 0.3f * W * s) * rz(0.15f);
        eR = rx(-0.6f);
        break;
    }
    case Anim::attack1: {
        const float a = 2.6f * smooth(k) - 1.4f;
        torsoR = ry(0.35f * a) * rx(0.15f);
        aR = ry(a) * rx(-1.4f) * rz(-0.4f);
        eR = rx(-0.2f);
        lL = rx(-0.35f);
        lR = rx(0.3f);
        kR = rx(-0.3f);
        break;
    }
    case Anim::attack2: {
        // Sweeps from 1.2 to -1.5. The first attack ends at 1.2, so the second swing picks up
        // where that one stops.
        const float a = 1.2f - 2.7f * smooth(k);
        torsoR = ry(0.35f * a) * rx(0.15f);
        aR = ry(a) * rx(-1.5f) * rz(0.2f);
        eR = rx(-0.2f);
        lL = rx(0.3f);
        kL = rx(-0.3f);
        lR = rx(-0.35f);
        break;
    }
    case Anim::attack3:
        // One full turn, so the body faces the same way at k = 1 as at k = 0 and the next pose
        // does not snap.
        bodyR = ry(-2 * knightPi * smooth(k));
        aR = rx(-1.5f) * rz(-1.1f);
        eR = Quat::identity;
        lL = rx(-0.5f);
        kL = rx(-0.5f);
        lR = rx(0.4f);
        kR = rx(-0.4f);
        pelvisY = 0.82f;
        break;
    case Anim::throwShield: {
        const float a = 1.5f - 2.1f * smooth(k);
        torsoR = ry(-0.4f * a);
        aL = ry(a) * rx(-1.5f);
        eL = Quat::identity;
        break;
    }
    case Anim::catchShield:
        aL = rx(0.8f * k - 1.2f);
        eL = rx(-0.4f);
        break;
    case Anim::dash:
        torsoR = rx(0.7f);
        headR = rx(-0.3f);
        aR = rx(0.8f);
        aL = rx(-0.6f);
        lL = rx(-1.1f);
        kL = rx(-1.2f);
        lR = rx(0.5f);
        kR = rx(-0.9f);
        pelvisY = 0.62f;
        break;
    case Anim::grappleFire:
        torsoR = ry(0.25f);
        aL = rx(-1.55f);
        eL = Quat::identity;
        break;
    case Anim::grapplePull:
        torsoR = rx(0.55f);
        aL = rx(-1.9f);
        eL = Quat::identity;
        lL = rx(0.6f);
        kL = rx(-0.6f);
        lR = rx(0.9f);
        kR = rx(-0.9f);
        pelvisY = 0.95f;
        break;
    case Anim::hurt: {
        // Zero at both ends with the peak halfway. Past k = 1 the sine would go negative and tip
        // the knight the other way, hence the min.
        const float w = std::sin(knightPi * std::min(k, 1.0f));
        torsoR = rx(-0.5f * w);
        headR = rx(-0.3f * w);
        aR = rx(-0.4f * w);
        aL = rx(-0.6f * w);
        break;
    }
    case Anim::death: {
        // Two stages: the knees give way until k = 0.45, then the whole body pitches over. At k =
        // 0.725 Z is 1 and B is 0.5, so the pelvis is at 0.50 and the body has turned 0.725
        // radians.
        const float Z = smooth(k / 0.45f), B = smooth((k - 0.45f) / 0.55f);
        pelvisY = 0.92f - 0.42f * Z;
        lL = rx(-1.4f * Z);
        kL = rx(-1.6f * Z);
        lR = rx(0.2f * Z);
        kR = rx(-1.5f * Z);
        torsoR = rx(0.4f * Z);
        bodyR = rx(1.45f * B);
        bodyY = -0.25f * B;
        aR = rx(0.4f);
        aL = rx(0.4f);
        break;
    }
    case Anim::interact: {
        const float w = std::sin(knightPi * k);
        torsoR = rx(0.2f * w);
        aR = rx(-1.3f * w);
        eR = rx(-0.1f);
        break;
    }
    case Anim::pickupHold: {
        // The arms are fully up at k = 0.25 and hold there for the rest of the animation.
        const float Y = smooth(4 * k);
        aR = rx(-3 * Y) * rz(0.2f * Y);
        aL = rx(-3 * Y) * rz(-0.2f * Y);
        eR = rx(-0.1f);
        eL = rx(-0.1f);
        headR = rx(-0.3f * Y);
        break;
    }
    case Anim::rest: {
        const float X = smooth(2.5f * k);
        pelvisY = 0.92f - 0.38f * X;
        lL = rx(-1.5f * X);
        kL = rx(-1.4f * X);
        lR = rx(0.3f * X);
        kR = rx(-1.7f * X);
        headR = rx(0.4f * X);
        torsoR = rx(0.25f * X);
        break;
    }
    }
    if (!shieldHeld && anim != Anim::throwShield) aL = aL * rz(0.1f);

    if (std::isfinite(bodyY))
        world.modifyInPlace<quarn::Transform>(body, [&](quarn::Transform& tr) {
            tr.position = quarn::vec3(0, bodyY, 0);
            tr.rotation = bodyR;
        });
    // A NaN t in idle or run makes this height NaN; skipping the write leaves the pelvis at its
    // last transform.
    if (std::isfinite(pelvisY))
        world.modifyInPlace<quarn::Transform>(pelvis, [&](quarn::Transform& tr) {
            tr.position.y = pelvisY;
            tr.rotation = Quat::identity;
        });
    const std::pair<quarn::Entity, Quat> joints[] = {{torso, torsoR}, {head, headR}, {armR, aR},  {elbowR, eR},
                                                     {armL, aL},      {elbowL, eL},  {legL, lL},  {kneeL, kL},
                                                     {legR, lR},      {kneeR, kR}};
    for (const auto& [entity, rotation] : joints) setRot(world, entity, rotation);
    // Qualified because the member setVisible hides the free function. This can show the shield
    // and the charm again, so a frame that hides the knight must call the member setVisible after
    // pose.
    duskmere::setVisible(world, shield, shieldHeld);
    duskmere::setVisible(world, charm, hasCharm);
}

void KnightModel::setVisible(quarn::World& world, bool visible, bool shieldHeld, bool hasCharm) const {
    for (quarn::Entity e : model.renderers)
        world.modifyInPlace<quarn::MeshRenderer>(e, [&](quarn::MeshRenderer& r) { r.isVisible = visible; });
    // The loop has just shown every renderer, so the shield and the charm have to be set after it.
    // A hidden knight stops here to keep them hidden too.
    if (!visible) return;
    duskmere::setVisible(world, shield, shieldHeld);
    duskmere::setVisible(world, charm, hasCharm);
}

} // namespace duskmere

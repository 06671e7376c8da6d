#pragma once
#include "Duskmere/World/Visual.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn {
class World;
}

namespace duskmere {

/// The knight drawn from its prefab, whose named joints are turned by code
/// every frame: fifteen procedural poses from a time and a progress, the
/// damage flicker and the held shield's and the charm's visibility. A joint
/// the prefab lacks is the model's root, so every handle is live.
struct KnightModel {
    enum class Anim : uint8_t {
        idle,
        run,
        attack1,
        attack2,
        attack3,
        throwShield,
        catchShield,
        dash,
        grappleFire,
        grapplePull,
        hurt,
        death,
        interact,
        pickupHold,
        rest,
    };
    /// "idle", "run", "attack_1" … "rest".
    static std::string_view name(Anim anim);
    /// Exactly one of the fifteen names; none otherwise.
    static std::optional<Anim> named(std::string_view text);

    ModelInstance model;
    quarn::Entity body, pelvis, torso, head;
    quarn::Entity armR, elbowR, armL, elbowL;
    quarn::Entity legL, kneeL, legR, kneeR;
    quarn::Entity sword, shield, shieldEmblem, charm;

    /// Spawns the knight's prefab at the origin under `parent`.
    KnightModel(Visual& visual, std::optional<quarn::Entity> parent);

    /// Writes one pose: `t` in seconds (the run cycle for `run`), `k` the
    /// animation's progress from 0 to 1, `speed01` the running speed over
    /// full speed.
    void pose(quarn::World& world, Anim anim, float t, float k, bool shieldHeld, bool hasCharm,
              float speed01) const;
    /// Shows or hides every renderer; when shown, the shield and the charm
    /// follow `shieldHeld` and `hasCharm`.
    void setVisible(quarn::World& world, bool visible, bool shieldHeld, bool hasCharm) const;
};

} // namespace duskmere

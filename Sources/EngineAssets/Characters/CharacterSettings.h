#pragma once
// The optional settings records of a character build: ragdoll, inverse
// kinematics and combat, and the names of the stock clips. Values are kept
// as read, out-of-range ones included; the build's checks report them.
#include "EngineAssets/Characters/CharacterClips.h"
#include "EngineCore/Coding.h"
#include "EngineScene/Gameplay/Health.h"
#include "EngineScene/Gameplay/HitboxTrack.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// Changes to one ragdoll body, by bone name.
struct CharacterRagdollBone {
    std::string bone;
    /// Capsule radius, metres.
    std::optional<float> radius;
    /// Degrees.
    std::optional<float> swing;
    std::optional<float> minAngle;
    std::optional<float> maxAngle;
    std::optional<float> mass;

    /// Names a bone and changes nothing.
    bool isEmpty() const { return !radius && !swing && !minAngle && !maxAngle && !mass; }

    bool operator==(const CharacterRagdollBone&) const = default;

    /// "bone" always, the numbers only when present.
    void encode(Encoder& encoder) const;
    static CharacterRagdollBone decode(Decoder& decoder);
};

struct CharacterRagdoll {
    bool enabled = true;
    /// Total mass; none: the template's estimate.
    std::optional<float> mass;
    std::optional<float> strength;
    /// Seconds between animation and physics.
    std::optional<float> blendTime;
    std::vector<CharacterRagdollBone> bones;

    /// The first override of the bone; names compare exactly.
    std::optional<CharacterRagdollBone> override(std::string_view bone) const;

    bool operator==(const CharacterRagdoll&) const = default;

    /// "enabled" and "bones" always; a missing "enabled" reads as true.
    void encode(Encoder& encoder) const;
    static CharacterRagdoll decode(Decoder& decoder);
};

struct CharacterIK {
    bool footPlacement = true;
    bool lookAt = false;
    /// The entity to look at.
    std::optional<std::string> lookTarget;
    bool handIK = false;

    bool operator==(const CharacterIK&) const = default;

    /// The three switches always; a missing "footPlacement" reads as true.
    void encode(Encoder& encoder) const;
    static CharacterIK decode(Decoder& decoder);
};

struct CharacterCombat {
    /// Maximum health; none means 100.
    std::optional<float> health;
    std::optional<std::string> team;
    /// Damage factor per damage type name.
    std::map<std::string, float> resistances;
    /// Hurtboxes from the ragdoll bodies.
    bool hurtboxes = true;
    /// Damage multiplier per hurt region, over `defaultRegions`.
    std::map<std::string, float> regions;
    /// None: the template's default attack; an empty list: no attack at all.
    std::optional<std::vector<HitboxTrack>> hitboxes;
    /// Seconds after death until the entity goes; none keeps it.
    std::optional<float> removeAfter;

    /// The multiplier of each hurt region that `regions` does not set.
    static const std::map<std::string, float>& defaultRegions();
    /// `regions`' entry, else the default region's, else 1.
    float multiplier(std::string_view region) const;
    /// The character's `Health`: no health is 100 and none at or below 0
    /// is 0, so such a character starts dead. A health that is not a
    /// number counts as none and a removal delay that is not a number as 0,
    /// so every character can die and go.
    Health healthComponent() const;

    bool operator==(const CharacterCombat&) const = default;

    /// Only what differs from a missing key: an all-default record is {}.
    void encode(Encoder& encoder) const;
    static CharacterCombat decode(Decoder& decoder);
};

} // namespace quarn

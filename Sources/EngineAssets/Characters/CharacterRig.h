#pragma once
// The skeleton and body plan of a generated character: bones in
// parent-first order with their rest positions, and simple shapes laid
// along them. Never stored; built from a template and proportions. Rig
// space: metres, +Y up, +Z the facing, +X the character's left (".L").
#include "EngineAssets/Animation/AnimationSkeleton.h"
#include "EngineAssets/AnimationIK/AnimationIKNode.h"
#include "EngineAssets/Characters/CharacterBuild.h"
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"
#include "EnginePhysics/Ragdoll/Ragdoll.h"
#include "EngineScene/Gameplay/HitboxTrack.h"
#include "EngineScene/Gameplay/Hurtbox.h"
#include "EngineScene/World/Transform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// One bone of a generated character rig. Bones carry no rest rotation.
struct CharacterBone {
    std::string name;
    /// An index into the rig's `bones`, none for a root; always an earlier bone.
    std::optional<int64_t> parent;
    /// The bone's position relative to its parent.
    vec3 offset{0, 0, 0};
    /// The rest position in rig space: `offset` plus the parent's position.
    vec3 position{0, 0, 0};

    bool operator==(const CharacterBone&) const = default;
};

/// A solid along an axis from `from` to `to`, carried by one bone.
struct CharacterSegment {
    int64_t bone = 0;
    MeshBuildShape shape = MeshBuildShape::capsule;
    vec3 from{0, 0, 0};
    vec3 to{0, 0, 0};
    /// Half-widths across the axis: along the shape's local X, then local Z.
    vec2 radius{0, 0};
    CharacterRegion region = CharacterRegion::body;
    /// The bones the skin blends into at the `from` and `to` ends.
    std::optional<int64_t> startBone;
    std::optional<int64_t> endBone;
    /// Fraction of the axis length at each end over which the skin blends.
    float blend = 0.25f;

    bool operator==(const CharacterSegment&) const = default;
};

/// A hittable volume on one rig bone.
struct CharacterHurtbox {
    std::string bone;
    Hurtbox hurtbox;

    bool operator==(const CharacterHurtbox&) const = default;
};

/// The leg chains foot placement plants, hip to foot, under the pelvis.
struct CharacterLegChains {
    std::vector<std::vector<std::string>> legs;
    std::string pelvis;

    bool operator==(const CharacterLegChains&) const = default;
};

/// One arm a hand node reaches with: shoulder, elbow, hand.
struct CharacterArmChain {
    std::string name;
    std::vector<std::string> bones;

    bool operator==(const CharacterArmChain&) const = default;
};

struct CharacterRig {
    CharacterTemplate template_ = CharacterTemplate::humanoid;
    std::vector<CharacterBone> bones;
    std::vector<CharacterSegment> segments;
    /// The clamped factors the rig was built from.
    CharacterProportions proportions;

    /// No bones and no segments.
    CharacterRig() = default;
    /// The template's bones and segments at the clamped proportions.
    CharacterRig(CharacterTemplate bodyTemplate, const CharacterProportions& proportions);

    /// The first bone of exactly that name.
    std::optional<int64_t> index(std::string_view name) const;
    /// The highest segment end; 1 without segments.
    float height() const;
    /// The turn taking unit direction `from` onto unit direction `to`.
    static Quat rotation(const vec3& from, const vec3& to);
    /// Per bone, the translation by its negated rest position.
    std::vector<Mat4> inverseBindMatrices() const;
    /// Per bone: its offset, no rotation, unit scale.
    std::vector<Transform> restPose() const;

    /// One bone per rig bone in rig order: its name and parent, the offset
    /// as rest position, no rotation and unit scale.
    AnimationSkeleton animationSkeleton() const;

    /// The template's ragdoll bodies on the bones the rig has, each with
    /// the first override of its bone; override radii and masses are raised
    /// to small minimums and numbers that are not finite are ignored.
    std::vector<RagdollBone> ragdollBones(const std::optional<CharacterRagdoll>& settings) const;
    /// The template's mass estimate: grows with the cube of height and the
    /// square of width.
    float ragdollMass() const;
    /// The ragdoll component for the settings, at rest in animated mode.
    Ragdoll ragdoll(const CharacterRagdoll& settings) const;
    /// None for a template without legs.
    std::optional<CharacterLegChains> ikLegs() const;
    /// Empty for a template without arms.
    std::vector<CharacterArmChain> ikArms() const;
    /// The bones the look node turns, head last.
    std::vector<std::string> lookBones() const;
    /// "Feet", "Look", then the hand nodes, as the switches ask and the
    /// template allows.
    std::vector<AnimationIKNode> ikNodes(const CharacterIK& switches) const;

    /// The hurt region of a bone name, whatever its case: "head", "arm",
    /// "leg", "tail", "wing" or "torso".
    static std::string region(std::string_view bone);
    /// One per ragdoll body the rig offers, along the body's bone.
    std::vector<CharacterHurtbox> hurtboxes(const CharacterCombat& combat) const;
    /// The template's one stock attack.
    std::vector<HitboxTrack> defaultHitboxes() const;
    /// The entry's tracks (the stock attack when it sets none) on bones the
    /// rig has.
    std::vector<HitboxTrack> hitboxes(const CharacterCombat& combat) const;
    /// What is wrong with the combat entry on this rig.
    std::vector<std::string> combatProblems(const CharacterCombat& combat) const;

    bool operator==(const CharacterRig&) const = default;

private:
    friend struct CharacterRigProbe;

    /// The smaller radius of the bone's first round segment; none for a
    /// name the rig lacks or a bone without one.
    std::optional<float> shapeRadius(std::string_view bone) const;
    /// How far the bone's first segment reaches above the bone, at least
    /// 0.02; 0.1 for a name the rig lacks or a bone without segments.
    float shapeTop(std::string_view bone) const;

    void buildHumanoid();
    void buildQuadruped();
    void buildBird();
    void buildBlob();
};

} // namespace quarn

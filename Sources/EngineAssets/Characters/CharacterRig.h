#pragma once
// The skeleton and body plan of a generated character: bones in
// parent-first order with their rest positions, and simple shapes laid
// along them. Never stored; built from a template and proportions. Rig
// space: metres, +Y up, +Z the facing, +X the character's left (".L").
#include "EngineAssets/Animation/AnimationSkeleton.h"
#include "EngineAssets/Characters/CharacterBuild.h"
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"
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

/*
 * Fills a character's bones and segments from a template, then looks them up by bone name and
 * converts them for animation. The constructor scales by height once the template's builder has
 * run, so the queries read final sizes. Matrices, poses and skeleton bones come out in the order
 * of `bones`, so one index fits all of them.
 */
#include "EngineAssets/Characters/CharacterRig.h"

#include "EngineCore/Math/Constants.h"
#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <cmath>

namespace quarn {

CharacterRig::CharacterRig(CharacterTemplate bodyTemplate, const CharacterProportions& given)
    : template_(bodyTemplate), proportions(given.clamped()) {
    switch (bodyTemplate) {
    case CharacterTemplate::humanoid: buildHumanoid(); break;
    case CharacterTemplate::quadruped: buildQuadruped(); break;
    case CharacterTemplate::bird: buildBird(); break;
    case CharacterTemplate::blob: buildBlob(); break;
    }
    const float h = proportions.height;
    if (h == 1.0f) return;
    // Offset and position take the same factor, which keeps each position equal to the parent's
    // position plus the offset. At height 1.2 a bone at y 1.0 moves to 1.2. A segment's `blend` is
    // a fraction of its length and stays as it is.
    for (CharacterBone& bone : bones) {
        bone.offset = bone.offset * h;
        bone.position = bone.position * h;
    }
    for (CharacterSegment& segment : segments) {
        segment.from = segment.from * h;
        segment.to = segment.to * h;
        segment.radius = segment.radius * h;
    }
}

std::optional<int64_t> CharacterRig::index(std::string_view name) const {
    for (std::size_t i = 0; i < bones.size(); ++i)
        if (utf8::canonicallyEqual(bones[i].name, name)) return int64_t(i);
    return std::nullopt;
}

float CharacterRig::height() const {
    if (segments.empty()) return 1;
    float top = segments.front().from.y;
    for (const CharacterSegment& segment : segments) top = std::max({top, segment.from.y, segment.to.y});
    return top;
}

Quat CharacterRig::rotation(const vec3& a, const vec3& b) {
    float d = a.x * b.x + a.y * b.y + a.z * b.z;
    // Near-parallel directions have a cross product close to zero, which gives no usable axis.
    // Leaving early also keeps `d` inside the domain of acos when rounding pushes it past 1.
    if (d > 0.9999f) return Quat::identity;
    if (d < -0.9999f) {
        // A half turn works about any perpendicular axis. X serves unless `a` lies close to it;
        // then Z does.
        vec3 axis = std::fabs(a.x) < 0.9f ? cross(a, vec3(1, 0, 0)) : cross(a, vec3(0, 0, 1));
        return Quat(pi, normalize(axis));
    }
    return Quat(std::acos(d), normalize(cross(a, b)));
}

std::vector<Mat4> CharacterRig::inverseBindMatrices() const {
    std::vector<Mat4> matrices;
    matrices.reserve(bones.size());
    for (const CharacterBone& bone : bones) {
        const vec3& p = bone.position;
        matrices.emplace_back(vec4(1, 0, 0, 0), vec4(0, 1, 0, 0), vec4(0, 0, 1, 0), vec4(-p.x, -p.y, -p.z, 1));
    }
    return matrices;
}

std::vector<Transform> CharacterRig::restPose() const {
    std::vector<Transform> pose;
    pose.reserve(bones.size());
    for (const CharacterBone& bone : bones) pose.emplace_back(bone.offset);
    return pose;
}

AnimationSkeleton CharacterRig::animationSkeleton() const {
    AnimationSkeleton skeleton;
    skeleton.bones.reserve(bones.size());
    for (const CharacterBone& bone : bones) skeleton.bones.emplace_back(bone.name, bone.parent, Transform(bone.offset));
    return skeleton;
}

std::optional<float> CharacterRig::shapeRadius(std::string_view name) const {
    std::optional<int64_t> bone = index(name);
    if (!bone) return std::nullopt;
    for (const CharacterSegment& segment : segments) {
        if (segment.bone != *bone) continue;
        if (segment.shape != MeshBuildShape::capsule && segment.shape != MeshBuildShape::cylinder &&
            segment.shape != MeshBuildShape::sphere)
            continue;
        return segment.radius.y < segment.radius.x ? segment.radius.y : segment.radius.x;
    }
    return std::nullopt;
}

float CharacterRig::shapeTop(std::string_view name) const {
    std::optional<int64_t> bone = index(name);
    if (!bone) return 0.1f;
    for (const CharacterSegment& segment : segments) {
        if (segment.bone != *bone) continue;
        // Takes the first segment whatever its shape. A bone at y 1.5 with a segment from 1.45 to
        // 1.7 gives 0.2.
        float top = std::max(segment.from.y, segment.to.y) - bones[std::size_t(*bone)].position.y;
        return top <= 0.02f ? 0.02f : top;
    }
    return 0.1f;
}

} // namespace quarn

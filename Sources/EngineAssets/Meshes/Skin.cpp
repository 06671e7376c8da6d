/*
 * Handles the data of skinned meshes: saving the joint list, bounding a posed mesh, packing joint
 * matrices for the GPU, remembering last frame's matrices and drawing skeletons for debugging.
 * `SkinHistory` supplies the earlier matrices that a pose can carry as `previousJoints`, and
 * `writeBlock` packs them behind the current ones.
 */
#include "EngineAssets/Meshes/Skin.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <cstring>
#include <unordered_set>

namespace quarn {

FieldHintTable Skin::fieldHints() { return {{"inverseBindMatrices", FieldHints{.readOnly = true}}}; }

void Skin::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(joints, "joints");
    c.encode(inverseBindMatrices, "inverseBindMatrices");
}

Skin Skin::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Skin skin;
    skin.joints = c.decode<std::vector<Entity>>("joints");
    skin.inverseBindMatrices = c.decode<std::vector<Mat4>>("inverseBindMatrices");
    return skin;
}

// Moves each joint's box by that joint's matrix and encloses the results. Entries beyond the
// shorter list are ignored, as are joints without a box.
std::optional<Bounds> SkinPose::bounds(const std::vector<std::optional<Bounds>>& jointBounds,
                                       const std::vector<Mat4>& joints) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Starts inside out, so the first box replaces both corners.
    vec3 lo(inf), hi(-inf);
    const size_t n = std::min(jointBounds.size(), joints.size());
    for (size_t i = 0; i < n; ++i) {
        if (!jointBounds[i]) continue;
        Bounds posed = jointBounds[i]->transformed(joints[i]);
        lo = min(lo, posed.center - posed.halfExtent);
        hi = max(hi, posed.center + posed.halfExtent);
    }
    // Still inside out means no joint contributed; the negated test also rejects NaN.
    if (!(hi.x >= lo.x)) return std::nullopt;
    return Bounds((hi + lo) * 0.5f, (hi - lo) * 0.5f);
}

// Layout in vec4s: material at 0 to 7, current joints from 8, previous joints from 392. The 384
// between them hold 128 joints of three rows, so `maxJoints` and `blockVectors` must agree with
// these offsets.
void SkinPose::writeBlock(const void* material, size_t size, const SkinPose* pose, std::vector<vec4>& block) {
    if (block.size() != blockVectors) block.assign(blockVectors, vec4(0));
    // The block is reused between calls; clearing keeps a material shorter than 128 bytes from
    // leaving old values behind it.
    std::fill(block.begin(), block.begin() + 8, vec4(0));
    if (material && size > 0) std::memcpy(block.data(), material, std::min<size_t>(size, 128));
    writeRows(pose ? &pose->joints : nullptr, block.data() + 8);
    writeRows(pose ? &pose->previousJoints : nullptr, block.data() + 392);
}

// Joint i fills rows 3i to 3i + 2, so joint 2 takes 6 to 8; the matrix's last row is not stored.
// Joints past the palette, or all of them when it is null, become identity.
void SkinPose::writeRows(const std::vector<Mat4>* palette, vec4* rows) {
    for (size_t i = 0; i < size_t(maxJoints); ++i) {
        const Mat4& m = palette && i < palette->size() ? (*palette)[i] : Mat4::identity;
        rows[3 * i] = m.row(0);
        rows[3 * i + 1] = m.row(1);
        rows[3 * i + 2] = m.row(2);
    }
}

void SkinHistory::reserve(Entity entity) {
    const size_t k = entity.index;
    // Grows to at least double: with 4 slots, index 5 gives 8 and index 20 gives 21. Growing can
    // move the slots, so call this before taking a reference to one.
    if (k >= slots.size()) slots.resize(slots.size() + std::max(k - slots.size() + 1, slots.size()));
}

std::vector<Mat4> SkinHistory::previousJoints(Entity entity, const std::vector<Mat4>& current, int64_t frame) {
    std::vector<Mat4> result;
    previousJoints(entity, current, frame, result);
    return result;
}

// Call once per entity and frame: a second call finds the slot already stamped with this frame and
// returns the current joints. `into` must not be the same vector as `current`, which is read again
// after `into` is written.
void SkinHistory::previousJoints(Entity entity, const std::vector<Mat4>& current, int64_t frame,
                                 std::vector<Mat4>& into) {
    reserve(entity);
    Slot& slot = slots[entity.index];
    // The generation tells apart entities that reuse an index. The minimum frame is ruled out
    // first because frame − 1 would overflow. If any check fails, the current joints stand in as
    // the previous ones, so no motion appears.
    const bool usable = slot.generation == entity.generation && frame != std::numeric_limits<int64_t>::min() &&
                        slot.frame == frame - 1 && slot.joints.size() == current.size();
    if (usable)
        into.swap(slot.joints);
    else
        into.assign(current.begin(), current.end());
    slot.generation = entity.generation;
    slot.frame = frame;
    slot.joints.assign(current.begin(), current.end());
}

// Draws a three-axis cross at each joint, reaching `jointSize` either way, and a line from its
// parent. Parents outside the skin get no line, and joints without a global transform are skipped.
void drawSkeletons(World& world, DebugDraw& into, vec4 color, float jointSize, DebugDraw::Style style) {
    world.query<Skin>([&](Entity, const Skin& skin) {
        const std::unordered_set<Entity> members(skin.joints.begin(), skin.joints.end());
        for (Entity joint : skin.joints) {
            std::optional<GlobalTransform> global = world.get<GlobalTransform>(joint);
            if (!global) continue;
            const vec3 p = global->position();
            if (std::optional<Entity> parent = world.parent(joint); parent && members.count(*parent))
                if (std::optional<GlobalTransform> up = world.get<GlobalTransform>(*parent))
                    into.line(up->position(), p, color, style, 0);
            for (const vec3& axis : {vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)})
                into.line(p - axis * jointSize, p + axis * jointSize, color, style, 0);
        }
    });
}

} // namespace quarn

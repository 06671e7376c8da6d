#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Bounds.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/DebugDraw.h"
#include "EngineScene/Reflection/FieldHints.h"
#include "EngineScene/World/Entity.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quarn {

class World;

/// Names the joint entities whose world transforms pose a skinned mesh,
/// with their inverse bind matrices. Joint i of the mesh's vertices is
/// entry i of both lists; a missing matrix counts as the identity.
struct Skin {
    static constexpr std::string_view componentName = "Skin";
    /// `inverseBindMatrices` is read-only.
    static FieldHintTable fieldHints();

    std::vector<Entity> joints;
    std::vector<Mat4> inverseBindMatrices;

    Skin() = default;
    Skin(std::vector<Entity> joints, std::vector<Mat4> inverseBindMatrices)
        : joints(std::move(joints)), inverseBindMatrices(std::move(inverseBindMatrices)) {}

    bool operator==(const Skin&) const = default;

    /// Joints through the world's entity coding, matrices as 16 numbers.
    void encode(Encoder& encoder) const;
    /// Both keys are required.
    static Skin decode(Decoder& decoder);
};

/// What a registered skinned mesh keeps of its joints: per joint, the
/// bind-space box of the vertices it influences (none for a joint that
/// influences nothing).
struct SkinnedMeshInfo {
    /// Always the length of `jointBounds`.
    int64_t jointCount = 0;
    std::vector<std::optional<Bounds>> jointBounds;

    SkinnedMeshInfo() = default;
    explicit SkinnedMeshInfo(std::vector<std::optional<Bounds>> jointBounds)
        : jointCount(int64_t(jointBounds.size())), jointBounds(std::move(jointBounds)) {}

    bool operator==(const SkinnedMeshInfo&) const = default;
};

/// One instance's joint palette this frame and the frame before: for each
/// joint the matrix taking a bind-pose vertex in mesh space to its posed
/// place in mesh space.
struct SkinPose {
    /// The palette entries the skin block holds.
    static constexpr int64_t maxJoints = 128;
    /// Vectors in the skin block: 8 of material, then two palettes of 128 × 3 rows.
    static constexpr size_t blockVectors = 776;

    std::vector<Mat4> joints;
    /// Same length; equal to `joints` when there is no usable history.
    std::vector<Mat4> previousJoints;

    SkinPose() = default;
    SkinPose(std::vector<Mat4> joints, std::vector<Mat4> previousJoints)
        : joints(std::move(joints)), previousJoints(std::move(previousJoints)) {}

    /// The palette of `jointCount` entries (never negative): inverse(meshWorld)
    /// × joint world × inverse bind, the mesh's world matrix inverted once.
    /// `jointWorld(Entity)` answers a joint's world matrix or none; a joint
    /// it cannot place, joints past the skin's list and everything without
    /// a skin stay the identity. Pure: runs on worker threads when
    /// `jointWorld` only reads.
    template <class JointWorld>
    static std::vector<Mat4> palette(const Skin* skin, const Mat4& meshWorld, int64_t jointCount,
                                     const JointWorld& jointWorld) {
        std::vector<Mat4> out;
        palette(skin, meshWorld, jointCount, jointWorld, out);
        return out;
    }
    /// The same palette written into `out`, reusing its storage.
    template <class JointWorld>
    static void palette(const Skin* skin, const Mat4& meshWorld, int64_t jointCount, const JointWorld& jointWorld,
                        std::vector<Mat4>& out) {
        out.assign(size_t(std::max<int64_t>(jointCount, 0)), Mat4::identity);
        if (!skin) return;
        const Mat4 toMesh = meshWorld.inverse();
        const size_t n = std::min(skin->joints.size(), out.size());
        for (size_t i = 0; i < n; ++i) {
            std::optional<Mat4> world = jointWorld(skin->joints[i]);
            if (!world) continue;
            const Mat4& bind = i < skin->inverseBindMatrices.size() ? skin->inverseBindMatrices[i] : Mat4::identity;
            out[i] = toMesh * *world * bind;
        }
    }

    /// The mesh-space box of the posed mesh: each joint's box carried
    /// through its palette entry, all enclosed; joints without a box, and
    /// those past either list, are skipped. None when no joint had a box.
    static std::optional<Bounds> bounds(const std::vector<std::optional<Bounds>>& jointBounds,
                                        const std::vector<Mat4>& joints);

    /// Rewrites `block` as the skin block of `blockVectors` vectors: the
    /// material record's bytes (zero-filled to 128 bytes), then the current
    /// and previous palettes, three rows per joint, identity past the pose
    /// (or everywhere without one), entries past 128 left out. A block of
    /// the right size is reused without allocating.
    template <class Material>
    static void uniformBlock(const Material* material, const SkinPose* pose, std::vector<vec4>& block) {
        static_assert(std::is_trivially_copyable_v<Material> && sizeof(Material) <= 128,
                      "the skin block holds a plain material record of at most 128 bytes");
        writeBlock(material, material ? sizeof(Material) : 0, pose, block);
    }
    static void uniformBlock(std::nullptr_t, const SkinPose* pose, std::vector<vec4>& block) {
        writeBlock(nullptr, 0, pose, block);
    }

    /// Writes `maxJoints` × 3 rows from `rows` on: rows 0, 1 and 2 of each
    /// palette entry, the identity past the palette or without one.
    static void writeRows(const std::vector<Mat4>* palette, vec4* rows);

    bool operator==(const SkinPose&) const = default;

private:
    static void writeBlock(const void* material, size_t size, const SkinPose* pose, std::vector<vec4>& block);
};

/// The palettes of the frame before, per entity slot, so skinned motion
/// vectors see last frame's pose. Grows by at least doubling; slots are
/// never removed and stale ones are told by generation and frame.
struct SkinHistory {
    struct Slot {
        uint32_t generation = std::numeric_limits<uint32_t>::max();
        int64_t frame = std::numeric_limits<int64_t>::min();
        std::vector<Mat4> joints;
        bool operator==(const Slot&) const = default;
    };
    std::vector<Slot> slots;

    /// The palette `entity` had on frame `frame` − 1, when it is the same
    /// entity (generation) and has as many joints as `current`; otherwise
    /// `current`. Records `current` for the next frame either way.
    std::vector<Mat4> previousJoints(Entity entity, const std::vector<Mat4>& current, int64_t frame);
    /// The same palette written into `into`, whose storage the slot keeps
    /// in exchange, so steady frames allocate nothing.
    void previousJoints(Entity entity, const std::vector<Mat4>& current, int64_t frame, std::vector<Mat4>& into);
    /// Grows the slots as `previousJoints` would for `entity`. Once every
    /// entity's slot exists, calls for distinct entities touch only their
    /// own slots and may run on different threads.
    void reserve(Entity entity);
};

/// Queues every skin's joints as debug lines for one frame: a cross of
/// half length `jointSize` along the world axes at each joint with a world
/// transform, and a bone from its parent when the parent is a joint of the
/// same skin with a world transform. Runs inside one world iteration.
void drawSkeletons(World& world, DebugDraw& into, vec4 color, float jointSize, DebugDraw::Style style);

} // namespace quarn

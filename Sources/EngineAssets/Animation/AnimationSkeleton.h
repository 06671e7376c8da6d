#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/Transform.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct ImportedModel;
struct PrefabAsset;
class World;

/// The ordered bones of an animated hierarchy: each with a name, the index
/// of its parent bone and its rest transform relative to that parent.
///
/// Bones are addressed by their index in `bones`. Nothing requires parents
/// to come before their children or even to be valid: a missing,
/// out-of-range or self-naming parent counts as no parent, and every walk
/// below is bounded, so malformed data (cycles included) never loops.
struct AnimationSkeleton {
    struct Bone {
        /// May be empty and need not be unique.
        std::string name;
        /// None for a root.
        std::optional<int64_t> parent;
        /// Relative to the parent (for a root, to whatever the skeleton hangs under).
        Transform rest;

        Bone() = default;
        Bone(std::string name, std::optional<int64_t> parent = std::nullopt, const Transform& rest = Transform())
            : name(std::move(name)), parent(parent), rest(rest) {}

        /// Exact equality of names, parents and rest transforms.
        bool operator==(const Bone&) const = default;

        /// "name" and "rest" always, "parent" only when present; reading
        /// needs "name" and "rest".
        void encode(Encoder& encoder) const;
        static Bone decode(Decoder& decoder);
    };

    std::vector<Bone> bones;

    AnimationSkeleton() = default;
    /// The bones as given.
    explicit AnimationSkeleton(std::vector<Bone> bones) : bones(std::move(bones)) {}
    /// One bone per node, in node order: the node's name (or "node" and its
    /// index when it has none), its parent index and its transform.
    explicit AnimationSkeleton(const ImportedModel& model);
    /// The prefab's node tree depth first, each node before its children,
    /// roots in order; each bone's parent is the bone of its parent node.
    explicit AnimationSkeleton(const PrefabAsset& prefab);

    int64_t count() const { return int64_t(bones.size()); }
    bool isEmpty() const { return bones.empty(); }
    /// The bone names in bone order.
    std::vector<std::string> names() const;
    /// The first bone named exactly `name` (bytes; no folding or trimming).
    std::optional<int64_t> index(std::string_view name) const;
    /// Bone i's parent when it is present, in range and not i itself.
    std::optional<int64_t> usableParent(int64_t i) const {
        const std::optional<int64_t>& p = bones[std::size_t(i)].parent;
        if (p && *p >= 0 && *p < count() && *p != i) return p;
        return std::nullopt;
    }
    /// The depth of every bone: 0 for a root, else its parent's plus one. A
    /// walk stops after `count` levels, so bones on a cycle get finite depths.
    /// Linear in the bone count.
    std::vector<int64_t> depths() const;
    /// The bone and its descendants in pre-order, siblings by increasing
    /// index; empty for an index out of range. Cycles are cut.
    std::vector<int64_t> subtree(int64_t root) const;
    /// Every bone index sorted by depth, then index: parents before children.
    std::vector<int64_t> parentFirstOrder() const;
    /// Model-space transforms of the given local transforms (the rest
    /// transforms when none are given): each bone composed onto its parent's
    /// model transform in `parentFirstOrder`; a bone without a usable parent
    /// keeps its local transform. A short list is completed with the bones'
    /// rest transforms.
    std::vector<Transform> modelTransforms(std::optional<std::span<const Transform>> local = std::nullopt) const;

    /// `local` placed under `parent`: position parent.position +
    /// parent.rotation · (parent.scale ⊙ local.position), rotation the
    /// normalised product (the identity when it has no length), scale the
    /// product of the scales.
    static Transform compose(const Transform& parent, const Transform& local);
    /// The point in the transform's local space: unrotated by the
    /// conjugate, then divided by the scale per component, leaving a
    /// component whose scale is exactly 0 undivided.
    static vec3 localPoint(const vec3& point, const Transform& transform);

    bool operator==(const AnimationSkeleton&) const = default;

    /// {"bones": [...]}; the key is required.
    void encode(Encoder& encoder) const;
    static AnimationSkeleton decode(Decoder& decoder);
};

/// The skeleton of an animator's target entities, in target order. A
/// target's parent is the nearest ancestor in the world hierarchy that is
/// itself a target (its first occurrence; non-target entities between are
/// skipped), looked for through at most 4096 ancestors. Its rest is
/// restPose[i] when given, else the entity's `Transform`, else the identity;
/// its name the entity's `Name`, else empty. A dead target gives a nameless
/// root. Main thread, like the world.
AnimationSkeleton animationSkeleton(const World& world, std::span<const Entity> targets,
                                    std::span<const Transform> restPose = {});

} // namespace quarn

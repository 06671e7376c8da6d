#pragma once
#include "EnginePhysics/Collision/BoxTree.h"
#include "EnginePhysics/World/PhysicsMath.h"

#include <cstdint>

namespace quarn {

template <> struct BoxTreeTraits<AABB> {
    using Index = int64_t;
    /// One cache line per node: a walk touches a node's box and links in one load.
    static constexpr size_t nodeAlignment = 64;
    static constexpr const char* name = "AABBTree";
    static AABB united(const AABB& a, const AABB& b) { return a.united(b); }
    static float perimeter(const AABB& box) { return box.perimeter(); }
    static bool overlaps(const AABB& a, const AABB& b) { return a.overlaps(b); }
    /// Each box type keeps its own grouping of this sum: the groupings round
    /// differently, and the tree's shape, and so the cost of its walks, follows.
    static float descentCost(float inheritance, float enlarged, float area) { return inheritance + enlarged - area; }
};

/// The 3D broad phase.
using AABBTree = BoxTree<AABB>;
extern template struct BoxTree<AABB>;

} // namespace quarn

#pragma once
#include "EnginePhysics/Collision/BoxTree.h"
#include "EnginePhysics/Physics2D/Math2D.h"

#include <cstdint>

namespace quarn {

template <> struct BoxTreeTraits<AABB2> {
    using Index = int32_t;
    static constexpr size_t nodeAlignment = alignof(int32_t);
    static constexpr const char* name = "AABBTree2D";
    static AABB2 united(const AABB2& a, const AABB2& b) { return a.unionWith(b); }
    static float perimeter(const AABB2& box) { return box.perimeter(); }
    static bool overlaps(const AABB2& a, const AABB2& b) { return a.overlaps(b); }
    /// Grouped apart from the 3D tree's sum (see there): the shape of the tree
    /// and the speed of its walks follow the rounding.
    static float descentCost(float inheritance, float enlarged, float area) { return inheritance + (enlarged - area); }
};

/// The 2D broad phase.
using AABBTree2D = BoxTree<AABB2>;
extern template struct BoxTree<AABB2>;

} // namespace quarn

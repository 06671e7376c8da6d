/*
 * Instantiates BoxTree for AABB once, matching the header's extern declaration.
 */
#include "EnginePhysics/Collision/AABBTree.h"

namespace quarn {

template struct BoxTree<AABB>;

} // namespace quarn

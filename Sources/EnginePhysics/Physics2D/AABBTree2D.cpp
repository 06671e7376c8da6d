/*
 * Instantiates the 2D box tree once, matching the header's `extern template`.
 */
#include "EnginePhysics/Physics2D/AABBTree2D.h"

namespace quarn {

template struct BoxTree<AABB2>;

} // namespace quarn

#pragma once
// The painter of the leaf pictures foliage cards show. For now only its
// random generator, which the cards draw from as well.
#include "EngineCore/SplitMix64.h"

namespace quarn {

struct MeshBuildLeafPainter {
    /// One 64-bit state advanced as SplitMix64; unit draws from its top 24 bits.
    using Random = SplitMix64;
};

} // namespace quarn

// The navigation benchmarks' level: a square floor with boxes of 1 to 2 m on a
// jittered lattice, so they rarely touch and the floor stays one walkable area.
// A brief run uses a 40 × 40 m level with 64 boxes, a full one 100 × 100 m with
// 400 (or as many as asked).
#pragma once
#include "BriefRun.h"
#include "EngineCore/Math/Vector.h"

#include <cmath>
#include <cstdint>

namespace quarn::bench {

inline float navigationLevelSide() { return briefRun() ? 40 : 100; }
inline int navigationBoxCount() { return briefRun() ? 64 : 400; }

/// Uniform in [lo, hi) in steps of 1e-5 of the range, from a 64-bit LCG.
inline float navigationUniform(uint64_t& seed, float lo, float hi) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return lo + (hi - lo) * float(uint32_t(seed >> 33) % 100000) / 1e5f;
}

/// Calls `add(center, half)` for the floor, then for `boxes` boxes on a
/// lattice of ⌈√boxes⌉ a row, filled row by row.
template <class AddBox> void forEachNavigationBox(AddBox&& add, int boxes = navigationBoxCount()) {
    const float side = navigationLevelSide();
    add(vec3(side / 2, -0.5f, side / 2), vec3(side / 2, 0.5f, side / 2));
    const int perRow = int(std::ceil(std::sqrt(float(boxes)) - 1e-4f));
    const float pitch = side / float(perRow);
    uint64_t seed = 7;
    int placed = 0;
    for (int z = 0; z < perRow; ++z)
        for (int x = 0; x < perRow && placed < boxes; ++x, ++placed) {
            const float half = navigationUniform(seed, 0.5f, 1.0f), height = navigationUniform(seed, 0.5f, 1.0f);
            const vec3 c((float(x) + 0.5f) * pitch + navigationUniform(seed, -0.5f, 0.5f), height,
                         (float(z) + 0.5f) * pitch + navigationUniform(seed, -0.5f, 0.5f));
            add(c, vec3(half, height, half));
        }
}

} // namespace quarn::bench

/*
 * Compiles the shared kernel header once per lane width, each copy in its own namespace, and
 * routes every entry point to one of the copies. Functions ending in 4 go straight to the
 * four-lane copy, while the unsuffixed ones ask the processor at run time and take the
 * sixteen-lane copy where they can. Without QUARN_WIDER_LANES only the four-lane copy exists, and
 * every call ends in it.
 */
#include "EngineAssets/Paths/PathFrameLanes.h"

#include "EngineCore/Math/LaneTargets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace quarn::pathlanes {

namespace narrow {

using Floats = float __attribute__((vector_size(16)));
using Ints = int32_t __attribute__((vector_size(16)));
constexpr std::size_t width = 4;

// IEEE square roots are correctly rounded, so the intrinsic and the scalar fallback give the same
// bits in each lane.
[[gnu::always_inline]] inline Floats root(Floats x) {
#if defined(__SSE2__)
    return Floats(_mm_sqrt_ps(__m128(x)));
#else
    return Floats{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
#endif
}

#include "EngineCore/Math/LaneWidthBasics.h"
#include "EngineAssets/Paths/PathFrameLanesKernel.h"

} // namespace narrow

#if defined(QUARN_WIDER_LANES)
// Everything up to the matching end is built for AVX, so it may run only after the processor
// check. The standard headers are included above, outside this region.
QUARN_LANES_TARGET("avx")

namespace wide {

#include "EngineCore/Math/LaneWidth8.h"

#include "EngineAssets/Paths/PathFrameLanesKernel.h"

} // namespace wide

QUARN_LANES_TARGET_END

QUARN_LANES_TARGET("avx512f")

namespace widest {

#include "EngineCore/Math/LaneWidth16.h"

#include "EngineAssets/Paths/PathFrameLanesKernel.h"

} // namespace widest

QUARN_LANES_TARGET_END
#endif

void frames4(const FrameRun& run) {
    // The kernel takes count - 1 in unsigned arithmetic, so a count of 0 would wrap to a huge
    // chord count. Below two samples nothing is written, not even the zeros in `regular` and
    // `banked`.
    if (run.count > 1) narrow::run(run);
}

void frames8(const FrameRun& run) {
    if (run.count < 2) return;
#if defined(QUARN_WIDER_LANES)
    wide::run(run);
#else
    narrow::run(run);
#endif
}

void frames16(const FrameRun& run) {
    if (run.count < 2) return;
#if defined(QUARN_WIDER_LANES)
    widest::run(run);
#else
    narrow::run(run);
#endif
}

void frames(const FrameRun& run) {
    if (sixteenLanesAvailable())
        frames16(run);
    else if (eightLanesAvailable())
        frames8(run);
    else
        frames4(run);
}

void spacing4(float total, float intervals, std::size_t count, float* out) {
    narrow::spacing(total, intervals, count, out);
}
void parameters4(const SpacingRun& run) { narrow::parameters(run); }
void rolls4(const RollRun& run) { narrow::rolls(run); }
void pointValues4(const PointRun& run) { narrow::pointValues(run); }

void pointValues(const PointRun& run) {
#if defined(QUARN_WIDER_LANES)
    // There is no eight-lane choice here: a processor with eight lanes but not sixteen takes the
    // four-lane copy.
    if (sixteenLanesAvailable()) return widest::pointValues(run);
#endif
    narrow::pointValues(run);
}

void curvePoints4(const CurveRun& run) { narrow::curvePoints(run); }

void curvePoints(const CurveRun& run) {
#if defined(QUARN_WIDER_LANES)
    if (sixteenLanesAvailable()) return widest::curvePoints(run);
#endif
    narrow::curvePoints(run);
}

void spacing(float total, float intervals, std::size_t count, float* out) {
#if defined(QUARN_WIDER_LANES)
    if (sixteenLanesAvailable()) return widest::spacing(total, intervals, count, out);
#endif
    narrow::spacing(total, intervals, count, out);
}

void parameters(const SpacingRun& run) {
#if defined(QUARN_WIDER_LANES)
    if (sixteenLanesAvailable()) return widest::parameters(run);
#endif
    narrow::parameters(run);
}

void rolls(const RollRun& run) {
#if defined(QUARN_WIDER_LANES)
    if (sixteenLanesAvailable()) return widest::rolls(run);
#endif
    narrow::rolls(run);
}

} // namespace quarn::pathlanes

// Eight float lanes for code built for "avx" (LaneTargets.h): included
// inside the width's namespace, between QUARN_LANES_TARGET("avx") and its
// end, with <immintrin.h> and <cstring> included before. No include guard
// on purpose.

using Floats = float __attribute__((vector_size(32)));
using Ints = int32_t __attribute__((vector_size(32)));
constexpr std::size_t width = 8;

[[gnu::always_inline]] inline Floats root(Floats x) { return Floats(_mm256_sqrt_ps(__m256(x))); }

#include "EngineCore/Math/LaneWidthBasics.h"

// Sixteen float lanes for code built for "avx512f" (LaneTargets.h):
// included inside the width's namespace, between
// QUARN_LANES_TARGET("avx512f") and its end, with <immintrin.h> and
// <cstring> included before. No include guard on purpose.

using Floats = float __attribute__((vector_size(64)));
using Ints = int32_t __attribute__((vector_size(64)));
constexpr std::size_t width = 16;

// The zero-masked form: the plain one starts from an undefined vector,
// which g++ 12 warns of.
[[gnu::always_inline]] inline Floats root(Floats x) { return Floats(_mm512_maskz_sqrt_ps(0xffff, __m512(x))); }

#include "EngineCore/Math/LaneWidthBasics.h"

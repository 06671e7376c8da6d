#pragma once
// Four floats in one register, and the moves the animation code's
// four-at-a-time loops share: the clip lanes' sampling and the stock clips'
// turns.
#include <cstdint>

namespace quarn::clipLaneMath {

using Row = float __attribute__((vector_size(16)));
using Mask = int32_t __attribute__((vector_size(16)));

/// `a` in the lanes the mask sets, `b` in the others.
inline __attribute__((always_inline)) Row pick(Mask mask, Row a, Row b) {
    return Row((Mask(a) & mask) | (Mask(b) & ~mask));
}

/// Rows of four lanes into columns: lane i of the results is row i's lanes.
inline __attribute__((always_inline)) void transpose(Row& a, Row& b, Row& c, Row& d) {
    const Row t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), t1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const Row t2 = __builtin_shufflevector(c, d, 0, 4, 1, 5), t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    b = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    c = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

} // namespace quarn::clipLaneMath

#include "Duskmere/World/RNG.h"

namespace duskmere {

int64_t RNG::integer(int64_t lo, int64_t hi) {
    if (lo >= hi) return lo;
    // The span in unsigned arithmetic, so the widest ranges do not overflow.
    uint64_t span = uint64_t(hi) - uint64_t(lo) + 1;
    uint64_t z = next();
    uint64_t offset = span == 0 ? z : z % span;
    return int64_t(uint64_t(lo) + offset);
}

} // namespace duskmere

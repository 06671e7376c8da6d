#pragma once
// Times work that outside input can make large (a huge graph, many agents)
// beside the same work ten times smaller, so a test can say that the cost
// grows in proportion to the input and never faster.
#include "Support/TestSupport.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <malloc.h>

namespace quarn::test {

/// Processor seconds used by this process on all its threads: other
/// processes' work on a busy machine does not count.
inline double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct ProportionalCost {
    double small = 1e9; ///< the best of one small run's seconds
    double large = 1e9; ///< the best of one large run's seconds
    double ratio() const { return large / std::max(small, 1e-9); }
};

/// The most ten times the input may cost, given the bound that holds under
/// the sanitizer, whose work on every access hides the memory's latency. In
/// an optimized build the large input outgrows the caches that hold the
/// small one, and each item may cost up to about three times as much
/// (measured: 24-29 for the script graph and the emitters). A cost that
/// grows with the square of the input gives 100 in either build.
constexpr double proportionalBound(double sanitized) { return sanitizerCatchesFatalSignals ? sanitized : 45; }

/// From its first call on, freed memory stays mapped. Otherwise the small
/// runs take theirs from memory the process already holds while every large
/// run is handed fresh pages, whose first touch costs the kernel a fault (on
/// some virtual machines more than the work on the page): the large side
/// alone would pay for it.
inline void keepFreedMemory() {
    static const bool kept = [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, INT_MAX);
        return true;
    }();
    (void)kept;
}

/// Each function does its own set-up and returns the processor seconds of
/// the part it times. Ten small runs go beside each large one, rounds
/// alternated, the best of each kept, so both sides do as much work and meet
/// the machine alike. While the ratio stands at `bound` or above, up to twice
/// as many rounds again follow: a burst of others' work on a shared machine
/// can slow every large run of two rounds, never a cost that grows faster.
template <class Small, class Large>
ProportionalCost proportionalCost(int rounds, double bound, Small&& small, Large&& large) {
    keepFreedMemory();
    ProportionalCost cost;
    for (int round = 0; round < rounds || (round < 3 * rounds && cost.ratio() >= bound); ++round) {
        double tenSmall = 0;
        for (int i = 0; i < 10; ++i) tenSmall += small();
        cost.small = std::min(cost.small, tenSmall / 10);
        cost.large = std::min(cost.large, large());
    }
    return cost;
}

} // namespace quarn::test

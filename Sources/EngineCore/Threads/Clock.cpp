/*
 * Measures time from a reference reading, which static initialisation takes once even when several
 * threads make the first call together.
 */
#include "EngineCore/Threads/Clock.h"

#include <time.h>

namespace quarn {

namespace {
uint64_t bootNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}
} // namespace

uint64_t monotonicNanoseconds() {
    static const uint64_t reference = bootNanoseconds();
    return bootNanoseconds() - reference + 1;
}

} // namespace quarn

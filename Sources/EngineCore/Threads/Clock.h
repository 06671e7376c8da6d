#pragma once
#include <cstdint>

namespace quarn {

/// Nanoseconds of a monotonic clock that keeps counting while the machine
/// sleeps, from the first call in the process, plus one: never 0 and never
/// decreasing, so 0 can mean "no time taken yet". Any thread.
uint64_t monotonicNanoseconds();

} // namespace quarn

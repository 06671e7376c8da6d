#pragma once
// Counts heap and lock calls made on a thread while it watches. The test
// program defines the C allocator and the mutex lock itself and replaces the
// global operator new and delete, so every call from engine or
// standard-library code reaches these counters (under a sanitizer, which
// owns the C allocator, direct C allocations only from this program's own
// code).
#include <cstdint>

namespace quarn::test::realtime {

/// Counts, on this thread, for as long as it lives.
class Watch {
public:
    Watch();
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
};

/// Calls to operator new or delete, malloc, calloc, realloc or free made
/// while watching, on any thread, since the program started.
int64_t heapCalls();
/// Calls to pthread_mutex_lock or pthread_mutex_trylock made while watching.
int64_t lockCalls();

} // namespace quarn::test::realtime

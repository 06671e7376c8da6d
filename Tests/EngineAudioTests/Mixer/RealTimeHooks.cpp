#include "EngineAudioTests/Mixer/RealTimeHooks.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <pthread.h>

namespace {

thread_local bool watchingThisThread = false;
std::atomic<int64_t> watchedHeapCalls{0};
std::atomic<int64_t> watchedLockCalls{0};

inline void countHeapCall() {
    if (watchingThisThread) watchedHeapCalls.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

namespace quarn::test::realtime {

Watch::Watch() { watchingThisThread = true; }
Watch::~Watch() { watchingThisThread = false; }
int64_t heapCalls() { return watchedHeapCalls.load(); }
int64_t lockCalls() { return watchedLockCalls.load(); }

} // namespace quarn::test::realtime

// The linker sends every call of these from this program's own objects here
// (--wrap), and __real_* on to the C library or the sanitizer's allocator.
extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);
void __real_free(void* p);
int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
int __real_pthread_mutex_trylock(pthread_mutex_t* mutex);

void* __wrap_malloc(size_t size) {
    countHeapCall();
    return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
    countHeapCall();
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* p, size_t size) {
    countHeapCall();
    return __real_realloc(p, size);
}
void __wrap_free(void* p) {
    if (p) countHeapCall();
    __real_free(p);
}
int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (watchingThisThread) watchedLockCalls.fetch_add(1, std::memory_order_relaxed);
    return __real_pthread_mutex_lock(mutex);
}
int __wrap_pthread_mutex_trylock(pthread_mutex_t* mutex) {
    if (watchingThisThread) watchedLockCalls.fetch_add(1, std::memory_order_relaxed);
    return __real_pthread_mutex_trylock(mutex);
}
}

// The global allocation functions, so the standard library's own calls are
// seen as well; they take their memory from the C allocator above.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    countHeapCall();
    if (void* p = __real_malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    countHeapCall();
    return __real_malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(size_t size, std::align_val_t alignment) {
    countHeapCall();
    void* p = nullptr;
    const size_t align = std::max(size_t(alignment), sizeof(void*));
    if (posix_memalign(&p, align, size ? size : 1) != 0) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void operator delete(void* p) noexcept {
    if (p) countHeapCall();
    __real_free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete(void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { operator delete(p); }

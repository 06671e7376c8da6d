#include "EngineAudioTests/Mixer/RealTimeHooks.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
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

// The engine's modules are shared libraries, so their calls are caught by
// defining the C functions in the program itself, which every library's
// references bind to first. The sanitizers own malloc and free: there the
// linker sends only this program's own calls here (--wrap, see the
// CMakeLists), and operator new below still sees every C++ allocation.
extern "C" {
#if defined(QUARN_REALTIME_WRAPPED_ALLOCATOR)
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);
void __real_free(void* p);
#define QUARN_HOOKED(name) __wrap_##name
#define QUARN_NEXT(name) __real_##name
#else
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
#define QUARN_HOOKED(name) name
#define QUARN_NEXT(name) __libc_##name
#endif

void* QUARN_HOOKED(malloc)(size_t size) noexcept {
    countHeapCall();
    return QUARN_NEXT(malloc)(size);
}
void* QUARN_HOOKED(calloc)(size_t count, size_t size) noexcept {
    countHeapCall();
    return QUARN_NEXT(calloc)(count, size);
}
void* QUARN_HOOKED(realloc)(void* p, size_t size) noexcept {
    countHeapCall();
    return QUARN_NEXT(realloc)(p, size);
}
void QUARN_HOOKED(free)(void* p) noexcept {
    if (p) countHeapCall();
    QUARN_NEXT(free)(p);
}
}

namespace {

using MutexCall = int (*)(pthread_mutex_t*);

// The C library's own function, found on first use without taking a lock.
MutexCall nextMutexCall(std::atomic<MutexCall>& slot, const char* name) {
    MutexCall next = slot.load(std::memory_order_acquire);
    if (!next) {
        next = reinterpret_cast<MutexCall>(dlsym(RTLD_NEXT, name));
        if (!next) std::abort();
        slot.store(next, std::memory_order_release);
    }
    return next;
}
std::atomic<MutexCall> nextLock{nullptr}, nextTryLock{nullptr};

inline void countLockCall() {
    if (watchingThisThread) watchedLockCalls.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

extern "C" {
int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept {
    countLockCall();
    return nextMutexCall(nextLock, "pthread_mutex_lock")(mutex);
}
int pthread_mutex_trylock(pthread_mutex_t* mutex) noexcept {
    countLockCall();
    return nextMutexCall(nextTryLock, "pthread_mutex_trylock")(mutex);
}
}

// The global allocation functions, so the standard library's own calls are
// seen as well; they take their memory from the C allocator above.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    countHeapCall();
    if (void* p = QUARN_NEXT(malloc)(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    countHeapCall();
    return QUARN_NEXT(malloc)(size ? size : 1);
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
    QUARN_NEXT(free)(p);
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

#pragma once
// Code compiled for a wider vector target than the build's own, run only
// where the processor reports that target. Such code does the same IEEE
// operations lane by lane as the narrow form, with contraction off (the
// wider targets allow fused multiply-adds, which would change bits), so
// every width gives the same results.
//
//     QUARN_LANES_TARGET("avx512f")
//     namespace widest { ... }
//     QUARN_LANES_TARGET_END
//
// and only under QUARN_WIDER_LANES, called only where `sixteenLanesAvailable()`.

#if defined(__x86_64__) && defined(__SSE2__)
#define QUARN_WIDER_LANES 1
#define QUARN_LANES_PRAGMA(...) _Pragma(#__VA_ARGS__)
#if defined(__clang__)
#define QUARN_LANES_TARGET(name)                                                                                        \
    QUARN_LANES_PRAGMA(clang attribute push(__attribute__((target(name))), apply_to = function))
#define QUARN_LANES_TARGET_END QUARN_LANES_PRAGMA(clang attribute pop)
#else
#define QUARN_LANES_TARGET(name) QUARN_LANES_PRAGMA(GCC push_options) QUARN_LANES_PRAGMA(GCC target(name))
#define QUARN_LANES_TARGET_END QUARN_LANES_PRAGMA(GCC pop_options)
#endif
#endif

namespace quarn {

/// The processor runs code built for "avx" (eight float lanes).
inline bool eightLanesAvailable() {
#if defined(QUARN_WIDER_LANES)
    static const bool available = __builtin_cpu_supports("avx");
    return available;
#else
    return false;
#endif
}

/// The processor runs code built for "avx512f" (sixteen float lanes).
inline bool sixteenLanesAvailable() {
#if defined(QUARN_WIDER_LANES)
    static const bool available = __builtin_cpu_supports("avx512f");
    return available;
#else
    return false;
#endif
}

} // namespace quarn

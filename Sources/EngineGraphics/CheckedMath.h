#pragma once
#include "EngineCore/Diagnostics/EngineLog.h"

#include <cstdint>
#include <source_location>

namespace quarn::detail {

// Sizes near the 64-bit limit are programming errors: they stop the program
// instead of wrapping into a small, wrong byte count.
inline int64_t checkedAdd(int64_t a, int64_t b, std::source_location at = std::source_location::current()) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) engineFatal("Integer overflow", EngineLog::Category::rendering, at);
    return r;
}
inline int64_t checkedSub(int64_t a, int64_t b, std::source_location at = std::source_location::current()) {
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r)) engineFatal("Integer overflow", EngineLog::Category::rendering, at);
    return r;
}
inline int64_t checkedMul(int64_t a, int64_t b, std::source_location at = std::source_location::current()) {
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) engineFatal("Integer overflow", EngineLog::Category::rendering, at);
    return r;
}

/// Stops the program without a message of its own when a precondition fails.
inline void precondition(bool condition, const char* what,
                         std::source_location at = std::source_location::current()) {
    if (!condition) engineFatal(what, EngineLog::Category::rendering, at);
}

} // namespace quarn::detail

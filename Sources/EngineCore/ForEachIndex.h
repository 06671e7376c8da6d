#pragma once
#include <cstdint>
#include <utility>

namespace quarn {

/// Calls `body(i)` for i = begin, begin + 1, ... up to but not including `end`.
template <class Body> void forEachIndex(int64_t begin, int64_t end, Body&& body) {
    for (int64_t i = begin; i < end; ++i) body(i);
}

/// The closed-range form: calls `body(i)` for i = first ... last, both included.
/// Named apart because two integers alone cannot say which range they mean.
template <class Body> void forEachIndexThrough(int64_t first, int64_t last, Body&& body) {
    if (first > last) return;
    for (int64_t i = first;; ++i) {
        body(i);
        if (i == last) break;  // no increment past the end, even at INT64_MAX
    }
}

} // namespace quarn

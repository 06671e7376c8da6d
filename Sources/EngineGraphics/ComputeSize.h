#pragma once
#include <cstdint>
#include <string>

namespace quarn {

/// A three-axis count of threads or workgroups.
struct ComputeSize {
    int64_t x = 0;
    int64_t y = 0;
    int64_t z = 0;

    constexpr ComputeSize() = default;
    constexpr ComputeSize(int64_t x, int64_t y, int64_t z) : x(x), y(y), z(z) {}
    bool operator==(const ComputeSize&) const = default;

    /// x * y * z; overflow stops the program.
    int64_t count() const;
    /// The workgroups of size `size` that cover this many threads: per axis
    /// (threads + size - 1) / size, or 0 on an axis whose size is 0.
    ComputeSize groups(const ComputeSize& size) const;
    /// "8x8x1".
    std::string description() const;
};

} // namespace quarn

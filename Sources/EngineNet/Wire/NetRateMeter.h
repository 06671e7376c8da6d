#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace quarn {

/// Bytes per second over a sliding window of cumulative totals.
struct NetRateMeter {
    struct Sample {
        double time;
        int64_t bytesIn;
        int64_t bytesOut;
        bool operator==(const Sample&) const = default;
    };

    /// Seconds back that the oldest kept sample may reach.
    double window = 1.0;
    /// Oldest first, at increasing times.
    std::vector<Sample> samples;

    /// One observation of the totals; a time not later than the newest
    /// sample's replaces that sample's totals. The last sample at or before
    /// the window's start stays, and two samples always remain once recorded.
    void record(double time, int64_t bytesIn, int64_t bytesOut);
    /// (in, out) over the kept samples; (0, 0) with fewer than two times.
    std::pair<double, double> rates() const;
};

} // namespace quarn

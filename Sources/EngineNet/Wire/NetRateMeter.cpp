/*
 * Turns cumulative byte totals into average rates, dividing the difference between the oldest and
 * newest kept samples by their time apart.
 */
#include "EngineNet/Wire/NetRateMeter.h"

#include <cmath>

namespace quarn {

void NetRateMeter::record(double time, int64_t bytesIn, int64_t bytesOut) {
    // A broken clock reading would pin the newest sample for good.
    if (!std::isfinite(time)) return;
    if (!samples.empty() && !(time > samples.back().time)) {
        samples.back().bytesIn = bytesIn;
        samples.back().bytesOut = bytesOut;
    } else {
        samples.push_back({time, bytesIn, bytesOut});
    }
    // With window 1 and times 0, 0.5, 1.2 and 1.6, the start is 0.6: 0 goes, 0.5 stays so the span
    // covers the window.
    std::size_t drop = 0;
    while (samples.size() - drop > 2 && samples[drop + 1].time <= time - window) ++drop;
    samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(drop));
}

std::pair<double, double> NetRateMeter::rates() const {
    if (samples.empty() || !(samples.front().time < samples.back().time)) return {0, 0};
    const Sample& first = samples.front();
    const Sample& last = samples.back();
    double span = last.time - first.time;
    return {double(last.bytesIn - first.bytesIn) / span, double(last.bytesOut - first.bytesOut) / span};
}

} // namespace quarn

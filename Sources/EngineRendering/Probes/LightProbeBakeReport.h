#pragma once
#include "EngineCore/Coding.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

/// What one bake run did, handed to everyone who asked for it.
struct LightProbeBakeReport {
    /// Enabled reflection probes baked.
    int64_t reflectionProbes = 0;
    /// Enabled volumes baked (those with probes and a box).
    int64_t irradianceVolumes = 0;
    /// Probes of those volumes in all.
    int64_t irradianceProbes = 0;
    /// Of those, the ones inside geometry and turned off.
    int64_t probesInsideGeometry = 0;
    /// The largest bounce count of the baked volumes (each 1 … 4); 0 when
    /// none was baked.
    int64_t bounces = 0;
    /// From the start of the run to the end of its read-back, to 0.1 ms; 0
    /// when the run stopped before it.
    double milliseconds = 0;
    /// Problems in the order found.
    std::vector<std::string> warnings;
    /// Cache file names written (no folder), reflection probes first.
    std::vector<std::string> cacheFiles;

    LightProbeBakeReport() = default;

    bool operator==(const LightProbeBakeReport&) const = default;

    /// The eight keys in order.
    void encode(Encoder& encoder) const;
    /// Every key is required; a `milliseconds` that is not finite fails.
    static LightProbeBakeReport decode(Decoder& decoder);
};

} // namespace quarn

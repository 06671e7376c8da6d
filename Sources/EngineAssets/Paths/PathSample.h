#pragma once
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Files/AssetID.h"

#include <optional>
#include <vector>

namespace quarn {

class AssetDatabase;

/// One point of a resampled path with its moving frame; not stored in files.
struct PathSample {
    vec3 position{0, 0, 0};
    /// Unit direction of travel (at a mitred corner, the bisector of the legs).
    vec3 forward{0, 0, -1};
    /// Unit right and up, after banking.
    vec3 right{1, 0, 0};
    vec3 up{0, 1, 0};
    /// Metres from the first sample along the chords between samples.
    float distance = 0;
    /// The curve parameter: segment index plus the fraction inside it.
    float u = 0;
    /// Total roll in degrees.
    float bank = 0;
    float width = 1;
    /// How far a cross-section stretches at a corner (1: not at all) and along what.
    float miter = 1;
    vec3 miterAxis{0, 0, 0};

    friend bool operator==(const PathSample&, const PathSample&) = default;

    /// An offset from `position` with its part along `miterAxis` stretched by `miter`.
    vec3 mitered(const vec3& offset) const {
        if (miter == 1) return offset;
        return offset + miterAxis * ((miter - 1) * dot(offset, miterAxis));
    }
};

/// A path asset's samples and whether it wraps.
struct PathSampleList {
    std::vector<PathSample> samples;
    bool closed = false;
};

/// The samples of the path asset `id` on its terrain, with the build's
/// `wraps`; none when the asset is not a readable path build. Main thread.
std::optional<PathSampleList> pathSamples(const AssetDatabase& database, const AssetID& id);

} // namespace quarn

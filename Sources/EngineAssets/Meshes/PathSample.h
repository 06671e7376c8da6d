#pragma once
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Files/AssetID.h"

#include <cstddef>
#include <optional>
#include <span>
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
};

/// Path descriptions (".path"). So far only the lookup along sample lists
/// that path followers need; the description itself comes with path builds.
struct PathBuild {
    /// Where a distance falls in a sample list: between the samples `from`
    /// and `to` at fraction `t`, or on the first sample itself (`first`).
    struct Span {
        std::size_t from = 0, to = 0;
        float t = 0;
        /// The distance after wrapping and clamping.
        float distance = 0;
        bool first = false;
    };
    /// The lookup `sample` interpolates at; none only for an empty list.
    /// `hint`, a `from` of an earlier lookup, is tried with its neighbours
    /// before the halving search; the answer is the same either way.
    static std::optional<Span> span(std::span<const PathSample> samples, float distance, bool closed,
                                    std::optional<std::size_t> hint = std::nullopt);
    /// The sample interpolated at arc length `distance`: wrapped first when
    /// `closed`, then clamped to the path. Position, parameter, bank and
    /// width are interpolated linearly and the directions renormalised;
    /// none only for an empty list. Distances must be ascending.
    static std::optional<PathSample> sample(std::span<const PathSample> samples, float distance, bool closed);
};

/// A path asset's samples and whether it wraps.
struct PathSampleList {
    std::vector<PathSample> samples;
    bool closed = false;
};

/// The samples of the path asset `id`. None until the database reads path
/// builds (there is no path importer yet). Main thread.
std::optional<PathSampleList> pathSamples(const AssetDatabase& database, const AssetID& id);

} // namespace quarn

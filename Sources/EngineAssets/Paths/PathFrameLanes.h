#pragma once
// The frames of a path's samples between its ends, many at a time: every
// lane does the single-precision operations of the one-by-one frame in the
// same order (no fused multiply-add), so every lane width gives the same bits.

#include <cstddef>
#include <cstdint>

namespace quarn::pathlanes {

/// The most lanes a form takes at once; inputs are read and rows written
/// this far past their end.
constexpr std::size_t maxWidth = 16;

/// The rows a run fills, each `stride` floats.
enum Row : std::size_t {
    // Chord k, from sample k to k + 1: its length, unit direction and
    // length in the x-z plane.
    chordLength,
    chordUnitX,
    chordUnitY,
    chordUnitZ,
    chordFlat,
    // Sample m's frame before banking (its right has no y) and what its
    // auto-bank turn reads: the chords' cross and dot in x-z and their
    // mean flat length.
    forwardX,
    forwardY,
    forwardZ,
    rightX,
    rightZ,
    upX,
    upY,
    upZ,
    turnY,
    turnX,
    turnSpan,
    rowCount
};

struct FrameRun {
    /// Samples; positions readable to `count + maxWidth`.
    std::size_t count = 0;
    const float *x = nullptr, *y = nullptr, *z = nullptr;
    float miterThreshold = 0;
    /// `rowCount` rows of `stride` floats, stride at least `count + maxWidth`.
    float* rows = nullptr;
    std::size_t stride = 0;
    /// Per sample, `stride` each, set (nonzero) where the sample's frame here
    /// is final: its direction, right and bisector need no earlier sample;
    /// and where its chords are long enough across to bank it. Samples the
    /// lanes leave keep 0 in `regular`, as do the two ends.
    int32_t *regular = nullptr, *banked = nullptr;

    float* row(Row r) const { return rows + std::size_t(r) * stride; }
};

/// Four lanes at a time.
void frames4(const FrameRun& run);
/// Eight lanes at a time; only where `eightLanesAvailable()`.
void frames8(const FrameRun& run);
/// Sixteen lanes at a time; only where `sixteenLanesAvailable()`.
void frames16(const FrameRun& run);
/// The widest form the processor has.
void frames(const FrameRun& run);

/// Rows of `count` floats, each readable and writable to `count + maxWidth`.
struct SpacingRun {
    std::size_t count = 0;
    /// Sample m's distance along the table, the table's lengths either side
    /// of it and their curve parameters.
    const float *distance = nullptr, *before = nullptr, *after = nullptr, *start = nullptr, *end = nullptr;
    float* parameter = nullptr;
};

/// `total · m / intervals` for m < count, into `out` (writable to `count + maxWidth`).
void spacing(float total, float intervals, std::size_t count, float* out);
/// The curve parameters of a run's distances: the table's parameters
/// blended by how far each distance lies between its two lengths.
void parameters(const SpacingRun& run);

/// Rows of `count` floats, each readable and writable to `count + maxWidth`.
struct RollRun {
    std::size_t count = 0;
    /// The turns' angles and spans where `banked` is set; elsewhere anything.
    const float *turn = nullptr, *span = nullptr;
    const int32_t* banked = nullptr;
    float autoBank = 0, pi = 0;
    /// The points' rolls in degrees, in and out with the auto-bank (none
    /// where not finite), and out their angles in radians.
    float *roll = nullptr, *angle = nullptr;
};

void rolls(const RollRun& run);

/// The points' values at the samples' parameters, as `PathBuild::pointValues`.
struct PointRun {
    std::size_t count = 0;
    const float* parameter = nullptr;
    int64_t segments = 0;
    /// The points' banks and widths; past the last point comes point 0 again.
    const float *pointBank = nullptr, *pointWidth = nullptr;
    std::size_t pointCount = 0;
    float bank = 0;
    /// The rolls before any auto-bank, and the widths with their floor.
    float *roll = nullptr, *width = nullptr;
};

void pointValues(const PointRun& run);

/// Points on a curve of cubic segments, as `PathBuild::samples` places them:
/// per coordinate 0.5 · (((k0 + k1·u) + k2·u²) + k3·u³), with the parameter
/// clamped into 0 … segments (NaN giving 0) and u its fraction in its segment.
struct CurveRun {
    std::size_t count = 0;
    const float* parameter = nullptr;
    /// Segment i's k0 … k3 for x, then for y, then for z, at `coefficients + 12 i`.
    const float* coefficients = nullptr;
    int64_t segments = 0;
    float *x = nullptr, *y = nullptr, *z = nullptr;
};

void curvePoints(const CurveRun& run);

/// The narrow forms of these, run explicitly.
void spacing4(float total, float intervals, std::size_t count, float* out);
void parameters4(const SpacingRun& run);
void rolls4(const RollRun& run);
void pointValues4(const PointRun& run);
void curvePoints4(const CurveRun& run);

} // namespace quarn::pathlanes

#include "EngineAssets/Paths/PathBuild.h"

#include "EngineAssets/Meshes/Spline.h"
#include "EngineAssets/Paths/PathFrameLanes.h"
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineCore/Math/Constants.h"
#include "EngineCore/Math/LaneDivision.h"
#include "EnginePhysics/Collision/PointLanes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <span>
#include <type_traits>

namespace quarn {

namespace {

constexpr int64_t pathTableSteps = 32;

/// Segments of a curve through `count` points.
int64_t pathSegments(std::size_t count, bool wraps) {
    if (count < 2) return 0;
    return wraps ? int64_t(count) : int64_t(count) - 1;
}

/// `u` clamped to 0 … segments, NaN giving 0.
float clampedPathParameter(float u, int64_t segments) { return u > 0 ? std::min(u, float(segments)) : 0.0f; }

/// The segment a clamped parameter lies in; at least 0, so truncation is the floor.
int64_t pathSegmentIndex(float u, int64_t segments) { return std::min<int64_t>(segments - 1, int64_t(u)); }

float horizontalLength(const vec3& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

Lanes loadLanes(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void storeLanes(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }


/// The Catmull-Rom curve of `CatmullRom::position` with each segment's
/// polynomial coefficients worked out once: the same sums in the same
/// order, so the same bits, without finding the four control points of
/// every evaluation by division.
class PathCurveTable {
public:
    PathCurveTable() = default;
    PathCurveTable(std::span<const PathPoint> points, bool wrap) {
        const int64_t count = int64_t(points.size());
        segments_ = pathSegments(points.size(), wrap);
        auto at = [&](int64_t k) -> const vec3& {
            if (wrap) return points[std::size_t(((k % count) + count) % count)].position;
            return points[std::size_t(std::clamp<int64_t>(k, 0, count - 1))].position;
        };
        coefficients_.reserve(std::size_t(segments_));
        for (int64_t i = 0; i < segments_; ++i) {
            const vec3 &p0 = at(i - 1), &p1 = at(i), &p2 = at(i + 1), &p3 = at(i + 2);
            auto lane = [](float a, float b, float c, float d) {
                return Lane{2 * b, c - a, 2 * a - 5 * b + 4 * c - d, -a + 3 * b - 3 * c + d};
            };
            coefficients_.push_back({lane(p0.x, p1.x, p2.x, p3.x), lane(p0.y, p1.y, p2.y, p3.y),
                                     lane(p0.z, p1.z, p2.z, p3.z)});
        }
    }

    /// `CatmullRom::position(t, points, closed)` for two or more points.
    vec3 position(float t) const {
        // Written as comparisons so a NaN parameter lands on 0; t is then
        // at least 0, so truncation is its floor.
        if (t > 0) t = std::min(t, float(segments_));
        else t = 0;
        const int64_t i = std::min(segments_ - 1, int64_t(t));
        const float u = t - float(i);
        const float u2 = u * u, u3 = u2 * u;
        const Segment& c = coefficients_[std::size_t(i)];
        auto lane = [&](const Lane& k) { return 0.5f * (k[0] + k[1] * u + k[2] * u2 + k[3] * u3); };
        return {lane(c[0]), lane(c[1]), lane(c[2])};
    }

    /// `position(float(k) / 32)` for k = 0 … 32 · segments, into three
    /// arrays. Inside a segment the fraction is then exactly s / 32, so one
    /// set of its powers serves every segment, four steps at a time.
    void tableSteps(float* xs, float* ys, float* zs) const {
        static_assert(pathTableSteps % 4 == 0);
        alignas(16) std::array<float, pathTableSteps> us{}, squares{}, cubes{};
        for (int64_t s = 0; s < pathTableSteps; ++s) {
            const float u = float(s) / float(pathTableSteps);
            us[std::size_t(s)] = u;
            squares[std::size_t(s)] = u * u;
            cubes[std::size_t(s)] = squares[std::size_t(s)] * u;
        }
        // Past 2^24 a step's index no longer converts to float exactly.
        constexpr int64_t exactSteps = int64_t(1) << 24;
        for (int64_t i = 0; i < segments_; ++i) {
            const std::size_t first = std::size_t(i * pathTableSteps);
            if ((i + 1) * pathTableSteps > exactSteps) {
                for (int64_t s = 0; s < pathTableSteps; ++s) {
                    const vec3 p = position(float(i * pathTableSteps + s) / float(pathTableSteps));
                    xs[first + std::size_t(s)] = p.x;
                    ys[first + std::size_t(s)] = p.y;
                    zs[first + std::size_t(s)] = p.z;
                }
                continue;
            }
            const Segment& c = coefficients_[std::size_t(i)];
            for (std::size_t s = 0; s < std::size_t(pathTableSteps); s += 4) {
                const Lanes u = loadLanes(&us[s]), u2 = loadLanes(&squares[s]), u3 = loadLanes(&cubes[s]);
                storeLanes(xs + first + s, lanes(c[0], u, u2, u3));
                storeLanes(ys + first + s, lanes(c[1], u, u2, u3));
                storeLanes(zs + first + s, lanes(c[2], u, u2, u3));
            }
        }
        const int64_t last = segments_ * pathTableSteps;
        const vec3 end = position(float(last) / float(pathTableSteps));
        xs[last] = end.x;
        ys[last] = end.y;
        zs[last] = end.z;
    }

    /// Segment i's coefficients, x's four then y's and z's, at 12 i.
    const float* coefficients() const { return coefficients_.front().front().data(); }
    int64_t segments() const { return segments_; }

private:
    using Lane = std::array<float, 4>;
    using Segment = std::array<Lane, 3>;
    static_assert(sizeof(Segment) == 12 * sizeof(float));

    /// `position`'s sum for one coordinate in four lanes.
    static Lanes lanes(const Lane& k, Lanes u, Lanes u2, Lanes u3) {
        return splat(0.5f) * (((splat(k[0]) + splat(k[1]) * u) + splat(k[2]) * u2) + splat(k[3]) * u3);
    }
    std::vector<Segment> coefficients_;
    int64_t segments_ = 0;
};

/// The rows the samples are written from, one float per sample each.
struct SampleRows {
    const float *x, *y, *z, *forwardX, *forwardY, *forwardZ, *rightX, *rightZ, *upX, *upY, *upZ;
    /// `steps[m - 1]`: the length from sample m - 1 to sample m.
    const float* steps;
    const float *parameter, *roll, *width;
    /// The cosine and sine of each roll; read only where the roll is not 0.
    const float *cosine, *sine;
};

// Four samples' fields go out as four-float runs, a sample every 20 floats.
static_assert(sizeof(PathSample) == 20 * sizeof(float) && std::is_trivially_copyable_v<PathSample>);
static_assert(offsetof(PathSample, position) == 0 && offsetof(PathSample, forward) == 12 &&
              offsetof(PathSample, right) == 24 && offsetof(PathSample, up) == 36 &&
              offsetof(PathSample, distance) == 48 && offsetof(PathSample, u) == 52 &&
              offsetof(PathSample, bank) == 56 && offsetof(PathSample, width) == 60 &&
              offsetof(PathSample, miter) == 64 && offsetof(PathSample, miterAxis) == 68);

/// Field `f` of four samples, given as four rows of four (field f + k of
/// sample l in `k`'s lane l), turned so each sample's four go out together.
[[gnu::always_inline]] inline void putFields(PathSample* out, std::size_t f, Lanes a, Lanes b, Lanes c, Lanes d) {
    const Lanes ab01 = __builtin_shufflevector(a, b, 0, 4, 1, 5), ab23 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const Lanes cd01 = __builtin_shufflevector(c, d, 0, 4, 1, 5), cd23 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    const Lanes each[4] = {__builtin_shufflevector(ab01, cd01, 0, 1, 4, 5),
                           __builtin_shufflevector(ab01, cd01, 2, 3, 6, 7),
                           __builtin_shufflevector(ab23, cd23, 0, 1, 4, 5),
                           __builtin_shufflevector(ab23, cd23, 2, 3, 6, 7)};
    for (std::size_t l = 0; l < 4; ++l)
        std::memcpy(reinterpret_cast<unsigned char*>(out + l) + f * sizeof(float), &each[l], sizeof(Lanes));
}

/// Every sample from the rows, four at a time, with the operations of the
/// one-by-one form in each lane: a bank rolls right and up as
/// `right · cos − up · sin` and `up · cos + right · sin`, the right's y of 0
/// included. Unmitred; mitres are set afterwards.
void writeSamples(const SampleRows& r, std::size_t count, PathSample* out) {
    float distance = 0;
    auto one = [&](std::size_t m) {
        if (m > 0) distance += r.steps[m - 1];
        PathSample s;
        s.position = vec3(r.x[m], r.y[m], r.z[m]);
        s.forward = vec3(r.forwardX[m], r.forwardY[m], r.forwardZ[m]);
        s.right = vec3(r.rightX[m], 0, r.rightZ[m]);
        s.up = vec3(r.upX[m], r.upY[m], r.upZ[m]);
        if (r.roll[m] != 0) {
            const float cs = r.cosine[m], sn = r.sine[m];
            const vec3 banked = s.right * cs - s.up * sn;
            s.up = s.up * cs + s.right * sn;
            s.right = banked;
        }
        s.distance = distance;
        s.u = r.parameter[m];
        s.bank = r.roll[m];
        s.width = r.width[m];
        out[m] = s;
    };
    std::size_t m = 0;
    if (count > 0) one(m++);
    const Lanes zero = splat(0), unmitred{1, 0, 0, 0};
    for (; m + 4 <= count; m += 4) {
        // The running sum stays in order, one step after another.
        const float d0 = distance + r.steps[m - 1], d1 = d0 + r.steps[m], d2 = d1 + r.steps[m + 1],
                    d3 = d2 + r.steps[m + 2];
        distance = d3;
        const Lanes roll = loadLanes(r.roll + m), cs = loadLanes(r.cosine + m), sn = loadLanes(r.sine + m);
        const LaneMask rolled = roll != zero;
        const Lanes rx = loadLanes(r.rightX + m), rz = loadLanes(r.rightZ + m);
        const Lanes ux = loadLanes(r.upX + m), uy = loadLanes(r.upY + m), uz = loadLanes(r.upZ + m);
        const Lanes bx = select(rolled, rx * cs - ux * sn, rx), by = select(rolled, zero * cs - uy * sn, zero),
                    bz = select(rolled, rz * cs - uz * sn, rz);
        const Lanes vx = select(rolled, ux * cs + rx * sn, ux), vy = select(rolled, uy * cs + zero * sn, uy),
                    vz = select(rolled, uz * cs + rz * sn, uz);
        const Lanes fy = loadLanes(r.forwardY + m), fz = loadLanes(r.forwardZ + m);
        PathSample* const at = out + m;
        putFields(at, 0, loadLanes(r.x + m), loadLanes(r.y + m), loadLanes(r.z + m), loadLanes(r.forwardX + m));
        putFields(at, 4, fy, fz, bx, by);
        putFields(at, 8, bz, vx, vy, vz);
        putFields(at, 12, Lanes{d0, d1, d2, d3}, loadLanes(r.parameter + m), roll, loadLanes(r.width + m));
        for (std::size_t l = 0; l < 4; ++l)
            std::memcpy(reinterpret_cast<unsigned char*>(at + l) + 16 * sizeof(float), &unmitred, sizeof unmitred);
    }
    for (; m < count; ++m) one(m);
}

/// The chord from one position to the next with what the frames read of it.
struct PathChord {
    vec3 chord{0, 0, 0};
    float length = 0;
    /// `normalize(chord)`.
    vec3 unit{0, 0, 0};
    /// Length in the x-z plane.
    float flatLength = 0;

    PathChord() = default;
    explicit PathChord(const vec3& v) { set(v); }
    // Field by field in place: a whole temporary copied in stalls on its
    // partly written lanes.
    [[gnu::always_inline]] void set(const vec3& v) {
        chord = v;
        length = quarn::length(v);
        unit = normalizedLanes(v);
        flatLength = horizontalLength(v);
    }
};

/// The working rows of one sampling, kept by each thread between calls: the
/// pages stay mapped, and nothing is cleared that is written before it is read.
struct SamplingRows {
    std::vector<float> values, spread;
    std::vector<int32_t> masks;

    static float* grown(std::vector<float>& v, std::size_t size) {
        if (v.size() < size) v.resize(size);
        return v.data();
    }
    static int32_t* grown(std::vector<int32_t>& v, std::size_t size) {
        if (v.size() < size) v.resize(size);
        return v.data();
    }
};
thread_local SamplingRows samplingRows;

} // namespace

std::vector<vec3> PathBuild::controlPositions() const {
    std::vector<vec3> positions;
    positions.reserve(points.size());
    for (const PathPoint& p : points) positions.push_back(p.position);
    return positions;
}

vec3 PathBuild::curvePosition(float u) const {
    if (smooth) {
        const std::vector<vec3> positions = controlPositions();
        return CatmullRom::position(u, positions, closed);
    }
    const std::size_t n = points.size();
    if (n == 0) return {0, 0, 0};
    if (n == 1) return points[0].position;
    const int64_t segments = pathSegments(n, wraps());
    const float t = clampedPathParameter(u, segments);
    const int64_t i = pathSegmentIndex(t, segments);
    const vec3 a = points[std::size_t(i) % n].position;
    const vec3 b = points[std::size_t(i + 1) % n].position;
    return a + (b - a) * (t - float(i));
}

PathBuild::PointValues PathBuild::pointValues(float u) const {
    const std::size_t n = points.size();
    if (n == 0) return {bank, 1};
    if (n == 1) return {points[0].bank + bank, points[0].width};
    const int64_t segments = pathSegments(n, wraps());
    const float t = clampedPathParameter(u, segments);
    const int64_t i = pathSegmentIndex(t, segments);
    const float f = t - float(i);
    const PathPoint& a = points[std::size_t(i) % n];
    const PathPoint& b = points[std::size_t(i + 1) % n];
    return {bank + (a.bank + f * (b.bank - a.bank)), a.width + f * (b.width - a.width)};
}

std::vector<PathSample> PathBuild::samples(const Terrain* on) const {
    const std::size_t n = points.size();
    if (n < 2) return {};
    // Infinite or NaN coordinates give a curve of no usable length.
    for (const PathPoint& p : points)
        if (!isFinite(p.position)) return {};
    const bool wrap = wraps();
    const int64_t segments = pathSegments(n, wrap);
    const int64_t last = pathTableSteps * segments;

    // The dense table: cumulative chord length at u = k / 32. Positions go
    // into three arrays first (with room for a last partial group of four),
    // so the chords are taken four at a time; only the running sum is serial.
    const PathCurveTable curve = smooth ? PathCurveTable(points, wrap) : PathCurveTable();
    auto at = [&](float u) { return smooth ? curve.position(u) : curvePosition(u); };
    const std::size_t tableCount = std::size_t(last) + 1;
    std::vector<float> table(3 * (tableCount + 4));
    float* const tx = table.data();
    float* const ty = tx + tableCount + 4;
    float* const tz = ty + tableCount + 4;
    if (smooth) curve.tableSteps(tx, ty, tz);
    else
        for (std::size_t k = 0; k < tableCount; ++k) {
            const vec3 p = at(float(k) / float(pathTableSteps));
            tx[k] = p.x;
            ty[k] = p.y;
            tz[k] = p.z;
        }
    std::vector<float> lengths(tableCount + 4);
    for (std::size_t k = 1; k < tableCount; k += 4) {
        const Lanes dx = loadLanes(tx + k) - loadLanes(tx + k - 1);
        const Lanes dy = loadLanes(ty + k) - loadLanes(ty + k - 1);
        const Lanes dz = loadLanes(tz + k) - loadLanes(tz + k - 1);
        storeLanes(&lengths[k], sqrtLanes((dx * dx + dy * dy) + dz * dz));
    }
    float total = 0;
    for (std::size_t k = 1; k < tableCount; ++k) {
        total += lengths[k];
        lengths[k] = total;
    }
    if (!(total > 1e-5f) || !std::isfinite(total)) return {};

    // Limited in float first, so that no length reaches an integer it cannot fit.
    const float step = std::isfinite(spacing) ? std::max(spacing, 0.05f) : 0.05f;
    const float wanted = std::ceil(total / step);
    const float cap = float(maxSamples - 1);
    int64_t intervals = wanted < cap ? int64_t(wanted) : int64_t(cap);
    intervals = std::min<int64_t>(std::max(intervals, segments), maxSamples - 1);

    // Even distances along the table, each placed between the two table
    // lengths around it: the quotients many at a time, only the walk along
    // the table in order.
    const std::size_t spread = std::size_t(intervals) + 1;
    const std::size_t spreadStride = spread + pathlanes::maxWidth;
    pathlanes::SpacingRun even;
    even.count = spread;
    float* const distances = SamplingRows::grown(samplingRows.spread, 6 * spreadStride);
    float* const before = distances + spreadStride;
    float* const after = before + spreadStride;
    float* const start = after + spreadStride;
    float* const end = start + spreadStride;
    float* const blended = end + spreadStride;
    pathlanes::spacing(total, float(intervals), spread, distances);
    // The table step's lengths and parameters are read only where the walk
    // moves on: samples closer than the table's steps share them.
    int64_t j = 0;
    float lengthBefore = lengths[0], lengthAfter = lengths[1];
    float stepStart = 0, stepEnd = 1.0f / float(pathTableSteps);
    for (std::size_t m = 0; m < spread; ++m) {
        const float d = distances[m];
        if (j < last - 1 && lengthAfter < d) {
            do ++j;
            while (j < last - 1 && lengths[std::size_t(j + 1)] < d);
            lengthBefore = lengths[std::size_t(j)];
            lengthAfter = lengths[std::size_t(j + 1)];
            stepStart = float(j) / float(pathTableSteps);
            stepEnd = float(j + 1) / float(pathTableSteps);
        }
        before[m] = lengthBefore;
        after[m] = lengthAfter;
        start[m] = stepStart;
        end[m] = stepEnd;
    }
    for (float* row : {before, after, start, end}) std::fill(row + spread, row + spreadStride, 0.0f);
    even.distance = distances;
    even.before = before;
    even.after = after;
    even.start = start;
    even.end = end;
    even.parameter = blended;
    pathlanes::parameters(even);
    std::vector<float> parameters;
    parameters.reserve(spread + std::size_t(smooth ? 0 : segments + 1) + 4);
    parameters.assign(blended, blended + spread);
    if (!smooth) {
        for (int64_t k = 0; k <= segments; ++k) parameters.push_back(float(k));
        std::sort(parameters.begin(), parameters.end());
        parameters.erase(std::unique(parameters.begin(), parameters.end()), parameters.end());
    }

    // The positions, again as three arrays with room for a partial group.
    const std::size_t count = parameters.size();
    const std::size_t stride = count + pathlanes::maxWidth;
    // Positions, frame rows, rolls and ground coordinates.
    float* const px = SamplingRows::grown(samplingRows.values, (std::size_t(pathlanes::rowCount) + 7) * stride);
    float* const py = px + stride;
    float* const pz = py + stride;
    for (float* row : {px, py, pz}) std::fill(row + count, row + stride, 0.0f);
    if (smooth) {
        pathlanes::CurveRun placed;
        placed.count = count;
        placed.parameter = parameters.data();
        placed.coefficients = curve.coefficients();
        placed.segments = curve.segments();
        placed.x = px;
        placed.y = py;
        placed.z = pz;
        pathlanes::curvePoints(placed);
    } else
        for (std::size_t m = 0; m < count; ++m) {
            const vec3 p = at(parameters[m]);
            px[m] = p.x;
            py[m] = p.y;
            pz[m] = p.z;
        }
    if (on) {
        // The terrain link's lift and offset, read once: `groundHeight` per sample.
        const auto finiteOrNone = [](float v) { return std::isfinite(v) ? v : 0.0f; };
        const vec3 lift(finiteOrNone(terrain.offset.x), finiteOrNone(terrain.offset.y),
                        finiteOrNone(terrain.offset.z));
        const float above = finiteOrNone(terrain.height);
        float* const gx = pz + stride;
        float* const gz = gx + stride;
        for (std::size_t m = 0; m < count; ++m) {
            gx[m] = px[m] - lift.x;
            gz[m] = pz[m] - lift.z;
        }
        on->heightsAt(gx, gz, count, py);
        for (std::size_t m = 0; m < count; ++m) py[m] = above + (lift.y + py[m]);
    }
    auto position = [&](std::size_t m) { return vec3(px[m], py[m], pz[m]); };

    // The frames of the samples between the ends, many at a time: everything
    // that needs no earlier sample's frame. A sample whose direction falls
    // back on the previous one's, whose right falls back on the last usable
    // one, or that is mitred takes the one-by-one form below instead; so do
    // the ends, whose neighbours differ on a wrapping path.
    int32_t* const frameMasks = SamplingRows::grown(samplingRows.masks, 2 * stride);
    pathlanes::FrameRun frames{count, px, py, pz, miterThreshold, pz + 3 * stride, stride, frameMasks,
                               frameMasks + stride};
    pathlanes::frames(frames);
    // Chord m - 1's length is sample m's step along the path.
    float* const steps = frames.row(pathlanes::chordLength);
    float* const forwardXs = frames.row(pathlanes::forwardX);
    float* const forwardYs = frames.row(pathlanes::forwardY);
    float* const forwardZs = frames.row(pathlanes::forwardZ);
    float* const rightXs = frames.row(pathlanes::rightX);
    float* const rightZs = frames.row(pathlanes::rightZ);
    float* const upXs = frames.row(pathlanes::upX);
    float* const upYs = frames.row(pathlanes::upY);
    float* const upZs = frames.row(pathlanes::upZ);
    float* const turnYs = frames.row(pathlanes::turnY);
    float* const turnXs = frames.row(pathlanes::turnX);
    float* const turnSpans = frames.row(pathlanes::turnSpan);
    int32_t* const banks = frames.banked;

    // The seam of a wrapping path pairs other positions.
    const bool seam = wrap && count > 2;
    const PathChord seamIn = seam ? PathChord(position(0) - position(count - 2)) : PathChord();
    const PathChord seamOut = seam ? PathChord(position(1) - position(count - 1)) : PathChord();

    // One by one, into the same rows: the samples the groups left. Each
    // falls back on the direction and right of the sample before it, which
    // the rows hold by then whichever form made them.
    struct Mitre {
        std::size_t at;
        float miter;
        vec3 axis;
    };
    std::vector<Mitre> mitres;
    const PathChord none;
    for (std::size_t m = 0; m < count; ++m) {
        if (frames.regular[m]) continue;
        const vec3 cur = position(m);
        vec3 forward = m > 0 ? vec3(forwardXs[m - 1], forwardYs[m - 1], forwardZs[m - 1]) : vec3(0, 0, -1);
        vec3 rememberedRight = m > 0 ? vec3(rightXs[m - 1], 0, rightZs[m - 1]) : vec3(1, 0, 0);
        // Each chord between neighbours, its length, unit direction and
        // flat length.
        PathChord in, out;
        vec3 next, prev;
        const PathChord* pin;
        const PathChord* pout;
        if (m > 0) {
            in.set(cur - position(m - 1));
            steps[m - 1] = in.length;
        }
        if (m + 1 < count) out.set(position(m + 1) - cur);
        if (seam) {
            next = m + 1 < count ? position(m + 1) : position(1);
            prev = m > 0 ? position(m - 1) : position(count - 2);
            pin = m > 0 ? &in : &seamIn;
            pout = m + 1 < count ? &out : &seamOut;
        } else {
            next = position(std::min(m + 1, count - 1));
            prev = position(m > 0 ? m - 1 : 0);
            pin = m > 0 ? &in : &none;
            pout = m + 1 < count ? &out : &none;
        }
        const vec3 across = next - prev;
        const float acrossLength = quarn::length(across);
        if (acrossLength > 1e-6f) forward = dividedLanes(across, acrossLength);

        if (pin->length > 1e-5f && pout->length > 1e-5f) {
            const vec3 a = pin->unit, b = pout->unit;
            const float c = std::clamp(dot(a, b), -1.0f, 1.0f);
            if (c < miterThreshold) {
                const vec3 bisector = a + b;
                const float bisectorLength = quarn::length(bisector);
                if (bisectorLength > 1e-4f) {
                    forward = dividedLanes(bisector, bisectorLength);
                    const float h = std::sqrt((c + 1) * 0.5f);
                    mitres.push_back({m, h <= 1e-4f ? miterLimit : std::min(1 / h, miterLimit),
                                      normalizedLanes(b - a)});
                }
            }
        }

        const vec3 r{-forward.z, 0, forward.x};
        const float rightLength = quarn::length(r);
        // The middle lane of r is 0, and so is its quotient, and so is
        // every remembered right's.
        if (rightLength > 1e-4f) rememberedRight = vec3(r.x / rightLength, 0, r.z / rightLength);
        const vec3 up = normalizedLanes(cross(rememberedRight, forward));
        forwardXs[m] = forward.x;
        forwardYs[m] = forward.y;
        forwardZs[m] = forward.z;
        rightXs[m] = rememberedRight.x;
        rightZs[m] = rememberedRight.z;
        upXs[m] = up.x;
        upYs[m] = up.y;
        upZs[m] = up.z;
        // The flat lengths of out = next - cur and in = cur - prev.
        const float outLength = pout->flatLength, inLength = pin->flatLength;
        banks[m] = outLength > 1e-5f && inLength > 1e-5f;
        const vec3 o = pout->chord, i = pin->chord;
        turnYs[m] = i.x * o.z - i.z * o.x;
        turnXs[m] = i.x * o.x + i.z * o.z;
        turnSpans[m] = (outLength + inLength) * 0.5f;
    }

    // The banks of the points, then the turns' angles in place of their
    // cross products, then the rolls with their auto-bank, many at a time.
    // A bank that is not finite (NaN or infinite in the file, or their sum
    // past the float range) banks nothing, so no frame turns NaN.
    float* const rolls = frames.row(pathlanes::rowCount);
    float* const widths = rolls + stride;
    // `pointValues(parameters[m])` for every sample.
    std::vector<float> pointRows(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
        pointRows[k] = points[k].bank;
        pointRows[n + k] = points[k].width;
    }
    pathlanes::PointRun valued;
    valued.count = count;
    valued.parameter = parameters.data();
    valued.segments = segments;
    valued.pointBank = pointRows.data();
    valued.pointWidth = pointRows.data() + n;
    valued.pointCount = n;
    valued.bank = bank;
    valued.roll = rolls;
    valued.width = widths;
    pathlanes::pointValues(valued);
    if (autoBank != 0)
        for (std::size_t m = 0; m < count; ++m)
            if (banks[m]) turnYs[m] = std::atan2(turnYs[m], turnXs[m]);
    float* const angles = turnXs;
    pathlanes::RollRun rolled;
    rolled.count = count;
    rolled.turn = turnYs;
    rolled.span = turnSpans;
    rolled.banked = banks;
    rolled.autoBank = autoBank;
    rolled.pi = pi;
    rolled.roll = rolls;
    rolled.angle = angles;
    pathlanes::rolls(rolled);

    // The turns' rows are read by now.
    float* const cosines = turnYs;
    float* const sines = turnXs;
    for (std::size_t m = 0; m < count; ++m)
        if (rolls[m] != 0) {
            const float theta = angles[m];
            cosines[m] = std::cos(theta);
            sines[m] = std::sin(theta);
        }

    // Each sample written once, whole, from the rows: rolled by its bank
    // where there is one, its distance the running sum of the steps in order.
    std::vector<PathSample> result(count);
    const SampleRows rows{px, py, pz, forwardXs, forwardYs, forwardZs, rightXs, rightZs, upXs, upYs, upZs,
                          steps, parameters.data(), rolls, widths, cosines, sines};
    writeSamples(rows, count, result.data());
    for (const Mitre& t : mitres) {
        result[t.at].miter = t.miter;
        result[t.at].miterAxis = t.axis;
    }
    return result;
}

float PathBuild::length() const {
    const std::vector<PathSample> all = samples(nullptr);
    return all.empty() ? 0.0f : all.back().distance;
}

float PathBuild::groundHeight(const Terrain& ground, float x, float z) const {
    // A non-finite lift or offset counts as none, so no NaN reaches a sample.
    const auto finiteOrNone = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    const vec3 o(finiteOrNone(terrain.offset.x), finiteOrNone(terrain.offset.y), finiteOrNone(terrain.offset.z));
    return finiteOrNone(terrain.height) + (o.y + ground.heightAt(x - o.x, z - o.z));
}

std::optional<std::size_t> PathBuild::insertPoint(float u) {
    const std::size_t n = points.size();
    if (n < 2) return std::nullopt;
    const int64_t segments = pathSegments(n, wraps());
    if (!(u > 0 && u < float(segments))) return std::nullopt;
    const int64_t i = pathSegmentIndex(u, segments);
    const float f = u - float(i);
    if (!(f > 0.01f && f < 0.99f)) return std::nullopt;
    const PathPoint a = points[std::size_t(i) % n];
    const PathPoint b = points[std::size_t(i + 1) % n];
    const PathPoint inserted(curvePosition(u), a.bank + f * (b.bank - a.bank), a.width + f * (b.width - a.width));
    points.insert(points.begin() + std::ptrdiff_t(i + 1), inserted);
    return std::size_t(i + 1);
}

std::optional<Terrain> PathBuild::decodeTerrain(std::string_view bytes) {
    Terrain decoded;
    try {
        decoded = Terrain::fromFileData(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Every height of such a ground is NaN.
    if (!std::isfinite(decoded.heightRange)) return std::nullopt;
    decoded.resolution = std::clamp(decoded.resolution, Terrain::minResolution, Terrain::maxResolution);
    decoded.normalizeData();
    return decoded;
}

} // namespace quarn

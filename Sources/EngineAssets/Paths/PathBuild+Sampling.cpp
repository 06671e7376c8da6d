#include "EngineAssets/Paths/PathBuild.h"

#include "EngineAssets/Meshes/Spline.h"
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineCore/Math/Constants.h"
#include "EngineCore/Math/LaneDivision.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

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

private:
    using Lane = std::array<float, 4>;
    using Segment = std::array<Lane, 3>;
    std::vector<Segment> coefficients_;
    int64_t segments_ = 0;
};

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

    // The dense table: cumulative chord length at u = k / 32.
    const PathCurveTable curve = smooth ? PathCurveTable(points, wrap) : PathCurveTable();
    auto at = [&](float u) { return smooth ? curve.position(u) : curvePosition(u); };
    std::vector<float> lengths(std::size_t(last) + 1);
    vec3 previous = at(0);
    float total = 0;
    for (int64_t k = 1; k <= last; ++k) {
        const vec3 p = at(float(k) / float(pathTableSteps));
        total += quarn::length(p - previous);
        lengths[std::size_t(k)] = total;
        previous = p;
    }
    if (!(total > 1e-5f) || !std::isfinite(total)) return {};

    // Limited in float first, so that no length reaches an integer it cannot fit.
    const float step = std::isfinite(spacing) ? std::max(spacing, 0.05f) : 0.05f;
    const float wanted = std::ceil(total / step);
    const float cap = float(maxSamples - 1);
    int64_t intervals = wanted < cap ? int64_t(wanted) : int64_t(cap);
    intervals = std::min<int64_t>(std::max(intervals, segments), maxSamples - 1);

    std::vector<float> parameters;
    parameters.reserve(std::size_t(intervals + 1 + (smooth ? 0 : segments + 1)));
    int64_t j = 0;
    for (int64_t m = 0; m <= intervals; ++m) {
        const float d = total * float(m) / float(intervals);
        while (j < last - 1 && lengths[std::size_t(j + 1)] < d) ++j;
        const float la = lengths[std::size_t(j)], lb = lengths[std::size_t(j + 1)];
        float t = la < lb ? (d - la) / (lb - la) : 0.0f;
        t = std::clamp(t, 0.0f, 1.0f);
        const float ua = float(j) / float(pathTableSteps), ub = float(j + 1) / float(pathTableSteps);
        parameters.push_back(ua + (ub - ua) * t);
    }
    if (!smooth) {
        for (int64_t k = 0; k <= segments; ++k) parameters.push_back(float(k));
        std::sort(parameters.begin(), parameters.end());
        parameters.erase(std::unique(parameters.begin(), parameters.end()), parameters.end());
    }

    // The terrain link's lift and offset, read once: `groundHeight` per sample.
    const auto finiteOrNone = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    const vec3 lift(finiteOrNone(terrain.offset.x), finiteOrNone(terrain.offset.y), finiteOrNone(terrain.offset.z));
    const float above = finiteOrNone(terrain.height);
    std::vector<vec3> placed;
    placed.reserve(parameters.size());
    for (float u : parameters) {
        vec3 p = at(u);
        if (on) p.y = above + (lift.y + on->heightAt(p.x - lift.x, p.z - lift.z));
        placed.push_back(p);
    }

    // Each chord between neighbours, its length, unit direction and flat
    // length, taken once: a sample's incoming chord is its predecessor's
    // outgoing one. Entry k is the chord from position k - 1 to k.
    const std::size_t count = placed.size();
    std::vector<PathChord> chords(count);
    for (std::size_t m = 1; m < count; ++m) chords[m].set(placed[m] - placed[m - 1]);
    // The seam of a wrapping path pairs other positions.
    const bool seam = wrap && count > 2;
    const PathChord seamIn = seam ? PathChord(placed[0] - placed[count - 2]) : PathChord();
    const PathChord seamOut = seam ? PathChord(placed[1] - placed[count - 1]) : PathChord();

    std::vector<PathSample> result;
    result.reserve(count);
    vec3 forward{0, 0, -1};
    vec3 rememberedRight{1, 0, 0};
    float distance = 0;
    const PathChord none;
    for (std::size_t m = 0; m < count; ++m) {
        const vec3 cur = placed[m];
        if (m > 0) distance += chords[m].length;
        vec3 next, prev;
        const PathChord* in;
        const PathChord* out;
        if (seam) {
            next = m + 1 < count ? placed[m + 1] : placed[1];
            prev = m > 0 ? placed[m - 1] : placed[count - 2];
            in = m > 0 ? &chords[m] : &seamIn;
            out = m + 1 < count ? &chords[m + 1] : &seamOut;
        } else {
            next = placed[std::min(m + 1, count - 1)];
            prev = placed[m > 0 ? m - 1 : 0];
            in = m > 0 ? &chords[m] : &none;
            out = m + 1 < count ? &chords[m + 1] : &none;
        }
        const vec3 across = next - prev;
        const float acrossLength = quarn::length(across);
        if (acrossLength > 1e-6f) forward = dividedLanes(across, acrossLength);

        PathSample& s = result.emplace_back();
        vec3 fwd = forward;
        if (in->length > 1e-5f && out->length > 1e-5f) {
            const vec3 a = in->unit, b = out->unit;
            const float c = std::clamp(dot(a, b), -1.0f, 1.0f);
            if (c < miterThreshold) {
                const vec3 bisector = a + b;
                const float bisectorLength = quarn::length(bisector);
                if (bisectorLength > 1e-4f) {
                    fwd = dividedLanes(bisector, bisectorLength);
                    s.miterAxis = normalizedLanes(b - a);
                    const float h = std::sqrt((c + 1) * 0.5f);
                    s.miter = h <= 1e-4f ? miterLimit : std::min(1 / h, miterLimit);
                }
            }
        }
        // The next sample falls back on this one's direction, bisector or not.
        forward = fwd;

        const vec3 r{-fwd.z, 0, fwd.x};
        const float rightLength = quarn::length(r);
        // The middle lane of r is 0, and so is its quotient.
        if (rightLength > 1e-4f) rememberedRight = vec3(r.x / rightLength, 0, r.z / rightLength);
        vec3 right = rememberedRight;
        vec3 up = normalizedLanes(cross(right, fwd));

        const PointValues values = pointValues(parameters[m]);
        float rollDegrees = values.bank;
        if (autoBank != 0) {
            // The flat lengths of out = next - cur and in = cur - prev.
            const float outLength = out->flatLength, inLength = in->flatLength;
            if (outLength > 1e-5f && inLength > 1e-5f) {
                const vec3 o = out->chord, i = in->chord;
                const float turn = std::atan2(i.x * o.z - i.z * o.x, i.x * o.x + i.z * o.z);
                const float k = std::clamp(turn / ((outLength + inLength) * 0.5f) * 10, -1.0f, 1.0f);
                rollDegrees += autoBank * k;
            }
        }
        // A bank that is not finite (NaN or infinite in the file, or their
        // sum past the float range) banks nothing, so no frame turns NaN.
        if (!std::isfinite(rollDegrees)) rollDegrees = 0;
        if (rollDegrees != 0) {
            const float theta = rollDegrees * pi / 180;
            const float cs = std::cos(theta), sn = std::sin(theta);
            const vec3 banked = right * cs - up * sn;
            up = up * cs + right * sn;
            right = banked;
        }

        s.position = cur;
        s.forward = fwd;
        s.right = right;
        s.up = up;
        s.distance = distance;
        s.u = parameters[m];
        s.bank = rollDegrees;
        // NaN widths take the floor too.
        s.width = values.width > 0.001f ? values.width : 0.001f;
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

/*
 * Turns a path of control points into rings for a swept section and reports curve fields that a
 * shape ignores. `cornerSamples` and `smoothSamples` are alternatives that fill in position,
 * tangent and scale; `frame` must run on their result afterwards, since it reads the tangents and
 * positions to set each `up`. Both samplers treat a closed path of two points as open, and end a
 * closed path with a repeat of its first point.
 */
#include "EngineMeshBuild/Curves/CurveSampling.h"

#include "EngineCore/Math/Constants.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineMeshBuild/Geometry/MeshDeform.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace quarn::meshbuild {

namespace {

// For unit directions the normalized sum bisects the corner: (1,0,0) and (0,1,0) give
// (0.707,0.707,0). A full reversal has no usable sum and a nearly straight joint needs no mitre,
// so both return nothing.
std::optional<vec3> cornerMiter(const vec3& a, const vec3& b) {
    const vec3 s = a + b;
    const float l = length(s);
    if (l > 1e-4f && dot(a, b) < 0.99999f) return s / l;
    return std::nullopt;
}

// A scale list shorter than the path counts as 1 for the points it doesn't reach.
float scaleOrOne(const std::vector<float>& scales, std::size_t i) { return i < scales.size() ? scales[i] : 1.0f; }

} // namespace

std::vector<PathSample> cornerSamples(const std::vector<vec3>& points, const std::vector<float>& scales, bool closed) {
    const std::size_t n = points.size();
    if (n < 2) return {};
    if (n < 3) closed = false;
    const std::size_t m = closed ? n : n - 1;
    std::vector<vec3> d(m);
    for (std::size_t i = 0; i < m; ++i) {
        const vec3 e = points[(i + 1) % n] - points[i];
        // A repeated point gives a zero direction here, as dividing by its zero length would
        // spread NaN into the samples.
        d[i] = dot(e, e) > 0 ? e / length(e) : vec3(0, 0, 0);
    }
    std::vector<PathSample> samples;
    samples.reserve(2 * n);
    // On a closed path this sample and the last one sit at the same point and share one mitre, so
    // the two ends of the seam meet in the same plane. An open path starts square to its first
    // segment.
    samples.push_back({points[0], d[0], scaleOrOne(scales, 0), closed ? cornerMiter(d[n - 1], d[0]) : std::nullopt, false});
    const std::size_t lastCorner = closed ? n - 1 : n - 2;
    for (std::size_t k = 1; k <= lastCorner; ++k) {
        const vec3 a = d[k - 1], b = d[k % m];
        const std::optional<vec3> mk = cornerMiter(a, b);
        // The first of the pair ends the incoming run with its direction, the second starts the
        // outgoing run; both carry the same mitre, so the two runs meet without a gap.
        samples.push_back({points[k], a, scaleOrOne(scales, k), mk, false});
        samples.push_back({points[k], b, scaleOrOne(scales, k), mk, true});
    }
    if (closed)
        samples.push_back({points[0], d[n - 1], scaleOrOne(scales, 0), cornerMiter(d[n - 1], d[0]), false});
    else
        samples.push_back({points[n - 1], d[n - 2], scaleOrOne(scales, n - 1), std::nullopt, false});
    return samples;
}

namespace {

// One centripetal segment with its knots worked out once, so the probe and
// the ring points of a segment share them.
struct CentripetalSegment {
    vec3 p0, p1, p2, p3;
    float t1 = 0, t2 = 0, t3 = 0;

    CentripetalSegment(const vec3& a, const vec3& b, const vec3& c, const vec3& d) : p0(a), p1(b), p2(c), p3(d) {
        auto spacing = [](const vec3& from, const vec3& to) {
            const float knot = std::sqrt(length(to - from));
            // The floor keeps the knots strictly increasing when control points coincide; the
            // interpolation divides by their differences. Points 4 apart are spaced 2.
            return knot <= 1e-4f ? 1e-4f : knot;
        };
        t1 = spacing(p0, p1);
        t2 = t1 + spacing(p1, p2);
        t3 = t2 + spacing(p2, p3);
    }

    // Repeated linear blends between knots: three between neighbouring points, two between those,
    // then one. At s = 0 each blend that counts collapses to p1, at s = 1 to p2, so neighbouring
    // segments meet exactly at their shared control point.
    vec3 operator()(float s) const {
        constexpr float t0 = 0;
        const float t = t1 + s * (t2 - t1);
        const vec3 a1 = ((t1 - t) * p0 + (t - t0) * p1) / (t1 - t0);
        const vec3 a2 = ((t2 - t) * p1 + (t - t1) * p2) / (t2 - t1);
        const vec3 a3 = ((t3 - t) * p2 + (t - t2) * p3) / (t3 - t2);
        const vec3 b1 = ((t2 - t) * a1 + (t - t0) * a2) / (t2 - t0);
        const vec3 b2 = ((t3 - t) * a2 + (t - t1) * a3) / (t3 - t1);
        return ((t2 - t) * b1 + (t - t1) * b2) / (t2 - t1);
    }
};

} // namespace

vec3 centripetal(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3, float s) {
    return CentripetalSegment(p0, p1, p2, p3)(s);
}

std::vector<PathSample> smoothSamples(const std::vector<vec3>& points, const std::vector<float>& scales, bool closed,
                                      float ringStep) {
    const std::size_t n = points.size();
    if (n < 2) return {};
    if (n < 3) closed = false;
    // The part's ring step is always positive; anything else counts as 1.
    if (!(ringStep > 0) || !std::isfinite(ringStep)) ringStep = 1;
    const int64_t count = int64_t(n);
    const std::size_t m = closed ? n : n - 1;

    // The spline needs a neighbour on both sides of each segment. A closed path wraps around, with
    // the extra addition because % keeps a negative sign: index -1 of 4 becomes 3. An open path
    // mirrors its second point through the end, so the curve leaves the end along the first
    // segment.
    auto point = [&](int64_t i) -> vec3 {
        if (closed) return points[std::size_t(((i % count) + count) % count)];
        if (i < 0) return 2.0f * points[0] - points[1];
        if (i >= count) return 2.0f * points[n - 1] - points[n - 2];
        return points[std::size_t(i)];
    };
    auto scale = [&](int64_t i) -> float {
        if (closed) return scaleOrOne(scales, std::size_t(((i % count) + count) % count));
        return scaleOrOne(scales, std::size_t(std::clamp<int64_t>(i, 0, count - 1)));
    };

    // Rounded halves away from zero; a step so small that the count leaves
    // any sane range is held where the ring budget scales it anyway.
    const float perTurn = 6.0f * ringStep;
    const int64_t q = std::min<int64_t>(roundToInt64(double(6.0f / ringStep)).value_or(int64_t(1) << 30),
                                        int64_t(1) << 30);

    std::vector<int64_t> counts(m);
    int64_t sum = 0;
    for (std::size_t seg = 0; seg < m; ++seg) {
        const int64_t k = int64_t(seg);
        // First pass: walk the segment in 16 chords and add up the angles between successive ones,
        // which decides how many rings it gets. The second pass must rebuild the same curve from
        // the same four points.
        const CentripetalSegment curve(point(k - 1), point(k), point(k + 1), point(k + 2));
        float total = 0;
        vec3 previous = curve(0);
        std::optional<vec3> lastDirection;
        for (int l = 1; l <= 16; ++l) {
            const vec3 next = curve(float(l) / 16.0f);
            const vec3 chord = next - previous;
            const float len = length(chord);
            previous = next;
            // A chord too short to have a direction is skipped, and the next one is compared with
            // the last usable direction.
            if (!(len > 1e-9f)) continue;
            const vec3 direction = chord / len;
            // Rounding can push the dot product slightly past 1, where acos would return NaN.
            if (lastDirection) total += std::acos(std::clamp(dot(*lastDirection, direction), -1.0f, 1.0f));
            lastDirection = direction;
        }
        const float degrees = total * 180.0f / pi;
        // Overflowing chords leave no finite turning: take the most rings.
        const float rings = std::ceil(degrees / perTurn);
        // A measured turn of 45 degrees at a ring step of 1 gives ceil(45 / 6) = 8 rings; a
        // straight segment still gets 1.
        int64_t c = rings <= float(maxTurnRings) ? std::max<int64_t>(floorToInt64(rings).value_or(1), 1)
                                                 : maxTurnRings;
        // A straight segment whose section changes size needs rings too. The outer neighbours
        // count because they shape the scale's slope, so the scale can bulge between two equal
        // values. A ring step of 1 asks for at least 6 rings, a step of 3 for at least 2.
        if (std::fabs(scale(k + 1) - scale(k)) > 1e-4f || std::fabs(scale(k + 2) - scale(k - 1)) > 1e-4f) {
            if (q < 3) {
                if (rings <= 2) c = 2;
            } else {
                c = std::max(c, q);
            }
        }
        counts[seg] = c;
        sum += c;
    }
    // Shrinks all segments in proportion: with 1200 rings in total, a segment of 30 keeps 15. Each
    // keeps at least one, so a path of more than 600 segments still exceeds the limit.
    if (sum > maxSmoothRings)
        for (int64_t& c : counts) c = std::max<int64_t>(1, c * maxSmoothRings / sum);

    std::vector<vec3> q3;
    std::vector<float> qs;
    std::size_t total = 1;
    for (int64_t c : counts) total += std::size_t(c);
    q3.reserve(total);
    qs.reserve(total);
    for (std::size_t seg = 0; seg < m; ++seg) {
        const int64_t k = int64_t(seg);
        const CentripetalSegment curve(point(k - 1), point(k), point(k + 1), point(k + 2));
        const float a = scale(k - 1), b = scale(k), c = scale(k + 1), d = scale(k + 2);
        // The segment's end is left out because the next segment starts there; the last point is
        // added once after the loop.
        for (int64_t l = 0; l < counts[seg]; ++l) {
            const float h = float(l) / float(counts[seg]);
            const float h2 = h * h, h3 = h2 * h;
            // Cubic Hermite blend from b to c with slopes (c - a) / 2 and (d - b) / 2. It can dip
            // below zero: scales 1, 0, 0, 0 give -0.0625 halfway through the middle segment, so
            // the result is held at 0.
            const float value = (2 * h3 - 3 * h2 + 1) * b + (h3 - 2 * h2 + h) * (c - a) / 2 + (3 * h2 - 2 * h3) * c +
                                (h3 - h2) * (d - b) / 2;
            q3.push_back(curve(h));
            qs.push_back(std::max(value, 0.0f));
        }
    }
    q3.push_back(closed ? points[0] : points[n - 1]);
    qs.push_back(std::max(closed ? scaleOrOne(scales, 0) : scaleOrOne(scales, n - 1), 0.0f));

    const std::size_t N = q3.size();
    std::vector<PathSample> samples(N);
    // Tangents are central differences between neighbouring rings. The first and last rings of a
    // closed path are the same point, so both look across the seam and get the same tangent.
    for (std::size_t k = 0; k < N; ++k) {
        vec3 diff;
        if (k == 0)
            diff = closed ? q3[1] - q3[N - 2] : q3[1] - q3[0];
        else if (k == N - 1)
            diff = closed ? q3[1] - q3[N - 2] : q3[N - 1] - q3[N - 2];
        else
            diff = q3[k + 1] - q3[k - 1];
        // When the rings on either side of a closed path's seam coincide, the difference across it
        // vanishes, and a one-sided difference gives the direction instead.
        if (!(length(diff) >= 1e-9f)) diff = q3[std::min(N - 1, k + 1)] - q3[k == 0 ? 0 : k - 1];
        const float len = length(diff);
        samples[k].position = q3[k];
        samples[k].tangent = len > 1e-9f ? diff / len : vec3(0, 1, 0);
        samples[k].scale = qs[k];
    }
    return samples;
}

// Rodrigues' rotation about the axis a × b. The inputs must be unit length, since the cross
// product's length is used as the sine and the dot product as the cosine; below a sine of 1e-7
// there is no reliable axis.
vec3 rotate(const vec3& v, const vec3& a, const vec3& b) {
    const vec3 axis = cross(a, b);
    const float s = length(axis);
    const float c = dot(a, b);
    if (!(s > 1e-7f)) return v;
    const vec3 k = axis / s;
    return v * c + cross(k, v) * s + k * (dot(k, v) * (1 - c));
}

void frame(std::vector<PathSample>& samples, bool closed) {
    if (samples.empty()) return;
    const vec3 t0 = samples[0].tangent;
    // The first `up` is +y made perpendicular to the tangent. A nearly vertical tangent would
    // leave almost nothing of +y, so -z takes over there.
    const vec3 reference = std::fabs(t0.y) > 0.999f ? vec3(0, 0, -1) : vec3(0, 1, 0);
    samples[0].up = normalize(reference - t0 * dot(reference, t0));
    const std::size_t N = samples.size();
    for (std::size_t i = 1; i < N; ++i) {
        const PathSample& prev = samples[i - 1];
        PathSample& cur = samples[i];
        const vec3 d1 = cur.position - prev.position;
        const float c1 = dot(d1, d1);
        vec3 candidate;
        // Samples at one place, such as a corner pair, have no step to reflect across, so `up` is
        // turned directly from one tangent to the next.
        if (c1 < 1e-14f) {
            candidate = rotate(prev.up, prev.tangent, cur.tangent);
        } else {
            // The first reflection, in the plane halfway between the two positions, carries `up`
            // and tangent over; the second takes the carried tangent to the current one. Two
            // reflections make a rotation, so the section follows the path without added twist.
            const vec3 rL = prev.up - d1 * ((2 / c1) * dot(d1, prev.up));
            const vec3 tL = prev.tangent - d1 * ((2 / c1) * dot(d1, prev.tangent));
            const vec3 d2 = cur.tangent - tL;
            const float c2 = dot(d2, d2);
            candidate = c2 < 1e-14f ? rL : rL - d2 * ((2 / c2) * dot(d2, rL));
        }
        // Takes out the part along the tangent that rounding leaves, so errors don't build up from
        // ring to ring. If nothing usable remains, the previous `up` stays.
        const vec3 u = candidate - cur.tangent * dot(cur.tangent, candidate);
        const float len = length(u);
        cur.up = len > 1e-6f ? u / len : prev.up;
    }
    if (!closed || N < 3) return;
    const vec3 tLast = samples[N - 1].tangent;
    const vec3 upLast = samples[N - 1].up;
    // Where `up` should end for the seam to match: the first `up` carried to the last tangent. The
    // angle is signed about that tangent, so the correction goes the shorter way round.
    const vec3 target = rotate(samples[0].up, samples[0].tangent, tLast);
    const float angle = std::atan2(dot(cross(upLast, target), tLast), dot(upLast, target));
    std::vector<float> arc(N, 0);
    for (std::size_t j = 1; j < N; ++j) arc[j] = arc[j - 1] + length(samples[j].position - samples[j - 1].position);
    const float total = std::max(arc[N - 1], 1e-9f);
    for (std::size_t j = 0; j < N; ++j) {
        PathSample& s = samples[j];
        // Each ring takes a share in proportion to its distance along the path. With 0.6 rad left
        // over, the first ring stays put, one halfway turns 0.3 and the last turns the full 0.6.
        // Corner pairs share a distance, so they turn alike.
        const float a = angle * arc[j] / total;
        const vec3 turned = s.up * std::cos(a) + cross(s.tangent, s.up) * std::sin(a);
        s.up = normalize(turned);
    }
}

// Tests whether a field is present, not its value, so `closed` set to false on a box is reported
// as well. `straight` is handled apart because both curve shapes use it.
std::vector<std::string> curveFieldWarnings(const MeshBuildPart& part) {
    std::vector<std::string> warnings;
    const std::string shape(EnumText<MeshBuildShape>::name(part.shape));
    auto joined = [](const std::vector<std::string_view>& names) {
        std::string text;
        for (std::string_view name : names) {
            if (!text.empty()) text += ", ";
            text += name;
        }
        return text;
    };
    if (part.shape != MeshBuildShape::sweep) {
        std::vector<std::string_view> set;
        if (part.path) set.push_back("path");
        if (part.radius) set.push_back("radius");
        if (part.radii) set.push_back("radii");
        if (part.closed) set.push_back("closed");
        if (!set.empty()) warnings.push_back(joined(set) + " only shape sweep parts; this " + shape + " ignores it");
    }
    if (part.shape != MeshBuildShape::loft) {
        std::vector<std::string_view> set;
        if (part.sections) set.push_back("sections");
        if (part.axis) set.push_back("axis");
        if (!set.empty()) warnings.push_back(joined(set) + " only shape loft parts; this " + shape + " ignores it");
    }
    if (part.straight && part.shape != MeshBuildShape::sweep && part.shape != MeshBuildShape::loft)
        warnings.push_back("straight is only used by sweep and loft parts; this " + shape + " ignores it");
    for (std::string& w : deformWarnings(part)) warnings.push_back(std::move(w));
    return warnings;
}

std::string_view curvesDoc() {
    // Static storage keeps the returned view valid after the call. The defaults in the text are
    // written by hand: the y axis and roundness 1 are also set in `curveGeometry` and
    // `loftSurface`, and the two places must change together.
    static constexpr std::string_view text =
        R"doc(Curves: `sweep` moves a section along `path` [[x,y,z],...] (m, part space, at least 2 points; a smooth spline through them, straight:true = straight segments with mitred corners): a circle of `radius` (default 0.05) or a `profile` [[x,y],...] (x = right of the direction of travel, y = up; never twists), `radii` [k,...] multiplies it per path point (taper: [1,0.7,0] makes a horn), `closed`:true joins the end to the start (rings), open ends are capped. Pipe: {"shape":"sweep","path":[[0,0,0],[0,0.5,0],[0.3,0.7,0]],"radius":0.04}. `loft` skins `sections` [{at, size, roundness, profile}] along `axis` (default y; "z" for hulls, fuselages, car bodies lying front to back): at = position along the axis or the center [x,y,z]; size [across, other] m (axis y: [x,z]; z: [x,y]; x: [z,y]); roundness 0 diamond, 1 ellipse (default), 2 squircle, 3 rounded box, 4 box; or profile [[a,b],...] (the same point count in every section keeps its corners exact); smooth spline between sections (straight:true = straight panels); ends capped (size [0,0] = a point). Bottle: {"shape":"loft","sections":[{"at":0,"size":[0.3,0.2],"roundness":2},{"at":0.3,"size":[0.32,0.22],"roundness":2},{"at":0.4,"size":[0.08,0.08]},{"at":0.5,"size":[0.08,0.08]}]}. Sweep and loft numbers are meters as written (size multiplies; leave [1,1,1]). Deform any mesh part: `deform` [{"taper":[x,z]} (scale at the top vs the bottom, along Y), {"bend":{"axis":"x"|"z","degrees":d}} (the top leans toward +axis, d<0 the other way, length kept), {"twist":deg} (about Y, bottom to top), {"noise":{"amount":m,"scale":m,"seed":n}} (bumps for rocks, bark, dents)], applied in order, before mirror (copies deform symmetrically). The mesh is split finely first (`subdivide` 0-6, default 3; 0 = off); hard edges stay hard. Leaning trunk: {"shape":"cylinder","size":[0.3,2,0.3],"deform":[{"taper":[0.6,0.6]},{"bend":{"axis":"x","degrees":25}}]}.)doc";
    return text;
}

} // namespace quarn::meshbuild

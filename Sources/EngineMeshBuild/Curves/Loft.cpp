/*
 * Skins cross-sections placed along an axis into a closed mesh, and picks the builder for each
 * curve shape. `curveGeometry` applies the part's defaults and calls `loft`, which runs
 * `loftSurface` and then `refreshNormals`. `loftSurface` sorts the sections, brings them all to
 * the same number of points, lines up their starting points, makes the rings between them, and
 * then writes the skin and the end caps. Point i must mean the same column in every ring from the
 * alignment on. Section problems go into the shared `warnings` list, and an empty result means
 * there is no mesh.
 */
#include "EngineMeshBuild/Curves/Loft.h"

#include "EngineCore/Math/Constants.h"
#include "EngineMeshBuild/Curves/Sweep.h"
#include "EngineMeshBuild/Geometry/MeshDeform.h"
#include "EngineMeshBuild/Parts/Foliage.h"
#include "EngineMeshBuild/Profiles/ProfileTools.h"
#include "EngineMeshBuild/Profiles/RibbonGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quarn::meshbuild {

namespace {

// `section` points into the caller's list, which must stay unchanged while stations are in use.
// `number` is the 1-based place in that list, so warnings still name the right section after
// sorting.
struct Station {
    float along = 0;
    vec2 center{0, 0};
    const MeshBuildSection* section = nullptr;
    int64_t number = 0;
};

// Only neighbouring rings with the same `strip` are joined by faces and share normals. A smooth
// loft is one strip; a straight one has a strip per span.
struct Ring {
    float along = 0;
    std::vector<vec2> points;
    int64_t strip = 0;
};

// One vertex column of the skin. A sharp corner has two at the same point: side -1 takes its
// normal from the edge before the corner, +1 from the edge after it. Side 0 is a rounded point
// that uses both neighbours.
struct ColumnEntry {
    std::size_t pos = 0;
    int side = 0;
    float u = 0;
};

using LoftLanes = float __attribute__((vector_size(16)));

bool finitePlane(vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

} // namespace

std::vector<vec2> superellipse(vec2 half, float roundness, int64_t count) {
    const float r = roundness > 0 ? std::min(roundness, 6.0f) : 0.0f;
    // Roundness 0, 1 and 2 give exponents 2, 1 and 0.5. At 45 degrees the last puts x at 0.707^0.5
    // = 0.84 of the half size, against 0.707 on an ellipse. A NaN or negative roundness counts as
    // 0.
    const float exponent = 2 / std::exp2(r);
    std::vector<vec2> points;
    points.reserve(std::size_t(std::max<int64_t>(count, 0)));
    for (int64_t i = 0; i < count; ++i) {
        const float theta = (float(i) / float(count)) * 2 * pi;
        const float c = std::cos(theta), s = std::sin(theta);
        // The power is taken of the absolute value, because a negative base with a fractional
        // exponent gives NaN; the sign is put back afterwards.
        const float x = c == 0 ? 0 : half.x * std::copysign(std::pow(std::fabs(c), exponent), c);
        const float y = s == 0 ? 0 : half.y * std::copysign(std::pow(std::fabs(s), exponent), s);
        points.emplace_back(x, y);
    }
    return points;
}

// Spreads `count` points evenly by length around the closed outline, starting at its first point.
// A unit square with a count of 8 gets its corners and edge midpoints; with other counts corners
// can fall between two points and be cut.
std::vector<vec2> resample(const std::vector<vec2>& outline, int64_t count) {
    std::vector<vec2> result;
    if (outline.empty() || count <= 0) return result;
    const std::size_t n = outline.size();
    std::vector<float> along(n + 1, 0);
    for (std::size_t j = 0; j < n; ++j) along[j + 1] = along[j] + planeLength(outline[(j + 1) % n] - outline[j]);
    const float total = along[n];
    result.reserve(std::size_t(count));
    // An outline without length, or with a NaN one, has nothing to walk along, so its first point
    // is repeated to keep the count.
    if (!(total > 0)) {
        result.assign(std::size_t(count), outline[0]);
        return result;
    }
    // `d` only grows, so the edge index moves forward and one pass over the outline is enough.
    std::size_t j = 0;
    for (int64_t i = 0; i < count; ++i) {
        const float d = total * float(i) / float(count);
        while (j + 1 < n && d > along[j + 1]) ++j;
        const float span = along[j + 1] - along[j];
        const float t = span > 0 ? (d - along[j]) / span : 0;
        result.push_back(outline[j] + (outline[(j + 1) % n] - outline[j]) * t);
    }
    return result;
}

// Shifts which point comes first so the ring matches the previous one best; otherwise the skin
// would twist between sections that start at different corners. Only the start moves, not the
// points or their direction.
std::vector<vec2> aligned(const std::vector<vec2>& ring, const std::vector<vec2>& previous) {
    const std::size_t n = ring.size();
    auto collapsed = [](const std::vector<vec2>& r) {
        return std::all_of(r.begin(), r.end(), [&](const vec2& p) { return planeLength(p - r[0]) <= 1e-7f; });
    };
    // Rings with different counts can't be matched, and a ring shrunk to a point fits equally well
    // at every shift.
    if (n <= 2 || previous.size() != n || collapsed(ring) || collapsed(previous)) return ring;
    // Centering each ring and scaling it to a unit box makes the comparison one of shape, so a
    // small, offset section still lines up with a large one.
    auto normalized = [](const std::vector<vec2>& r) {
        vec2 lo = r[0], hi = r[0];
        for (const vec2& p : r) {
            lo = min(lo, p);
            hi = max(hi, p);
        }
        const vec2 center = (lo + hi) * 0.5f;
        const vec2 size = max(hi - lo, vec2(1e-6f));
        std::vector<vec2> out;
        out.reserve(r.size());
        for (const vec2& p : r) out.push_back((p - center) / size);
        return out;
    };
    const std::vector<vec2> a = normalized(ring), b = normalized(previous);
    std::size_t best = 0;
    float bestCost = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // The cyclic sum in two runs, in the same order, without a modulo.
        float cost = 0;
        for (std::size_t l = 0; l < n - k; ++l) {
            const vec2 d = a[l + k] - b[l];
            cost += d.x * d.x + d.y * d.y;
        }
        for (std::size_t l = n - k; l < n; ++l) {
            const vec2 d = a[l + k - n] - b[l];
            cost += d.x * d.x + d.y * d.y;
        }
        // A later shift must win by a clear margin, so on symmetric shapes rounding can't pick a
        // different start and ties keep the smallest shift.
        if (k == 0 || cost < bestCost - 1e-6f) {
            best = k;
            bestCost = cost;
        }
    }
    if (best == 0) return ring;
    std::vector<vec2> result(n);
    // Ring B, C, D, A against A, B, C, D finds a shift of 3, and result[0] = ring[3] = A.
    for (std::size_t l = 0; l < n; ++l) result[l] = ring[(l + best) % n];
    return result;
}

// Slopes for a cubic that stays within the values of neighbouring knots, so a loft doesn't bulge
// past its sections. `x` must be strictly increasing, because each gap is a divisor.
std::vector<float> pchipSlopes(const std::vector<float>& x, const std::vector<float>& y) {
    const std::size_t n = std::min(x.size(), y.size());
    std::vector<float> m(n, 0);
    if (n < 2) return m;
    std::vector<float> h(n - 1), delta(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        h[k] = x[k + 1] - x[k];
        delta[k] = (y[k + 1] - y[k]) / h[k];
    }
    if (n == 2) {
        m[0] = m[1] = delta[0];
        return m;
    }
    for (std::size_t k = 0; k + 2 < n; ++k) {
        // Where the curve peaks, dips or runs flat the slope stays 0, which prevents overshoot and
        // keeps zero slopes out of the divisions below.
        if (!(delta[k] * delta[k + 1] > 0)) continue;
        const float w1 = h[k] + 2 * h[k + 1], w2 = 2 * h[k] + h[k + 1];
        // A weighted harmonic mean, which leans toward the flatter side: equal gaps with slopes 1
        // and 3 give 6 / (3 + 1) = 1.5 rather than 2.
        m[k + 1] = (w1 + w2) / (w1 / delta[k] + w2 / delta[k + 1]);
    }
    // A one-sided estimate from the two nearest spans. It becomes 0 if it points against the first
    // span, and is limited to three times that span's slope if the curve turns: unit gaps with
    // slopes 1 and -5 give 4, held to 3.
    auto endSlope = [](float h0, float h1, float d0, float d1) {
        float s = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
        if (s * d0 <= 0)
            s = 0;
        else if (d0 * d1 <= 0 && std::fabs(3 * d0) < std::fabs(s))
            s = 3 * d0;
        return s;
    };
    m[0] = endSlope(h[0], h[1], delta[0], delta[1]);
    m[n - 1] = endSlope(h[n - 2], h[n - 3], delta[n - 2], delta[n - 3]);
    return m;
}

std::optional<MeshGeometry> loftSurface(const std::vector<MeshBuildSection>& sections, MeshBuildAxis axis,
                                        bool smooth, int64_t segments, float sharpAngle,
                                        std::vector<std::string>& warnings) {
    const std::string axisName(EnumText<MeshBuildAxis>::name(axis));
    std::vector<Station> stations;
    stations.reserve(sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const MeshBuildSectionPosition::Split split = sections[i].at.split(axis);
        const int64_t number = int64_t(i) + 1;
        if (!std::isfinite(split.along) || !finitePlane(split.offset)) {
            warnings.push_back("loft section " + std::to_string(number) + ": its `at` isn't a number; it was left out");
            continue;
        }
        stations.push_back({split.along, split.offset, &sections[i], number});
    }
    // A stable sort keeps sections at equal positions in their written order, so the earlier one
    // survives the pass below.
    std::stable_sort(stations.begin(), stations.end(),
                     [](const Station& a, const Station& b) { return a.along < b.along; });
    std::vector<Station> kept;
    kept.reserve(stations.size());
    for (const Station& s : stations) {
        // Compared with the last section kept, not the last one seen. The minimum gap also keeps
        // the knots increasing for `pchipSlopes`.
        if (!kept.empty() && s.along - kept.back().along < 1e-5f) {
            const std::string dropped = std::to_string(s.number);
            warnings.push_back("loft sections " + std::to_string(kept.back().number) + " and " + dropped +
                               " are at the same place along " + axisName + "; " + "section " + dropped +
                               " was left out (put them at least 1 mm apart for a step)");
            continue;
        }
        kept.push_back(s);
    }
    if (kept.size() < 2) {
        warnings.push_back("a loft needs at least 2 sections at different places along its axis (it has " +
                           std::to_string(kept.size()) + "); nothing was built");
        return std::nullopt;
    }
    const std::size_t S = kept.size();

    std::vector<std::optional<std::vector<vec2>>> outlines(S);
    for (std::size_t j = 0; j < S; ++j) {
        const MeshBuildSection& section = *kept[j].section;
        if (!section.profile || section.profile->empty()) continue;
        // The messages are collected apart so they can be joined behind the section's number; if
        // the outline is usable they are not passed on.
        std::vector<std::string> aside;
        outlines[j] = closedOutline(*section.profile, "loft", aside);
        if (!outlines[j]) {
            std::string joined;
            for (const std::string& w : aside) joined += (joined.empty() ? "" : "; ") + w;
            warnings.push_back("loft section " + std::to_string(kept[j].number) + ": " + joined +
                               "; an ellipse was used instead");
        }
    }
    // When every section has an outline with the same point count, the points are used as they are
    // and corners stay exact. A single ellipse or a differing count makes all sections use
    // `segments` points. The first outline is tested before the others read its size, so an absent
    // one is never dereferenced.
    const bool allOutlines = std::all_of(outlines.begin(), outlines.end(), [&](const auto& o) {
        return o && o->size() == outlines[0]->size();
    });
    const int64_t k = allOutlines ? int64_t(outlines[0]->size()) : std::max<int64_t>(segments, 3);
    const std::size_t K = std::size_t(k);
    // Every ring holds at least k + 1 columns: refuse an oversized skin
    // before any ring is made.
    const int64_t ringCount = smooth && S > 2 ? int64_t(S - 1) * std::clamp<int64_t>(int64_t(150 / (S - 1)), 2, 12) + 1
                                              : 2 * int64_t(S - 1);
    // Testing k first keeps the product from overflowing. The two extra rows stand for the caps,
    // each with its ring points and a possible center.
    if (k >= maxCurveVertices || (ringCount + 2) * (k + 1) > maxCurveVertices) {
        warnings.push_back(tooManyVertices("loft"));
        return std::nullopt;
    }

    std::vector<std::vector<vec2>> rings(S);
    for (std::size_t j = 0; j < S; ++j) {
        const MeshBuildSection& section = *kept[j].section;
        const std::string number = std::to_string(kept[j].number);
        // `size` multiplies an outline, so its neutral value is 1, but it is the full width of a
        // superellipse, which is halved before the call: [0.3, 0.2] gives half sizes 0.15 and 0.1.
        vec2 size = outlines[j] ? vec2(1, 1) : MeshBuildSection::defaultSize;
        if (section.size) {
            size = *section.size;
            if (!finitePlane(size)) {
                warnings.push_back("loft section " + number + ": size must be numbers; [0.5, 0.5] was used");
                size = MeshBuildSection::defaultSize;
            }
        }
        // A negative size would mirror the ring and could reverse its direction, which the outward
        // normals and face order depend on.
        size = abs(size);
        if (outlines[j]) {
            std::vector<vec2> ring = outlines[j]->size() == K ? *outlines[j] : resample(*outlines[j], k);
            for (vec2& p : ring) p = vec2(p.x * size.x, p.y * size.y);
            rings[j] = std::move(ring);
        } else {
            float roundness = section.roundness.value_or(1.0f);
            if (!std::isfinite(roundness)) {
                warnings.push_back("loft section " + number + ": roundness must be a number; 1 (an ellipse) was used");
                roundness = 1;
            }
            rings[j] = superellipse(size * 0.5f, roundness, k);
        }
    }
    // Must go in order, since each ring is compared with its already shifted predecessor. The
    // centers are not added yet, so offsets stay out of it.
    for (std::size_t j = 1; j < S; ++j) rings[j] = aligned(rings[j], rings[j - 1]);

    std::vector<Ring> out;
    if (smooth && S > 2) {
        // Each coordinate is interpolated along the axis on its own: the center's x and y come
        // first, then point p at 2 + 2p and 3 + 2p. Four points make 10 channels.
        const std::size_t channels = 2 + 2 * K;
        std::vector<float> knots(S);
        for (std::size_t j = 0; j < S; ++j) knots[j] = kept[j].along;
        std::vector<std::vector<float>> values(channels, std::vector<float>(S));
        for (std::size_t j = 0; j < S; ++j) {
            values[0][j] = kept[j].center.x;
            values[1][j] = kept[j].center.y;
            for (std::size_t p = 0; p < K; ++p) {
                values[2 + 2 * p][j] = rings[j][p].x;
                values[3 + 2 * p][j] = rings[j][p].y;
            }
        }
        std::vector<std::vector<float>> slopes(channels);
        for (std::size_t c = 0; c < channels; ++c) slopes[c] = pchipSlopes(knots, values[c]);
        const std::size_t spans = S - 1;
        // Rings per span, which must agree with `ringCount` above. Two spans get the upper limit
        // of 12; 19 spans get 150 / 19 = 7.
        const int64_t R = std::clamp<int64_t>(int64_t(150 / spans), 2, 12);
        out.reserve(spans * std::size_t(R) + 1);
        for (std::size_t j = 0; j < spans; ++j) {
            const float t0 = knots[j], delta = knots[j + 1] - t0;
            // Only the last span emits its end ring, since the others end where the next begins.
            // Two spans of 12 give 12 + 13 = 25 rings.
            const int64_t last = j + 1 == spans ? R : R - 1;
            for (int64_t l = 0; l <= last; ++l) {
                const float s = float(l) / float(R);
                const float s2 = s * s, s3 = s2 * s;
                const float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = 3 * s2 - 2 * s3, h11 = s3 - s2;
                auto eval = [&](std::size_t c) {
                    // The slopes are per unit of axis length while s runs from 0 to 1, hence the
                    // factor `delta`.
                    return h00 * values[c][j] + h10 * delta * slopes[c][j] + h01 * values[c][j + 1] +
                           h11 * delta * slopes[c][j + 1];
                };
                const vec2 center(eval(0), eval(1));
                Ring ring{t0 + delta * s, {}, 0};
                ring.points.reserve(K);
                for (std::size_t p = 0; p < K; ++p) ring.points.push_back(center + vec2(eval(2 + 2 * p), eval(3 + 2 * p)));
                out.push_back(std::move(ring));
            }
        }
    } else {
        out.reserve(2 * (S - 1));
        for (std::size_t j = 0; j + 1 < S; ++j) {
            // Each span gets its own copy of both its section rings, so panels meeting at a
            // section don't share vertices and the edge can stay hard. Three sections make four
            // rings with strips 0, 0, 1, 1.
            for (std::size_t e = j; e <= j + 1; ++e) {
                Ring ring{kept[e].along, rings[e], int64_t(j)};
                for (vec2& p : ring.points) p += kept[e].center;
                out.push_back(std::move(ring));
            }
        }
    }

    const float threshold = std::cos(sharpAngle * pi / 180.0f);
    std::vector<bool> sharp(K, false);
    // A corner that is sharp in any one section splits that column along the whole loft, because
    // all rings need the same columns. With a 40 degree limit the threshold is 0.766, and a
    // square's corner, with cosine 0, falls below it.
    for (const std::vector<vec2>& ring : rings) {
        for (std::size_t i = 0; i < K; ++i) {
            const vec2 in = ring[i] - ring[(i + K - 1) % K], outEdge = ring[(i + 1) % K] - ring[i];
            const float li = planeLength(in), lo = planeLength(outEdge);
            if (li > 1e-7f && lo > 1e-7f && (in.x * outEdge.x + in.y * outEdge.y) / (li * lo) < threshold)
                sharp[i] = true;
        }
    }
    std::vector<ColumnEntry> entries;
    entries.reserve(2 * K + 1);
    // Point 0 is visited again at i = K, so the seam has columns at both u = 0 and u = 1. Four
    // smooth points make 5 columns; four sharp ones make 8, as each end of the seam needs only one
    // side.
    for (std::size_t i = 0; i <= K; ++i) {
        const std::size_t pos = i % K;
        const float u = float(i) / float(K);
        if (sharp[pos]) {
            if (i > 0) entries.push_back({pos, -1, u});
            if (i < K) entries.push_back({pos, +1, u});
        } else {
            entries.push_back({pos, 0, u});
        }
    }
    const std::size_t C = entries.size();
    // The earlier check assumed one column per point; the split corners are known now, so the
    // limit is tested again before the mesh is reserved.
    const int64_t vertexCount = int64_t(out.size()) * int64_t(C) + 2 * (int64_t(K) + 1);
    if (vertexCount > maxCurveVertices) {
        warnings.push_back(tooManyVertices("loft"));
        return std::nullopt;
    }

    const vec3 eAxis = axisUnit(axis);
    const MeshBuildSectionAxes plane = sectionAxes(axis);
    vec3 e1(0, 0, 0), e2(0, 0, 0);
    e1[plane.u] = 1;
    e2[plane.v] = 1;
    // Tells whether the section's two directions and the axis form a right-handed set. For axis y
    // with x and z across, x × z is -y, so this is -1 and the faces must be wound the other way.
    const float handedness = dot(cross(e1, e2), eAxis) > 0 ? 1.0f : -1.0f;
    auto place = [&](float along, vec2 p) { return eAxis * along + e1 * p.x + e2 * p.y; };
    const float firstAlong = kept.front().along, lastAlong = kept.back().along;
    const float vRange = std::max(lastAlong - firstAlong, 1e-6f);

    MeshGeometry mesh;
    mesh.vertices.reserve(std::size_t(vertexCount));
    mesh.indices.reserve(out.size() * (C - 1) * 6 + 6 * (K + 1));
    for (std::size_t r = 0; r < out.size(); ++r) {
        const Ring& ring = out[r];
        // The slope along the loft is taken only from rings in the same strip; at a strip's end
        // the ring itself stands in, which makes the difference one-sided.
        const Ring& before = r > 0 && out[r - 1].strip == ring.strip ? out[r - 1] : ring;
        const Ring& after = r + 1 < out.size() && out[r + 1].strip == ring.strip ? out[r + 1] : ring;
        const std::vector<vec2>& P = ring.points;
        const float v = 1 - (ring.along - firstAlong) / vRange;
        for (const ColumnEntry& entry : entries) {
            const std::size_t pos = entry.pos, prev = pos == 0 ? K - 1 : pos - 1, next = pos + 1 == K ? 0 : pos + 1;
            const vec2 d = entry.side < 0 ? P[pos] - P[prev] : entry.side > 0 ? P[next] - P[pos] : P[next] - P[prev];
            const vec3 around = e1 * d.x + e2 * d.y;
            // The edge direction turned a quarter within the section plane, which points outward
            // for a ring running counterclockwise in its own coordinates: at (1, 0) with d = (0,
            // 1) it gives +e1. It decides the sign of the real normal and replaces it when the
            // cross product vanishes.
            const vec3 guess = e1 * d.y - e2 * d.x;
            const vec3 alongDir = place(after.along, after.points[pos]) - place(before.along, before.points[pos]);
            vec3 normal = cross(around, alongDir);
            // One length per normal (turning it over keeps its length), and
            // its lanes divided in one vector division, each lane rounding
            // as its own division would.
            float squared = dot(normal, normal);
            if (std::sqrt(squared) < 1e-12f) {
                normal = guess;
                squared = dot(normal, normal);
            }
            if (dot(normal, guess) < 0) normal = -normal;
            const float len = std::sqrt(squared);
            // On a ring shrunk to a point both the cross product and the guess are zero, so the
            // axis direction serves as the normal.
            if (len > 0) {
                const LoftLanes divided = LoftLanes{normal.x, normal.y, normal.z, 0} / len;
                normal = vec3(divided[0], divided[1], divided[2]);
            } else {
                normal = eAxis;
            }
            mesh.vertices.emplace_back(place(ring.along, P[pos]), normal, vec2(entry.u, v), vec4(0));
        }
    }
    for (std::size_t r = 0; r + 1 < out.size(); ++r) {
        if (out[r].strip != out[r + 1].strip) continue;
        for (std::size_t l = 1; l < C; ++l) {
            // Two columns at the same point are the two sides of a sharp corner, and a quad
            // between them would have no width.
            if (entries[l - 1].pos == entries[l].pos) continue;
            // Vertices lie ring by ring, C to a row. With C = 5, r = 1 and l = 1 the corners are
            // 5, 6, 10 and 11.
            const uint32_t a = uint32_t(r * C + l - 1), b = a + 1, c = uint32_t((r + 1) * C + l - 1), d = c + 1;
            if (handedness > 0)
                mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
            else
                mesh.indices.insert(mesh.indices.end(), {a, d, b, a, c, d});
        }
    }
    for (const bool end : {false, true}) {
        const Ring& ring = end ? out.back() : out.front();
        // An end that is a point or a line encloses no area and needs no cap. The negated test
        // skips a NaN area too.
        if (!(std::fabs(doubleSignedArea(ring.points)) > 1e-10f)) continue;
        const std::optional<CapTriangulation> cap = capTriangles(ring.points);
        if (!cap) continue;
        vec2 lo = ring.points[0], hi = ring.points[0];
        for (const vec2& p : ring.points) {
            lo = min(lo, p);
            hi = max(hi, p);
        }
        const vec2 size = max(hi - lo, vec2(1e-6f));
        // The cap gets its own vertices, since the skin's have sideways normals. Ring points come
        // first and the center last, the order the triangle indices count in.
        const uint32_t base = uint32_t(mesh.vertices.size());
        const vec3 normal = end ? eAxis : -eAxis;
        auto add = [&](vec2 p) {
            const vec2 uv((p.x - lo.x) / size.x, 1 - (p.y - lo.y) / size.y);
            mesh.vertices.emplace_back(place(ring.along, p), normal, uv, vec4(0));
        };
        for (const vec2& p : ring.points) add(p);
        if (cap->center) add(*cap->center);
        // The two caps face opposite ways, so exactly one of them is reversed; which one depends
        // on handedness. A right-handed set flips the first cap, a left-handed one the last.
        const bool flip = (handedness > 0) != end;
        for (const IndexTriple& t : cap->triangles) {
            if (flip)
                mesh.indices.insert(mesh.indices.end(), {base + t[0], base + t[2], base + t[1]});
            else
                mesh.indices.insert(mesh.indices.end(), {base + t[0], base + t[1], base + t[2]});
        }
    }
    if (!finiteCurveMesh(mesh, "loft", warnings)) return std::nullopt;
    return mesh;
}

std::optional<MeshGeometry> loft(const std::vector<MeshBuildSection>& sections, MeshBuildAxis axis, bool smooth,
                                 int64_t segments, float sharpAngle, std::vector<std::string>& warnings) {
    std::optional<MeshGeometry> mesh = loftSurface(sections, axis, smooth, segments, sharpAngle, warnings);
    // The angle that split the columns is passed on, so both steps agree on which edges count as
    // sharp.
    if (mesh) refreshNormals(*mesh, sharpAngle);
    return mesh;
}

// Absent fields get their defaults here. Missing sections become an empty list, so `loftSurface`
// reports that at least 2 are needed instead of failing silently; any shape other than loft or
// sweep returns nothing without a warning.
std::optional<MeshGeometry> curveGeometry(const MeshBuildPart& part, int64_t segments,
                                          std::vector<std::string>& warnings) {
    // Callers pass the clamped count already; held here too so no file can
    // ask a section for more points than a part may have.
    segments = std::clamp<int64_t>(segments, 3, 128);
    constexpr float sharpAngle = 40;
    switch (part.shape) {
    case MeshBuildShape::loft:
        return loft(part.sections.value_or(std::vector<MeshBuildSection>{}), part.axis.value_or(MeshBuildAxis::y),
                    !part.straight.value_or(false), segments, sharpAngle, warnings);
    case MeshBuildShape::sweep:
        // Ribbons are also written as sweep parts, so they have to be recognized before the
        // general sweep takes them.
        if (isRibbon(part)) return ribbonGeometry(part, segments, warnings);
        return sweep(part.path.value_or(std::vector<vec3>{}), part.radius.value_or(defaultSweepRadius), part.radii,
                     part.profile, part.closed.value_or(false), !part.straight.value_or(false), segments, sharpAngle,
                     part.curveRingStep, warnings);
    default: return std::nullopt;
    }
}

} // namespace quarn::meshbuild

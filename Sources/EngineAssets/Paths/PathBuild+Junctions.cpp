/*
 * Works out where one path meets others and splits the path around those places. Each
 * `PathJunctionTarget` holds the other path's samples already moved by the junction's offset.
 * `junctionLayout` hands each distinct target to `addJunction`, which asks `approaches` for the
 * arms, has `pave` add each arm to one shared mesh, and collects the stretches to cut. Those
 * stretches are ranges of distance along this path; `merged` sorts and fuses them, and `runs`
 * turns such ranges into the sample lists that remain between them. Meeting points are searched in
 * the horizontal plane, so height never decides whether two paths meet.
 */
#include "EngineAssets/Paths/PathBuild.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

namespace quarn {

namespace {

float junctionFlatLength(float x, float z) { return std::sqrt(x * x + z * z); }

/// The horizontal unit direction of `v`, or (0, 0, −1) when it is too short.
vec3 junctionHeading(const vec3& v) {
    // A vertical, zero or NaN vector fails the comparison and takes the fixed direction, so no
    // division by a tiny length happens.
    const float l = junctionFlatLength(v.x, v.z);
    return l > 1e-6f ? vec3(v.x / l, 0, v.z / l) : vec3(0, 0, -1);
}

// `distance` runs along the path being laid out, while `center` and `mainForward` are taken from
// the other path's segment.
struct JunctionCrossing {
    float distance = 0;
    vec3 center;
    vec3 mainForward;
};

/// The segment search of `nearest` and `project`: the winning segment's
/// start index, its fraction and the point.
struct JunctionSegmentHit {
    std::size_t segment = 0;
    float t = 0;
    vec3 point;
};

// Projects `p` onto each segment in the xz plane and keeps the closest; on a tie the earlier
// segment stays. For a segment from (0, 0) to (10, 0) and p at (4, 3), t is 40 / 100 = 0.4 and the
// distance 3. With two or more samples the result is always set, because the first segment is
// taken whatever its distance; `project` relies on that.
std::optional<JunctionSegmentHit> junctionNearestSegment(const vec3& p, std::span<const PathSample> samples) {
    if (samples.size() < 2) return std::nullopt;
    std::optional<JunctionSegmentHit> best;
    float bestDistance = 0;
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        const vec3 a = samples[i].position;
        const vec3 d = samples[i + 1].position - a;
        const float dd = d.x * d.x + d.z * d.z;
        float t = 0;
        // A segment with almost no horizontal extent keeps t = 0, its start point, instead of
        // dividing by nearly zero.
        if (dd > 1e-9f) t = std::clamp(((p.x - a.x) * d.x + (p.z - a.z) * d.z) / dd, 0.0f, 1.0f);
        if (!(t == t)) t = 0;
        // The fraction is found horizontally but applied to all three axes, so the point takes its
        // height from the segment.
        const vec3 candidate = a + d * t;
        const float g = junctionFlatLength(p.x - candidate.x, p.z - candidate.z);
        if (!best || g < bestDistance) {
            best = JunctionSegmentHit{i, t, candidate};
            bestDistance = g;
        }
    }
    return best;
}

} // namespace

// Only positions move; distances and directions are copied as they are. The shared result can
// serve several targets, which lets `junctionLayout` recognise them as alike.
PathJunctionTarget::Samples PathJunctionTarget::moving(std::span<const PathSample> samples, vec3 offset) {
    auto moved = std::make_shared<std::vector<PathSample>>(samples.begin(), samples.end());
    for (PathSample& s : *moved) s.position = s.position + offset;
    return moved;
}

// Empty when no samples were set, which `addJunction` reports as a path without a curve. The span
// is valid only while the vector behind it has an owner.
std::span<const PathSample> PathJunctionTarget::samples() const {
    return movedSamples ? std::span<const PathSample>(*movedSamples) : std::span<const PathSample>();
}

// Installs a new vector rather than altering the old one, so other targets sharing the old samples
// are unaffected. A span taken from `samples()` earlier dangles if this target was the last owner.
void PathJunctionTarget::setSamples(std::vector<PathSample> samples) {
    movedSamples = std::make_shared<const std::vector<PathSample>>(std::move(samples));
}

PathJunctionTarget::PathJunctionTarget(const PathJunction& junction, const PathBuild& other,
                                       std::span<const PathSample> otherSamples)
    : PathJunctionTarget(junction, other, moving(otherSamples, junction.offset)) {}

// `moved` must already include the junction's offset, as nothing here adds it.
PathJunctionTarget::PathJunctionTarget(const PathJunction& junction, const PathBuild& other, Samples moved)
    : junction(junction), movedSamples(std::move(moved)) {
    if (std::optional<PathProfile> p = other.pavingProfile()) {
        // The reach from the centre line to the farther edge, so a sideways offset widens both
        // sides: width 4 with offset 1 gives 2 + 1 = 3. A box is paved on its top, so height 0.2
        // at offset 0.1 puts `surface` at 0.3.
        halfWidth = std::max(p->width, 0.001f) * 0.5f + std::fabs(p->offset.x);
        surface = p->offset.y + (p->shape == PathProfileShape::box ? std::max(p->height, 0.001f) : 0.0f);
    } else {
        halfWidth = other.profileWidth() * 0.5f;
        surface = 0;
    }
}

// Picks the flat or box profile that reaches farthest from the centre line; the first one wins a
// tie. None means there is nothing to pave with, and callers must handle it.
std::optional<PathProfile> PathBuild::pavingProfile() const {
    const PathProfile* best = nullptr;
    float bestReach = 0;
    for (const PathProfile& p : profiles) {
        if (p.shape != PathProfileShape::flat && p.shape != PathProfileShape::box) continue;
        const float reach = p.width * 0.5f + std::fabs(p.offset.x);
        if (!best || reach > bestReach) {
            best = &p;
            bestReach = reach;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

// Twice the farthest sideways reach of the profiles, taken at the widest path point. With a point
// width of 2 and a profile of width 3 at offset 0.5, the reach is 0.5 + 2 * 1.5 = 3.5 and the
// result 7. Without points the width factor is 1.
float PathBuild::profileWidth() const {
    if (profiles.empty()) return 2.0f;
    float w = 1;
    if (!points.empty()) {
        w = points.front().width;
        for (const PathPoint& p : points) w = std::max(w, p.width);
    }
    float widest = 0;
    bool first = true;
    for (const PathProfile& p : profiles) {
        float extent = p.width * 0.5f;
        // A custom outline reaches as far as its outermost point on either side; `width` stands in
        // only when it has no points.
        if (p.shape == PathProfileShape::custom && !p.points.empty()) {
            extent = std::fabs(p.points.front().x);
            for (const vec2& q : p.points) extent = std::max(extent, std::fabs(q.x));
        }
        // The point width scales the outline but not the offset, matching how `mesh` places its
        // rings.
        const float value = std::fabs(p.offset.x) + std::max(w, 0.0f) * extent;
        if (first || value > widest) widest = value;
        first = false;
    }
    return 2 * widest;
}

PathJunctionLayout PathBuild::junctionLayout(std::span<const PathJunctionTarget> targets,
                                             std::span<const PathSample> samples) const {
    PathJunctionLayout layout;
    // The negated comparison also turns away a NaN length, so everything below can count on a
    // positive total.
    if (targets.empty() || samples.size() < 2 || !(samples.back().distance > 0)) return layout;
    const std::optional<PathProfile> paving = pavingProfile();
    if (!paving) {
        layout.warnings.push_back("junctions: no flat or box profile to pave them with");
        return layout;
    }
    const float half = std::fabs(paving->offset.x) + std::max(paving->width, 0.001f) * 0.5f;
    const bool loop = wraps();
    const float total = samples.back().distance;
    MeshGeometry mesh;
    std::vector<PathDistanceRange> cuts;
    // What each target added; a target like an earlier one (the same
    // junction, widths and shared samples) adds the same again, so it is
    // copied rather than worked out once more, found through a hash.
    struct Added {
        // Each pair is a start and an end position in the output lists. Positions are kept rather
        // than pointers because those lists reallocate as they grow.
        std::size_t vertices[2], indices[2], cuts[2], warnings[2], made[2];
    };
    std::vector<Added> added;
    added.reserve(targets.size());
    std::unordered_map<std::string, std::size_t> addedBy;
    // Floats are compared by their bits, so 0 and -0 make different keys, which costs only
    // repeated work. Samples are compared by address: equal curves in separate vectors count as
    // different.
    const auto keyOf = [](const PathJunctionTarget& target) {
        std::string key = target.junction.path;
        key.push_back('\0');
        const auto bytes = [&key](const auto& value) {
            key.append(reinterpret_cast<const char*>(&value), sizeof value);
        };
        bytes(target.junction.radius);
        for (float lane : {target.junction.offset.x, target.junction.offset.y, target.junction.offset.z}) bytes(lane);
        bytes(target.halfWidth);
        bytes(target.surface);
        bytes(target.movedSamples.get());
        return key;
    };
    for (const PathJunctionTarget& target : targets) {
        // The stored number is the position the new entry is about to take, so a fresh key must be
        // followed by exactly one `emplace_back` on `added`.
        auto [same, fresh] = addedBy.try_emplace(keyOf(target), added.size());
        if (!fresh) {
            const Added a = added[same->second];
            // How far the repeated vertices lie beyond the first ones, so it must be read before
            // any are appended. If the first set began at 100 and the mesh now holds 250, the
            // shift is 150 and index 103 becomes 253.
            const uint32_t shift = uint32_t(mesh.vertices.size() - a.vertices[0]);
            // No reserve of the exact size here: one per repeat would copy
            // the whole mesh each time; growth is left geometric.
            for (std::size_t i = a.vertices[0]; i < a.vertices[1]; ++i) mesh.vertices.push_back(mesh.vertices[i]);
            // The bounds come from the earlier record, so the loops end although the vectors they
            // read from are growing.
            for (std::size_t i = a.indices[0]; i < a.indices[1]; ++i) mesh.indices.push_back(mesh.indices[i] + shift);
            for (std::size_t i = a.cuts[0]; i < a.cuts[1]; ++i) cuts.push_back(cuts[i]);
            for (std::size_t i = a.warnings[0]; i < a.warnings[1]; ++i) layout.warnings.push_back(layout.warnings[i]);
            for (std::size_t i = a.made[0]; i < a.made[1]; ++i) layout.made.push_back(layout.made[i]);
            continue;
        }
        // Sizes are noted before and after the call, so a target that yields only a warning is
        // recorded too, with empty ranges elsewhere, and repeats correctly.
        Added& a = added.emplace_back();
        a.vertices[0] = mesh.vertices.size();
        a.indices[0] = mesh.indices.size();
        a.cuts[0] = cuts.size();
        a.warnings[0] = layout.warnings.size();
        a.made[0] = layout.made.size();
        addJunction(target, samples, total, loop, half, *paving, mesh, cuts, layout);
        a.vertices[1] = mesh.vertices.size();
        a.indices[1] = mesh.indices.size();
        a.cuts[1] = cuts.size();
        a.warnings[1] = layout.warnings.size();
        a.made[1] = layout.made.size();
    }
    // Arms of one crossing, or of neighbouring junctions, may cut overlapping stretches, so they
    // are fused here once all are known.
    layout.cuts = merged(cuts);
    if (!mesh.indices.empty()) layout.patch = std::move(mesh);
    return layout;
}

void PathBuild::addJunction(const PathJunctionTarget& target, std::span<const PathSample> samples, float total,
                            bool loop, float half, const PathProfile& paving, MeshGeometry& mesh,
                            std::vector<PathDistanceRange>& cuts, PathJunctionLayout& layout) {
    {
        const std::string& name = target.junction.path;
        if (target.samples().size() < 2) {
            layout.warnings.push_back("junction '" + name + "': the other path has no curve");
            return;
        }
        // A negative or NaN radius counts as zero.
        const float radius = target.junction.radius > 0 ? target.junction.radius : 0.0f;
        const std::vector<Approach> arms = approaches(samples, total, loop, target, half, radius);
        if (arms.empty()) {
            layout.warnings.push_back("junction '" + name + "': the paths don't meet");
            return;
        }
        std::vector<std::string> kinds;
        for (const Approach& arm : arms) {
            const std::optional<PathDistanceRange> cut =
                pave(arm, target, half, radius, paving, samples, loop, mesh);
            // An arm that can't be paved leaves a warning and no cut, and the remaining arms are
            // still tried.
            if (!cut) {
                layout.warnings.push_back("junction '" + name + "': the roads meet at too shallow an angle to join");
                continue;
            }
            cuts.push_back(*cut);
            if (std::find(kinds.begin(), kinds.end(), arm.kind) == kinds.end()) kinds.push_back(arm.kind);
        }
        // Each kind is named once per target, so the two arms of an X crossing, or several
        // crossings, give a single entry.
        for (const std::string& kind : kinds) layout.made.push_back(kind + " with " + name);
    }
}

// Finds the arms in two passes: true crossings of the two curves first, then, for an open path,
// ends that stop close to the other path without crossing it. A sign of 1 marks an arm arriving
// with rising distance, -1 one arriving from the far side.
std::vector<PathBuild::Approach> PathBuild::approaches(std::span<const PathSample> samples, float total, bool closed,
                                                       const PathJunctionTarget& target, float half, float radius) {
    // With radius 2, own half width 3 and other half width 4, anything within 9 of an end counts
    // as belonging to that end.
    const float catchDistance = radius + half + target.halfWidth;
    std::span<const PathSample> other = target.samples();
    std::vector<JunctionCrossing> crossings;
    for (std::size_t j = 1; j < samples.size(); ++j) {
        const PathSample& from = samples[j - 1];
        const float ax = samples[j].position.x - from.position.x, az = samples[j].position.z - from.position.z;
        for (std::size_t i = 1; i < other.size(); ++i) {
            const vec3 o = other[i - 1].position;
            const float fx = other[i].position.x - o.x, fz = other[i].position.z - o.z;
            const float den = ax * fz - az * fx;
            // Parallel or zero-length segments have no single crossing; the negated test drops NaN
            // as well.
            if (!(std::fabs(den) > 1e-9f)) continue;
            const float lx = o.x - from.position.x, lz = o.z - from.position.z;
            // `m` is the fraction along this path's segment and `s` along the other's. For a
            // segment from (0, 0) to (10, 0) and another from (4, -5) to (4, 5), `den` is 100, m =
            // 40 / 100 = 0.4 and s = 50 / 100 = 0.5.
            const float m = (fz * lx - fx * lz) / den;
            const float s = (az * lx - ax * lz) / den;
            // `m` excludes 1 so that a crossing on a shared sample belongs to the next segment
            // alone. `s` includes both ends, and the distance test below drops the duplicate that
            // two adjoining segments of the other path would give.
            if (!(m >= 0 && m < 1 && s >= 0 && s <= 1)) continue;
            const float distance = from.distance + m * (samples[j].distance - from.distance);
            bool near = false;
            for (const JunctionCrossing& c : crossings)
                if (std::fabs(c.distance - distance) < 0.01f) {
                    near = true;
                    break;
                }
            if (near) continue;
            const vec3 f = other[i].position - o;
            crossings.push_back({distance, o + f * s, junctionHeading(f)});
        }
    }
    std::stable_sort(crossings.begin(), crossings.end(),
                     [](const JunctionCrossing& a, const JunctionCrossing& b) { return a.distance < b.distance; });

    std::vector<Approach> arms;
    for (const JunctionCrossing& c : crossings) {
        const float m = c.distance;
        auto add = [&](float sign, float reach, const char* kind) {
            arms.push_back({m, sign, reach, c.center, c.mainForward, kind});
        };
        // On an open path of length 50 with a catch distance of 9, a crossing at 45 leaves 5 and
        // becomes one T arm with reach 50, while one at 30 becomes two X arms with reach 30. The
        // far end is tested first, so it wins on a path short enough for both.
        if (!closed && total - m < catchDistance) {
            add(1, total, "T");
        } else if (!closed && m < catchDistance) {
            add(-1, 0, "T");
        } else {
            add(1, m, "X");
            add(-1, m, "X");
        }
    }
    // A closed path has no ends to catch.
    if (closed) return arms;

    for (int end = 0; end < 2; ++end) {
        const float distance = end == 0 ? total : 0.0f;
        const float sign = end == 0 ? 1.0f : -1.0f;
        bool skip = false;
        // The reach of a T arm was set to exactly `total` or 0 above, so comparing floats for
        // equality works here.
        for (const Approach& arm : arms)
            if (arm.kind == "T" && arm.reach == distance) skip = true;
        for (const JunctionCrossing& c : crossings)
            if (std::fabs(c.distance - distance) < catchDistance) skip = true;
        if (skip) continue;
        const std::optional<PathSample> s = sample(samples, distance, false);
        if (!s) continue;
        const std::optional<NearestPoint> hit = nearest(s->position, other);
        if (!hit) continue;
        const float gx = hit->point.x - s->position.x, gz = hit->point.z - s->position.z;
        const float g = junctionFlatLength(gx, gz);
        if (!(g < catchDistance)) continue;
        const vec3 heading = junctionHeading(s->forward);
        const vec3 toward = g > 1e-6f ? vec3(gx / g, 0, gz / g) : vec3(0, 0, -1);
        // The path must head for the other one as it leaves its end, hence the sign that turns the
        // heading round at the start. Below 0.001 the direction to the hit means nothing, so the
        // end is accepted as touching.
        if (g < 0.001f || sign * dot(heading, toward) > 0)
            arms.push_back({distance, sign, distance, hit->point, hit->direction, "T"});
    }
    return arms;
}

std::optional<PathBuild::NearestPoint> PathBuild::nearest(const vec3& point, std::span<const PathSample> samples) {
    const std::optional<JunctionSegmentHit> hit = junctionNearestSegment(point, samples);
    if (!hit) return std::nullopt;
    return NearestPoint{hit->point, junctionHeading(samples[hit->segment + 1].position -
                                                    samples[hit->segment].position)};
}

// Returns an existing sample without interpolating, the earliest on a tie; `project` gives the
// point between samples.
std::optional<PathSample> PathBuild::nearestSample(const vec3& point, std::span<const PathSample> samples) {
    const PathSample* best = nullptr;
    float bestDistance = 0;
    for (const PathSample& s : samples) {
        const float g = junctionFlatLength(point.x - s.position.x, point.z - s.position.z);
        if (!best || g < bestDistance) {
            best = &s;
            bestDistance = g;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

std::optional<PathSample> PathBuild::project(const vec3& point, std::span<const PathSample> samples) {
    if (samples.empty()) return std::nullopt;
    if (samples.size() == 1) return samples.front();
    const std::optional<JunctionSegmentHit> hit = junctionNearestSegment(point, samples);
    const float a = samples[hit->segment].distance, b = samples[hit->segment + 1].distance;
    // The fraction is turned into a distance and sampled there: t = 0.25 between distances 10 and
    // 14 gives 11.
    return sample(samples, a + hit->t * (b - a), false);
}

// Returns the ranges in rising order with no overlaps: [5, 9], [1, 3] and [3, 6] become [1, 9].
// Ranges that only touch are fused too, and the larger upper end is kept because a range may lie
// wholly inside the one before.
std::vector<PathDistanceRange> PathBuild::merged(std::span<const PathDistanceRange> ranges) {
    std::vector<PathDistanceRange> sorted(ranges.begin(), ranges.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PathDistanceRange& a, const PathDistanceRange& b) { return a.lower < b.lower; });
    std::vector<PathDistanceRange> result;
    for (const PathDistanceRange& r : sorted) {
        if (!result.empty() && r.lower <= result.back().upper)
            result.back().upper = std::max(result.back().upper, r.upper);
        else
            result.push_back(r);
    }
    return result;
}

// Walks a cursor over the merged cuts and keeps the gaps. Over distances 0 to 20, cuts [5, 8] and
// [18, 25] leave [0, 5] and [8, 18], with no tail because the cursor has passed the end.
std::vector<std::vector<PathSample>> PathBuild::runs(std::span<const PathSample> samples,
                                                     std::span<const PathDistanceRange> ranges) {
    std::vector<std::vector<PathSample>> result;
    // Without cuts the whole path is a single run; without samples that run is empty, so the
    // result still has one entry.
    if (ranges.empty() || samples.empty()) {
        result.emplace_back(samples.begin(), samples.end());
        return result;
    }
    const float start = samples.front().distance, end = samples.back().distance;
    std::vector<PathDistanceRange> free;
    float cursor = start;
    for (const PathDistanceRange& r : merged(ranges)) {
        if (cursor < r.lower) free.push_back({cursor, r.lower});
        if (r.upper > cursor) cursor = r.upper;
    }
    if (end > cursor) free.push_back({cursor, end});
    for (const PathDistanceRange& span : free) {
        if (!(span.upper - span.lower > 0.001f)) continue;
        std::vector<PathSample> run;
        if (std::optional<PathSample> s = sample(samples, span.lower, false)) run.push_back(*s);
        // The ends of a run are sampled exactly at the cut, and the margin keeps an original
        // sample lying there from being added twice.
        for (const PathSample& s : samples)
            if (span.lower + 0.0001f < s.distance && s.distance < span.upper - 0.0001f) run.push_back(s);
        if (std::optional<PathSample> s = sample(samples, span.upper, false)) run.push_back(*s);
        result.push_back(std::move(run));
    }
    return result;
}

std::optional<MeshGeometry> MeshGeometry::joined(std::span<const MeshGeometry> meshes) {
    MeshGeometry out;
    std::size_t vertexCount = 0, indexCount = 0;
    for (const MeshGeometry& m : meshes)
        if (!m.indices.empty()) vertexCount += m.vertices.size(), indexCount += m.indices.size();
    out.vertices.reserve(vertexCount);
    out.indices.reserve(indexCount);
    bool any = false;
    for (const MeshGeometry& m : meshes) {
        if (m.indices.empty()) continue;
        any = true;
        // Indices move past the vertices already written: after a mesh of 4 vertices, index 2 of
        // the next becomes 6. Meshes without indices are skipped here and in the count above, so
        // their vertices are dropped.
        const uint32_t base = uint32_t(out.vertices.size());
        out.vertices.insert(out.vertices.end(), m.vertices.begin(), m.vertices.end());
        for (uint32_t i : m.indices) out.indices.push_back(i + base);
    }
    if (!any) return std::nullopt;
    return out;
}

} // namespace quarn

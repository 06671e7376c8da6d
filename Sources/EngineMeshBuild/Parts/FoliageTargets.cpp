/*
 * Builds a copy of a mesh build in which each foliage part that names others in `on` carries the
 * geometry of those parts, moved into its own space. Names are looked up through an index, widened
 * to the copies made from each named part, and turned into targets: a sweep gives its spine as
 * points, tangents and radii, other parts their triangle mesh. One cache of world matrices serves
 * the whole pass. Names that can't be used become messages stored beside the targets.
 */
#include "EngineMeshBuild/Parts/FoliageTargets.h"

#include "EngineCore/Math/Quat.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineMeshBuild/Curves/CurveSampling.h"
#include "EngineMeshBuild/Curves/Sweep.h"
#include "EngineMeshBuild/Parts/PartGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quarn::meshbuild {

namespace {

// Drops w without dividing by it, so this holds for affine matrices but not for projections.
vec3 pointThrough(const Mat4& m, const vec3& p) {
    const vec4 w = m * vec4(p.x, p.y, p.z, 1);
    return vec3(w.x, w.y, w.z);
}

// For a matrix column this is how much the matrix stretches that axis.
float columnLength(const vec4& c) { return length(vec3(c.x, c.y, c.z)); }

// World matrices of parts by index, each made once per call. Parent chains
// are walked without recursion and at most as many steps as there are
// parts, so loops end.
class FoliageWorlds {
public:
    // Keeps references, so the build and the index must outlive this object. The cache has one
    // slot per part and is never resized, which keeps the references `world` returns valid.
    FoliageWorlds(const MeshBuild& build, const std::unordered_map<std::string_view, std::size_t>& index)
        : build_(build), index_(index), cache_(build.parts.size()) {}

    // Climbs from the part until it meets a root or a cached ancestor, then multiplies back down,
    // filling the cache on the way. For part 5 under 2 under 0, the chain is {5, 2, 0} and the
    // matrices are made in the order 0, 2, 5.
    const Mat4& world(std::size_t i) {
        if (cache_[i]) return *cache_[i];
        const std::size_t n = build_.parts.size();
        std::vector<std::size_t> chain{i};
        std::optional<Mat4> above;
        for (std::size_t depth = 0;; ++depth) {
            const std::size_t at = chain.back();
            const std::optional<std::size_t> parent = parentOf(at);
            // The depth test ends longer parent loops. With two parts A and B that are each
            // other's parent, the chain becomes {A, B, A} and stops at depth 2.
            if (!parent || *parent == at || depth >= n) break;
            if (cache_[*parent]) {
                above = *cache_[*parent];
                break;
            }
            chain.push_back(*parent);
        }
        for (std::size_t k = chain.size(); k-- > 0;) {
            const std::size_t at = chain[k];
            const Mat4 local = build_.parts[at].transform().matrix();
            const Mat4 made = above ? *above * local : local;
            // In a parent loop a part can stand in the chain twice; the first matrix made for it,
            // nearest the top, is the one kept.
            if (!cache_[at]) cache_[at] = made;
            above = made;
        }
        return *cache_[i];
    }

private:
    std::optional<std::size_t> parentOf(std::size_t i) const {
        const std::string& parent = build_.parts[i].parent;
        if (parent.empty()) return std::nullopt;
        const auto found = index_.find(parent);
        // A parent name that matches no part makes the part a root.
        if (found == index_.end()) return std::nullopt;
        return found->second;
    }

    const MeshBuild& build_;
    const std::unordered_map<std::string_view, std::size_t>& index_;
    std::vector<std::optional<Mat4>> cache_;
};

bool growsOnOthers(const MeshBuildPart& part) {
    return part.shape == MeshBuildShape::foliage && part.on && !part.on->empty();
}

} // namespace

vec3 applyDirection(const Mat4& m, const vec3& v) {
    // With w = 0 the matrix's translation has no effect, as a direction needs.
    const vec4 w4 = m * vec4(v.x, v.y, v.z, 0);
    const vec3 w(w4.x, w4.y, w4.z);
    // A vector squashed to almost nothing is returned as it is, since normalising it would divide
    // by about zero.
    return length(w) > 1e-9f ? normalize(w) : w;
}

// The result is scaled by the part's size but has neither its reflection nor its transform; the
// caller applies both. None comes back when fewer than two usable points remain.
std::optional<SweepSpine> sweepSpine(const MeshBuildPart& part) {
    if (part.shape != MeshBuildShape::sweep || !part.path || part.path->size() < 2) return std::nullopt;
    std::vector<vec3> points;
    std::vector<float> scales;
    for (std::size_t i = 0; i < part.path->size(); ++i) {
        const vec3 p = (*part.path)[i];
        if (!isFinite(p)) continue;
        // Compares with the last point kept, because two equal neighbours give no direction
        // between them.
        if (!points.empty() && length(p - points.back()) <= 1e-6f) continue;
        // Radii go by the index in the original path, so skipped points don't shift them: points
        // A, A, B with radii 1, 2, 3 keep the scales 1 and 3. A missing radius counts as 1.
        float s = part.radii && i < part.radii->size() ? (*part.radii)[i] : 1.0f;
        if (!std::isfinite(s)) s = 1;
        else if (s <= 0) s = 0;
        points.push_back(p);
        scales.push_back(s);
    }
    if (points.size() < 2) return std::nullopt;
    const bool closed = part.closed.value_or(false) && points.size() > 2;
    const std::vector<PathSample> samples = part.straight.value_or(false)
                                                ? cornerSamples(points, scales, closed)
                                                : smoothSamples(points, scales, closed, 1);
    // The later choice wins: ribbon, then profile, then radius. A radius of 0.1 gives way to 0.5
    // for a profile whose farthest point is (0.3, 0.4), and a ribbon 0.2 wide makes it 0.1.
    float b = part.radius.value_or(defaultSweepRadius);
    if (part.profile && !part.profile->empty()) {
        b = 0;
        for (const vec2& q : *part.profile) b = std::max(b, std::sqrt(q.x * q.x + q.y * q.y));
    }
    if (part.ribbon && *part.ribbon > 0) b = *part.ribbon / 2;
    const vec3 S = abs(part.size);
    // A radius is a single number, so an uneven size is averaged: size (1, 2, 3) scales radii by
    // 2.
    const float mean = (S.x + S.y + S.z) / 3;
    SweepSpine spine;
    spine.points.reserve(samples.size());
    spine.tangents.reserve(samples.size());
    spine.radii.reserve(samples.size());
    for (const PathSample& sample : samples) {
        spine.points.push_back(sample.position * S);
        // Uneven scaling turns and stretches tangents, so they are scaled like the points and made
        // unit length again.
        spine.tangents.push_back(normalize(sample.tangent * S));
        spine.radii.push_back(mean * b * sample.scale);
    }
    return spine;
}

// Reads only from `build` and writes only to the copy, so the matrices and name views stay valid
// throughout. `sources` gives, part by part, the name each was made from, and is ignored unless
// its length matches the part count.
MeshBuild attachingFoliageTargets(const MeshBuild& build, const std::optional<std::vector<std::string>>& sources) {
    if (std::none_of(build.parts.begin(), build.parts.end(), growsOnOthers)) return build;
    MeshBuild result = build;
    const std::vector<MeshBuildPart>& parts = build.parts;

    std::unordered_map<std::string_view, std::size_t> index;
    // `emplace` keeps the first entry, so a duplicated name means the earliest part.
    for (std::size_t i = 0; i < parts.size(); ++i) index.emplace(parts[i].name, i);
    // Per source name, the other-named parts made from it, in part order.
    const bool withSources = sources && sources->size() == parts.size();
    std::unordered_map<std::string_view, std::vector<std::size_t>> copiesOf;
    if (withSources)
        for (std::size_t j = 0; j < parts.size(); ++j)
            if ((*sources)[j] != parts[j].name) copiesOf[(*sources)[j]].push_back(j);

    FoliageWorlds worlds(build, index);
    for (std::size_t f = 0; f < parts.size(); ++f) {
        const MeshBuildPart& foliage = parts[f];
        if (!growsOnOthers(foliage)) continue;
        std::vector<std::string> names;
        for (const std::string& entry : *foliage.on) {
            const std::string_view name = utf8::trimmingWhiteSpace(entry);
            if (!name.empty()) names.emplace_back(name);
        }
        // With only blank names the part keeps whatever targets and warnings it already had.
        if (names.empty()) continue;

        std::vector<MeshBuildFoliageTarget> targets;
        std::vector<std::string> messages;
        // Shared by all names of this foliage part, so a part reached twice, by a repeated name or
        // as a copy, is grown on once.
        std::unordered_set<std::size_t> used;
        const Mat4 intoFoliage = worlds.world(f).inverse();
        for (const std::string& name : names) {
            const auto found = index.find(name);
            if (found == index.end()) {
                messages.push_back("on names '" + name + "', which isn't a part");
                continue;
            }
            const std::size_t t = found->second;
            std::vector<std::size_t> candidates{t};
            if (const auto copies = copiesOf.find(name); copies != copiesOf.end())
                candidates.insert(candidates.end(), copies->second.begin(), copies->second.end());
            for (std::size_t x : candidates) {
                if (!used.insert(x).second) continue;
                const MeshBuildPart& part = parts[x];
                if (x == f || part.shape == MeshBuildShape::group || part.shape == MeshBuildShape::foliage) {
                    // Only the part named by the author gets a message; unsuitable copies are
                    // passed over silently.
                    if (x == t)
                        messages.push_back("foliage can't grow on '" + name + "' (" +
                                           (x == f ? std::string("itself")
                                                   : "a " + std::string(EnumText<MeshBuildShape>::name(part.shape))) +
                                           "); name sweeps or mesh parts");
                    continue;
                }
                // Applies the target's world matrix first, then the way back into foliage space.
                // With plain translations, a target at x = 7 and foliage at x = 5 give x = 2.
                const Mat4 M = intoFoliage * worlds.world(x);
                if (part.shape == MeshBuildShape::sweep) {
                    // A sweep without a usable spine falls through to the mesh path below.
                    if (std::optional<SweepSpine> spine = sweepSpine(part)) {
                        MeshBuildFoliageTarget target(part.name);
                        // Radii take the mean stretch of the three axes: 2, 2 and 5 give 3.
                        const float spread = (columnLength(M.c0) + columnLength(M.c1) + columnLength(M.c2)) / 3;
                        target.path.reserve(spine->points.size());
                        for (std::size_t k = 0; k < spine->points.size(); ++k) {
                            target.path.push_back(pointThrough(M, part.reflection * spine->points[k]));
                            target.tangents.push_back(applyDirection(M, part.reflection * spine->tangents[k]));
                            target.radii.push_back(spine->radii[k] * spread);
                        }
                        targets.push_back(std::move(target));
                        continue;
                    }
                }
                const std::optional<MeshGeometry> mesh = geometry(part);
                if (!mesh || mesh->indices.empty()) {
                    if (x == t) messages.push_back("'" + name + "' has no mesh to grow on");
                    continue;
                }
                MeshBuildFoliageTarget target(part.name);
                target.positions.reserve(mesh->vertices.size());
                target.normals.reserve(mesh->vertices.size());
                // Vertices keep their order, so the mesh's indices can be copied unchanged.
                for (const MeshVertex& v : mesh->vertices) {
                    target.positions.push_back(pointThrough(M, v.position));
                    target.normals.push_back(applyDirection(M, v.normal));
                }
                target.indices = mesh->indices;
                targets.push_back(std::move(target));
            }
        }
        // Replaces earlier targets and messages even when the new lists are empty.
        result.parts[f].foliageTargets = std::move(targets);
        result.parts[f].foliageContextWarnings = std::move(messages);
    }
    return result;
}

} // namespace quarn::meshbuild

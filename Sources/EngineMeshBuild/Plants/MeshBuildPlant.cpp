/*
 * Settles the plant-wide defaults of a build and places its parts in build space. hasFoliage
 * decides both detail levels and wind when the author set neither. The MeshBuildPlant constructor
 * resolves the parent chains into placements, measures the box of the placed meshes and takes the
 * wind strength. toPart, windFor and lodDistances then only read those results, so they need a
 * filled object.
 */
#include "EngineMeshBuild/Plants/MeshBuildPlant.h"

#include "EngineMeshBuild/Parts/Foliage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {
namespace {

// 1 to 3 positive finite distances, each beyond the one before.
bool plantDistancesUsable(const std::vector<float>& d) {
    if (d.empty() || d.size() > 3) return false;
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (!std::isfinite(d[i]) || !(d[i] > 0)) return false;
        if (i > 0 && !(d[i] > d[i - 1])) return false;
    }
    return true;
}

} // namespace

namespace meshbuild {

bool hasFoliage(const MeshBuild& build) {
    return std::any_of(build.parts.begin(), build.parts.end(), [](const MeshBuildPart& part) {
        return part.shape == MeshBuildShape::foliage || leafLook(part).has_value();
    });
}

bool makesDetailLevels(const MeshBuild& build) { return build.lod ? *build.lod : hasFoliage(build); }

float effectiveWind(const MeshBuild& build) {
    if (!build.wind) return hasFoliage(build) ? 1.0f : 0.0f;
    // Infinity gives 0 here rather than the upper limit of 4, and NaN would pass through the clamp
    // unchanged.
    if (!std::isfinite(*build.wind)) return 0;
    return std::clamp(*build.wind, 0.0f, 4.0f);
}

std::vector<std::string> plantFieldWarnings(const MeshBuild& build) {
    std::vector<std::string> warnings;
    if (build.wind && (!std::isfinite(*build.wind) || *build.wind < 0))
        warnings.emplace_back("wind must be a number ≥ 0 (1 = the default sway, 0 = still)");
    if (!build.lodDistances) return warnings;
    if (!plantDistancesUsable(*build.lodDistances))
        warnings.emplace_back(
            "lodDistances must be 1 to 3 increasing distances in meters (levels 1, 2 and the impostor)");
    // With lod absent, foliage turns detail levels on by itself, so the distances are in use and
    // no message is due.
    if (!build.lod) {
        if (!hasFoliage(build))
            warnings.emplace_back(
                "lodDistances only matters with detail levels: set lod true (plants have them by default)");
    } else if (!*build.lod) {
        warnings.emplace_back("lodDistances is unused with lod false");
    }
    return warnings;
}

} // namespace meshbuild

MeshBuildPlant::MeshBuildPlant(const MeshBuild& build, const MeshBuild& file,
                               const std::vector<std::optional<MeshGeometry>>& geometries,
                               const std::optional<std::map<std::string, int64_t, std::less<>>>& firstIndex) {
    const std::size_t count = build.parts.size();
    placements.assign(count, Placement{});
    std::vector<bool> filled(count, false);

    // Walks up the parent chain on an explicit stack, then fills the frames
    // on the way back down, parents first. Depth grows by one per parent, so
    // a cycle stops at the part count and that part hangs from the origin.
    std::vector<std::size_t> chain;
    for (std::size_t start = 0; start < count; ++start) {
        if (filled[start]) continue;
        chain.clear();
        std::size_t at = start;
        for (std::size_t depth = 0;; ++depth) {
            chain.push_back(at);
            const MeshBuildPart& part = build.parts[at];
            if (part.parent.empty() || !firstIndex || depth >= count) break;
            const auto found = firstIndex->find(part.parent);
            if (found == firstIndex->end() || found->second < 0 || std::size_t(found->second) >= count ||
                std::size_t(found->second) == at)
                break;
            at = std::size_t(found->second);
            // An ancestor that is already placed joins the chain as its last entry, so its frame
            // serves as the parent, and the walk need not go further up.
            if (filled[at]) {
                chain.push_back(at);
                break;
            }
        }
        // The last entry may have been filled by an earlier walk and stays;
        // every other one is stored from its parent just before it, so the
        // part that closes a cycle is stored twice and the outer one holds.
        for (std::size_t k = chain.size(); k-- > 0;) {
            const std::size_t index = chain[k];
            if (k + 1 == chain.size() && filled[index]) continue;
            Placement parent;
            if (k + 1 < chain.size()) parent = placements[chain[k + 1]];
            const MeshBuildPart& part = build.parts[index];
            // A point takes the part's own rotation first, then the parent's. Under an unrotated
            // parent at (0, 2, 0), a part at (1, 0, 0) lands at (1, 2, 0).
            placements[index].rotation = parent.rotation * Quat::fromEulerDegrees(part.rotation);
            placements[index].translation = parent.rotation * part.position + parent.translation;
            filled[index] = true;
        }
    }

    const float inf = std::numeric_limits<float>::infinity();
    // Starts inside out so that the first point sets both ends; a range still inverted afterwards
    // shows that no point was taken.
    vec3 boxLo{inf, inf, inf}, boxHi{-inf, -inf, -inf};
    for (std::size_t i = 0; i < count && i < geometries.size(); ++i) {
        const std::optional<MeshGeometry>& mesh = geometries[i];
        if (!mesh || mesh->indices.empty()) continue;
        for (const MeshVertex& v : mesh->vertices) {
            const vec3 p = placements[i].rotation * v.position + placements[i].translation;
            for (int a = 0; a < 3; ++a) {
                // Skipped per axis, so one bad coordinate does not discard the vertex's other two.
                if (std::isnan(p[a])) continue;
                boxLo[a] = std::min(boxLo[a], p[a]);
                boxHi[a] = std::max(boxHi[a], p[a]);
            }
        }
    }
    if (boxLo.x > boxHi.x) {
        lo = hi = vec3(0, 0, 0);
    } else {
        lo = boxLo;
        hi = boxHi;
    }
    // Without foliage the strength is 0 even when the file sets a wind, which effectiveWind alone
    // would return.
    wind = meshbuild::hasFoliage(file) ? meshbuild::effectiveWind(file) : 0.0f;
}

// Undoes the placement in reverse order, translation before rotation. The conjugate is the inverse
// only for a unit quaternion.
vec3 MeshBuildPlant::toPart(vec3 point, std::size_t index) const {
    const Placement& p = placements[index];
    return p.rotation.conjugate() * (point - p.translation);
}

// The order of the cases matters: a sweep or loft with a leaf look is caught by the leaf case and
// flutters fully, while a plain one counts as a stem.
std::optional<MaterialWind> MeshBuildPlant::windFor(std::size_t index, const MeshBuildPart& part) const {
    if (!(wind > 0)) return std::nullopt;
    MaterialWind result;
    if (part.shape == MeshBuildShape::foliage) {
        // Foliage without targets bends with the plant. Foliage on targets bends only if at least
        // one target's path has two or more entries; otherwise it just flutters.
        const bool climbs = part.foliageTargets.empty() ||
                            std::any_of(part.foliageTargets.begin(), part.foliageTargets.end(),
                                        [](const MeshBuildFoliageTarget& t) { return t.path.size() >= 2; });
        result.flutter = wind;
        result.bend = climbs ? wind : 0.0f;
    } else if (meshbuild::resolvedLeafLook(part)) {
        result.flutter = result.bend = wind;
    } else if (part.shape == MeshBuildShape::sweep || part.shape == MeshBuildShape::loft) {
        // Stems bend fully but barely flutter: a wind of 2 gives a flutter of 0.16 and a bend of
        // 2.
        result.flutter = wind * 0.08f;
        result.bend = wind;
    } else {
        return std::nullopt;
    }
    // Measured from the build origin, not from the bottom of the box; the minimum keeps it
    // positive for a plant that lies at or below the origin.
    result.height = std::max(hi.y, 0.05f);
    // Origin and up direction are turned into part space, so differently placed parts still sway
    // about the same point and axis of the build.
    result.origin = toPart(vec3(0, 0, 0), index);
    result.up = placements[index].rotation.conjugate() * vec3(0, 1, 0);
    return result;
}

std::array<float, 3> MeshBuildPlant::lodDistances(const std::optional<std::vector<float>>& given) const {
    if (given && plantDistancesUsable(*given)) {
        std::array<float, 3> d{};
        std::size_t n = given->size();
        std::copy(given->begin(), given->end(), d.begin());
        // Each missing distance doubles the one before: 10 alone gives 10, 20, 40, and 10, 15
        // gives 10, 15, 30.
        for (; n < 3; ++n) d[n] = d[n - 1] * 2;
        return d;
    }
    // A box diagonal of 5 gives r = 2.5 and distances 20, 40, 80; an empty box falls to 0.4 and
    // gives 3.2, 6.4, 12.8.
    float r = std::max(std::max(length(hi - lo) / 2, 0.05f), 0.4f);
    // A box too large for its diagonal still gives three finite distances.
    if (!(r <= 1e37f)) r = 1e37f;
    // At the limit of 1e37 the last product is 3.2e38, just below the largest float of about
    // 3.4e38.
    return {8 * r, 16 * r, 32 * r};
}

} // namespace quarn

/*
 * Makes cheaper meshes for a part from its description and its full mesh. detailLevel leads the
 * work: foliage goes to thinnedCards, which drops whole cards and enlarges the rest, while other
 * shapes are built anew with fewer segments. A rebuilt mesh first gets its look uvs, then the
 * occlusion of the full mesh through transferOcclusion, and edge wear last. merged stands apart
 * and joins finished meshes into one. Nothing is kept between calls; all state travels in the
 * arguments.
 */
#include "EngineMeshBuild/Plants/MeshBuildLOD.h"

#include "EngineCore/Math/Bounds.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineMeshBuild/Bakes/MeshBuildAO.h"
#include "EngineMeshBuild/Bakes/MeshBuildEdgeWear.h"
#include "EngineMeshBuild/Geometry/FlatHashMap.h"
#include "EngineMeshBuild/Import/MeshBuildImporter.h"
#include "EngineMeshBuild/Looks/LookProjection.h"
#include "EngineMeshBuild/Looks/MeshBuildLeafLook.h"
#include "EngineMeshBuild/Parts/Foliage.h"
#include "EngineMeshBuild/Parts/PartGeometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quarn {
namespace {

// Occlusion a vertex carries in its tangent's w, or none.
bool lodCarriesOcclusion(const MeshVertex& v) {
    const float m = std::fabs(v.tangent.w);
    // The sign of w is ignored. A magnitude of 0 or from 0.999 up counts as no occlusion, so a
    // mesh whose w is 1 or −1 throughout carries none.
    return m > 0 && m < 0.999f;
}

// Cell keys stay this far inside the 64-bit range, so the widest search
// cube never overflows; a key beyond it finds nothing.
constexpr int64_t lodKeyLimit = int64_t(1) << 60;

// Rounds down instead of towards zero, so the cells on both sides of the centre are equally wide:
// with a cell of 0.5, an offset of 0.2 gives 0 and −0.2 gives −1.
std::optional<meshbuild::IntegerTriple> lodCellKey(vec3 p, vec3 centre, float cell) {
    int64_t k[3];
    for (int a = 0; a < 3; ++a) {
        const std::optional<int64_t> f = floorToInt64((p[a] - centre[a]) / cell);
        if (!f || *f > lodKeyLimit || *f < -lodKeyLimit) return std::nullopt;
        k[a] = *f;
    }
    return meshbuild::IntegerTriple{k[0], k[1], k[2]};
}

} // namespace

namespace MeshBuildLOD {

// Checks the card layout, draws a key per card, keeps the cards with the smallest keys and copies
// them. With 8 cards of one quad and a share of 0.25, 2 cards remain: 8 vertices and 12 indices.
std::optional<MeshGeometry> thinnedCards(const MeshGeometry& mesh, float share, float growth, int64_t quadsPerCard,
                                         uint64_t seed) {
    // The upper limit on quads keeps the products 4q and 6q far from overflow.
    if (mesh.vertices.empty() || quadsPerCard < 1 || quadsPerCard > (int64_t(1) << 20)) return std::nullopt;
    const std::size_t q = std::size_t(quadsPerCard);
    const std::size_t cardVertices = 4 * q, cardIndices = 6 * q;
    if (mesh.vertices.size() % cardVertices != 0) return std::nullopt;
    if (mesh.indices.size() != mesh.vertices.size() / 4 * 6) return std::nullopt;
    const std::size_t n = mesh.vertices.size() / cardVertices;
    // A card's indices must stay within its own vertices, because the copy below shifts them as
    // one block and the vertices of dropped cards are gone.
    for (std::size_t c = 0; c < n; ++c)
        for (std::size_t i = c * cardIndices; i < (c + 1) * cardIndices; ++i)
            if (mesh.indices[i] < c * cardVertices || mesh.indices[i] >= (c + 1) * cardVertices) return std::nullopt;

    // A share that is not a number keeps the one card every mesh keeps.
    const std::optional<int64_t> rounded = roundToInt64(double(n) * double(share));
    // Clamped to 1 … n: a share of 0 still keeps one card, and a share above 1 keeps them all.
    const std::size_t keep = std::min(n, std::max(std::min<std::size_t>(n, 1),
                                                  rounded && *rounded > 0 ? std::size_t(*rounded) : 0));

    // Only which cards come first matters, so the keep smallest keys are
    // picked, not the whole order sorted; ties fall to the lower card.
    std::vector<std::pair<uint64_t, uint32_t>> keyed(n);
    const uint64_t base = seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    for (std::size_t c = 0; c < n; ++c) keyed[c] = {meshbuild::mixBits(base + uint64_t(c)), uint32_t(c)};
    if (keep < n) std::nth_element(keyed.begin(), keyed.begin() + std::ptrdiff_t(keep), keyed.end());
    // Flags by card number let the copy run in the mesh's own order, whatever order the selection
    // left the keys in.
    std::vector<uint8_t> kept(n, 0);
    for (std::size_t k = 0; k < keep; ++k) kept[keyed[k].second] = 1;

    MeshGeometry out;
    out.vertices.resize(keep * cardVertices);
    out.indices.resize(keep * cardIndices);
    std::size_t vertexAt = 0, indexAt = 0;
    for (std::size_t c = 0; c < n; ++c) {
        if (!kept[c]) continue;
        // Indices move from the card's old first vertex to its new one. If card 3 of single quads
        // is the second one kept, first is 12 and written is 4, so index 14 becomes 6.
        const uint32_t first = uint32_t(c * cardVertices), written = uint32_t(vertexAt);
        for (std::size_t quad = 0; quad < q; ++quad) {
            const MeshVertex* v = &mesh.vertices[first + 4 * quad];
            // Growth works from the middle of the quad's first edge, which therefore stays in
            // place while the other points move away from it: at growth 1.3, a corner 1 unit away
            // ends up 1.3 away.
            const vec3 centre = (v[0].position + v[1].position) * 0.5f;
            for (int k = 0; k < 4; ++k) {
                MeshVertex& grown = out.vertices[vertexAt++];
                grown = v[k];
                grown.position = centre + (v[k].position - centre) * growth;
            }
        }
        for (std::size_t i = c * cardIndices; i < (c + 1) * cardIndices; ++i)
            out.indices[indexAt++] = mesh.indices[i] - first + written;
    }
    return out;
}

// Sorts the full mesh's vertices into a grid of cells, then searches the cells around each vertex
// of the reduced mesh. Only the tangents of the reduced mesh's counterpart vertices in the full
// mesh are read, by magnitude.
void transferOcclusion(const MeshGeometry& full, MeshGeometry& mesh) {
    if (full.vertices.empty() || mesh.vertices.empty()) return;
    if (std::none_of(full.vertices.begin(), full.vertices.end(), lodCarriesOcclusion)) return;

    const Bounds box = full.bounds();
    const float largest = std::max({box.halfExtent.x, box.halfExtent.y, box.halfExtent.z});
    // The longest side of the box spans about 32 cells. A half extent of 0.8 gives cells of 0.05;
    // one of 0.008 would give 0.0005 and is raised to 0.001, which also keeps the division in
    // lodCellKey away from zero.
    const float cell = std::max(largest / 16, 0.001f);
    // NaN extents fall through max to the floor above.
    const float usedCell = std::isfinite(cell) ? cell : 0.001f;

    std::vector<std::vector<uint32_t>> lists;
    meshbuild::FlatHashMap<meshbuild::IntegerTriple, uint32_t, meshbuild::IntegerTripleHash> cells(
        full.vertices.size() / 4);
    for (std::size_t i = 0; i < full.vertices.size(); ++i) {
        const std::optional<meshbuild::IntegerTriple> key = lodCellKey(full.vertices[i].position, box.center, usedCell);
        if (!key) continue;
        // The new list's index is its position at the end of lists, so a list must be appended
        // exactly when the key was inserted, or later keys would point at the wrong list.
        const auto [slot, inserted] = cells.tryEmplace(*key, uint32_t(lists.size()));
        if (inserted) lists.emplace_back();
        lists[*slot].push_back(uint32_t(i));
    }

    // Vertices that get no key or find no neighbour keep this 1, meaning unoccluded.
    std::vector<float> values(mesh.vertices.size(), 1.0f);
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
        const vec3 p = mesh.vertices[v].position;
        const std::optional<meshbuild::IntegerTriple> key = lodCellKey(p, box.center, usedCell);
        if (!key) continue;
        int64_t best = -1;
        float bestDistance = 0;
        // The cube grows from 27 to 125 to 729 cells only while nothing has been found. Each pass
        // is finished before the break, so the closest vertex within that cube wins, not the first
        // one met.
        for (int64_t reach : {int64_t(1), int64_t(2), int64_t(4)}) {
            for (int64_t dz = -reach; dz <= reach; ++dz)
                for (int64_t dy = -reach; dy <= reach; ++dy)
                    for (int64_t dx = -reach; dx <= reach; ++dx) {
                        const uint32_t* list = cells.find({key->x + dx, key->y + dy, key->z + dz});
                        if (!list) continue;
                        for (uint32_t candidate : lists[*list]) {
                            const vec3 d = full.vertices[candidate].position - p;
                            const float distance = dot(d, d);
                            if (best < 0 || distance < bestDistance) {
                                best = int64_t(candidate);
                                bestDistance = distance;
                            }
                        }
                    }
            if (best >= 0) break;
        }
        if (best < 0) continue;
        const float value = std::fabs(full.vertices[std::size_t(best)].tangent.w);
        // A magnitude of 0 stands for no stored occlusion, as in lodCarriesOcclusion, so it
        // becomes 1 too.
        values[v] = value == 0 ? 1.0f : value;
    }
    MeshBuildAO::store(values, mesh);
}

MeshGeometry merged(const std::vector<MeshGeometry>& meshes) {
    std::size_t vertexTotal = 0, indexTotal = 0;
    for (const MeshGeometry& m : meshes) {
        vertexTotal += m.vertices.size();
        indexTotal += m.indices.size();
    }
    MeshGeometry out;
    out.vertices.reserve(vertexTotal);
    out.indices.reserve(indexTotal);
    for (const MeshGeometry& m : meshes) {
        // Declared outside the call because source may refer to it, so it has to live until the
        // copy below is done.
        std::optional<MeshGeometry> filled;
        const MeshGeometry& source = m.withTangents(filled);
        // Taken before the insert, as it is the offset of this mesh's indices: after a mesh of 4
        // vertices, index 2 of the next one becomes 6.
        const uint32_t before = uint32_t(out.vertices.size());
        out.vertices.insert(out.vertices.end(), source.vertices.begin(), source.vertices.end());
        for (uint32_t index : source.indices) out.indices.push_back(index + before);
    }
    return out;
}

} // namespace MeshBuildLOD

namespace meshbuild {

// Clamping to 3 … 128 first also keeps the doubling from overflowing. 32 segments become 66 / 4 =
// 16 at level 1 and 67 / 6 = 11 at level 2; 200 count as 128 and become 64 at level 1.
int64_t detailSegments(int64_t segments, int64_t level) {
    const int64_t divisor = MeshBuildLOD::segmentDivisors[MeshBuildLOD::entry(level)];
    const int64_t s = std::min<int64_t>(std::max<int64_t>(segments, 3), 128);
    // Halves round away from zero: s / d + 1/2, in integers.
    return std::max<int64_t>(3, (2 * s + divisor) / (2 * divisor));
}

std::optional<MeshGeometry> detailLevel(const MeshBuildPart& part, int64_t level, const MeshGeometry& full) {
    const std::size_t e = MeshBuildLOD::entry(level);
    if (part.shape == MeshBuildShape::group || part.shape == MeshBuildShape::sculpt) return std::nullopt;
    if (part.shape == MeshBuildShape::foliage) {
        const MeshBuildLeafLook look = resolvedLeafLook(part).value_or(MeshBuildLeafLook::broadleaf);
        // Has to agree with the card layout of the full mesh: too small a number would let
        // thinnedCards separate quads that belong together.
        const int64_t quads = isUpright(look) && part.foliageTargets.empty() ? 2 : 1;
        // The name is mixed in so that parts with equal seeds can lose different cards. The level
        // is left out: both levels rank the cards alike, so those kept at level 2 are among those
        // kept at level 1.
        const uint64_t seed = uint64_t(part.seed.value_or(0)) * 0x9E3779B97F4A7C15ull ^
                              uint64_t(nameHash(part.name)) * 0xD6E8FEB86659FD93ull;
        return MeshBuildLOD::thinnedCards(full, MeshBuildLOD::cardShares[e], MeshBuildLOD::cardGrowth[e], quads,
                                          seed);
    }

    MeshBuildPart reduced = part;
    reduced.segments = detailSegments(part.segments, level);
    reduced.curveRingStep = MeshBuildLOD::ringSteps[e];
    // Noise is dropped from the coarser sweep or loft, while taper, bend and twist stay because
    // they shape its outline. An entry that held only noise goes entirely, and an empty list
    // becomes no deform at all.
    if ((part.shape == MeshBuildShape::sweep || part.shape == MeshBuildShape::loft) && reduced.deform) {
        std::vector<MeshBuildDeform> kept;
        for (MeshBuildDeform d : *reduced.deform) {
            d.noise.reset();
            if (d.taper || d.bend || d.twist) kept.push_back(d);
        }
        if (kept.empty())
            reduced.deform.reset();
        else
            reduced.deform = std::move(kept);
    }

    std::optional<MeshGeometry> mesh = geometry(reduced);
    if (!mesh || mesh->indices.empty() || mesh->indices.size() >= full.indices.size()) return std::nullopt;
    const std::optional<MeshBuildLook> look = resolvedLook(part);
    // This replaces the whole mesh, so it comes before occlusion and wear are stored on the
    // vertices.
    if (look && utf8::trimmingWhiteSpace(part.material).empty()) *mesh = applyingLookUVs(part, *mesh);
    MeshBuildLOD::transferOcclusion(full, *mesh);
    // Wear is worked out from the reduced mesh's own convex edges, since its vertices and edges
    // are not those of the full mesh.
    if (look && MeshBuildImporter::wearsEdges(part)) {
        const float width =
            MeshBuildEdgeWear::bandWidth(mesh->bounds().halfExtent * 2.0f, part.wear.value_or(0), look);
        const std::vector<MeshBuildEdgeWear::Edge> edges = MeshBuildEdgeWear::convexEdges(*mesh, width);
        MeshBuildEdgeWear::store(MeshBuildEdgeWear::coordinates(*mesh, edges, width), *mesh);
    }
    return mesh;
}

} // namespace meshbuild
} // namespace quarn

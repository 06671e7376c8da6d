#include "EngineAssets/Terrain/Terrain.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

constexpr int64_t maxLevel = 6;

// Kept grid lines of a range at a step: first, first + step, … below last,
// then last itself.
void keptLines(int64_t first, int64_t last, int64_t step, std::vector<int64_t>& out) {
    out.clear();
    for (int64_t v = first; v < last; v += step) out.push_back(v);
    out.push_back(last);
}

} // namespace

Terrain::ChunkCounts Terrain::chunkCounts() const {
    const int64_t n = res(), cc = chunkSide();
    const int64_t count = (n - 2 + cc) / cc;
    return {count, count};
}

std::optional<Terrain::ChunkRange> Terrain::chunkRange(int64_t cx, int64_t cz) const {
    const ChunkCounts counts = chunkCounts();
    if (cx < 0 || cz < 0 || cx >= counts.x || cz >= counts.z) return std::nullopt;
    const int64_t n = res(), cc = chunkSide();
    return ChunkRange{{cx * cc, std::min(n - 1, (cx + 1) * cc)}, {cz * cc, std::min(n - 1, (cz + 1) * cc)}};
}

MeshVertex Terrain::vertex(int64_t x, int64_t z) const {
    const int64_t n = res();
    const vec2 cell = cellSize();
    const vec2 world = position(x, z);
    // `height` and `normal` over a full grid without their calls: the same
    // operations in the same order, so the same bits.
    const bool full = heightData.size() == std::size_t(n * n);
    auto h = [&](int64_t hx, int64_t hz) {
        if (!full) return height(hx, hz);
        const std::size_t at = std::size_t(std::clamp<int64_t>(hz, 0, n - 1) * n + std::clamp<int64_t>(hx, 0, n - 1));
        return heightRange * float(heightData[at]) / 65535.0f;
    };
    const float sx = x >= 1 && x < n - 1 ? 2.0f : 1.0f, sz = z >= 1 && z < n - 1 ? 2.0f : 1.0f;
    const float across = h(x + 1, z) - h(x - 1, z);
    const float dx = across / (cell.x * sx), dz = (h(x, z + 1) - h(x, z - 1)) / (cell.y * sz);
    vec3 nrm = normalize(vec3{-dx, 1, -dz});
    if (!isFinite(nrm)) nrm = {0, 1, 0};
    const vec3 t{cell.x, across / sx, 0};
    const vec3 along = t - nrm * dot(nrm, t);
    const float len = length(along);
    const vec3 tangent = len > 1e-8f ? along / len : vec3{1, 0, 0};
    const float cells = float(n - 1);
    return MeshVertex({world.x, h(x, z), world.y}, nrm, {float(x) / cells, float(z) / cells},
                      {tangent.x, tangent.y, tangent.z, 1});
}

MeshGeometry Terrain::chunkMesh(int64_t cx, int64_t cz, int64_t lod, float skirt) const {
    MeshGeometry mesh;
    const std::optional<ChunkRange> range = chunkRange(cx, cz);
    if (!range) return mesh;
    const int64_t step = int64_t(1) << std::clamp<int64_t>(lod, 0, maxLevel);
    std::vector<int64_t> columns, rows;
    keptLines(range->x.first, range->x.last, step, columns);
    keptLines(range->z.first, range->z.last, step, rows);
    const uint32_t c = uint32_t(columns.size()), r = uint32_t(rows.size());

    const ChunkCounts counts = chunkCounts();
    const bool skirts = std::isfinite(skirt) && skirt > 0;
    const bool first = skirts && cz >= 1, last = skirts && cz < counts.z - 1;
    const bool left = skirts && cx >= 1, right = skirts && cx < counts.x - 1;
    const std::size_t skirtVertices = (first + last) * std::size_t(c) + (left + right) * std::size_t(r);
    const std::size_t skirtIndices = (first + last) * 12 * std::size_t(c - 1) + (left + right) * 12 * std::size_t(r - 1);
    mesh.vertices.reserve(std::size_t(c) * r + skirtVertices);
    mesh.indices.reserve(6 * std::size_t(c - 1) * (r - 1) + skirtIndices);

    const int64_t n = res();
    if (heightData.size() == std::size_t(n * n)) {
        // The same operations as `vertex`, with the grid constants and the
        // column positions taken once per chunk rather than per vertex.
        const vec2 cell = cellSize();
        const float cells = float(n - 1);
        std::vector<float> worldX(columns.size()), sxs(columns.size());
        for (std::size_t j = 0; j < columns.size(); ++j) {
            worldX[j] = (float(columns[j]) / cells - 0.5f) * size.x;
            sxs[j] = columns[j] >= 1 && columns[j] < n - 1 ? 2.0f : 1.0f;
        }
        const uint16_t* raw = heightData.data();
        auto h = [&](std::size_t at) { return heightRange * float(raw[at]) / 65535.0f; };
        for (int64_t z : rows) {
            const float worldZ = (float(z) / cells - 0.5f) * size.y;
            const float sz = z >= 1 && z < n - 1 ? 2.0f : 1.0f;
            const std::size_t row = std::size_t(z * n);
            const std::size_t up = std::size_t(std::max<int64_t>(z - 1, 0) * n);
            const std::size_t down = std::size_t(std::min(z + 1, n - 1) * n);
            for (std::size_t j = 0; j < columns.size(); ++j) {
                const int64_t x = columns[j];
                const std::size_t left = std::size_t(std::max<int64_t>(x - 1, 0));
                const std::size_t right = std::size_t(std::min(x + 1, n - 1));
                const float across = h(row + right) - h(row + left);
                const float dx = across / (cell.x * sxs[j]);
                const float dz = (h(down + std::size_t(x)) - h(up + std::size_t(x))) / (cell.y * sz);
                vec3 nrm = normalize(vec3{-dx, 1, -dz});
                if (!isFinite(nrm)) nrm = {0, 1, 0};
                const vec3 t{cell.x, across / sxs[j], 0};
                const vec3 along = t - nrm * dot(nrm, t);
                const float len = length(along);
                const vec3 tangent = len > 1e-8f ? along / len : vec3{1, 0, 0};
                mesh.vertices.emplace_back(vec3{worldX[j], h(row + std::size_t(x)), worldZ}, nrm,
                                           vec2{float(x) / cells, float(z) / cells},
                                           vec4{tangent.x, tangent.y, tangent.z, 1});
            }
        }
    } else {
        for (int64_t z : rows)
            for (int64_t x : columns) mesh.vertices.push_back(vertex(x, z));
    }
    for (uint32_t i = 0; i + 1 < r; ++i)
        for (uint32_t j = 0; j + 1 < c; ++j) {
            const uint32_t a = i * c + j, b = a + c;
            for (uint32_t index : {a, b, a + 1, a + 1, b, b + 1}) mesh.indices.push_back(index);
        }

    // One strip per inner border, copies lowered by the depth, shown from
    // both sides.
    auto addSkirt = [&](uint32_t start, uint32_t stride, uint32_t count) {
        const uint32_t base = uint32_t(mesh.vertices.size());
        for (uint32_t k = 0; k < count; ++k) {
            MeshVertex copy = mesh.vertices[start + k * stride];
            copy.position.y -= skirt;
            mesh.vertices.push_back(copy);
        }
        for (uint32_t k = 0; k + 1 < count; ++k) {
            const uint32_t a = start + k * stride, b = a + stride, cc = base + k;
            mesh.indices.insert(mesh.indices.end(), {a, cc, b, b, cc, cc + 1, a, b, cc, b, cc + 1, cc});
        }
    };
    if (first) addSkirt(0, 1, c);
    if (last) addSkirt((r - 1) * c, 1, c);
    if (left) addSkirt(0, c, r);
    if (right) addSkirt(c - 1, c, r);
    return mesh;
}

float Terrain::skirtDepth(int64_t cx, int64_t cz) const {
    if (lods < 2) return 0;
    const std::optional<ChunkRange> range = chunkRange(cx, cz);
    if (!range) return 0;
    const int64_t levels = std::min<int64_t>(lods, 4);
    float error = 0;
    // A border walks one axis with the other fixed.
    auto border = [&](int64_t fixed, bool alongX, VertexRange span) {
        const int64_t t = span.last - span.first + 1;
        if (t <= 1) return;
        auto h = [&](int64_t p) {
            const int64_t v = span.first + p;
            return alongX ? height(v, fixed) : height(fixed, v);
        };
        for (int64_t j = 1; j < levels; ++j) {
            const int64_t step = int64_t(1) << j;
            for (int64_t v = 0; v < t - 1; v += step) {
                const int64_t w = std::min(v + step, t - 1);
                const float d = h(v), f = h(w);
                for (int64_t p = v; p <= w; ++p) {
                    const float line = d + (f - d) * float(p - v) / float(std::max<int64_t>(w - v, 1));
                    error = std::max(error, std::fabs(h(p) - line));
                }
            }
        }
    };
    border(range->z.first, true, range->x);
    border(range->z.last, true, range->x);
    border(range->x.first, false, range->z);
    border(range->x.last, false, range->z);
    const vec2 cell = cellSize();
    return 2 * error + 0.25f * std::min(cell.x, cell.y);
}

std::vector<float> Terrain::lodDistances() const {
    if (lods < 2) return {};
    const int64_t levels = std::min<int64_t>(lods, 4);
    const vec2 cell = cellSize();
    // A distance that is not a finite positive number counts as automatic.
    float first = std::isfinite(lodDistance) && lodDistance > 0
                      ? lodDistance
                      : std::max(cell.x, cell.y) * float(chunkSide()) * 1.5f;
    std::vector<float> distances;
    for (int64_t i = 1; i < levels; ++i, first *= 2) distances.push_back(first);
    return distances;
}

ColliderShape Terrain::chunkCollider(int64_t cx, int64_t cz) const {
    MeshGeometry mesh = chunkMesh(cx, cz, colliderLod, 0);
    std::vector<vec3> points;
    points.reserve(mesh.vertices.size());
    for (const MeshVertex& v : mesh.vertices) points.push_back(v.position);
    return ColliderShape::triangleMesh(std::move(points), std::move(mesh.indices));
}

MeshGeometry Terrain::fullMesh(int64_t lod) const {
    MeshGeometry whole;
    const ChunkCounts counts = chunkCounts();
    for (int64_t cz = 0; cz < counts.z; ++cz)
        for (int64_t cx = 0; cx < counts.x; ++cx) {
            const MeshGeometry chunk = chunkMesh(cx, cz, lod, 0);
            const uint32_t offset = uint32_t(whole.vertices.size());
            whole.vertices.insert(whole.vertices.end(), chunk.vertices.begin(), chunk.vertices.end());
            for (uint32_t index : chunk.indices) whole.indices.push_back(index + offset);
        }
    return whole;
}

} // namespace quarn

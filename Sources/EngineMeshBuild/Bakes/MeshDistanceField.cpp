#include "EngineMeshBuild/Bakes/MeshDistanceField.h"

#include "EngineCore/Math/FloatToInteger.h"
#include "EngineMeshBuild/Geometry/FlatHashMap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace quarn {

namespace {

constexpr float sdfFarSquared = 3.4028235e38f;
constexpr int sdfStackSize = 64;

struct SDFKey {
    int64_t x = 0, y = 0, z = 0;
    friend bool operator==(const SDFKey&, const SDFKey&) = default;
};

struct SDFKeyHash {
    std::size_t operator()(const SDFKey& k) const {
        return std::size_t(meshbuild::mixBits(uint64_t(k.x) ^ meshbuild::mixBits(uint64_t(k.y) ^ meshbuild::mixBits(uint64_t(k.z)))));
    }
};

struct SDFPairHash {
    std::size_t operator()(uint64_t key) const { return std::size_t(meshbuild::mixBits(key)); }
};

struct SDFBuilder {
    const std::vector<vec3>& positions;
    const std::vector<std::array<uint32_t, 3>>& triangles;
    const std::vector<vec3>& centroids;
    std::vector<uint32_t>& order;
    std::vector<float>& boxes;
    std::vector<std::array<int32_t, 2>>& links;

    // The box of a range of triangles: +inf / −inf when empty, NaN lanes skipped.
    std::pair<vec3, vec3> boxOf(std::size_t first, std::size_t end) const {
        vec3 lo(std::numeric_limits<float>::infinity()), hi(-std::numeric_limits<float>::infinity());
        for (std::size_t i = first; i < end; ++i)
            for (uint32_t v : triangles[order[i]]) {
                lo = min(lo, positions[v]);
                hi = max(hi, positions[v]);
            }
        return {lo, hi};
    }

    int32_t build(std::size_t first, std::size_t end) {
        const int32_t index = int32_t(links.size());
        const auto [lo, hi] = boxOf(first, end);
        boxes.insert(boxes.end(), {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z});
        links.push_back({int32_t(first), int32_t(end - first)});
        if (end - first < 5) return index;
        vec3 clo(std::numeric_limits<float>::infinity()), chi(-std::numeric_limits<float>::infinity());
        for (std::size_t i = first; i < end; ++i) {
            clo = min(clo, centroids[order[i]]);
            chi = max(chi, centroids[order[i]]);
        }
        const vec3 extent = chi - clo;
        const int axis = (extent.z <= extent.x && extent.x >= extent.y) ? 0 : (extent.z <= extent.y ? 1 : 2);
        std::stable_sort(order.begin() + std::ptrdiff_t(first), order.begin() + std::ptrdiff_t(end),
                         [&](uint32_t a, uint32_t b) { return centroids[a][axis] < centroids[b][axis]; });
        const std::size_t mid = first + (end - first) / 2;
        build(first, mid);
        const int32_t right = build(mid, end);
        links[std::size_t(index)] = {right, -1};
        return index;
    }
};

float sdfBoxDistanceSquared(const float* box, vec3 p) {
    float sum = 0;
    for (int a = 0; a < 3; ++a) {
        const float d = std::max({box[a] - p[a], p[a] - box[a + 3], 0.0f});
        sum += d * d;
    }
    return sum;
}

// The closest point of triangle abc to p by its Voronoi regions; `region`
// is 0 face, 1–3 corners A B C, 4–6 edges AB BC CA.
vec3 sdfClosestPoint(vec3 p, vec3 a, vec3 b, vec3 c, int& region) {
    const vec3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) { region = 1; return a; }
    const vec3 bp = p - b;
    const float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) { region = 2; return b; }
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) { region = 4; return a + ab * (d1 / (d1 - d3)); }
    const vec3 cp = p - c;
    const float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) { region = 3; return c; }
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) { region = 6; return a + ac * (d2 / (d2 - d6)); }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
        region = 5;
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    }
    region = 0;
    const float t = 1.0f / (va + vb + vc);
    return a + ab * (vb * t) + ac * (vc * t);
}

} // namespace

std::shared_ptr<const MeshDistanceField> MeshDistanceField::make(const MeshGeometry& mesh) {
    const std::size_t vertexCount = mesh.vertices.size();
    if (mesh.indices.size() < 3) return nullptr;
    // The weld step from the finite lanes only, so one far vertex cannot widen it.
    vec3 blo(std::numeric_limits<float>::infinity()), bhi(-std::numeric_limits<float>::infinity());
    for (const MeshVertex& v : mesh.vertices)
        if (isFinite(v.position)) {
            blo = min(blo, v.position);
            bhi = max(bhi, v.position);
        }
    float half = 0;
    for (int a = 0; a < 3; ++a)
        if (blo[a] <= bhi[a]) half = std::max(half, float((double(bhi[a]) - double(blo[a])) * 0.5));
    const float q = 2e-6f * std::max(half, 1e-6f);

    constexpr uint32_t unwelded = std::numeric_limits<uint32_t>::max();
    meshbuild::FlatHashMap<SDFKey, uint32_t, SDFKeyHash> keys(vertexCount);
    std::vector<uint32_t> welded(vertexCount, unwelded);
    std::vector<vec3> positions;
    for (std::size_t v = 0; v < vertexCount; ++v) {
        const vec3 p = mesh.vertices[v].position;
        // A vertex off the 64-bit lattice (NaN, infinite) joins no triangle.
        auto x = roundToInt64(p.x / q), y = roundToInt64(p.y / q), z = roundToInt64(p.z / q);
        if (!x || !y || !z) continue;
        auto [slot, inserted] = keys.tryEmplace(SDFKey{*x, *y, *z}, uint32_t(positions.size()));
        if (inserted) {
            if (positions.size() >= std::size_t(std::numeric_limits<int32_t>::max())) return nullptr;
            positions.push_back(p);
        }
        welded[v] = *slot;
    }

    std::vector<std::array<uint32_t, 3>> triangles;
    std::vector<vec3> faceNormals;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        std::array<uint32_t, 3> w{};
        bool usable = true;
        for (std::size_t k = 0; k < 3; ++k) {
            const uint32_t index = mesh.indices[t + k];
            w[k] = index < vertexCount ? welded[index] : unwelded;
            usable = usable && w[k] != unwelded;
        }
        if (!usable || w[0] == w[1] || w[1] == w[2] || w[0] == w[2]) continue;
        const vec3 n = cross(positions[w[1]] - positions[w[0]], positions[w[2]] - positions[w[0]]);
        const float len = length(n);
        // An overflowing cross product has no usable normal either.
        if (!(len > 1e-14f) || !std::isfinite(len)) continue;
        triangles.push_back(w);
        faceNormals.push_back(n / len);
    }
    // Links are 32-bit: node counts reach twice the triangles.
    if (triangles.empty() || triangles.size() > std::size_t(std::numeric_limits<int32_t>::max() / 2)) return nullptr;

    std::vector<vec3> cornerNormals(positions.size());
    meshbuild::FlatHashMap<uint64_t, vec3, SDFPairHash> edgeNormals(triangles.size() * 2);
    std::vector<vec3> centroids(triangles.size());
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        const std::array<uint32_t, 3>& w = triangles[t];
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t next = (k + 1) % 3, previous = (k + 2) % 3;
            const vec3 u = positions[w[next]] - positions[w[k]], v = positions[w[previous]] - positions[w[k]];
            const float angle = std::acos(std::clamp(dot(u, v) / std::max(length(u) * length(v), 1e-30f), -1.0f, 1.0f));
            cornerNormals[w[k]] += faceNormals[t] * angle;
            const uint64_t key = uint64_t(std::min(w[k], w[next])) << 32 | std::max(w[k], w[next]);
            auto [slot, inserted] = edgeNormals.tryEmplace(key, vec3(0));
            *slot += faceNormals[t];
        }
        centroids[t] = (positions[w[0]] + positions[w[1]] + positions[w[2]]) / 3.0f;
    }

    std::vector<uint32_t> order(triangles.size());
    std::iota(order.begin(), order.end(), 0u);
    std::shared_ptr<MeshDistanceField> field(new MeshDistanceField());
    std::vector<float> boxes;
    std::vector<std::array<int32_t, 2>> links;
    SDFBuilder builder{positions, triangles, centroids, order, boxes, links};
    builder.build(0, triangles.size());

    const std::size_t n = triangles.size();
    field->corners_.reserve(n * 9);
    field->normals_.reserve(n * 21);
    auto putNormal = [&](vec3 v) {
        if (dot(v, v) > 0) v = v / std::sqrt(dot(v, v));
        field->normals_.insert(field->normals_.end(), {v.x, v.y, v.z});
    };
    for (uint32_t t : order) {
        const std::array<uint32_t, 3>& w = triangles[t];
        for (uint32_t v : w) field->corners_.insert(field->corners_.end(), {positions[v].x, positions[v].y, positions[v].z});
        putNormal(faceNormals[t]);
        for (uint32_t v : w) putNormal(cornerNormals[v]);
        for (std::size_t k = 0; k < 3; ++k) {
            const uint32_t i = w[k], j = w[(k + 1) % 3];
            const vec3* edge = edgeNormals.find(uint64_t(std::min(i, j)) << 32 | std::max(i, j));
            putNormal(edge ? *edge : faceNormals[t]);
        }
    }
    field->nodeBoxes_ = std::move(boxes);
    field->nodeLinks_ = std::move(links);
    field->triangleCount_ = int64_t(n);
    field->nodeCount_ = int64_t(field->nodeLinks_.size());
    field->lo_ = vec3(field->nodeBoxes_[0], field->nodeBoxes_[1], field->nodeBoxes_[2]);
    field->hi_ = vec3(field->nodeBoxes_[3], field->nodeBoxes_[4], field->nodeBoxes_[5]);
    return field;
}

float MeshDistanceField::distance(float x, float y, float z) const {
    const vec3 p(x, y, z);
    float best = sdfFarSquared;
    int64_t bestTriangle = -1;
    int bestRegion = 0;
    vec3 bestDifference;
    std::array<std::pair<int32_t, float>, sdfStackSize> stack;
    int depth = 0;
    int32_t node = 0;
    for (;;) {
        const std::array<int32_t, 2>& link = nodeLinks_[std::size_t(node)];
        bool descended = false;
        if (link[1] < 0) {
            const int32_t left = node + 1, right = link[0];
            const float dl = sdfBoxDistanceSquared(&nodeBoxes_[std::size_t(left) * 6], p);
            const float dr = sdfBoxDistanceSquared(&nodeBoxes_[std::size_t(right) * 6], p);
            const bool leftNear = dl <= dr;
            const float dn = leftNear ? dl : dr, df = leftNear ? dr : dl;
            if (best > dn) {
                if (best > df && depth <= sdfStackSize - 1) stack[std::size_t(depth++)] = {leftNear ? right : left, df};
                node = leftNear ? left : right;
                descended = true;
            }
        } else {
            for (int32_t t = link[0]; t < link[0] + link[1]; ++t) {
                const float* c = &corners_[std::size_t(t) * 9];
                int region = 0;
                const vec3 closest = sdfClosestPoint(p, vec3(c[0], c[1], c[2]), vec3(c[3], c[4], c[5]), vec3(c[6], c[7], c[8]), region);
                const vec3 difference = p - closest;
                const float squared = dot(difference, difference);
                if (squared < best) {
                    best = squared;
                    bestTriangle = t;
                    bestRegion = region;
                    bestDifference = difference;
                }
            }
        }
        if (descended) continue;
        bool resumed = false;
        while (depth > 0) {
            const auto [next, boxDistance] = stack[std::size_t(--depth)];
            if (boxDistance < best) {
                node = next;
                resumed = true;
                break;
            }
        }
        if (!resumed) break;
    }
    const float d = std::sqrt(best);
    if (bestTriangle < 0) return d;  // a point no box could be measured to (NaN): far from everything
    const float* n = &normals_[std::size_t(bestTriangle) * 21 + std::size_t(bestRegion) * 3];
    return dot(bestDifference, vec3(n[0], n[1], n[2])) < 0 ? -d : d;
}

float MeshDistanceField::lowerBound(vec3 boxLo, vec3 boxHi) const {
    // A box with a NaN corner has no distance to bound; 0 never overstates one.
    if (std::isnan(boxLo.x) || std::isnan(boxLo.y) || std::isnan(boxLo.z) || std::isnan(boxHi.x) ||
        std::isnan(boxHi.y) || std::isnan(boxHi.z))
        return 0;
    float best = sdfFarSquared;
    std::vector<std::pair<int32_t, int>> stack{{0, 0}};
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        const float* box = &nodeBoxes_[std::size_t(node) * 6];
        float g = 0;
        for (int a = 0; a < 3; ++a) {
            const float d = std::max({box[a] - boxHi[a], boxLo[a] - box[a + 3], 0.0f});
            g += d * d;
        }
        if (g >= best) continue;
        const std::array<int32_t, 2>& link = nodeLinks_[std::size_t(node)];
        if (link[1] >= 0 || depth > 11) {
            if (g == 0) return 0;
            best = g;
            continue;
        }
        stack.push_back({link[0], depth + 1});
        stack.push_back({node + 1, depth + 1});
    }
    return std::sqrt(best);
}

} // namespace quarn

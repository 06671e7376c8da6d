#include "EngineMeshBuild/Geometry/Tessellation.h"

#include "EngineCore/Math/FloatToInteger.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace quarn::meshbuild {

namespace {

// A position to 1e-5 m, 64-bit so that no coordinate converts out of range.
struct PositionKey {
    int64_t x, y, z;
    bool operator==(const PositionKey&) const = default;
    auto operator<=>(const PositionKey&) const = default;
};

struct EdgeKey {
    PositionKey a, b;
    bool operator==(const EdgeKey&) const = default;
};

struct EdgeKeyHash {
    std::size_t operator()(const EdgeKey& k) const {
        uint64_t h = 0x9E3779B97F4A7C15ull;
        for (int64_t v : {k.a.x, k.a.y, k.a.z, k.b.x, k.b.y, k.b.z}) {
            h ^= uint64_t(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
            h *= 0xBF58476D1CE4E5B9ull;
        }
        return std::size_t(h ^ (h >> 31));
    }
};

std::optional<PositionKey> keyOf(vec3 p) {
    const auto x = roundToInt64(double(p.x * 100000.0f)), y = roundToInt64(double(p.y * 100000.0f)),
               z = roundToInt64(double(p.z * 100000.0f));
    if (!x || !y || !z) return std::nullopt;
    return PositionKey{*x, *y, *z};
}

std::optional<EdgeKey> edgeOf(const std::optional<PositionKey>& p, const std::optional<PositionKey>& q) {
    if (!p || !q) return std::nullopt;
    return *q < *p ? EdgeKey{*q, *p} : EdgeKey{*p, *q};
}

} // namespace

MeshGeometry tessellated(const MeshGeometry& mesh, float maxEdge, int64_t maxTriangles) {
    if (!(maxEdge > 0) || !std::isfinite(maxEdge)) return mesh;
    MeshGeometry out = mesh;
    out.skin.reset();
    const float limit = maxEdge * maxEdge;
    // Keys of every vertex so far; midpoints add theirs as they come.
    std::vector<std::optional<PositionKey>> keys;
    keys.reserve(out.vertices.size());
    for (const MeshVertex& v : out.vertices) keys.push_back(keyOf(v.position));
    std::unordered_map<uint64_t, uint32_t> midpoints;
    auto midpoint = [&](uint32_t a, uint32_t b) {
        const uint64_t key = (uint64_t(std::min(a, b)) << 32) | std::max(a, b);
        auto [it, inserted] = midpoints.try_emplace(key, uint32_t(out.vertices.size()));
        if (!inserted) return it->second;
        const MeshVertex& va = out.vertices[a];
        const MeshVertex& vb = out.vertices[b];
        const vec3 sum = va.normal + vb.normal;
        const float len = length(sum);
        const MeshVertex m((va.position + vb.position) * 0.5f, len < 1e-6f ? va.normal : sum / len,
                           (va.uv + vb.uv) * 0.5f, vec4(0, 0, 0, 0));
        out.appendMidpoint(m, a, b);
        keys.push_back(keyOf(m.position));
        return it->second;
    };
    auto valid = [&](const uint32_t* i) {
        const std::size_t n = out.vertices.size();
        return i[0] < n && i[1] < n && i[2] < n;
    };

    std::unordered_set<EdgeKey, EdgeKeyHash> split;
    std::vector<uint32_t> next;
    for (int round = 0; round < 16; ++round) {
        const std::size_t whole = out.indices.size() / 3 * 3;
        if (int64_t(whole / 3) >= maxTriangles) break;
        split.clear();
        for (std::size_t t = 0; t < whole; t += 3) {
            const uint32_t* i = &out.indices[t];
            if (!valid(i)) continue;
            const vec3 p[3] = {out.vertices[i[0]].position, out.vertices[i[1]].position,
                               out.vertices[i[2]].position};
            const float d[3] = {dot(p[1] - p[0], p[1] - p[0]), dot(p[2] - p[1], p[2] - p[1]),
                                dot(p[0] - p[2], p[0] - p[2])};
            int longest = 0;
            if (d[1] > d[longest]) longest = 1;
            if (d[2] > d[longest]) longest = 2;
            if (!(d[longest] > limit)) continue;
            if (auto e = edgeOf(keys[i[longest]], keys[i[(longest + 1) % 3]])) split.insert(*e);
        }
        if (split.empty()) break;

        next.clear();
        next.reserve(whole * 2);
        auto isSplit = [&](uint32_t a, uint32_t b) {
            const auto e = edgeOf(keys[a], keys[b]);
            return e && split.contains(*e);
        };
        for (std::size_t t = 0; t < whole; t += 3) {
            std::array<uint32_t, 3> c = {out.indices[t], out.indices[t + 1], out.indices[t + 2]};
            if (!valid(c.data())) {
                next.insert(next.end(), c.begin(), c.end());
                continue;
            }
            std::array<bool, 3> s = {isSplit(c[0], c[1]), isSplit(c[1], c[2]), isSplit(c[2], c[0])};
            const int count = int(s[0]) + int(s[1]) + int(s[2]);
            auto rotate = [&] {
                c = {c[1], c[2], c[0]};
                s = {s[1], s[2], s[0]};
            };
            if (count == 0) {
                next.insert(next.end(), c.begin(), c.end());
            } else if (count == 1) {
                while (!s[0]) rotate();
                const uint32_t m = midpoint(c[0], c[1]);
                next.insert(next.end(), {c[0], m, c[2], m, c[1], c[2]});
            } else if (count == 2) {
                while (!(s[0] && s[1])) rotate();
                const uint32_t m01 = midpoint(c[0], c[1]);
                const uint32_t m12 = midpoint(c[1], c[2]);
                next.insert(next.end(), {m01, c[1], m12, c[0], m01, m12, c[0], m12, c[2]});
            } else {
                const uint32_t m01 = midpoint(c[0], c[1]);
                const uint32_t m12 = midpoint(c[1], c[2]);
                const uint32_t m20 = midpoint(c[2], c[0]);
                next.insert(next.end(), {c[0], m01, m20, m01, c[1], m12, m20, m12, c[2], m01, m12, m20});
            }
        }
        // One or two trailing indices stay at the end, as they were.
        next.insert(next.end(), out.indices.begin() + std::ptrdiff_t(whole), out.indices.end());
        std::swap(out.indices, next);
    }
    return out;
}

} // namespace quarn::meshbuild

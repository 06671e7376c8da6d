#include "EngineMeshBuild/Geometry/Tessellation.h"

#include "EngineCore/Math/FloatToInteger.h"
#include "EngineMeshBuild/Geometry/FlatHashMap.h"

#include <algorithm>
#include <array>
#include <optional>

namespace quarn::meshbuild {

namespace {

constexpr uint32_t noPosition = UINT32_MAX;

// A position to 1e-5 m, 64-bit so that no coordinate converts out of range.
std::optional<IntegerTriple> positionKey(vec3 p) {
    const auto x = roundToInt64(double(p.x * 100000.0f)), y = roundToInt64(double(p.y * 100000.0f)),
               z = roundToInt64(double(p.z * 100000.0f));
    if (!x || !y || !z) return std::nullopt;
    return IntegerTriple{*x, *y, *z};
}

// Each distinct position key gets a number, so an edge between two
// positions is one 64-bit pair whichever vertices carry it.
class PositionNumbers {
public:
    explicit PositionNumbers(std::size_t expected) : numbers_(expected) {}

    void reserve(std::size_t more) { numbers_.reserve(more); }

    uint32_t of(vec3 p) {
        const std::optional<IntegerTriple> key = positionKey(p);
        if (!key) return noPosition;
        return *numbers_.tryEmplace(*key, uint32_t(numbers_.size())).first;
    }

private:
    FlatHashMap<IntegerTriple, uint32_t, IntegerTripleHash> numbers_;
};

uint64_t pairOf(uint32_t a, uint32_t b) { return (uint64_t(std::min(a, b)) << 32) | std::max(a, b); }

} // namespace

MeshGeometry tessellated(const MeshGeometry& mesh, float maxEdge, int64_t maxTriangles) {
    if (!(maxEdge > 0) || !std::isfinite(maxEdge)) return mesh;
    MeshGeometry out = mesh;
    out.skin.reset();
    const float limit = maxEdge * maxEdge;
    PositionNumbers numbers(out.vertices.size());
    std::vector<uint32_t> position;
    position.reserve(out.vertices.size());
    for (const MeshVertex& v : out.vertices) position.push_back(numbers.of(v.position));

    FlatHashMap<uint64_t, uint32_t, IntegerHash> midpoints(out.vertices.size());
    auto midpoint = [&](uint32_t a, uint32_t b) {
        auto [made, inserted] = midpoints.tryEmplace(pairOf(a, b), uint32_t(out.vertices.size()));
        if (!inserted) return *made;
        const uint32_t index = *made;
        const MeshVertex& va = out.vertices[a];
        const MeshVertex& vb = out.vertices[b];
        const vec3 sum = va.normal + vb.normal;
        const float len = length(sum);
        const MeshVertex m((va.position + vb.position) * 0.5f, len < 1e-6f ? va.normal : sum / len,
                           (va.uv + vb.uv) * 0.5f, vec4(0, 0, 0, 0));
        out.appendMidpoint(m, a, b);
        position.push_back(numbers.of(m.position));
        return index;
    };
    auto valid = [&](const uint32_t* i) {
        const std::size_t n = out.vertices.size();
        return i[0] < n && i[1] < n && i[2] < n;
    };
    // An edge whose ends both have keys, as a pair of position numbers.
    auto edgeKey = [&](uint32_t a, uint32_t b) -> std::optional<uint64_t> {
        if (position[a] == noPosition || position[b] == noPosition) return std::nullopt;
        return pairOf(position[a], position[b]);
    };

    FlatHashMap<uint64_t, bool, IntegerHash> split;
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
            if (auto e = edgeKey(i[longest], i[(longest + 1) % 3])) split.tryEmplace(*e, true);
        }
        if (split.empty()) break;
        // Each split edge makes a midpoint per pair of vertices along it,
        // usually one, two on a seam.
        midpoints.reserve(split.size());
        numbers.reserve(split.size());

        next.clear();
        next.reserve(whole * 2);
        auto isSplit = [&](uint32_t a, uint32_t b) {
            const auto e = edgeKey(a, b);
            return e && split.find(*e) != nullptr;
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

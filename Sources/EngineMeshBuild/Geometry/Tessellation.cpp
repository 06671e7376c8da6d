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
// positions is one 64-bit pair whichever vertices carry it. A slot holds a
// tag and the number; the keys are kept by number, so the table stays small
// and a probe for a new key rarely reads one.
class PositionNumbers {
public:
    explicit PositionNumbers(std::size_t expected) {
        slots_.assign(capacityFor(expected), 0);
        keys_.reserve(expected);
    }

    void reserve(std::size_t more) {
        const std::size_t capacity = capacityFor(keys_.size() + more);
        if (capacity > slots_.size()) rehash(capacity);
        keys_.reserve(keys_.size() + more);
    }

    /// How many numbers were given, which is also the next one.
    uint32_t size() const { return uint32_t(keys_.size()); }

    /// Numbers the keys in order from size(); false, with some of them
    /// numbered, when one was already numbered or comes twice. Slots are
    /// fetched a few keys ahead, so that their misses overlap.
    bool addNew(const std::vector<IntegerTriple>& keys) {
        reserve(keys.size());
        constexpr std::size_t ahead = 8;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (k + ahead < keys.size()) __builtin_prefetch(&slots_[IntegerTripleHash{}(keys[k + ahead]) & mask], 1);
            const std::size_t hash = IntegerTripleHash{}(keys[k]);
            const uint64_t tag = uint64_t(hash) >> 32 << 32;
            for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
                const uint64_t slot = slots_[i];
                if (slot == 0) {
                    slots_[i] = tag | (uint64_t(keys_.size()) + 1);
                    keys_.push_back(keys[k]);
                    break;
                }
                if ((slot & ~uint64_t(UINT32_MAX)) == tag && keys_[uint32_t(slot) - 1] == keys[k]) return false;
            }
        }
        return true;
    }

    uint32_t of(vec3 p) {
        const std::optional<IntegerTriple> key = positionKey(p);
        if (!key) return noPosition;
        if ((keys_.size() + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
        const std::size_t hash = IntegerTripleHash{}(*key);
        const uint64_t tag = uint64_t(hash) >> 32 << 32;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const uint64_t slot = slots_[i];
            if (slot == 0) {
                slots_[i] = tag | (uint64_t(keys_.size()) + 1);
                keys_.push_back(*key);
                return uint32_t(keys_.size() - 1);
            }
            const uint32_t number = uint32_t(slot) - 1;
            if ((slot & ~uint64_t(UINT32_MAX)) == tag && keys_[number] == *key) return number;
        }
    }

private:
    // Per slot: the key's tag in the high half, its number + 1 in the low
    // half (0 is an empty slot).
    std::vector<uint64_t> slots_;
    std::vector<IntegerTriple> keys_;

    static std::size_t capacityFor(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < expected * 2) capacity *= 2;
        return capacity;
    }

    void rehash(std::size_t capacity) {
        slots_.assign(capacity, 0);
        const std::size_t mask = capacity - 1;
        for (std::size_t number = 0; number < keys_.size(); ++number) {
            const std::size_t hash = IntegerTripleHash{}(keys_[number]);
            std::size_t i = hash & mask;
            while (slots_[i] != 0) i = (i + 1) & mask;
            slots_[i] = (uint64_t(hash) >> 32 << 32) | (uint64_t(number) + 1);
        }
    }
};

uint64_t pairOf(uint32_t a, uint32_t b) { return (uint64_t(std::min(a, b)) << 32) | std::max(a, b); }

// The vertex halfway along an edge: normals averaged (the first one's where
// they cancel), no paint.
MeshVertex midpointOf(const MeshVertex& va, const MeshVertex& vb) {
    const vec3 sum = va.normal + vb.normal;
    const float len = length(sum);
    return MeshVertex((va.position + vb.position) * 0.5f, len < 1e-6f ? va.normal : sum / len,
                      (va.uv + vb.uv) * 0.5f, vec4(0, 0, 0, 0));
}

// Every round's splits found by hashing each edge's pair of position
// numbers and each midpoint's pair of vertices. Serves any mesh, including
// indices that come into range as midpoints are added.
MeshGeometry byPositionPairs(MeshGeometry out, float limit, int64_t maxTriangles) {
    PositionNumbers numbers(out.vertices.size());
    std::vector<uint32_t> position;
    position.reserve(out.vertices.size());
    for (const MeshVertex& v : out.vertices) position.push_back(numbers.of(v.position));

    FlatHashMap<uint64_t, uint32_t, IntegerHash> midpoints(out.vertices.size());
    auto midpoint = [&](uint32_t a, uint32_t b) {
        auto [made, inserted] = midpoints.tryEmplace(pairOf(a, b), uint32_t(out.vertices.size()));
        if (!inserted) return *made;
        const uint32_t index = *made;
        const MeshVertex m = midpointOf(out.vertices[a], out.vertices[b]);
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

constexpr uint32_t noEdge = UINT32_MAX;
constexpr uint32_t noRecord = UINT32_MAX;
constexpr uint8_t noLongEdge = 3;

// The triangle's longest edge (the first of equals) when it is longer than
// the limit, else noLongEdge. The squares are taken lane by lane from the
// array, rounding as dot(q - p, q - p) does: copying whole vectors through
// the stack stalled on store forwarding.
uint8_t longEdgeOf(const vec3* positions, uint32_t a, uint32_t b, uint32_t c, float limit) {
    auto squared = [](const vec3& p, const vec3& q) {
        const float x = q.x - p.x, y = q.y - p.y, z = q.z - p.z;
        return (x * x + y * y) + z * z;
    };
    const vec3 &pa = positions[a], &pb = positions[b], &pc = positions[c];
    const float d0 = squared(pa, pb), d1 = squared(pb, pc), d2 = squared(pc, pa);
    float most = d0;
    uint8_t longest = 0;
    if (d1 > most) {
        most = d1;
        longest = 1;
    }
    if (d2 > most) {
        most = d2;
        longest = 2;
    }
    return most > limit ? longest : noLongEdge;
}

// The same rounds with each triangle carrying the numbers of its three
// edges (edge k joins corners k and k + 1), one number per pair of position
// numbers. A round's midpoints are then found from the edge, and the edges
// it makes are numbered from the new positions alone: each joins a position
// first made in this round, so no older edge can be the same. That holds
// while every midpoint lands on a new position; the first that lands on an
// older one answers nothing, and so does a triangle with an index out of
// range, which may come into range later.
std::optional<MeshGeometry> byCarriedEdges(MeshGeometry out, float limit, int64_t maxTriangles) {
    const std::size_t whole = out.indices.size() / 3 * 3;
    const std::size_t n = out.vertices.size();
    for (std::size_t t = 0; t < whole; ++t)
        if (out.indices[t] >= n) return std::nullopt;
    const std::vector<uint32_t> trailing(out.indices.begin() + std::ptrdiff_t(whole), out.indices.end());
    out.indices.resize(whole);

    PositionNumbers numbers(n);
    std::vector<uint32_t> position;
    std::vector<vec3> positions;
    position.reserve(n);
    positions.reserve(n);
    for (const MeshVertex& v : out.vertices) {
        position.push_back(numbers.of(v.position));
        positions.push_back(v.position);
    }

    std::vector<uint32_t> edges(whole);
    uint32_t edgeCount = 0;
    // Per triangle: its edge to split, found as the triangle is made, while
    // its corners are at hand.
    std::vector<uint8_t> longest(whole / 3);
    for (std::size_t t = 0; t < whole; t += 3)
        longest[t / 3] =
            longEdgeOf(positions.data(), out.indices[t], out.indices[t + 1], out.indices[t + 2], limit);
    {
        FlatHashMap<uint64_t, uint32_t, IntegerHash> first(whole);
        for (std::size_t t = 0; t < whole; t += 3)
            for (std::size_t k = 0; k < 3; ++k) {
                const uint32_t a = position[out.indices[t + k]], b = position[out.indices[t + (k + 1) % 3]];
                if (a == noPosition || b == noPosition) {
                    edges[t + k] = noEdge;
                    continue;
                }
                const auto [id, inserted] = first.tryEmplace(pairOf(a, b), edgeCount);
                edges[t + k] = *id;
                if (inserted) ++edgeCount;
            }
    }

    // Per edge split in the round: its midpoints, one per pair of vertices
    // along it (two on a seam), chained, with the edges from a and from b
    // to each.
    struct Midpoint {
        uint32_t a, b, vertex, next, toA, toB;
    };
    // A midpoint as one triangle sees it: the edges to the ends it named,
    // in its order.
    struct Split {
        uint32_t vertex, toFirst, toSecond;
    };
    // Per position made in the round: the edges made at it towards lower
    // numbers, the first few kept in place (one cache line) and the rest
    // chained.
    struct Incident {
        uint32_t other, edge, next;
    };
    constexpr uint32_t held = 6;
    struct Around {
        uint32_t count = 0, more = noRecord;
        std::array<uint32_t, held> other, edge;
    };
    std::vector<uint8_t> split;
    std::vector<uint32_t> firstMidpoint;
    std::vector<Midpoint> made;
    std::vector<Around> around;
    std::vector<Incident> incident;
    std::vector<uint32_t> next, nextEdges;
    std::vector<uint8_t> nextLongest;
    // The keys of the positions made in the round, numbered from
    // roundStart; checked against all others when the round ends.
    std::vector<IntegerTriple> madeKeys;
    bool landed = true;
    uint32_t roundStart = 0;

    // The number of an edge made in this round, kept at its higher position
    // number, which is one of the round's.
    auto edgeOf = [&](uint32_t a, uint32_t b) {
        const uint32_t pa = position[a], pb = position[b];
        if (pa == noPosition || pb == noPosition) return noEdge;
        const uint32_t lo = std::min(pa, pb);
        Around& at = around[std::max(pa, pb) - roundStart];
        const uint32_t inPlace = std::min(at.count, held);
        for (uint32_t k = 0; k < inPlace; ++k)
            if (at.other[k] == lo) return at.edge[k];
        for (uint32_t r = at.more; r != noRecord; r = incident[r].next)
            if (incident[r].other == lo) return incident[r].edge;
        if (at.count < held) {
            at.other[at.count] = lo;
            at.edge[at.count] = edgeCount;
        } else {
            incident.push_back({lo, edgeCount, at.more});
            at.more = uint32_t(incident.size() - 1);
        }
        ++at.count;
        return edgeCount++;
    };
    auto midpoint = [&](uint32_t a, uint32_t b, uint32_t edge) -> Split {
        for (uint32_t r = firstMidpoint[edge]; r != noRecord; r = made[r].next) {
            const Midpoint& k = made[r];
            if (k.a == a && k.b == b) return {k.vertex, k.toA, k.toB};
            if (k.a == b && k.b == a) return {k.vertex, k.toB, k.toA};
        }
        const uint32_t index = uint32_t(out.vertices.size());
        const MeshVertex m = midpointOf(out.vertices[a], out.vertices[b]);
        out.appendMidpoint(m, a, b);
        positions.push_back(m.position);
        const std::optional<IntegerTriple> key = positionKey(m.position);
        if (!key) {
            landed = false;
            position.push_back(noPosition);
            return {index, noEdge, noEdge};
        }
        // The same position as a midpoint along the same edge (a seam) is
        // the same number; any other repeat is found when the round ends.
        uint32_t number = roundStart + uint32_t(madeKeys.size());
        for (uint32_t r = firstMidpoint[edge]; r != noRecord; r = made[r].next)
            if (madeKeys[position[made[r].vertex] - roundStart] == *key) {
                number = position[made[r].vertex];
                break;
            }
        if (number == roundStart + madeKeys.size()) {
            madeKeys.push_back(*key);
            around.emplace_back();
        }
        position.push_back(number);
        const uint32_t toA = edgeOf(a, index), toB = edgeOf(index, b);
        made.push_back({a, b, index, firstMidpoint[edge], toA, toB});
        firstMidpoint[edge] = uint32_t(made.size() - 1);
        return {index, toA, toB};
    };

    for (int round = 0; round < 16; ++round) {
        const std::size_t count = out.indices.size();
        if (int64_t(count / 3) >= maxTriangles) break;
        split.assign(edgeCount, 0);
        std::size_t splitEdges = 0;
        for (std::size_t t = 0; t < count; t += 3) {
            const uint8_t k = longest[t / 3];
            if (k == noLongEdge) continue;
            const uint32_t e = edges[t + k];
            if (e == noEdge || split[e]) continue;
            split[e] = 1;
            ++splitEdges;
        }
        if (splitEdges == 0) break;
        // Each split edge makes a midpoint per pair of vertices along it,
        // usually one, two on a seam.
        madeKeys.clear();
        madeKeys.reserve(splitEdges);
        around.reserve(splitEdges);
        firstMidpoint.assign(edgeCount, noRecord);
        made.clear();
        around.clear();
        incident.clear();
        roundStart = numbers.size();

        next.clear();
        nextEdges.clear();
        next.reserve(count * 2);
        nextEdges.reserve(count * 2);
        nextLongest.clear();
        nextLongest.reserve(count * 2 / 3);
        // One element at a time: a range insert of three costs a call.
        auto emit = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t ab, uint32_t bc, uint32_t ca) {
            next.push_back(a);
            next.push_back(b);
            next.push_back(c);
            nextEdges.push_back(ab);
            nextEdges.push_back(bc);
            nextEdges.push_back(ca);
            nextLongest.push_back(longEdgeOf(positions.data(), a, b, c, limit));
        };
        for (std::size_t t = 0; t < count && landed; t += 3) {
            std::array<uint32_t, 3> c = {out.indices[t], out.indices[t + 1], out.indices[t + 2]};
            std::array<uint32_t, 3> e = {edges[t], edges[t + 1], edges[t + 2]};
            auto isSplit = [&](uint32_t edge) { return edge != noEdge && split[edge] != 0; };
            std::array<bool, 3> s = {isSplit(e[0]), isSplit(e[1]), isSplit(e[2])};
            const int splits = int(s[0]) + int(s[1]) + int(s[2]);
            auto rotate = [&] {
                c = {c[1], c[2], c[0]};
                e = {e[1], e[2], e[0]};
                s = {s[1], s[2], s[0]};
            };
            if (splits == 0) {
                emit(c[0], c[1], c[2], e[0], e[1], e[2]);
            } else if (splits == 1) {
                while (!s[0]) rotate();
                const Split m = midpoint(c[0], c[1], e[0]);
                if (!landed) break;
                const uint32_t inner = edgeOf(m.vertex, c[2]);
                emit(c[0], m.vertex, c[2], m.toFirst, inner, e[2]);
                emit(m.vertex, c[1], c[2], m.toSecond, e[1], inner);
            } else if (splits == 2) {
                while (!(s[0] && s[1])) rotate();
                const Split m01 = midpoint(c[0], c[1], e[0]);
                const Split m12 = midpoint(c[1], c[2], e[1]);
                if (!landed) break;
                const uint32_t across = edgeOf(m12.vertex, m01.vertex), toM12 = edgeOf(c[0], m12.vertex);
                emit(m01.vertex, c[1], m12.vertex, m01.toSecond, m12.toFirst, across);
                emit(c[0], m01.vertex, m12.vertex, m01.toFirst, across, toM12);
                emit(c[0], m12.vertex, c[2], toM12, m12.toSecond, e[2]);
            } else {
                const Split m01 = midpoint(c[0], c[1], e[0]);
                const Split m12 = midpoint(c[1], c[2], e[1]);
                const Split m20 = midpoint(c[2], c[0], e[2]);
                if (!landed) break;
                const uint32_t a = edgeOf(m01.vertex, m20.vertex), b = edgeOf(m12.vertex, m01.vertex),
                               d = edgeOf(m20.vertex, m12.vertex);
                emit(c[0], m01.vertex, m20.vertex, m01.toFirst, a, m20.toSecond);
                emit(m01.vertex, c[1], m12.vertex, m01.toSecond, m12.toFirst, b);
                emit(m20.vertex, m12.vertex, c[2], d, m12.toSecond, m20.toFirst);
                emit(m01.vertex, m12.vertex, m20.vertex, b, d, a);
            }
        }
        if (!landed || !numbers.addNew(madeKeys)) return std::nullopt;
        std::swap(out.indices, next);
        std::swap(edges, nextEdges);
        std::swap(longest, nextLongest);
    }
    // One or two trailing indices stay at the end, as they were.
    out.indices.insert(out.indices.end(), trailing.begin(), trailing.end());
    return out;
}

} // namespace

MeshGeometry tessellated(const MeshGeometry& mesh, float maxEdge, int64_t maxTriangles) {
    if (!(maxEdge > 0) || !std::isfinite(maxEdge)) return mesh;
    MeshGeometry out = mesh;
    out.skin.reset();
    const float limit = maxEdge * maxEdge;
    if (std::optional<MeshGeometry> carried = byCarriedEdges(out, limit, maxTriangles)) return std::move(*carried);
    return byPositionPairs(std::move(out), limit, maxTriangles);
}

} // namespace quarn::meshbuild

#include "EngineMeshBuild/Geometry/MeshDeform.h"

#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Text/FloatText.h"
#include "EngineMeshBuild/Geometry/FlatHashMap.h"
#include "EngineMeshBuild/Geometry/MeshDeformNoise.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarn::meshbuild {

namespace {

constexpr float deformRadiansPerDegree = 3.1415925f / 180.0f;
constexpr float sharpDeformAngle = 40;

bool isNumber(float value) { return std::isfinite(value); }

bool validTaper(const vec2& t) { return isNumber(t.x) && isNumber(t.y) && t.x >= 0 && t.y >= 0; }
bool validBend(const MeshBuildDeform::Bend& b) { return b.axis != MeshBuildAxis::y && isNumber(b.degrees); }
bool validNoise(const MeshBuildDeform::Noise& n) { return isNumber(n.amount) && isNumber(n.scale) && n.scale > 0; }
bool isEmpty(const MeshBuildDeform& d) { return !d.taper && !d.bend && !d.twist && !d.noise; }

// The weld grid: cells of 0.00002 m keyed by 64-bit coordinates, each
// listing the groups made in it through a chain of group indices. A slot
// holds only a tag and the cell's first group, whose cell key is kept per
// group, so the table stays small enough to stay in cache.
class WeldGrid {
public:
    static constexpr float cell = 0.00002f;
    static constexpr float reach = 0.00001f;
    static constexpr uint32_t noGroup = UINT32_MAX;
    using Key = IntegerTriple;

    explicit WeldGrid(std::size_t expected) {
        // Every vertex makes at most one group, so the table never fills
        // past half and never grows.
        std::size_t slots = 16;
        while (slots < expected * 2) slots *= 2;
        slots_.assign(slots, 0);
        std::size_t bits = 1024;
        while (bits < expected * 16) bits *= 2;
        occupied_.assign(bits / 64, 0);
        units_.assign(bits / 64, 0);
        unitShift_ = bitShift_ = 64 - unsigned(std::countr_zero(bits));
        slotShift_ = 64 - unsigned(std::countr_zero(slots));
        // Groups number below the vertex count: sized once, not per group,
        // and left unset, as a group's entries are written when it heads a
        // cell, before any read.
        cellKeys_ = std::make_unique_for_overwrite<CellKey[]>(expected);
        tails_ = std::make_unique_for_overwrite<uint32_t[]>(expected);
    }

    static std::optional<Key> cellOf(vec3 p) {
        const auto x = floorToInt64(p.x / cell), y = floorToInt64(p.y / cell), z = floorToInt64(p.z / cell);
        if (!x || !y || !z) return std::nullopt;
        return Key{*x, *y, *z};
    }

    /// The cells of `p` and of the corners of its reach, as cellOf gives
    /// them; false when `p` is not finite or any of them has none.
    static bool reachOf(vec3 p, Key& home, Key& lo, Key& hi) {
#if defined(__SSE2__)
        // Within 2^31 cells of the origin each floor comes from one
        // truncation in a lane, from the same quotients; a coordinate that
        // is not finite fails the bounds and takes the scalar path.
        const __m128 at = _mm_set_ps(0.0f, p.z, p.y, p.x), r = _mm_set1_ps(reach), c = _mm_set1_ps(cell);
        const __m128 qh = _mm_div_ps(at, c), ql = _mm_div_ps(_mm_sub_ps(at, r), c), qu = _mm_div_ps(_mm_add_ps(at, r), c);
        const __m128 bound = _mm_set1_ps(2147483648.0f);
        const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(ql, bound), _mm_cmpgt_ps(ql, _mm_sub_ps(_mm_setzero_ps(), bound))),
                                         _mm_cmplt_ps(qu, bound));
        if (_mm_movemask_ps(inside) == 0xF) {
            // lo <= home <= hi lane by lane, so the bounds on lo and hi hold for home.
            auto floors = [](__m128 q) {
                const __m128i t = _mm_cvttps_epi32(q);
                const __m128i over = _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), q));
                alignas(16) int32_t out[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi32(t, over));
                return Key{out[0], out[1], out[2]};
            };
            home = floors(qh);
            lo = floors(ql);
            hi = floors(qu);
            return true;
        }
#endif
        if (!isFinite(p)) return false;
        const auto h = cellOf(p), l = cellOf(p - vec3(reach)), u = cellOf(p + vec3(reach));
        if (!h || !l || !u) return false;
        home = *h;
        lo = *l;
        hi = *u;
        return true;
    }

    /// False when no group was made in any cell from `lo` to `hi`; true
    /// when one may have been. Units of 16 cells per axis share a bit: a
    /// reach spans two cells per axis, so most searches ask one bit and
    /// nearly all the rest two.
    bool mayHold(const Key& lo, const Key& hi) const {
        const int64_t x0 = lo.x >> 4, y0 = lo.y >> 4, z0 = lo.z >> 4, x1 = hi.x >> 4, y1 = hi.y >> 4, z1 = hi.z >> 4;
        if (x0 == x1 && y0 == y1 && z0 == z1) return testUnit(x0, y0, z0);
        for (int64_t x = x0; x <= x1; ++x)
            for (int64_t y = y0; y <= y1; ++y)
                for (int64_t z = z0; z <= z1; ++z)
                    if (testUnit(x, y, z)) return true;
        return false;
    }

    /// The first group made in the cell, or none.
    uint32_t first(const Key& key) const {
        const uint64_t hash = cellHash(key);
        // Most cells searched hold nothing: a small bit table answers those
        // without a probe into the larger table.
        const std::size_t bit = std::size_t(hash >> bitShift_);
        if (!(occupied_[bit / 64] >> (bit % 64) & 1)) return noGroup;
        const uint32_t tag = uint32_t(hash);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = std::size_t(hash >> slotShift_);; i = (i + 1) & mask) {
            const uint64_t slot = slots_[i];
            if (slot == 0) return noGroup;
            const uint32_t head = uint32_t(slot) - 1;
            if (uint32_t(slot >> 32) == tag && cellKeys_[head].is(key)) return head;
        }
    }

    /// Registers `group`, the next group made, in the cell `key`.
    void add(const Key& key, uint32_t group, std::vector<uint32_t>& nextInCell) {
        const uint64_t hash = cellHash(key);
        const std::size_t bit = std::size_t(hash >> bitShift_);
        occupied_[bit / 64] |= uint64_t(1) << (bit % 64);
        const std::size_t unit = unitBit(key.x >> 4, key.y >> 4, key.z >> 4);
        units_[unit / 64] |= uint64_t(1) << (unit % 64);
        const uint32_t tag = uint32_t(hash);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = std::size_t(hash >> slotShift_);; i = (i + 1) & mask) {
            const uint64_t slot = slots_[i];
            if (slot == 0) {
                slots_[i] = uint64_t(tag) << 32 | (uint64_t(group) + 1);
                cellKeys_[group] = {key.x, key.y, key.z};
                tails_[group] = group;
                return;
            }
            const uint32_t head = uint32_t(slot) - 1;
            if (uint32_t(slot >> 32) == tag && cellKeys_[head].is(key)) {
                nextInCell[tails_[head]] = group;
                tails_[head] = group;
                return;
            }
        }
    }

private:
    // Units take the high bits of a sum of the coordinates' products: a
    // lighter hash than the cells', and summed, not xored, so that a unit
    // and its mirror image through the origin part.
    static constexpr uint64_t hashX = 0x9E3779B97F4A7C15ull, hashY = 0xC2B2AE3D27D4EB4Full, hashZ = 0x165667B19E3779F9ull;
    std::size_t unitBit(int64_t x, int64_t y, int64_t z) const {
        return std::size_t((uint64_t(x) * hashX + uint64_t(y) * hashY + uint64_t(z) * hashZ) >> unitShift_);
    }
    bool testUnit(int64_t x, int64_t y, int64_t z) const {
        const std::size_t bit = unitBit(x, y, z);
        return units_[bit / 64] >> (bit % 64) & 1;
    }

    // Cells take the same form of hash with other factors: the high bits
    // pick the slot and the bit, the low half is the tag.
    static uint64_t cellHash(const Key& k) {
        return uint64_t(k.x) * 0xD6E8FEB86659FD93ull + uint64_t(k.y) * 0xA0761D6478BD642Full + uint64_t(k.z) * 0xE7037ED1A0B428DBull;
    }

    // Per slot: the tag in the high half, the cell's first group + 1 in the
    // low half (0 is an empty slot).
    std::vector<uint64_t> slots_;
    // Per group that heads a cell: the cell's key and its last group.
    struct CellKey {
        int64_t x, y, z;
        bool is(const Key& k) const { return x == k.x && y == k.y && z == k.z; }
    };
    std::unique_ptr<CellKey[]> cellKeys_;
    std::unique_ptr<uint32_t[]> tails_;
    std::vector<uint64_t> occupied_;
    // The same for units of 16 cells per axis.
    std::vector<uint64_t> units_;
    unsigned unitShift_ = 0, bitShift_ = 0, slotShift_ = 0;
};

bool validTriangle(const MeshGeometry& mesh, std::size_t t) {
    const std::size_t n = mesh.vertices.size();
    return mesh.indices[t] < n && mesh.indices[t + 1] < n && mesh.indices[t + 2] < n;
}

float lengthSquared(vec3 v) { return dot(v, v); }

// Formats the noise-lumps warning with the C locale's decimal point.
std::string lumpsWarning(float scale, float finest) {
    return posixFormatted(
        "noise lumps of %g m are finer than the %d-triangle budget lets this part show (about %.2g m); "
        "they were smoothed away: use a larger noise scale, a smaller part, or a look's normal map "
        "(bark, stone) for fine relief",
        double(scale), int(maxDeformTriangles), double(finest));
}

void taper(MeshGeometry& mesh, vec2 t) {
    const Bounds b = mesh.bounds();
    const float height = 2 * b.halfExtent.y;
    if (!(height > 0)) return;
    const vec3 c = b.center;
    const float minY = c.y - b.halfExtent.y;
    for (MeshVertex& v : mesh.vertices) {
        vec3& p = v.position;
        const float f = (p.y - minY) / height;
        p.x = c.x + (p.x - c.x) * (1 + (t.x - 1) * f);
        p.z = c.z + (p.z - c.z) * (1 + (t.y - 1) * f);
    }
}

void twist(MeshGeometry& mesh, float degrees) {
    const Bounds b = mesh.bounds();
    const float height = 2 * b.halfExtent.y;
    if (degrees == 0 || !(height > 0)) return;
    const float a = degrees * deformRadiansPerDegree;
    const vec3 c = b.center;
    const float minY = c.y - b.halfExtent.y;
    for (MeshVertex& v : mesh.vertices) {
        vec3& p = v.position;
        const float theta = a * (p.y - minY) / height;
        const float dx = p.x - c.x, dz = p.z - c.z;
        const float cs = std::cos(theta), sn = std::sin(theta);
        p.x = c.x + cs * dx + sn * dz;
        p.z = c.z - sn * dx + cs * dz;
    }
}

void bend(MeshGeometry& mesh, const MeshBuildDeform::Bend& bend) {
    const Bounds b = mesh.bounds();
    const float height = 2 * b.halfExtent.y;
    const float a = bend.degrees * deformRadiansPerDegree;
    if (!(height > 0) || !(std::fabs(a) > 0.000001f)) return;
    const float rho = height / a;
    const int axis = axisIndex(bend.axis);
    const float k = b.center[axis];
    const float minY = b.center.y - b.halfExtent.y;
    for (MeshVertex& v : mesh.vertices) {
        vec3& p = v.position;
        const float theta = a * (p.y - minY) / height;
        const float d = p[axis] - k;
        p[axis] = k + rho - std::cos(theta) * (rho - d);
        p.y = minY + std::sin(theta) * (rho - d);
    }
}

} // namespace

std::vector<std::string> deformWarnings(const MeshBuildPart& part) {
    std::vector<std::string> out;
    const std::vector<MeshBuildDeform> none;
    const std::vector<MeshBuildDeform>& entries = part.deform ? *part.deform : none;
    if (!entries.empty() && part.shape == MeshBuildShape::group)
        out.push_back("a group has no mesh to deform; its deform is ignored");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MeshBuildDeform& d = entries[i];
        const std::string label = entries.size() == 1 ? "deform" : "deform " + std::to_string(i + 1);
        if (d.taper && !validTaper(*d.taper))
            out.push_back(label + ": taper must be two scales \u2265 0 ([x, z], 1 = unchanged); it was ignored");
        if (isEmpty(d)) {
            out.push_back(label + " has none of taper, bend, twist or noise; it does nothing");
            continue;
        }
        if (d.bend && d.bend->axis == MeshBuildAxis::y)
            out.push_back(label + ": bend axis must be x or z (the way the top leans); it was ignored");
        if (d.bend && !isNumber(d.bend->degrees)) out.push_back(label + ": bend degrees must be a number; it was ignored");
        if (d.twist && !isNumber(*d.twist)) out.push_back(label + ": twist must be a number of degrees; it was ignored");
        if (d.noise && !validNoise(*d.noise))
            out.push_back(label + ": noise needs an amount (m) and a scale > 0 (m); it was ignored");
    }
    if (part.subdivide) {
        if (entries.empty())
            out.push_back("subdivide only matters with deform (it splits the mesh so it can bend); it is ignored");
        if (*part.subdivide < subdivideMin || *part.subdivide > subdivideMax)
            out.push_back("subdivide must be 0...6; " +
                          std::to_string(std::clamp(*part.subdivide, subdivideMin, subdivideMax)) + " was used");
    }
    return out;
}

MeshGeometry deformed(const MeshBuildPart& part, MeshGeometry mesh, std::vector<std::string>& warnings) {
    std::vector<const MeshBuildDeform*> active;
    if (part.deform)
        for (const MeshBuildDeform& d : *part.deform)
            if (!isEmpty(d)) active.push_back(&d);
    if (active.empty() || mesh.vertices.empty()) return mesh;

    const VertexGroups groups = weldGroups(mesh);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::span<const uint32_t> members = groups[g];
        for (std::size_t m = 1; m < members.size(); ++m)
            mesh.vertices[members[m]].position = mesh.vertices[members[0]].position;
    }

    if (!(part.subdivide && *part.subdivide < 1)) {
        const int64_t level = std::min(part.subdivide.value_or(defaultSubdivide), subdivideMax);
        const vec3 size = mesh.bounds().halfExtent * 2.0f;
        float edge = std::max({size.x, size.y, size.z}) / float(int64_t(1) << (level + 1));
        for (const MeshBuildDeform* d : active)
            if (d->noise && isNumber(d->noise->scale) && d->noise->scale > 0) edge = std::min(edge, d->noise->scale / 3);
        if (edge > 0) subdivide(mesh, edge, maxDeformTriangles);
    }

    const float finest = 2 * typicalEdge(mesh);
    std::optional<float> largest;
    for (const MeshBuildDeform* d : active)
        if (d->noise && validNoise(*d->noise) && d->noise->amount != 0)
            largest = std::max(largest.value_or(d->noise->scale), d->noise->scale);
    if (largest && 0.75f * finest > *largest) warnings.push_back(lumpsWarning(*largest, finest));

    bool moved = false;
    for (const MeshBuildDeform* d : active) {
        if (d->taper && validTaper(*d->taper)) {
            taper(mesh, *d->taper);
            moved = true;
        }
        if (d->twist && isNumber(*d->twist)) {
            twist(mesh, *d->twist);
            moved = true;
        }
        if (d->bend && validBend(*d->bend)) {
            bend(mesh, *d->bend);
            moved = true;
        }
        if (d->noise && validNoise(*d->noise)) {
            if (moved) refreshNormals(mesh, sharpDeformAngle);
            displace(mesh, *d->noise, finest);
            moved = true;
        }
    }
    refreshNormals(mesh, sharpDeformAngle);
    return mesh;
}

VertexGroups weldGroups(const MeshGeometry& mesh) {
    const std::size_t n = mesh.vertices.size();
    std::vector<uint32_t> groupOf(n);
    std::vector<uint32_t> firstVertex;
    std::vector<uint32_t> nextInCell;
    firstVertex.reserve(n);
    nextInCell.reserve(n);
    WeldGrid grid(n);
    for (std::size_t v = 0; v < n; ++v) {
        const vec3 p = mesh.vertices[v].position;
        uint32_t found = WeldGrid::noGroup;
        WeldGrid::Key home, lo, hi;
        const bool inGrid = WeldGrid::reachOf(p, home, lo, hi);
        if (inGrid && grid.mayHold(lo, hi)) {
            for (int64_t x = lo.x; x <= hi.x && found == WeldGrid::noGroup; ++x)
                for (int64_t y = lo.y; y <= hi.y && found == WeldGrid::noGroup; ++y)
                    for (int64_t z = lo.z; z <= hi.z && found == WeldGrid::noGroup; ++z)
                        for (uint32_t g = grid.first({x, y, z}); g != WeldGrid::noGroup; g = nextInCell[g])
                            if (length(mesh.vertices[firstVertex[g]].position - p) <= WeldGrid::reach) {
                                found = g;
                                break;
                            }
        }
        if (found == WeldGrid::noGroup) {
            found = uint32_t(firstVertex.size());
            firstVertex.push_back(uint32_t(v));
            nextInCell.push_back(WeldGrid::noGroup);
            // Only a vertex whose whole reach has cells joins the grid.
            if (inGrid) grid.add(home, found, nextInCell);
        }
        groupOf[v] = found;
    }
    VertexGroups out;
    out.offsets.assign(firstVertex.size() + 1, 0);
    for (uint32_t g : groupOf) ++out.offsets[g + 1];
    for (std::size_t g = 0; g < firstVertex.size(); ++g) out.offsets[g + 1] += out.offsets[g];
    out.members.resize(n);
    std::vector<uint32_t> fill(out.offsets.begin(), out.offsets.end() - 1);
    for (std::size_t v = 0; v < n; ++v) out.members[fill[groupOf[v]]++] = uint32_t(v);
    return out;
}

float typicalEdge(const MeshGeometry& mesh) {
    float sum = 0;
    std::size_t count = 0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        if (!validTriangle(mesh, t)) continue;
        const vec3 a = mesh.vertices[mesh.indices[t]].position, b = mesh.vertices[mesh.indices[t + 1]].position,
                   c = mesh.vertices[mesh.indices[t + 2]].position;
        sum += std::max({length(b - a), length(c - b), length(a - c)});
        ++count;
    }
    return count == 0 ? 0.0f : sum / float(count);
}

void subdivide(MeshGeometry& mesh, float maxEdge, int64_t maxTriangles) {
    if (!(maxEdge > 0) || !std::isfinite(maxEdge)) return;
    const float limit = maxEdge * maxEdge;
    auto isLong = [&](uint32_t a, uint32_t b) {
        return lengthSquared(mesh.vertices[b].position - mesh.vertices[a].position) > limit;
    };
    for (int pass = 0; pass < 12; ++pass) {
        const std::size_t whole = mesh.indices.size() / 3 * 3;
        int64_t longEdges = 0;
        for (std::size_t t = 0; t < whole; t += 3) {
            if (!validTriangle(mesh, t)) continue;
            const uint32_t* i = &mesh.indices[t];
            longEdges += int64_t(isLong(i[0], i[1])) + int64_t(isLong(i[1], i[2])) + int64_t(isLong(i[2], i[0]));
        }
        if (longEdges == 0 || int64_t(whole / 3) + longEdges > maxTriangles) return;

        FlatHashMap<uint64_t, uint32_t, IntegerHash> midpoints{std::size_t(longEdges)};
        auto midpoint = [&](uint32_t a, uint32_t b) {
            const uint64_t key = (uint64_t(std::min(a, b)) << 32) | std::max(a, b);
            auto [made, inserted] = midpoints.tryEmplace(key, uint32_t(mesh.vertices.size()));
            if (!inserted) return *made;
            const uint32_t index = *made;
            const MeshVertex& va = mesh.vertices[a];
            const MeshVertex& vb = mesh.vertices[b];
            const vec3 sum = va.normal + vb.normal;
            const float len = length(sum);
            const MeshVertex m((va.position + vb.position) * 0.5f, len > 1e-9f ? sum / len : va.normal,
                               (va.uv + vb.uv) * 0.5f, vec4(0, 0, 0, 0));
            mesh.appendMidpoint(m, a, b);
            return index;
        };
        std::vector<uint32_t> out;
        out.reserve(whole + std::size_t(longEdges) * 3);
        for (std::size_t t = 0; t < whole; t += 3) {
            const uint32_t i0 = mesh.indices[t], i1 = mesh.indices[t + 1], i2 = mesh.indices[t + 2];
            if (!validTriangle(mesh, t)) {
                out.insert(out.end(), {i0, i1, i2});
                continue;
            }
            const bool l0 = isLong(i0, i1), l1 = isLong(i1, i2), l2 = isLong(i2, i0);
            const int count = int(l0) + int(l1) + int(l2);
            if (count == 0) {
                out.insert(out.end(), {i0, i1, i2});
            } else if (count == 1) {
                const auto [e, f, h] = l0 ? std::array{i0, i1, i2} : l1 ? std::array{i1, i2, i0} : std::array{i2, i0, i1};
                const uint32_t g = midpoint(e, f);
                out.insert(out.end(), {e, g, h, g, f, h});
            } else if (count == 2) {
                const auto [e, f, h] = !l2 ? std::array{i0, i1, i2} : !l0 ? std::array{i1, i2, i0} : std::array{i2, i0, i1};
                const uint32_t g = midpoint(e, f);
                const uint32_t i = midpoint(f, h);
                out.insert(out.end(), {g, f, i, e, g, i, e, i, h});
            } else {
                const uint32_t a = midpoint(i0, i1), b = midpoint(i1, i2), c = midpoint(i2, i0);
                out.insert(out.end(), {i0, a, c, a, i1, b, c, b, i2, a, b, c});
            }
        }
        mesh.indices = std::move(out);
    }
}

void displace(MeshGeometry& mesh, const MeshBuildDeform::Noise& noise, float finest) {
    const VertexGroups groups = weldGroups(mesh);
    if (groups.size() == 0) return;
    auto mix = [](uint32_t h) {
        h ^= h >> 13;
        h *= 0x5BD1E995u;
        return h ^ (h >> 15);
    };
    const uint32_t s = uint32_t(uint64_t(noise.seed));
    const uint32_t g = s * 0x9E3779B9u;
    const vec3 offset = vec3(float(mix(g ^ 0x5CDADA9Cu) % 1000u), float(mix(g ^ 0xCC55E6F3u) % 1000u),
                             float(mix(g ^ 0x3CCF68CAu) % 1000u)) *
                        0.137f;
    for (std::size_t group = 0; group < groups.size(); ++group) {
        const std::span<const uint32_t> members = groups[group];
        vec3 n(0, 0, 0);
        for (uint32_t m : members) n += mesh.vertices[m].normal;
        const float len = length(n);
        if (!(len > 1e-9f)) continue;
        const vec3 p = mesh.vertices[members[0]].position;
        // Off the lattice the noise has no value: the group stays.
        const std::optional<float> v = MeshDeformNoise::fbm(offset + p / noise.scale, s, finest / noise.scale);
        if (!v) continue;
        const vec3 moved = p + (n / len) * noise.amount * *v;
        for (uint32_t m : members) mesh.vertices[m].position = moved;
    }
}

namespace {

// Groups up to this size compare every pair of members directly.
constexpr std::size_t smallWeldGroup = 8;

// The members of one weld group by their old normal: members of one normal
// take the same sum, so a group costs its members once plus a test per pair
// of distinct normals (a pole of a hundred copies sharing one normal is one
// class, not ten thousand tests).
struct NormalClasses {
    std::vector<uint32_t> order;
    std::vector<std::size_t> starts;
    std::vector<vec3> sums;
    std::vector<vec3> normals;
};

// Whether every pair of the group's old normals passes the test, shown by
// their box: for normals within r of the box's centre m, each dot product is
// at least |m|^2 - 2|m|r - r^2. The margin covers the rounding of the dot
// products that the pairwise test would compute.
[[gnu::noinline]] bool allPass(const MeshGeometry& mesh, std::span<const uint32_t> members, float limit) {
    vec3 lo(std::numeric_limits<float>::infinity()), hi(-std::numeric_limits<float>::infinity());
    for (uint32_t m : members) {
        const vec3 n = mesh.vertices[m].normal;
        if (!isFinite(n)) return false;
        lo = min(lo, n);
        hi = max(hi, n);
    }
    const vec3 centre = (lo + hi) * 0.5f;
    const double r = double(length(hi - lo)) * 0.5, c = double(length(centre));
    return c * c - 2 * c * r - r * r >= double(limit) + 1e-4 + 1e-6 * (c + r) * (c + r);
}

bool sameBits(vec3 a, vec3 b) { return std::memcmp(&a, &b, sizeof(vec3)) == 0; }

// Out of line: a rare path that would crowd the main loop.
[[gnu::noinline]] void smoothAmongClasses(const MeshGeometry& mesh, std::span<const uint32_t> members, const std::vector<vec3>& acc,
                        float limit, NormalClasses& c, std::vector<vec3>& fresh) {
    auto normalOf = [&](uint32_t v) { return mesh.vertices[v].normal; };
    auto key = [&](uint32_t v) {
        const vec3 n = normalOf(v);
        std::array<uint32_t, 3> bits;
        std::memcpy(bits.data(), &n, sizeof bits);
        return bits;
    };
    c.order.assign(members.begin(), members.end());
    // Stable, so each class sums its members in the group's order.
    std::stable_sort(c.order.begin(), c.order.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    c.starts.clear();
    c.sums.clear();
    for (std::size_t i = 0; i < c.order.size(); ++i) {
        if (i == 0 || !sameBits(normalOf(c.order[i]), normalOf(c.order[i - 1]))) {
            c.starts.push_back(i);
            c.sums.push_back(vec3(0, 0, 0));
        }
        c.sums.back() += acc[c.order[i]];
    }
    c.starts.push_back(c.order.size());
    const std::size_t classCount = c.sums.size();
    c.normals.resize(classCount);
    for (std::size_t k = 0; k < classCount; ++k) c.normals[k] = normalOf(c.order[c.starts[k]]);
    // Every class adds up the classes it takes in one order, so copies that
    // take the same classes get the very same normal (no shading seam).
    for (std::size_t k = 0; k < classCount; ++k) {
        const vec3 old = c.normals[k];
        // A normal that fails its own test (zero, or not finite) takes only
        // its own corner from its class.
        const bool ownClass = dot(old, old) >= limit;
        vec3 taken(0, 0, 0);
        for (std::size_t j = 0; j < classCount; ++j)
            if (j != k ? dot(old, c.normals[j]) >= limit : ownClass) taken += c.sums[j];
        for (std::size_t i = c.starts[k]; i < c.starts[k + 1]; ++i) {
            const uint32_t m = c.order[i];
            const vec3 sum = ownClass ? taken : taken + acc[m];
            const float len = length(sum);
            if (len > 1e-12f) fresh[m] = sum / len;
        }
    }
}

} // namespace

namespace {

// Four floats at once; each lane does the scalar operations in the same
// order, so it keeps the scalar result's bits.
using CornerLanes = float __attribute__((vector_size(16)));
using CornerMask = int32_t __attribute__((vector_size(16)));

CornerLanes splat(float s) { return CornerLanes{s, s, s, s}; }
CornerLanes select(CornerMask mask, CornerLanes a, CornerLanes b) {
    return CornerLanes((CornerMask(a) & mask) | (CornerMask(b) & ~mask));
}
CornerLanes sqrtLanes(CornerLanes x) {
#if defined(__SSE2__)
    return CornerLanes(_mm_sqrt_ps(__m128(x)));
#else
    return CornerLanes{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
#endif
}

// Four 3-vectors as three lanes of components.
struct CornerVectors {
    CornerLanes x, y, z;

    static CornerVectors of(const vec3& a, const vec3& b, const vec3& c, const vec3& d) {
        return {CornerLanes{a.x, b.x, c.x, d.x}, CornerLanes{a.y, b.y, c.y, d.y}, CornerLanes{a.z, b.z, c.z, d.z}};
    }
    vec3 at(std::size_t i) const { return {x[i], y[i], z[i]}; }
    CornerVectors operator-(const CornerVectors& b) const { return {x - b.x, y - b.y, z - b.z}; }
    CornerVectors operator-() const { return {-x, -y, -z}; }
};

CornerLanes dot(const CornerVectors& a, const CornerVectors& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
CornerVectors cross(const CornerVectors& a, const CornerVectors& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The cosine of the angle between two edges leaving a corner, from their
// lengths; 1 (no angle) where an edge has no length.
CornerLanes cornerCosines(const CornerVectors& u, CornerLanes lu, const CornerVectors& v, CornerLanes lv) {
    const CornerLanes lengths = lu * lv;
    const CornerLanes q = dot(u, v) / select(lengths == 0, splat(1), lengths);
    // As std::clamp: a NaN passes through.
    const CornerLanes clamped = select(q < splat(-1), splat(-1), select(splat(1) < q, splat(1), q));
    return select(lengths == 0, splat(1), clamped);
}

// Each vertex's face normals weighted by its corner's angle. Four triangles
// at a time share the face and corner arithmetic (the same operations in the
// same order as one at a time); a block's arc cosines then run back to back,
// and its sums follow per corner, in triangle order.
[[gnu::noinline]] std::vector<vec3> cornerNormals(const MeshGeometry& mesh) {
    const std::size_t n = mesh.vertices.size();
    std::vector<vec3> acc(n, vec3(0, 0, 0));
    if (n == 0) return acc;
    // Positions packed, and plain pointers, so that the writes to `acc`
    // cannot be taken to change the mesh being read.
    std::vector<vec3> positions(n);
    for (std::size_t v = 0; v < n; ++v) positions[v] = mesh.vertices[v].position;
    const vec3* position = positions.data();
    const uint32_t* index = mesh.indices.data();
    const std::size_t triangles = mesh.indices.size() / 3;
    vec3* out = acc.data();
    constexpr std::size_t block = 128;
    // Per triangle of the block: its unit normal, whether it counts, and
    // the cosines (then angles) of its corners, A, B and C in runs.
    alignas(16) float unitX[block], unitY[block], unitZ[block], angles[3 * block];
    bool counts[block];
    for (std::size_t start = 0; start < triangles; start += block) {
        const std::size_t size = std::min(block, triangles - start);
        for (std::size_t k = 0; k < size; k += 4) {
            uint32_t corner[12];
            CornerMask inside{};
            for (std::size_t j = 0; j < 4; ++j) {
                const uint32_t* t = index + 3 * std::min(start + k + j, triangles - 1);
                const bool in = t[0] < n && t[1] < n && t[2] < n;
                inside[j] = in ? -1 : 0;
                for (std::size_t i = 0; i < 3; ++i) corner[3 * j + i] = in ? t[i] : 0;
            }
            auto lanes = [&](std::size_t i) {
                const vec3 p0 = position[corner[i]], p1 = position[corner[i + 3]], p2 = position[corner[i + 6]],
                           p3 = position[corner[i + 9]];
                return CornerVectors::of(p0, p1, p2, p3);
            };
            const CornerVectors pa = lanes(0), pb = lanes(1), pc = lanes(2);
            const CornerVectors face = cross(pb - pa, pc - pa);
            const CornerLanes len = sqrtLanes(dot(face, face));
            const CornerMask whole = (len > splat(1e-14f)) & inside;
            const CornerLanes safe = select(whole, len, splat(1));
            const CornerVectors ab = pb - pa, bc = pc - pb, ca = pa - pc;
            const CornerLanes lab = sqrtLanes(dot(ab, ab)), lbc = sqrtLanes(dot(bc, bc)), lca = sqrtLanes(dot(ca, ca));
            // A triangle that does not count takes no arc cosine worth keeping.
            const CornerLanes cosA = select(whole, cornerCosines(ab, lab, -ca, lca), splat(1)),
                              cosB = select(whole, cornerCosines(bc, lbc, -ab, lab), splat(1)),
                              cosC = select(whole, cornerCosines(ca, lca, -bc, lbc), splat(1));
            const CornerLanes ux = face.x / safe, uy = face.y / safe, uz = face.z / safe;
            std::memcpy(unitX + k, &ux, sizeof ux);
            std::memcpy(unitY + k, &uy, sizeof uy);
            std::memcpy(unitZ + k, &uz, sizeof uz);
            std::memcpy(angles + k, &cosA, sizeof cosA);
            std::memcpy(angles + block + k, &cosB, sizeof cosB);
            std::memcpy(angles + 2 * block + k, &cosC, sizeof cosC);
            for (std::size_t j = 0; j < 4; ++j) counts[k + j] = whole[j] != 0;
        }
        for (std::size_t i = 0; i < 3 * block; ++i)
            if (i % block < size) angles[i] = std::acos(angles[i]);
        for (std::size_t k = 0; k < size; ++k) {
            if (!counts[k]) continue;
            const uint32_t* t = index + 3 * (start + k);
            const vec3 u(unitX[k], unitY[k], unitZ[k]);
            out[t[0]] += u * angles[k];
            out[t[1]] += u * angles[block + k];
            out[t[2]] += u * angles[2 * block + k];
        }
    }
    return acc;
}

} // namespace

namespace {

// The new normals of a group of more than one member into `fresh`; a member
// whose sum has no length keeps what `fresh` holds.
void smoothGroup(const MeshGeometry& mesh, std::span<const uint32_t> members, const std::vector<vec3>& acc, float limit,
                 NormalClasses& classes, std::vector<vec3>& fresh) {
    if (members.size() <= smallWeldGroup) {
        for (uint32_t m : members) {
            const vec3 old = mesh.vertices[m].normal;
            vec3 sum(0, 0, 0);
            for (uint32_t l : members)
                if (l == m || dot(old, mesh.vertices[l].normal) >= limit) sum += acc[l];
            const float len = length(sum);
            if (len > 1e-12f) fresh[m] = sum / len;
        }
        return;
    }
    if (allPass(mesh, members, limit)) {
        vec3 sum(0, 0, 0);
        for (uint32_t l : members) sum += acc[l];
        const float len = length(sum);
        if (len > 1e-12f)
            for (uint32_t m : members) fresh[m] = sum / len;
        return;
    }
    smoothAmongClasses(mesh, members, acc, limit, classes, fresh);
}

} // namespace

void refreshNormals(MeshGeometry& mesh, float sharpAngle) {
    const std::size_t n = mesh.vertices.size();
    const std::vector<vec3> acc = cornerNormals(mesh);
    const float limit = std::cos(sharpAngle * deformRadiansPerDegree);
    const VertexGroups groups = weldGroups(mesh);
    NormalClasses classes;
    // A group reads only its own members' old normals, so a lone vertex
    // takes its new one in place; a larger group's are held until it is done.
    std::vector<vec3> fresh;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::span<const uint32_t> members = groups[g];
        if (members.size() == 1) {
            const uint32_t v = members[0];
            const float len = length(acc[v]);
            if (len > 1e-12f) mesh.vertices[v].normal = acc[v] / len;
            continue;
        }
        if (fresh.empty()) fresh.resize(n);
        for (uint32_t m : members) fresh[m] = mesh.vertices[m].normal;
        smoothGroup(mesh, members, acc, limit, classes, fresh);
        for (uint32_t m : members) mesh.vertices[m].normal = fresh[m];
    }
}

} // namespace quarn::meshbuild

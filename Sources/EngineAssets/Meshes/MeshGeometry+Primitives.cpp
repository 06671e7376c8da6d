/*
 * Builds the procedural shapes as vertex rows joined into triangles. A generator raises its
 * segment counts to a usable minimum, checks that 32-bit indices can reach every vertex, writes
 * the rows, then links neighbouring rows. Round shapes repeat their first column at the end,
 * because the seam needs both u = 0 and u = 1. Cylinder, cone and capsule are assembled from
 * appendLathe and appendCap, which add to whatever the mesh already holds and index from its
 * current vertex count. Tangents stay zero until generateTangents() is called.
 */
#include "EngineAssets/Meshes/MeshGeometry.h"

#include "EngineCore/Diagnostics/EngineLog.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

namespace {

// One step below the float nearest to π. Pole and seam positions (and the
// capsule's tiny positive bottom radius) are computed with it.
constexpr float pi = std::bit_cast<float>(0x40490FDAu);

// The last step gives slightly less than a full turn, so its sine is not exactly 0. Seam vertices
// therefore match the first column only within rounding; compare them with a tolerance.
float turn(int64_t step, int64_t steps) { return float(step) / float(steps) * 2.0f * pi; }
float fraction(int64_t step, int64_t steps) { return float(step) / float(steps); }

// The vertex count after adding `rows` × `perRow` to `base`; a count that 32-bit
// indices cannot address stops the program, naming the generator.
void requireIndexable(const char* generator, size_t base, uint64_t rows, uint64_t perRow) {
    // 128 bits keep the product from wrapping before the test. Index 4294967295 is still usable,
    // so a plane of 65535 segments (65536 × 65536 = 2^32 vertices) passes and one of 65536
    // segments stops. Callers run this before they allocate, which also makes the narrowing in
    // u32() lossless.
    unsigned __int128 total = (unsigned __int128)base + (unsigned __int128)rows * perRow;
    if (total > (unsigned __int128)UINT32_MAX + 1)
        engineFatal(std::string("MeshGeometry.") + generator + ": the vertices do not fit 32-bit indices",
                    EngineLog::Category::rendering);
}

uint32_t u32(size_t value) { return uint32_t(value); }

void triangle(std::vector<uint32_t>& indices, size_t a, size_t b, size_t c) {
    // Three appends: inserting a list goes through the general range insert.
    indices.push_back(u32(a));
    indices.push_back(u32(b));
    indices.push_back(u32(c));
}

// One triangle written at `out`, into room already made.
uint32_t* written(uint32_t* out, size_t a, size_t b, size_t c) {
    out[0] = u32(a);
    out[1] = u32(b);
    out[2] = u32(c);
    return out + 3;
}

// The sine and cosine of each of `steps` + 1 turns, worked out once per
// column rather than once per vertex.
struct TurnTable {
    // -1 marks a table not filled yet; callers ask for at least 1 step, so it never matches a
    // lookup.
    int64_t steps = -1;
    std::vector<float> fraction, sin, cos;
    void fill(int64_t count) {
        steps = count;
        fraction.clear();
        sin.clear();
        cos.clear();
        fraction.reserve(size_t(count) + 1);
        sin.reserve(size_t(count) + 1);
        cos.reserve(size_t(count) + 1);
        for (int64_t j = 0; j <= count; ++j) {
            const float theta = turn(j, count);
            // Qualified because the member vector of the same name hides the function.
            fraction.push_back(quarn::fraction(j, count));
            sin.push_back(std::sin(theta));
            cos.push_back(std::cos(theta));
        }
    }
};

// The table for `steps`, valid until the next call on this thread. The last
// few tables are kept: a build makes many parts of one segment count, each
// lathe and cap of them turning through the same angles. One past a thousand
// steps is made in `unkept`, the caller's, so what stays is small.
const TurnTable& turnTable(int64_t steps, TurnTable& unkept) {
    constexpr int64_t keptSteps = 1024;
    if (steps > keptSteps) {
        unkept.fill(steps);
        return unkept;
    }
    // One set per thread, so no lock is needed.
    thread_local std::array<TurnTable, 4> kept;
    thread_local size_t oldest = 0;
    for (const TurnTable& table : kept)
        if (table.steps == steps) return table;
    // Slots are reused in rotation, the longest-filled one first. This overwrites a table that an
    // earlier call may have returned, so finish with one reference before asking for another step
    // count.
    TurnTable& table = kept[oldest++ % kept.size()];
    table.fill(steps);
    return table;
}

// A w of 0 is what hasTangents() reads as "no tangent", so these meshes count as having none.
const vec4 noTangent(0, 0, 0, 0);

} // namespace

MeshGeometry MeshGeometry::cube(float size) {
    struct Face {
        vec3 n, a, b;
    };
    // In each row a × b = n. That makes the corner order below run counterclockwise seen from
    // outside; a new or changed row must keep this or its face turns inside out. Corners are not
    // shared between faces, as each face needs its own normal and uv, hence 24 vertices rather
    // than 8.
    static const Face faces[6] = {
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    };
    static const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const float h = size * 0.5f;
    MeshGeometry mesh;
    mesh.vertices.reserve(24);
    mesh.indices.reserve(36);
    for (const Face& face : faces) {
        size_t base = mesh.vertices.size();
        for (const auto& [s, t] : corners)
            mesh.vertices.emplace_back(h * (face.n + face.a * s + face.b * t), face.n,
                                       vec2((s + 1) * 0.5f, (1 - t) * 0.5f), noTangent);
        triangle(mesh.indices, base, base + 1, base + 2);
        triangle(mesh.indices, base, base + 2, base + 3);
    }
    return mesh;
}

MeshGeometry MeshGeometry::plane(float size, int64_t segments) {
    const int64_t n = std::max<int64_t>(segments, 1);
    requireIndexable("plane", 0, uint64_t(n) + 1, uint64_t(n) + 1);
    MeshGeometry mesh;
    mesh.vertices.reserve(size_t(n + 1) * size_t(n + 1));
    for (int64_t i = 0; i <= n; ++i)
        for (int64_t k = 0; k <= n; ++k) {
            float u = fraction(k, n), v = fraction(i, n);
            mesh.vertices.emplace_back(vec3(size * (u - 0.5f), 0, size * (v - 0.5f)), vec3(0, 1, 0), vec2(u, v),
                                       noTangent);
        }
    mesh.indices.reserve(size_t(n) * size_t(n) * 6);
    for (int64_t i = 0; i < n; ++i)
        for (int64_t j = 0; j < n; ++j) {
            // e is the cell's corner in row i and f the one below it in row i + 1. With n = 2, the
            // cell i = 1, j = 0 has e = 3 and f = 6, giving triangles 3, 6, 7 and 3, 7, 4, both
            // facing up.
            size_t e = size_t(i * (n + 1) + j), f = e + size_t(n) + 1;
            triangle(mesh.indices, e, f, f + 1);
            triangle(mesh.indices, e, f + 1, e + 1);
        }
    return mesh;
}

MeshGeometry MeshGeometry::sphere(float radius, int64_t segments, int64_t rings) {
    const int64_t S = std::max<int64_t>(segments, 3), R = std::max<int64_t>(rings, 2);
    requireIndexable("sphere", 0, uint64_t(R) + 1, uint64_t(S) + 1);
    MeshGeometry mesh;
    // Written in place: an append per vertex costs more than the vertex.
    mesh.vertices.resize(size_t(R + 1) * size_t(S + 1));
    MeshVertex* vertex = mesh.vertices.data();
    TurnTable unkept;
    const TurnTable& columns = turnTable(S, unkept);
    for (int64_t i = 0; i <= R; ++i) {
        const float v = fraction(i, R), phi = v * pi, sinPhi = std::sin(phi), cosPhi = std::cos(phi);
        for (int64_t j = 0; j <= S; ++j) {
            const size_t c = size_t(j);
            // The unit direction serves as normal and, scaled, as position. At a pole all S + 1
            // vertices meet in one point but keep their own u.
            vec3 normal(sinPhi * columns.sin[c], cosPhi, sinPhi * columns.cos[c]);
            *vertex++ = MeshVertex(radius * normal, normal, vec2(columns.fraction[c], v), noTangent);
        }
    }
    // The pole rings have one triangle per quad, every other ring two.
    mesh.indices.resize(size_t(S) * size_t(R - 1) * 6);
    uint32_t* out = mesh.indices.data();
    for (int64_t k = 0; k < R; ++k)
        for (int64_t l = 0; l < S; ++l) {
            size_t m = size_t(l + k * (S + 1)), o = m + size_t(S) + 1;
            // At the top pole m and m + 1 coincide, at the bottom pole o and o + 1, so the
            // triangle using both is left out. These two tests must agree with the size reserved
            // above: 32 segments and 16 rings give 32 · 15 · 6 = 2880 indices, filled exactly.
            if (k != 0) out = written(out, m, o, m + 1);
            if (k != R - 1) out = written(out, m + 1, o, o + 1);
        }
    return mesh;
}

// Sweeps the profile around the y axis, one row of S + 1 vertices per point. List the points from
// top to bottom: the winding faces outward only in that direction. Normals are copied from the
// points without normalising. An empty profile adds nothing, and a single point adds a row of
// vertices without triangles.
void MeshGeometry::appendLathe(const std::vector<LathePoint>& profile, int64_t segments) {
    const int64_t S = std::max<int64_t>(segments, 1);
    requireIndexable("appendLathe", vertices.size(), profile.size(), uint64_t(S) + 1);
    const size_t base = vertices.size();
    vertices.resize(base + profile.size() * size_t(S + 1));
    MeshVertex* vertex = vertices.data() + base;
    // Room grown by at least half, so that building a mesh of many lathes
    // still reallocates only now and then.
    const size_t needed = indices.size() + (profile.size() > 1 ? (profile.size() - 1) * size_t(S) * 6 : 0);
    if (needed > indices.capacity()) indices.reserve(std::max(needed, indices.capacity() * 3 / 2));
    TurnTable unkept;
    const TurnTable& columns = turnTable(S, unkept);
    for (const LathePoint& point : profile)
        for (int64_t j = 0; j <= S; ++j) {
            float u = columns.fraction[size_t(j)];
            float s = columns.sin[size_t(j)], c = columns.cos[size_t(j)];
            *vertex++ = MeshVertex(vec3(point.r * s, point.y, point.r * c), vec3(point.nr * s, point.ny, point.nr * c),
                                   vec2(u, point.v), noTangent);
        }
    // Written into room for every triangle, then cut to those made: a
    // ring of radius 0 makes none on its side.
    const size_t first = indices.size();
    indices.resize(needed);
    uint32_t* out = indices.data() + first;
    for (size_t c = 0; c + 1 < profile.size(); ++c)
        for (int64_t i = 0; i < S; ++i) {
            size_t l = base + c * size_t(S + 1) + size_t(i), m = l + size_t(S) + 1;
            // Each quad has one triangle with an edge on the upper ring and one with an edge on
            // the lower. A ring of radius 0 has no such edge, so a cone over 32 segments yields 32
            // side triangles instead of 64.
            if (profile[c].r > 0) out = written(out, l, m, l + 1);
            if (profile[c + 1].r > 0) out = written(out, l + 1, m, m + 1);
        }
    indices.resize(size_t(out - indices.data()));
}

// Adds a fan: one centre vertex, then S + 1 rim vertices. The rim repeats positions a lathe may
// already have written, because the cap needs vertical normals for a hard edge.
void MeshGeometry::appendCap(float radius, float y, bool up, int64_t segments) {
    const int64_t S = std::max<int64_t>(segments, 1);
    requireIndexable("appendCap", vertices.size() + 1, 1, uint64_t(S) + 1);
    const size_t c = vertices.size();
    const float ny = up ? 1.0f : -1.0f;
    const vec3 normal(0, ny, 0);
    vertices.emplace_back(vec3(0, y, 0), normal, vec2(0.5f, 0.5f), noTangent);
    TurnTable unkept;
    const TurnTable& columns = turnTable(S, unkept);
    for (int64_t j = 0; j <= S; ++j) {
        const float s = columns.sin[size_t(j)], co = columns.cos[size_t(j)];
        // The sign of ny flips v on the lower cap. Both caps then have the same uv handedness
        // relative to their normals, and generateTangents() gives them the same w.
        vertices.emplace_back(vec3(radius * s, y, radius * co), normal, vec2(0.5f + 0.5f * s, 0.5f + 0.5f * ny * co),
                              noTangent);
    }
    for (int64_t k = 0; k < S; ++k) {
        size_t a = c + 1 + size_t(k), b = c + 2 + size_t(k);
        // Going around by increasing angle is counterclockwise seen from above, so the lower cap
        // swaps its rim vertices to face down.
        if (up) triangle(indices, c, a, b);
        else triangle(indices, c, b, a);
    }
}

MeshGeometry MeshGeometry::cylinder(float radius, float height, int64_t segments) {
    // Raised to 3 once here, since the parts themselves accept 1, and passed to all three so that
    // their rims line up. With 32 segments this makes 34 + 66 + 34 = 134 vertices.
    const int64_t S = std::max<int64_t>(segments, 3);
    const float h = height * 0.5f;
    MeshGeometry mesh;
    mesh.appendCap(radius, h, true, S);
    mesh.appendLathe({{radius, h, 1, 0, 0}, {radius, -h, 1, 0, 1}}, S);
    mesh.appendCap(radius, -h, false, S);
    return mesh;
}

MeshGeometry MeshGeometry::cone(float radius, float height, int64_t segments) {
    const int64_t S = std::max<int64_t>(segments, 3);
    // L is the slant length, and (height, radius) / L is the unit normal across the slope. For
    // radius 0.5 and height 1, L is about 1.118 and the normal about (0.894, 0.447).
    const float h = height * 0.5f, L = std::sqrt(radius * radius + height * height);
    MeshGeometry mesh;
    // The apex is a ring of radius 0 carrying the slanted side normal.
    mesh.appendLathe({{0, h, height / L, radius / L, 0}, {radius, -h, height / L, radius / L, 1}}, S);
    mesh.appendCap(radius, -h, false, S);
    return mesh;
}

MeshGeometry MeshGeometry::capsule(float radius, float height, int64_t segments, int64_t rings) {
    const int64_t S = std::max<int64_t>(segments, 3), R = std::max<int64_t>(rings, 1);
    // The height includes both round ends. When it is less than twice the radius, the ends shrink
    // to half the height and the shape becomes a sphere: radius 0.5 with height 0.6 gives c = 0.3.
    const float half = height * 0.5f, c = std::min(half, radius);
    // Keeps the v coordinate's division defined for a height of zero or less.
    const float d = height <= 1e-6f ? 1e-6f : height;
    std::vector<LathePoint> profile;
    profile.reserve(size_t(2 * (R + 1)));
    for (int64_t i = 0; i <= R; ++i) {
        float a = fraction(i, R) * pi * 0.5f;
        float y = half - c + c * std::cos(a);
        profile.push_back({c * std::sin(a), y, std::sin(a), std::cos(a), (half - y) / d});
    }
    // The upper loop ended on its equator and this one begins on the lower equator; the band the
    // lathe puts between the two is the straight side. With radius 0.25 and height 1 it spans y =
    // 0.25 to -0.25, and v = 0.25 to 0.75.
    for (int64_t j = 0; j <= R; ++j) {
        float a = fraction(j, R) * pi * 0.5f;
        float y = -(half - c) - c * std::sin(a);
        profile.push_back({c * std::cos(a), y, std::cos(a), -std::sin(a), (half - y) / d});
    }
    MeshGeometry mesh;
    mesh.appendLathe(profile, S);
    return mesh;
}

MeshGeometry MeshGeometry::torus(float majorRadius, float minorRadius, int64_t segments, int64_t sides) {
    const int64_t S = std::max<int64_t>(segments, 3), D = std::max<int64_t>(sides, 3);
    requireIndexable("torus", 0, uint64_t(S) + 1, uint64_t(D) + 1);
    MeshGeometry mesh;
    mesh.vertices.reserve(size_t(S + 1) * size_t(D + 1));
    for (int64_t i = 0; i <= S; ++i) {
        float theta = turn(i, S), st = std::sin(theta), ct = std::cos(theta);
        for (int64_t j = 0; j <= D; ++j) {
            float phi = turn(j, D), sp = std::sin(phi), cp = std::cos(phi);
            // Distance of this vertex from the y axis, between majorRadius - minorRadius and their
            // sum: 0.2 to 0.5 for the built-in torus.
            float ring = majorRadius + minorRadius * cp;
            mesh.vertices.emplace_back(vec3(ring * st, minorRadius * sp, ring * ct), vec3(st * cp, sp, ct * cp),
                                       vec2(fraction(i, S), fraction(j, D)), noTangent);
        }
    }
    mesh.indices.reserve(size_t(S) * size_t(D) * 6);
    for (int64_t k = 0; k < S; ++k)
        for (int64_t l = 0; l < D; ++l) {
            // Row k is one circle of the tube and row k + 1 the next around the ring. No row
            // shrinks to a point here, so every quad keeps both triangles.
            size_t v = size_t(l + k * (D + 1)), w = v + size_t(D) + 1;
            triangle(mesh.indices, v, w, v + 1);
            triangle(mesh.indices, v + 1, w, w + 1);
        }
    return mesh;
}

// Builds a new mesh on each call, so callers that need one repeatedly should hold on to it. The
// sizes keep every shape centred and within one unit along each axis. An unknown key gives
// nullopt.
std::optional<MeshGeometry> MeshGeometry::builtin(const MeshHandle& handle) {
    const std::string& key = handle.key;
    if (key == "cube") return cube(1);
    if (key == "plane") return plane(1, 1);
    if (key == "sphere") return sphere(0.5f, 32, 16);
    if (key == "cylinder") return cylinder(0.5f, 1, 32);
    if (key == "capsule") return capsule(0.25f, 1, 32, 8);
    if (key == "cone") return cone(0.5f, 1, 32);
    if (key == "torus") return torus(0.35f, 0.15f, 32, 16);
    return std::nullopt;
}

// Keep this list in step with the keys builtin() accepts. It is made on the first call, and the
// reference stays valid afterwards.
const std::vector<MeshHandle>& MeshGeometry::builtinHandles() {
    static const std::vector<MeshHandle> handles{MeshHandle::cube,     MeshHandle::plane, MeshHandle::sphere,
                                                 MeshHandle::cylinder, MeshHandle::capsule, MeshHandle::cone,
                                                 MeshHandle::torus};
    return handles;
}

} // namespace quarn

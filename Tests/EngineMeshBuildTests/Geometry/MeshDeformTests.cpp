#include "EngineMeshBuild/Geometry/MeshDeform.h"
#include "EngineMeshBuild/Geometry/MeshDeformNoise.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace quarn;
using namespace quarn::meshbuild;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

MeshBuildPart deformPart(std::vector<MeshBuildDeform> deform, std::optional<int64_t> subdivide = std::nullopt) {
    return MeshBuildPart{.deform = std::move(deform), .subdivide = subdivide};
}

// Whether every normal of the mesh is the unit normal of a triangle it is a
// corner of (a flat-shaded mesh).
bool flatShaded(const MeshGeometry& mesh) {
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const vec3 a = mesh.vertices[mesh.indices[t]].position, b = mesh.vertices[mesh.indices[t + 1]].position,
                   c = mesh.vertices[mesh.indices[t + 2]].position;
        const vec3 n = normalize(cross(b - a, c - a));
        for (int k = 0; k < 3; ++k)
            if (length(mesh.vertices[mesh.indices[t + std::size_t(k)]].normal - n) > 1e-4f) return false;
    }
    return true;
}

// Angle-weighted normals one corner at a time, for meshes whose vertices
// all lie apart (every weld group a single vertex).
std::vector<vec3> cornerWeighted(const MeshGeometry& mesh) {
    const std::size_t n = mesh.vertices.size();
    std::vector<vec3> acc(n, vec3(0, 0, 0));
    auto angle = [](vec3 u, vec3 v) {
        const float lengths = length(u) * length(v);
        return lengths == 0 ? 0.0f : std::acos(std::clamp(dot(u, v) / lengths, -1.0f, 1.0f));
    };
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const uint32_t a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
        if (a >= n || b >= n || c >= n) continue;
        const vec3 pa = mesh.vertices[a].position, pb = mesh.vertices[b].position, pc = mesh.vertices[c].position;
        const vec3 face = cross(pb - pa, pc - pa);
        if (!(length(face) > 1e-14f)) continue;
        const vec3 unit = face / length(face);
        acc[a] += unit * angle(pb - pa, pc - pa);
        acc[b] += unit * angle(pc - pb, pa - pb);
        acc[c] += unit * angle(pa - pc, pb - pc);
    }
    std::vector<vec3> normals(n);
    for (std::size_t v = 0; v < n; ++v)
        normals[v] = length(acc[v]) > 1e-12f ? acc[v] / length(acc[v]) : mesh.vertices[v].normal;
    return normals;
}

} // namespace

TEST(MeshDeform, RefreshedNormalsMatchCornerByCornerSumsBitForBit) {
    // A jittered grid: corners shared by up to six triangles, each row cut
    // short so that triangle counts (past a hundred and twenty-eight) leave
    // every remainder of four, then
    // hostile triangles: zero-area (collinear, repeated corner, sliver),
    // out-of-range corners, huge and tiny scales, and a trailing index.
    uint32_t state = 777;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1 << 24);
    };
    for (const float scale : {1.0f, 1e-3f, 3e4f, 1e17f}) {
        for (int extra = 0; extra < 4; ++extra) {
            MeshGeometry mesh;
            constexpr int side = 13;
            for (int i = 0; i < side * side; ++i) {
                const vec3 p(float(i % side) + next() * 0.5f, float(i / side) + next() * 0.5f, next() * 2.0f - 1.0f);
                mesh.vertices.emplace_back(p * scale, vec3(0, 0, 1), vec2(0, 0), vec4(0));
            }
            for (int y = 0; y + 1 < side; ++y)
                for (int x = 0; x + 1 < side - (y + extra) % 4; ++x) {
                    const uint32_t a = uint32_t(y * side + x), b = a + 1, c = a + side, d = c + 1;
                    mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
                }
            // Three in a line, and a sliver whose face barely has a length.
            const uint32_t line = uint32_t(mesh.vertices.size());
            for (vec3 p : {vec3(20, 0, 0), vec3(21, 0, 0), vec3(23, 0, 0), vec3(30, 0, 0), vec3(31, 0, 0),
                           vec3(32, 1e-7f, 0)})
                mesh.vertices.emplace_back(p * scale, vec3(0, 1, 0), vec2(0, 0), vec4(0));
            const uint32_t n = uint32_t(mesh.vertices.size());
            mesh.indices.insert(mesh.indices.end(), {line, line + 1, line + 2, line + 3, line + 4, line + 5, 3, 3, 4,
                                                     5, 6, n, n + 7, 0, 1, 10, 20, 30});
            for (int i = 0; i < extra; ++i) mesh.indices.push_back(uint32_t(i));
            const std::vector<vec3> expected = cornerWeighted(mesh);
            refreshNormals(mesh, 40);
            for (uint32_t v = 0; v < n; ++v) {
                const vec3 got = mesh.vertices[v].normal;
                ASSERT_TRUE(got.x == expected[v].x && got.y == expected[v].y && got.z == expected[v].z &&
                            std::signbit(got.x) == std::signbit(expected[v].x))
                    << "scale " << scale << " extra " << extra << " vertex " << v;
            }
        }
    }
}

TEST(MeshDeform, WarningsLabelEachEntryAndCheckSubdivide) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    MeshBuildDeform bad;
    bad.taper = vec2(-1, 0.5f);
    bad.bend = MeshBuildDeform::Bend{MeshBuildAxis::y, nan};
    bad.twist = std::numeric_limits<float>::infinity();
    bad.noise = MeshBuildDeform::Noise{0.1f, 0, 1};
    EXPECT_THAT(deformWarnings(deformPart({bad})),
                ElementsAre("deform: taper must be two scales \u2265 0 ([x, z], 1 = unchanged); it was ignored",
                            "deform: bend axis must be x or z (the way the top leans); it was ignored",
                            "deform: bend degrees must be a number; it was ignored",
                            "deform: twist must be a number of degrees; it was ignored",
                            "deform: noise needs an amount (m) and a scale > 0 (m); it was ignored"));
    MeshBuildPart group = deformPart({MeshBuildDeform{}, MeshBuildDeform::makeTaper(-0.0f, 1)}, 9);
    group.shape = MeshBuildShape::group;
    EXPECT_THAT(deformWarnings(group),
                ElementsAre("a group has no mesh to deform; its deform is ignored",
                            "deform 1 has none of taper, bend, twist or noise; it does nothing",
                            "subdivide must be 0...6; 6 was used"));
    EXPECT_THAT(deformWarnings(deformPart({MeshBuildDeform::makeTwist(10)}, 0)), ElementsAre());
    EXPECT_THAT(deformWarnings(MeshBuildPart{.subdivide = -2}),
                ElementsAre("subdivide only matters with deform (it splits the mesh so it can bend); it is ignored",
                            "subdivide must be 0...6; 0 was used"));
}

TEST(MeshDeform, TaperToZeroCollapsesTheTopOntoTheCentreLine) {
    std::vector<std::string> warnings;
    const MeshGeometry mesh = deformed(deformPart({MeshBuildDeform::makeTaper(0, 0)}, 0), MeshGeometry::cube(1), warnings);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(mesh.vertices.size(), 24u);
    for (const MeshVertex& v : mesh.vertices) {
        if (v.position.y == 0.5f) {
            EXPECT_EQ(v.position.x, 0.0f);
            EXPECT_EQ(v.position.z, 0.0f);
        } else {
            EXPECT_EQ(std::fabs(v.position.x), 0.5f);
        }
    }
}

TEST(MeshDeform, NeutralEntriesKeepPositionsButRefreshNormals) {
    MeshGeometry cube = MeshGeometry::cube(1);
    for (MeshVertex& v : cube.vertices) v.normal = vec3(0, 1, 0);
    MeshBuildDeform neutral = MeshBuildDeform::makeTaper(1, 1);
    neutral.twist = 0;
    neutral.bend = MeshBuildDeform::Bend{MeshBuildAxis::z, 0};
    std::vector<std::string> warnings;
    const MeshGeometry mesh = deformed(deformPart({neutral}, 0), cube, warnings);
    for (std::size_t i = 0; i < cube.vertices.size(); ++i)
        EXPECT_EQ(mesh.vertices[i].position, cube.vertices[i].position);
    // All normals were alike, so each corner now shares its welded
    // neighbours' faces: none points straight up any more.
    EXPECT_NE(mesh.vertices[0].normal, vec3(0, 1, 0));
    EXPECT_NEAR(length(mesh.vertices[0].normal), 1, 1e-5f);
}

TEST(MeshDeform, YAxisBendIsSkippedWhileItsTwistApplies) {
    MeshBuildDeform d = MeshBuildDeform::makeTwist(90);
    d.bend = MeshBuildDeform::Bend{MeshBuildAxis::y, 45};
    std::vector<std::string> warnings;
    const MeshBuildPart part = deformPart({d}, 0);
    const MeshGeometry mesh = deformed(part, MeshGeometry::cube(1), warnings);
    EXPECT_THAT(deformWarnings(part), ElementsAre(HasSubstr("bend axis must be x or z")));
    // The top turned a quarter: its corners still lie on the box's top, at
    // ±0.5, with x and z traded; the bottom is where it was, so y kept.
    for (const MeshVertex& v : mesh.vertices) {
        EXPECT_NEAR(std::fabs(v.position.x), 0.5f, 1e-5f);
        EXPECT_TRUE(v.position.y == 0.5f || v.position.y == -0.5f);
    }

    // A quarter bend on x lays the top on its side at +x (the centre line's
    // radius, 1 / (pi / 2)) and keeps the bottom.
    const MeshGeometry bent =
        deformed(deformPart({MeshBuildDeform::makeBend(MeshBuildAxis::x, 90)}, 3), MeshGeometry::cube(1), warnings);
    const Bounds b = bent.bounds();
    EXPECT_NEAR(b.center.x + b.halfExtent.x, 0.63662f, 1e-3f);
    EXPECT_NEAR(b.center.y - b.halfExtent.y, -0.5f, 1e-5f);
}

TEST(MeshDeform, SubdivideLevelsAndBudget) {
    std::vector<std::string> warnings;
    const MeshBuildDeform twist = MeshBuildDeform::makeTwist(30);
    EXPECT_EQ(deformed(deformPart({twist}, 0), MeshGeometry::cube(1), warnings).indices.size(), 36u);
    const std::size_t level1 = deformed(deformPart({twist}, 1), MeshGeometry::cube(1), warnings).indices.size();
    const std::size_t level9 = deformed(deformPart({twist}, 9), MeshGeometry::cube(1), warnings).indices.size();
    EXPECT_GT(level1, 36u);
    EXPECT_GT(level9, level1);
    EXPECT_LE(level9 / 3, std::size_t(maxDeformTriangles));
    EXPECT_TRUE(warnings.empty());

    // Noise finer than the budget can show: the passes stop at it and the
    // warning names the scale, the budget and twice the typical edge.
    const MeshBuildPart rough = deformPart({MeshBuildDeform::makeNoise(0.01f, 0.01f, 1)});
    const MeshGeometry mesh = deformed(rough, MeshGeometry::cube(2), warnings);
    EXPECT_LE(mesh.indices.size() / 3, std::size_t(maxDeformTriangles));
    EXPECT_GT(mesh.indices.size() / 3, std::size_t(maxDeformTriangles) / 4);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr("noise lumps of 0.01 m are finer than the 8000-triangle budget"));
    MeshGeometry refined = MeshGeometry::cube(2);
    subdivide(refined, 0.01f / 3, maxDeformTriangles);
    char about[32];
    std::snprintf(about, sizeof about, "(about %.2g m)", double(2 * typicalEdge(refined)));
    EXPECT_THAT(warnings[0], HasSubstr(about));
}

TEST(MeshDeform, SubdivideSharesMidpointsAveragesPaintAndRefusesBadEdges) {
    MeshGeometry quad;
    quad.vertices = {MeshVertex({0, 0, 0}, {0, 0, 1}, {0, 0}, {}), MeshVertex({1, 0, 0}, {0, 0, 1}, {1, 0}, {}),
                     MeshVertex({1, 1, 0}, {0, 0, 1}, {1, 1}, {}), MeshVertex({0, 1, 0}, {0, 0, 1}, {0, 1}, {})};
    quad.indices = {0, 1, 2, 0, 2, 3};
    quad.paint = std::vector<VertexPaint>{{vec4(0), vec4(0)}, {vec4(1), vec4(1)}, {vec4(1), vec4(0)}, {vec4(0), vec4(1)}};
    for (float edge : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        MeshGeometry same = quad;
        subdivide(same, edge, 100);
        EXPECT_EQ(same, quad) << edge;
    }
    // Only the diagonal is longer than 1.2: one shared midpoint.
    MeshGeometry split = quad;
    subdivide(split, 1.2f, 100);
    ASSERT_EQ(split.vertices.size(), 5u);
    EXPECT_EQ(split.indices.size(), 12u);
    EXPECT_EQ(split.vertices[4].position, vec3(0.5f, 0.5f, 0));
    EXPECT_EQ(split.vertices[4].uv, vec2(0.5f, 0.5f));
    EXPECT_EQ((*split.paint)[4].color, vec4(0.5f));
    // A pass that would pass the budget is not made.
    MeshGeometry capped = quad;
    subdivide(capped, 1.2f, 3);
    EXPECT_EQ(capped, quad);
}

TEST(MeshDeform, RefreshKeepsHardEdgesAndSmoothSurfaces) {
    MeshGeometry cube = MeshGeometry::cube(1);
    refreshNormals(cube, 40);
    EXPECT_TRUE(flatShaded(cube));

    const MeshGeometry sphere = MeshGeometry::sphere(1, 24, 12);
    MeshGeometry refreshed = sphere;
    refreshNormals(refreshed, 40);
    for (std::size_t i = 0; i < sphere.vertices.size(); ++i) {
        EXPECT_NEAR(dot(refreshed.vertices[i].normal, normalize(sphere.vertices[i].position)), 1, 2e-3f) << i;
        EXPECT_NEAR(length(refreshed.vertices[i].normal), 1, 1e-5f);
    }
    // The seam's vertices share one normal.
    const VertexGroups groups = weldGroups(refreshed);
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (uint32_t m : groups[g]) EXPECT_EQ(refreshed.vertices[m].normal, refreshed.vertices[groups[g][0]].normal);
}

TEST(MeshDeform, ALargeWeldGroupSmoothsEachCopyWithTheNormalsNearItsOwn) {
    // Three fans of 6,000 triangles whose apex copies all sit at the origin:
    // one weld group. Fan z faces +z with old normals +z; fans b and x face
    // +x, with old normals 30 degrees from +z (b) and +x (x). At 40 degrees z
    // and b smooth together and x keeps to itself; a copy whose old normal is
    // zero takes only its own corner.
    constexpr int fan = 6000;
    constexpr float step = 2 * 3.14159265f / fan;
    const vec3 tilted(0.5f, 0, 0.8660254f);
    MeshGeometry mesh;
    auto add = [&](vec3 p, vec3 normal) {
        mesh.vertices.emplace_back(p, normal, vec2(0, 0), vec4(0));
        return uint32_t(mesh.vertices.size() - 1);
    };
    auto triangle = [&](vec3 p, vec3 q, vec3 apexNormal) {
        const uint32_t apex = add(vec3(0, 0, 0), apexNormal);
        mesh.indices.insert(mesh.indices.end(), {apex, add(p, apexNormal), add(q, apexNormal)});
        return apex;
    };
    std::vector<uint32_t> z, b, x;
    for (int i = 0; i < fan; ++i) {
        const float u = float(i) * step, w = float(i + 1) * step;
        z.push_back(triangle({std::cos(u), std::sin(u), 0}, {std::cos(w), std::sin(w), 0}, vec3(0, 0, 1)));
        b.push_back(triangle({0, std::cos(u), std::sin(u)}, {0, std::cos(w), std::sin(w)}, tilted));
        x.push_back(triangle({0, std::cos(u), std::sin(u)}, {0, std::cos(w), std::sin(w)}, vec3(1, 0, 0)));
    }
    const uint32_t lone = triangle({1, 0, 0}, {0, 1, 0}, vec3(0, 0, 0));
    const VertexGroups groups = weldGroups(mesh);
    std::size_t largest = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) largest = std::max(largest, groups[g].size());
    ASSERT_EQ(largest, std::size_t(3 * fan + 1));
    refreshNormals(mesh, 40);
    const vec3 zb = normalize(vec3(1, 0, 1));
    for (const auto& [copies, expected] : {std::pair{&z, zb}, std::pair{&b, zb}, std::pair{&x, vec3(1, 0, 0)}})
        for (uint32_t v : *copies) ASSERT_LT(length(mesh.vertices[v].normal - expected), 1e-3f) << v;
    EXPECT_LT(length(mesh.vertices[lone].normal - vec3(0, 0, 1)), 1e-5f);
}

TEST(MeshDeform, WeldGroupsAreSixtyFourBitAndKeepNonFinitePositionsApart) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    MeshGeometry mesh;
    // Far beyond where a 32-bit cell would overflow, and close pairs.
    for (vec3 p : {vec3(1e6f, -1e6f, 5e5f), vec3(1e6f, -1e6f, 5e5f), vec3(0, 0, 0), vec3(0.000009f, 0, 0),
                   vec3(0.000011f, 0, 0), vec3(nan, 0, 0), vec3(nan, 0, 0), vec3(1e30f, 0, 0), vec3(1e30f, 0, 0)})
        mesh.vertices.emplace_back(p, vec3(0, 1, 0), vec2(0, 0), vec4(0));
    const VertexGroups groups = weldGroups(mesh);
    std::vector<std::vector<uint32_t>> list;
    for (std::size_t g = 0; g < groups.size(); ++g) list.emplace_back(groups[g].begin(), groups[g].end());
    EXPECT_THAT(list, ElementsAre(ElementsAre(0, 1), ElementsAre(2, 3), ElementsAre(4), ElementsAre(5), ElementsAre(6),
                                  ElementsAre(7), ElementsAre(8)));
}

// Welding by its rule, pair by pair: a vertex joins, of the groups whose
// first vertex lies within 0.00001 m and in the cells its reach spans, the
// one in the earliest cell (x, then y, then z), earliest made within a cell.
std::vector<std::vector<uint32_t>> weldedPairByPair(const MeshGeometry& mesh) {
    constexpr float cell = 0.00002f, reach = 0.00001f;
    auto cellOf = [&](vec3 p) -> std::optional<std::array<int64_t, 3>> {
        std::array<int64_t, 3> c{};
        for (int a = 0; a < 3; ++a) {
            const float f = std::floor(p[a] / cell);
            if (!std::isfinite(f) || std::fabs(f) >= 9.2e18f) return std::nullopt;
            c[std::size_t(a)] = int64_t(f);
        }
        return c;
    };
    std::vector<std::vector<uint32_t>> groups;
    std::vector<std::optional<std::array<int64_t, 3>>> homes;
    for (uint32_t v = 0; v < mesh.vertices.size(); ++v) {
        const vec3 p = mesh.vertices[v].position;
        const auto lo = cellOf(p - vec3(reach)), hi = cellOf(p + vec3(reach));
        std::optional<std::size_t> best;
        for (std::size_t g = 0; g < groups.size() && lo && hi; ++g) {
            const auto& c = homes[g];
            if (!c || length(mesh.vertices[groups[g][0]].position - p) > reach) continue;
            bool inside = true;
            for (std::size_t a = 0; a < 3; ++a) inside = inside && (*lo)[a] <= (*c)[a] && (*c)[a] <= (*hi)[a];
            if (inside && (!best || *c < *homes[*best])) best = g;
        }
        if (best) {
            groups[*best].push_back(v);
            continue;
        }
        groups.push_back({v});
        homes.push_back(lo && hi ? cellOf(p) : std::nullopt);
    }
    return groups;
}

TEST(MeshDeform, WeldGroupsFollowTheirRuleAtTheToleranceAndCellEdges) {
    // Clusters of points scattered over a few reaches, some on cell edges
    // and some exact copies, so that many vertices lie within reach of two
    // groups and the search order decides.
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1 << 24);
    };
    MeshGeometry mesh;
    for (int cluster = 0; cluster < 40; ++cluster) {
        const vec3 centre = vec3(next(), next(), next()) * 4.0f - vec3(2.0f);
        const vec3 snapped = cluster % 4 == 0 ? vec3(std::round(centre.x / 0.00002f) * 0.00002f, centre.y, centre.z)
                                              : centre;
        for (int i = 0; i < 50; ++i) {
            vec3 p = snapped + (vec3(next(), next(), next()) - vec3(0.5f)) * 0.00004f;
            if (i % 7 == 0 && !mesh.vertices.empty()) p = mesh.vertices[mesh.vertices.size() - 1 - std::size_t(i % 3)].position;
            mesh.vertices.emplace_back(p, vec3(0, 1, 0), vec2(0, 0), vec4(0));
        }
    }
    const MeshGeometry sphere = MeshGeometry::sphere(1, 24, 12);
    // Either side of 2^31 cells from the origin, on every axis and sign,
    // each point twice and its neighbours a float step apart.
    MeshGeometry far;
    for (const float edge : {42949.67f, -42949.67f})
        for (int axis = 0; axis < 3; ++axis)
            for (int step = -3; step <= 3; ++step) {
                vec3 p(0.5f, -0.25f, 0.125f);
                float c = edge;
                for (int i = 0; i < std::abs(step); ++i) c = std::nextafter(c, step < 0 ? -1e9f : 1e9f);
                p[axis] = c;
                for (int copy = 0; copy < 2; ++copy) far.vertices.emplace_back(p, vec3(0, 1, 0), vec2(0, 0), vec4(0));
            }
    // Runs of points each within reach of the last, across the edges of
    // blocks of 16 cells on every axis, at and off the origin.
    MeshGeometry blocks;
    for (const float side : {1.0f, -1.0f})
        for (const float edge : {0.0f, 48 * 0.00002f, -80 * 0.00002f})
            for (int axis = 0; axis < 3; ++axis)
                for (const float offset : {-0.000004f, 0.000005f, 0.000012f, -0.000013f}) {
                    vec3 p = side > 0 ? vec3(0.3f, -0.7f, 0.11f) : vec3(0.4f, -0.6f, 0.21f);
                    p[axis] = edge + side * offset;
                    blocks.vertices.emplace_back(p, vec3(0, 1, 0), vec2(0, 0), vec4(0));
                }
    for (const MeshGeometry* m : std::array<const MeshGeometry*, 4>{&mesh, &sphere, &far, &blocks}) {
        const VertexGroups groups = weldGroups(*m);
        std::vector<std::vector<uint32_t>> list;
        for (std::size_t g = 0; g < groups.size(); ++g) list.emplace_back(groups[g].begin(), groups[g].end());
        const std::vector<std::vector<uint32_t>> expected = weldedPairByPair(*m);
        ASSERT_EQ(list, expected);
        // Enough welds that the order of the search was put to the test.
        EXPECT_LT(list.size(), m->vertices.size());
    }
}

TEST(MeshDeformNoise, OctaveWeightsAndTheLatticeEdge) {
    const vec3 p(0.3f, 1.7f, -2.2f);
    const float g0 = *MeshDeformNoise::gradient(p, 7);
    const float g1 = *MeshDeformNoise::gradient(p * 2.03f + vec3(17.1f, 31.7f, 5.3f), 108);
    const vec3 p1 = p * 2.03f + vec3(17.1f, 31.7f, 5.3f);
    const float g2 = *MeshDeformNoise::gradient(p1 * 2.03f + vec3(17.1f, 31.7f, 5.3f), 209);
    const float all = std::clamp((g0 + 0.5f * g1 + 0.25f * g2) / 1.75f * 1.5f, -1.0f, 1.0f);
    EXPECT_FLOAT_EQ(*MeshDeformNoise::fbm(p, 7, 0), all);
    EXPECT_FLOAT_EQ(*MeshDeformNoise::fbm(p, 7, -1), all);
    EXPECT_FLOAT_EQ(*MeshDeformNoise::fbm(p, 7, 1.5f), std::clamp(g0 / 3 / 1.75f * 1.5f, -1.0f, 1.0f));
    // A finest that is not a number weighs every octave as none, not as NaN.
    EXPECT_EQ(*MeshDeformNoise::fbm(p, 7, std::numeric_limits<float>::quiet_NaN()), 0.0f);
    // Lattice points give 0, and points off the 64-bit lattice nothing.
    EXPECT_EQ(*MeshDeformNoise::gradient(vec3(3, -4, 5), 1), 0.0f);
    EXPECT_EQ(MeshDeformNoise::gradient(vec3(1e19f, 0, 0), 1), std::nullopt);
    EXPECT_EQ(MeshDeformNoise::gradient(vec3(std::numeric_limits<float>::quiet_NaN(), 0, 0), 1), std::nullopt);
    EXPECT_EQ(MeshDeformNoise::fbm(vec3(1e19f, 0, 0), 1, 0), std::nullopt);
}

TEST(MeshDeformNoise, DisplacementFollowsTheSeedAndStaysOffTheLattice) {
    MeshGeometry sphere = MeshGeometry::sphere(1, 16, 8);
    const MeshBuildDeform::Noise noise{0.1f, 0.5f, 42};
    MeshGeometry a = sphere, b = sphere, c = sphere;
    displace(a, noise, 0.1f);
    displace(b, noise, 0.1f);
    displace(c, MeshBuildDeform::Noise{0.1f, 0.5f, 43}, 0.1f);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, sphere);
    // Welded vertices move together, so the seam stays closed.
    const VertexGroups groups = weldGroups(sphere);
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (uint32_t m : groups[g]) EXPECT_EQ(a.vertices[m].position, a.vertices[groups[g][0]].position);
    // A noise scale so small that every lattice cell lies past 64 bits
    // leaves the mesh where it was.
    MeshGeometry tiny = sphere;
    displace(tiny, MeshBuildDeform::Noise{0.1f, 1e-30f, 1}, 0);
    EXPECT_EQ(tiny, sphere);
}

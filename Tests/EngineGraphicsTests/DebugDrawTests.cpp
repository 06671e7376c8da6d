#include "EngineGraphics/DebugDraw.h"

#include <gtest/gtest.h>

#include <cstddef>

using namespace quarn;
using Style = DebugDraw::Style;

namespace {

const vec4 red{1, 0, 0, 1};

void expectNear(vec3 a, vec3 b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

} // namespace

TEST(DebugDraw, LifetimesAcrossFrames) {
    DebugDraw d;
    EXPECT_TRUE(d.isEmpty());
    d.grid = DebugGrid{};
    EXPECT_FALSE(d.isEmpty());
    d.grid.reset();

    for (float dt : {0.25f, 0.0f}) {
        d.line({0, 0, 0}, {1, 0, 0}, red);
        d.line({0, 0, 0}, {1, 0, 0}, red, Style::default_(), -3);  // negative behaves like 0
        EXPECT_EQ(d.segmentCount(), 2);
        d.beginFrame(dt);
        EXPECT_EQ(d.segmentCount(), 0) << dt;
    }

    d.line({0, 0, 0}, {1, 0, 0}, red, Style::default_(), 0.5f);
    d.beginFrame(0.25f);
    EXPECT_EQ(d.segmentCount(), 1);
    d.beginFrame(0.0f);  // a positive life does not shrink with dt 0
    EXPECT_EQ(d.segmentCount(), 1);
    d.beginFrame(0.25f);
    EXPECT_EQ(d.segmentCount(), 0);
}

TEST(DebugDraw, AgingKeepsOrderAndDepthModesApart) {
    DebugDraw d;
    d.line({0, 0, 0}, {1, 0, 0}, red, Style::default_(), 1);
    d.line({0, 0, 0}, {2, 0, 0}, red, Style::default_(), 0);
    d.line({0, 0, 0}, {3, 0, 0}, red, Style::default_(), 1);
    d.line({0, 0, 0}, {4, 0, 0}, red, Style::onTop(), 1);
    d.triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, red, DebugDepth::onTop, 1);
    d.text("hello", {1, 2, 3}, red, 12, 0);
    d.text("stays", {1, 2, 3}, red, 12, 1);
    d.beginFrame(0.5f);
    ASSERT_EQ(d.segments(DebugDepth::tested).size(), 2u);
    EXPECT_EQ(d.segments(DebugDepth::tested)[0].end.x, 1);
    EXPECT_EQ(d.segments(DebugDepth::tested)[1].end.x, 3);
    EXPECT_EQ(d.segments(DebugDepth::onTop).size(), 1u);
    EXPECT_EQ(d.triangles(DebugDepth::onTop).size(), 1u);
    EXPECT_TRUE(d.triangles(DebugDepth::tested).empty());
    ASSERT_EQ(d.labels().size(), 1u);
    EXPECT_EQ(d.labels()[0].text, "stays");

    d.grid = DebugGrid{};
    d.circleSegments = 7;
    d.removeAll();
    EXPECT_EQ(d.segmentCount() + d.triangleCount(), 0);
    EXPECT_TRUE(d.labels().empty());
    EXPECT_TRUE(d.grid);
    EXPECT_EQ(d.circleSegments, 7);
}

TEST(DebugDraw, WidthCodesAndLayouts) {
    DebugDraw d;
    d.line({0, 0, 0}, {1, 0, 0}, red, Style{2, true, DebugDepth::tested});
    d.line({0, 0, 0}, {1, 0, 0}, red, Style{-1, false, DebugDepth::tested});
    d.line({0, 0, 0}, {1, 0, 0}, red, Style{3, false, DebugDepth::tested});
    const auto& s = d.segments(DebugDepth::tested);
    EXPECT_EQ(s[0].start.w, -2);
    EXPECT_EQ(s[1].start.w, 0);
    EXPECT_EQ(s[2].start.w, 3);
    for (const auto& seg : s) EXPECT_EQ(seg.end.w, 0);

    VertexLayout segment = DebugSegment::layout();
    EXPECT_EQ(segment.stride, 48);
    ASSERT_EQ(segment.attributes.size(), 3u);
    EXPECT_EQ(segment.attributes[2], (VertexAttribute{2, VertexFormat::float4, int64_t(offsetof(DebugSegment, color))}));
    VertexLayout triangle = DebugTriangle::layout();
    EXPECT_EQ(triangle.stride, 64);
    ASSERT_EQ(triangle.attributes.size(), 4u);
    EXPECT_EQ(triangle.attributes[3], (VertexAttribute{3, VertexFormat::float4, int64_t(offsetof(DebugTriangle, color))}));
}

TEST(DebugDraw, PolylinesAndRings) {
    struct Case {
        std::vector<vec3> points;
        bool closed;
        int64_t segments;
    };
    for (const Case& c : {Case{{{0, 0, 0}}, true, 0}, Case{{{0, 0, 0}, {1, 0, 0}}, true, 1},
                          Case{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, true, 4},
                          Case{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, false, 3}}) {
        DebugDraw d;
        d.polyline(c.points, c.closed, red);
        EXPECT_EQ(d.segmentCount(), c.segments);
        if (c.segments == 4) {
            EXPECT_EQ(d.segments(DebugDepth::tested)[3].start.xyz(), vec3(0, 1, 0));
            EXPECT_EQ(d.segments(DebugDepth::tested)[3].end.xyz(), vec3(0, 0, 0));
        }
    }

    for (auto [requested, expected] : {std::pair<std::optional<int64_t>, int64_t>{2, 3}, {0, 3}, {-5, 3},
                                       {std::nullopt, 32}, {12, 12}}) {
        DebugDraw d;
        d.circle({0, 0, 0}, {0, 1, 0}, 1, red, requested);
        EXPECT_EQ(d.segmentCount(), expected);
    }
    DebugDraw sphere;
    sphere.sphere({0, 0, 0}, 2, red);
    EXPECT_EQ(sphere.segmentCount(), 96);

    // Ring points lie on the circle, in the plane perpendicular to the normal.
    DebugDraw ring;
    ring.circle({1, 2, 3}, {0, 0, 5}, 2, red, 8);
    for (const auto& s : ring.segments(DebugDepth::tested)) {
        EXPECT_NEAR(length(s.start.xyz() - vec3(1, 2, 3)), 2, 1e-5);
        EXPECT_NEAR(s.start.z, 3, 1e-6);
    }
}

TEST(DebugDraw, BoxEdgesInOrder) {
    DebugDraw d;
    d.box(Bounds({0, 0, 0}, {1, 2, 3}), red);
    const auto& s = d.segments(DebugDepth::tested);
    ASSERT_EQ(s.size(), 12u);
    EXPECT_EQ(s[0].start.xyz(), vec3(-1, -2, -3));
    EXPECT_EQ(s[0].end.xyz(), vec3(1, -2, -3));
    // The twelve edges: 0-1, 0-2, 0-4, 1-3, 1-5, 2-3, 2-6, 3-7, 4-5, 4-6, 5-7, 6-7.
    const std::pair<int, int> edges[12] = {{0, 1}, {0, 2}, {0, 4}, {1, 3}, {1, 5}, {2, 3},
                                           {2, 6}, {3, 7}, {4, 5}, {4, 6}, {5, 7}, {6, 7}};
    auto cornerOf = [](int i) {
        return vec3((i & 1) ? 1.0f : -1.0f, (i & 2) ? 2.0f : -2.0f, (i & 4) ? 3.0f : -3.0f);
    };
    for (int e = 0; e < 12; ++e) {
        EXPECT_EQ(s[e].start.xyz(), cornerOf(edges[e].first)) << e;
        EXPECT_EQ(s[e].end.xyz(), cornerOf(edges[e].second)) << e;
    }

    DebugDraw m;
    m.box(Mat4::translation({10, 0, 0}) * Mat4::scale({1, 2, 3}), red);
    EXPECT_EQ(m.segments(DebugDepth::tested)[0].start.xyz(), vec3(9, -2, -3));
    DebugDraw oriented;
    oriented.box({10, 0, 0}, {1, 2, 3}, Quat::identity, red);
    EXPECT_EQ(oriented.segments(DebugDepth::tested), m.segments(DebugDepth::tested));
}

TEST(DebugDraw, ArrowsAndAxes) {
    DebugDraw d;
    d.arrow({0, 0, 0}, {0, 0, 10}, red);
    const auto& s = d.segments(DebugDepth::tested);
    ASSERT_EQ(s.size(), 5u);
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(s[i].start.xyz(), vec3(0, 0, 10));
        vec3 end = s[i].end.xyz();
        EXPECT_NEAR(end.z, 9.5f, 1e-5);
        EXPECT_NEAR(std::hypot(end.x, end.y), 0.175f, 1e-5);
    }
    DebugDraw shortArrow;
    shortArrow.arrow({0, 0, 0}, {0, 0, 1}, red);
    EXPECT_NEAR(shortArrow.segments(DebugDepth::tested)[1].end.z, 0.8f, 1e-6);

    DebugDraw zero;
    zero.arrow({1, 1, 1}, {1, 1, 1}, red);
    EXPECT_EQ(zero.segmentCount(), 5);

    DebugDraw axes;
    axes.axes(Mat4::translation({1, 2, 3}), 2);
    ASSERT_EQ(axes.segmentCount(), 15);
    const auto& a = axes.segments(DebugDepth::tested);
    EXPECT_EQ(a[0].end.xyz(), vec3(3, 2, 3));
    EXPECT_EQ(a[0].color, vec4(0.9f, 0.12f, 0.1f, 1.0f));
    EXPECT_EQ(a[5].end.xyz(), vec3(1, 4, 3));
    EXPECT_EQ(a[10].color, vec4(0.1f, 0.3f, 1.0f, 1.0f));
}

TEST(DebugDraw, BasisIsPerpendicular) {
    for (vec3 n : {vec3(0, 1, 0), vec3(0, 0, 1), vec3(1, 1, 0), vec3(0, -3, 0.01f)}) {
        auto [t, u] = DebugDraw::basis(n);
        vec3 nn = normalize(n);
        EXPECT_NEAR(dot(t, nn), 0, 1e-6);
        EXPECT_NEAR(dot(u, nn), 0, 1e-6);
        EXPECT_NEAR(dot(t, u), 0, 1e-6);
        EXPECT_NEAR(length(t), 1, 1e-6);
    }
    auto [t, u] = DebugDraw::basis({0, 0, 0});
    EXPECT_EQ(t, vec3(0, 0, 0));
    EXPECT_EQ(u, vec3(0, 0, 0));
}

TEST(DebugDraw, FrustumCorners) {
    DebugDraw d;
    d.frustum(Mat4::identity, red, 0.5f);
    const auto& s = d.segments(DebugDepth::tested);
    ASSERT_EQ(s.size(), 12u);
    EXPECT_EQ(s[2].start.xyz(), vec3(-1, -1, 0));  // edge 0-4 runs from depth 0 to the pulled-in depth 1
    EXPECT_EQ(s[2].end.xyz(), vec3(-1, -1, 0.5f));

    // A perspective frustum's far corners land at the far distance.
    Mat4 projection = Mat4::perspective(1.0f, 1.0f, 1.0f, 10.0f);
    DebugDraw p;
    p.frustum(projection, red);
    expectNear(vec3(0, 0, p.segments(DebugDepth::tested)[2].start.z), vec3(0, 0, -1), 1e-4f);
    expectNear(vec3(0, 0, p.segments(DebugDepth::tested)[2].end.z), vec3(0, 0, -10), 1e-3f);
}

TEST(DebugDraw, FilledShapes) {
    DebugDraw q;
    q.quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, red);
    ASSERT_EQ(q.triangleCount(), 2);
    const auto& qt = q.triangles(DebugDepth::tested);
    EXPECT_EQ(qt[1].a.xyz(), vec3(0, 0, 0));
    EXPECT_EQ(qt[1].b.xyz(), vec3(1, 1, 0));
    EXPECT_EQ(qt[1].c, vec4(0, 1, 0, 0));

    DebugDraw disc;
    disc.disc({0, 0, 0}, {0, 1, 0}, 1, red);
    EXPECT_EQ(disc.triangleCount(), 32);

    DebugDraw cone;
    cone.cone({0, 0, 0}, {0, 2, 0}, 1, {1, 0.5f, 0.25f, 0.5f}, 8, 0.5f);
    ASSERT_EQ(cone.triangleCount(), 16);
    const auto& ct = cone.triangles(DebugDepth::tested);
    EXPECT_EQ(ct[0].color, vec4(0.5f, 0.25f, 0.125f, 0.5f));
    EXPECT_EQ(ct[0].a.xyz(), vec3(0, 0, 0));
    EXPECT_EQ(ct[1].color, vec4(1, 0.5f, 0.25f, 0.5f));
    EXPECT_EQ(ct[1].c.xyz(), vec3(0, 2, 0));
    EXPECT_EQ(ct[0].b, ct[1].b);  // the cap runs the ring backwards

    DebugDraw box;
    box.solidBox(Mat4::identity, {1, 1, 1, 0.5f}, DebugDepth::onTop);
    const auto& bt = box.triangles(DebugDepth::onTop);
    ASSERT_EQ(bt.size(), 12u);
    EXPECT_EQ(bt[0].color, vec4(0.8f, 0.8f, 0.8f, 0.5f));
    EXPECT_EQ(bt[1].color, vec4(0.8f, 0.8f, 0.8f, 0.5f));
    EXPECT_EQ(bt[4].color, vec4(1, 1, 1, 0.5f));
    EXPECT_EQ(bt[8].color, vec4(0.65f, 0.65f, 0.65f, 0.5f));
    // X- face: corners 0, 2, 6, 4; X+ face: 1, 3, 7, 5.
    EXPECT_EQ(bt[0].a.xyz(), vec3(-1, -1, -1));
    EXPECT_EQ(bt[0].b.xyz(), vec3(-1, 1, -1));
    EXPECT_EQ(bt[0].c.xyz(), vec3(-1, 1, 1));
    EXPECT_EQ(bt[2].a.xyz(), vec3(1, -1, -1));

    DebugDraw t;
    t.text("label", {1, 2, 3}, red, 10, 0, vec4(0, 0, 0, 1));
    EXPECT_EQ(t.segmentCount() + t.triangleCount(), 0);
    EXPECT_EQ(t.labels()[0], (DebugDraw::Label{"label", {1, 2, 3}, red, 10, vec4(0, 0, 0, 1)}));
}

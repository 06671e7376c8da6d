#include "EngineGraphics/DebugDraw.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// One step below the float nearest to pi, as the ring points have always used.
constexpr float ringPi = 3.1415925f;

vec3 ringPoint(vec3 center, float radius, const std::pair<vec3, vec3>& b, int64_t i, int64_t k) {
    float theta = ((static_cast<float>(i) / static_cast<float>(k)) * 2.0f) * ringPi;
    return center + radius * (b.first * std::cos(theta) + b.second * std::sin(theta));
}

vec3 corner(const Mat4& m, int i) {
    float sx = (i & 1) ? 1.0f : -1.0f, sy = (i & 2) ? 1.0f : -1.0f, sz = (i & 4) ? 1.0f : -1.0f;
    return (m * vec4(sx, sy, sz, 1)).xyz();
}

std::array<vec3, 8> corners(const Mat4& m) {
    std::array<vec3, 8> c;
    for (int i = 0; i < 8; ++i) c[i] = corner(m, i);
    return c;
}

} // namespace

VertexLayout DebugSegment::layout() {
    return {48, {{0, VertexFormat::float4, 0}, {1, VertexFormat::float4, 16}, {2, VertexFormat::float4, 32}}};
}

VertexLayout DebugTriangle::layout() {
    return {64,
            {{0, VertexFormat::float4, 0},
             {1, VertexFormat::float4, 16},
             {2, VertexFormat::float4, 32},
             {3, VertexFormat::float4, 48}}};
}

float DebugDraw::Style::widthCode() const {
    if (worldWidth) return -std::fabs(width);
    return width > 0 ? width : 0;
}

bool DebugDraw::isEmpty() const {
    if (grid || !labels_.empty()) return false;
    for (size_t d = 0; d < 2; ++d)
        if (!segments_[d].empty() || !triangles_[d].empty()) return false;
    return true;
}

int64_t DebugDraw::segmentCount() const { return int64_t(segments_[0].size() + segments_[1].size()); }
int64_t DebugDraw::triangleCount() const { return int64_t(triangles_[0].size() + triangles_[1].size()); }

template <class Item>
void DebugDraw::age(std::vector<Item>& items, std::vector<float>& lives, float dt) {
    if (lives.empty()) {
        items.clear();
        return;
    }
    size_t j = 0;
    for (size_t i = 0; i < lives.size(); ++i) {
        float r = lives[i] - dt;
        if (r > 0) {
            if (j != i) items[j] = std::move(items[i]);
            lives[j] = r;
            ++j;
        }
    }
    items.resize(j);
    lives.resize(j);
}

void DebugDraw::beginFrame(float dt) {
    for (DebugDepth d : allDebugDepths) {
        age(segments_[index(d)], segmentLife_[index(d)], dt);
        age(triangles_[index(d)], triangleLife_[index(d)], dt);
    }
    age(labels_, labelLife_, dt);
}

void DebugDraw::removeAll() {
    for (size_t d = 0; d < 2; ++d) {
        segments_[d].clear();
        triangles_[d].clear();
        segmentLife_[d].clear();
        triangleLife_[d].clear();
    }
    labels_.clear();
    labelLife_.clear();
}

void DebugDraw::segment(vec3 p, vec3 q, vec4 color, const Style& style, float duration) {
    size_t d = index(style.depth);
    segments_[d].push_back({vec4(p, style.widthCode()), vec4(q, 0), color});
    segmentLife_[d].push_back(std::max(duration, 0.0f));
}

void DebugDraw::fill(vec3 a, vec3 b, vec3 c, vec4 color, DebugDepth depth, float duration) {
    size_t d = index(depth);
    triangles_[d].push_back({vec4(a, 0), vec4(b, 0), vec4(c, 0), color});
    triangleLife_[d].push_back(std::max(duration, 0.0f));
}

void DebugDraw::line(vec3 from, vec3 to, vec4 color, Style style, float duration) {
    segment(from, to, color, style, duration);
}

void DebugDraw::polyline(const std::vector<vec3>& points, bool closed, vec4 color, Style style, float duration) {
    if (points.size() < 2) return;
    for (size_t i = 1; i < points.size(); ++i) segment(points[i - 1], points[i], color, style, duration);
    if (closed && points.size() >= 3) segment(points.back(), points.front(), color, style, duration);
}

void DebugDraw::boxEdges(const std::array<vec3, 8>& c, vec4 color, const Style& style, float duration) {
    for (int i = 0; i < 8; ++i)
        for (int bit : {1, 2, 4})
            if ((i & bit) == 0) segment(c[i], c[i | bit], color, style, duration);
}

void DebugDraw::box(const Bounds& bounds, vec4 color, Style style, float duration) {
    std::array<vec3, 8> c;
    for (int i = 0; i < 8; ++i) {
        vec3 s((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f);
        c[i] = bounds.center + s * bounds.halfExtent;
    }
    boxEdges(c, color, style, duration);
}

void DebugDraw::box(const Mat4& transform, vec4 color, Style style, float duration) {
    boxEdges(corners(transform), color, style, duration);
}

void DebugDraw::box(vec3 center, vec3 halfExtent, Quat rotation, vec4 color, Style style, float duration) {
    box(Mat4(center, rotation, halfExtent), color, style, duration);
}

int64_t DebugDraw::ringCount(std::optional<int64_t> requested) const {
    return std::max<int64_t>(3, requested.value_or(circleSegments));
}

void DebugDraw::circle(vec3 center, vec3 normal, float radius, vec4 color, std::optional<int64_t> segments,
                       Style style, float duration) {
    int64_t k = ringCount(segments);
    auto b = basis(normal);
    std::vector<vec3> points;
    points.reserve(size_t(k));
    for (int64_t i = 0; i < k; ++i) points.push_back(ringPoint(center, radius, b, i, k));
    polyline(points, true, color, style, duration);
}

void DebugDraw::sphere(vec3 center, float radius, vec4 color, std::optional<int64_t> segments, Style style,
                       float duration) {
    for (vec3 normal : {vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)})
        circle(center, normal, radius, color, segments, style, duration);
}

void DebugDraw::arrow(vec3 from, vec3 to, vec4 color, std::optional<float> headSize, Style style, float duration) {
    segment(from, to, color, style, duration);
    vec3 d = to - from;
    float L = std::max(length(d), 1e-6f);
    float h = headSize.value_or(std::min(0.2f * L, 0.5f));
    vec3 dir = d / L;
    auto [t, u] = basis(dir);
    vec3 base = to - dir * h;
    float r = 0.35f * h;
    for (vec3 s : {t, u, -t, -u}) segment(to, base + s * r, color, style, duration);
}

void DebugDraw::axes(const Mat4& m, float len, Style style, float duration) {
    const vec4 colors[3] = {{0.9f, 0.12f, 0.1f, 1.0f}, {0.2f, 0.8f, 0.1f, 1.0f}, {0.1f, 0.3f, 1.0f, 1.0f}};
    const vec4* columns[3] = {&m.c0, &m.c1, &m.c2};
    vec3 origin = m.c3.xyz();
    for (int i = 0; i < 3; ++i)
        arrow(origin, origin + normalize(columns[i]->xyz()) * len, colors[i], std::nullopt, style, duration);
}

void DebugDraw::frustum(const Mat4& viewProjection, vec4 color, float farFraction, Style style, float duration) {
    Mat4 inv = viewProjection.inverse();
    std::array<vec3, 8> c;
    for (int i = 0; i < 8; ++i) {
        vec4 ndc((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : 0.0f, 1);
        vec4 p = inv * ndc;
        c[i] = p.xyz() / p.w;
    }
    if (farFraction < 1)
        for (int k = 0; k < 4; ++k) c[4 + k] = c[k] + (c[4 + k] - c[k]) * farFraction;
    boxEdges(c, color, style, duration);
}

void DebugDraw::text(std::string text, vec3 at, vec4 color, float size, float duration, std::optional<vec4> shadow) {
    labels_.push_back({std::move(text), at, color, size, shadow});
    labelLife_.push_back(std::max(duration, 0.0f));
}

void DebugDraw::triangle(vec3 a, vec3 b, vec3 c, vec4 color, DebugDepth depth, float duration) {
    fill(a, b, c, color, depth, duration);
}

void DebugDraw::quad(vec3 a, vec3 b, vec3 c, vec3 d, vec4 color, DebugDepth depth, float duration) {
    fill(a, b, c, color, depth, duration);
    fill(a, c, d, color, depth, duration);
}

void DebugDraw::disc(vec3 center, vec3 normal, float radius, vec4 color, std::optional<int64_t> segments,
                     DebugDepth depth, float duration) {
    int64_t k = ringCount(segments);
    auto b = basis(normal);
    for (int64_t i = 0; i < k; ++i)
        fill(center, ringPoint(center, radius, b, i, k), ringPoint(center, radius, b, i + 1, k), color, depth,
             duration);
}

void DebugDraw::cone(vec3 base, vec3 tip, float radius, vec4 color, int64_t segments, float capShade,
                     DebugDepth depth, float duration) {
    int64_t k = std::max<int64_t>(3, segments);
    auto b = basis(tip - base);
    vec4 cap(color.x * capShade, color.y * capShade, color.z * capShade, color.w);
    for (int64_t i = 0; i < k; ++i) {
        vec3 p0 = ringPoint(base, radius, b, i, k), p1 = ringPoint(base, radius, b, i + 1, k);
        fill(base, p1, p0, cap, depth, duration);
        fill(p0, p1, tip, color, depth, duration);
    }
}

void DebugDraw::solidBox(const Mat4& transform, vec4 color, DebugDepth depth, float duration) {
    std::array<vec3, 8> c = corners(transform);
    const std::pair<int, float> faces[3] = {{1, 0.8f}, {2, 1.0f}, {4, 0.65f}};
    for (auto [a, shade] : faces) {
        int p = a == 1 ? 2 : 1;
        int q = a == 4 ? 2 : 4;
        vec4 faceColor(color.x * shade, color.y * shade, color.z * shade, color.w);
        for (int s : {0, a}) quad(c[s], c[s | p], c[s | p | q], c[s | q], faceColor, depth, duration);
    }
}

std::pair<vec3, vec3> DebugDraw::basis(vec3 direction) {
    vec3 n = normalize(direction);
    vec3 r = std::fabs(n.y) < 0.99f ? vec3(0, 1, 0) : vec3(1, 0, 0);
    vec3 t = normalize(cross(r, n));
    vec3 u = cross(n, t);
    return {t, u};
}

} // namespace quarn

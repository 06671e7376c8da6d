/*
 * Builds placed `Geom2D` values from an authored shape, and writes and reads that shape under a
 * key naming its case. Geometry is first made in the shape's own frame, with bad numbers dropped
 * there, and then moved by the caller's offset. Encoding and decoding share one name table whose
 * positions must match the variant's alternatives.
 */
#include "EnginePhysics/Physics2D/ColliderShape2D.h"

#include "EngineCore/CodingCases.h"
#include "EngineCore/Math/Math+Coding.h"

#include <array>
#include <cmath>
#include <string_view>

namespace quarn {

namespace {

// Indexed by the variant's index in `encode` and by the switch labels in `decode`, so the three
// orders change together. Swapping two names here alone would read stored boxes as circles.
constexpr std::array<std::string_view, 6> caseNames = {"circle", "box", "polygon", "capsule", "edge", "chain"};

// The comparison is false for NaN as well as for negatives, so -2 and NaN both give 0.
float nonNegative(float r) { return r > 0 ? r : 0.f; }

bool isFinitePose(const Pose2D& pose) {
    return isFinite2(pose.position) && std::isfinite(pose.rotation.c) && std::isfinite(pose.rotation.s);
}

std::vector<Geom2D> shapeFrameGeoms(const ColliderShape2D& shape) {
    std::vector<Geom2D> out;
    if (const auto* circle = shape.as<ColliderShape2D::Circle>()) {
        if (std::isfinite(circle->radius)) out.push_back(Geom2D({vec2()}, nonNegative(circle->radius)));
    } else if (const auto* box = shape.as<ColliderShape2D::Box>()) {
        if (isFinite2(box->halfExtents)) {
            // Half extents (-1, 2) become (1, 2). A single negative sign left in would mirror the
            // corners and turn their counter-clockwise order clockwise.
            float hx = std::fabs(box->halfExtents.x), hy = std::fabs(box->halfExtents.y);
            out.push_back(Geom2D({{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}}, 0));
        }
    } else if (const auto* polygon = shape.as<ColliderShape2D::Polygon>()) {
        std::vector<vec2> hull = ColliderShape2D::convexHull(polygon->points);
        if (!hull.empty()) out.push_back(Geom2D(hull, 0));
    } else if (const auto* capsule = shape.as<ColliderShape2D::Capsule>()) {
        if (std::isfinite(capsule->radius) && std::isfinite(capsule->halfHeight)) {
            float h = std::fabs(capsule->halfHeight);
            out.push_back(Geom2D({{0, -h}, {0, h}}, nonNegative(capsule->radius)));
        }
    } else if (const auto* edge = shape.as<ColliderShape2D::Edge>()) {
        if (isFinite2(edge->from) && isFinite2(edge->to)) out.push_back(Geom2D({edge->from, edge->to}, 0));
    } else if (const auto* chain = shape.as<ColliderShape2D::Chain>()) {
        const std::vector<vec2>& p = chain->points;
        size_t n = p.size();
        // One point has no segment, and for none `n - 1` would wrap around to a huge count.
        if (n < 2) return out;
        // Four points give 3 segments, or 4 as a loop, where `(3 + 1) % 4` joins the last to the
        // first.
        size_t segments = chain->isLoop ? n : n - 1;
        for (size_t i = 0; i < segments; ++i) {
            const vec2& a = p[i];
            const vec2& b = p[(i + 1) % n];
            // A repeated point would make a segment without length. Dropping a segment does not
            // bridge it: a bad middle point of three leaves nothing.
            if (a == b || !isFinite2(a) || !isFinite2(b)) continue;
            out.push_back(Geom2D({a, b}, 0));
        }
    }
    return out;
}

} // namespace

std::vector<Geom2D> ColliderShape2D::geoms(const Pose2D& offset) const {
    // Checked first, since placing by such an offset would spread it into good geometry.
    if (!isFinitePose(offset)) return {};
    std::vector<Geom2D> out = shapeFrameGeoms(*this);
    for (Geom2D& g : out) g = g.placed(offset);
    return out;
}

void ColliderShape2D::encode(Encoder& encoder) const {
    KeyedEncodingContainer outer = encoder.container();
    KeyedEncodingContainer c = outer.nestedContainer(caseNames[value.index()]);
    std::visit(
        [&](const auto& shape) {
            using Case = std::decay_t<decltype(shape)>;
            if constexpr (std::is_same_v<Case, Circle>) {
                c.encode(shape.radius, "radius");
            } else if constexpr (std::is_same_v<Case, Box>) {
                c.encode(shape.halfExtents, "halfExtents");
            } else if constexpr (std::is_same_v<Case, Polygon>) {
                c.encode(shape.points, "points");
            } else if constexpr (std::is_same_v<Case, Capsule>) {
                c.encode(shape.radius, "radius");
                c.encode(shape.halfHeight, "halfHeight");
            } else if constexpr (std::is_same_v<Case, Edge>) {
                c.encode(shape.from, "from");
                c.encode(shape.to, "to");
            } else {
                c.encode(shape.points, "points");
                c.encode(shape.isLoop, "isLoop");
            }
        },
        value);
}

ColliderShape2D ColliderShape2D::decode(Decoder& decoder) {
    KeyedDecodingContainer outer = decoder.container();
    const std::size_t found = oneCaseIndex(outer, caseNames, "ColliderShape2D");
    KeyedDecodingContainer c = outer.nestedContainer(caseNames[found]);
    switch (found) {
    case 0: return circle(c.decode<float>("radius"));
    case 1: return box(c.decode<vec2>("halfExtents"));
    case 2: return polygon(c.decode<std::vector<vec2>>("points"));
    case 3: {
        // Read into a local because C++ leaves the order of call arguments open; this way `radius`
        // is read before `halfHeight`.
        float radius = c.decode<float>("radius");
        return capsule(radius, c.decode<float>("halfHeight"));
    }
    case 4: {
        vec2 from = c.decode<vec2>("from");
        return edge(from, c.decode<vec2>("to"));
    }
    default: {
        std::vector<vec2> points = c.decode<std::vector<vec2>>("points");
        return chain(std::move(points), c.decode<bool>("isLoop"));
    }
    }
}

} // namespace quarn

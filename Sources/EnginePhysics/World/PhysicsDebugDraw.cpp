/*
 * Draws the physics world as lines for inspection, without changing it. The options choose
 * independent layers: shapes, broad boxes, mass centers, contacts and joints. Body shapes go
 * through one recursive routine that picks the line pattern by shape kind, while the other layers
 * are drawn directly from the stored world state. Shapes and boxes are depth tested, but contacts
 * and joints are drawn on top, since they usually lie inside or between the shapes.
 */
#include "EnginePhysics/World/PhysicsWorld.h"

#include "EngineGraphics/DebugDraw.h"

#include <cmath>

namespace quarn {

namespace {

DebugDraw::Style styled(float width, DebugDepth depth) { return {width, false, depth}; }

} // namespace

// The pose must already include the body's shapeOffset. The triangle limit applies to each mesh on
// its own, not to a compound's total.
void PhysicsWorld::drawShape(const Shape& shape, const Pose& pose, const vec4& color, const DebugDraw::Style& style,
                             DebugDraw& into, int64_t maxMeshTriangles) const {
    const vec3& p = pose.position;
    const Quat& q = pose.rotation;
    if (shape.as<Shape::Sphere>()) {
        float r = shape.radius();
        into.sphere(p, r, color, 20, style);
        // A spoke along local x makes the rotation visible, which a sphere alone would not show.
        into.line(p, p + q * vec3(r, 0, 0), color, style);
        return;
    }
    if (const auto* capsule = shape.as<Shape::Capsule>()) {
        const float r = shape.radius(), h = capsule->halfHeight;
        // halfHeight reaches from the middle to a cap's center along local y, so halfHeight 0.5
        // and radius 0.25 make a capsule 1.5 tall.
        const vec3 bottom = p + q * vec3(0, -h, 0), top = p + q * vec3(0, h, 0);
        const vec3 up = q * vec3(0, 1, 0), x = q * vec3(1, 0, 0), z = q * vec3(0, 0, 1);
        into.circle(bottom, up, r, color, 20, style);
        into.circle(top, up, r, color, 20, style);
        for (const vec3& s : {x * r, -x * r, z * r, -z * r}) into.line(bottom + s, top + s, color, style);
        // Half circles over the caps, each an open line of 11 points.
        for (const vec3& axis : {x, z})
            for (auto [centre, sign] : {std::pair{top, 1.0f}, std::pair{bottom, -1.0f}}) {
                // Steps of a tenth of pi run from the rim at i = 0 over the pole at i = 5 to the
                // opposite rim at i = 10. The sign turns the bottom arcs downwards.
                auto point = [&](int i) {
                    float a = float(i) * physicsPi / 10;
                    return centre + axis * (std::cos(a) * r) + up * (sign * std::sin(a) * r);
                };
                for (int i = 0; i < 10; ++i) into.line(point(i), point(i + 1), color, style);
            }
        return;
    }
    if (const auto* poly = shape.as<Shape::Polyhedron>()) {
        const auto& vertices = poly->polyhedron.vertices;
        for (const ConvexPolyhedron::Edge& e : poly->polyhedron.edges) {
            if (e.a >= vertices.size() || e.b >= vertices.size()) continue;
            into.line(pose.transform(vertices[e.a]), pose.transform(vertices[e.b]), color, style);
        }
        return;
    }
    if (const auto* mesh = shape.as<Shape::Mesh>()) {
        const auto& vertices = mesh->mesh->vertices();
        const auto& indices = mesh->mesh->indices();
        const int64_t count = int64_t(indices.size() / 3);
        // A mesh above the limit becomes a single box; one exactly at the limit is still drawn in
        // full.
        if (count > maxMeshTriangles) {
            AABB box = shape.bounds(pose);
            into.box(Bounds{box.center(), box.halfExtent()}, color, style);
            return;
        }
        // Each triangle draws its own three lines, so an edge shared by two triangles is drawn
        // twice. A triangle with an index out of range is skipped.
        for (int64_t t = 0; t < count; ++t) {
            uint32_t i0 = indices[size_t(3 * t)], i1 = indices[size_t(3 * t + 1)], i2 = indices[size_t(3 * t + 2)];
            if (i0 >= vertices.size() || i1 >= vertices.size() || i2 >= vertices.size()) continue;
            vec3 a = pose.transform(vertices[i0]), b = pose.transform(vertices[i1]), c = pose.transform(vertices[i2]);
            into.line(a, b, color, style);
            into.line(b, c, color, style);
            into.line(c, a, color, style);
        }
        return;
    }
    // Compound is the one kind left here. A new kind without its own branch above would make
    // std::get throw.
    for (const Shape::Part& part : std::get<Shape::Compound>(shape.kind()).parts)
        drawShape(*part.shape, detail::composedPose(pose, part.pose), color, style, into, maxMeshTriangles);
}

void PhysicsWorld::drawDebug(DebugDraw& into, PhysicsDebugOptions options, const DebugColors& colors,
                             int64_t maxMeshTriangles) const {
    const bool colliders = options.contains(PhysicsDebugOptions::colliders);
    const bool boxes = options.contains(PhysicsDebugOptions::bounds);
    const bool centers = options.contains(PhysicsDebugOptions::centersOfMass);
    if (colliders || boxes || centers) {
        // Starts at 1, as the sweep does, so body 0 is not drawn.
        for (size_t i = 1; i < bodies.size(); ++i) {
            const Body& b = bodies[i];
            const Shape* shape = bodyScene[i].shape.get();
            if (!b.isAlive || !shape) continue;
            if (colliders) {
                // The order decides: a trigger keeps its color whatever its body type, and the
                // sleeping color is reached only by bodies that are neither static nor kinematic.
                const vec4& color = b.isTrigger     ? colors.trigger
                                    : b.isStatic()    ? colors.staticBody
                                    : b.isKinematic() ? colors.kinematic
                                    : b.isAwake       ? colors.dynamic
                                                      : colors.sleeping;
                drawShape(*shape, detail::composedPose(b.pose, b.shapeOffset), color,
                          styled(1.2f, DebugDepth::tested), into, maxMeshTriangles);
            }
            // This is the stored fatBox, not bounds computed afresh from the shape.
            if (boxes)
                into.box(Bounds{b.fatBox.center(), b.fatBox.halfExtent()}, colors.bounds,
                         styled(1, DebugDepth::tested));
            if (centers && b.isDynamic())
                into.axes(Mat4(b.center, b.pose.rotation, vec3(1)), 0.25f, styled(1.5f, DebugDepth::tested));
        }
    }
    if (options.contains(PhysicsDebugOptions::contacts)) {
        const DebugDraw::Style cross = styled(2, DebugDepth::onTop), normal = styled(1.5f, DebugDepth::onTop);
        for (const Contact& c : contacts) {
            if (c.isTrigger) continue;
            for (const ManifoldPoint& p : c.points) {
                // Points still clearly apart get the speculative color: with a slop of 0.005, a
                // separation of 0.02 does and 0.008 does not.
                const vec4& color = p.separation > 2 * linearSlop ? colors.speculative : colors.contact;
                const vec3& x = p.position;
                into.line(x - vec3(0.04f, 0, 0), x + vec3(0.04f, 0, 0), color, cross);
                into.line(x - vec3(0, 0, 0.04f), x + vec3(0, 0, 0.04f), color, cross);
                into.line(x, x + p.normal * 0.3f, color, normal);
            }
        }
    }
    if (options.contains(PhysicsDebugOptions::joints)) {
        const DebugDraw::Style style = styled(2, DebugDepth::onTop);
        for (const JointData& j : joints) {
            // Indices are checked before use, so a joint naming a body outside the list is
            // skipped.
            if (!j.isAlive || j.a < 0 || j.b < 0 || size_t(j.a) >= bodies.size() || size_t(j.b) >= bodies.size())
                continue;
            const Body& a = bodies[size_t(j.a)];
            const Body& b = bodies[size_t(j.b)];
            // Local anchors are measured from the body's center, not from pose.position.
            const vec3 anchorA = a.center + a.pose.rotation * j.localAnchorA;
            const vec3 anchorB = b.center + b.pose.rotation * j.localAnchorB;
            // Body 0 gets no line from its center, though its anchor still counts for the other
            // end.
            if (j.a != 0) into.line(a.center, anchorA, colors.joint, style);
            if (j.b != 0) into.line(b.center, anchorB, colors.joint, style);
            if (j.kind == JointKind::distance) into.line(anchorA, anchorB, colors.joint, style);
            into.sphere(anchorA, 0.06f, colors.joint, 8, style);
            if (j.kind == JointKind::hinge) {
                // The axis is stored in the frame of body a, so it turns with that body.
                const vec3 axis = a.pose.rotation * j.localAxisA;
                into.line(anchorA - axis * 0.35f, anchorA + axis * 0.35f, colors.joint, style);
            }
        }
    }
}

} // namespace quarn

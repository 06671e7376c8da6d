/*
 * Draws the 2D physics state as lines in the plane at a given z. drawDebug walks bodies, then
 * contacts, then joints, each group switched by an option, and changes nothing in the world.
 * Shapes are first moved to world space and then passed to drawGeom, which draws a geometry
 * exactly where its vertices are. Both drawing methods assert the main thread.
 */
#include "EngineCore/Threads/MainThread.h"
#include "EngineGraphics/DebugDraw.h"
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"

#include <cmath>

namespace quarn {

namespace {

// One unit in the last place below the float nearest π, so that drawn
// points match those of the tools that read these lines.
constexpr float debug2DPi = 3.1415925f;

vec3 debugPoint2D(const vec2& p, float z) { return {p.x, p.y, z}; }

// Normals are only rotated, since a direction has no position, and the radius is unaffected by a
// rigid move.
Geom2D placedGeom2D(const Geom2D& g, const Pose2D& pose) {
    Geom2D out;
    for (const vec2& v : g.verts) out.verts.push_back(pose.rotation.rotate(v) + pose.position);
    for (const vec2& n : g.normals) out.normals.push_back(pose.rotation.rotate(n));
    out.radius = g.radius;
    return out;
}

} // namespace

// The vertex count picks the outline: one is a circle, two a capsule or, without a radius, a bare
// segment, three or more a closed polygon. An empty geometry draws nothing.
void PhysicsWorld2D::drawGeom(const Geom2D& geom, const vec4& color, const DebugDraw::Style& style, DebugDraw& into,
                              float z) {
    assertMainThread("PhysicsWorld2D.drawGeom");
    // A half circle running counterclockwise from `start`, both ends included: 10 segments give 11
    // points, 18 degrees apart.
    auto arc = [&](const vec2& center, float start, float radius, int segments) {
        std::vector<vec3> points;
        points.reserve(size_t(segments) + 1);
        for (int i = 0; i <= segments; ++i) {
            const float b = start + (float(i) / float(segments)) * debug2DPi;
            points.push_back(debugPoint2D(center + vec2(std::cos(b), std::sin(b)) * radius, z));
        }
        return points;
    };
    const size_t n = geom.verts.size();
    if (n == 1) {
        const vec2 c = geom.verts[0];
        std::vector<vec3> points;
        points.reserve(24);
        for (int i = 0; i < 24; ++i) {
            // 24 points, 15 degrees apart, stop at 345 degrees; the closed polyline adds the last
            // edge.
            const float a = (float(i) / 24) * 2 * debug2DPi;
            points.push_back(debugPoint2D(c + vec2(std::cos(a), std::sin(a)) * geom.radius, z));
        }
        into.polyline(points, true, color, style, 0);
        into.line(debugPoint2D(c, z), debugPoint2D(c + vec2(geom.radius, 0), z), color, style, 0);
    } else if (n == 2 && geom.radius > 0) {
        const vec2 s = geom.verts[0], e = geom.verts[1];
        // The offset from the core segment to one long side; the other side is its mirror image.
        const vec2 m = (geom.normals.empty() ? vec2() : geom.normals[0]) * geom.radius;
        into.line(debugPoint2D(s + m, z), debugPoint2D(e + m, z), color, style, 0);
        into.line(debugPoint2D(s - m, z), debugPoint2D(e - m, z), color, style, 0);
        // The caps bulge outward when the normal lies to the right of the way from `s` to `e`. For
        // `e` along +x the normal is (0, -1), so `phi` is -90 degrees and the arc at `e` passes
        // through 0 to 90. The cap at `s` starts half a turn later.
        const float phi = std::atan2(m.y, m.x);
        into.polyline(arc(e, phi, geom.radius, 10), false, color, style, 0);
        into.polyline(arc(s, phi + debug2DPi, geom.radius, 10), false, color, style, 0);
    } else if (n == 2) {
        into.line(debugPoint2D(geom.verts[0], z), debugPoint2D(geom.verts[1], z), color, style, 0);
    } else if (n >= 3) {
        std::vector<vec3> points;
        points.reserve(n);
        for (const vec2& v : geom.verts) points.push_back(debugPoint2D(v, z));
        into.polyline(points, true, color, style, 0);
    }
}

void PhysicsWorld2D::drawDebug(DebugDraw& into, PhysicsDebugOptions options, float z,
                               const PhysicsWorld::DebugColors& colors) const {
    assertMainThread("PhysicsWorld2D.drawDebug");
    if (options.isEmpty()) return;
    const DebugDraw::Style shapeStyle{1.2f, false, DebugDepth::tested};
    const DebugDraw::Style boxStyle{1.0f, false, DebugDepth::tested};
    const DebugDraw::Style axisStyle{1.5f, false, DebugDepth::tested};
    const DebugDraw::Style crossStyle{2.0f, false, DebugDepth::onTop};
    const DebugDraw::Style normalStyle{1.5f, false, DebugDepth::onTop};
    const DebugDraw::Style jointStyle{2.0f, false, DebugDepth::onTop};
    const bool shapes = options.contains(PhysicsDebugOptions::colliders);
    const bool boxes = options.contains(PhysicsDebugOptions::bounds);
    const bool centres = options.contains(PhysicsDebugOptions::centersOfMass);
    // One buffer is reused for all boxes, which saves an allocation for each fixture.
    std::vector<vec3> corners(4);
    // Slot 0 is skipped, and the joint drawing below likewise gives body 0 no arm.
    for (size_t i = 1; i < bodies.size(); ++i) {
        const Body2D& b = bodies[i];
        if (!b.isAlive) continue;
        if (shapes) {
            // The order of the tests matters: the sleeping colour is reached only by a body that
            // is neither static nor kinematic.
            vec4 color = b.isStatic()      ? colors.staticBody
                         : b.isKinematic() ? colors.kinematic
                         : b.isAwake       ? colors.dynamic
                                           : colors.sleeping;
            // Being a trigger overrides the motion state's colour.
            if (b.isTrigger) color = colors.trigger;
            for (int32_t f : b.fixtures) drawGeom(placedGeom2D(fixtures[size_t(f)].geom, b.pose), color, shapeStyle, into, z);
        }
        if (boxes)
            for (int32_t f : b.fixtures) {
                // This is the enlarged box that pair finding and updateContacts test, so it may
                // stand off from the drawn shape.
                const AABB2& box = fixtures[size_t(f)].fatBox;
                corners[0] = debugPoint2D(box.min, z);
                corners[1] = debugPoint2D({box.max.x, box.min.y}, z);
                corners[2] = debugPoint2D(box.max, z);
                corners[3] = debugPoint2D({box.min.x, box.max.y}, z);
                into.polyline(corners, true, colors.bounds, boxStyle, 0);
            }
        // The cross marks the centre of mass, with the body's x axis in red and y axis in green,
        // so it also shows rotation.
        if (centres && b.isDynamic()) {
            const vec2 c = b.center;
            into.line(debugPoint2D(c, z), debugPoint2D(c + b.pose.rotation.rotate({0.2f, 0}), z), {1, 0.3f, 0.3f, 1},
                      axisStyle, 0);
            into.line(debugPoint2D(c, z), debugPoint2D(c + b.pose.rotation.rotate({0, 0.2f}), z), {0.3f, 1, 0.3f, 1},
                      axisStyle, 0);
        }
    }
    if (options.contains(PhysicsDebugOptions::contacts))
        for (const Contact2D& c : contacts) {
            if (c.isTrigger) continue;
            for (uint8_t k = 0; k < c.pointCount; ++k) {
                const ManifoldPoint2D& p = c.points[k];
                // The same threshold as in updateContacts: points in the contact colour are those
                // that make a pair touching, and the others are held only speculatively.
                const vec4 color = p.separation <= 2 * linearSlop ? colors.contact : colors.speculative;
                const vec2 at = p.position;
                into.line(debugPoint2D(at - vec2(0.04f, 0), z), debugPoint2D(at + vec2(0.04f, 0), z), color, crossStyle, 0);
                into.line(debugPoint2D(at - vec2(0, 0.04f), z), debugPoint2D(at + vec2(0, 0.04f), z), color, crossStyle, 0);
                // The normal runs from body A towards body B, drawn 0.3 long whatever the impulse.
                into.line(debugPoint2D(at, z), debugPoint2D(at + c.normal * 0.3f, z), color, normalStyle, 0);
            }
        }
    if (options.contains(PhysicsDebugOptions::joints))
        for (const JointData2D& j : joints) {
            if (!j.isAlive) continue;
            const Body2D& A = bodies[size_t(j.a)];
            const Body2D& B = bodies[size_t(j.b)];
            // Anchors are stored relative to the centre of mass, not the body's origin, so they
            // are rotated and added to `center`.
            const vec2 pA = A.center + A.pose.rotation.rotate(j.localAnchorA);
            const vec2 pB = B.center + B.pose.rotation.rotate(j.localAnchorB);
            // A mouse joint pulls B's anchor towards a free target, so that one line says it all
            // and A's side is left out.
            if (j.isMouse) {
                into.line(debugPoint2D(pB, z), debugPoint2D(j.target, z), colors.joint, jointStyle, 0);
                continue;
            }
            // Arms link each centre of mass to its anchor. When the joint is satisfied, the two
            // anchors of a pinned pair meet, and any gap shows its error.
            if (j.a != 0) into.line(debugPoint2D(A.center, z), debugPoint2D(pA, z), colors.joint, jointStyle, 0);
            if (j.b != 0) into.line(debugPoint2D(B.center, z), debugPoint2D(pB, z), colors.joint, jointStyle, 0);
            if (j.kind == Joint2DKind::distance)
                into.line(debugPoint2D(pA, z), debugPoint2D(pB, z), colors.joint, jointStyle, 0);
            into.circle(debugPoint2D(pA, z), {0, 0, 1}, 0.06f, colors.joint, 8, jointStyle, 0);
        }
}

} // namespace quarn

// Body and joint descriptors come from scene files, prefabs and game code: a
// small world built from fuzzed descriptors (any float, NaN, infinities and
// the largest ones included), poked through its setters and stepped 30 times
// must keep every body, contact and joint finite, and its queries must answer
// finite hits or none. The bytes are read as a stream of choices; each float
// is taken raw, as a small number or as a special value, so edge values turn
// up often.
#include "FuzzChoices.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EnginePhysics/World/PhysicsWorld.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace quarn;

// Adds vectors and rotations to the base reader. Both members draw their leading components into
// named locals, because C++ doesn't fix the order in which call arguments are evaluated; with one
// read left per call, the same bytes always give the same value.
struct Choices : fuzz::Choices {
    vec3 vector() {
        float x = number(), y = number();
        return {x, y, number()};
    }
    // A set flag costs no further bytes and gives the identity. Otherwise four numbers are taken
    // as they come, without normalizing, so the engine also meets quaternions that aren't unit
    // length.
    Quat rotation() {
        if (flag()) return Quat::identity;
        float x = number(), y = number(), z = number();
        return Quat(vec4(x, y, z, number()));
    }
};

// Draws one shape. Only depth 0 can pick a compound or a triangle mesh: there the byte is taken
// modulo 6, inside a part modulo 4. A byte of 10 gives 10 % 6 = 4, a compound, at the top, but 10
// % 4 = 2, a capsule, in a part. That stops the recursion after one level.
ColliderShape shapeOf(Choices& in, int depth = 0) {
    switch (in.byte() % (depth == 0 ? 6 : 4)) {
    case 0: return ColliderShape::box(in.vector());
    case 1: return ColliderShape::sphere(in.number());
    case 2: {
        float r = in.number();
        return ColliderShape::capsule(r, in.number());
    }
    case 3: {
        // Four to eleven points, with nothing keeping them distinct or out of one plane, so flat
        // and collapsed hulls occur too.
        std::vector<vec3> points(4 + in.byte() % 8);
        for (vec3& p : points) p = in.vector();
        return ColliderShape::convexHull(std::move(points));
    }
    case 4: {
        std::vector<CompoundPart> parts(1 + in.byte() % 3);
        for (CompoundPart& p : parts) {
            p.shape = shapeOf(in, depth + 1);
            p.offset = in.vector();
            p.rotation = in.rotation();
            // Scale and density keep the part's defaults unless their flag is set, so ordinary
            // parts mix with extreme ones.
            if (in.flag()) p.scale = in.vector();
            if (in.flag()) p.density = in.number();
        }
        return ColliderShape::compound(std::move(parts));
    }
    default: {
        std::vector<vec3> vertices(3 + in.byte() % 4);
        for (vec3& v : vertices) v = in.vector();
        std::vector<uint32_t> indices(3 * (1 + in.byte() % 3));
        // The modulus is one more than the vertex count, so an index can point just past the end.
        // With 3 vertices the byte is taken modulo 4, and a result of 3 names no vertex.
        for (uint32_t& i : indices) i = in.byte() % uint32_t(vertices.size() + 1);
        return ColliderShape::triangleMesh(std::move(vertices), std::move(indices));
    }
    }
}

bool finite(float v) { return std::isfinite(v); }
bool finite(const vec3& v) { return isFinite(v); }
bool finite(const Quat& q) { return isFinite(q.imaginary()) && std::isfinite(q.w()); }
bool finite(const Mat3& m) { return isFinite(m.c0) && isFinite(m.c1) && isFinite(m.c2); }

// Aborts explicitly, so the check also holds in builds where `assert` is compiled out.
void check(bool ok) {
    if (!ok) std::abort();
}

// Walks the world's own arrays, not its accessors, so accumulated forces, solver impulses and
// broad boxes are tested as well as poses. Bodies and joints that aren't alive are skipped.
void checkWorld(const PhysicsWorld& w) {
    for (const Body& b : w.bodies) {
        if (!b.isAlive) continue;
        check(finite(b.pose.position) && finite(b.pose.rotation) && finite(b.center) && finite(b.linearVelocity) &&
              finite(b.angularVelocity) && finite(b.force) && finite(b.torque) && finite(b.invMass) &&
              finite(b.invInertiaWorld) && finite(b.fatBox.min) && finite(b.fatBox.max) &&
              finite(b.material.friction) && finite(b.material.restitution) && finite(b.gravityScale) &&
              finite(b.linearDamping) && finite(b.angularDamping));
    }
    for (const Contact& c : w.contacts) {
        check(finite(c.friction) && finite(c.restitution) && finite(c.twistImpulse));
        for (const ManifoldPoint& p : c.points)
            check(finite(p.separation) && finite(p.normalImpulse) && finite(p.position) && finite(p.normal));
    }
    for (const JointData& j : w.joints)
        if (j.isAlive)
            check(finite(j.linearImpulse) && finite(j.angularImpulse) && finite(j.swingImpulse) &&
                  finite(j.lowerImpulse) && finite(j.upperImpulse) && finite(j.axialImpulse));
    for (const PhysicsEvent& e : w.events()) check(finite(e.point) && finite(e.normal) && finite(e.speed));
}

// No hit is a valid answer; only a reported hit has to be finite.
void checkHit(const std::optional<RaycastHit>& hit) {
    if (hit) check(finite(hit->point) && finite(hit->normal) && finite(hit->distance));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Installs an empty log handler once per process, before any world exists, so messages about
    // odd values don't slow or flood the run.
    static const bool quiet = [] {
        EngineLog::setHandler([](EngineLog::Level, const std::string&) {});
        return true;
    }();
    (void)quiet;
    // The inner braces initialize the `fuzz::Choices` base and the outer ones the derived struct,
    // which declares no constructor of its own.
    Choices in{{data, size}};
    PhysicsWorld world;
    std::vector<BodyID> ids;
    // One to six bodies, so `ids` is never empty and the later `% ids.size()` can't divide by
    // zero.
    const int bodies = 1 + in.byte() % 6;
    for (int i = 0; i < bodies; ++i) {
        BodyDescriptor d;
        d.motion = MotionType(in.byte() % 3);
        d.pose.position = in.vector();
        d.pose.rotation = in.rotation();
        // A set flag leaves the descriptor's default shape in place.
        if (!in.flag()) d.shape = shapeOf(in);
        if (in.flag()) {
            d.shapeOffset.position = in.vector();
            d.shapeOffset.rotation = in.rotation();
        }
        if (in.flag()) d.scale = in.vector();
        if (in.flag()) {
            d.material.friction = in.number();
            d.material.restitution = in.number();
            d.material.density = in.number();
        }
        if (in.flag()) {
            d.linearVelocity = in.vector();
            d.angularVelocity = in.vector();
        }
        if (in.flag()) {
            d.linearDamping = in.number();
            d.angularDamping = in.number();
            d.gravityScale = in.number();
        }
        d.isTrigger = in.byte() % 8 == 0;
        d.continuous = in.flag();
        ids.push_back(world.addBody(d));
    }
    const int joints = in.byte() % 3;
    for (int i = 0; i < joints; ++i) {
        JointDescriptor j;
        j.kind = JointKind(in.byte() % 4);
        // Both ends come from the same list, so a joint may name one body twice. Without the flag,
        // `bodyB` keeps its default.
        j.bodyA = ids[in.byte() % ids.size()];
        if (in.flag()) j.bodyB = ids[in.byte() % ids.size()];
        j.anchor = in.vector();
        if (in.flag()) j.anchorB = in.vector();
        j.axis = in.vector();
        j.collideConnected = in.flag();
        if (in.flag()) {
            // Each limit is drawn on its own, so any subset can be present and the minimum angle
            // may lie above the maximum.
            JointLimits limits;
            if (in.flag()) limits.swing = in.number();
            if (in.flag()) limits.minAngle = in.number();
            if (in.flag()) limits.maxAngle = in.number();
            j.limits = limits;
        }
        world.addJoint(j);
    }
    // Checking before the first step separates bad values let in by adding bodies and joints from
    // those that stepping produces.
    checkWorld(world);
    for (int step = 0; step < 30; ++step) {
        // Now and then a setter with a fuzzed value.
        if (in.byte() % 4 == 0) {
            const BodyID id = ids[in.byte() % ids.size()];
            switch (in.byte() % 8) {
            case 0: world.setLinearVelocity(id, in.vector()); break;
            case 1: world.setAngularVelocity(id, in.vector()); break;
            case 2: {
                vec3 p = in.vector();
                world.setPose(id, Pose(p, in.rotation()));
                break;
            }
            case 3: {
                vec3 p = in.vector();
                world.moveKinematic(id, Pose(p, in.rotation()), in.number());
                break;
            }
            case 4: {
                vec3 impulse = in.vector();
                world.applyImpulse(id, impulse, in.flag() ? std::optional<vec3>(in.vector()) : std::nullopt);
                break;
            }
            case 5: {
                vec3 force = in.vector();
                world.applyForce(id, force, in.flag() ? std::optional<vec3>(in.vector()) : std::nullopt);
                break;
            }
            case 6: world.applyTorque(id, in.vector()); break;
            default: world.setMotion(id, MotionType(in.byte() % 3)); break;
            }
            // Checked again before stepping, so an abort here points at the setter and not at the
            // solver.
            checkWorld(world);
        }
        world.step(world.fixedTimestep);
        checkWorld(world);
    }
    // Queries from fuzzed places, and from the bodies' own.
    for (int i = 0; i < 3; ++i) {
        // The ray is built from valid values and its fields are then overwritten, so the fuzzed
        // origin and direction reach the queries exactly as drawn, whatever the constructor does
        // with its arguments.
        Ray ray({0, 0, 0}, {0, -1, 0});
        ray.origin = in.vector();
        ray.direction = in.vector();
        const float distance = in.number();
        checkHit(world.raycast(ray, distance));
        for (const RaycastHit& hit : world.raycastAll(ray, distance)) checkHit(hit);
        const vec3 centre = in.vector();
        const float radius = in.number();
        const vec3 half = in.vector();
        const Quat rotation = in.rotation();
        const vec3 direction = in.vector();
        checkHit(world.sphereCast(centre, radius, direction, distance));
        checkHit(world.boxCast(centre, half, rotation, direction, distance));
        checkHit(world.shapeCast(ColliderShape::capsule(radius, half.x), Pose(centre, rotation), direction, distance));
        // The overlap results are dropped: these two calls only have to return.
        world.overlapSphere(centre, radius);
        world.overlapBox(centre, half, rotation);
    }
    // Fuzzed places seldom meet a body, so these queries aim at each one that still has a pose.
    // The ray starts 5 above and runs 10 down, ending 5 below; the sphere starts 3 to the side and
    // travels 6, ending 3 beyond.
    for (const BodyID& id : ids)
        if (std::optional<Pose> p = world.pose(id)) {
            checkHit(world.raycast(Ray(p->position + vec3(0, 5, 0), {0, -1, 0}), 10));
            checkHit(world.sphereCast(p->position + vec3(3, 0, 0), 0.2f, {-1, 0, 0}, 6));
        }
    return 0;
}

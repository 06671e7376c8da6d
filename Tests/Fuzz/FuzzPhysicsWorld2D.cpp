// A 2D world built from fuzzed descriptors, settings and body operations
// (any float, NaN and the float range's ends included), stepped 30 times and
// queried. Nothing may crash, and no body state, contact or query answer may
// turn non-finite.
#include "FuzzChoices.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace quarn;

// Turns one fuzz input into a 2D world, runs it and aborts on the first non-finite result. Choices
// draws floats, poses and shapes from the input bytes, and the entry point spends them in a fixed
// sequence: world settings, bodies, operations between steps, then queries. The order of the draws
// therefore decides what an input means, and changing it gives saved inputs a different meaning.
// The two requireFinite overloads check the world after each step and the hits that ray and circle
// casts return.
struct Choices : fuzz::Choices {
    vec2 vector() {
        float x = number();
        return {x, number()};
    }
    Pose2D pose() {
        vec2 p = vector();
        if (flag()) return Pose2D(p, Rot2::identity);
        // Drawn into a local first because C++ leaves the order of function arguments unspecified;
        // two draws inside the call could swap cosine and sine between compilers.
        float c = number();
        return Pose2D(p, Rot2(c, number()));
    }
    ColliderShape2D shape() {
        switch (byte() % 6) {
        case 0: return ColliderShape2D::circle(number());
        case 1: return ColliderShape2D::box(vector());
        case 2: {
            // Gives 0 to 9 points, so empty and degenerate outlines reach the polygon factory too.
            std::vector<vec2> points(byte() % 10);
            for (vec2& p : points) p = vector();
            return ColliderShape2D::polygon(points);
        }
        case 3: {
            float r = number();
            return ColliderShape2D::capsule(r, number());
        }
        case 4: {
            vec2 a = vector();
            return ColliderShape2D::edge(a, vector());
        }
        default: {
            std::vector<vec2> points(byte() % 6);
            for (vec2& p : points) p = vector();
            return ColliderShape2D::chain(points, flag());
        }
        }
    }
};

void require(bool ok) {
    // Unlike assert, abort still fires when NDEBUG is defined, and the fuzzer reports it as a
    // crash.
    if (!ok) std::abort();
}

void requireFinite(const PhysicsWorld2D& w) {
    for (const Body2D& b : w.bodies) {
        // Removed bodies can still sit in the list, and their leftover values are not held to the
        // rule.
        if (!b.isAlive) continue;
        for (float v : {b.pose.position.x, b.pose.position.y, b.pose.rotation.c, b.pose.rotation.s, b.center.x,
                        b.center.y, b.linearVelocity.x, b.linearVelocity.y, b.angularVelocity, b.force.x, b.force.y,
                        b.torque, b.mass, b.invMass, b.invInertia})
            require(std::isfinite(v));
    }
    for (const Contact2D& c : w.contacts)
        for (uint8_t k = 0; k < c.pointCount; ++k)
            require(std::isfinite(c.points[k].normalImpulse) && std::isfinite(c.points[k].tangentImpulse));
}

void requireFinite(const RaycastHit2D& h) {
    require(std::isfinite(h.distance) && isFinite2(h.point) && isFinite2(h.normal));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initializer runs once per process, so the silent log handler is installed before
    // the first world and stays for later inputs.
    static const bool quiet = [] {
        EngineLog::setHandler([](EngineLog::Level, const std::string&) {});
        return true;
    }();
    (void)quiet;
    Choices in{{data, size}};
    PhysicsWorld2D w;
    // A false flag keeps the world's own default, so inputs can mix ordinary settings with extreme
    // ones.
    if (in.flag()) w.gravity = in.vector();
    if (in.flag()) w.contactHertz = in.number();
    if (in.flag()) w.contactDampingRatio = in.number();
    if (in.flag()) w.linearSlop = in.number();
    if (in.flag()) w.speculativeDistance = in.number();
    if (in.flag()) w.restitutionThreshold = in.number();
    // Loop counts are the caller's; kept small so a run stays short.
    w.substeps = int(in.byte() % 9) - 1;
    // Gives -1 to 3, so zero and negative counts are tried as well; substeps above runs from -1 to
    // 7 the same way.
    w.velocityIterations = int(in.byte() % 5) - 1;

    std::vector<Body2DID> ids;
    // At least one body, since the operations below take a byte modulo ids.size(), which must not
    // be zero.
    const int bodies = 1 + in.byte() % 8;
    for (int i = 0; i < bodies; ++i) {
        BodyDescriptor2D d;
        d.motion = MotionType(in.byte() % 3);
        // Without a fuzzed pose, x cycles through 0, 1, 2 while y climbs by one: body 4 starts at
        // (1, 4).
        d.pose = in.flag() ? in.pose() : Pose2D({float(i % 3), float(i)}, Rot2::identity);
        if (in.byte() % 4) d.shape = in.shape();
        if (in.flag()) d.shapeOffset = in.pose();
        if (in.flag()) d.material = {in.number(), in.number(), in.number()};
        d.isTrigger = in.byte() % 4 == 0;
        d.isOneWay = in.byte() % 4 == 0;
        if (in.flag()) d.linearVelocity = in.vector();
        if (in.flag()) d.angularVelocity = in.number();
        if (in.flag()) d.linearDamping = in.number();
        if (in.flag()) d.angularDamping = in.number();
        if (in.flag()) d.gravityScale = in.number();
        d.startsAsleep = in.byte() % 5 == 0;
        d.fixedRotation = in.byte() % 5 == 0;
        ids.push_back(w.addBody(d));
    }
    for (int s = 0; s < 30; ++s) {
        const int ops = in.byte() % 3;
        for (int k = 0; k < ops; ++k) {
            // Ids are never taken out of the list, so operations also hit bodies already removed.
            // It grows to at most 8 + 30 * 2 = 68 entries, so one byte can reach every index.
            Body2DID id = ids[in.byte() % ids.size()];
            switch (in.byte() % 11) {
            case 0: w.setPose(id, in.pose()); break;
            case 1: w.moveKinematic(id, in.pose(), in.number()); break;
            case 2: w.setLinearVelocity(id, in.vector()); break;
            case 3: w.setAngularVelocity(id, in.number()); break;
            case 4: w.applyImpulse(id, in.vector(), in.flag() ? std::optional<vec2>(in.vector()) : std::nullopt); break;
            case 5: w.applyForce(id, in.vector(), in.flag() ? std::optional<vec2>(in.vector()) : std::nullopt); break;
            case 6: w.applyTorque(id, in.number()); break;
            case 7: w.setMotion(id, MotionType(in.byte() % 3)); break;
            case 8:
                w.setShape(id, in.shape(), in.pose(), {in.number(), in.number(), in.number()}, in.flag(), in.flag(),
                           in.byte(), in.byte());
                break;
            case 9: w.removeBody(id); break;
            default: ids.push_back(w.addBody(BodyDescriptor2D())); break;
            }
        }
        w.step(1.0f / 60.0f);
        // Checking after every step stops the run at the step that first broke a value, not at the
        // end.
        requireFinite(w);
    }
    QueryFilter2D all(0xFFFFFFFFu, true);
    for (int q = 0; q < 4; ++q) {
        vec2 origin = in.vector(), direction = in.vector();
        float distance = in.number();
        if (auto hit = w.raycast(origin, direction, distance, all)) requireFinite(*hit);
        for (const RaycastHit2D& hit : w.raycastAll(origin, direction, distance, all)) requireFinite(hit);
        if (auto hit = w.circleCast(in.number(), origin, direction, distance, all)) requireFinite(*hit);
        // The overlap answers are dropped; these three calls only have to return without crashing.
        w.overlapPoint(origin, all);
        w.overlapCircle(origin, in.number(), all);
        w.overlapBox(origin, in.vector(), in.number(), all);
    }
    return 0;
}

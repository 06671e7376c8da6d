/*
 * Feeds bad numbers into a PhysicsWorld through descriptors, setters, joints, scene components and
 * character fields, then judges each run by its finiteness, a hash of a small bystander scene and
 * the warnings logged. The table-driven runs over descriptors and components share runScene, which
 * builds the scene, lets a callback add the bad body, steps, and returns a BadRun to compare with
 * a run that had none. Body slots tie this together: the scene is added first, so its bodies keep
 * the low slots that sceneHash reads. Warnings are caught through the static log handler, so a
 * PhysicsWarnings has to be alive before the bad value is taken in. The remaining tests build
 * their worlds by hand.
 */
#include "EnginePhysicsTests/PhysicsScenes.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EnginePhysics/Character/CharacterController.h"
#include "EnginePhysics/Scene/PhysicsSystems.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace quarn;
using namespace quarn::testing;

// Every float a descriptor, a component or a setter takes is fed NaN, ±inf and
// the largest float, on a bad body far from a small scene. Nothing anywhere
// may turn non-finite. Falling freely, the bad body must leave the scene bit
// for bit as it is without it; landing on a ground of its own it must stay
// finite too (there the scene may differ in its last bits: the solver packs
// small islands into one unit and lays unrelated contacts side by side, so a
// bouncing neighbour can reorder the scene's rows).

namespace {

// The first three are not finite and have to be refused or replaced. The last is an ordinary
// finite number, so the tests let it be kept or clamped and ask only that whatever is computed
// from it stays finite. This is why many checks below branch on std::isfinite(v).
const float badValues[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max()};

// Labels a failure's trace. Anything finite reads as "max", which fits badValues only; a new
// finite entry there would need a name of its own here.
std::string valueName(float v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "+inf" : "-inf";
    return "max";
}

/// The warnings about refused or replaced values given while alive.
struct PhysicsWarnings {
    std::vector<std::string> texts;
    PhysicsWarnings() {
        // The handler holds `this`, so the object has to stay where it is while installed. Only
        // one may be alive at a time: a second would take over the handler, and its destructor
        // would clear it for both.
        EngineLog::setHandler([this](EngineLog::Level level, const std::string& message) {
            // Matches on the wording of the message. The text "replaced non-finite or out-of-range
            // values" passes too, so a finite value such as a friction of -1 is also caught.
            if (level == EngineLog::Level::warning && message.find("non-finite") != std::string::npos)
                texts.push_back(message);
        });
    }
    // The destructor's body runs before `texts` is destroyed, so the handler is gone before the
    // vector it writes to.
    ~PhysicsWarnings() { EngineLog::setHandler(nullptr); }
};

const vec3 sceneAt{0, 0, 40};
// At 1e7 neighbouring floats are 1 apart, so along x only whole units survive an addition. Offsets
// in y and z start from 0 and keep their full precision.
const vec3 badAt{1e7f, 0, 0};
// One past the scene's last slot: loops run from 1 to 3. It has to grow along with addScene, or a
// new body would go unhashed.
constexpr size_t sceneSlots = 4;
// The clean run and the bad runs must take the same number of steps, as sceneHash compares the
// state at the end.
constexpr int stepsTaken = 60;

/// Slots 1–3: a ground with a resting box and a falling one.
void addScene(PhysicsWorld& w) {
    // Needs an empty world, since sceneHash finds these bodies by slot. The ground's centre at
    // -0.5 with half height 0.5 puts its top at y = 0.
    w.addBody(boxBody(sceneAt + vec3(0, -0.5f, 0), {5, 0.5f, 5}, MotionType::staticBody));
    w.addBody(boxBody(sceneAt + vec3(0, 0.5f, 0)));
    w.addBody(boxBody(sceneAt + vec3(1.5f, 3, 0)));
}

/// Far away, the ground the bad body lands on.
void addBadGround(PhysicsWorld& w) {
    // Added after the scene and before the bad body, so it falls outside the hashed slots. Its top
    // is at y = 0, with the bad box starting at y = 1 above it.
    w.addBody(boxBody(badAt + vec3(0, -0.5f, 0), {5, 0.5f, 5}, MotionType::staticBody));
}

/// The scene's bodies and the contacts between them.
uint64_t sceneHash(const PhysicsWorld& w) {
    // Hashes more than poses: sleep timers and fat boxes go in as well, so a scene body that dozes
    // off a step later or gets a different box shows up even when it has not moved.
    StateHash h;
    for (size_t i = 1; i < sceneSlots; ++i) {
        const Body& b = w.bodies[i];
        h.add(b.pose.position);
        h.add(b.pose.rotation);
        h.add(b.linearVelocity);
        h.add(b.angularVelocity);
        h.add(uint8_t(b.isAwake));
        h.add(b.sleepTime);
        h.add(b.fatBox.min);
        h.add(b.fatBox.max);
    }
    // Contacts are hashed in the order the world holds them, so a mere reordering of the scene's
    // contacts changes the result too.
    for (const Contact& c : w.contacts) {
        // The bad body and its ground both sit in later slots, so testing `b` is enough to drop
        // the contact between them.
        if (size_t(c.b) >= sceneSlots) continue;
        h.add(c.key);
        for (const ManifoldPoint& p : c.points) {
            h.add(p.separation);
            h.add(p.normalImpulse);
            h.add(p.position);
        }
    }
    return h.value();
}

bool finiteMat(const Mat3& m) { return isFinite(m.c0) && isFinite(m.c1) && isFinite(m.c2); }

/// Why the world's state is not all finite, or empty.
std::string nonFinite(const PhysicsWorld& w) {
    // Stops at the first culprit and names it. Unlike sceneHash it walks every slot, the bad
    // body's included, and passes over those not alive, whose contents no longer matter.
    for (size_t i = 0; i < w.bodies.size(); ++i) {
        const Body& b = w.bodies[i];
        if (!b.isAlive) continue;
        const Quat& q = b.pose.rotation;
        // Derived values are checked beside the given ones. Mass is tested as well as its inverse
        // because an infinite mass has an inverse of 0, which is finite and would hide the
        // overflow.
        bool ok = isFinite(b.pose.position) && isFinite(q.imaginary()) && std::isfinite(q.w()) &&
                  isFinite(b.center) && isFinite(b.linearVelocity) && isFinite(b.angularVelocity) &&
                  isFinite(b.force) && isFinite(b.torque) && std::isfinite(b.mass) && std::isfinite(b.invMass) &&
                  finiteMat(b.invInertiaWorld) && isFinite(b.fatBox.min) && isFinite(b.fatBox.max) &&
                  std::isfinite(b.linearDamping) && std::isfinite(b.angularDamping) &&
                  std::isfinite(b.gravityScale) && std::isfinite(b.material.friction) &&
                  std::isfinite(b.material.restitution) && std::isfinite(b.material.density);
        if (!ok) return "body " + std::to_string(i);
    }
    for (const Contact& c : w.contacts) {
        // `ok` gathers the contact's own values and then those of its points, so one bad point is
        // enough to report the contact by its key.
        bool ok = std::isfinite(c.friction) && std::isfinite(c.restitution) && std::isfinite(c.twistImpulse);
        for (const ManifoldPoint& p : c.points)
            ok &= std::isfinite(p.separation) && std::isfinite(p.normalImpulse) && isFinite(p.position) &&
                  isFinite(p.normal);
        if (!ok) return "contact " + std::to_string(c.key);
    }
    // Accumulated impulses are state carried by the joint itself, so they are checked apart from
    // the velocities of the bodies it holds.
    for (const JointData& j : w.joints)
        if (j.isAlive && !(isFinite(j.linearImpulse) && isFinite(j.angularImpulse) && std::isfinite(j.swingImpulse) &&
                           std::isfinite(j.lowerImpulse) && std::isfinite(j.upperImpulse)))
            return "a joint";
    for (const PhysicsEvent& e : w.events())
        if (!isFinite(e.point) || !std::isfinite(e.speed)) return "an event";
    // An empty string means all is finite. Callers compare with "" rather than test a bool so that
    // a failure prints what went wrong.
    return {};
}

/// A bad value's case: it adds the bad body (and whatever it needs) to the
/// world and may call setters on it; `each` runs before every step.
struct BadCase {
    std::string name;
    /// A text every warning about a non-finite value must hold; none: no
    /// warning is required (the value is ignored without one).
    const char* mentions;
    /// With `ground` set the bad body gets something to land on.
    std::function<void(PhysicsWorld&, float, bool ground)> add;
};

// A good body; the cases change one thing about it or about what is done to it.
BodyDescriptor badBox() { return boxBody(badAt + vec3(0, 1, 0)); }

/// A case whose bad body comes from a descriptor changed by `change`.
BadCase described(std::string name, const char* mentions, std::function<void(BodyDescriptor&, float)> change) {
    // `change` is captured by copy because the case outlives this call. The ground flag goes
    // unused: runScene has already added the ground by the time `add` runs.
    return {std::move(name), mentions, [change](PhysicsWorld& w, float v, bool) {
                BodyDescriptor d = badBox();
                change(d, v);
                w.addBody(d);
            }};
}

/// A case whose bad value goes through a setter of a good bad body; the
/// state must be finite right after the call, before any step could hide it.
BadCase setter(std::string name, const char* mentions, MotionType motion,
               std::function<void(PhysicsWorld&, BodyID, float)> call) {
    return {std::move(name), mentions, [call, motion](PhysicsWorld& w, float v, bool) {
                // The body is made from good values only, so a warning in these cases can come
                // from nothing but the call under test.
                BodyDescriptor d = badBox();
                d.motion = motion;
                BodyID id = w.addBody(d);
                // Starts with velocities other than zero, so a setter that answers a bad value by
                // zeroing the motion is told apart from one that leaves the body alone.
                if (motion == MotionType::dynamic) {
                    w.setLinearVelocity(id, {1, 2, 3});
                    w.setAngularVelocity(id, {0.1f, 0.2f, 0.3f});
                }
                // A copy, not a reference: it has to keep the state from before the call for the
                // comparison below.
                const Body before = w.bodies[id.index];
                call(w, id, v);
                EXPECT_EQ(nonFinite(w), "") << "right after the call";
                // NaN and the infinities must leave the body exactly as it was. The largest float
                // may be taken and clamped, so for it the finiteness check above is all that is
                // asked.
                if (!std::isfinite(v)) {
                    EXPECT_EQ(w.bodies[id.index], before) << "refused";
                }
            }};
}

BadCase jointed(std::string name, const char* mentions, std::function<void(JointDescriptor&, float)> change) {
    return {std::move(name), mentions, [change](PhysicsWorld& w, float v, bool) {
                // The body is good and only the joint is spoilt. It hangs 1 unit along x from the
                // anchor, a whole unit so that the arm is not rounded away at badAt.
                BodyID id = w.addBody(boxBody(badAt + vec3(1, 2, 0)));
                JointDescriptor j;
                j.kind = JointKind::ball;
                j.bodyA = id;
                j.anchor = badAt + vec3(0, 2, 0);
                j.axis = {1, 0, 0};
                // The limits have to be set before `change` runs: the swing and angle cases write
                // through j.limits->, which needs an optional that holds a value.
                j.limits = JointLimits{0.5f, -0.5f, 0.5f};
                change(j, v);
                // The result is not looked at, so a joint may be refused or mended; what counts is
                // the state of the world and the one warning.
                w.addJoint(j);
            }};
}

std::vector<BadCase> badCases() {
    // Four good points already span a tetrahedron and the fifth carries the bad height. With the
    // largest float the hull is therefore a finite but enormously tall spike rather than a
    // degenerate shape.
    auto hull = [](float v) {
        std::vector<vec3> points = {{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0, 0, 0.5f}, {0, 0.8f, 0}, {0.1f, v, 0}};
        return ColliderShape::convexHull(points);
    };
    // `which` picks the field to spoil: 0 offset, 1 rotation, 2 scale, 3 density. The second part,
    // a sphere, stays good, so a single bad part has to be noticed among sound ones.
    auto part = [](float v, int which) {
        CompoundPart p(ColliderShape::box(vec3(0.3f)), {0.3f, 0, 0});
        if (which == 0) p.offset.y = v;
        if (which == 1) p.rotation = Quat(vec4(v, 0, 0, 1));
        if (which == 2) p.scale.z = v;
        if (which == 3) p.density = v;
        return ColliderShape::compound({p, CompoundPart(ColliderShape::sphere(0.3f), {-0.3f, 0, 0})});
    };
    // The second string of a case has to occur in its warning, so rewording a message means
    // changing it here as well. The largest float is no easy value either: in a rotation like (0,
    // max, 0, 1) each number is finite, but the squared length overflows to infinity.
    return {
        described("pose position", "pose", [](BodyDescriptor& d, float v) { d.pose.position.y = v; }),
        described("pose rotation", "pose", [](BodyDescriptor& d, float v) { d.pose.rotation = Quat(vec4(0, v, 0, 1)); }),
        described("shapeOffset position", "shapeOffset", [](BodyDescriptor& d, float v) { d.shapeOffset.position.x = v; }),
        described("shapeOffset rotation", "shapeOffset",
                  [](BodyDescriptor& d, float v) { d.shapeOffset.rotation = Quat(vec4(0, 0, v, 1)); }),
        described("scale", "scale", [](BodyDescriptor& d, float v) { d.scale.y = v; }),
        described("friction", "friction", [](BodyDescriptor& d, float v) { d.material.friction = v; }),
        described("restitution", "restitution", [](BodyDescriptor& d, float v) { d.material.restitution = v; }),
        described("density", "density", [](BodyDescriptor& d, float v) { d.material.density = v; }),
        described("linearVelocity", "velocities", [](BodyDescriptor& d, float v) { d.linearVelocity.y = v; }),
        described("angularVelocity", "velocities", [](BodyDescriptor& d, float v) { d.angularVelocity.z = v; }),
        described("linearDamping", "linearDamping", [](BodyDescriptor& d, float v) { d.linearDamping = v; }),
        described("angularDamping", "angularDamping", [](BodyDescriptor& d, float v) { d.angularDamping = v; }),
        described("gravityScale", "gravityScale", [](BodyDescriptor& d, float v) { d.gravityScale = v; }),
        described("box halfExtents", "halfExtents", [](BodyDescriptor& d, float v) { d.shape = ColliderShape::box({v, 0.5f, 0.5f}); }),
        described("sphere radius", "radius", [](BodyDescriptor& d, float v) { d.shape = ColliderShape::sphere(v); }),
        described("capsule radius", "radius", [](BodyDescriptor& d, float v) { d.shape = ColliderShape::capsule(v, 0.5f); }),
        described("capsule halfHeight", "halfHeight", [](BodyDescriptor& d, float v) { d.shape = ColliderShape::capsule(0.3f, v); }),
        described("hull point", "hull points", [hull](BodyDescriptor& d, float v) { d.shape = hull(v); }),
        described("part offset", "part offset", [part](BodyDescriptor& d, float v) { d.shape = part(v, 0); }),
        described("part rotation", "part rotation", [part](BodyDescriptor& d, float v) { d.shape = part(v, 1); }),
        described("part scale", "part scale", [part](BodyDescriptor& d, float v) { d.shape = part(v, 2); }),
        described("part density", "part density", [part](BodyDescriptor& d, float v) { d.shape = part(v, 3); }),
        {"mesh vertex", "mesh vertices",
         [](PhysicsWorld& w, float v, bool ground) {
             // Not built by `described`, because here the bad body is a static mesh. boxBody only
             // supplies the position and motion; its shape is replaced.
             BodyDescriptor mesh = boxBody(badAt, vec3(1), MotionType::staticBody);
             // The first triangle lies flat at y = 0.1, just above the bad ground's top at 0. The
             // second shares its edge between vertices 0 and 1 and reaches out to the bad vertex
             // at z = 9.
             mesh.shape = ColliderShape::triangleMesh({{-2, 0.1f, -2}, {2, 0.1f, -2}, {0, 0.1f, 2}, {0, v, 9}},
                                                      {0, 2, 1, 0, 3, 1});
             w.addBody(mesh);
             // The mesh does not fall, so it needs a good box dropped on it to bring about
             // contacts. Without ground the mesh stands alone.
             if (ground) w.addBody(badBox());
         }},
        setter("setLinearVelocity", "linear velocity", MotionType::dynamic,
               [](PhysicsWorld& w, BodyID id, float v) { w.setLinearVelocity(id, {v, 0, 0}); }),
        setter("setAngularVelocity", "angular velocity", MotionType::dynamic,
               [](PhysicsWorld& w, BodyID id, float v) { w.setAngularVelocity(id, {0, v, 0}); }),
        setter("setPose position", "pose", MotionType::dynamic,
               [](PhysicsWorld& w, BodyID id, float v) { w.setPose(id, Pose(badAt + vec3(v, 1, 0), Quat::identity)); }),
        setter("setPose rotation", "pose", MotionType::dynamic,
               [](PhysicsWorld& w, BodyID id, float v) { w.setPose(id, Pose(badAt + vec3(0, 1, 0), Quat(vec4(v, 0, 0, 1)))); }),
        setter("applyImpulse", "impulse", MotionType::dynamic,
               [](PhysicsWorld& w, BodyID id, float v) { w.applyImpulse(id, {0, v, 0}, badAt + vec3(0.5f, 1, 0)); }),
        setter("applyImpulse at", "impulse", MotionType::dynamic,
               [](PhysicsWorld& w, BodyID id, float v) { w.applyImpulse(id, {0, 1, 0}, vec3(v, 1, 0)); }),
        setter("applyForce", "force", MotionType::dynamic, [](PhysicsWorld& w, BodyID id, float v) {
            // Called twice because forces add up until the step: the largest float is finite once,
            // but twice it is past the range and the sum would be infinite. For NaN and the
            // infinities the second call must not log a second warning.
            w.applyForce(id, {0, v, 0}, badAt + vec3(0.5f, 1, 0));
            w.applyForce(id, {0, v, 0}, badAt + vec3(0.5f, 1, 0));
        }),
        setter("applyForce at", "force", MotionType::dynamic,
               [](PhysicsWorld& w, BodyID id, float v) { w.applyForce(id, {0, 1, 0}, vec3(0, v, 0)); }),
        setter("applyTorque", "torque", MotionType::dynamic, [](PhysicsWorld& w, BodyID id, float v) {
            // Twice for the same reason as applyForce: the sum of two largest floats overflows,
            // and the check right after the call sees it before a step can use it.
            w.applyTorque(id, {v, 0, 0});
            w.applyTorque(id, {v, 0, 0});
        }),
        setter("moveKinematic target", "kinematic target", MotionType::kinematic,
               [](PhysicsWorld& w, BodyID id, float v) { w.moveKinematic(id, Pose(vec3(v, 1, 0), Quat::identity), 1.0f / 60); }),
        setter("moveKinematic rotation", "kinematic target", MotionType::kinematic, [](PhysicsWorld& w, BodyID id, float v) {
            w.moveKinematic(id, Pose(badAt + vec3(0, 1, 0), Quat(vec4(0, v, 0, 1))), 1.0f / 60);
        }),
        setter("moveKinematic dt", nullptr, MotionType::kinematic, [](PhysicsWorld& w, BodyID id, float v) {
            // No text is required here, so a bad time step may be ignored silently. The body must
            // still be unchanged after a non-finite one, and more than one warning still fails.
            w.moveKinematic(id, Pose(badAt + vec3(3, 1, 0), Quat::identity), v);
        }),
        jointed("joint anchor", "joint anchor", [](JointDescriptor& j, float v) { j.anchor.x = v; }),
        jointed("joint anchorB", "joint anchor", [](JointDescriptor& j, float v) {
            // Turns the ball joint into a distance joint whose second anchor is 1 above the first,
            // with the bad value in x. Both anchors are expected under the same warning text.
            j.kind = JointKind::distance;
            j.anchorB = badAt + vec3(v, 3, 0);
        }),
        jointed("joint axis", "joint axis", [](JointDescriptor& j, float v) { j.axis.y = v; }),
        jointed("joint swing", "swing", [](JointDescriptor& j, float v) { j.limits->swing = v; }),
        jointed("joint minAngle", "minAngle", [](JointDescriptor& j, float v) { j.limits->minAngle = v; }),
        jointed("joint maxAngle", "maxAngle", [](JointDescriptor& j, float v) { j.limits->maxAngle = v; }),
    };
}

struct BadRun {
    uint64_t scene = 0;
    // The first report of the run, or empty if every step stayed finite.
    std::string nonFinite;
    // What a ray cast down onto the scene met after the last step.
    std::optional<RaycastHit> hit;
};

BadRun runScene(bool ground, const std::function<void(PhysicsWorld&)>& addBad,
               const std::function<void(PhysicsWorld&)>& each = {}) {
    // The order is fixed: scene, then ground, then bad body. Anything added before the scene would
    // shift the slots that sceneHash reads.
    PhysicsWorld w;
    addScene(w);
    if (ground) addBadGround(w);
    // An empty function stands for a run with no bad body; calling one would throw, hence the test
    // here and for `each` below.
    if (addBad) addBad(w);
    BadRun run;
    for (int i = 0; i < stepsTaken; ++i) {
        if (each) each(w);
        w.step(w.fixedTimestep);
        // Checked after every step, keeping the first report only. Non-finite values spread from
        // body to body, so a later report would often name a victim instead of the source.
        if (run.nonFinite.empty()) run.nonFinite = nonFinite(w);
    }
    run.scene = sceneHash(w);
    // Starts at y = 5 above the resting box and reaches down to y = -5. It tests queries as well
    // as stepping, since a bad body's bounds could spoil a search that is meant for the scene.
    run.hit = w.raycast(Ray(sceneAt + vec3(0, 5, 0), {0, -1, 0}), 10);
    return run;
}

} // namespace

// The clean run has no extra ground, so it is compared with the falling runs only. Runs on a
// ground are held to finiteness and the warning rules.
TEST(PhysicsBadValues, NoDescriptorSetterOrJointValuePoisonsTheWorld) {
    const BadRun clean = runScene(false, {});
    // The baseline has to be sound first, or two equally broken runs would compare as equal.
    ASSERT_EQ(clean.nonFinite, "");
    ASSERT_TRUE(clean.hit);
    for (const BadCase& c : badCases()) {
        for (float v : badValues) {
          for (bool ground : {false, true}) {
            SCOPED_TRACE(c.name + " " + valueName(v) + (ground ? " on a ground" : " falling"));
            // One catcher for each run, alive before runScene because descriptors and setters are
            // given their values inside it.
            PhysicsWarnings warnings;
            const BadRun run = runScene(ground, [&](PhysicsWorld& w) { c.add(w, v, ground); });
            EXPECT_EQ(run.nonFinite, "");
            if (!ground) {
                EXPECT_EQ(run.scene, clean.scene) << "the scene is untouched";
                EXPECT_EQ(run.hit, clean.hit);
            }
            EXPECT_LE(warnings.texts.size(), 1u) << "one warning per body";
            if (!std::isfinite(v) && c.mentions) {
                EXPECT_EQ(warnings.texts.size(), 1u);
                // The expectation above does not stop the test, so this keeps texts[0] from being
                // read when nothing was logged.
                if (warnings.texts.empty()) continue;
                // The warning names a body even when the bad value belongs to a joint.
                EXPECT_NE(warnings.texts[0].find("Body("), std::string::npos) << warnings.texts[0];
                EXPECT_NE(warnings.texts[0].find(c.mentions), std::string::npos) << warnings.texts[0];
            }
          }
        }
    }
}

TEST(PhysicsBadValues, SpeedsAreClampedAndGoodValuesKept) {
    PhysicsWorld world;
    // No gravity and nothing to hit, so the speed can be followed through many steps.
    world.gravity = {};
    BodyDescriptor d = boxBody({});
    // Finite, but its square is beyond the float range, so a clamp that divides by a plainly
    // computed length would get zero or NaN instead of the top speed.
    d.linearVelocity = {3e38f, 0, 0};
    BodyID fast = world.addBody(d);
    EXPECT_EQ(world.linearVelocity(fast), vec3(PhysicsWorld::maxLinearSpeed, 0, 0));
    world.setAngularVelocity(fast, {0, -1e30f, 0});
    EXPECT_EQ(world.angularVelocity(fast), vec3(0, -PhysicsWorld::maxAngularSpeed, 0));
    for (int i = 0; i < 200; ++i) world.step(world.fixedTimestep);
    EXPECT_TRUE(isFinite(world.pose(fast)->position));
    EXPECT_NEAR(length(world.linearVelocity(fast)), PhysicsWorld::maxLinearSpeed, 1e-3f);
    // Beside 3e38 the body's present velocity is negligible, so the clamped result should lie
    // along (-1, 1, 0): x and y equal in size and opposite in sign, at top speed.
    world.applyImpulse(fast, {-3e38f, 3e38f, 0});
    const vec3 pushed = world.linearVelocity(fast);
    EXPECT_NEAR(length(pushed), PhysicsWorld::maxLinearSpeed, 0.01f);
    EXPECT_NEAR(pushed.x, -pushed.y, 0.01f) << "the direction of the overflowed sum";

    // Ordinary values pass unchanged, and what is held is said.
    PhysicsWarnings warnings;
    // The catcher above starts only at this point, so anything logged for the clamped speeds is
    // not counted.
    BodyDescriptor fine = boxBody({5, 0, 0});
    fine.material = {0.8f, 0.3f, 500};
    fine.linearDamping = 0.2f;
    fine.gravityScale = -2;
    BodyID id = world.addBody(fine);
    const Body& b = world.bodies[id.index];
    EXPECT_EQ(b.material, fine.material);
    // A negative gravity scale is a legal value and is kept, unlike the negative damping and
    // friction further down.
    EXPECT_EQ(b.gravityScale, -2);
    EXPECT_EQ(b.linearDamping, 0.2f);
    EXPECT_TRUE(warnings.texts.empty());
    BodyDescriptor odd = boxBody({9, 0, 0});
    // Finite but out of range: friction -1 is raised to 0 and restitution 3 lowered to 1, while
    // the density of 1000 does not appear in the warning.
    odd.material = {-1, 3, 1000};
    odd.angularDamping = -60;
    const Body& o = world.bodies[world.addBody(odd).index];
    EXPECT_EQ(o.material.friction, 0);
    EXPECT_EQ(o.material.restitution, 1);
    EXPECT_EQ(o.angularDamping, 0);
    // Three values are replaced on one body, yet they share one message. It is compared whole, so
    // the order of the entries and the number format count; slot 3 follows from this being the
    // third body added.
    ASSERT_EQ(warnings.texts.size(), 1u);
    EXPECT_EQ(warnings.texts[0], "Body(3v1): replaced non-finite or out-of-range values: angularDamping -60.0 by 0.0; "
                                 "friction -1.0 by 0.0; restitution 3.0 by 1.0");
}

namespace {

/// A scene world whose bad entity stands far from the physics scene; its
/// components are set good, synced for a step, then made bad (or made bad
/// from the start).
struct ComponentCase {
    std::string name;
    // Writes the bad value into a component of the entity, either before the first sync or between
    // two syncs.
    std::function<void(World&, Entity, float)> spoil;
};

std::vector<ComponentCase> componentCases() {
    // These three wrap a change to one field into a `spoil` function. They copy `f` because the
    // returned lambda lives on in the table after the wrapper's argument is gone.
    auto rigid = [](std::function<void(RigidBody&, float)> f) {
        return [f](World& w, Entity e, float v) { w.modify<RigidBody>(e, [&](RigidBody& r) { f(r, v); }); };
    };
    auto collider = [](std::function<void(Collider&, float)> f) {
        return [f](World& w, Entity e, float v) { w.modify<Collider>(e, [&](Collider& c) { f(c, v); }); };
    };
    auto transform = [](std::function<void(Transform&, float)> f) {
        return [f](World& w, Entity e, float v) { w.modify<Transform>(e, [&](Transform& t) { f(t, v); }); };
    };
    return {
        {"RigidBody linearVelocity", rigid([](RigidBody& r, float v) { r.linearVelocity.x = v; })},
        {"RigidBody angularVelocity", rigid([](RigidBody& r, float v) { r.angularVelocity.y = v; })},
        {"RigidBody linearDamping", rigid([](RigidBody& r, float v) { r.linearDamping = v; })},
        {"RigidBody angularDamping", rigid([](RigidBody& r, float v) { r.angularDamping = v; })},
        {"RigidBody gravityScale", rigid([](RigidBody& r, float v) { r.gravityScale = v; })},
        {"Collider offset", collider([](Collider& c, float v) { c.offset.z = v; })},
        {"Collider rotation", collider([](Collider& c, float v) { c.rotation = Quat(vec4(v, 0, 0, 1)); })},
        {"Collider friction", collider([](Collider& c, float v) { c.friction = v; })},
        {"Collider restitution", collider([](Collider& c, float v) { c.restitution = v; })},
        {"Collider density", collider([](Collider& c, float v) { c.density = v; })},
        {"Collider shape", collider([](Collider& c, float v) { c.shape = ColliderShape::sphere(v); })},
        {"Transform position", transform([](Transform& t, float v) { t.position.y = v; })},
        {"Transform rotation", transform([](Transform& t, float v) { t.rotation = Quat(vec4(0, 0, v, 1)); })},
        {"Transform scale", transform([](Transform& t, float v) { t.scale.x = v; })},
    };
}

BadRun runComponents(const ComponentCase* c, float v, bool fromTheStart, bool ground) {
    // A null `c` gives the clean run. It still syncs an empty World on every step, so clean and
    // spoilt runs take the same path and can be compared bit for bit.
    PhysicsWorld::registerComponents();
    World world;
    Entity e;
    // The entity has no body yet; that comes with the first sync in, after runScene has added the
    // scene, so the scene keeps its slots.
    if (c) {
        e = world.spawn(Transform(badAt + vec3(0, 1, 0)), Collider(ColliderShape::box(vec3(0.5f))),
                        RigidBody(MotionType::dynamic));
        if (fromTheStart) c->spoil(world, e, v);
    }
    int step = 0;
    // Game code changes components between the sync out of one step and the
    // sync in of the next.
    return runScene(ground, {}, [&](PhysicsWorld& w) {
        w.syncToWorld(world);
        // At step 0 the good entity is synced in and stepped. At step 1 it is synced out, spoilt
        // here, and synced in again, so the bad value reaches a body that already exists. Spoiling
        // before the sync out could have the value overwritten by the stepped pose.
        if (c && !fromTheStart && step == 1) c->spoil(world, e, v);
        ++step;
        w.syncFromWorld(world, w.fixedTimestep);
    });
}

} // namespace

TEST(PhysicsBadValues, NoComponentValuePoisonsTheWorld) {
    const BadRun clean = runComponents(nullptr, 0, false, false);
    for (const ComponentCase& c : componentCases()) {
        // Creation and later change are tried separately, since one makes a new body from the
        // components and the other updates an existing one.
        for (bool fromTheStart : {true, false}) {
            for (float v : badValues) {
              for (bool ground : {false, true}) {
                SCOPED_TRACE(c.name + " " + valueName(v) + (fromTheStart ? " at creation" : " later") +
                             (ground ? " on a ground" : " falling"));
                PhysicsWarnings warnings;
                const BadRun run = runComponents(&c, v, fromTheStart, ground);
                EXPECT_EQ(run.nonFinite, "");
                if (!ground) {
                    EXPECT_EQ(run.scene, clean.scene);
                    EXPECT_EQ(run.hit, clean.hit);
                }
                // The components are synced in before each of the 60 steps, so a warning repeated
                // on every sync would fail here.
                EXPECT_LE(warnings.texts.size(), 1u);
                if (!std::isfinite(v)) {
                    EXPECT_EQ(warnings.texts.size(), 1u);
                }
              }
            }
        }
    }
}

TEST(PhysicsBadValues, AScenesNotANumberGravityScaleIsReplaced) {
    // As a scene file gives it: the text "nan" reads as NaN.
    RigidBody r = AssetJSON::decodeFile<RigidBody>(
        R"({"motion": "dynamic", "linearVelocity": [0, 0, 0], "angularVelocity": [0, 0, 0], "linearDamping": 0,
            "angularDamping": 0, "gravityScale": "nan", "allowSleep": true, "startsAsleep": false})");
    // If the text were read as an ordinary number, the rest would pass without testing anything.
    ASSERT_TRUE(std::isnan(r.gravityScale));
    PhysicsWorld::registerComponents();
    World world;
    auto physics = std::make_shared<PhysicsWorld>();
    addPhysics(world, physics);
    world.spawn(Transform({0, -0.5f, 0}), Collider(ColliderShape::box({5, 0.5f, 5})));
    Entity box = world.spawn(Transform({0, 2, 0}), Collider(ColliderShape::box(vec3(0.5f))), r);
    Entity other = world.spawn(Transform({3, 0.5f, 0}), Collider(ColliderShape::box(vec3(0.5f))),
                               RigidBody(MotionType::dynamic));
    PhysicsWarnings warnings;
    // The catcher was created after the spawns, so the expected warning has to come from within
    // these updates.
    for (int i = 0; i < 90; ++i) world.update(world.fixedTimestep());
    // The box rests with its centre at 0.5, its half height above the ground's top at 0. Had NaN
    // been replaced by 0, it would still hang at its starting height of 2.
    EXPECT_NEAR(world.get<Transform>(box)->position.y, 0.5f, 0.01f) << "it falls as with gravity scale 1";
    EXPECT_NEAR(world.get<Transform>(other)->position.y, 0.5f, 0.01f);
    EXPECT_EQ(nonFinite(*physics), "");
    ASSERT_EQ(warnings.texts.size(), 1u);
    EXPECT_NE(warnings.texts[0].find("gravityScale nan by 1.0"), std::string::npos) << warnings.texts[0];
}

TEST(PhysicsBadValues, ACharactersBadNumbersCountAsTheirDefaults) {
    struct Field {
        // Also searched for in the warning, so it has to be spelled as the message spells it.
        const char* name;
        std::function<void(CharacterController&, float)> spoil;
    };
    const Field fields[] = {
        {"gravityScale", [](CharacterController& c, float v) { c.gravityScale = v; }},
        {"radius", [](CharacterController& c, float v) { c.radius = v; }},
        {"height", [](CharacterController& c, float v) { c.height = v; }},
        {"skinWidth", [](CharacterController& c, float v) { c.skinWidth = v; }},
        {"stepHeight", [](CharacterController& c, float v) { c.stepHeight = v; }},
        {"maxSlopeAngle", [](CharacterController& c, float v) { c.maxSlopeAngle = v; }},
        {"jumpSpeed", [](CharacterController& c, float v) {
             // The jump speed matters only when a jump is asked for, so the case asks for one too.
             c.jumpSpeed = v;
             c.jump = true;
         }},
        {"verticalVelocity", [](CharacterController& c, float v) { c.verticalVelocity = v; }},
        {"launchVelocity", [](CharacterController& c, float v) { c.launchVelocity.x = v; }},
        {"groundNormal", [](CharacterController& c, float v) { c.groundNormal.y = v; }},
        {"moveVelocity", [](CharacterController& c, float v) { c.moveVelocity.z = v; }},
        {"crouchSpeedScale", [](CharacterController& c, float v) {
             // The scale acts on a crouching character that moves, so both are set along with the
             // bad value.
             c.crouchSpeedScale = v;
             c.crouch = true;
             c.moveVelocity = {1, 0, 0};
         }},
    };
    for (const Field& f : fields) {
        for (float v : badValues) {
            SCOPED_TRACE(std::string(f.name) + " " + valueName(v));
            PhysicsWorld::registerComponents();
            World world;
            auto physics = std::make_shared<PhysicsWorld>();
            addPhysics(world, physics);
            world.spawn(Transform({0, -0.5f, 0}), Collider(ColliderShape::box({20, 0.5f, 20})));
            // A bystander 4 units away, there to show that the character's bad numbers do not
            // reach other bodies.
            Entity crate = world.spawn(Transform({4, 0.5f, 0}), Collider(ColliderShape::box(vec3(0.5f))),
                                       RigidBody(MotionType::dynamic));
            CharacterController c;
            // Shape and offset come from the controller while it still holds its defaults, so the
            // collider starts out good.
            Entity e = world.spawn(Transform({0, 0.3f, 0}), c, Collider(c.colliderShape(), c.colliderOffset()),
                                   RigidBody(MotionType::kinematic));
            // One update with good values first, so that the character is already running in the
            // world when it is spoilt.
            world.update(world.fixedTimestep());
            PhysicsWarnings warnings;
            world.modify<CharacterController>(e, [&](CharacterController& k) { f.spoil(k, v); });
            for (int i = 0; i < 40; ++i) world.update(world.fixedTimestep());
            const vec3 feet = world.get<Transform>(e)->position;
            EXPECT_TRUE(isFinite(feet));
            // Being finite is not enough: a move velocity of the largest float could carry the
            // character to a finite but absurd distance.
            EXPECT_LT(length(feet), PhysicsWorld::maxCoordinate) << "it stays in the world";
            EXPECT_TRUE(isFinite(physics->pose(*physics->body(e))->position));
            EXPECT_TRUE(isFinite(world.get<Transform>(crate)->position));
            EXPECT_EQ(nonFinite(*physics), "");
            // These two are carried from one update to the next, so a bad number left in them
            // would come back on each later one. The remaining fields may still hold what the test
            // wrote.
            const CharacterController after = *world.get<CharacterController>(e);
            EXPECT_TRUE(std::isfinite(after.verticalVelocity) && isFinite(after.launchVelocity));
            EXPECT_LE(warnings.texts.size(), 1u);
            if (!std::isfinite(v)) {
                EXPECT_EQ(warnings.texts.size(), 1u);
                if (!warnings.texts.empty()) {
                    EXPECT_NE(warnings.texts[0].find(f.name), std::string::npos) << warnings.texts[0];
                }
            }
        }
    }
}

TEST(PhysicsBadValues, ASolveThatOverflowsIsLeftOut) {
    // A speck of 0.2 mm weighing 77 t held by a ball joint 5 m away that
    // allows no swing: rows this ill-conditioned push their impulses past
    // single precision within a few steps.
    PhysicsWorld world;
    addScene(world);
    // Half extents of 1e-4 give a volume of 8e-12, which at the density below makes 8e-12 *
    // 9.66e15, about 77,000 kg.
    BodyDescriptor speck = boxBody({2, 5, 0.01f}, vec3(1e-4f));
    speck.pose.rotation = Quat(vec4(0, 1, 0, 0));
    speck.material.density = 9.66e15f;
    BodyID id = world.addBody(speck);
    JointDescriptor j;
    j.kind = JointKind::ball;
    j.bodyA = id;
    // Off the speck's centre by (1.875, -4.875, -0.115), a lever about 5.2 long on a body 0.0002
    // wide.
    j.anchor = vec3(3.875f, 0.125f, -0.105f);
    j.axis = normalize(vec3(-1, 1, -1));
    j.limits = JointLimits{0.0f, std::nullopt, std::nullopt};
    // Without the joint nothing would overflow and the test would prove nothing, so it has to be
    // accepted.
    ASSERT_TRUE(world.addJoint(j));
    PhysicsWarnings warnings;
    for (int i = 0; i < 120; ++i) {
        world.step(world.fixedTimestep);
        // Asserted inside the loop, so the test stops at the first step that lets a bad number
        // through.
        ASSERT_EQ(nonFinite(world), "") << "step " << i;
    }
    // One message for all 120 steps, even if the solve is left out more than once.
    ASSERT_EQ(warnings.texts.size(), 1u);
    EXPECT_NE(warnings.texts[0].find("left out"), std::string::npos) << warnings.texts[0];
    EXPECT_NE(warnings.texts[0].find(id.description()), std::string::npos);
    PhysicsWorld clean;
    addScene(clean);
    for (int i = 0; i < 120; ++i) clean.step(clean.fixedTimestep);
    // The speck was added after the scene and so lies outside the hashed slots; leaving out its
    // solve must not change a bit of the scene's.
    EXPECT_EQ(sceneHash(clean), sceneHash(world)) << "the scene's own island is solved as ever";
}

TEST(PhysicsBadValues, ABeganSpeedStaysWithinWhatTheSolverReaches) {
    // A feather pushed down hard, about to land: its steady acceleration is
    // past the float range, which the fall still ahead must not carry into
    // the began event's speed.
    PhysicsWorld world;
    world.addBody(groundBody());
    BodyDescriptor feather = boxBody({0, 0.52f, 0});
    feather.material.density = 1e-6f;
    feather.linearVelocity = {0, -1, 0};
    const BodyID id = world.addBody(feather);
    std::optional<PhysicsEvent> began;
    for (int i = 0; i < 10 && !began; ++i) {
        // Applied anew before each step to keep the push steady. The force itself is finite, but
        // on any mass below about 0.03 it gives an acceleration beyond 3.4e38.
        world.applyForce(id, {0, -1e37f, 0});
        world.step(world.fixedTimestep);
        ASSERT_EQ(nonFinite(world), "") << "step " << i;
        for (const PhysicsEvent& e : world.events())
            if (e.kind == PhysicsEvent::Kind::collisionBegan) began = e;
    }
    // The loop ends at the first began event or after ten steps; without an event there is no
    // speed to judge.
    ASSERT_TRUE(began);
    // Above the starting speed of 1, so the push has to show in the event and not merely be
    // dropped.
    EXPECT_GT(began->speed, 1.0f);
    // Twice the top speed is the most at which two bodies, each held to that limit, can close on
    // each other.
    EXPECT_LE(began->speed, 2 * PhysicsWorld::maxLinearSpeed);
}

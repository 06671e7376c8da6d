/*
 * Creates, edits, reads and removes the world's bodies and guards the values written into them.
 * Handle operations turn a BodyID into a slot index with liveIndex, then act on `bodies` and
 * `bodyScene`, two arrays that share that index. Setters refuse a bad value through acceptFinite,
 * while addBody replaces bad values, gathers the replacements in a Mends list and logs them in one
 * warning. Changes of pose or motion go on to refreshProxy, which keeps the broadphase tree
 * current and queues the body in movedProxies. Waking a body also clears settled_, the flag that
 * lets a step skip the bodies.
 */
#include "EnginePhysics/World/PhysicsWorld.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/FloatText.h"
#include "EnginePhysics/World/PhysicsLog.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

bool finite(float v) { return std::isfinite(v); }
bool finite(const vec3& v) { return finite(v.x) && finite(v.y) && finite(v.z); }
bool finite(const Quat& q) { return finite(q.vector.x) && finite(q.vector.y) && finite(q.vector.z) && finite(q.vector.w); }
bool finite(const Pose& p) { return finite(p.position) && finite(p.rotation); }

// Position passes through as it is, so callers check inRange first; only the rotation is brought
// to unit length.
Pose normalizedPose(const Pose& p) { return {p.position, unitOrIdentity(p.rotation)}; }

std::string vectorText(const vec3& v) {
    return "(" + shortestFloatText(v.x) + ", " + shortestFloatText(v.y) + ", " + shortestFloatText(v.z) + ")";
}

std::string mendText(const char* field, float bad, float replacement) {
    return std::string(field) + " " + shortestFloatText(bad) + " by " + shortestFloatText(replacement);
}

} // namespace

// The limit itself is still accepted. At 1e18 a squared coordinate is 1e36 and fits a float, while
// at 2e19 it would be 4e38, past the largest float of about 3.4e38. The length of the rotation is
// not judged here; normalizedPose deals with it afterwards.
bool PhysicsWorld::inRange(const Pose& p) {
    const vec3& x = p.position;
    return finite(p) && std::fabs(x.x) <= maxCoordinate && std::fabs(x.y) <= maxCoordinate &&
           std::fabs(x.z) <= maxCoordinate;
}

// Finite values are moved to the nearest allowed one and non-finite ones take the default:
// restitution 1.5 becomes 1, but a NaN restitution becomes the default. The tests read `m`, not
// `out`, so the mend text shows the value that was given.
ColliderMaterial PhysicsWorld::keptMaterial(const ColliderMaterial& m, Mends& mends) {
    const ColliderMaterial defaults;
    ColliderMaterial out = m;
    if (!finite(m.friction) || m.friction < 0) {
        // A negative friction would make the pair's square root NaN.
        out.friction = finite(m.friction) ? 0 : defaults.friction;
        mends.push_back(mendText("friction", m.friction, out.friction));
    }
    if (!finite(m.restitution) || m.restitution < 0 || m.restitution > 1) {
        // Above 1 a bounce gains energy without bound.
        out.restitution = finite(m.restitution) ? std::clamp(m.restitution, 0.0f, 1.0f) : defaults.restitution;
        mends.push_back(mendText("restitution", m.restitution, out.restitution));
    }
    // Only non-finite densities are caught here. A finite one that gives no usable mass shows up
    // later, in updateMassOf.
    if (!finite(m.density)) {
        out.density = defaults.density;
        mends.push_back(mendText("density", m.density, out.density));
    }
    return out;
}

// Position and rotation are mended independently, so a bad position does not cost a good rotation.
// An oversized position is dropped to zero as a whole rather than clamped lane by lane.
Pose PhysicsWorld::keptOffset(const Pose& offset, Mends& mends) {
    Pose out = offset;
    const vec3& p = offset.position;
    if (!finite(p) || std::fabs(p.x) > Shape::maximumSize || std::fabs(p.y) > Shape::maximumSize ||
        std::fabs(p.z) > Shape::maximumSize) {
        out.position = {};
        mends.push_back("shapeOffset position " + vectorText(p) + " by (0.0, 0.0, 0.0)");
    }
    // Written as a negated comparison so that a squared length of zero, including one that
    // underflowed, counts as no rotation. An overflow to infinity passes this test and is caught
    // by the next branch.
    if (!finite(offset.rotation) || !(offset.rotation.lengthSquared() > 0)) {
        out.rotation = Quat::identity;
        // A length of 1.0004 squares to about 1.0008 and is kept as given; a length of 2 squares
        // to 4 and is rescaled. Rescaling is not recorded as a mend, so it logs nothing.
        mends.push_back("shapeOffset rotation by the identity");
    } else if (!(std::fabs(offset.rotation.lengthSquared() - 1) <= 1e-3f)) {
        // The offset turns the centre of mass and the inertia as it is; far
        // from unit length it would scale them (or overflow).
        out.rotation = unitOrIdentity(offset.rotation);
    }
    return out;
}

// Only the bad lanes are replaced: (2, NaN, 3) becomes (2, 1, 3). Zero and negative scales are
// finite and go on to Shape unchanged.
vec3 PhysicsWorld::keptScale(const vec3& scale, Mends& mends) {
    if (finite(scale)) return scale;
    auto lane = [](float x) { return finite(x) ? x : 1.0f; };
    vec3 out(lane(scale.x), lane(scale.y), lane(scale.z));
    mends.push_back("scale " + vectorText(scale) + " by " + vectorText(out));
    return out;
}

float PhysicsWorld::keptDamping(float damping, const char* field, Mends& mends) {
    // Negative damping would divide by zero at 1/h.
    if (finite(damping) && damping >= 0) return damping;
    mends.push_back(mendText(field, damping, 0));
    return 0;
}

// A negative scale is finite and therefore kept; it turns gravity around for that body.
float PhysicsWorld::keptGravityScale(float scale, Mends& mends) {
    if (finite(scale)) return scale;
    mends.push_back(mendText("gravityScale", scale, 1));
    return 1;
}

void PhysicsWorld::warnMended(int64_t index, const Mends& mends) {
    if (mends.empty()) return;
    BodySceneData& scene = bodyScene[size_t(index)];
    // The flag is shared with acceptFinite, so a body that has warned once for either reason stays
    // quiet until its slot's scene data is replaced.
    if (scene.warnedNonFinite) return;
    scene.warnedNonFinite = true;
    EngineLog::warning(
        [&] {
            std::string text = idOf(index).description() + ": replaced non-finite or out-of-range values: ";
            for (size_t i = 0; i < mends.size(); ++i) text += (i ? "; " : "") + mends[i];
            return text;
        },
        physicsLog);
}

// Reads both the body and its shape from the slot, so both must be stored before the call; addBody
// fills them first for this reason.
void PhysicsWorld::updateMassOf(int64_t index, Mends& mends) {
    Body& b = bodies[size_t(index)];
    if (!b.updateMass(bodyScene[size_t(index)].shape.get()))
        mends.push_back(mendText("density", b.material.density, ColliderMaterial().density) +
                        " (the mass it gave was not usable)");
}

// The shared_ptr is built with an empty owner and a plain pointer, so the world uses the
// process-wide job system without ever deleting it. Slot 0 is then taken by the anchor in both
// arrays, which is why real bodies start at index 1 and bodyCount subtracts one.
PhysicsWorld::PhysicsWorld() : jobs(std::shared_ptr<JobSystem>(), &JobSystem::shared()) {
    Body anchor;
    anchor.isAlive = true;
    bodies.push_back(anchor);
    bodyScene.emplace_back();
}

// The caller has already done the test and passes its result, which may also cover a range or an
// overflowed sum. On false the caller must drop the whole change; nothing is partly applied.
bool PhysicsWorld::acceptFinite(int64_t index, bool isFinite, const char* what) {
    if (isFinite) return true;
    BodySceneData& scene = bodyScene[size_t(index)];
    if (!scene.warnedNonFinite) {
        scene.warnedNonFinite = true;
        EngineLog::warning(
            [&] { return idOf(index).description() + ": ignored a non-finite " + what; }, physicsLog);
    }
    return false;
}

// A negative answer means the handle is dead, and callers must test for it before indexing. The
// generation is part of the lookup so that an old handle does not reach a later body in the same
// slot.
int64_t PhysicsWorld::liveIndex(BodyID id) const {
    // Slot 0 is the anchor, never a handle's.
    return bodySlots.live(bodies, id.index, id.generation, 1);
}

bool PhysicsWorld::contains(BodyID id) const { return liveIndex(id) >= 0; }

std::optional<Pose> PhysicsWorld::pose(BodyID id) const {
    int64_t i = liveIndex(id);
    if (i < 0) return std::nullopt;
    return bodies[size_t(i)].pose;
}

std::optional<MotionType> PhysicsWorld::motion(BodyID id) const {
    int64_t i = liveIndex(id);
    if (i < 0) return std::nullopt;
    return bodies[size_t(i)].motion;
}

std::optional<Entity> PhysicsWorld::entity(BodyID id) const {
    int64_t i = liveIndex(id);
    if (i < 0) return std::nullopt;
    return bodyScene[size_t(i)].entity;
}

std::optional<BodyID> PhysicsWorld::body(const Entity& e) const {
    auto found = bodyForEntity.find(e);
    if (found == bodyForEntity.end()) return std::nullopt;
    int64_t i = found->second;
    // The map entry is believed only if its slot is alive and names the same entity back. Without
    // this an index left in the map could answer with a different body that now holds the slot.
    if (i < 0 || size_t(i) >= bodies.size() || !bodies[size_t(i)].isAlive || bodyScene[size_t(i)].entity != e)
        return std::nullopt;
    return idOf(i);
}

bool PhysicsWorld::isAwake(BodyID id) const {
    int64_t i = liveIndex(id);
    return i >= 0 && bodies[size_t(i)].isAwake;
}

float PhysicsWorld::mass(BodyID id) const {
    int64_t i = liveIndex(id);
    return i < 0 ? 0 : bodies[size_t(i)].mass;
}

std::optional<vec3> PhysicsWorld::centerOfMass(BodyID id) const {
    int64_t i = liveIndex(id);
    if (i < 0) return std::nullopt;
    return bodies[size_t(i)].center;
}

std::optional<AABB> PhysicsWorld::bounds(BodyID id) const {
    int64_t i = liveIndex(id);
    if (i < 0 || !bodyScene[size_t(i)].shape) return std::nullopt;
    return bodyScene[size_t(i)].shape->bounds(bodies[size_t(i)].shapePose());
}

vec3 PhysicsWorld::linearVelocity(BodyID id) const {
    int64_t i = liveIndex(id);
    return i < 0 ? vec3() : bodies[size_t(i)].linearVelocity;
}

vec3 PhysicsWorld::angularVelocity(BodyID id) const {
    int64_t i = liveIndex(id);
    return i < 0 ? vec3() : bodies[size_t(i)].angularVelocity;
}

// Kinematic bodies answer from the carry velocities, unlike linearVelocity, which returns the
// stored velocity whatever the motion.
vec3 PhysicsWorld::velocity(BodyID id, const vec3& point) const {
    int64_t i = liveIndex(id);
    if (i < 0) return {};
    const Body& b = bodies[size_t(i)];
    if (b.isStatic()) return {};
    vec3 v = b.isKinematic() ? b.carryLinear : b.linearVelocity;
    vec3 w = b.isKinematic() ? b.carryAngular : b.angularVelocity;
    // The turn adds speed in proportion to the distance from the centre of mass: at 2 rad/s about
    // z, a point 3 m along x gains 6 m/s along y.
    return v + cross(w, point - b.center);
}

void PhysicsWorld::setLinearVelocity(BodyID id, const vec3& v) {
    int64_t i = liveIndex(id);
    // The order of the tests matters: the index is used only after it is known to be live, and a
    // static body returns before a bad value could cost it its one warning.
    if (i < 0 || bodies[size_t(i)].isStatic() || !acceptFinite(i, finite(v), "linear velocity")) return;
    bodies[size_t(i)].linearVelocity = clampedLength(v, maxLinearSpeed);
    wake(i);
}

void PhysicsWorld::setAngularVelocity(BodyID id, const vec3& w) {
    int64_t i = liveIndex(id);
    if (i < 0 || bodies[size_t(i)].isStatic() || !acceptFinite(i, finite(w), "angular velocity")) return;
    bodies[size_t(i)].angularVelocity = clampedLength(w, maxAngularSpeed);
    wake(i);
}

void PhysicsWorld::setPose(BodyID id, const Pose& p) {
    int64_t i = liveIndex(id);
    if (i >= 0) setPoseAt(i, p);
}

void PhysicsWorld::setMotion(BodyID id, MotionType m) {
    int64_t i = liveIndex(id);
    if (i < 0) return;
    Body& b = bodies[size_t(i)];
    if (b.motion == m) return;
    // Cleared by hand because this path does not call wake, and a settled world would otherwise
    // not look at the change.
    settled_ = false;
    b.motion = m;
    if (m == MotionType::staticBody) {
        b.linearVelocity = b.angularVelocity = {};
        b.isAwake = false;
    } else {
        b.isAwake = true;
    }
    Mends mends;
    updateMassOf(i, mends);
    warnMended(i, mends);
    // Forced, so the body is queued again even though its box has not changed; its pairs depend on
    // the new motion.
    refreshProxy(i, true);
}

void PhysicsWorld::moveKinematic(BodyID id, const Pose& target, float dt) {
    int64_t i = liveIndex(id);
    // The negated test turns away a NaN dt as well as zero and negative ones. An infinite dt
    // passes and is refused in moveKinematicAt.
    if (i < 0 || !bodies[size_t(i)].isKinematic() || !(dt > 0)) return;
    moveKinematicAt(i, target, dt);
}

// Without a point the impulse acts at the centre of mass and causes no turn: 10 N·s on a 2 kg body
// adds 5 m/s. With one, the lever arm from the centre to the point adds spin too.
void PhysicsWorld::applyImpulse(BodyID id, const vec3& impulse, std::optional<vec3> at) {
    int64_t i = liveIndex(id);
    if (i < 0 || !bodies[size_t(i)].isDynamic()) return;
    if (!acceptFinite(i, finite(impulse) && (!at || inRange(Pose(*at, Quat::identity))), "impulse")) return;
    Body& b = bodies[size_t(i)];
    b.linearVelocity = clampedLength(b.linearVelocity + impulse * b.invMass, maxLinearSpeed);
    if (at)
        b.angularVelocity =
            clampedLength(b.angularVelocity + b.invInertiaWorld * cross(*at - b.center, impulse), maxAngularSpeed);
    wake(i);
}

void PhysicsWorld::applyForce(BodyID id, const vec3& force, std::optional<vec3> at) {
    int64_t i = liveIndex(id);
    if (i < 0 || !bodies[size_t(i)].isDynamic()) return;
    Body& b = bodies[size_t(i)];
    // Forces add up until the step; a sum that overflows is refused too.
    const vec3 total = b.force + force;
    const vec3 turning = at ? b.torque + cross(*at - b.center, force) : b.torque;
    if (!acceptFinite(i, finite(force) && (!at || inRange(Pose(*at, Quat::identity))) && finite(total) && finite(turning),
                      "force"))
        return;
    b.force = total;
    b.torque = turning;
    wake(i);
}

void PhysicsWorld::applyTorque(BodyID id, const vec3& torque) {
    int64_t i = liveIndex(id);
    if (i < 0 || !bodies[size_t(i)].isDynamic()) return;
    const vec3 total = bodies[size_t(i)].torque + torque;
    if (!acceptFinite(i, finite(torque) && finite(total), "torque")) return;
    bodies[size_t(i)].torque = total;
    wake(i);
}

void PhysicsWorld::wake(BodyID id) {
    int64_t i = liveIndex(id);
    if (i >= 0) wake(i);
}

void PhysicsWorld::sleep(BodyID id) {
    int64_t i = liveIndex(id);
    if (i < 0 || bodies[size_t(i)].isStatic()) return;
    Body& b = bodies[size_t(i)];
    b.isAwake = false;
    // Velocities are dropped so that the body does not resume its old motion when it is woken.
    b.linearVelocity = b.angularVelocity = {};
}

void PhysicsWorld::removeBody(BodyID id) {
    int64_t i = liveIndex(id);
    if (i >= 0) removeBodyAt(i);
}

std::optional<Pose> PhysicsWorld::interpolatedPose(BodyID id, std::optional<float> alpha) const {
    int64_t i = liveIndex(id);
    if (i < 0) return std::nullopt;
    return interpolated(i, alpha ? *alpha : interpolationAlpha());
}

int64_t PhysicsWorld::awakeBodyCount() const {
    int64_t n = 0;
    // Kinematic bodies count here as well as dynamic ones.
    for (const Body& b : bodies) n += b.isAlive && b.isAwake && !b.isStatic();
    return n;
}

int64_t PhysicsWorld::touchingContactCount() const {
    int64_t n = 0;
    for (const Contact& c : contacts) n += c.touching && !c.isTrigger;
    return n;
}

std::vector<BodyID> PhysicsWorld::bodyIDs() const {
    std::vector<BodyID> ids;
    for (size_t i = 1; i < bodies.size(); ++i)
        if (bodies[i].isAlive) ids.push_back(idOf(int64_t(i)));
    return ids;
}

BodyID PhysicsWorld::addBody(const BodyDescriptor& d) {
    settled_ = false;
    // The callback adds a scene entry along with a new body slot, so that the two arrays stay
    // index for index.
    const int64_t index = bodySlots.take(bodies, [&] { bodyScene.emplace_back(); });
    Body b;
    b.motion = d.motion;
    BodySceneData scene;
    scene.entity = d.entity;

    Mends mends;
    if (inRange(d.pose)) {
        b.pose = normalizedPose(d.pose);
    } else {
        b.pose = Pose::identity;
        mends.push_back("pose " + vectorText(d.pose.position) + " by the identity");
    }
    // Equal poses give interpolation nothing to blend, so a new body appears in place instead of
    // sliding in.
    b.previousPose = b.pose;
    // One bad velocity discards both. A static body's finite velocities are left out without a
    // mend.
    if (!finite(d.linearVelocity) || !finite(d.angularVelocity))
        mends.push_back("velocities " + vectorText(d.linearVelocity) + " " + vectorText(d.angularVelocity) +
                        " by zero");
    else if (!b.isStatic()) {
        b.linearVelocity = clampedLength(d.linearVelocity, maxLinearSpeed);
        b.angularVelocity = clampedLength(d.angularVelocity, maxAngularSpeed);
    }
    b.linearDamping = keptDamping(d.linearDamping, "linearDamping", mends);
    b.angularDamping = keptDamping(d.angularDamping, "angularDamping", mends);
    b.gravityScale = keptGravityScale(d.gravityScale, mends);
    b.allowSleep = d.allowSleep;
    b.group = d.group;
    b.continuous = d.continuous;
    // A bad scale is looked at only when there is a shape, so a body without one gets no warning
    // about it. Shape adds its own replacements to the same list.
    if (d.shape) scene.shape = std::make_shared<const Shape>(*d.shape, keptScale(d.scale, mends), &mends);
    b.shapeOffset = keptOffset(d.shapeOffset, mends);
    b.material = keptMaterial(d.material, mends);
    b.isTrigger = d.isTrigger;
    b.layer = d.layer;
    b.mask = d.mask;
    Body& body = bodySlots.fill(bodies, index, std::move(b));
    bodyScene[size_t(index)] = std::move(scene);

    // These calls find the body by its index, so they come after the body and its scene data are
    // in place. The warning follows the mass update because that may add one more mend.
    updateMassOf(index, mends);
    warnMended(index, mends);
    refreshProxy(index, true);

    // A slot is never freed with contacts left, so this finds none; kept so
    // a stale contact can never outlive its body.
    bool stale = false;
    for (const Contact& c : contacts) {
        if (c.a != index && c.b != index) continue;
        stale = true;
        int64_t other = c.a == index ? c.b : c.a;
        if (!bodies[size_t(other)].isStatic() && !bodies[size_t(other)].isAwake) wake(other);
    }
    if (stale) removeContacts(index);

    body.sleepTime = 0;
    body.isAwake = !body.isStatic() && !d.startsAsleep;
    return idOf(index);
}

void PhysicsWorld::removeBodyAt(int64_t index) {
    // Contacts are about to change places, so a kept list of trigger contacts would no longer
    // match them.
    restingTriggersValid_ = false;
    Body& b = bodies[size_t(index)];
    if (b.proxy) tree.remove(*b.proxy);

    std::vector<PhysicsEvent> ended;
    // Compacts the list in place and keeps its order: with the middle of three contacts removed,
    // the third moves to index 1 and the size becomes 2. Other bodies that were in contact are
    // woken, since what they rested on may be gone.
    size_t kept = 0;
    for (size_t k = 0; k < contacts.size(); ++k) {
        Contact& c = contacts[k];
        if (c.a != index && c.b != index) {
            if (kept != k) contacts[kept] = c;
            ++kept;
            continue;
        }
        contactKeys.erase(c.key);
        if (c.touching) ended.push_back(endEvent(c));
        wake(c.a == index ? c.b : c.a);
    }
    contacts.resize(kept);

    // Joints refer to bodies by bare index, so they must go before the slot can be given to
    // another body.
    for (size_t j = 0; j < joints.size(); ++j)
        if (joints[j].isAlive && (joints[j].a == index || joints[j].b == index)) removeJointAt(int64_t(j));

    // movedProxies holds bare indices too. Erasing one entry is enough because queueMoved lets an
    // index in once while `queued` is set.
    if (b.queued) movedProxies.erase(std::find(movedProxies.begin(), movedProxies.end(), index));

    BodySceneData& scene = bodyScene[size_t(index)];
    if (scene.entity) {
        auto found = bodyForEntity.find(*scene.entity);
        // The entity may already be mapped to another body, and that entry must survive.
        if (found != bodyForEntity.end() && found->second == index) bodyForEntity.erase(found);
    }
    bodySlots.release(bodies, index);
    // Resetting the scene data lets go of the shape and clears the warning flag for the next body
    // in this slot.
    scene = BodySceneData();
    events_.insert(events_.end(), ended.begin(), ended.end());
}

// A jump rather than a move: both poses are set alike so nothing is interpolated across it, and a
// pending kinematic target is dropped so it cannot pull the body back.
void PhysicsWorld::setPoseAt(int64_t index, const Pose& p) {
    if (!acceptFinite(index, inRange(p), "pose")) return;
    Body& b = bodies[size_t(index)];
    b.pose = normalizedPose(p);
    b.previousPose = b.pose;
    b.kinematicTarget.reset();
    b.updateDerived();
    refreshProxy(index, true);
    wake(index);
    if (!b.isStatic()) return;
    // wake does nothing to a static body beyond clearing settled_, so the sleepers touching or
    // near it are woken here; otherwise they would stay asleep where their support used to be.
    for (const Contact& c : contacts) {
        if (c.a != index && c.b != index) continue;
        Body& other = bodies[size_t(c.a == index ? c.b : c.a)];
        if (!other.isStatic() && !other.isAwake) {
            other.isAwake = true;
            other.sleepTime = 0;
        }
    }
}

void PhysicsWorld::moveKinematicAt(int64_t index, const Pose& target, float dt) {
    if (!acceptFinite(index, inRange(target) && finite(dt), "kinematic target")) return;
    Body& b = bodies[size_t(index)];
    Pose t = normalizedPose(target);
    // Measured at the centre of mass, not the body's origin, so a turn about the origin also gives
    // linear speed. Covering 0.1 m in 1/60 s gives 6 m/s; the limit is reached at about 8.3 m for
    // that dt.
    b.linearVelocity = clampedLength((t.position + t.rotation * b.localCenter - b.center) / dt, maxLinearSpeed);
    Quat d = t.rotation * b.pose.rotation.conjugate();
    // A quaternion and its negative are the same rotation; a non-negative w picks the shorter way,
    // so 270° one way becomes 90° the other.
    if (d.w() < 0) d = Quat(-d.vector);
    vec3 v = d.imaginary();
    float s = length(v);
    // The vector part has length sin(angle/2) and w is cos(angle/2), so twice the arctangent is
    // the angle. A quarter turn gives 1.571 rad, or about 94 rad/s over 1/60 s. The threshold
    // avoids dividing by zero when there is no turn.
    b.angularVelocity =
        clampedLength(s > 1e-9f ? v / s * (2 * std::atan2(s, d.w()) / dt) : vec3(), maxAngularSpeed);
    b.kinematicTarget = t;
    settled_ = false;
    // A target equal to the present pose does not wake a sleeping body, though the target itself
    // is still stored.
    if (!(b.linearVelocity == vec3() && b.angularVelocity == vec3())) wake(index);
}

// The flag keeps an index from entering the list twice, however often the box is refreshed.
void PhysicsWorld::queueMoved(int64_t index) {
    Body& b = bodies[size_t(index)];
    if (b.queued) return;
    b.queued = true;
    movedProxies.push_back(index);
}

void PhysicsWorld::refreshProxy(int64_t index, bool force) {
    Body& b = bodies[size_t(index)];
    const Shape* shape = bodyScene[size_t(index)].shape.get();
    if (!shape) {
        if (b.proxy) {
            tree.remove(*b.proxy);
            b.proxy.reset();
        }
        return;
    }
    refreshProxyWith(index, force, shape->bounds(b.shapePose()));
}

// The tree holds a widened box so that small moves cost nothing: a drift of 0.05 m stays within
// the 0.08 m margin and returns early, with no tree change and no queueing. `force` skips that
// shortcut for callers that need the pairs looked at again.
void PhysicsWorld::refreshProxyWith(int64_t index, bool force, const AABB& tight) {
    Body& b = bodies[size_t(index)];
    if (!b.proxy) {
        b.fatBox = tight.expanded(fatMargin);
        AABBTree::Node node;
        node.box = b.fatBox;
        node.item = index;
        b.proxy = tree.allocate(node);
        tree.insertLeaf(*b.proxy);
    } else {
        if (!force && b.fatBox.contains(tight)) return;
        b.fatBox = tight.expanded(fatMargin);
        // Stretching the box along one step of travel, 0.1 m at 6 m/s and 1/60 s, makes the next
        // refresh less likely to need the tree.
        if (!b.isStatic()) b.fatBox = b.fatBox.swept(b.linearVelocity * fixedTimestep);
        // The leaf is taken out before its box changes and put back after, because the boxes above
        // it were built around the old one. The node itself is kept, so b.proxy stays valid.
        tree.removeLeaf(*b.proxy);
        tree.at(*b.proxy).box = b.fatBox;
        tree.insertLeaf(*b.proxy);
    }
    queueMoved(index);
}

void PhysicsWorld::wake(int64_t index) {
    // Also after a direct change to a body, so a settled world looks again.
    settled_ = false;
    Body& b = bodies[size_t(index)];
    if (b.isStatic() || b.isAwake) return;
    b.isAwake = true;
    b.sleepTime = 0;
}

// Alpha 0 gives the previous pose and 1 the current one: from x = 2 to x = 3, alpha 0.25 gives
// 2.25. A given alpha is not clamped here; interpolationAlpha caps its own at 1.
Pose PhysicsWorld::interpolated(int64_t index, float alpha) const {
    const Body& b = bodies[size_t(index)];
    if (b.isStatic() || b.previousPose == b.pose) return b.pose;
    return {b.previousPose.position + (b.pose.position - b.previousPose.position) * alpha,
            Quat::slerp(b.previousPose.rotation, b.pose.rotation, alpha).normalized()};
}

} // namespace quarn

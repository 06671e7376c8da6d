/*
 * Keeps the bodies, fixtures and broad-phase proxies of a 2D physics world consistent while
 * callers add, change, move and push them. A handle is first turned into a slot index; a stale one
 * makes the call do nothing or answer with an empty value. Incoming numbers are then checked, and
 * bad ones are replaced or refused with a warning. Shape changes run in a fixed order: fixtures
 * come from the body's shape, mass comes from the fixtures, and their boxes then enter the tree
 * and the moved list. Contacts and the moved list hold plain slot indices, so a removal must clear
 * its own out of them.
 */
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EnginePhysics/Physics2D/ContactSolver2D.h"
#include "EnginePhysics/World/PhysicsLog.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

bool finite(float v) { return std::isfinite(v); }

/// A finite pose within `maxCoordinate` with a rotation of usable length,
/// brought to unit length; none otherwise.
std::optional<Pose2D> keptPose(const Pose2D& p, float maxPosition) {
    if (!isFinite2(p.position) || !(std::fabs(p.position.x) <= maxPosition) ||
        !(std::fabs(p.position.y) <= maxPosition))
        return std::nullopt;
    const Rot2& q = p.rotation;
    if (!finite(q.c) || !finite(q.s)) return std::nullopt;
    // Squared in double, since a finite float lane such as 1e30 would overflow when squared as a
    // float.
    double l2 = double(q.c) * q.c + double(q.s) * q.s;
    if (!(l2 > 1e-12)) return std::nullopt;
    // A rotation already close to unit length is returned bit for bit, so storing a pose again
    // does not make it drift. Anything else is divided by its length: (3, 4) has a squared length
    // of 25 and becomes (0.6, 0.8).
    if (std::fabs(l2 - 1) <= 1e-6) return p;
    double l = std::sqrt(l2);
    return Pose2D(p.position, Rot2(float(q.c / l), float(q.s / l)));
}

/// Linear speed held at the world's bound; a non-finite lane reads as 0.
vec2 heldLinear(vec2 v) {
    if (!finite(v.x)) v.x = 0;
    if (!finite(v.y)) v.y = 0;
    double l = std::sqrt(double(v.x) * v.x + double(v.y) * v.y);
    if (l <= PhysicsWorld2D::maxLinearSpeed) return v;
    // Both lanes shrink by the same factor, so the direction survives: (600, 800) has length 1000,
    // k is 0.5 and the result is (300, 400).
    double k = PhysicsWorld2D::maxLinearSpeed / l;
    return {float(v.x * k), float(v.y * k)};
}

/// Far beyond any spin the solver's clamp lets through, low enough that a
/// rotation advanced by it over a step cannot overflow.
constexpr float maxAngularInput = 1e5f;
float heldAngular(float w) { return finite(w) ? std::clamp(w, -maxAngularInput, maxAngularInput) : 0.f; }

// `mended` is set to true on a repair and is otherwise left alone, so a caller can pass in a flag
// that already records an earlier problem, as `setShape` does.
ColliderMaterial keptMaterial(const ColliderMaterial& m, bool& mended) {
    ColliderMaterial out = m, defaults;
    // A negative friction would make the pair's square root NaN; a
    // restitution above 1 gains energy without bound.
    if (!finite(m.friction) || m.friction < 0) {
        out.friction = finite(m.friction) ? 0 : defaults.friction;
        mended = true;
    }
    if (!finite(m.restitution) || m.restitution < 0 || m.restitution > 1) {
        // A finite value goes to the nearest bound, 1.5 to 1 and -0.2 to 0, while NaN or infinity
        // has no nearest bound and takes the default.
        out.restitution = finite(m.restitution) ? std::clamp(m.restitution, 0.f, 1.f) : defaults.restitution;
        mended = true;
    }
    if (!finite(m.density) || m.density < 0) {
        out.density = defaults.density;
        mended = true;
    }
    return out;
}

} // namespace

std::string Body2DID::description() const {
    return "Body2D(" + std::to_string(index) + "v" + std::to_string(generation) + ")";
}

std::string_view PhysicsEvent2D::kindName(Kind kind) {
    switch (kind) {
    case Kind::collisionBegan: return "collisionBegan";
    case Kind::collisionEnded: return "collisionEnded";
    case Kind::triggerEntered: return "triggerEntered";
    case Kind::triggerStayed: return "triggerStayed";
    case Kind::triggerExited: return "triggerExited";
    }
    // Reached when the value is none of the enumerators, for instance after a cast from a raw
    // number.
    return "collisionBegan";
}

// Searches through `kindName`, so the two directions cannot disagree about a spelling. The match
// is exact, and an unknown name gives none. A new kind must be added to this list as well as to
// the switch.
std::optional<PhysicsEvent2D::Kind> PhysicsEvent2D::kindNamed(std::string_view name) {
    for (Kind k : {Kind::collisionBegan, Kind::collisionEnded, Kind::triggerEntered, Kind::triggerStayed,
                   Kind::triggerExited})
        if (kindName(k) == name) return k;
    return std::nullopt;
}

// An absent entity matches nothing. None can mean two things: `e` took no part in the event, or it
// did and the body on the other side has no entity.
std::optional<Entity> PhysicsEvent2D::other(const Entity& e) const {
    if (entityA == e) return entityB;
    if (entityB == e) return entityA;
    return std::nullopt;
}

const QueryFilter2D& QueryFilter2D::defaultFilter() {
    // One shared object that outlives the calls, so the query methods can bind their default
    // reference argument to it.
    static const QueryFilter2D filter;
    return filter;
}

// The pointer is built with an empty owner, so it refers to the shared job system without owning
// it, and destroying the world does not delete it. The anchor takes slot 0 as a living static body
// with zero inverse mass, which is why `bodyCount` subtracts one and loops over real bodies start
// at 1.
PhysicsWorld2D::PhysicsWorld2D() : jobs(std::shared_ptr<JobSystem>(), &JobSystem::shared()) {
    Body2D anchor;
    anchor.isAlive = true;
    bodies.push_back(anchor);
}

PhysicsWorld2D::~PhysicsWorld2D() = default;

int64_t PhysicsWorld2D::liveIndex(Body2DID id) const {
    // Slot 0 is the anchor, never a handle's.
    return bodySlots.live(bodies, id.index, id.generation, 1);
}

void PhysicsWorld2D::warnBody(int64_t index, std::string_view field) const {
    Body2D& b = const_cast<Body2D&>(bodies[size_t(index)]);
    // One flag covers all fields: after a warning about a pose, a bad force on the same body is
    // still refused, but silently. A reused slot starts with the flag cleared, because adding a
    // body writes a fresh `Body2D`.
    if (b.warned) return;
    b.warned = true;
    EngineLog::warning(
        [&] { return handle(index).description() + ": refused a non-finite or out-of-range " + std::string(field); },
        physicsLog);
}

// The fallbacks repeat the defaults in the class declaration, so the two must be changed together.
void PhysicsWorld2D::mendSettings() {
    auto mend = [&](float& value, float fallback, const char* name, bool negativeAllowed = true) {
        if (finite(value) && (negativeAllowed || value >= 0)) return;
        // The value is put right before the check for an earlier warning, so a setting that goes
        // bad again is mended again without another message.
        value = fallback;
        if (std::find(settingsWarned_.begin(), settingsWarned_.end(), name) != settingsWarned_.end()) return;
        settingsWarned_.emplace_back(name);
        EngineLog::warning([&] { return std::string("PhysicsWorld2D: refused a non-finite ") + name; }, physicsLog);
    };
    // Each lane is mended separately, so (NaN, -5) becomes (0, -5). Both report under one name and
    // so share one warning.
    float gx = gravity.x, gy = gravity.y;
    mend(gx, 0, "gravity");
    mend(gy, -9.81f, "gravity");
    gravity = {gx, gy};
    mend(contactHertz, 30, "contactHertz");
    // A negative damping ratio can make the softness divide by zero.
    mend(contactDampingRatio, 10, "contactDampingRatio", false);
    mend(jointDampingRatio, 2, "jointDampingRatio", false);
    mend(fixedTimestep, 1.0f / 60.0f, "fixedTimestep");
    mend(timeToSleep, 0.5f, "timeToSleep");
    mend(sleepLinearVelocity, 0.05f, "sleepLinearVelocity");
    mend(sleepAngularVelocity, 0.05f, "sleepAngularVelocity");
    mend(linearSlop, 0.005f, "linearSlop");
    mend(speculativeDistance, 0.02f, "speculativeDistance");
    mend(restitutionThreshold, 1, "restitutionThreshold");
}

// MARK: Counts

int64_t PhysicsWorld2D::awakeBodyCount() const {
    int64_t n = 0;
    // The anchor is alive but static, so this test leaves it out without a special case for slot
    // 0.
    for (const Body2D& b : bodies) n += b.isAlive && b.isAwake && !b.isStatic();
    return n;
}

// Counts solid contacts that touch now, whereas `contactCount` also includes trigger pairs and
// pairs that are merely near.
int64_t PhysicsWorld2D::touchingContactCount() const {
    int64_t n = 0;
    for (const Contact2D& c : contacts) n += c.touching && !c.isTrigger;
    return n;
}

// The handles come in slot order, which need not be the order of adding, since freed slots are
// used again.
std::vector<Body2DID> PhysicsWorld2D::bodyIDs() const {
    std::vector<Body2DID> out;
    for (size_t i = 1; i < bodies.size(); ++i)
        if (bodies[i].isAlive) out.push_back(handle(int64_t(i)));
    return out;
}

// MARK: Bodies

Body2DID PhysicsWorld2D::addBody(const BodyDescriptor2D& d) {
    // Bad input does not make the add fail. Each bad field gets a usable value, its name is
    // collected in `refused`, and the body is created anyway.
    ++bodyEdits_;
    const int64_t index = bodySlots.take(bodies);
    // The slot's old fixture list is taken out before `fill` overwrites the body, as nothing else
    // here would still know those indices.
    std::vector<int32_t> leftover = std::move(bodies[size_t(index)].fixtures);
    Body2D b;
    b.motion = d.motion;
    std::vector<std::string_view> refused;
    std::optional<Pose2D> pose = keptPose(d.pose, maxCoordinate);
    if (!pose) refused.push_back("pose");
    // Both poses start equal, so the new body shows no motion from an earlier place.
    b.pose = b.previousPose = pose.value_or(Pose2D::identity);
    // A static body keeps zero velocity, and velocities given for it are ignored without a
    // warning.
    if (!b.isStatic()) {
        if (!isFinite2(d.linearVelocity)) refused.push_back("linearVelocity");
        if (!finite(d.angularVelocity)) refused.push_back("angularVelocity");
        b.linearVelocity = heldLinear(d.linearVelocity);
        b.angularVelocity = heldAngular(d.angularVelocity);
    }
    // Negative damping would divide by zero at 1/h.
    auto damping = [&](float v, std::string_view field) {
        if (finite(v) && v >= 0) return v;
        refused.push_back(field);
        return 0.f;
    };
    b.linearDamping = damping(d.linearDamping, "linearDamping");
    b.angularDamping = damping(d.angularDamping, "angularDamping");
    b.gravityScale = finite(d.gravityScale) ? d.gravityScale : (refused.push_back("gravityScale"), 1.f);
    b.allowSleep = d.allowSleep;
    b.fixedRotation = d.fixedRotation;
    b.entity = d.entity;
    // The slot may still be listed for the scene sync: listed once only.
    b.isListedMoved = bodies[size_t(index)].isListedMoved;
    b.isListedSmoothed = bodies[size_t(index)].isListedSmoothed;
    bodySlots.fill(bodies, int32_t(index), std::move(b));

    removeContacts(index);
    for (int32_t f : leftover) removeFixture(f);

    Body2D& body = bodies[size_t(index)];
    std::optional<Pose2D> offset = keptPose(d.shapeOffset, maxShapeReach);
    if (!offset) refused.push_back("shapeOffset");
    bool mended = false;
    body.shape = d.shape;
    body.shapeOffset = offset.value_or(Pose2D::identity);
    body.material = keptMaterial(d.material, mended);
    if (mended) refused.push_back("material");
    body.isTrigger = d.isTrigger;
    body.isOneWay = d.isOneWay;
    body.layer = d.layer;
    body.mask = d.mask;
    // The order matters. Fixtures copy the material, flags, layer and mask set above, the mass
    // sums over the fixtures, and the proxies need both the fixtures and the pose.
    buildFixtures(index);
    updateMass(index);
    refreshProxies(index, true);
    wake(index);
    Body2D& added = bodies[size_t(index)];
    // Overrides the wake just above for a body that is to start asleep.
    added.isAwake = !added.isStatic() && !d.startsAsleep;
    // Reported at the end and joined, for example "pose, material", because the body warns once
    // and separate calls would lose all but the first field.
    if (!refused.empty()) {
        std::string fields;
        for (size_t i = 0; i < refused.size(); ++i) fields += (i ? ", " : "") + std::string(refused[i]);
        warnBody(index, fields);
    }
    return handle(index);
}

// Works all or nothing: one oversized piece means that the body gets no fixtures at all, though it
// keeps its shape value. New indices are appended, so a caller replacing a shape must remove the
// old fixtures and clear the list first.
void PhysicsWorld2D::buildFixtures(int64_t index) {
    Body2D& b = bodies[size_t(index)];
    if (!b.shape) return;
    std::vector<Geom2D> geoms = b.shape->geoms(b.shapeOffset);
    bool tooLarge = false;
    for (const Geom2D& g : geoms) {
        // Written as a negated comparison so that NaN, which fails every ordering test, also
        // counts as too large.
        if (!(g.radius <= maxShapeReach)) tooLarge = true;
        for (const vec2& v : g.verts)
            if (!(std::fabs(v.x) <= maxShapeReach) || !(std::fabs(v.y) <= maxShapeReach)) tooLarge = true;
    }
    if (tooLarge) {
        // Sizes this large overflow the mass and the narrow phase.
        warnBody(index, "shape");
        return;
    }
    for (Geom2D& g : geoms) {
        const int32_t f = fixtureSlots.take(fixtures);
        Fixture2D fx;
        fx.body = int32_t(index);
        fx.geom = std::move(g);
        // These are copies. Changing the field on the body alone does not reach its fixtures;
        // `setShape` rebuilds them for that reason.
        fx.material = b.material;
        fx.isTrigger = b.isTrigger;
        fx.isOneWay = b.isOneWay;
        fx.layer = b.layer;
        fx.mask = b.mask;
        fixtureSlots.fill(fixtures, f, std::move(fx));
        b.fixtures.push_back(f);
    }
}

// Takes the fixture out of the tree and the moved list before its slot is released, or both would
// hold an index that may soon belong to another fixture. The body's own list is not touched, so
// callers clear it themselves.
void PhysicsWorld2D::removeFixture(int32_t f) {
    Fixture2D& fx = fixtures[size_t(f)];
    if (fx.proxy) tree.remove(*fx.proxy);
    // Relies on the flag being true exactly while the index is listed; if it were not found,
    // erasing at the end iterator would be undefined.
    if (fx.isMoved) movedProxies.erase(std::find(movedProxies.begin(), movedProxies.end(), f));
    fixtureSlots.release(fixtures, f);
}

void PhysicsWorld2D::removeBody(Body2DID id) {
    int64_t i = liveIndex(id);
    if (i >= 0) removeBody(i);
}

// Removes everything that refers to the slot before the slot itself is released: fixtures,
// contacts, joints and the entity lookup.
void PhysicsWorld2D::removeBody(int64_t index) {
    ++bodyEdits_;
    Body2D& b = bodies[size_t(index)];
    for (int32_t f : b.fixtures) removeFixture(f);
    b.fixtures.clear();
    std::vector<PhysicsEvent2D> ended;
    size_t kept = 0;
    // Compacts the array in place and keeps its order. With five contacts of which 1 and 3 involve
    // the body, 0, 2 and 4 move to places 0, 1 and 2, and the array shrinks to three.
    for (size_t k = 0; k < contacts.size(); ++k) {
        Contact2D& c = contacts[k];
        if (c.a != index && c.b != index) {
            if (kept != k) contacts[kept] = c;
            ++kept;
            continue;
        }
        contactKeys.erase(c.key);
        // Built while the body still fills its slot, since a contact stores slot indices and the
        // event needs handles and entities.
        if (c.touching) ended.push_back(endEvent(c));
        int64_t other = c.a == index ? c.b : c.a;
        Body2D& o = bodies[size_t(other)];
        // A neighbour that slept against this body may have lost its support, so it has to be
        // simulated again.
        if (other > 0 && o.isAlive && !o.isStatic()) {
            o.isAwake = true;
            o.sleepTime = 0;
        }
    }
    contacts.resize(kept);
    for (size_t j = 0; j < joints.size(); ++j)
        if (joints[j].isAlive && (joints[j].a == index || joints[j].b == index)) removeJoint(int64_t(j));
    Body2D& gone = bodies[size_t(index)];
    if (gone.entity) {
        auto it = bodyForEntity.find(*gone.entity);
        // The entry is erased only if it still names this slot; the entity may have been mapped to
        // another body meanwhile.
        if (it != bodyForEntity.end() && it->second == index) bodyForEntity.erase(it);
    }
    // The slot may still be listed for the scene sync: it stays listed once.
    Body2D blank;
    blank.isListedMoved = gone.isListedMoved;
    blank.isListedSmoothed = gone.isListedSmoothed;
    bodySlots.release(bodies, int32_t(index), std::move(blank));
    events_.insert(events_.end(), ended.begin(), ended.end());
}

void PhysicsWorld2D::removeAllBodies() {
    for (size_t i = 1; i < bodies.size(); ++i)
        if (bodies[i].isAlive) removeBody(int64_t(i));
    // Cleared after the loop, because each removal can add end events of its own. The event
    // numbering still moves on past the dropped ones.
    clearEvents();
    accumulator = 0;
}

void PhysicsWorld2D::setShape(Body2DID id, const std::optional<ColliderShape2D>& shape, const Pose2D& offset,
                              const ColliderMaterial& material, bool isTrigger, bool isOneWay, uint32_t layer,
                              uint32_t mask) {
    // Replaces the whole collider without comparing it with the old one, so even an identical
    // shape drops the contacts and wakes the body. Pose and velocity stay.
    int64_t i = liveIndex(id);
    if (i < 0) return;
    removeContacts(i);
    Body2D& b = bodies[size_t(i)];
    for (int32_t f : b.fixtures) removeFixture(f);
    b.fixtures.clear();
    std::optional<Pose2D> kept = keptPose(offset, maxShapeReach);
    // A bad offset and a bad material share this flag, which is why the warning names both.
    bool mended = !kept;
    b.shape = shape;
    b.shapeOffset = kept.value_or(Pose2D::identity);
    b.material = keptMaterial(material, mended);
    b.isTrigger = isTrigger;
    b.isOneWay = isOneWay;
    b.layer = layer;
    b.mask = mask;
    if (mended) warnBody(i, "shapeOffset or material");
    buildFixtures(i);
    updateMass(i);
    refreshProxies(i, true);
    wake(i);
}

void PhysicsWorld2D::setMotion(Body2DID id, MotionType m) {
    int64_t i = liveIndex(id);
    if (i >= 0) setMotion(i, m);
}

void PhysicsWorld2D::setMotion(int64_t index, MotionType m) {
    Body2D& b = bodies[size_t(index)];
    // Setting the same type again is a no-op that keeps contacts, velocity and any kinematic
    // target.
    if (b.motion == m) return;
    b.motion = m;
    b.kinematicTarget.reset();
    if (m != MotionType::staticBody) {
        b.isAwake = true;
        b.sleepTime = 0;
    } else {
        b.linearVelocity = {};
        b.angularVelocity = 0;
        b.isAwake = false;
    }
    // Mass depends on the motion type: a body that stops being dynamic gets zero inverse mass, and
    // one that becomes dynamic gets its mass back from the fixtures it kept. The forced refresh
    // lists those fixtures as moved after their contacts are dropped.
    updateMass(index);
    removeContacts(index);
    refreshProxies(index, true);
}

void PhysicsWorld2D::setPose(Body2DID id, const Pose2D& p) {
    int64_t i = liveIndex(id);
    if (i >= 0) setPose(i, p);
}

// Teleports the body: the previous pose jumps along with the current one, and a pending kinematic
// target is dropped. Velocity is kept. A bad pose leaves the body where it was.
void PhysicsWorld2D::setPose(int64_t index, const Pose2D& p) {
    std::optional<Pose2D> kept = keptPose(p, maxCoordinate);
    if (!kept) {
        warnBody(index, "pose");
        return;
    }
    Body2D& b = bodies[size_t(index)];
    b.pose = b.previousPose = *kept;
    // `center` is the world position of the mass centre, derived from the pose, so it must be
    // recomputed whenever the pose is written.
    b.center = b.pose.transform(b.localCenter);
    b.kinematicTarget.reset();
    wake(index);
    refreshProxies(index, true);
}

void PhysicsWorld2D::moveKinematic(Body2DID id, const Pose2D& target, float dt) {
    int64_t i = liveIndex(id);
    if (i >= 0) moveKinematic(i, target, dt);
}

void PhysicsWorld2D::moveKinematic(int64_t index, const Pose2D& target, float dt) {
    Body2D& b = bodies[size_t(index)];
    // Without a kinematic body and a positive `dt` there is no velocity to derive, so the move
    // becomes a teleport. The negated test also sends a NaN `dt` this way.
    if (!b.isKinematic() || !(dt > 0)) {
        setPose(index, target);
        return;
    }
    std::optional<Pose2D> kept = keptPose(target, maxCoordinate);
    if (!kept) {
        warnBody(index, "kinematic target");
        return;
    }
    const Rot2& q = b.pose.rotation;
    const Rot2& t = kept->rotation;
    b.linearVelocity = heldLinear((kept->position - b.pose.position) / dt);
    // The arguments are the sine and cosine of the angle from the current rotation to the target,
    // so the turn takes the short way round. From 170 to -170 degrees it is 20 degrees, not -340;
    // over 1/60 s that is about 20.9 rad/s.
    b.angularVelocity = heldAngular(std::atan2(q.c * t.s - q.s * t.c, q.c * t.c + q.s * t.s) / dt);
    // The exact target is kept beside the velocities, which may have been held at their bounds and
    // then would not reach it in `dt`.
    b.kinematicTarget = *kept;
    wake(index);
}

void PhysicsWorld2D::wake(Body2DID id) {
    int64_t i = liveIndex(id);
    if (i >= 0) wake(i);
}

// Does nothing for the anchor and for static bodies, so callers need not check. Resetting the
// sleep time makes the body earn its rest anew. Neighbours are not woken here.
void PhysicsWorld2D::wake(int64_t index) {
    if (index <= 0) return;
    Body2D& b = bodies[size_t(index)];
    if (!b.isAlive || b.isStatic()) return;
    b.isAwake = true;
    b.sleepTime = 0;
}

// MARK: Body queries

std::optional<Pose2D> PhysicsWorld2D::pose(Body2DID id) const {
    int64_t i = liveIndex(id);
    if (i < 0) return std::nullopt;
    return bodies[size_t(i)].pose;
}

std::optional<MotionType> PhysicsWorld2D::motion(Body2DID id) const {
    int64_t i = liveIndex(id);
    if (i < 0) return std::nullopt;
    return bodies[size_t(i)].motion;
}

// None stands for a stale handle as well as for a living body without an entity.
std::optional<Entity> PhysicsWorld2D::entity(Body2DID id) const {
    int64_t i = liveIndex(id);
    if (i < 0) return std::nullopt;
    return bodies[size_t(i)].entity;
}

bool PhysicsWorld2D::isAwake(Body2DID id) const {
    int64_t i = liveIndex(id);
    return i >= 0 && bodies[size_t(i)].isAwake;
}

// Zero for a stale handle, and also for static and kinematic bodies, which carry no mass.
float PhysicsWorld2D::mass(Body2DID id) const {
    int64_t i = liveIndex(id);
    return i < 0 ? 0.f : bodies[size_t(i)].mass;
}

std::optional<vec2> PhysicsWorld2D::centerOfMass(Body2DID id) const {
    int64_t i = liveIndex(id);
    if (i < 0) return std::nullopt;
    return bodies[size_t(i)].center;
}

// Joins the exact boxes at the current pose, not the enlarged ones in the tree. A body without
// fixtures gives none.
std::optional<AABB2> PhysicsWorld2D::bounds(Body2DID id) const {
    int64_t i = liveIndex(id);
    if (i < 0) return std::nullopt;
    const Body2D& b = bodies[size_t(i)];
    std::optional<AABB2> out;
    for (int32_t f : b.fixtures) {
        AABB2 box = fixtures[size_t(f)].geom.bounds(b.pose);
        out = out ? out->unionWith(box) : box;
    }
    return out;
}

vec2 PhysicsWorld2D::linearVelocity(Body2DID id) const {
    int64_t i = liveIndex(id);
    return i < 0 ? vec2() : bodies[size_t(i)].linearVelocity;
}

float PhysicsWorld2D::angularVelocity(Body2DID id) const {
    int64_t i = liveIndex(id);
    return i < 0 ? 0.f : bodies[size_t(i)].angularVelocity;
}

// Adds the part due to spin to the velocity of the centre: at 2 rad/s, a point 3 units from the
// centre gains a speed of 6 across that arm. Kinematic bodies answer with their carry velocities
// instead of the set ones.
vec2 PhysicsWorld2D::velocity(Body2DID id, const vec2& p) const {
    int64_t i = liveIndex(id);
    if (i < 0) return {};
    const Body2D& b = bodies[size_t(i)];
    if (b.isDynamic()) return b.linearVelocity + cross2(b.angularVelocity, p - b.center);
    if (b.isKinematic()) return b.carryLinear + cross2(b.carryAngular, p - b.center);
    return {};
}

// MARK: Velocities and forces

void PhysicsWorld2D::setLinearVelocity(Body2DID id, const vec2& v) {
    int64_t i = liveIndex(id);
    if (i < 0 || bodies[size_t(i)].isStatic()) return;
    // A non-finite vector leaves the old velocity in place, unlike in `addBody`, where the bad
    // lane reads as 0. One that is finite but too fast is shortened without a warning.
    if (!isFinite2(v)) return warnBody(i, "linearVelocity");
    bodies[size_t(i)].linearVelocity = heldLinear(v);
    wake(i);
}

void PhysicsWorld2D::setAngularVelocity(Body2DID id, float w) {
    int64_t i = liveIndex(id);
    if (i < 0 || bodies[size_t(i)].isStatic()) return;
    if (!finite(w)) return warnBody(i, "angularVelocity");
    bodies[size_t(i)].angularVelocity = heldAngular(w);
    wake(i);
}

void PhysicsWorld2D::applyImpulse(Body2DID id, const vec2& impulse, std::optional<vec2> point) {
    int64_t i = liveIndex(id);
    if (i < 0 || !bodies[size_t(i)].isDynamic()) return;
    Body2D& b = bodies[size_t(i)];
    // The results are worked out in locals and checked before anything is stored, so a refused
    // impulse changes neither velocity. Checking the input alone would not do, since a large
    // finite impulse can overflow in the product.
    vec2 v = b.linearVelocity + impulse * b.invMass;
    float w = point ? b.angularVelocity + b.invInertia * cross2(*point - b.center, impulse) : b.angularVelocity;
    if (!isFinite2(impulse) || (point && !isFinite2(*point)) || !isFinite2(v) || !finite(w))
        return warnBody(i, "impulse");
    b.linearVelocity = heldLinear(v);
    b.angularVelocity = heldAngular(w);
    wake(i);
}

void PhysicsWorld2D::applyForce(Body2DID id, const vec2& force, std::optional<vec2> point) {
    int64_t i = liveIndex(id);
    if (i < 0 || !bodies[size_t(i)].isDynamic()) return;
    Body2D& b = bodies[size_t(i)];
    // Forces add up across calls and do not touch the velocity here. The sum is checked too,
    // because two finite forces can overflow together.
    vec2 f = b.force + force;
    float t = point ? b.torque + cross2(*point - b.center, force) : b.torque;
    if (!isFinite2(force) || (point && !isFinite2(*point)) || !isFinite2(f) || !finite(t))
        return warnBody(i, "force");
    b.force = f;
    b.torque = t;
    wake(i);
}

void PhysicsWorld2D::applyTorque(Body2DID id, float torque) {
    int64_t i = liveIndex(id);
    if (i < 0 || !bodies[size_t(i)].isDynamic()) return;
    Body2D& b = bodies[size_t(i)];
    float t = b.torque + torque;
    // One test covers both cases, as adding a non-finite torque to a finite sum cannot give a
    // finite result.
    if (!finite(t)) return warnBody(i, "torque");
    b.torque = t;
    wake(i);
}

// MARK: Mass and proxies

void PhysicsWorld2D::updateMass(int64_t index) {
    Body2D& b = bodies[size_t(index)];
    // Static and kinematic bodies keep these zeros, so impulses scaled by the inverse mass do not
    // move them.
    b.mass = b.invMass = b.invInertia = 0;
    b.localCenter = {};
    if (b.isDynamic()) {
        // Edges and chains enclose no area to weigh, so a dynamic body made of them takes the unit
        // mass below.
        bool lineShape = b.shape && (b.shape->as<ColliderShape2D::Edge>() || b.shape->as<ColliderShape2D::Chain>());
        bool solved = false;
        if (b.shape && !lineShape && !b.fixtures.empty()) {
            float M = 0, J = 0;
            vec2 C;
            for (int32_t f : b.fixtures) {
                Geom2D::MassData m = fixtures[size_t(f)].geom.massData(b.material.density);
                M += m.mass;
                C += m.center * m.mass;
                // Sums inertia about the body origin, by adding mass times squared distance to the
                // inertia of each part about its own centre.
                J += m.inertia + m.mass * lengthSquared2(m.center);
            }
            // The inverse is tested as well, since a tiny positive mass can be finite while 1 / M
            // is not.
            if (M > 0 && finite(M) && finite(1 / M) && isFinite2(C / M) && finite(J)) {
                if (M > maxMass) {
                    // Held at the bound with the same centre and shape of inertia.
                    warnBody(index, "density");
                    const float scale = maxMass / M;
                    C = C * scale;
                    J *= scale;
                    M = maxMass;
                }
                b.mass = M;
                b.invMass = 1 / M;
                b.localCenter = C / M;
                // Moves the inertia from the origin to the mass centre. Two parts of mass 2 and
                // inertia 0.5 at x = 0 and x = 2 give M = 4, J = 9 and a centre at x = 1, so Ic =
                // 9 - 4 = 5 and the inverse is 0.2.
                float Ic = J - M * lengthSquared2(b.localCenter);
                b.invInertia = Ic > 0 && !b.fixedRotation && finite(1 / Ic) ? 1 / Ic : 0;
                solved = true;
            } else if (!(M <= 0)) {
                // A density so large the mass overflows, or so small its
                // inverse does: the body keeps the plain unit mass.
                warnBody(index, "density");
            }
        }
        // A dynamic body needs a non-zero inverse mass to respond to forces. One with no shape or
        // with zero density gets here without a warning, and its zero inverse inertia means that
        // torque does not turn it.
        if (!solved) {
            b.mass = 1;
            b.invMass = 1;
            b.invInertia = 0;
            b.localCenter = {};
        }
    }
    b.center = b.pose.transform(b.localCenter);
    float extent = 0;
    for (int32_t f : b.fixtures) {
        const Geom2D& g = fixtures[size_t(f)].geom;
        float far = 0;
        for (const vec2& v : g.verts) far = std::max(far, length2(v));
        // Measured from the body origin, not from the mass centre: a vertex at (3, 4) with radius
        // 0.5 gives 5.5.
        extent = std::max(extent, g.radius + far);
    }
    b.extent = extent;
}

void PhysicsWorld2D::markMoved(int32_t f) {
    Fixture2D& fx = fixtures[size_t(f)];
    // The flag keeps the list free of duplicates without searching it.
    if (fx.isMoved) return;
    fx.isMoved = true;
    movedProxies.push_back(f);
}

// Brings the fixtures' tree boxes in line with the pose. Without `force`, a fixture still inside
// its enlarged box is skipped and not listed as moved; with it, the fixture is refitted and listed
// even if it has hardly moved.
void PhysicsWorld2D::refreshProxies(int64_t index, bool force) {
    const Body2D& b = bodies[size_t(index)];
    for (int32_t f : b.fixtures) {
        Fixture2D& fx = fixtures[size_t(f)];
        AABB2 box = fx.geom.bounds(b.pose);
        // A box that is not finite would break every walk of the tree; the
        // fixture keeps the proxy it had (no step stores such a pose).
        if (!isFinite2(box.min) || !isFinite2(box.max)) continue;
        if (!fx.proxy) {
            fx.fatBox = box.expanded(0.1f);
            AABBTree2D::Node node;
            node.box = fx.fatBox;
            node.item = f;
            int32_t leaf = tree.allocate(node);
            tree.insertLeaf(leaf);
            fx.proxy = leaf;
        } else {
            if (!force && fx.fatBox.contains(box)) continue;
            AABB2 fat = box.expanded(0.1f);
            // Stretches the box along one step of travel, so a steadily moving body does not need
            // a new box at once: at 6 units per second and a step of 1/60 s, that is 0.1 units.
            if (!b.isStatic() && isFinite2(b.linearVelocity)) fat = fat.swept(b.linearVelocity * fixedTimestep);
            fx.fatBox = fat;
            // The leaf is unlinked before its box changes and then inserted again, because the
            // nodes above it enclose the old box. Its node index is reused, so `proxy` stays
            // valid.
            tree.removeLeaf(*fx.proxy);
            tree.nodes[size_t(*fx.proxy)].box = fat;
            tree.insertLeaf(*fx.proxy);
        }
        markMoved(f);
    }
}

} // namespace quarn

/*
 * Carries collider, rigid body, joint and transform values from the scene into the physics world,
 * and moved poses and velocities back. Each body remembers the values last exchanged, and
 * comparing with them tells a scene edit from the simulation's own result. syncFromWorld()
 * revisits only possible changes while the scene cursor stays the same, and otherwise goes over
 * everything. syncToWorld() copies out the bodies listed as moved, after which
 * applyInterpolation() may write blended transforms for display. Those have to be undone by
 * restoreExactTransforms() before the next sync in, or a blended pose would be taken for an edit.
 */
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Threads/MainThread.h"
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"
#include "EnginePhysics/World/PhysicsLog.h"
#include "EngineScene/Files/NonFiniteRefusals.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/World.h"

#include <cmath>
#include <unordered_map>

namespace quarn {

namespace {

/// A value that is not finite becomes `fallback`, and its field is listed.
template <class T> void keepFinite2D(T& value, T fallback, std::string_view field, std::vector<std::string_view>& bad) {
    if (detail::finiteLanes(value)) return;
    value = fallback;
    bad.push_back(field);
}

/// The collider as the world may take it.
Collider2D keptCollider2D(Collider2D c, std::vector<std::string_view>& bad) {
    // A default-constructed collider supplies the fallbacks, so one bad field is replaced while
    // the others stay as given. The names listed in `bad` are string literals, so the views
    // outlive this call.
    const Collider2D d;
    if (!isFiniteShape2D(c.shape)) {
        c.shape = d.shape;
        bad.push_back("shape");
    }
    keepFinite2D(c.offset, d.offset, "offset", bad);
    keepFinite2D(c.rotation, d.rotation, "rotation", bad);
    keepFinite2D(c.friction, d.friction, "friction", bad);
    keepFinite2D(c.restitution, d.restitution, "restitution", bad);
    keepFinite2D(c.density, d.density, "density", bad);
    return c;
}

RigidBody2D keptRigidBody2D(RigidBody2D r, std::vector<std::string_view>& bad) {
    const RigidBody2D d;
    keepFinite2D(r.linearVelocity, d.linearVelocity, "linearVelocity", bad);
    keepFinite2D(r.angularVelocity, d.angularVelocity, "angularVelocity", bad);
    keepFinite2D(r.linearDamping, d.linearDamping, "linearDamping", bad);
    keepFinite2D(r.angularDamping, d.angularDamping, "angularDamping", bad);
    keepFinite2D(r.gravityScale, d.gravityScale, "gravityScale", bad);
    return r;
}

Joint2D keptJoint2D(Joint2D j, std::vector<std::string_view>& bad) {
    const Joint2D d;
    keepFinite2D(j.anchor, d.anchor, "anchor", bad);
    // The optional fields fall back to being absent, not to a number. An absent maxLength later
    // becomes infinity in syncJoints().
    if (j.connectedAnchor && !isFinite2(*j.connectedAnchor)) {
        j.connectedAnchor.reset();
        bad.push_back("connectedAnchor");
    }
    keepFinite2D(j.lowerAngle, d.lowerAngle, "lowerAngle", bad);
    keepFinite2D(j.upperAngle, d.upperAngle, "upperAngle", bad);
    keepFinite2D(j.motorSpeed, d.motorSpeed, "motorSpeed", bad);
    keepFinite2D(j.maxMotorTorque, d.maxMotorTorque, "maxMotorTorque", bad);
    if (j.length && !std::isfinite(*j.length)) {
        j.length.reset();
        bad.push_back("length");
    }
    keepFinite2D(j.hertz, d.hertz, "hertz", bad);
    keepFinite2D(j.dampingRatio, d.dampingRatio, "dampingRatio", bad);
    keepFinite2D(j.minLength, d.minLength, "minLength", bad);
    if (j.maxLength && !std::isfinite(*j.maxLength)) {
        j.maxLength.reset();
        bad.push_back("maxLength");
    }
    return j;
}

/// The angle about z of a rotation quaternion.
float zAngle2D(const Quat& q) {
    // For a quarter turn, z and w are both about 0.7071, which gives atan2(1, 0), or 90 degrees.
    const vec4& v = q.vector;
    return std::atan2(2 * (v.w * v.z + v.x * v.y), 1 - 2 * (v.y * v.y + v.z * v.z));
}

// Builds a pure turn about z from half the angle, so any tilt about x or y is not carried over.
Quat zRotation2D(const Rot2& r) {
    const float theta = std::atan2(r.s, r.c);
    return Quat(0, 0, std::sin(theta / 2), std::cos(theta / 2));
}

// Scale is not tested here: transform() passes through the scale it was given and computes only
// position and rotation.
bool finiteTransform2D(const Transform& t) {
    const vec4& q = t.rotation.vector;
    return std::isfinite(t.position.x) && std::isfinite(t.position.y) && std::isfinite(t.position.z) &&
           std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

} // namespace

void PhysicsWorld2D::registerComponents() { ComponentRegistry::registerTypes<RigidBody2D, Collider2D, Joint2D>(); }

void PhysicsWorld2D::warnEntity(const Entity& entity, std::string_view type, std::string_view field) const {
    EngineLog::warning(
        [&] {
            return entity.description() + ": refused a non-finite " + std::string(type) + "." + std::string(field) +
                   ", which keeps its default";
        },
        physicsLog);
}

std::optional<Body2DID> PhysicsWorld2D::body(Entity entity) const {
    auto it = bodyForEntity.find(entity);
    // Index 0 never names a scene body, and the entity is compared as well, so a map entry whose
    // slot now belongs to another entity gives no handle.
    if (it == bodyForEntity.end() || it->second <= 0 || size_t(it->second) >= bodies.size()) return std::nullopt;
    const Body2D& b = bodies[size_t(it->second)];
    if (!b.isAlive || b.entity != entity) return std::nullopt;
    return handle(it->second);
}

std::optional<Joint2DID> PhysicsWorld2D::joint(Entity entity) const {
    auto it = jointForEntity.find(entity);
    // Unlike bodies, joints may use index 0.
    if (it == jointForEntity.end() || it->second < 0 || size_t(it->second) >= joints.size()) return std::nullopt;
    const JointData2D& j = joints[size_t(it->second)];
    if (!j.isAlive) return std::nullopt;
    return Joint2DID{uint32_t(it->second), j.generation};
}

// Gathers what identifies the make-up of the scene: the world, its component stores, the hierarchy
// and the count of body edits. Written values do not show in it. `since` is left for the callers
// to fill in, because it would otherwise spoil their comparison.
PhysicsWorld2D::SceneCursor2D PhysicsWorld2D::sceneCursor(const World& world) const {
    auto mark = [](const AnyComponentStore* s) {
        return s ? SceneMark2D{s->identity(), s->shapeCount()} : SceneMark2D{};
    };
    SceneCursor2D c;
    c.world = world.instanceNumber();
    c.colliders = mark(world.existingStore<Collider2D>());
    c.rigidBodies = mark(world.existingStore<RigidBody2D>());
    c.transforms = mark(world.existingStore<Transform>());
    c.joints = mark(world.existingStore<Joint2D>());
    c.hierarchy = world.hierarchyVersion();
    c.bodyEdits = bodyEdits_;
    return c;
}

void PhysicsWorld2D::syncFromWorld(World& world, float dt) {
    assertMainThread("PhysicsWorld2D.syncFromWorld");
    SceneCursor2D now = sceneCursor(world);
    const uint64_t since = sceneSeen_.since;
    now.since = sceneSeen_.since;
    // Nothing added, removed or re-parented since the last sync, and no body
    // made or dropped here: only values written since can differ.
    const bool sameShape = sceneSeenValid_ && now == sceneSeen_;
    // The tick is advanced before any value is read, and the earlier `since` is what the partial
    // sync asks about, so it sees what was written after the last recorded tick.
    now.since = world.advanceChangeTick();
    if (sameShape)
        syncChangedFromWorld(world, dt, since);
    else
        syncAllFromWorld(world, dt);
    // Taken again because the sync itself can make or drop bodies. Keeping the cursor from before
    // would make the next call see a difference and run a full sync for nothing.
    sceneSeen_ = sceneCursor(world);
    sceneSeen_.since = now.since;
    sceneSeenValid_ = true;
}

// Visits the bodies whose collider, rigid body or transform was written since the given tick, plus
// those with a parent. One entity can turn up in several of these lists, so each body slot is
// stamped with the pass number and handled once per pass.
void PhysicsWorld2D::syncChangedFromWorld(World& world, float dt, uint64_t since) {
    const ComponentStore<Collider2D>* colliders = world.existingStore<Collider2D>();
    if (!colliders) return;
    ++syncPass_;
    if (visitedIn_.size() < bodies.size()) visitedIn_.resize(bodies.size(), 0);
    std::unordered_map<Entity, Mat4> parentCache;
    const Collider2D* values = colliders->values();
    auto visit = [&](Entity e) {
        // Rigid bodies and transforms also occur on entities without a collider; these have no
        // body to update.
        const std::optional<size_t> d = colliders->denseIndex(e);
        if (!d) return;
        auto found = bodyForEntity.find(e);
        if (found != bodyForEntity.end() && found->second > 0 && size_t(found->second) < visitedIn_.size()) {
            uint64_t& seen = visitedIn_[size_t(found->second)];
            if (seen == syncPass_) return;
            seen = syncPass_;
        }
        syncBodyFromWorld(world, e, values[*d], dt, parentCache);
    };
    // Every value here has its body: none was added since the last sync.
    world.beginIteration();
    const EntityList colliderEntities = colliders->entities();
    colliders->forEachChangedSince(since, [&](size_t d) { visit(colliderEntities[d]); });
    if (const ComponentStore<RigidBody2D>* rigid = world.existingStore<RigidBody2D>()) {
        const EntityList owners = rigid->entities();
        rigid->forEachChangedSince(since, [&](size_t d) { visit(owners[d]); });
    }
    if (const ComponentStore<Transform>* transforms = world.existingStore<Transform>()) {
        const EntityList owners = transforms->entities();
        transforms->forEachChangedSince(since, [&](size_t d) { visit(owners[d]); });
    }
    // Moving a parent changes the child's world pose without writing to the child's own transform,
    // so no change tick would reveal it. The list comes from the last full sync, and re-parenting
    // alters the hierarchy version, which forces another one.
    for (Entity e : parentedBodies_) visit(e);
    world.endIteration();
    const ComponentStore<Joint2D>* joints = world.existingStore<Joint2D>();
    if (joints && joints->changedSince(since)) syncJoints(world);
}

void PhysicsWorld2D::syncAllFromWorld(World& world, float dt) {
    // 1. The colliders. Nothing changes the scene world below, so pointers
    // into its store stay valid.
    std::vector<std::pair<Entity, const Collider2D*>>& pairs = colliderScratch_;
    pairs.clear();
    if (const ComponentStore<Collider2D>* store = world.existingStore<Collider2D>()) {
        world.beginIteration();
        pairs.reserve(size_t(store->count()));
        const Collider2D* values = store->values();
        const EntityList entities = store->entities();
        for (size_t i = 0; i < entities.size(); ++i) pairs.emplace_back(entities[i], &values[i]);
        world.endIteration();
    }
    // 2. Bodies whose entity is gone or has no collider any more.
    for (size_t i = 1; i < bodies.size(); ++i) {
        const Body2D& b = bodies[i];
        // Bodies without an entity were not made from the scene, so the sync leaves them alone.
        if (!b.isAlive || !b.entity) continue;
        auto it = bodyForEntity.find(*b.entity);
        if (!world.isAlive(*b.entity) || !world.has<Collider2D>(*b.entity) || it == bodyForEntity.end() ||
            it->second != int64_t(i))
            removeBody(int64_t(i));
    }

    // 3, 4. Each collider against its body.
    std::unordered_map<Entity, Mat4> parentCache;
    parentedBodies_.clear();
    for (const auto& [e, source] : pairs) {
        syncBodyFromWorld(world, e, *source, dt, parentCache);
        if (std::optional<Entity> parent = world.parent(e); parent && world.has<Transform>(*parent))
            parentedBodies_.push_back(e);
    }
    pairs.clear();
    // Joints come last because they look up the bodies made or removed above.
    syncJoints(world);
}

// Brings one body in line with its entity, in the order collider, motion type, rigid body, pose.
// Each part is applied only when it differs from what was last synced, so values the simulation
// has changed since are not overwritten by an unedited component.
void PhysicsWorld2D::syncBodyFromWorld(World& world, Entity e, const Collider2D& source, float dt,
                                       std::unordered_map<Entity, Mat4>& parentCache) {
    std::vector<std::string_view> bad;
    const Transform* own = world.find<Transform>(e);
    const Transform local = own ? *own : Transform();
    // Compared and stored as the world takes them, so that a refused
    // value is not taken for an edit at every step; its warning comes
    // when it is applied.
    std::vector<std::string_view> rigidBad;
    std::optional<RigidBody2D> rigid;
    if (const RigidBody2D* r = world.find<RigidBody2D>(e)) rigid = keptRigidBody2D(*r, rigidBad);
    auto warnRigid = [&, ent = e] {
        for (std::string_view f : rigidBad) warnEntity(ent, "RigidBody2D", f);
    };
    std::optional<Mat4> parentMatrix;
    if (std::optional<Entity> parent = world.parent(e); parent && world.has<Transform>(*parent)) {
        // Siblings share one world matrix per pass. The cache belongs to a single sync call, so it
        // never holds a matrix from an earlier one.
        auto [it, isNew] = parentCache.try_emplace(*parent);
        if (isNew) it->second = world.worldMatrix(*parent);
        parentMatrix = it->second;
    }
    // Only a new or moved body needs its pose; an unchanged one skips the trigonometry.
    auto poseOf = [&] {
        // The local matrix is applied first, then the parent's: a child at (2, 0) under a parent
        // at (10, 0) turned by 90 degrees lands at (10, 2), also turned by 90 degrees.
        const Transform placed = parentMatrix ? Transform(*parentMatrix * local.matrix()) : local;
        const float theta = zAngle2D(placed.rotation);
        return Pose2D({placed.position.x, placed.position.y}, Rot2(std::cos(theta), std::sin(theta)));
    };
    // A collider without a rigid body makes a static body.
    const MotionType motion = rigid ? rigid->motion : MotionType::staticBody;

    // Refills `bad` on each call, so warnCollider() reports the fields of the latest collider()
    // call and has to run after it.
    auto collider = [&] {
        bad.clear();
        return keptCollider2D(source, bad);
    };
    auto warnCollider = [&, ent = e] {
        for (std::string_view f : bad) warnEntity(ent, "Collider2D", f);
    };
    auto offsetOf = [](const Collider2D& c) {
        return Pose2D(c.offset, Rot2(std::cos(c.rotation), std::sin(c.rotation)));
    };

    int64_t slot = -1;
    if (auto found = bodyForEntity.find(e); found != bodyForEntity.end()) {
        const int64_t i = found->second;
        if (i > 0 && size_t(i) < bodies.size() && bodies[size_t(i)].isAlive && bodies[size_t(i)].entity == e)
            slot = i;
    }

    if (slot < 0) {
        // 7. A new body.
        const Collider2D c = collider();
        BodyDescriptor2D d;
        d.motion = motion;
        d.pose = poseOf();
        d.shape = c.shape;
        d.shapeOffset = offsetOf(c);
        d.material = {c.friction, c.restitution, c.density};
        d.isTrigger = c.isTrigger;
        d.isOneWay = c.isOneWay;
        d.layer = c.layer;
        d.mask = c.mask;
        d.entity = e;
        if (rigid) {
            d.linearVelocity = rigid->linearVelocity;
            d.angularVelocity = rigid->angularVelocity;
            d.linearDamping = rigid->linearDamping;
            d.angularDamping = rigid->angularDamping;
            d.gravityScale = rigid->gravityScale;
            d.allowSleep = rigid->allowSleep;
            d.startsAsleep = rigid->startsAsleep;
            d.fixedRotation = rigid->fixedRotation;
        } else {
            d.angularDamping = 0.05f;
        }
        warnCollider();
        warnRigid();
        const Body2DID id = addBody(d);
        bodyForEntity[e] = int64_t(id.index);
        // The reference is taken after addBody(), which can grow the body array and would
        // invalidate an earlier one.
        BodySync2D& sync = bodies[id.index].sync;
        sync.transform = local;
        sync.rigidBody = rigid;
        // The kept collider is stored, not the raw source, so the next sync compares like with
        // like.
        sync.collider = c;
        sync.parent = parentMatrix;
        return;
    }

    // 6. An existing body.
    {
        // The raw source is compared first, which spares an unchanged collider the copy and
        // checks. A source holding NaN never equals the stored value, so it is cleaned and
        // compared again below; if only the refused field differs, nothing is rebuilt and no
        // warning repeats.
        const bool sameCollider = bodies[size_t(slot)].sync.collider && *bodies[size_t(slot)].sync.collider == source;
        if (!sameCollider) {
            const Collider2D c = collider();
            if (!(bodies[size_t(slot)].sync.collider && *bodies[size_t(slot)].sync.collider == c)) {
                warnCollider();
                // The old contacts and fixtures go before the shape fields are overwritten, and
                // buildFixtures() runs after, since it is given only the slot and works from the
                // body's new fields.
                removeContacts(slot);
                Body2D& b = bodies[size_t(slot)];
                for (int32_t f : b.fixtures) removeFixture(f);
                b.fixtures.clear();
                b.shape = c.shape;
                b.shapeOffset = offsetOf(c);
                b.material = {c.friction, c.restitution, c.density};
                b.isTrigger = c.isTrigger;
                b.isOneWay = c.isOneWay;
                b.layer = c.layer;
                b.mask = c.mask;
                buildFixtures(slot);
                updateMass(slot);
                refreshProxies(slot, true);
                wake(slot);
                bodies[size_t(slot)].sync.collider = c;
            }
        }
    }
    // Comes before the velocities below, so that they are set on a body that already has its new
    // motion type.
    if (bodies[size_t(slot)].motion != motion) setMotion(slot, motion);
    if (rigid && !(bodies[size_t(slot)].sync.rigidBody && *bodies[size_t(slot)].sync.rigidBody == *rigid)) {
        Body2D& b = bodies[size_t(slot)];
        // Copied so that each velocity can be compared with the one last synced. If the component
        // still says (3, 0) and the body has slowed to (1, 0), an edit to gravityScale alone
        // leaves the body at (1, 0).
        const std::optional<RigidBody2D> last = b.sync.rigidBody;
        warnRigid();
        b.linearDamping = std::max(rigid->linearDamping, 0.f);
        b.angularDamping = std::max(rigid->angularDamping, 0.f);
        b.gravityScale = rigid->gravityScale;
        b.allowSleep = rigid->allowSleep;
        // Locking or freeing rotation affects the mass data, which is recomputed only when the
        // flag flips.
        if (b.fixedRotation != rigid->fixedRotation) {
            b.fixedRotation = rigid->fixedRotation;
            updateMass(slot);
        }
        if (motion != MotionType::staticBody) {
            if (!last || !(last->linearVelocity == rigid->linearVelocity)) {
                setLinearVelocity(handle(slot), rigid->linearVelocity);
                wake(slot);
            }
            if (!last || !(last->angularVelocity == rigid->angularVelocity)) {
                setAngularVelocity(handle(slot), rigid->angularVelocity);
                wake(slot);
            }
        }
        bodies[size_t(slot)].sync.rigidBody = rigid;
    }
    BodySync2D& sync = bodies[size_t(slot)].sync;
    const bool sameParent = (!parentMatrix && !sync.parent) ||
                            (parentMatrix && sync.parent && *parentMatrix == *sync.parent);
    // Without this return, a body moved by the simulation would be put back to its component's
    // transform on each visit. syncToWorld() records its own writes in sync.transform, so they
    // compare equal here.
    if (sync.transform && *sync.transform == local && sameParent) return;
    // A kinematic body receives the pose together with dt, while the others are placed there
    // directly.
    if (motion == MotionType::kinematic)
        moveKinematic(slot, poseOf(), dt);
    else
        setPose(slot, poseOf());
    BodySync2D& after = bodies[size_t(slot)].sync;
    after.transform = local;
    after.parent = parentMatrix;
}


// Removes joints whose component, entity or map entry no longer matches, then makes those that are
// absent. A joint is never edited in place, so changing a single field replaces it.
void PhysicsWorld2D::syncJoints(World& world) {
    std::vector<std::pair<Entity, Joint2D>> pairs;
    if (const ComponentStore<Joint2D>* store = world.existingStore<Joint2D>()) {
        world.beginIteration();
        pairs.reserve(size_t(store->count()));
        const Joint2D* values = store->values();
        const EntityList entities = store->entities();
        std::vector<std::string_view> bad;
        for (size_t i = 0; i < entities.size(); ++i) {
            // The refused fields are dropped here and reported only when a joint is actually made,
            // so a lasting bad value does not warn at each sync.
            bad.clear();
            pairs.emplace_back(entities[i], keptJoint2D(values[i], bad));
        }
        world.endIteration();
    }
    std::unordered_map<Entity, size_t> at;
    at.reserve(pairs.size());
    for (size_t k = 0; k < pairs.size(); ++k) at.emplace(pairs[k].first, k);

    // Stale joints: any edit rebuilds the joint.
    for (size_t i = 0; i < joints.size(); ++i) {
        const JointData2D& j = joints[i];
        if (!j.isAlive || !j.entity) continue;
        const Entity e = *j.entity;
        auto now = at.find(e);
        const Joint2D* current = now == at.end() ? nullptr : &pairs[now->second].second;
        // A joint that names an entity but has no source was not made from a component; it counts
        // as unchanged as long as the entity has no Joint2D.
        const bool unchanged = current ? j.source && *j.source == *current : !j.source;
        auto mapped = jointForEntity.find(e);
        if (!world.isAlive(e) || !unchanged || mapped == jointForEntity.end() ||
            mapped->second != int64_t(i))
            removeJoint(int64_t(i));
    }

    for (const auto& [e, component] : pairs) {
        // A joint whose body or connected body is not there yet is passed over. Adding the needed
        // collider changes the scene cursor, so the full sync that follows tries again.
        if (jointForEntity.contains(e)) continue;
        const std::optional<Body2DID> a = body(e);
        if (!a) continue;
        std::optional<Body2DID> b;
        if (component.connectedBody) {
            b = body(*component.connectedBody);
            if (!b || !world.isAlive(*component.connectedBody)) continue;
        }
        const Joint2D& jc = component;
        const Body2D& A = bodies[a->index];
        Joint2DDescriptor d;
        d.kind = jc.kind;
        d.bodyA = *a;
        d.bodyB = b;
        // Component anchors are local to their body and the descriptor takes world points: an
        // anchor of (0.5, 0) on an unrotated body at (4, 1) becomes (4.5, 1).
        d.anchor = A.pose.transform(jc.anchor);
        // With no connected body there is no frame to convert from, so the connected anchor is
        // taken as a world point already.
        if (jc.connectedAnchor) {
            if (!b)
                d.anchorB = *jc.connectedAnchor;
            else
                d.anchorB = bodies[b->index].pose.transform(*jc.connectedAnchor);
        }
        d.collideConnected = jc.collideConnected;
        d.entity = e;
        d.enableLimit = jc.enableLimit;
        d.lowerAngle = jc.lowerAngle;
        d.upperAngle = jc.upperAngle;
        d.enableMotor = jc.enableMotor;
        d.motorSpeed = jc.motorSpeed;
        d.maxMotorTorque = jc.maxMotorTorque;
        d.length = jc.length;
        d.hertz = jc.hertz;
        d.dampingRatio = jc.dampingRatio;
        d.minLength = jc.minLength;
        d.maxLength = jc.maxLength.value_or(std::numeric_limits<float>::infinity());
        const std::optional<Joint2DID> id = addJoint(d);
        // A refused joint leaves no map entry, so the next run of syncJoints() tries it again.
        if (!id) continue;
        jointForEntity[e] = int64_t(id->index);
        joints[id->index].source = jc;
        // The raw component is read again just to recover the names of the refused fields for the
        // warnings.
        if (const Joint2D* raw = world.find<Joint2D>(e)) {
            std::vector<std::string_view> bad;
            (void)keptJoint2D(*raw, bad);
            for (std::string_view f : bad) warnEntity(e, "Joint2D", f);
        }
    }
}

// Turns a 2D world pose into the entity's local transform. Depth and scale come from `base`, as
// physics knows neither. Under a parent, the wanted world matrix is multiplied by the parent's
// inverse: with an unrotated, unscaled parent at (10, 0), a pose at (12, 3) gives the local
// position (2, 3).
std::optional<Transform> PhysicsWorld2D::transform(const Pose2D& pose, const Transform& base,
                                                   const std::optional<Mat4>& parent) {
    const Quat q = zRotation2D(pose.rotation);
    if (!parent)
        return Transform(vec3(pose.position.x, pose.position.y, base.position.z), q, base.scale);
    const Transform placed(*parent * base.matrix());
    const Mat4 wanted(vec3(pose.position.x, pose.position.y, placed.position.z), q, placed.scale);
    // A parent scaled to 0 has no inverse: nothing finite to write.
    const Transform local(parent->inverse() * wanted);
    // The original scale is written back instead of the one recovered from the matrices, so
    // repeated syncs do not let it drift through rounding.
    Transform out(local.position, local.rotation, base.scale);
    if (!finiteTransform2D(out)) return std::nullopt;
    return out;
}

void PhysicsWorld2D::syncToWorld(World& world) {
    assertMainThread("PhysicsWorld2D.syncToWorld");
    // When nothing was written to the scene since the sync in, the writes
    // below are all this sync's own and the next sync in need not revisit them.
    auto untouched = [&] {
        if (!sceneSeenValid_) return false;
        SceneCursor2D now = sceneCursor(world);
        now.since = sceneSeen_.since;
        if (!(now == sceneSeen_)) return false;
        const uint64_t since = sceneSeen_.since;
        auto quiet = [&](const AnyComponentStore* s) { return !s || !s->changedSince(since); };
        return quiet(world.existingStore<Collider2D>()) && quiet(world.existingStore<RigidBody2D>()) &&
               quiet(world.existingStore<Transform>()) && quiet(world.existingStore<Joint2D>());
    };
    // Evaluated before the loop, whose own writes would make the stores look changed.
    const bool ownWritesOnly = untouched();
    // Only bodies awake in a step since the last copy can have moved.
    for (const int32_t index : movedBodies_) {
        const size_t i = size_t(index);
        if (i >= bodies.size()) continue;
        // Cleared for skipped bodies too, so that the flag agrees with the list emptied below and
        // the body can be listed again.
        bodies[i].isListedMoved = false;
        const Body2D& b = bodies[i];
        // Kinematic bodies are listed as well, but nothing is copied out for them here: their
        // transforms are driven from the scene.
        if (!b.isAlive || !b.isDynamic() || !b.entity || !world.isAlive(*b.entity)) continue;
        const Entity e = *b.entity;
        if (const RigidBody2D* r = world.find<RigidBody2D>(e)) {
            if (!(r->linearVelocity == b.linearVelocity) || !(r->angularVelocity == b.angularVelocity)) {
                RigidBody2D written = *r;
                written.linearVelocity = b.linearVelocity;
                written.angularVelocity = b.angularVelocity;
                world.add(written, e);
                std::vector<std::string_view> bad;
                // Recorded as synced, so the next sync in does not take this write for an edit and
                // set the velocity again.
                bodies[i].sync.rigidBody = keptRigidBody2D(written, bad);
            }
        }
        if (const Transform* t = world.find<Transform>(e)) {
            // A copy, because the component is replaced below while the old value is still needed.
            const Transform current = *t;
            std::optional<Transform> next = transform(bodies[i].pose, current, bodies[i].sync.parent);
            if (!next) continue;
            if (!(*next == current)) world.add(*next, e);
            bodies[i].sync.transform = *next;
        }
    }
    // Kept for applyInterpolation(), which runs over these bodies after the moved list is emptied.
    steppedBodies_.assign(movedBodies_.begin(), movedBodies_.end());
    movedBodies_.clear();
    // Moves the mark past this sync's own writes. If the scene had been edited in the meantime the
    // mark stays where it was, so those edits are still found, at the cost of visiting the written
    // bodies once more.
    if (ownWritesOnly) sceneSeen_.since = world.advanceChangeTick();
}

// Shows each body between its last two poses by writing a blended Transform. The exact one stays
// in sync.transform and the shown one in `smoothed`, so a later call can tell its own write from
// someone else's.
void PhysicsWorld2D::applyInterpolation(World& world) {
    assertMainThread("PhysicsWorld2D.applyInterpolation");
    const float alpha = world.time.alpha;
    // A body neither smoothed nor awake in the last step is shown where it
    // is: only the others are visited (one may come twice, to no effect).
    auto visit = [&](size_t i) {
        if (i == 0 || i >= bodies.size()) return;
        Body2D& b = bodies[i];
        if (!b.isAlive || b.isStatic() || !b.entity || !world.isAlive(*b.entity) || !b.sync.transform) return;
        // A body without a synced rigid body follows the world's setting, as does one set to
        // inherit.
        const PoseInterpolation mode = b.sync.rigidBody ? b.sync.rigidBody->interpolation : PoseInterpolation::inherit;
        const bool on = mode == PoseInterpolation::on || (mode == PoseInterpolation::inherit && interpolatesPoses);
        if (!on) {
            if (b.smoothed) restoreExactTransform(int64_t(i), world);
            return;
        }
        // At rest since a whole step: shown where it is, nothing to write.
        if (!b.smoothed && !b.isAwake && b.previousPose == b.pose) return;
        const Transform* t = world.find<Transform>(*b.entity);
        if (!t) return;
        const Transform exact = *b.sync.transform;
        const Transform current = *t;
        // The transform is ours if it equals either the exact value or the one last shown.
        if (!(current == exact) && (!b.smoothed || !(current == *b.smoothed))) {
            // Something else moved the entity: leave it there.
            b.smoothed.reset();
            return;
        }
        std::optional<Transform> shown = transform(interpolated(int64_t(i), alpha), exact, b.sync.parent);
        if (!shown) return;
        if (!(*shown == current)) world.add(*shown, *b.entity);
        Body2D& after = bodies[i];
        if (*shown == exact) {
            after.smoothed.reset();
        } else {
            after.smoothed = *shown;
            if (!after.isListedSmoothed) {
                after.isListedSmoothed = true;
                smoothedBodies_.push_back(int32_t(i));
            }
        }
    };
    // visit() can append to this list, so it is walked by index up to the size it had at the
    // start. Going over it first also lets a body that has come to rest settle on its exact
    // transform.
    for (size_t k = 0, n = smoothedBodies_.size(); k < n; ++k) visit(size_t(smoothedBodies_[k]));
    for (const int32_t i : steppedBodies_) visit(size_t(i));
    // Covers bodies stepped since the last syncToWorld(), which are not in the stepped list yet.
    for (const int32_t i : movedBodies_) visit(size_t(i));
}

void PhysicsWorld2D::restoreExactTransform(int64_t index, World& world) {
    Body2D& b = bodies[size_t(index)];
    if (!b.smoothed) return;
    if (b.entity && world.isAlive(*b.entity) && b.sync.transform) {
        const Transform* t = world.find<Transform>(*b.entity);
        // Restores only a transform that still holds the shown value. An edit made since then
        // stays, and the next sync in picks it up.
        if (t && *t == *b.smoothed) {
            const Transform exact = *b.sync.transform;
            world.add(exact, *b.entity);
        }
    }
    bodies[size_t(index)].smoothed.reset();
}

void PhysicsWorld2D::restoreExactTransforms(World& world) {
    assertMainThread("PhysicsWorld2D.restoreExactTransforms");
    for (const int32_t i : smoothedBodies_) {
        if (size_t(i) >= bodies.size()) continue;
        // Cleared even for a dead slot, since the whole list is emptied and a flag left set would
        // keep the slot from being listed again.
        bodies[size_t(i)].isListedSmoothed = false;
        if (bodies[size_t(i)].isAlive && bodies[size_t(i)].smoothed) restoreExactTransform(int64_t(i), world);
    }
    smoothedBodies_.clear();
}

} // namespace quarn

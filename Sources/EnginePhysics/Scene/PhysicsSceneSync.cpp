/*
 * Carries state between entity components and physics bodies around each step, and keeps displayed
 * transforms separate from simulated ones. Sync in turns colliders, rigid bodies, surfaces and
 * joints into bodies and joints; sync out writes dynamic bodies' poses and velocities back. Both
 * record what they exchanged in each slot's BodySync, so a later difference means that something
 * else edited the component. Interpolation may then overwrite an entity's transform with a
 * smoothed one, which has to be restored before the next sync in, or it would be read as an edit.
 * Body loops start at index 1.
 */
#include "EnginePhysics/World/PhysicsWorld.h"

#include "EngineCore/Threads/MainThread.h"
#include "EnginePhysics/Scene/ComponentCopies.h"
#include "EngineScene/World/World.h"

#include <cmath>
#include <unordered_set>

namespace quarn {

namespace {

/// The static defaults of a collider entity without a rigid body.
RigidBody staticDefaults() {
    // Used only when a body is created. The sync record keeps the empty rigid body rather than
    // these values, so a RigidBody added later counts as a change and is applied.
    RigidBody r(MotionType::staticBody);
    r.linearDamping = 0.05f;
    r.angularDamping = 0.1f;
    return r;
}

Transform transformOf(const World& world, Entity e) { return world.get<Transform>(e).value_or(Transform()); }

bool parentHasTransform(const World& world, Entity e) {
    std::optional<Entity> parent = world.parent(e);
    return parent && world.has<Transform>(*parent);
}

/// A world pose brought into the space of the entity's parent, or none when
/// the parent's scale has a zero lane or the result is not finite.
std::optional<Pose> inParentSpace(const World& world, Entity e, const Pose& pose) {
    // Only the direct parent is asked: without a Transform there, world space and local space are
    // taken as the same.
    if (!parentHasTransform(world, e)) return pose;
    Transform parent(world.worldMatrix(*world.parent(e)));
    const vec3& s = parent.scale;
    if (s.x == 0 || s.y == 0 || s.z == 0) return std::nullopt;
    Quat inverse = parent.rotation.conjugate();
    // Undoes the parent's translation, then rotation, then scale. With an unrotated parent at x =
    // 10 and scale 2, a world x of 14 becomes (14 - 10) / 2 = 2.
    vec3 p = (inverse * (pose.position - parent.position)) / s;
    Quat q = (inverse * pose.rotation).normalized();
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return std::nullopt;
    return Pose(p, q);
}

} // namespace

// Finds the nearest ancestor with a RigidBody. The walk starts at the parent, so the entity's own
// RigidBody is not considered.
std::optional<Entity> PhysicsWorld::compoundRoot(Entity entity, const World& world) {
    // Hierarchies are acyclic; the walk is bounded all the same.
    std::optional<Entity> e = world.parent(entity);
    for (int depth = 0; e && depth < 4096; ++depth, e = world.parent(*e))
        if (world.has<RigidBody>(*e)) return e;
    return std::nullopt;
}

// Places a child's collider in the frame of the root's body. The loop multiplies local matrices
// from the child upwards and stops before the root, whose own scale is brought in separately
// below.
CompoundPart PhysicsWorld::compoundPart(Entity child, const Collider& collider, Entity root, const World& world) {
    Mat4 m = Mat4::identity;
    std::optional<Entity> e = child;
    for (int depth = 0; e && *e != root && depth < 4096; ++depth) {
        Transform t = transformOf(world, *e);
        m = Mat4(t.position, t.rotation, t.scale) * m;
        e = world.parent(*e);
    }
    Transform rel(m);
    // Chosen by the same rule as the body's scale in syncFromWorld, so part offsets and the body's
    // scale agree.
    vec3 rootScale = parentHasTransform(world, root) ? Transform(world.worldMatrix(root)).scale
                                                      : transformOf(world, root).scale;
    CompoundPart part;
    part.shape = collider.shape;
    // The root's scale stretches the child's position but not the collider's own offset. With root
    // scale 2, an unrotated child at x = 1 and a collider offset of 0.5, the part sits at 1 * 2 +
    // 0.5 = 2.5.
    part.offset = rel.position * rootScale + rel.rotation * collider.offset;
    part.rotation = (rel.rotation * collider.rotation).normalized();
    // Leaves out the root's scale, which reaches the body through its own scale value.
    part.scale = rel.scale;
    part.density = collider.density;
    return part;
}

// Merges an entity's own collider and its children's parts into one compound. At least one of the
// two must be present, since without parts `own` is dereferenced unchecked; syncFromWorld passes
// either a collider or a root with one or more parts.
Collider PhysicsWorld::effectiveCollider(const std::optional<Collider>& own,
                                         const std::vector<std::pair<CompoundPart, Collider>>* parts) {
    if (!parts || parts->empty()) return *own;
    std::vector<CompoundPart> all;
    all.reserve(parts->size() + 1);
    if (own) all.emplace_back(own->shape, own->offset, own->rotation, vec3(1), own->density);
    for (const auto& [part, collider] : *parts) all.push_back(part);
    // A body has one surface: the root's own collider supplies it, or else the first part found.
    // Other parts' friction, restitution, layer and mask are dropped, while each part keeps its
    // own density.
    const Collider& source = own ? *own : parts->front().second;
    Collider out(ColliderShape::compound(std::move(all)));
    out.friction = source.friction;
    out.restitution = source.restitution;
    out.density = source.density;
    out.isTrigger = own ? own->isTrigger : false;
    out.layer = source.layer;
    out.mask = source.mask;
    return out;
}

// Brings bodies in line with the components: gather colliders, merge children, apply materials,
// drop stale bodies, create or update the rest, then sync joints. `dt` matters only for moving
// kinematic bodies.
void PhysicsWorld::syncFromWorld(World& world, float dt) {
    assertMainThread("PhysicsWorld.syncFromWorld");
    // 1. Copy out the colliders.
    std::vector<std::pair<Entity, Collider>> pairs = componentCopies<Collider>(world);
    // 2. Colliders of children of rigid bodies become parts of the root's shape.
    std::unordered_set<Entity> children;
    std::vector<Entity> roots;
    std::unordered_map<Entity, std::vector<std::pair<CompoundPart, Collider>>> partsOf;
    for (const auto& [e, collider] : pairs) {
        // Triggers and colliders with a RigidBody of their own are never merged into an ancestor;
        // they go on to the work list as separate bodies.
        if (collider.isTrigger || world.has<RigidBody>(e)) continue;
        std::optional<Entity> root = compoundRoot(e, world);
        if (!root) continue;
        children.insert(e);
        auto [it, isNew] = partsOf.try_emplace(*root);
        // Keeps roots in the order they were first met, so the work list does not depend on hash
        // map order.
        if (isNew) roots.push_back(*root);
        it->second.emplace_back(compoundPart(e, collider, *root, world), collider);
    }
    // 3, 4. The work list of effective colliders.
    std::vector<std::pair<Entity, Collider>> work;
    std::unordered_set<Entity> handled;
    for (const auto& [e, collider] : pairs) {
        if (children.contains(e)) continue;
        auto it = partsOf.find(e);
        work.emplace_back(e, effectiveCollider(collider, it == partsOf.end() ? nullptr : &it->second));
        handled.insert(e);
    }
    // Adds roots that have parts but no collider of their own. The insert fails for a root already
    // listed above, which keeps it from getting two entries.
    for (Entity root : roots)
        if (handled.insert(root).second) work.emplace_back(root, effectiveCollider(std::nullopt, &partsOf[root]));
    // 5. Surfaces, and the materials they name applied to the colliders.
    std::vector<std::optional<PhysicsSurface>> surfaces(work.size());
    if (world.count<PhysicsSurface>() > 0)
        for (size_t i = 0; i < work.size(); ++i) {
            // `surfaces` runs parallel to `work`, so both must keep the same indices from here on.
            surfaces[i] = surface(work[i].first, world);
            if (!surfaces[i]) continue;
            // Applied before the comparison with the sync record, so a material that alters the
            // collider's values leads to a rebuild in step 7.
            if (const PhysicsMaterial* m = materials_->material(surfaces[i]->material))
                work[i].second = m->applied(work[i].second);
        }

    // 6. Bodies whose entity is gone or contributes no collider any more.
    for (size_t i = 1; i < bodies.size(); ++i) {
        const Body& b = bodies[i];
        const std::optional<Entity>& e = bodyScene[i].entity;
        // External bodies and bodies without an entity are not managed by this pass and must
        // survive it.
        if (!b.isAlive || b.isExternal || !e) continue;
        auto it = bodyForEntity.find(*e);
        // The last two tests catch a slot that its entity no longer maps to, which would otherwise
        // linger beside the entity's current body.
        if (!world.isAlive(*e) || !handled.contains(*e) || it == bodyForEntity.end() || it->second != int64_t(i))
            removeBodyAt(int64_t(i));
    }

    // 7. Create or update.
    for (size_t w = 0; w < work.size(); ++w) {
        const auto& [e, collider] = work[w];
        auto surfaceOf = [&]() -> std::shared_ptr<const PhysicsSurface> {
            return surfaces[w] ? std::make_shared<const PhysicsSurface>(*surfaces[w]) : nullptr;
        };
        const Transform t = transformOf(world, e);
        const std::optional<RigidBody> r = world.get<RigidBody>(e);
        const MotionType motion = r ? r->motion : MotionType::staticBody;
        vec3 position = t.position, scale = t.scale;
        // A rotation that is not finite stays so: the world refuses it with a warning.
        const vec4& q = t.rotation.vector;
        const bool finiteRotation = std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
        Quat rotation = finiteRotation ? t.rotation.normalized() : t.rotation;
        // Under a parent with a Transform the body takes its pose and scale from the world matrix;
        // otherwise the local values already are the world values.
        if (parentHasTransform(world, e)) {
            Transform w(world.worldMatrix(e));
            position = w.position;
            rotation = w.rotation;
            scale = w.scale;
        }
        auto found = bodyForEntity.find(e);
        int64_t slot = -1;
        // The map entry counts only if the slot is in range, alive and still names this entity;
        // otherwise a new body is created.
        if (found != bodyForEntity.end() && size_t(found->second) < bodies.size() &&
            bodies[size_t(found->second)].isAlive && bodyScene[size_t(found->second)].entity == e)
            slot = found->second;
        if (slot < 0) {
            const RigidBody values = r.value_or(staticDefaults());
            BodyDescriptor d;
            d.motion = motion;
            d.pose = Pose(position, rotation);
            d.shape = collider.shape;
            d.shapeOffset = Pose(collider.offset, collider.rotation);
            d.scale = scale;
            d.material = {collider.friction, collider.restitution, collider.density};
            d.isTrigger = collider.isTrigger;
            d.layer = collider.layer;
            d.mask = collider.mask;
            d.linearVelocity = values.linearVelocity;
            d.angularVelocity = values.angularVelocity;
            d.linearDamping = values.linearDamping;
            d.angularDamping = values.angularDamping;
            d.gravityScale = values.gravityScale;
            d.allowSleep = values.allowSleep;
            d.startsAsleep = values.startsAsleep;
            d.continuous = values.continuous;
            d.entity = e;
            BodyID id = addBody(d);
            bodyForEntity[e] = int64_t(id.index);
            bodyScene[id.index].surface = surfaceOf();
            // Records the inputs just used, so an unchanged entity causes no work in the next
            // sync. `r` stays empty for an entity without a RigidBody.
            bodyScene[id.index].sync = BodySync{t, r, collider, scale};
            continue;
        }
        Body& b = bodies[size_t(slot)];
        BodySync& sync = bodyScene[size_t(slot)].sync;
        // Collects what the kept... helpers report while values are applied, and goes to
        // warnMended once at the end.
        Mends mends;
        const std::shared_ptr<const PhysicsSurface>& held = bodyScene[size_t(slot)].surface;
        // Compares presence first, then value. A change installs a new shared object instead of
        // editing the old one, so other holders of the old surface still see it unchanged.
        if (bool(held) != surfaces[w].has_value() || (held && !(*held == *surfaces[w])))
            bodyScene[size_t(slot)].surface = surfaceOf();
        // The effective collider includes all merged parts, so moving or reshaping a child also
        // rebuilds the root's shape here.
        if (!sync.collider || !(*sync.collider == collider) || !(sync.scale == scale)) {
            bodyScene[size_t(slot)].shape = std::make_shared<const Shape>(collider.shape, keptScale(scale, mends), &mends);
            b.shapeOffset = keptOffset(Pose(collider.offset, collider.rotation), mends);
            b.material = keptMaterial({collider.friction, collider.restitution, collider.density}, mends);
            b.isTrigger = collider.isTrigger;
            b.layer = collider.layer;
            b.mask = collider.mask;
            // Has to follow the new shape, offset and density, from which the mass is worked out.
            updateMassOf(slot, mends);
            refreshProxy(slot, true);
            // Wakes sleeping neighbours that may have rested on the old shape. This must come
            // before removeContacts, because the contact list is what identifies them.
            for (const Contact& c : contacts) {
                if (c.a != slot && c.b != slot) continue;
                Body& other = bodies[size_t(c.a == slot ? c.b : c.a)];
                if (!other.isStatic() && !other.isAwake) {
                    other.isAwake = true;
                    other.sleepTime = 0;
                }
            }
            removeContacts(slot);
            wake(slot);
            sync.collider = collider;
            sync.scale = scale;
        }
        // Also covers a removed RigidBody, for which `motion` has fallen back to static.
        if (b.motion != motion) setMotion(idOf(slot), motion);
        // `startsAsleep` is not applied here and matters only at creation. `interpolation` needs
        // no copy into the body, since applyInterpolation reads it from the sync record.
        if (r && !(sync.rigidBody == r)) {
            Body& body = bodies[size_t(slot)];
            body.linearDamping = keptDamping(r->linearDamping, "linearDamping", mends);
            body.angularDamping = keptDamping(r->angularDamping, "angularDamping", mends);
            body.gravityScale = keptGravityScale(r->gravityScale, mends);
            body.allowSleep = r->allowSleep;
            body.continuous = r->continuous;
            if (r->motion != MotionType::staticBody) {
                // Velocities are set only if they differ from the last recorded ones. Changing
                // just `gravityScale`, for example, neither resets the motion nor wakes the body
                // through this branch.
                if (!sync.rigidBody || !(sync.rigidBody->linearVelocity == r->linearVelocity)) {
                    setLinearVelocity(idOf(slot), r->linearVelocity);
                    wake(slot);
                }
                if (!sync.rigidBody || !(sync.rigidBody->angularVelocity == r->angularVelocity)) {
                    setAngularVelocity(idOf(slot), r->angularVelocity);
                    wake(slot);
                }
            }
            sync.rigidBody = r;
        }
        warnMended(slot, mends);
        // Compares the entity's local transform with the recorded one. Since syncToWorld records
        // what it writes, simulated motion is not mistaken for an edit and set again.
        if (sync.transform == t) continue;
        // A kinematic body is moved over the step's duration, which needs a positive `dt`; in all
        // other cases the pose is set directly.
        if (bodies[size_t(slot)].isKinematic() && dt > 0)
            moveKinematicAt(slot, Pose(position, rotation), dt);
        else
            setPoseAt(slot, Pose(position, rotation));
        sync.transform = t;
    }
    // Comes last because joints look up bodies that may have been created just above.
    syncJoints(world);
}

// Writes the results of a step to the entities. Only living dynamic bodies that are not external
// take part; kinematic and static ones follow their entities instead.
void PhysicsWorld::syncToWorld(World& world) {
    assertMainThread("PhysicsWorld.syncToWorld");
    for (size_t i = 1; i < bodies.size(); ++i) {
        const Body& b = bodies[i];
        BodySceneData& scene = bodyScene[i];
        if (!b.isAlive || !b.isDynamic() || b.isExternal || !scene.entity || !world.isAlive(*scene.entity)) continue;
        const Entity e = *scene.entity;
        if (std::optional<RigidBody> r = world.get<RigidBody>(e)) {
            if (!(r->linearVelocity == b.linearVelocity) || !(r->angularVelocity == b.angularVelocity)) {
                r->linearVelocity = b.linearVelocity;
                r->angularVelocity = b.angularVelocity;
                world.add(*r, e);
                // Must be recorded together with the component, or the next sync in would take the
                // simulated velocities for an edit.
                scene.sync.rigidBody = r;
            }
        }
        std::optional<Transform> t = world.get<Transform>(e);
        if (!t) continue;
        std::optional<Pose> local = inParentSpace(world, e, b.pose);
        // With no usable local pose, the Transform and its record both stay as they were.
        if (!local) continue;
        // Bodies do not change scale, so the entity's own scale is carried over.
        Transform written(local->position, local->rotation, t->scale);
        if (!(written == *t)) world.add(written, e);
        scene.sync.transform = written;
    }
}

// Undoes smoothing only if the entity still shows exactly the smoothed transform. If something
// else has written to it since, that value stays for syncFromWorld to pick up, and only the
// smoothing record is dropped.
void PhysicsWorld::restoreExactTransform(int64_t index, World& world) {
    BodySceneData& scene = bodyScene[size_t(index)];
    if (!scene.smoothed) return;
    if (scene.entity && world.isAlive(*scene.entity) && scene.sync.transform &&
        world.get<Transform>(*scene.entity) == scene.smoothed)
        world.add(*scene.sync.transform, *scene.entity);
    scene.smoothed.reset();
}

void PhysicsWorld::restoreExactTransforms(World& world) {
    for (size_t i = 1; i < bodies.size(); ++i)
        if (bodies[i].isAlive && bodyScene[i].smoothed) restoreExactTransform(int64_t(i), world);
}

// Shows poses blended by `alpha` without touching `sync.transform`, which stays the exact pose to
// restore. Static bodies are skipped.
void PhysicsWorld::applyInterpolation(World& world) {
    const float alpha = world.time.alpha;
    for (size_t i = 1; i < bodies.size(); ++i) {
        const Body& b = bodies[i];
        BodySceneData& scene = bodyScene[i];
        if (!b.isAlive || b.isStatic() || !scene.entity || !world.isAlive(*scene.entity) || !scene.sync.transform)
            continue;
        const Entity e = *scene.entity;
        std::optional<Transform> t = world.get<Transform>(e);
        if (!t) continue;
        PoseInterpolation mode = scene.sync.rigidBody ? scene.sync.rigidBody->interpolation : PoseInterpolation::inherit;
        // A body's own `on` or `off` wins; `inherit` follows `interpolatesPoses`. A body with no
        // recorded RigidBody counts as `inherit`.
        bool on = mode == PoseInterpolation::on || (mode == PoseInterpolation::inherit && interpolatesPoses);
        if (!on) {
            if (scene.smoothed) restoreExactTransform(int64_t(i), world);
            continue;
        }
        // The transform is neither the exact nor the last smoothed one, so something else wrote
        // it. It is left alone for the next sync in to read.
        if (!(*t == *scene.sync.transform) && (!scene.smoothed || !(*t == *scene.smoothed))) {
            scene.smoothed.reset();
            continue;
        }
        std::optional<Pose> local = inParentSpace(world, e, interpolated(int64_t(i), alpha));
        if (!local) continue;
        Transform shown(local->position, local->rotation, scene.sync.transform->scale);
        if (!(shown == *t)) world.add(shown, e);
        // When the shown pose equals the exact one, as for a body at rest, there is nothing to
        // restore later.
        if (shown == *scene.sync.transform)
            scene.smoothed.reset();
        else
            scene.smoothed = shown;
    }
}

// Empties the simulation but leaves the entities' components alone, so a later syncFromWorld still
// finds their colliders.
void PhysicsWorld::removeAll() {
    for (size_t i = 1; i < bodies.size(); ++i)
        if (bodies[i].isAlive) removeBodyAt(int64_t(i));
    ragdolls->rigs.clear();
    clearEvents();
    accumulator_ = 0;
}

} // namespace quarn

namespace quarn {

// Returns the joint made for an entity's component, or none if the mapping is missing, out of
// range or points to a dead slot. The generation in the ID tells the joint apart from others that
// used the same slot.
std::optional<JointID> PhysicsWorld::joint(const Entity& entity) const {
    auto found = jointForEntity.find(entity);
    if (found == jointForEntity.end() || size_t(found->second) >= joints.size()) return std::nullopt;
    const JointData& j = joints[size_t(found->second)];
    if (!j.isAlive) return std::nullopt;
    return JointID{uint32_t(found->second), j.generation};
}

void PhysicsWorld::syncJoints(World& world) {
    // 1. Copy out the joint components.
    std::vector<std::pair<Entity, Joint>> pairs = componentCopies<Joint>(world);
    // 2. Joints whose entity died, whose component changed or went, or that
    // the entity no longer maps to.
    for (size_t i = 0; i < joints.size(); ++i) {
        const JointData& j = joints[i];
        if (!j.isAlive || !j.entity) continue;
        const Entity e = *j.entity;
        // A changed component is not applied in place: its joint is removed here and built anew
        // below. Joints without an entity were skipped above.
        bool keep = world.isAlive(e) && world.get<Joint>(e) == j.source;
        if (keep) {
            auto found = jointForEntity.find(e);
            keep = found != jointForEntity.end() && found->second == int64_t(i);
        }
        if (!keep) removeJointAt(int64_t(i));
    }
    // 3. Joints the components ask for and both bodies allow.
    auto bodyOf = [&](const Entity& e) -> int64_t {
        auto found = bodyForEntity.find(e);
        if (found == bodyForEntity.end() || size_t(found->second) >= bodies.size()) return -1;
        int64_t slot = found->second;
        return bodies[size_t(slot)].isAlive && bodyScene[size_t(slot)].entity == e ? slot : -1;
    };
    for (const auto& [e, joint] : pairs) {
        // Joints that survived the pass above are still mapped and need nothing.
        if (jointForEntity.contains(e)) continue;
        const int64_t a = bodyOf(e);
        if (a < 0) continue;
        int64_t b = -1;
        if (joint.connectedBody) {
            b = bodyOf(*joint.connectedBody);
            // A joint whose named body does not exist yet is skipped without a record, so each
            // later sync tries again.
            if (b < 0) continue;
        }
        const Pose& poseA = bodies[size_t(a)].pose;
        JointDescriptor d;
        d.kind = joint.kind;
        d.bodyA = idOf(a);
        if (b >= 0) d.bodyB = idOf(b);
        // The component's anchor is local to body A, the descriptor's is in world space. For an
        // unrotated body at y = 2, an anchor at y = 1 becomes y = 3.
        d.anchor = poseA.transform(joint.anchor);
        // Without a connected body, `connectedAnchor` is used as it stands, already in world
        // space.
        if (joint.connectedAnchor)
            d.anchorB = b >= 0 ? bodies[size_t(b)].pose.transform(*joint.connectedAnchor) : *joint.connectedAnchor;
        d.axis = poseA.rotation * joint.axis;
        d.collideConnected = joint.collideConnected;
        d.limits = joint.limits;
        d.entity = e;
        std::optional<JointID> id = addJoint(d);
        if (!id) continue;
        jointForEntity[e] = int64_t(id->index);
        // Kept for the comparison that decides in the next sync whether the joint stays.
        joints[id->index].source = joint;
    }
}

} // namespace quarn

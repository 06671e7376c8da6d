/*
 * Keeps one rig of physics bodies and joints per entity with a `Ragdoll`, and moves it between
 * following the animation and being simulated. A fixed step copies the components, drops rigs that
 * lost theirs, rebuilds those whose layout or bodies no longer match, then switches motion types,
 * drives velocities and applies queued impulses. Building fills parallel per-bone lists, so one
 * index means the same bone in each of them; the joint list is the exception. The step relies on
 * the animated world poses recorded by the per-frame pose write, and leaves it a frozen physics
 * pose to fade out from.
 */
#include "EnginePhysics/Ragdoll/RagdollRuntime.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EnginePhysics/Scene/ComponentCopies.h"
#include "EnginePhysics/World/PhysicsLog.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace quarn {

namespace {

// 4/3 π, the volume of a sphere of radius 1; scaled by r³ where shapes are measured.
constexpr float sphereVolume = 4.1887903f;

// Null without a `Name` store or a name on the entity. The result points at the stored string, so
// it is for immediate use, not for keeping.
const std::string* nameOf(const World& world, Entity e) {
    const ComponentStore<Name>* names = world.existingStore<Name>();
    const Name* n = names ? names->get(e) : nullptr;
    return n ? &n->value : nullptr;
}

/// A world matrix as a pose: the rotation normalised, scale dropped.
Pose worldPose(const World& world, Entity e) {
    Transform t(world.worldMatrix(e));
    return {t.position, t.rotation.normalized()};
}

// Number of ancestors: 0 for an entity without a parent, 2 for a grandchild of one. The cap ends
// the walk even on a parent chain that loops.
int64_t depthOf(const World& world, Entity e) {
    int64_t depth = 0;
    for (std::optional<Entity> p = world.parent(e); p && depth < 4096; p = world.parent(*p)) ++depth;
    return depth;
}

// Collider of one bone during a build. `volume` converts between mass and density; `axis` is the
// bone's direction in its own frame and becomes the joint axis when the bone names none and is no
// hinge. A sphere keeps the default +Y.
struct BoneShape {
    ColliderShape shape = ColliderShape::sphere(0.08f);
    Pose offset;
    float volume = 0;
    vec3 axis{0, 1, 0};
};

} // namespace

std::optional<Entity> RagdollRuntime::find(std::string_view name, Entity root, const World& world) {
    if (!world.isAlive(root)) return std::nullopt;
    std::vector<Entity> stack{root};
    while (!stack.empty()) {
        Entity e = stack.back();
        stack.pop_back();
        if (const std::string* n = nameOf(world, e); n && *n == name) return e;
        const std::vector<Entity>& children = world.children(e);
        // Pushed in reverse so the first child is popped first: children A, B go on as B, A, and
        // A's whole subtree is searched before B.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return std::nullopt;
}

// Names in the rig win without a look at the hierarchy. For another name the climb starts at that
// entity, so a finger without a body resolves to the hand that has one.
std::optional<int64_t> RagdollRuntime::index(std::string_view name, const Rig& rig, Entity root, const World& world) {
    for (size_t i = 0; i < rig.names.size(); ++i)
        if (rig.names[i] == name) return int64_t(i);
    std::optional<Entity> e = find(name, root, world);
    for (int depth = 0; e && depth <= 4096; ++depth) {
        auto found = std::find(rig.bones.begin(), rig.bones.end(), *e);
        if (found != rig.bones.end()) return int64_t(found - rig.bones.begin());
        // Tested after the lookup above, so the root can itself be the answer but nothing over it
        // can.
        if (*e == root) break;
        e = world.parent(*e);
    }
    return std::nullopt;
}

// Axis from the cross product, angle from the arc cosine, so both inputs must have unit length.
// Nearly parallel and nearly opposite vectors are handled first, because their cross product is
// too short to normalise.
Quat RagdollRuntime::rotation(const vec3& a, const vec3& b) {
    const float c = dot(a, b);
    if (c > 0.99999f) return Quat::identity;
    if (c < -0.99999f) {
        // Half turn: an axis perpendicular to `a` will do, provided the helper is not parallel to
        // `a`. For a = (0, 1, 0) the helper is +X and the axis (0, 0, -1); an `a` close to ±X uses
        // +Z instead.
        vec3 other = std::abs(a.x) < 0.9f ? vec3(1, 0, 0) : vec3(0, 0, 1);
        return Quat(physicsPi, normalize(cross(a, other)));
    }
    return Quat(std::acos(c), normalize(cross(a, b)));
}

// Divides by `dt`, which must therefore not be zero; the calls in the fixed step make sure of
// that.
std::pair<vec3, vec3> RagdollRuntime::velocity(const Pose& a, const Pose& b, float dt) {
    Quat q = b.rotation * a.rotation.conjugate();
    // q and -q are the same rotation. Taking w ≥ 0 picks the short way round: a turn of 350°
    // becomes 10° in the other direction.
    if (q.w() < 0) q = Quat(-q.vector);
    const vec3 v = q.imaginary();
    const float s = length(v);
    vec3 angular;
    // The vector part has length sin(θ/2), so twice the arc tangent is the angle. A quarter turn
    // about Y in 0.5 s gives 2 · atan2(0.707, 0.707) / 0.5 = π rad/s along Y. Below the threshold
    // there is no usable axis and `angular` keeps its default.
    if (s > 1e-9f) angular = v / s * (2 * std::atan2(s, q.w()) / dt);
    return {(b.position - a.position) / dt, angular};
}

std::vector<BodyID> RagdollRuntime::bodies(const Entity& entity) const {
    auto found = rigs.find(entity);
    return found == rigs.end() ? std::vector<BodyID>{} : found->second.bodies;
}

const RagdollRuntime::Rig* RagdollRuntime::rig(const Entity& entity) const {
    auto found = rigs.find(entity);
    return found == rigs.end() ? nullptr : &found->second;
}

// Frees the physics side only; callers erase the rig from `rigs` afterwards. Joints go before the
// bodies they connect, and bodies that have already left the world are skipped.
void RagdollRuntime::tearDown(const Rig& rig, PhysicsWorld& physics) const {
    for (const JointID& j : rig.joints) physics.removeJoint(j);
    // Ascending slots: the order of freed slots decides later handles.
    std::vector<BodyID> sorted = rig.bodies;
    std::sort(sorted.begin(), sorted.end());
    for (const BodyID& b : sorted)
        if (physics.contains(b)) physics.removeBodyAt(int64_t(b.index));
}

// Returns nothing when no listed bone is found under `root`. Otherwise the bodies start kinematic
// on the current animated pose, and the fixed step makes them dynamic if the mode asks for it.
std::optional<RagdollRuntime::Rig> RagdollRuntime::build(Entity root, const Ragdoll& ragdoll, World& world,
                                                          PhysicsWorld& physics) {
    // 1. The bones' entities, each taken once.
    std::vector<std::pair<const RagdollBone*, Entity>> found;
    for (const RagdollBone& bone : ragdoll.bones) {
        std::optional<Entity> e = find(bone.bone, root, world);
        if (!e) {
            // A ragdoll without a single bone found is tried again on every step, so this key
            // keeps its warnings from repeating.
            std::string key = root.description() + " " + bone.bone;
            if (reported.insert(std::move(key)).second) {
                const std::string* rootName = nameOf(world, root);
                std::string owner = rootName ? *rootName : root.description();
                EngineLog::warning([&] { return "Ragdoll on " + owner + ": no bone '" + bone.bone + "'"; },
                                   physicsLog);
            }
            continue;
        }
        // Two list entries can lead to the same entity; the first one keeps it, so no entity gets
        // two bodies.
        bool taken = std::any_of(found.begin(), found.end(), [&](const auto& f) { return f.second == *e; });
        if (!taken) found.emplace_back(&bone, *e);
    }
    if (found.empty()) return std::nullopt;

    // 3. Shallowest first; equal depths keep the list's order.
    std::vector<int64_t> depths;
    std::vector<size_t> order(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        order[i] = i;
        depths.push_back(depthOf(world, found[i].second));
    }
    // Sorts indices into `found`: depths 3, 1, 2, 1 give the order 1, 3, 2, 0.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return depths[a] < depths[b]; });

    Rig rig;
    rig.layout = ragdoll.layout();
    std::vector<const RagdollBone*> specs;
    std::vector<BoneShape> shapes;
    for (size_t k : order) {
        const auto& [spec, e] = found[k];
        specs.push_back(spec);
        rig.bones.push_back(e);
        rig.names.push_back(spec->bone);
        // 4. World pose.
        const Pose pose = worldPose(world, e);
        rig.animated.push_back(pose);
        // 5. Shape in the bone's frame.
        const float r = std::max(spec->radius, 0.005f);
        std::optional<vec3> segment;
        if (spec->end) {
            // Searched below the bone first, so a name used in several limbs picks the one in this
            // limb; the whole hierarchy is the fallback.
            std::optional<Entity> endEntity = find(*spec->end, e, world);
            if (!endEntity) endEntity = find(*spec->end, root, world);
            // The world offset is turned back by the bone's rotation because shape offset and axis
            // are relative to the body. Its length stays in world units, with scale already
            // included.
            if (endEntity)
                segment = pose.rotation.conjugate() * (Transform(world.worldMatrix(*endEntity)).position - pose.position);
        }
        // `length` counts only when no end entity was found, and runs along the bone's own +Y.
        if (!segment && spec->length > 0) segment = vec3(0, spec->length, 0);
        BoneShape shape;
        const float span = segment ? length(*segment) : 0;
        // Written as a negation so that a NaN span also ends up as a sphere instead of being
        // divided by.
        if (!segment || !(span > 0.0001f)) {
            shape.shape = ColliderShape::sphere(r);
            shape.volume = sphereVolume * r * r * r;
        } else {
            const vec3 a = *segment / span;
            // Half the length of the straight part. For span 0.4 and r 0.05 it is 0.2 - 0.025 =
            // 0.175; with both caps the capsule is 0.45 long and reaches 0.025 past each end of
            // the bone. The floor keeps short, thick bones positive.
            const float h = std::max(0.5f * span - 0.5f * r, 0.005f);
            shape.shape = ColliderShape::capsule(r, h);
            // Centred halfway along the segment, with the capsule's +Y turned onto it.
            shape.offset = Pose(*segment / 2, rotation(vec3(0, 1, 0), a));
            shape.volume = sphereVolume * r * r * r + 2 * h * physicsPi * r * r;
            shape.axis = a;
        }
        shapes.push_back(std::move(shape));
    }

    // 6–8. Bodies, one group for the rig.
    float total = 0;
    for (const BoneShape& s : shapes) total += s.volume;
    total = std::max(total, 0.000001f);
    // Incremented first, so every build, a rebuild included, takes a new group number.
    rig.group = ++nextGroup;
    for (size_t i = 0; i < rig.bones.size(); ++i) {
        const RagdollBone& spec = *specs[i];
        // A bone with its own mass gets a density that yields that mass. The others share one
        // density, the ragdoll's mass over the volume of all bones: mass 70 over volume 0.07 gives
        // 1000, and a bone of volume 0.005 then weighs 5. The floors avoid zero masses and
        // division by zero.
        const float density = spec.mass ? std::max(*spec.mass, 0.01f) / std::max(shapes[i].volume, 0.000001f)
                                        : std::max(ragdoll.mass, 0.01f) / total;
        BodyDescriptor d;
        d.motion = MotionType::kinematic;
        d.pose = rig.animated[i];
        d.shape = shapes[i].shape;
        d.shapeOffset = shapes[i].offset;
        d.material = {ragdoll.friction, 0, density};
        d.layer = ragdoll.layer;
        d.mask = ragdoll.mask;
        d.linearDamping = 0.1f;
        d.angularDamping = 0.6f;
        d.entity = rig.bones[i];
        d.group = rig.group;
        const BodyID id = physics.addBody(d);
        physics.bodies[id.index].isExternal = true;
        rig.bodies.push_back(id);
        rig.masses.push_back(density * shapes[i].volume);
    }

    // 9. Parents: the named bone, else the nearest ancestor that is a bone.
    for (size_t i = 0; i < rig.bones.size(); ++i) {
        std::optional<int64_t> parent;
        bool named = false;
        if (const std::optional<std::string>& p = specs[i]->parent) {
            for (size_t k = 0; k < rig.names.size(); ++k)
                if (rig.names[k] == *p) {
                    named = true;
                    // A bone that names itself counts as named yet gets no parent, which also
                    // suppresses the ancestor search. A name that is not in the rig leaves `named`
                    // false and falls back to that search.
                    if (k != i) parent = int64_t(k);
                    break;
                }
        }
        if (!named) {
            std::optional<Entity> e = world.parent(rig.bones[i]);
            for (int depth = 0; e && depth < 4096; ++depth, e = world.parent(*e)) {
                auto at = std::find(rig.bones.begin(), rig.bones.end(), *e);
                if (at != rig.bones.end()) {
                    if (size_t(at - rig.bones.begin()) != i) parent = int64_t(at - rig.bones.begin());
                    break;
                }
                if (*e == root) break;
            }
        }
        rig.parents.push_back(parent);
    }

    // 10. Joints to the parents.
    for (size_t i = 0; i < rig.bones.size(); ++i) {
        // Bones without a parent stay unjointed; for them the pose write sets position as well as
        // rotation.
        if (!rig.parents[i]) continue;
        const RagdollBone& spec = *specs[i];
        vec3 local;
        if (spec.axis) {
            const float n = length(*spec.axis);
            local = n > 0.000001f ? *spec.axis / n : vec3(1, 0, 0);
        } else {
            // Without an axis of its own a hinge bends about the bone's X, while other kinds use
            // the direction of the bone.
            local = spec.joint == JointKind::hinge ? vec3(1, 0, 0) : shapes[i].axis;
        }
        JointDescriptor d;
        // Distance joints are replaced by ball joints, so the child stays pinned at its anchor.
        d.kind = spec.joint == JointKind::distance ? JointKind::ball : spec.joint;
        d.bodyA = rig.bodies[size_t(*rig.parents[i])];
        d.bodyB = rig.bodies[i];
        // Anchor and axis are given in world space, at the child bone's origin.
        d.anchor = rig.animated[i].position;
        d.axis = rig.animated[i].rotation * local;
        d.limits = spec.limits();
        if (std::optional<JointID> j = physics.addJoint(d)) rig.joints.push_back(*j);
    }

    // 11, 12. The animation as it stands.
    for (Entity e : rig.bones) rig.animatedLocal.push_back(world.get<Transform>(e).value_or(Transform()));
    // Equal poses mean zero velocity, so a rig that turns dynamic before the next pose write
    // starts at rest.
    rig.previousAnimated = rig.animated;
    rig.written.assign(rig.bones.size(), std::nullopt);
    return rig;
}

// A `dt` of zero is accepted: rigs are still built and switched and impulses applied, while the
// hit timer, the drive and the kinematic moves are skipped.
void RagdollRuntime::fixedStep(World& world, PhysicsWorld& physics, float dt) {
    // 1. Copies of the components, taken while the world iterates.
    std::vector<std::pair<Entity, Ragdoll>> snapshot = componentCopies<Ragdoll>(world);
    // 2. Rigs whose component or entity is gone, in slot order.
    std::unordered_set<Entity> present;
    for (const auto& [e, c] : snapshot) present.insert(e);
    for (auto it = rigs.begin(); it != rigs.end();) {
        if (present.contains(it->first)) {
            ++it;
            continue;
        }
        tearDown(it->second, physics);
        it = rigs.erase(it);
    }

    for (const auto& [e, before] : snapshot) {
        // `c` takes the edits and `before` stays untouched for the comparison at the end.
        Ragdoll c = before;
        // a. A rig stays while its layout matches and its bodies live.
        auto found = rigs.find(e);
        if (found != rigs.end()) {
            const Rig& r = found->second;
            bool valid = sameLayout(r.layout, c) &&
                         std::all_of(r.bodies.begin(), r.bodies.end(), [&](BodyID b) { return physics.contains(b); });
            // The replacement starts with `isDynamic` false, so a limp ragdoll that is rebuilt
            // starts again from the animated pose.
            if (!valid) {
                tearDown(r, physics);
                rigs.erase(found);
                found = rigs.end();
            }
        }
        // b. Build when there is none.
        if (found == rigs.end()) {
            std::optional<Rig> built = build(e, c, world, physics);
            // The component is left alone here: its timer stands still and its impulses stay
            // queued until a rig can be built.
            if (!built) continue;
            found = rigs.emplace(e, std::move(*built)).first;
        }
        Rig& rig = found->second;

        // c. The hit timer.
        if (c.mode == RagdollMode::partial && c.hitTime > 0 && dt > 0) {
            // A timer of 0 means partial mode without an end. From 0.03 with steps of 0.02, the
            // first step leaves 0.01; the second passes zero and switches to animated, so the
            // return to kinematic happens in that same step.
            c.hitTime -= dt;
            if (c.hitTime <= 0) {
                c.hitTime = 0;
                c.mode = RagdollMode::animated;
            }
        }

        if (c.mode != RagdollMode::animated) {
            // d. Dynamic: start on the animation, carrying its last motion.
            if (!rig.isDynamic) {
                for (const BodyID& b : rig.bodies) physics.setMotion(b, MotionType::dynamic);
                // The two recorded poses are one frame apart, not one fixed step, hence the
                // frame's delta; the floor prevents division by zero.
                const float span = std::max(world.time.delta, 0.0001f);
                for (size_t i = 0; i < rig.bodies.size(); ++i) {
                    const BodyID b = rig.bodies[i];
                    if (!physics.contains(b)) continue;
                    auto [linear, angular] = velocity(rig.previousAnimated[i], rig.animated[i], span);
                    physics.setPose(b, rig.animated[i]);
                    if (physics.motion(b) == MotionType::staticBody) continue;
                    physics.setLinearVelocity(b, linear);
                    physics.setAngularVelocity(b, angular);
                    physics.wake(b);
                }
                rig.isDynamic = true;
                // From now on the pose write reads the live bodies, so the pose kept from an
                // earlier return is obsolete.
                rig.frozen.reset();
            }
            // The drive divides by dt: skipped for a step without length.
            if (c.mode == RagdollMode::partial && dt > 0) {
                // Share of the velocity gap closed in this step. Strength 10 and dt 0.02 give 1 -
                // e^-0.2 ≈ 0.18, and two steps of 0.01 with the same target leave the same
                // remainder, so the pull does not depend on step length. Zero strength leaves the
                // bodies undriven.
                const float k = c.strength > 0 ? 1 - std::exp(-c.strength * dt) : 0.0f;
                for (size_t i = 0; i < rig.bodies.size(); ++i) {
                    const BodyID b = rig.bodies[i];
                    std::optional<Pose> now = physics.pose(b);
                    if (!now) continue;
                    // The velocity that would take the body from where it is onto the animation
                    // within this one step.
                    auto [linear, angular] = velocity(*now, rig.animated[i], dt);
                    const vec3 v = physics.linearVelocity(b), w = physics.angularVelocity(b);
                    physics.setLinearVelocity(b, v + (linear - v) * k);
                    physics.setAngularVelocity(b, w + (angular - w) * k);
                }
            }
            rig.mode = c.mode;
        } else {
            // e. Back to kinematic, keeping the physics pose to blend from.
            if (rig.isDynamic) {
                std::vector<Pose> frozen;
                frozen.reserve(rig.bodies.size());
                // Read before the bodies turn kinematic and are moved back towards the animation.
                for (const BodyID& b : rig.bodies) frozen.push_back(physics.pose(b).value_or(Pose::identity));
                rig.frozen = std::move(frozen);
                // `rig.mode` still holds the previous step's mode, so the root moves after a full
                // ragdoll but not after a partial hit reaction. The first pose belongs to the
                // shallowest bone.
                if (rig.mode == RagdollMode::full && c.moveRootOnGetUp && !rig.frozen->empty())
                    moveRoot(e, rig.frozen->front().position, rig, world, physics);
                for (const BodyID& b : rig.bodies) physics.setMotion(b, MotionType::kinematic);
                rig.isDynamic = false;
            }
            if (dt > 0)
                for (size_t i = 0; i < rig.bodies.size(); ++i)
                    physics.moveKinematic(rig.bodies[i], rig.animated[i], dt);
            rig.mode = RagdollMode::animated;
        }

        // f. Impulses, in every mode; the queue empties either way.
        for (const RagdollImpulse& impulse : c.impulses) {
            if (std::optional<int64_t> i = index(impulse.bone, rig, e, world)) {
                physics.applyImpulse(rig.bodies[size_t(*i)], impulse.impulse, impulse.point);
                continue;
            }
            if (reported.insert(e.description() + " impulse " + impulse.bone).second)
                EngineLog::warning([&] { return "Ragdoll: no body for bone '" + impulse.bone + "'"; }, physicsLog);
        }
        c.impulses.clear();

        // g. Written back only when the step changed it.
        if (!(c == before)) world.add(std::move(c), e);
    }
}

// Moves the root under the given point: x and z come from `under`, y from the surface a downward
// ray hits. The ray starts 0.5 above the point, to begin clear of the ground, and without a hit
// the root keeps its height.
void RagdollRuntime::moveRoot(Entity root, const vec3& under, const Rig& rig, World& world, PhysicsWorld& physics) {
    std::optional<Transform> t = world.get<Transform>(root);
    if (!t) return;
    const vec3 q = Transform(world.worldMatrix(root)).position;
    QueryFilter filter;
    // The entity's own body and the rig's bones lie in the ray's path and would otherwise be taken
    // for ground.
    if (std::optional<BodyID> own = physics.body(root)) filter.excluding.push_back(*own);
    filter.excluding.insert(filter.excluding.end(), rig.bodies.begin(), rig.bodies.end());
    std::optional<RaycastHit> hit = physics.raycast(Ray(under + vec3(0, 0.5f, 0), vec3(0, -1, 0)), 4, filter);
    const float y = hit ? hit->point.y : q.y;
    vec3 delta(under.x - q.x, y - q.y, under.z - q.z);
    if (std::optional<Entity> parent = world.parent(root)) {
        Transform frame(world.worldMatrix(*parent));
        const vec3& s = frame.scale;
        // A parent scaled to nothing leaves the root where it is.
        if (s.x == 0 || s.y == 0 || s.z == 0) return;
        // The transform is local to the parent, so the world shift is rotated back and unscaled:
        // under a parent scaled by 2, a shift of 1 becomes 0.5.
        delta = (frame.rotation.conjugate() * delta) / s;
    }
    // One non-finite value added to the position would stay there for good.
    if (!isFinite(delta)) return;
    t->position += delta;
    world.add(*t, root);
}

} // namespace quarn

namespace quarn {

// Uses the same lookup as impulses, so a name without a body of its own can return that of the
// nearest bone above it. Empty without a rig.
std::optional<BodyID> PhysicsWorld::ragdollBody(const Entity& entity, std::string_view bone, const World& world) const {
    const RagdollRuntime::Rig* rig = ragdolls->rig(entity);
    if (!rig) return std::nullopt;
    std::optional<int64_t> i = RagdollRuntime::index(bone, *rig, entity, world);
    if (!i) return std::nullopt;
    return rig->bodies[size_t(*i)];
}

std::vector<JointID> PhysicsWorld::ragdollJoints(const Entity& entity) const {
    const RagdollRuntime::Rig* rig = ragdolls->rig(entity);
    return rig ? rig->joints : std::vector<JointID>{};
}

// Rows come in rig order, shallowest first, with the parent's index turned into its name. The mass
// is the one computed at build time.
std::vector<PhysicsWorld::RagdollBoneRow> PhysicsWorld::ragdollLayout(const Entity& entity) const {
    std::vector<RagdollBoneRow> rows;
    const RagdollRuntime::Rig* rig = ragdolls->rig(entity);
    if (!rig) return rows;
    for (size_t i = 0; i < rig->bones.size(); ++i) {
        std::optional<std::string> parent;
        if (rig->parents[i]) parent = rig->names[size_t(*rig->parents[i])];
        rows.push_back({rig->names[i], std::move(parent), rig->bodies[i], rig->masses[i]});
    }
    return rows;
}

} // namespace quarn

/*
 * Turns the camera rigs stored in a world into one camera pose per frame. An update polls input,
 * picks the live rig and its output camera, then evaluates the enabled rigs in slot order, the
 * others included, so that a blend can start from a rig that keeps moving. Each evaluation works
 * on a copy of the rig's runtime state: target, input, recentering, damping, pivot and wall probe
 * follow in that order, and the copy is stored only if it is finite. The live pose is then blended
 * and written to the camera. The free functions at the end add, find and remove the system through
 * a slot in the world.
 */
#include "EngineRendering/Animation/CameraRigSystem.h"

#include "EngineAssets/Components/Camera.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Threads/MainThread.h"
#include "EnginePhysics/Character/CharacterController.h"
#include "EnginePhysics/Ragdoll/Ragdoll.h"
#include "EnginePhysics/Scene/PhysicsAttachment.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {

namespace {
constexpr float rigPi = 3.1415925f;
constexpr float rigDegrees = rigPi / 180;

// The world's own record of its camera rig system; it dies with the world.
struct CameraRigSlot {
    // Only observes: the update callback registered by addCameraRigs holds the owning reference,
    // so this pointer expires once that callback is gone.
    std::weak_ptr<CameraRigSystem> system;
    // The system keeps a weak reference to this token. When the slot is destroyed with its world
    // the token expires, and worldAlive() then keeps the system from using its raw world pointer.
    std::shared_ptr<const char> alive = std::make_shared<const char>(0);
};

// The share of the remaining distance a smoothing time closes in one frame.
float smoothing(float tau, float dt) { return tau > 0 ? 1 - std::exp(-std::max(dt, 0.0f) / tau) : 1.0f; }

// fmod leaves a value strictly between -360 and 360, so one correction is enough: 350 becomes -10
// and -190 becomes 170. Both 180 and -180 stay as they are.
float wrapDegrees(float a) {
    float r = std::fmod(a, 360.0f);
    if (r > 180) r -= 360;
    if (r < -180) r += 360;
    return r;
}

// An empty optional matches no entity, so callers need no separate check for a missing live rig or
// output camera.
bool sameEntity(const std::optional<Entity>& a, Entity b) { return a && *a == b; }

// Higher priority wins; a tie goes to the lower slot index.
bool betterLiveRig(Entity entity, int64_t priority, const std::optional<Entity>& best, int64_t bestPriority) {
    return !best || priority > bestPriority || (priority == bestPriority && entity.index < best->index);
}

bool rigFiniteRotation(const Quat& q) { return isFinite(q.vector.xyz()) && std::isfinite(q.vector.w); }

bool rigFinitePose(const CameraPose& p) {
    return isFinite(p.position) && rigFiniteRotation(p.rotation) && (!p.fovY || std::isfinite(*p.fovY));
}

// Every number a frame leaves in the runtime.
bool rigFiniteRuntime(const CameraRigRuntime& rt) {
    const float numbers[] = {rt.yaw, rt.pitch, rt.wantedYaw, rt.wantedPitch, rt.distance,
                             rt.idleTime, rt.pull, rt.bobPhase, rt.lookAhead};
    for (float n : numbers)
        if (!std::isfinite(n)) return false;
    // An optional that is empty counts as finite; only values actually present can reject the
    // frame.
    return isFinite(rt.pivot) && isFinite(rt.lastTarget) && isFinite(rt.velocity) && isFinite(rt.focus) &&
           (!rt.fixedPose || rigFinitePose(*rt.fixedPose)) && (!rt.pose || rigFinitePose(*rt.pose)) &&
           (!rt.probeHitPoint || isFinite(*rt.probeHitPoint));
}

CameraPose worldPose(const World& world, Entity e, std::optional<float> fovY) {
    const Transform t(world.worldMatrix(e));
    return CameraPose(t.position, t.rotation, fovY);
}

struct WallProbeResult {
    vec3 position;
    float pull = 0;
    std::optional<vec3> hitPoint;
};

// Casts from the pivot toward the wanted camera position and pulls the
// camera in front of the first obstacle that is not the followed character
// or the rig, quickly going in and slowly easing back out.
WallProbeResult wallProbe(CameraRig& rig, const vec3& start, const vec3& wanted, Entity followed, Entity rigEntity,
                          const World& world, const CameraRigSystem::SphereCaster* cast, float dt, bool started,
                          float pull) {
    // The probe segment is recorded before any early return, so it is up to date even when
    // collision is off or there is nothing to cast with.
    rig.probeStart = start;
    rig.probeEnd = wanted;
    rig.probeHit = false;
    if (!rig.collision || !cast) return {wanted, 0, std::nullopt};
    const vec3 d = wanted - start;
    const float len = length(d);
    // With the camera practically on the pivot there is no direction to normalize. The old pull is
    // handed back unchanged so its smoothing can resume later.
    if (len <= 0.0001f) return {wanted, pull, std::nullopt};
    const vec3 dir = d / len;
    const Entity extra[] = {rigEntity};
    const CameraRigSystem::IgnoreSet ignore(followed, extra, world);
    const float radius = std::max(rig.collisionRadius, 0.01f);
    QueryFilter filter{.mask = rig.collisionMask, .includeTriggers = false};
    std::optional<RaycastHit> hit;
    // A cast reports one hit, so a body to be ignored is added to the filter and the cast repeated
    // to see what lies behind it. The limit bounds the work; if all 16 attempts meet ignored
    // bodies, the path counts as free.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::optional<RaycastHit> h = (*cast)(start, radius, dir, len, filter);
        if (!h) break;
        // A hit without an entity cannot belong to the ignore set and therefore counts as an
        // obstacle.
        if (h->entity && ignore.contains(*h->entity, world)) {
            filter.excluding.push_back(h->body);
            continue;
        }
        hit = h;
        break;
    }
    // Pull is measured back from the wanted position, not out from the pivot. With a length of 5
    // and a hit at distance 3 the wanted pull is 2, which puts the camera 3 from the pivot.
    const float wantedPull = hit ? len - std::max(hit->distance, 0.0f) : 0.0f;
    float p;
    if (!started) {
        // The first frame has no earlier pull to ease from, so the camera starts directly in front
        // of the wall.
        p = wantedPull;
    } else if (pull < wantedPull) {
        // Never more than one probe radius behind the wall.
        p = std::max(pull + (wantedPull - pull) * smoothing(rig.pullInTime, dt), wantedPull - rig.collisionRadius);
    } else {
        p = pull + (wantedPull - pull) * smoothing(rig.easeOutTime, dt);
    }
    if (p <= 0) p = 0;
    // The pull is carried over from the last frame while the length may have shrunk, for instance
    // after zooming in. Without this limit the camera could pass through the pivot to its other
    // side.
    if (p > len) p = len;
    rig.probeHit = hit.has_value();
    return {start + dir * (len - p), p, hit ? std::optional<vec3>(hit->point) : std::nullopt};
}
} // namespace

// MARK: - Ignore set

CameraRigSystem::IgnoreSet::IgnoreSet(Entity target, std::span<const Entity> extra, const World& world) {
    members_.push_back(target);
    members_.insert(members_.end(), extra.begin(), extra.end());
    // The walk starts at the target itself and stops at the first character or ragdoll. This
    // matters when the target is a child, such as a point on a body: the parts beside it are then
    // ignored too, through their shared ancestor.
    for (std::optional<Entity> e = target; e; e = world.parent(*e)) {
        if (world.has<CharacterController>(*e) || world.has<Ragdoll>(*e)) {
            members_.push_back(*e);
            break;
        }
    }
}

// Climbs from the hit entity to the root, so descendants of a member count as contained without
// being listed.
bool CameraRigSystem::IgnoreSet::contains(Entity entity, const World& world) const {
    for (std::optional<Entity> e = entity; e; e = world.parent(*e))
        if (std::find(members_.begin(), members_.end(), *e) != members_.end()) return true;
    return false;
}

// MARK: - System

CameraRigSystem::CameraRigSystem(World& world, const Input* input)
    : input(input), world_(&world), worldToken_(world.state<CameraRigSlot>().alive), actions_(defaultBindings()) {}

// control() looks actions up by the names each rig carries, so a name changed here has to be
// matched by the rigs that use it.
InputBindings CameraRigSystem::defaultBindings() {
    InputBindings b;
    b.vectors.push_back({"look", {VectorBinding::stick(GamepadStick::right)}});
    b.axes.push_back({"zoom", {AxisBinding::composite(InputSource::gamepadButton(GamepadButton::dpadDown),
                                                      InputSource::gamepadButton(GamepadButton::dpadUp))}});
    b.buttons.push_back({"recenter", {InputSource::gamepadButton(GamepadButton::rightStickClick),
                                      InputSource::mouseButton(MouseButton::middle)}});
    return b;
}

// The lock lasts only for this call, so the returned pointer is not owning and stays valid only as
// long as something else, normally the registered callback, keeps the system alive. A slot whose
// system was built for a different world answers null.
CameraRigSystem* CameraRigSystem::system(World& world) {
    CameraRigSlot* slot = world.findState<CameraRigSlot>();
    if (!slot) return nullptr;
    std::shared_ptr<CameraRigSystem> s = slot->system.lock();
    return s && s->world_ == &world ? s.get() : nullptr;
}

std::optional<CameraRigSystem::Control> CameraRigSystem::control(const CameraRig& rig, float dt) const {
    if (!input) return std::nullopt;
    const vec2 sign(rig.invertX ? -1.0f : 1.0f, rig.invertY ? -1.0f : 1.0f);
    const vec2 v = actions_.vector(rig.orbitAction);
    Control c;
    // The stick is a rate and is scaled by the frame time: at orbitSpeed 120, x = 0.5 and dt =
    // 0.02 the heading changes by -1.2 degrees. The negation is needed because a positive heading
    // turns left and a positive pitch looks down.
    c.orbit = vec2(sign.x * -v.x * rig.orbitSpeed * dt, sign.y * -v.y * rig.orbitSpeed * dt);
    if (rig.mouseOrbit && (input->isMouseCaptured() || input->isDown(MouseButton::right))) {
        const vec2 d = input->mouseDelta();
        // The mouse delta is already the movement of one frame, so it is not multiplied by dt;
        // doing so would make its sensitivity depend on the frame rate.
        c.orbit = c.orbit + vec2(sign.x * -d.x * rig.mouseSensitivity, sign.y * d.y * rig.mouseSensitivity);
    }
    // The button part is a rate per second, while scrolling is an amount: one scroll unit moves as
    // far as 0.01 seconds of full zoom, which is 0.05 at zoomSpeed 5.
    c.zoom = actions_.value(rig.zoomAction) * rig.zoomSpeed * dt + input->scrollDelta().y * rig.zoomSpeed * 0.01f;
    c.recenter = actions_.wasPressed(rig.recenterAction);
    return c;
}

// Applies the same comparison as update(), so both agree on the live rig. The answer is empty when
// no rig is enabled.
std::optional<Entity> CameraRigSystem::pickLive(std::span<const std::pair<Entity, CameraRig>> rigs) {
    std::optional<Entity> best;
    int64_t bestPriority = 0;
    for (const auto& [entity, rig] : rigs)
        if (rig.enabled && betterLiveRig(entity, rig.priority, best, bestPriority)) {
            best = entity;
            bestPriority = rig.priority;
        }
    return best;
}

std::optional<Entity> CameraRigSystem::outputCamera(const CameraRig& rig, Entity entity, const World& world) {
    // The choice falls from the camera the rig names, to a camera on the rig's own entity, to the
    // active camera with the lowest index, and last to the camera with the lowest index. The index
    // makes the result independent of the order in the store.
    if (std::optional<Entity> named = world.resolve(rig.camera); named && world.has<Camera>(*named)) return named;
    if (world.has<Camera>(entity)) return entity;
    const ComponentStore<Camera>* store = world.existingStore<Camera>();
    if (!store) return std::nullopt;
    std::optional<Entity> active, any;
    for (Entity e : store->entities()) {
        if (!any || e.index < any->index) any = e;
        if (world.find<Camera>(e)->isActive && (!active || e.index < active->index)) active = e;
    }
    return active ? active : any;
}

void CameraRigSystem::write(const CameraPose& pose, Entity camera, World& world) {
    const Transform* present = world.find<Transform>(camera);
    // A pose carries no scale, so the scale the camera already has is kept.
    const vec3 scale = present ? present->scale : vec3(1);
    vec3 position = pose.position;
    Quat rotation = pose.rotation;
    if (std::optional<Entity> parent = world.parent(camera)) {
        // Transforms are stored relative to the parent, so the world pose is multiplied by the
        // inverse of the parent's world matrix.
        const Transform local(world.worldMatrix(*parent).inverse() * Mat4(pose.position, pose.rotation, vec3(1)));
        position = local.position;
        rotation = local.rotation;
    }
    // A parent that cannot be inverted gives no local pose; the camera stays.
    if (!isFinite(position) || !rigFiniteRotation(rotation)) return;
    if (present) {
        world.modifyInPlace<Transform>(camera, [&](Transform& t) {
            t.position = position;
            t.rotation = rotation;
            t.scale = scale;
        });
    } else {
        world.add(Transform(position, rotation, scale), camera);
    }
    if (pose.fovY) {
        // The camera component is modified only when its field of view really differs.
        if (const Camera* c = world.find<Camera>(camera); c && c->fovY != *pose.fovY)
            world.modifyInPlace<Camera>(camera, [&](Camera& cam) { cam.fovY = *pose.fovY; });
    }
}

// Pitch is applied first about X and heading then about the world's Y, which keeps the horizon
// level. At yaw 0 the view runs along -Z, and at yaw 90 along -X.
Quat CameraRigSystem::rotation(float yaw, float pitch) {
    return (Quat(yaw * rigDegrees, vec3(0, 1, 0)) * Quat(-pitch * rigDegrees, vec3(1, 0, 0))).normalized();
}

std::optional<float> CameraRigSystem::heading(const vec3& v) {
    // Written as a negated comparison so that NaN components also give no heading. For valid input
    // the result is the inverse of rotation(): (-1, 0, 0) gives 90 and (0, 0, -1) gives 0.
    if (!(v.x * v.x + v.z * v.z > 1e-8f)) return std::nullopt;
    return std::atan2(-v.x, -v.z) * 180 / rigPi;
}

std::optional<CameraPose> CameraRigSystem::evaluate(CameraRig& rig, Entity entity, World& world, float dt,
                                                    const std::optional<Control>& control,
                                                    const PhysicsWorld* physics, bool ownsOutput) {
    // The cast selects the overload that takes a caster; a bare nullptr would fit both pointer
    // types.
    if (!physics) return evaluate(rig, entity, world, dt, control, static_cast<const SphereCaster*>(nullptr), ownsOutput);
    const SphereCaster cast = [physics](const vec3& origin, float radius, const vec3& direction, float maxDistance,
                                        const QueryFilter& filter) {
        return physics->sphereCast(origin, radius, direction, maxDistance, filter);
    };
    return evaluate(rig, entity, world, dt, control, &cast, ownsOutput);
}

std::optional<CameraPose> CameraRigSystem::evaluate(CameraRig& rig, Entity entity, World& world, float dt,
                                                    const std::optional<Control>& control,
                                                    const SphereCaster* cast, bool ownsOutput) {
    // All state changes go into this copy and reach the rig only after the finite check at the
    // end, which is what allows a bad frame to be dropped.
    CameraRigRuntime rt = rig.runtime;
    // One NaN frame (of the target, say) would stay in the smoothing for
    // ever: such a frame is dropped whole, outputs included.
    const vec3 probeStart = rig.probeStart, probeEnd = rig.probeEnd;
    const bool probeHit = rig.probeHit;
    // The probe fields need restoring by hand because wallProbe() writes them directly into the
    // rig instead of into the copy.
    auto dropped = [&] {
        rig.probeStart = probeStart;
        rig.probeEnd = probeEnd;
        rig.probeHit = probeHit;
        return rig.runtime.pose;
    };
    const bool started = rt.started;
    const CameraRigMode mode = rig.mode;
    const std::optional<float> fovY =
        rig.fieldOfView ? std::optional<float>(*rig.fieldOfView * rigPi / 180) : std::nullopt;
    // When the rig sits on the camera it drives, that entity's transform is overwritten by the
    // rig's own output every frame. Its pose is therefore captured once at the start; reading it
    // again later would feed the output back in as input.
    if (!started && ownsOutput) rt.fixedPose = worldPose(world, entity, fovY);

    if (mode == CameraRigMode::fixed) {
        // A fixed rig on its own output camera holds the captured pose. Any other fixed rig reads
        // its entity anew each frame and so follows it when it is moved.
        CameraPose pose = ownsOutput && rt.fixedPose ? *rt.fixedPose : worldPose(world, entity, fovY);
        // The captured pose holds the field of view of the first frame; this takes over a setting
        // changed since.
        pose.fovY = fovY;
        rt.started = true;
        rt.pose = pose;
        rt.probeHitPoint.reset();
        if (!rigFiniteRuntime(rt)) return dropped();
        rig.runtime = rt;
        rig.cameraPosition = rig.probeStart = rig.probeEnd = pose.position;
        rig.probeHit = false;
        return pose;
    }

    // What is followed, and which way it faces.
    Entity followed = entity;
    vec3 targetPosition, facing;
    std::optional<Entity> target = world.resolve(rig.target);
    if (target) {
        followed = *target;
        const Mat4 m = world.worldMatrix(*target);
        targetPosition = m[3].xyz();
        // A target faces along its +Z axis, whereas a camera looks along -Z. That is also why
        // rotateTarget later adds 180 degrees to the heading.
        facing = m[2].xyz();
    } else if (ownsOutput && rt.fixedPose) {
        // The offset is taken off here because the anchor adds it again below, which puts the
        // anchor exactly on the captured position.
        targetPosition = rt.fixedPose->position - rig.targetOffset;
        facing = rt.fixedPose->rotation * vec3(0, 0, 1);
    } else {
        const Mat4 m = world.worldMatrix(entity);
        targetPosition = m[3].xyz();
        facing = -m[2].xyz();
    }

    vec3 velocity = started ? rt.velocity : vec3(0);
    // Guards the division by dt, which is zero in preview().
    if (dt > 0) {
        const vec3 displacement = started ? targetPosition - rt.lastTarget : vec3(0);
        // The velocity is smoothed over 0.1 seconds so that uneven target steps do not disturb
        // look-ahead, head bob and recentering. A frame of dt = 0.1 closes about 63 percent of the
        // difference.
        velocity = velocity + (displacement / dt - velocity) * (1 - std::exp(-dt / 0.1f));
    }
    // Only horizontal movement counts, so jumping or falling neither speeds up the head bob nor
    // triggers recentering.
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
    // A target facing straight up or down has no heading; the current yaw then stands in, so the
    // rig does not swing round.
    const float targetHeading = heading(facing).value_or(rt.yaw);
    const float low = rig.resolvedMinPitch();
    const float high = rig.resolvedMaxPitch();

    const vec3 side = dot(rig.sideDirection, rig.sideDirection) > 1e-8f ? normalize(rig.sideDirection) : vec3(0, 0, 1);
    // The camera stands on this side of the target and looks back along the opposite direction:
    // side (0, 0, 1) gives heading 0, a view along -Z.
    const float sideHeading = side.x * side.x + side.z * side.z > 1e-8f ? std::atan2(side.x, side.z) * 180 / rigPi : 0;
    const vec3 anchor = targetPosition + rig.targetOffset;

    if (!started) {
        float h;
        switch (mode) {
        case CameraRigMode::sideScroller: h = sideHeading; break;
        case CameraRigMode::topDown: h = rig.yaw.value_or(0); break;
        default: h = rig.yaw.value_or(targetHeading); break;
        }
        rt.yaw = rt.wantedYaw = h;
        rt.pitch = rt.wantedPitch = rig.resolvedPitch();
        rt.distance = rig.resolvedDistance();
        rt.idleTime = 0;
        rt.pull = 0;
        rt.lookAhead = 0;
        rt.recentering = false;
        // Starting the focus on the anchor centres the side scroller's dead zone on the target.
        rt.pivot = rt.focus = anchor;
    }

    // Input.
    const float lowDistance = std::min(rig.minDistance, rig.maxDistance);
    // Ordering the two limits lets a rig with minimum and maximum swapped still clamp to a valid
    // range.
    const float highDistance = std::max(rig.minDistance, rig.maxDistance);
    if (!control) {
        rt.idleTime += dt;
        // Without input a distance set on the rig replaces the runtime one, so an earlier zoom is
        // given up. If none is set, the zoomed distance stays.
        if (rig.distance) rt.distance = rig.resolvedDistance();
    } else {
        // Orbit input by the player cancels a running recenter and restarts the idle time that
        // automatic recentering waits for. A side scroller takes its heading from its side
        // direction and ignores orbit.
        if (mode != CameraRigMode::sideScroller && (control->orbit.x != 0 || control->orbit.y != 0)) {
            rt.wantedYaw += control->orbit.x;
            rt.wantedPitch += control->orbit.y;
            rt.idleTime = 0;
            rt.recentering = false;
        } else {
            rt.idleTime += dt;
        }
        if (control->zoom != 0 && mode != CameraRigMode::firstPerson) {
            rt.distance -= control->zoom;
            if (rt.distance <= lowDistance) rt.distance = lowDistance;
            if (rt.distance > highDistance) rt.distance = highDistance;
        }
        // Handled after the orbit, so a press in the same frame as orbit input still starts the
        // recenter.
        if (control->recenter) rt.recentering = true;
    }
    if (mode == CameraRigMode::sideScroller) rt.wantedYaw = sideHeading;
    if (rt.wantedPitch <= low) rt.wantedPitch = low;
    if (rt.wantedPitch > high) rt.wantedPitch = high;

    // Recentering behind the target (top down: toward its set heading).
    if (mode != CameraRigMode::sideScroller) {
        const float home = mode == CameraRigMode::topDown ? rig.yaw.value_or(0) : targetHeading;
        const bool automatic = rig.autoRecenter && rt.idleTime >= rig.recenterDelay &&
                               mode != CameraRigMode::topDown && speed > 0.5f;
        std::optional<float> tau;
        // A requested recenter uses half the time and also brings the pitch home. The automatic
        // one changes only the heading, and only while the target moves faster than 0.5.
        if (rt.recentering) tau = rig.recenterTime * 0.5f;
        else if (automatic) tau = rig.recenterTime;
        if (tau) {
            const float k = smoothing(*tau, dt);
            // Wrapping the difference takes the short way round: from 170 to a home of -170 it is
            // +20 degrees, not -340.
            rt.wantedYaw += wrapDegrees(home - rt.wantedYaw) * k;
            if (rt.recentering) {
                const float pitchHome = rig.resolvedPitch();
                rt.wantedPitch += (pitchHome - rt.wantedPitch) * k;
                // Smoothing approaches its goal without quite reaching it, so being within half a
                // degree on both axes counts as done. Otherwise the request would stay active
                // until the next orbit input.
                if (std::abs(wrapDegrees(home - rt.wantedYaw)) < 0.5f && std::abs(pitchHome - rt.wantedPitch) < 0.5f)
                    rt.recentering = false;
            }
        }
    }

    const vec2 rotationDamping = rig.resolvedRotationDamping();
    if (started) {
        rt.yaw += wrapDegrees(rt.wantedYaw - rt.yaw) * smoothing(rotationDamping.x, dt);
        rt.pitch += (rt.wantedPitch - rt.pitch) * smoothing(rotationDamping.y, dt);
    } else {
        rt.yaw = rt.wantedYaw;
        rt.pitch = rt.wantedPitch;
    }
    rt.yaw = wrapDegrees(rt.yaw);
    // Moves the wanted heading to within half a turn of the wrapped yaw, so repeated orbits cannot
    // let it grow without bound. Yaw 185 and wanted 190 become -175 and -170, still 5 degrees
    // apart.
    rt.wantedYaw = rt.yaw + wrapDegrees(rt.wantedYaw - rt.yaw);
    const Quat rotation = CameraRigSystem::rotation(rt.yaw, rt.pitch);
    const vec3 forward = rotation * vec3(0, 0, -1);

    // Where the pivot goes.
    vec3 goal = anchor;
    if (mode == CameraRigMode::sideScroller) {
        vec3 right = cross(-side, vec3(0, 1, 0));
        // A side direction pointing straight up or down leaves no cross product to normalize, so
        // +X is used.
        right = dot(right, right) > 1e-8f ? normalize(right) : vec3(1, 0, 0);
        const vec3 d = anchor - rt.focus;
        const float s = dot(d, right);
        // The focus moves only by the part beyond the dead zone: with a zone of 1 and an offset of
        // 1.5 it moves 0.5, which leaves the target on the edge of the zone.
        if (std::abs(s) > rig.deadZone.x) rt.focus = rt.focus + right * (s > 0 ? s - rig.deadZone.x : s + rig.deadZone.x);
        if (std::abs(d.y) > rig.deadZone.y) rt.focus.y += d.y > 0 ? d.y - rig.deadZone.y : d.y + rig.deadZone.y;
        // Depth along the side direction has no dead zone; the focus follows it fully.
        rt.focus = rt.focus + side * dot(anchor - rt.focus, side);
        const float w = dot(velocity, right);
        // Below this speed the look-ahead keeps its last value, so the view does not drift back
        // when the target stops or jitter when it barely moves.
        if (std::abs(w) > 0.3f) {
            const float g = w > 0 ? rig.lookAhead : -rig.lookAhead;
            rt.lookAhead += (g - rt.lookAhead) * smoothing(rig.lookAheadTime, dt);
        }
        goal = rt.focus + right * rt.lookAhead;
    }
    const vec3 positionDamping = rig.resolvedPositionDamping();
    if (started) {
        rt.pivot.x += (goal.x - rt.pivot.x) * smoothing(positionDamping.x, dt);
        rt.pivot.y += (goal.y - rt.pivot.y) * smoothing(positionDamping.y, dt);
        rt.pivot.z += (goal.z - rt.pivot.z) * smoothing(positionDamping.z, dt);
    } else {
        rt.pivot = goal;
    }

    vec3 position;
    std::optional<Quat> turnTarget;
    if (mode == CameraRigMode::firstPerson) {
        position = rt.pivot;
        if (dt > 0 && rig.headBob > 0) {
            // The phase wraps at two full turns, not one, because the sideways sway uses half the
            // phase and repeats only after 4 pi. Wrapping at 2 pi would make the sway jump.
            rt.bobPhase = std::fmod(rt.bobPhase + dt * speed * rig.headBobFrequency * 2 * rigPi, 4 * rigPi);
            // The bob grows with speed and reaches its full height at a speed of 4. It is added to
            // the position only, never to the pivot, so it does not build up in the smoothing.
            const float amplitude = rig.headBob * std::min(speed * 0.25f, 1.0f);
            const vec3 right = rotation * vec3(1, 0, 0);
            position = rt.pivot + vec3(0, amplitude * std::sin(rt.bobPhase), 0) +
                       right * (amplitude * 0.5f * std::sin(rt.bobPhase / 2));
        }
        // Only a rig that receives input turns its target, so rigs that are not live, and
        // previews, leave it alone. The turn is written further down, once the frame has passed
        // the finite check.
        if (control && rig.rotateTarget && target && world.has<Transform>(*target))
            turnTarget = Quat((rt.yaw + 180) * rigPi / 180, vec3(0, 1, 0));
        rig.probeStart = rig.probeEnd = position;
        rig.probeHit = false;
        rt.probeHitPoint.reset();
    } else {
        vec3 wanted = rt.pivot - forward * rt.distance;
        if (mode == CameraRigMode::thirdPerson) wanted = rt.pivot + rotation * rig.shoulderOffset - forward * rt.distance;
        const WallProbeResult probe =
            wallProbe(rig, rt.pivot, wanted, followed, entity, world, cast, dt, started, rt.pull);
        position = probe.position;
        // Kept for the next frame, where the probe eases from this value toward the new one.
        rt.pull = probe.pull;
        rt.probeHitPoint = probe.hitPoint;
    }

    rt.started = true;
    rt.velocity = velocity;
    rt.lastTarget = targetPosition;
    rt.pose = CameraPose(position, rotation, fovY);
    if (!rigFiniteRuntime(rt)) return dropped();
    if (turnTarget) world.modifyInPlace<Transform>(*target, [&](Transform& t) { t.rotation = *turnTarget; });
    rig.runtime = rt;
    rig.cameraPosition = position;
    return rt.pose;
}

void CameraRigSystem::update() {
    if (!worldAlive()) return;
    World& world = *world_;
    const float dt = world.time.delta;
    if (input) actions_.update(*input);

    // The rigs by slot; each is evaluated where it is stored.
    frameRigs_.clear();
    if (ComponentStore<CameraRig>* store = world.existingStore<CameraRig>()) {
        world.beginIteration();
        for (Entity e : store->entities()) frameRigs_.push_back({e, std::nullopt});
        world.endIteration();
    }
    // A fixed order by slot index makes the evaluation order independent of how the store arranges
    // its rigs.
    std::stable_sort(frameRigs_.begin(), frameRigs_.end(),
                     [](const FrameRig& a, const FrameRig& b) { return a.entity.index < b.entity.index; });

    std::optional<Entity> live;
    int64_t livePriority = 0;
    for (const FrameRig& f : frameRigs_) {
        const CameraRig* rig = world.find<CameraRig>(f.entity);
        if (rig && rig->enabled && betterLiveRig(f.entity, rig->priority, live, livePriority)) {
            live = f.entity;
            livePriority = rig->priority;
        }
    }
    std::optional<Entity> output;
    // Chosen before the evaluation, because each rig has to know whether its own entity is the
    // camera about to be written.
    if (live) output = outputCamera(*world.find<CameraRig>(*live), *live, world);
    // The shared pointer keeps the physics world alive until the update ends.
    const std::shared_ptr<PhysicsWorld> physics = attachedPhysics(world);

    float liveBlendTime = 0;
    Easing liveBlendCurve;
    for (FrameRig& f : frameRigs_) {
        const Entity e = f.entity;
        const bool isLive = sameEntity(live, e);
        world.modifyInPlace<CameraRig>(e, [&](CameraRig& rig) {
            if (rig.enabled) {
                // Only the live rig gets input; the others are evaluated without it.
                std::optional<Control> c = isLive && rig.inputEnabled ? control(rig, dt) : std::nullopt;
                f.pose = evaluate(rig, e, world, dt, c, physics.get(), sameEntity(output, e));
                rig.isLive = isLive;
                rig.blendWeight = isLive ? 1 : 0;
                if (isLive) {
                    liveBlendTime = rig.blendTime;
                    liveBlendCurve = rig.blendCurve;
                }
            } else if (rig.runtime.started || rig.isLive) {
                // Discards the runtime state, so a rig that is enabled again starts afresh from
                // its target instead of easing in from where it stopped.
                rig.restart();
                rig.isLive = false;
                rig.blendWeight = 0;
            }
        });
    }
    auto poseOf = [this](Entity e) -> const CameraPose* {
        for (const FrameRig& f : frameRigs_)
            if (f.entity == e) return f.pose ? &*f.pose : nullptr;
        return nullptr;
    };

    const CameraPose* livePose = live ? poseOf(*live) : nullptr;
    if (!live || !output || !livePose) {
        // Having no live rig is recorded here too, so the next rig to become live cuts in without
        // a blend.
        liveRig_ = live;
        blend_.reset();
        return;
    }
    CameraPose target = *livePose;

    if (!outputCamera_ || *outputCamera_ != *output) {
        if (outputCamera_ && world.has<Camera>(*outputCamera_))
            world.modifyInPlace<Camera>(*outputCamera_, [](Camera& c) { c.isActive = false; });
        world.modifyInPlace<Camera>(*output, [](Camera& c) { c.isActive = true; });
        outputCamera_ = output;
    }

    const float defaultFov = rigPi / 3;
    // The field of view is remembered the first time a camera is driven, before write() can change
    // it. Rigs without a setting of their own return to this value, and later edits to the
    // camera's field of view do not alter it.
    if (!baseFov_.contains(*output)) {
        const Camera* c = world.find<Camera>(*output);
        baseFov_[*output] = c ? c->fovY : defaultFov;
    }
    const float base = baseFov_[*output];
    if (!target.fovY) target.fovY = base;

    if (!liveRig_ || *liveRig_ != *live) {
        // A time given to activate() takes precedence over the new live rig's own and is used up
        // by this one change.
        const float time = pendingBlendTime_.value_or(liveBlendTime);
        if (liveRig_ && lastOutput_ && time > 0) {
            Blend b;
            b.duration = time;
            b.curve = liveBlendCurve;
            // The blend follows the previous rig while that rig still yields a pose. If a blend is
            // already running, or the rig is gone or disabled, it starts from the last pose
            // written, so an interrupted blend goes on from what was on screen without a jump.
            if (!blend_ && poseOf(*liveRig_)) b.fromRig = liveRig_;
            else b.fromPose = *lastOutput_;
            blend_ = b;
        } else {
            blend_.reset();
        }
        pendingBlendTime_.reset();
        liveRig_ = live;
    }

    blendWeight_ = 1;
    CameraPose out = target;
    if (blend_) {
        // The current frame counts at once: with a duration of 0.5 and dt of 0.1 the first blended
        // frame is already at 0.2.
        const float e = blend_->elapsed + dt;
        const float p = std::min(e / std::max(blend_->duration, 0.0001f), 1.0f);
        blendWeight_ = blend_->curve(p);
        CameraPose start = blend_->fromPose;
        if (blend_->fromRig) {
            const CameraPose* from = poseOf(*blend_->fromRig);
            // The previous rig can be disabled or removed during the blend; the last output then
            // replaces its pose.
            start = from ? *from : (lastOutput_ ? *lastOutput_ : target);
        }
        if (!start.fovY) start.fovY = base;
        out = CameraPose::blend(start, target, blendWeight_);
        if (p >= 1) blend_.reset();
        else blend_->elapsed = e;
    }
    lastOutput_ = out;
    const float weight = blendWeight_;
    // The evaluation set the live rig's weight to 1, so the real blend weight can only be stored
    // now.
    world.modifyInPlace<CameraRig>(*live, [weight](CameraRig& r) { r.blendWeight = weight; });
    write(out, *output, world);
}

bool CameraRigSystem::activate(Entity rig, std::optional<float> blendTime) {
    if (!worldAlive()) return false;
    if (!activateCameraRigPriority(*world_, rig)) return false;
    // Kept only when a change of live rig is due; for a rig already live it would linger and be
    // applied to some later, unrelated change.
    if (!sameEntity(liveRig_, rig)) pendingBlendTime_ = blendTime;
    return true;
}

void CameraRigSystem::remove() {
    // The callback being removed holds the owning reference, so this object may be destroyed by
    // the call and none of its members may be used afterwards.
    if (worldAlive()) removeCameraRigs(*world_);
}

std::optional<CameraRigProbe> CameraRigSystem::probe(Entity rig, const World& world) {
    const CameraRig* r = world.find<CameraRig>(rig);
    if (!r || !r->runtime.pose) return std::nullopt;
    return CameraRigProbe{*r->runtime.pose, r->probeStart, r->probeEnd, r->runtime.probeHitPoint, r->collisionRadius};
}

std::optional<CameraRigProbe> CameraRigSystem::preview(Entity rig, World& world, const PhysicsWorld* physics) {
    const CameraRig* stored = world.find<CameraRig>(rig);
    if (!stored) return std::nullopt;
    CameraRig copy = *stored;
    // Restarting the copy and evaluating with dt 0 and no input gives the pose the rig would start
    // with, undamped and without turning the target. The stored rig keeps its state.
    copy.restart();
    const bool owns = sameEntity(outputCamera(copy, rig, world), rig);
    const std::optional<CameraPose> pose = evaluate(copy, rig, world, 0, std::nullopt, physics, owns);
    if (!pose) return std::nullopt;
    return CameraRigProbe{*pose, copy.probeStart, copy.probeEnd, copy.runtime.probeHitPoint, copy.collisionRadius};
}

// MARK: - World operations

CameraRigSystem& addCameraRigs(World& world, const Input* input) {
    assertMainThread("addCameraRigs");
    if (CameraRigSystem* present = CameraRigSystem::system(world)) {
        // Passing null keeps the input the system already has.
        if (input) present->input = input;
        return *present;
    }
    CameraRig::registerType();
    auto system = std::make_shared<CameraRigSystem>(world, input);
    world.addSystem(std::string(CameraRigSystem::systemName), SystemStage::lateUpdate,
                    [system](World&) { system->update(); });
    world.state<CameraRigSlot>().system = system;
    return *system;
}

void removeCameraRigs(World& world) {
    world.removeSystem(CameraRigSystem::systemName);
    // Reset explicitly, so lookups find nothing even if another reference still holds the system.
    // The slot itself stays, and with it the token that marks the world as alive.
    if (CameraRigSlot* slot = world.findState<CameraRigSlot>()) slot->system.reset();
}

CameraRigSystem* cameraRigs(World& world) { return CameraRigSystem::system(world); }

std::optional<Entity> liveCameraRig(World& world) {
    // The rig recorded by the last update may have been destroyed since, in which case the choice
    // is made again from the priorities.
    if (CameraRigSystem* s = CameraRigSystem::system(world); s && s->liveRig() && world.isAlive(*s->liveRig()))
        return s->liveRig();
    std::vector<std::pair<Entity, CameraRig>> rigs;
    if (ComponentStore<CameraRig>* store = world.existingStore<CameraRig>()) {
        world.beginIteration();
        for (Entity e : store->entities()) rigs.emplace_back(e, *world.find<CameraRig>(e));
        world.endIteration();
    }
    return CameraRigSystem::pickLive(rigs);
}

bool activateCameraRig(World& world, Entity rig, std::optional<float> blendTime) {
    if (CameraRigSystem* s = CameraRigSystem::system(world)) return s->activate(rig, blendTime);
    return activateCameraRigPriority(world, rig);
}

bool activateCameraRigPriority(World& world, Entity rig) {
    const CameraRig* own = world.find<CameraRig>(rig);
    if (!own) return false;
    std::optional<int64_t> highest;
    if (ComponentStore<CameraRig>* store = world.existingStore<CameraRig>()) {
        for (Entity e : store->entities()) {
            // The rig's own priority is left out, so calling this repeatedly does not raise it
            // each time. Disabled rigs do count.
            if (e == rig) continue;
            const int64_t p = world.find<CameraRig>(e)->priority;
            if (!highest || p > *highest) highest = p;
        }
    }
    int64_t priority = own->priority;
    // With 10 as the highest other priority, a rig at 3 goes to 11 while one at 12 stays. At the
    // largest value adding one would overflow, so the rig only ties there and the lower slot index
    // decides.
    if (highest && *highest >= priority)
        priority = *highest == std::numeric_limits<int64_t>::max() ? *highest : *highest + 1;
    world.modifyInPlace<CameraRig>(rig, [priority](CameraRig& r) {
        r.enabled = true;
        r.priority = priority;
    });
    return true;
}

} // namespace quarn

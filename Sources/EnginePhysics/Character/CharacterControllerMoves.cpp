/*
 * Advances capsule characters through the physics world, one time step per call. The entry points
 * meet in stepCharacter, which mends bad numbers, settles crouching, resolves overlaps and then
 * runs the step for the current mode. The mode steps share their state through the controller: the
 * grip lives in ledgePoint, ledgeNormal and ledgeBody, and a mode set during one step is acted on
 * in the next. Feet positions are passed along and returned, and the kinematic body is moved once
 * the final position is known.
 */
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/FloatText.h"
#include "EngineCore/Threads/MainThread.h"
#include "EnginePhysics/Character/CharacterSweep.h"
#include "EnginePhysics/World/PhysicsLog.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

vec3 horizontal(const vec3& v) { return {v.x, 0, v.z}; }
// Eases from 0 to 1 with no speed at either end; callers keep u between 0 and 1.
float smoothstep(float u) { return u * u * (3 - 2 * u); }

// These are one-shot requests. crouch is missing because it is held, not consumed.
void clearRequests(CharacterController& c) { c.jump = c.grabLedge = c.mantle = c.drop = false; }

std::string characterVectorText(const vec3& v) {
    return "(" + shortestFloatText(v.x) + ", " + shortestFloatText(v.y) + ", " + shortestFloatText(v.z) + ")";
}

/// The controller's settings and state with every NaN or infinite number
/// replaced by its default, and its speeds held to the world's limit, each
/// replacement noted. The wanted velocity is left to the caller.
void keepFinite(CharacterController& c, PhysicsWorld::Mends& mends) {
    // The fallbacks come from a default-built controller, so they follow the header's initial
    // values.
    const CharacterController defaults;
    auto scalar = [&](float& v, float fallback, const char* field) {
        if (std::isfinite(v)) return;
        mends.push_back(std::string(field) + " " + shortestFloatText(v) + " by " + shortestFloatText(fallback));
        v = fallback;
    };
    auto vector = [&](vec3& v, const vec3& fallback, const char* field) {
        if (isFinite(v)) return;
        mends.push_back(std::string(field) + " " + characterVectorText(v) + " by " + characterVectorText(fallback));
        v = fallback;
    };
    scalar(c.radius, defaults.radius, "radius");
    scalar(c.height, defaults.height, "height");
    scalar(c.skinWidth, defaults.skinWidth, "skinWidth");
    scalar(c.maxSlopeAngle, defaults.maxSlopeAngle, "maxSlopeAngle");
    scalar(c.stepHeight, defaults.stepHeight, "stepHeight");
    scalar(c.gravityScale, defaults.gravityScale, "gravityScale");
    scalar(c.jumpSpeed, defaults.jumpSpeed, "jumpSpeed");
    scalar(c.pushForce, defaults.pushForce, "pushForce");
    scalar(c.verticalVelocity, defaults.verticalVelocity, "verticalVelocity");
    vector(c.groundNormal, defaults.groundNormal, "groundNormal");
    vector(c.groundVelocity, defaults.groundVelocity, "groundVelocity");
    vector(c.launchVelocity, defaults.launchVelocity, "launchVelocity");
    scalar(c.crouchHeight, defaults.crouchHeight, "crouchHeight");
    scalar(c.crouchSpeedScale, defaults.crouchSpeedScale, "crouchSpeedScale");
    scalar(c.climbSpeed, defaults.climbSpeed, "climbSpeed");
    scalar(c.mantleTime, defaults.mantleTime, "mantleTime");
    vector(c.ledgePoint, defaults.ledgePoint, "ledgePoint");
    vector(c.ledgeNormal, defaults.ledgeNormal, "ledgeNormal");
    vector(c.mantleFrom, defaults.mantleFrom, "mantleFrom");
    vector(c.mantleTo, defaults.mantleTo, "mantleTo");
    scalar(c.mantleProgress, defaults.mantleProgress, "mantleProgress");
    // Finite but huge speeds would carry the character out of the world.
    const float limit = PhysicsWorld::maxLinearSpeed;
    // Clamping has to follow the replacements, since std::clamp passes a NaN through.
    c.verticalVelocity = std::clamp(c.verticalVelocity, -limit, limit);
    c.jumpSpeed = std::clamp(c.jumpSpeed, -limit, limit);
    c.launchVelocity = clampedLength(c.launchVelocity, limit);
}

/// Back to walking, letting go of the ledge or wall.
void letGo(CharacterController& c, const vec3& launch, float vertical) {
    // isGrounded is already false when this is called, so the next step starts in the air with
    // this launch velocity. The old ledge point and normal may stay, as handTargets ignores them
    // while walking.
    c.mode = CharacterMode::walking;
    c.launchVelocity = launch;
    c.verticalVelocity = vertical;
    c.ledgeBody.reset();
    c.mantleProgress = 0;
}

} // namespace

// MARK: The system

void PhysicsWorld::updateCharacters(World& world, float dt) {
    const ComponentStore<CharacterController>* store = world.existingStore<CharacterController>();
    if (!store) return;
    world.beginIteration();
    // The entities are copied out first, so the iteration is closed before the loop writes
    // components back.
    std::vector<Entity> entities = store->entities().toVector();
    world.endIteration();
    for (const Entity& e : entities) {
        std::optional<CharacterController> old = world.get<CharacterController>(e);
        std::optional<Transform> transform = world.get<Transform>(e);
        if (!old || !transform) continue;
        CharacterController c = *old;
        const vec3 p = stepCharacter(c, transform->position, dt, body(e), true);
        const vec3& was = transform->position;
        if (p.x != was.x || p.y != was.y || p.z != was.z) {
            transform->position = p;
            world.add(*transform, e);
        }
        if (!(c == *old)) world.add(c, e);
        // A change of crouch alters both the capsule's height and its centre, so shape and offset
        // are written together or the feet would leave the origin. Colliders of another shape are
        // left as they are.
        if (c.isCrouching != old->isCrouching) {
            std::optional<Collider> collider = world.get<Collider>(e);
            if (collider && collider->shape.as<ColliderShape::Capsule>()) {
                collider->shape = c.colliderShape();
                collider->offset = c.colliderOffset();
                world.add(*collider, e);
            }
        }
    }
}

// MARK: One step

vec3 PhysicsWorld::moveCharacter(CharacterController& c, const vec3& from, float dt, std::optional<BodyID> body) {
    return stepCharacter(c, from, dt, body, true);
}

vec3 PhysicsWorld::predictCharacter(CharacterController& c, const vec3& from, float dt,
                                    std::optional<BodyID> ignoring) {
    // The same step without pushes and without moving the body. The controller itself is still
    // advanced and its requests consumed, so a caller that wants to keep its state passes a copy.
    return stepCharacter(c, from, dt, ignoring, false);
}

vec3 PhysicsWorld::stepCharacter(CharacterController& c, const vec3& from, float dt, std::optional<BodyID> body,
                                 bool sideEffects) {
    // Written this way round so that a NaN step is refused too. Nothing has been changed yet, so
    // pending requests wait for the next real step.
    if (!(dt > 0)) return from;
    assertMainThread("PhysicsWorld::stepCharacter");
    // Numbers that are NaN or infinite count as their defaults; a wanted
    // velocity that is not finite counts as zero for this step and stays as
    // game code wrote it, one too fast is held to the speed limit. Feet out
    // of the world do not move.
    Mends mends;
    keepFinite(c, mends);
    const vec3 wanted = c.moveVelocity;
    // Remembers that moveVelocity is about to be overwritten; each later way out puts `wanted`
    // back. The speed test leaves y out because y is ignored.
    const bool mended = !isFinite(wanted) || lengthSquared(horizontal(wanted)) > maxLinearSpeed * maxLinearSpeed;
    if (!isFinite(wanted)) mends.push_back("moveVelocity " + characterVectorText(wanted) + " by zero");
    if (mended) c.moveVelocity = isFinite(wanted) ? clampedLength(horizontal(wanted), maxLinearSpeed) : vec3();
    const bool feetInRange = inRange(Pose(from, Quat::identity));
    if (!feetInRange) mends.push_back("feet " + characterVectorText(from) + " by no move");
    if (!mends.empty()) {
        // A live body has its warning handled by slot. Characters without one share a single flag,
        // so after the first such warning the others are silent.
        const int64_t slot = body ? liveIndex(*body) : -1;
        if (slot >= 0) {
            warnMended(slot, mends);
        } else if (!warnedCharacterVelocity_) {
            warnedCharacterVelocity_ = true;
            EngineLog::warning(
                [&] {
                    std::string text = "character without a body: replaced non-finite or out-of-range values: ";
                    for (size_t i = 0; i < mends.size(); ++i) text += (i ? "; " : "") + mends[i];
                    return text;
                },
                physicsLog);
        }
    }
    if (!feetInRange) {
        if (mended) c.moveVelocity = wanted;
        return from;
    }

    // Crouching starts at once but ends only where there is headroom, so the character stays low
    // under a ceiling after crouch is cleared. The other modes leave it alone.
    if (c.mode == CharacterMode::walking) {
        if (c.crouch)
            c.isCrouching = true;
        else if (c.isCrouching && canStand(c, from, body))
            c.isCrouching = false;
    }
    // Built after the crouch is settled, because the sweep's capsule must have the height used for
    // the rest of the step.
    const CharacterSweep sweep(*this, c, body);
    vec3 pos = from;
    sweep.depenetrate(pos);

    vec3 result;
    bool movesBody = sideEffects;
    if (c.mode != CharacterMode::walking) {
        // Off the ground, the walking state is reset up front, so a mode step that ends on a floor
        // can simply set it again. groundVelocity is then reused for the velocity of the body
        // being held.
        c.isGrounded = false;
        c.isSliding = false;
        c.groundBody.reset();
        c.groundNormal = {0, 1, 0};
        c.verticalVelocity = 0;
        c.groundVelocity = {};
        // The held body is gone, so the character lets go where it is, without any speed.
        if (c.ledgeBody && !contains(*c.ledgeBody)) {
            letGo(c, {}, 0);
            result = pos;
        } else {
            if (c.ledgeBody) c.groundVelocity = velocity(*c.ledgeBody, c.ledgePoint);
            switch (c.mode) {
            case CharacterMode::hanging: result = stepHanging(c, pos, dt, sweep); break;
            case CharacterMode::mantling: result = stepMantling(c, pos, dt); break;
            default: result = stepClimbing(c, pos, dt, sweep); break;
            }
        }
        // Cleared after the mode step, which still has to read them.
        clearRequests(c);
    } else if (c.mantle && c.isGrounded && startMantle(c, pos, sweep, true)) {
        clearRequests(c);
        result = pos;
        // The pull-up is only set up here; stepMantling produces the first movement in the next
        // step.
        movesBody = false;
    } else {
        result = stepWalking(c, pos, dt, body, sideEffects, sweep);
    }
    // A step that would end outside the world is dropped, though the state it wrote to the
    // controller stays.
    if (!inRange(Pose(result, Quat::identity))) result = from;
    // The feet position is the body's target, and its present rotation is kept.
    if (movesBody && body)
        if (std::optional<Pose> now = pose(*body)) moveKinematic(*body, Pose(result, now->rotation), dt);
    if (mended) c.moveVelocity = wanted;
    return result;
}

// The order matters: carry by the ground, vertical speed, own movement, ground probe, then
// climbing, ledges and pushes. The probe must see the moved position, and climbing and ledge grabs
// depend on whether it found ground. Hits are gathered on the way, for the climbing test and the
// pushes.
vec3 PhysicsWorld::stepWalking(CharacterController& c, vec3 pos, float dt, std::optional<BodyID> body,
                               bool sideEffects, const CharacterSweep& sweep) {
    (void)body;
    // Carried by what it stands on before it moves by itself.
    vec3 v;
    c.groundVelocity = {};
    if (c.groundBody && contains(*c.groundBody)) {
        v = velocity(*c.groundBody, pos);
        c.groundVelocity = v;
        sweep.slide(pos, v * dt, false);
    }

    bool onGround = false;
    float k = 1;
    if (c.isGrounded && c.jump) {
        // A rising platform adds its speed and a sinking one takes none away: 2 m/s up gives 2 +
        // 5.5 = 7.5, 2 m/s down still gives 5.5. The platform's horizontal speed goes on in
        // launchVelocity.
        c.verticalVelocity = std::max(v.y, 0.0f) + c.jumpSpeed;
        c.launchVelocity = horizontal(v);
        c.jump = false;
    } else if (c.isGrounded) {
        c.verticalVelocity = 0;
        k = c.isCrouching ? std::max(c.crouchSpeedScale, 0.0f) : 1;
        onGround = true;
    } else {
        // With gravity.y at -10, scale 1 and a step of 0.02 s, the speed goes from 0 to -0.2.
        // Falling is capped at 60 m/s.
        c.verticalVelocity = std::max(c.verticalVelocity + dt * gravity.y * c.gravityScale, -60.0f);
        // A jump asked for in the air is discarded, not saved for the landing.
        c.jump = false;
    }
    const vec3 flat(c.moveVelocity.x * dt * k, 0, c.moveVelocity.z * dt * k);

    InlineList<RaycastHit, 16> hits;
    vec3 moving;
    float reach = 0;
    bool probes = true;
    if (onGround) {
        // Along the slope, keeping the wanted length.
        const vec3& n = c.groundNormal;
        // Taking out the part along the normal shortens the move, so it is scaled back. For normal
        // (0.6, 0.8, 0) and flat (0.1, 0, 0), the projection (0.064, -0.048, 0) has length 0.08
        // and becomes (0.08, -0.06, 0), of length 0.1. A vanishing projection falls back to flat.
        vec3 p = flat - n * dot(flat, n);
        const float along = length(p);
        p = along > 1e-6f ? p * (length(flat) / along) : flat;
        const vec3 before = pos;
        CharacterSweep::Slide s = sweep.slide(pos, p, true);
        // The step-up is given the position from before the slide; if it finds no stair, the
        // slide's result stands.
        if (s.wall)
            if (std::optional<vec3> raised = sweep.stepUp(before, flat, pos, *s.wall)) pos = *raised;
        for (const RaycastHit& h : s.hits) hits.push_back(h);
        moving = flat;
        // Looking down a full step height keeps the character grounded on the way down stairs;
        // with the defaults the reach is 0.38.
        reach = c.stepHeight + c.skinWidth + 0.01f;
    } else {
        const vec3 m = flat + vec3(c.launchVelocity.x * dt, 0, c.launchVelocity.z * dt);
        CharacterSweep::Slide s = sweep.slide(pos, m, true);
        for (const RaycastHit& h : s.hits) hits.push_back(h);
        moving = m;
        const vec3 mid = pos;
        // The vertical move is swept apart from the horizontal one, so that pos - mid shows what
        // the fall alone achieved.
        CharacterSweep::Slide fall = sweep.slide(pos, {0, c.verticalVelocity * dt, 0}, true);
        if (!fall.hits.empty()) {
            // Landing stops the fall, a ceiling the rise; a slope feeds horizontal speed.
            const vec3 delta = pos - mid;
            // The speed becomes what was really covered. Falling at 6 m/s for 0.02 s should move
            // -0.12; if stopped after -0.03, -1.5 remains. Sideways deflection is added to
            // launchVelocity, which is held to 30 just below.
            c.verticalVelocity = delta.y / dt;
            c.launchVelocity += vec3(delta.x / dt, 0, delta.z / dt);
            const float speed = length(c.launchVelocity);
            if (speed > 30) c.launchVelocity = c.launchVelocity * (30 / speed);
        }
        for (const RaycastHit& h : fall.hits) hits.push_back(h);
        // A rising character must not look for ground, or a jump would be snapped back to the
        // floor in its first step.
        if (c.verticalVelocity > 0.01f) {
            c.isSliding = false;
            probes = false;
        } else {
            reach = c.skinWidth + 0.03f;
        }
    }

    bool grounded = false;
    if (probes) {
        c.isSliding = false;
        if (std::optional<CharacterSweep::Ground> g = sweep.probeGround(pos, reach)) {
            if (g->walkable) {
                // Settles to a gap of skinWidth: a distance of 0.2 with skin 0.02 lowers the feet
                // by 0.18. The max keeps this from lifting them.
                pos.y -= std::max(g->distance - c.skinWidth, 0.0f);
                c.groundNormal = g->normal;
                c.groundBody = g->body;
                c.verticalVelocity = 0;
                c.launchVelocity = {};
                grounded = true;
            } else {
                // Too steep to stand on: grounded stays false, so gravity acts in the next step
                // and the fall's sweep runs down the slope.
                c.isSliding = true;
            }
        }
    }
    if (!grounded) {
        // Walking off an edge keeps the speed of the ground left behind.
        if (onGround) c.launchVelocity = horizontal(v);
        c.groundNormal = {0, 1, 0};
        c.groundBody.reset();
    }
    c.isGrounded = grounded;

    bool climbs = false;
    if (c.climbSpeed > 0 && !c.drop && !c.isCrouching)
        if (std::optional<RaycastHit> wall = climbableWall({hits.begin(), hits.end()}, moving, sweep)) {
            beginClimb(c, *wall, pos);
            climbs = true;
        }

    // Climbing has precedence over ledges. On the ground a ledge is taken only on request.
    if (!climbs && (!grounded || c.grabLedge) && !c.isCrouching) {
        const vec3 toward(c.moveVelocity.x + c.launchVelocity.x, c.launchVelocity.y,
                          c.moveVelocity.z + c.launchVelocity.z);
        const float h = c.height;
        // Lowest and highest ledge above the feet. At height 1.8 a request reaches from 0.99 to
        // 2.23, while an automatic catch takes 1.86 to 2.06, around the hanging height of 1.98.
        // The automatic top grows by this step's fall, so falling at 10 m/s for 0.02 s adds 0.2
        // and a fast fall does not skip the ledge.
        std::optional<std::pair<float, float>> window;
        if (c.grabLedge)
            window = {0.55f * h, 1.1f * h + 0.25f};
        else if (c.verticalVelocity <= 1 && c.grabLedges && dot(toward, toward) > 1e-6f)
            window = {1.1f * h - 0.12f, 1.1f * h + 0.08f + std::max(-c.verticalVelocity * dt, 0.0f)};
        if (window)
            if (std::optional<CharacterLedge> ledge = sweep.findLedge(pos, toward, window->first, window->second, true)) {
                c.mode = CharacterMode::hanging;
                c.ledgePoint = ledge->point;
                c.ledgeNormal = ledge->normal;
                c.ledgeBody = ledge->body;
                c.isGrounded = false;
                c.isSliding = false;
                c.groundBody.reset();
                c.verticalVelocity = 0;
                c.launchVelocity = {};
                pos = ledge->hangPosition;
            }
    }
    c.grabLedge = c.mantle = c.drop = false;

    if (sideEffects && c.pushForce > 0 && lengthSquared(moving) > 1e-12f && !hits.empty()) {
        assertMainThread("PhysicsWorld::stepCharacter push");
        const vec3 dir = normalize(moving);
        // Force times step length: 400 N over 0.02 s is an impulse of 8 N·s.
        const vec3 impulse = dir * (dt * c.pushForce);
        InlineList<BodyID, 16> pushed;
        for (const RaycastHit& hit : hits) {
            // Surfaces flat enough to walk on are floors, not things walked into.
            if (hit.normal.y >= sweep.walkable) continue;
            // Several hits on one body must not multiply the push.
            if (std::find(pushed.begin(), pushed.end(), hit.body) != pushed.end()) continue;
            if (!contains(hit.body) || motion(hit.body) != MotionType::dynamic) continue;
            if (dot(dir, -hit.normal) > 0.1f) applyImpulse(hit.body, impulse, std::nullopt);
            pushed.push_back(hit.body);
        }
    }
    return pos;
}

bool PhysicsWorld::canStand(const CharacterController& c, const vec3& feet, std::optional<BodyID> body) const {
    if (!c.isCrouching) return true;
    const CharacterSweep sweep(*this, c, body);
    // The crouched capsule is cast upward by the height it would gain. With the defaults that is
    // 0.8 plus the skin of 0.02, and a ceiling passes from 0.81 on, so half the skin is tolerated.
    const float extra = c.height - c.currentHeight();
    if (extra <= 0.0001f) return true;
    std::optional<RaycastHit> hit =
        shapeCast(sweep.baked, sweep.pose(feet), {0, 1, 0}, extra + c.skinWidth, sweep.filter);
    return !hit || hit->distance >= extra + c.skinWidth / 2;
}

// MARK: Climbing, hanging and pulling up

std::optional<RaycastHit> PhysicsWorld::climbableWall(std::span<const RaycastHit> hits, const vec3& moving,
                                                      const CharacterSweep& sweep) const {
    (void)sweep;
    if (lengthSquared(moving) <= 1e-10f) return std::nullopt;
    const vec3 dir = normalize(horizontal(moving));
    for (const RaycastHit& hit : hits) {
        // Below 0.5 the surface is within 30 degrees of vertical. The dot test below wants the
        // movement within 60 degrees of straight into it, so brushing along a wall starts no
        // climb.
        if (std::fabs(hit.normal.y) >= 0.5f) continue;
        const vec3 m = normalize(horizontal(hit.normal));
        if (dot(dir, -m) > 0.5f && isClimbable(hit.body, hit.point)) return hit;
    }
    return std::nullopt;
}

void PhysicsWorld::beginClimb(CharacterController& c, const RaycastHit& wall, const vec3& feet) const {
    if (c.isCrouching) return;
    const vec3 n = normalize(horizontal(wall.normal));
    c.mode = CharacterMode::climbing;
    c.ledgeBody = wall.body;
    c.ledgeNormal = n;
    // From the feet axis, 0.9 of the height up and then through radius and skin to the wall.
    // stepClimbing casts its ray from the same height.
    c.ledgePoint = feet + vec3(0, 0.9f * c.height, 0) - n * (c.radius + c.skinWidth);
    c.isGrounded = false;
    c.isSliding = false;
    c.groundBody.reset();
    c.verticalVelocity = 0;
    c.launchVelocity = {};
}

// Requests to leave come first, then the carry by the wall's body, then the climbing input. After
// that the wall is looked for again: if found, the character clings to it; if not, it tries to
// pull up over the top, and failing that it lets go.
vec3 PhysicsWorld::stepClimbing(CharacterController& c, const vec3& from, float dt,
                                const CharacterSweep& sweep) const {
    const vec3 n = c.ledgeNormal, g = c.groundVelocity;
    if (c.drop) {
        letGo(c, n * 0.5f + horizontal(g), std::max(g.y, 0.0f));
        return from;
    }
    if (c.jump) {
        // Leaves the wall at 2.5 m/s with 0.6 of the jump speed, 3.3 with the default. The feet
        // move from the next step on.
        letGo(c, n * 2.5f + horizontal(g), 0.6f * c.jumpSpeed);
        return from;
    }
    vec3 feet = from;
    if (!(g == vec3())) sweep.slide(feet, g * dt, false);

    // Into the wall climbs up, away from it down, sideways along it.
    const vec3 w = -n;
    const vec3 r = normalize(vec3(n.z, 0, -n.x));
    const vec3& input = c.moveVelocity;
    // For normal (0, 0, 1), an input of (0, 0, -2) climbs at 2 m/s and one of (2, 0, 0) goes
    // sideways at 2 m/s.
    const float up = -(n.x * input.x + n.z * input.z);
    const float side = r.x * input.x + r.z * input.z;
    vec3 vel = r * side + vec3(0, up, 0);
    const float speed = length(vel);
    // The cap is on the combined speed, so climbing diagonally is no faster.
    if (speed > c.climbSpeed) vel = vel * (c.climbSpeed / speed);
    if (speed > 1e-5f) sweep.slide(feet, vel * dt, false);

    const float reach = c.radius + c.skinWidth + 0.3f;
    // Cast from near the head, so it misses once that point is above the wall's top, which is when
    // the pull-up is tried.
    std::optional<RaycastHit> ray = raycast(Ray(feet + vec3(0, 0.9f * c.height, 0), normalize(w)), reach, sweep.filter);
    if (ray && std::fabs(ray->normal.y) < 0.5f && isClimbable(ray->body, ray->point)) {
        vec3 normal = ray->normal;
        std::optional<RaycastHit> cling = shapeCast(sweep.baked, sweep.pose(feet), w, reach, sweep.filter);
        if (cling && std::fabs(cling->normal.y) < 0.5f) {
            // Closes or opens the gap to skinWidth: a distance of 0.05 with skin 0.02 moves the
            // feet 0.03 towards the wall.
            feet += w * (cling->distance - c.skinWidth);
            normal = cling->normal;
        }
        c.ledgeNormal = normalize(horizontal(normal));
        c.ledgeBody = ray->body;
        c.ledgePoint = ray->point;
        // The floor is checked only on the way down; otherwise a climb begun from the ground would
        // end at once.
        if (vel.y < 0) {
            std::optional<CharacterSweep::Ground> ground = sweep.probeGround(feet, c.skinWidth + 0.03f);
            if (ground && ground->walkable) {
                c.mode = CharacterMode::walking;
                c.isGrounded = true;
                c.groundBody = ground->body;
                c.groundNormal = ground->normal;
                c.ledgeBody.reset();
            }
        }
        return feet;
    }
    if (vel.y >= 0 && startMantle(c, feet, sweep, false)) return feet;
    letGo(c, horizontal(g), std::max(g.y, 0.0f));
    return feet;
}

vec3 PhysicsWorld::stepHanging(CharacterController& c, const vec3& feet, float dt, const CharacterSweep& sweep) const {
    (void)feet;
    const vec3 g = c.groundVelocity;
    c.ledgePoint += g * dt;
    const vec3 p = c.ledgePoint, n = c.ledgeNormal;
    // The feet follow from the grip, not from the position passed in, so hanging does not drift.
    // With the defaults they are 0.32 out from the edge and 1.98 below it.
    const vec3 hang = p + n * (c.radius + c.skinWidth) - vec3(0, 1.1f * c.height, 0);
    if (c.drop) {
        letGo(c, n * 0.5f + horizontal(g), std::max(g.y, 0.0f));
        return hang + n * 0.02f;
    }
    // A jump counts as a pull-up here. Without room above, the character goes on hanging and may
    // still shuffle.
    if ((c.mantle || c.jump) && startMantle(c, hang, sweep, false)) return hang;
    // Shuffling: the grip moves at half the sideways input.
    const vec3 r = normalize(vec3(n.z, 0, -n.x));
    const float s = r.x * c.moveVelocity.x + r.z * c.moveVelocity.z;
    if (std::fabs(s) > 0.001f) {
        const float step = dt * s * 0.5f;
        const float h = 1.1f * c.height;
        // The ledge is searched for again from the shifted position, so the grip follows corners
        // of its normal and small changes in height. If none is found the grip stays put, which
        // stops the shuffle at the ledge's end.
        std::optional<CharacterLedge> ledge = sweep.findLedge(hang + r * step, -n, h - 0.15f, h + 0.15f, true);
        if (ledge && std::fabs(ledge->point.y - p.y) < 0.2f) {
            c.ledgePoint = ledge->point;
            c.ledgeNormal = ledge->normal;
            c.ledgeBody = ledge->body;
            return ledge->hangPosition;
        }
    }
    return hang;
}

bool PhysicsWorld::startMantle(CharacterController& c, const vec3& feet, const CharacterSweep& sweep,
                               bool fromGround) const {
    vec3 point = c.ledgePoint, n = c.ledgeNormal;
    std::optional<BodyID> body = c.ledgeBody;
    // Hanging uses the grip it already has; from the ground or a climb the ledge must first be
    // found. The controller is written only after every test has passed, so a false result leaves
    // it unchanged.
    if (fromGround || c.mode == CharacterMode::climbing) {
        const vec3 toward = fromGround ? horizontal(c.moveVelocity) : -c.ledgeNormal;
        if (lengthSquared(toward) <= 1e-6f) return false;
        // With the defaults this covers ledges 0.37 to 1.8 above the feet from the ground, and
        // 0.54 to 1.98 from a climb. Lower ones are left to the step-up.
        std::optional<CharacterLedge> ledge =
            fromGround ? sweep.findLedge(feet, toward, c.stepHeight + 0.02f, c.height, false)
                       : sweep.findLedge(feet, toward, 0.3f * c.height, 1.1f * c.height, false);
        if (!ledge) return false;
        point = ledge->point;
        n = ledge->normal;
        body = ledge->body;
    }
    if (lengthSquared(n) <= 1e-6f) return false;
    // The end point lies behind the edge by the radius and 0.12 more, lifted by the skin. `mid` is
    // the corner of the path, above the start at the end height; the capsule must fit at both.
    const vec3 target = point - n * (c.radius + 0.12f) + vec3(0, c.skinWidth, 0);
    const vec3 mid(feet.x, target.y, feet.z);
    bool crouched = false;
    if (!(sweep.fits(target, c.height) && sweep.fits(mid, c.height))) {
        // The same limits as currentHeight, worked out here because isCrouching may not be set
        // yet.
        const float crouchedHeight = std::min(c.height, std::max(c.crouchHeight, 2 * c.radius));
        if (!(sweep.fits(target, crouchedHeight) && sweep.fits(mid, crouchedHeight))) return false;
        crouched = true;
    }
    c.mode = CharacterMode::mantling;
    if (crouched) c.isCrouching = true;
    c.mantleFrom = feet;
    c.mantleTo = target;
    c.mantleProgress = 0;
    c.ledgePoint = point;
    c.ledgeNormal = n;
    c.ledgeBody = body;
    c.isGrounded = false;
    c.verticalVelocity = 0;
    c.launchVelocity = {};
    return true;
}

vec3 PhysicsWorld::stepMantling(CharacterController& c, const vec3& feet, float dt) const {
    (void)feet;
    const vec3 g = c.groundVelocity;
    // Start, end and grip all travel with the held body, so the pull-up stays in place relative to
    // a moving ledge.
    c.mantleFrom += g * dt;
    c.mantleTo += g * dt;
    c.ledgePoint += g * dt;
    const vec3 f = c.mantleFrom, t = c.mantleTo;
    // A step of 0.02 s at the default 0.45 s adds about 0.044, so the pull-up takes 23 steps. The
    // 0.01 minimum prevents a division by zero.
    const float progress = std::min(c.mantleProgress + dt / std::max(c.mantleTime, 0.01f), 1.0f);
    c.mantleProgress = progress;
    vec3 out;
    // The first 60 percent rises and the rest goes across: progress 0.3 is halfway up, 0.8 is
    // halfway over.
    if (progress < 0.6f) {
        // Rising straight up, then over the edge.
        const float u = smoothstep(progress / 0.6f);
        out = vec3(f.x, f.y + (t.y - f.y) * u, f.z);
    } else {
        const float u = smoothstep((progress - 0.6f) / 0.4f);
        out = vec3(f.x + (t.x - f.x) * u, t.y, f.z + (t.z - f.z) * u);
    }
    if (progress >= 1) {
        c.mode = CharacterMode::walking;
        c.isGrounded = true;
        // The ledge's body becomes the ground, so the next walking step is carried by it and
        // starts grounded instead of falling.
        c.groundBody = c.ledgeBody;
        c.ledgeBody.reset();
        c.mantleProgress = 0;
        out = t;
    }
    return out;
}

} // namespace quarn

/*
 * Turns the movement nodes of a behavior tree into motion of their entity. A node measures
 * distance on the ground plane, answers with a status and, while running, leaves a request through
 * `setSteering`. `preferredVelocity` reads that request from `state.steering` and gives a flat
 * velocity, straight at the goal or along a planned path. `apply` hands a velocity to the
 * character controller, the dynamic body or the transform, and then turns the entity. When a path
 * reaches a link, `state.crossing` takes over: the preferred velocity is zero and `apply` places
 * the entity along the link until its time is up.
 */
#include "EngineCore/Math/Constants.h"
#include "EnginePhysics/Character/CharacterController.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EngineRendering/BehaviorTree/BehaviorBlackboardKey.h"
#include "EngineRendering/BehaviorTree/BehaviorTicker.h"
#include "EngineRendering/Navigation/NavMesh.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {

namespace {

// Height is left out, so a goal straight above or below counts as reached.
float moveFlatLength(vec3 v) { return std::sqrt(v.x * v.x + v.z * v.z); }
float moveFlatDistance(vec3 a, vec3 b) { return moveFlatLength(a - b); }
bool moveIsFinite(vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

// MARK: Requests

float BehaviorTicker::speed(int64_t index) const {
    // A speed that is not finite falls back as one not above 0 does.
    const double own = compiled->settings(std::size_t(index)).speed;
    // The first usable speed wins: the node's own, then the runner's, then the tree's.
    if (own > 0 && std::isfinite(own)) return float(own);
    if (runner.speed > 0 && std::isfinite(runner.speed)) return runner.speed;
    const float tree = float(compiled->tree().speed);
    return std::isfinite(tree) ? tree : 0.0f;
}

BehaviorStatus BehaviorTicker::steer(vec3 goal, float speed, float arrive) {
    const float d = moveFlatDistance(position(), goal);
    // An arrival distance of 0.01 or less is treated as 0.01, since an exact hit is unlikely in
    // floats: with `arrive` 0, a distance of 0.008 succeeds.
    if (d <= arrive || (arrive <= 0.01f && d <= 0.01f)) return BehaviorStatus::success;
    setSteering(goal, std::nullopt, false, speed, 0, 0);
    return BehaviorStatus::running;
}

BehaviorStatus BehaviorTicker::moveTo(int64_t index) {
    const Settings& s = compiled->settings(std::size_t(index));
    vec3 goal = s.position;
    // A key takes precedence over the fixed position and is resolved again at each call, so a goal
    // that changes is followed; a key without a target fails the node.
    if (!s.key.empty()) {
        const std::optional<Target>& t = aim(s.key);
        if (!t) return BehaviorStatus::failure;
        goal = t->position;
    }
    return steer(goal, speed(index), float(s.arrive));
}

BehaviorStatus BehaviorTicker::chase(int64_t index) {
    const Settings& s = compiled->settings(std::size_t(index));
    const std::optional<Target>& t = aim(s.target);
    if (!t) return BehaviorStatus::failure;
    const double d = moveFlatDistance(position(), t->position);
    // Success is tested before giving up, so it wins when both hold. A `giveUp` of 0 or less means
    // no limit.
    if (d <= s.stopDistance) return BehaviorStatus::success;
    if (s.giveUp > 0 && d > s.giveUp) return BehaviorStatus::failure;
    // Stopping a little inside the distance lets the node succeed.
    setSteering(t->position, t->entity, false, speed(index), float(0.9 * s.stopDistance), 0);
    return BehaviorStatus::running;
}

BehaviorStatus BehaviorTicker::flee(int64_t index) {
    const Settings& s = compiled->settings(std::size_t(index));
    const std::optional<Target>& t = aim(s.target);
    if (!t) return BehaviorStatus::failure;
    if (double(moveFlatDistance(position(), t->position)) >= s.range) return BehaviorStatus::success;
    // For flight the goal field holds the threat's position, and the `away` flag makes the later
    // steps read it that way.
    setSteering(t->position, t->entity, true, speed(index), 0, float(s.range));
    return BehaviorStatus::running;
}

BehaviorStatus BehaviorTicker::patrol(int64_t index) {
    const Settings& s = compiled->settings(std::size_t(index));
    const std::vector<vec3>* points = &s.points;
    // A key whose entry is absent or holds something other than points falls back to the node's
    // own list, while an entry with an empty list fails.
    if (!s.key.empty()) {
        if (const BehaviorValue* value = lookup(state.blackboard, s.key)) {
            if (const auto* listed = value->as<BehaviorValue::Points>()) {
                if (listed->value.empty()) return BehaviorStatus::failure;
                points = &listed->value;
            }
        }
    }
    if (points->empty()) return BehaviorStatus::failure;
    const int64_t n = int64_t(points->size());
    const vec3 offset = s.relative && state.origin ? *state.origin : vec3();
    auto point = [&](int64_t u) { return (*points)[std::size_t(u)] + offset; };
    BehaviorNodeMemory& memory = state.memory[std::size_t(index)];
    // `memory.count` is the index of the current point. The clamp is needed because a list from
    // the blackboard may have become shorter since the last tick, and because a finished patrol
    // without a loop stores n, one past the end.
    int64_t u = std::clamp<int64_t>(memory.count, 0, n - 1);
    if (memory.waiting) {
        // A step that is not finite is left out, as adding it would spoil the stored time for
        // good.
        if (std::isfinite(dt)) memory.time += dt;
        if (!(memory.time >= s.seconds)) return BehaviorStatus::running;
        memory.waiting = false;
        memory.time = 0;
        // The wait is over, so the walk goes on to the next point in this same tick, and the
        // arrival test below already applies to that point.
        if (++u >= n) {
            if (!s.loop) {
                memory.count = u;
                return BehaviorStatus::success;
            }
            u = 0;
        }
    }
    const double arrive = s.arrive <= 0.01 ? 0.01 : s.arrive;
    // moveFlatDistance lane by lane: the same arithmetic with no vectors
    // made and read back on the way.
    const vec3 here = position();
    vec3 goal = point(u);
    const float dx = here.x - goal.x, dz = here.z - goal.z;
    // With `arrive` 0.5 the bound below is 0.250251: a distance of 0.6 gives 0.36 and skips the
    // root, while 0.5001 falls within the margin and is decided by it. The margin absorbs the
    // rounding of the float square.
    const float squared = dx * dx + dz * dz;
    // Well beyond the arrival distance needs no root; near it the root
    // decides, so the test answers exactly as before.
    const bool far = double(squared) > arrive * arrive * 1.001 + 1e-6;
    if (!far && double(std::sqrt(squared)) <= arrive) {
        if (s.seconds > 0) {
            memory.waiting = true;
            memory.time = 0;
            memory.count = u;
            return BehaviorStatus::running;
        }
        // Without a pause the next point becomes the goal at once. Its own distance is not tested
        // until the next tick, so a tick passes at most one point here, even when several lie
        // together.
        if (++u >= n) {
            if (!s.loop) {
                memory.count = u;
                return BehaviorStatus::success;
            }
            u = 0;
        }
        goal = point(u);
    }
    setSteering(goal, std::nullopt, false, speed(index), 0, 0);
    memory.count = u;
    return BehaviorStatus::running;
}

// MARK: Preferred velocity and paths

vec3 BehaviorTicker::preferredVelocity(float frameDt, const NavigationSurface* navigation) {
    // `apply` moves the entity while it crosses a link, so steering must not add to that.
    if (state.crossing) return vec3();
    if (!state.steering) {
        clearPath();
        return vec3();
    }
    const BehaviorSteering request = *state.steering;
    vec3 goal = request.goal;
    // The request may be older than this frame, so a living target is read afresh; once it is
    // gone, the position stored in the request serves.
    if (request.entity && world.isAlive(*request.entity)) goal = world.worldMatrix(*request.entity).c3.xyz();
    const vec3 here = position();
    const float s = request.speed;
    std::optional<Waypoint> heading;
    if (navigation) {
        heading = waypoint(*navigation, request, goal, here);
        // `waypoint` also answers nothing when it has just started a crossing. This test tells
        // that case from a missing path; without it the straight-line fallback below would clear
        // the path the crossing belongs to.
        if (state.crossing) return vec3();
    }
    if (!heading) {
        clearPath();
        if (request.away) {
            const vec3 v = goal - here;
            const float r = moveFlatLength(v);
            // On top of the threat there is no direction to flee in, so +X is taken rather than
            // dividing by almost zero.
            if (r <= 0.0001f) return vec3(s, 0, 0);
            return vec3(-v.x / r * s, 0, -v.z / r * s);
        }
        heading = Waypoint{goal, true};
    }
    const vec3 v = heading->point - here;
    const float r = moveFlatLength(v);
    const bool intermediate = !heading->last;
    float step;
    // Intermediate points are passed at full speed. At a last point the speed is cut so that one
    // frame does not overshoot: with 2 units left, a stop distance of 1.8 and a frame of 0.1, the
    // step is 0.2 / 0.1 = 2 units per second, even if the request allows 3.
    if (request.away || intermediate) {
        if (r <= 0.0001f) return vec3();
        step = intermediate || frameDt <= 0 ? s : r / frameDt;
    } else {
        if (r <= request.stopDistance + 0.0001f) return vec3();
        step = frameDt > 0 ? (r - request.stopDistance) / frameDt : s;
    }
    const float k = std::min(step, s);
    return vec3(v.x / r * k, 0, v.z / r * k);
}

std::optional<BehaviorTicker::Waypoint> BehaviorTicker::waypoint(const NavigationSurface& surface,
                                                                 const BehaviorSteering& steering, vec3 goal,
                                                                 vec3 from) {
    const float res = surface.resolution();
    // How near a path point counts as passed: 0.3 at a resolution of 0.2, and 0.75 at a resolution
    // of 1.
    const float tol = std::max(0.75f * res, 0.3f);
    vec3 aim = goal;
    if (steering.away) {
        // An escape point is kept while the agent has not reached it, it is farther from the
        // threat than the agent is, and its path is less than 2 seconds old. Choosing anew each
        // frame would cost many surface queries and could make the agent waver.
        const bool keep = state.navGoal && state.navAway && !state.navPath.empty() &&
                          moveFlatDistance(from, *state.navGoal) > tol &&
                          moveFlatDistance(*state.navGoal, goal) > moveFlatDistance(from, goal) &&
                          state.clock - state.navPlannedAt < 2;
        if (keep) {
            aim = *state.navGoal;
        } else {
            const std::optional<vec3> away = fleeGoal(surface, from, goal, std::max(6.0f, steering.range));
            if (!away) return std::nullopt;
            aim = *away;
            // An empty path forces the replan below, even if the new point lies close to the old
            // one.
            state.navPath.clear();
            state.navSegments.clear();
        }
    }
    const double since = state.clock - state.navPlannedAt;
    // Without an earlier goal the distance is infinite, so it counts as moved.
    const float moved = state.navGoal ? moveFlatDistance(aim, *state.navGoal) : std::numeric_limits<float>::infinity();
    // A moving goal causes a new plan at most every 0.2 seconds, and only after a shift of more
    // than 0.5 or one resolution, whichever is larger. A path older than 3 seconds is planned
    // again in any case, which picks up changes in the surface.
    const bool replan = state.navPath.empty() || state.navAway != steering.away ||
                        (since >= 0.2 && moved > std::max(0.5f, res)) || since > 3;
    if (replan) {
        std::optional<NavigationPath> path = surface.navigationPath(from, aim, true);
        // On failure the stored path is still the old one; `preferredVelocity` clears it when it
        // falls back to the straight line.
        if (!path || path->points.size() < 2) return std::nullopt;
        state.navPath = std::move(path->points);
        state.navSegments = std::move(path->segments);
        state.navIndex = 1;
        state.navGoal = aim;
        state.navAway = steering.away;
        state.navPlannedAt = state.clock;
    }
    const int64_t n = int64_t(state.navPath.size());
    if (state.navIndex < 0) state.navIndex = 0;
    // Segment i leads from point i to point i + 1, so a link is checked for when its first point
    // is reached and before that point is passed. The last point is not skipped, which keeps the
    // index valid.
    while (state.navIndex < n - 1 && moveFlatDistance(state.navPath[std::size_t(state.navIndex)], from) <= tol) {
        if (startCrossing(state.navIndex, from, steering.speed)) return std::nullopt;
        ++state.navIndex;
    }
    if (state.navIndex >= n) return std::nullopt;
    const bool last = state.navIndex == n - 1;
    const vec3 next = state.navPath[std::size_t(state.navIndex)];
    // Near the end the agent walks to the live goal itself.
    if (last && !steering.away && moveFlatDistance(next, goal) <= 1.5f * res) return Waypoint{goal, true};
    return Waypoint{next, last};
}

std::optional<vec3> BehaviorTicker::fleeGoal(const NavigationSurface& surface, vec3 from, vec3 threat,
                                             float distance) const {
    const std::optional<vec3> start = surface.nearestWalkablePoint(from, 3);
    if (!start) return std::nullopt;
    const float g = moveFlatDistance(from, threat);
    vec3 h(1, 0, 0);
    // The unit direction straight away from the threat; +X stands in when both share a spot.
    if (g > 0.0001f) h = vec3((from.x - threat.x) / g, 0, (from.z - threat.z) / g);
    const float reach = 3 * surface.resolution();
    std::optional<vec3> best;
    float bestScore = 0;
    // Sixteen directions, 22.5 degrees apart, make a full circle: k = 0 points straight away from
    // the threat and k = 8 towards it.
    for (int k = 0; k < 16; ++k) {
        const float a = float(k) * pi * 0.125f;
        const float x = h.x * std::cos(a) - h.z * std::sin(a);
        const float z = h.x * std::sin(a) + h.z * std::cos(a);
        const vec3 candidate(from.x + distance * x, start->y, from.z + distance * z);
        const std::optional<vec3> p = surface.nearestWalkablePoint(candidate, reach);
        if (!p || !surface.areConnected(*start, *p)) continue;
        // Far from the threat is good, a long way to go costs a quarter of its length, and a clear
        // line earns half the distance. With distance 6 and a threat 2 away, the point straight
        // behind scores 8 - 1.5 + 3 = 9.5, or 6.5 without a clear line. Equal scores keep the
        // earlier direction.
        float score = moveFlatDistance(*p, threat) - 0.25f * moveFlatDistance(*p, from);
        if (surface.isClear(*start, *p)) score += 0.5f * distance;
        if (!best || score > bestScore) {
            best = p;
            bestScore = score;
        }
    }
    // A point that gains no more than 0.5 over standing still is refused, and the caller then
    // flees in a straight line.
    if (!best || !(moveFlatDistance(*best, threat) > g + 0.5f)) return std::nullopt;
    return best;
}

bool BehaviorTicker::startCrossing(int64_t segment, vec3 from, float speed) {
    if (segment < 0 || segment >= int64_t(state.navSegments.size()) || segment + 1 >= int64_t(state.navPath.size()))
        return false;
    const NavigationLinkKind kind = state.navSegments[std::size_t(segment)];
    // An entity driven by a controller or a dynamic body is not placed by hand, so it gets no
    // crossing and keeps steering along the path.
    if (kind == NavigationLinkKind::walk || !movesTransform()) return false;
    const vec3 start = state.navPath[std::size_t(segment)];
    const vec3 e = state.navPath[std::size_t(segment) + 1];
    // The agent's height above the path is carried over to the far end: at y = 1 over a start at
    // 0, an end at 3 becomes 4.
    const vec3 end(e.x, e.y + (from.y - start.y), e.z);
    float distance = length(end - from);
    if (kind == NavigationLinkKind::ladder) distance += 0.5f * std::fabs(end.y - from.y);
    // At speeds of 0.5 or less the crossing takes as long as at 0.5. The negated test below sets
    // the minimum of 0.25 seconds and also catches NaN.
    float duration = speed > 0.5f ? distance / speed : distance * 2;
    if (!(duration >= 0.25f)) duration = 0.25f;
    state.crossing = BehaviorLinkCrossing{from, end, kind, 0, duration};
    // The path resumes at the far end of the link once the crossing is over.
    state.navIndex = segment + 1;
    return true;
}

void BehaviorTicker::clearPath() {
    // Resetting the goal along with the path makes the next `waypoint` call plan from scratch.
    if (state.navPath.empty() && !state.navGoal) return;
    state.navPath.clear();
    state.navSegments.clear();
    state.navIndex = 0;
    state.navGoal.reset();
}

// MARK: Moving and turning

bool BehaviorTicker::movesTransform() const {
    if (world.has<CharacterController>(entity)) return false;
    const RigidBody* body = world.find<RigidBody>(entity);
    return !body || body->motion != MotionType::dynamic;
}

void BehaviorTicker::apply(vec3 velocity, float frameDt, float turnSpeed, const NavMesh* navMesh) {
    // A frame that is not a forward step of finite length moves nothing.
    const float t = std::isfinite(frameDt) && frameDt > 0 ? frameDt : 0.0f;
    const vec3 here = position();
    vec3 applied;
    if (state.crossing) {
        BehaviorLinkCrossing& crossing = *state.crossing;
        const float elapsed = crossing.elapsed + t;
        // The fraction is capped at 1, so a long frame lands exactly on the far end instead of
        // beyond it.
        const float f = crossing.duration <= 0 ? 1.0f : std::min(elapsed / crossing.duration, 1.0f);
        const vec3 next = NavMesh::linkPoint(crossing.from, crossing.to, crossing.kind, f);
        setWorldPosition(next);
        if (t > 0 && moveIsFinite(next)) applied = vec3((next.x - here.x) / t, 0, (next.z - here.z) / t);
        if (f >= 1) state.crossing.reset();
        else crossing.elapsed = elapsed;
        // The remembered polygon belongs to the near side of the link, so the next lookup must
        // search the whole mesh.
        state.navPolygon = -1;
    } else {
        // Nothing that is not finite reaches a body or a transform.
        if (!moveIsFinite(velocity)) velocity = vec3();
        applied = vec3(velocity.x, 0, velocity.z);
        // The condition does the work: it writes the velocity if there is a controller, and the
        // empty branch then keeps the body and the transform untouched.
        if (world.modifyInPlace<CharacterController>(entity,
                                                     [&](CharacterController& c) { c.moveVelocity = applied; })) {
        } else if (const RigidBody* body = world.find<RigidBody>(entity); body && body->motion == MotionType::dynamic) {
            world.modifyInPlace<RigidBody>(entity, [&](RigidBody& b) {
                // The vertical velocity stays with the physics, so falling is not interrupted.
                b.linearVelocity = vec3(velocity.x, b.linearVelocity.y, velocity.z);
            });
        } else if (velocity.x != 0 || velocity.z != 0) {
            const vec3 q = here + applied * t;
            vec3 next = q;
            const std::optional<NavMeshLocation> at = navMesh ? navLocation(*navMesh, here) : std::nullopt;
            if (at) {
                const NavMeshLocation r = navMesh->move(*at, vec3(q.x, at->point.y, q.z));
                // Only the change in surface height is added, so an offset from the mesh survives:
                // an agent at y = 1 over a surface at 0 that rises to 0.2 ends at 1.2.
                next = vec3(r.point.x, here.y + (r.point.y - at->point.y), r.point.z);
                state.navPolygon = r.polygon;
                // The velocity is taken from the distance really covered, so the stored velocity
                // and the turn follow what the mesh allowed rather than what was asked.
                if (t > 0) applied = vec3((r.point.x - here.x) / t, 0, (r.point.z - here.z) / t);
            }
            // A position that is not finite is never written: the agent
            // stands this frame.
            if (moveIsFinite(next) && moveIsFinite(applied)) setWorldPosition(next);
            else applied = vec3();
        }
    }
    state.velocity = applied;
    turn(applied, t, turnSpeed);
}

void BehaviorTicker::turn(vec3 applied, float frameDt, float turnSpeed) {
    std::optional<vec3> direction;
    // Movement decides the facing; `state.face` counts only while the entity is practically still.
    if (length(applied) > 0.001f) direction = applied;
    else if (state.face) direction = *state.face;
    if (!direction || !(turnSpeed > 0) || !(moveFlatLength(*direction) > 0.0001f) || !world.has<Transform>(entity))
        return;
    const vec3 f = Transform(world.worldMatrix(entity)).rotation * vec3(0, 0, -1);
    // Forward is -Z, which gives yaw 0, and -X gives a quarter turn, matching a rotation about +Y.
    const float current = std::atan2(-f.x, -f.z);
    const float wanted = std::atan2(-direction->x, -direction->z);
    float delta = wanted - current;
    // Both angles lie within half a turn of zero, so one correction is enough to get the shorter
    // way: from 3.0 to -3.0 the difference of -6 becomes about 0.28.
    if (delta > pi) delta -= 2 * pi;
    else if (delta < -pi) delta += 2 * pi;
    const float limit = turnSpeed * frameDt;
    delta = std::clamp(delta, -limit, limit);
    // The new rotation is built from yaw alone, so pitch and roll are dropped.
    const Quat yaw(current + delta, vec3(0, 1, 0));
    Quat parent = Quat::identity;
    if (std::optional<Entity> up = world.parent(entity); up && world.has<Transform>(*up))
        parent = Transform(world.worldMatrix(*up)).rotation;
    // The yaw is in world space while the transform stores a rotation relative to its parent, so
    // the parent's turn is taken out first.
    const Quat local = (parent.inverse() * yaw).normalized();
    world.modifyInPlace<Transform>(entity, [&](Transform& transform) { transform.rotation = local; });
}

void BehaviorTicker::setWorldPosition(vec3 point) {
    if (!moveIsFinite(point) || !world.has<Transform>(entity)) return;
    vec3 local = point;
    if (std::optional<Entity> up = world.parent(entity); up && world.has<Transform>(*up))
        local = (world.worldMatrix(*up).inverse() * vec4(point, 1)).xyz();
    // The inverse of a degenerate parent matrix, such as one with zero scale, can turn a finite
    // point into one that is not, hence the second test.
    if (!moveIsFinite(local)) return;
    world.modifyInPlace<Transform>(entity, [&](Transform& transform) { transform.position = local; });
}

std::optional<NavMeshLocation> BehaviorTicker::navLocation(const NavMesh& mesh, vec3 point) const {
    const int64_t p = state.navPolygon;
    // The polygon of the last move is tried first, which spares a search of the mesh while the
    // agent stays on it. The index is checked against the count because the mesh passed in may
    // differ from the one it came from.
    if (p >= 0 && p < mesh.polygonCount()) {
        const NavMeshPolygon& polygon = mesh.polygons[std::size_t(p)];
        if (polygon.contains(point.x, point.z, 0.001f)) {
            const float surface = polygon.height(point.x, point.z);
            const float above = point.y - surface;
            // The height window keeps an agent on another floor above or below from matching this
            // polygon by x and z alone.
            if (above >= -std::max(0.25f, mesh.settings.stepHeight) && above <= mesh.settings.agentHeight)
                return NavMeshLocation(int32_t(p), vec3(point.x, surface, point.z));
        }
    }
    return mesh.locate(point, 0);
}

} // namespace quarn

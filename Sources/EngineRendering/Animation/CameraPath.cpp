/*
 * Moves entities along Catmull-Rom curves and optionally aims and shakes them. Each frame
 * runCameraPaths copies a component, advances its clock, resolves its control points, asks sample
 * for a point and travel direction, then writes the Transform and puts the component back. sample
 * turns time into eased progress, and parameter turns that progress into a spline parameter
 * counted in segments, by arc length when constantSpeed is set. Control points are gathered once
 * per entity and passed on as a span, so the curve functions themselves need no world.
 */
#include "EngineRendering/Animation/CameraPath.h"

#include "EngineAssets/AnimationIK/AnimationNoise.h"
#include "EngineAssets/Meshes/Spline.h"
#include "EngineCore/CodingDefaults.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {
// Length-table samples per segment for constant-speed travel.
constexpr int64_t pathSamplesPerSegment = 12;

// Scratch list kept in the world's state and refilled each frame, so the vector's capacity is
// reused.
struct CameraPathFrame {
    std::vector<Entity> entities;
};

bool finiteRotation(const Quat& q) {
    return std::isfinite(q.x()) && std::isfinite(q.y()) && std::isfinite(q.z()) && std::isfinite(q.w());
}

// The rotation looking along `direction`, when it is long enough and not
// (nearly) vertical.
std::optional<Quat> aimRotation(const vec3& direction) {
    // The negated comparison also refuses a NaN length, which a plain "too short" test would let
    // through to normalize.
    if (!(length(direction) > 0.00001f)) return std::nullopt;
    const vec3 forward = normalize(direction);
    const vec3 up(0, 1, 0);
    // Within about 0.8 degrees of straight up or down, the up vector no longer fixes the roll. The
    // caller then falls back to its unaimed rotation.
    if (!(std::abs(dot(up, forward)) < 0.9999f)) return std::nullopt;
    return Quat::lookRotation(forward, up);
}
} // namespace

// decode does not apply these ranges, so code that reads the fields keeps guards of its own, such
// as the floor on duration in sample.
FieldHintTable CameraPath::fieldHints() {
    return {
        {"duration", rangeHints(0.01, 36000, 0.1, "Seconds to travel the whole path once")},
        {"delay", rangeHints(0, 3600, 0.1)},
        {"points", tipHints("Used when there are no waypoint entities; parent-space positions")},
        {"waypoints", tipHints("Entities whose world positions form the path (override points)")},
        {"closed", tipHints("Join the last point back to the first (smooth with loop)")},
        {"lookAtPoint", tipHints("Aim at this point (when there is no look-at entity)")},
        {"handheld", rangeHints(0, 2, 0.005, "Positional shake amplitude, in units")},
        {"handheldRotation", rangeHints(0, 10, 0.05, "Aim shake amplitude, in degrees")},
        {"handheldSpeed", rangeHints(0, 20, 0.05)},
    };
}

std::vector<vec3> CameraPath::controlPoints(const World& world) const {
    assertMainThread("CameraPath::controlPoints");
    std::vector<vec3> resolved;
    for (const EntityRef& ref : waypoints) {
        if (ref.isNone()) continue;
        // A waypoint that does not resolve is dropped and the curve runs through the rest: with
        // one of three missing, it joins the remaining two.
        if (std::optional<Entity> e = world.resolve(ref)) resolved.push_back(world.worldMatrix(*e)[3].xyz());
    }
    return resolved.empty() ? points : resolved;
}

vec3 CameraPath::position(float u, std::span<const vec3> controlPoints) const {
    return CatmullRom::position(u, controlPoints, closed);
}

// Maps progress from 0 to 1 onto a spline parameter counted in segments. Fewer than two control
// points leave nothing to travel, so the result is 0.
float CameraPath::parameter(float fraction, std::span<const vec3> controlPoints) const {
    if (controlPoints.size() < 2) return 0;
    const int64_t segments = CatmullRom::segmentCount(int64_t(controlPoints.size()), closed);
    if (constantSpeed) {
        const int64_t count = pathSamplesPerSegment * segments;
        // Entry j holds the summed chord length from the start to sample j. Two segments give 24
        // steps and 25 entries, the first being 0.
        std::vector<float> lengths(size_t(count) + 1, 0.0f);
        vec3 previous = position(0, controlPoints);
        for (int64_t j = 1; j <= count; ++j) {
            const vec3 p = position(float(j) / float(pathSamplesPerSegment), controlPoints);
            lengths[size_t(j)] = lengths[size_t(j - 1)] + length(p - previous);
            previous = p;
        }
        const float total = lengths[size_t(count)];
        if (total > 0) {
            const float target = fraction * total;
            // Binary search for the step that holds the target length. lengths[lo] stays at or
            // below the target, and hi is either above it or the last entry, which covers progress
            // of exactly 1.
            int64_t lo = 0, hi = count;
            while (hi - lo > 1) {
                const int64_t mid = (lo + hi) / 2;
                if (target >= lengths[size_t(mid)]) lo = mid;
                else hi = mid;
            }
            const float span = lengths[size_t(hi)] - lengths[size_t(lo)];
            // Repeated control points can make a step of zero length, hence the guard. Otherwise
            // the step is interpolated: if entries 4 and 5 hold 3 and 5 and the target is 4, r is
            // 0.5 and the result is 4.5 / 12 = 0.375 segments.
            const float r = span > 0 ? (target - lengths[size_t(lo)]) / span : 0;
            return (float(lo) + r) / float(pathSamplesPerSegment);
        }
    }
    // Also reached with constantSpeed set when the samples all coincide and there is no length to
    // share out.
    return fraction * float(segments);
}

std::optional<CameraPath::Sample> CameraPath::sample(float t, std::span<const vec3> controlPoints) const {
    if (controlPoints.empty()) return std::nullopt;
    // Until the delay has passed p stays 0, which holds the entity at the start. The floor on
    // duration avoids a division by zero.
    float p = std::max(t - delay, 0.0f) / std::max(duration, 0.0001f);
    bool backward = false;
    switch (loop) {
    case AnimationLoop::once: p = std::min(p, 1.0f); break;
    // Exactly 1 wraps to 0, so a loop shows its start rather than its end at that instant.
    case AnimationLoop::loop: p = p - std::floor(p); break;
    case AnimationLoop::pingPong: {
        // Folds p into a there-and-back cycle of length 2. With duration 10 and no delay, 13
        // seconds give p = 1.3, folded to 0.7 going backward; 24 seconds give 2.4, reduced to 0.4
        // going forward.
        float q = p - 2 * std::trunc(p / 2);
        if (q > 1) {
            q = 2 - q;
            backward = true;
        }
        p = q;
        break;
    }
    }
    // An overshooting curve is cut at the ends.
    const float f = std::min(std::max(easing(p), 0.0f), 1.0f);
    const float u = parameter(f, controlPoints);
    const vec3 at = position(u, controlPoints);

    const float s = float(CatmullRom::segmentCount(int64_t(controlPoints.size()), closed));
    // The direction is the difference between two points 0.02 segments either side of u. On an
    // open path the pair is clamped, so at u = 0 it spans only 0 to 0.02. On a closed path of 4
    // segments, u = 3.99 wraps ahead to 0.01.
    const float h = 0.02f;
    float ahead, behind;
    if (closed && s > 0) {
        // Around a loop the direction wraps.
        ahead = u + h > s ? u + h - s : u + h;
        behind = u - h < 0 ? u - h + s : u - h;
    } else {
        ahead = std::min(u + h, s);
        behind = std::max(u - h, 0.0f);
    }
    vec3 forward = position(ahead, controlPoints) - position(behind, controlPoints);
    // The difference points toward rising u, but on the way back of a ping-pong the entity travels
    // toward falling u.
    if (backward) forward = -forward;
    return Sample{at, forward};
}

std::vector<vec3> CameraPath::previewPoints(const World& world, int perSegment) const {
    std::vector<vec3> pts = controlPoints(world);
    if (pts.size() < 2) return pts;
    const int64_t count = int64_t(std::max(perSegment, 1)) * CatmullRom::segmentCount(int64_t(pts.size()), closed);
    std::vector<vec3> out;
    out.reserve(size_t(count) + 1);
    for (int64_t i = 0; i <= count; ++i) out.push_back(position(float(i) / float(perSegment), pts));
    return out;
}

void CameraPath::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(points, "points");
    c.encode(waypoints, "waypoints");
    c.encode(duration, "duration");
    c.encode(delay, "delay");
    c.encode(loop, "loop");
    c.encode(easing, "easing");
    c.encode(closed, "closed");
    c.encode(constantSpeed, "constantSpeed");
    c.encode(lookAtTarget, "lookAtTarget");
    c.encodeIfPresent(lookAtPoint, "lookAtPoint");
    c.encode(followTangent, "followTangent");
    c.encode(handheld, "handheld");
    c.encode(handheldRotation, "handheldRotation");
    c.encode(handheldSpeed, "handheldSpeed");
    c.encode(seed, "seed");
    c.encode(enabled, "enabled");
}

CameraPath CameraPath::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    // Fields are read over a default path, so time starts at 0 and baseRotation is unset after
    // every load.
    CameraPath p;
    readDefaulted(c, "points", p.points);
    readDefaulted(c, "waypoints", p.waypoints);
    readDefaulted(c, "duration", p.duration);
    readDefaulted(c, "delay", p.delay);
    readDefaulted(c, "loop", p.loop);
    readDefaulted(c, "easing", p.easing);
    readDefaulted(c, "closed", p.closed);
    readDefaulted(c, "constantSpeed", p.constantSpeed);
    readDefaulted(c, "lookAtTarget", p.lookAtTarget);
    if (std::optional<vec3> point = c.decodeIfPresent<vec3>("lookAtPoint")) p.lookAtPoint = point;
    readDefaulted(c, "followTangent", p.followTangent);
    readDefaulted(c, "handheld", p.handheld);
    readDefaulted(c, "handheldRotation", p.handheldRotation);
    readDefaulted(c, "handheldSpeed", p.handheldSpeed);
    readDefaulted(c, "seed", p.seed);
    readDefaulted(c, "enabled", p.enabled);
    return p;
}

void runCameraPaths(World& world) {
    assertMainThread("runCameraPaths");
    ComponentStore<CameraPath>* store = world.existingStore<CameraPath>();
    if (!store || store->count() == 0) return;
    const double dt = double(world.time.delta);
    std::vector<Entity>& entities = world.state<CameraPathFrame>().entities;
    world.beginIteration();
    // The entities are copied out first because the loop below calls world.add on the same store.
    entities.assign(store->entities().begin(), store->entities().end());
    world.endIteration();

    for (Entity e : entities) {
        const CameraPath* present = world.find<CameraPath>(e);
        if (!present || !present->enabled) continue;
        const Transform* transform = world.find<Transform>(e);
        if (!transform) continue;
        // The copy carries the clock and must be put back with world.add to take effect. Entities
        // skipped above keep their old time, so a disabled path pauses and later resumes where it
        // stopped.
        CameraPath path = *present;
        path.time += dt;
        const std::vector<vec3> pts = path.controlPoints(world);
        const std::optional<CameraPath::Sample> sample = path.sample(float(path.time), pts);
        if (!sample) {
            // The clock runs on without control points, so a path whose waypoints resolve later
            // starts partway along.
            world.add(path, e);
            continue;
        }

        vec3 position = sample->position;
        std::optional<Quat> aimed;
        if (std::optional<Entity> target = world.resolve(path.lookAtTarget))
            aimed = aimRotation(world.worldMatrix(*target)[3].xyz() - position);
        else if (path.lookAtPoint)
            aimed = aimRotation(*path.lookAtPoint - position);
        else if (path.followTangent)
            aimed = aimRotation(sample->forward);
        Quat rotation = transform->rotation;
        if (aimed) {
            rotation = *aimed;
        } else if (path.handheldRotation > 0) {
            // The Transform already holds last frame's shake. Turning around a rotation captured
            // once keeps the shakes from piling up into a drift.
            if (!path.baseRotation) path.baseRotation = transform->rotation;
            rotation = *path.baseRotation;
        }

        const uint64_t noiseSeed = AnimationNoise::seed(path.seed, e);
        const float tau = path.handheldSpeed * float(path.time);
        // The channels sit k steps apart on the noise line, as float products.
        const float step = 17.3f;
        // Each channel has its own offset and its own salt, so the shake axes do not move in step.
        auto channel = [&](int k, uint64_t salt) { return AnimationNoise::fractal(tau + step * float(k), noiseSeed ^ salt); };
        if (path.handheld > 0) {
            const vec3 n(channel(1, 0x9e37), channel(2, 0x13c6e), channel(3, 0x1daa5));
            // Uses the rotation before the aim shake below is added, so the offset follows the
            // steady camera axes.
            position = position + (rotation * n) * path.handheld;
        }
        if (path.handheldRotation > 0) {
            const vec3 angles = vec3(channel(4, 0x278dc), channel(5, 0x31713), channel(6, 0x3b54a)) *
                                path.handheldRotation;
            // Multiplying on the right turns the shake around the camera's own axes, and
            // normalizing removes rounding error from the product.
            rotation = (rotation * Quat::fromEulerDegrees(angles)).normalized();
        }

        // Settings from a file may give no number; the entity then stays put.
        if (isFinite(position) && finiteRotation(rotation)) {
            world.modifyInPlace<Transform>(e, [&](Transform& t) {
                t.position = position;
                t.rotation = rotation;
            });
        }
        // Saves the advanced clock and any captured base rotation, even when the Transform was
        // left alone.
        world.add(path, e);
    }
}

} // namespace quarn

#pragma once
#include "EngineAssets/Animation/AnimationTrack.h"
#include "EngineAssets/Animation/Easing.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"
#include "EngineScene/World/EntityRef.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quarn {

class World;

/// Moves its entity (usually a camera) along a Catmull-Rom spline through
/// `points` or through the world positions of `waypoints`, over `duration`
/// seconds after `delay`, optionally aiming and shaking like a handheld
/// camera. Fly-throughs and cut-scenes; timelines sample paths of their own.
struct CameraPath {
    static constexpr std::string_view componentName = "CameraPath";
    static FieldHintTable fieldHints();

    /// A point on the path and the direction of travel (not normalised).
    struct Sample {
        vec3 position;
        vec3 forward;
        bool operator==(const Sample&) const = default;
    };

    /// Parent-space control points, used when no waypoint resolves.
    std::vector<vec3> points{vec3(0, 2, 10), vec3(0, 2, 0)};
    /// Entities whose world positions form the path; override `points`.
    std::vector<EntityRef> waypoints;
    float duration = 10;
    float delay = 0;
    AnimationLoop loop = AnimationLoop::once;
    Easing easing = Easing::linear;
    /// Joins the last point to the first (three points or more).
    bool closed = false;
    /// Progress along the curve's length rather than its parameter.
    bool constantSpeed = true;
    EntityRef lookAtTarget;
    /// Aimed at when there is no look-at entity.
    std::optional<vec3> lookAtPoint;
    /// Aims along the travel when nothing else is aimed at.
    bool followTangent = false;
    /// Positional shake in metres, in the camera's own axes.
    float handheld = 0;
    /// Aim shake in degrees.
    float handheldRotation = 0;
    /// The shake's noise runs at this many times the path's time.
    float handheldSpeed = 1.5f;
    int64_t seed = 0;
    bool enabled = true;
    /// Runtime: seconds since the path started; not saved.
    double time = 0;
    /// Runtime: the rotation the aim shake turns around when nothing is
    /// aimed at, captured on first need; not saved.
    std::optional<Quat> baseRotation;

    CameraPath() = default;
    CameraPath(std::vector<vec3> points, std::vector<EntityRef> waypoints, float duration, float delay,
               AnimationLoop loop, Easing easing, bool closed, bool constantSpeed, EntityRef lookAtTarget,
               std::optional<vec3> lookAtPoint, bool followTangent, float handheld, float handheldRotation,
               float handheldSpeed, int64_t seed, bool enabled)
        : points(std::move(points)), waypoints(std::move(waypoints)), duration(duration), delay(delay), loop(loop),
          easing(easing), closed(closed), constantSpeed(constantSpeed), lookAtTarget(lookAtTarget),
          lookAtPoint(lookAtPoint), followTangent(followTangent), handheld(handheld),
          handheldRotation(handheldRotation), handheldSpeed(handheldSpeed), seed(seed), enabled(enabled) {}

    bool operator==(const CameraPath&) const = default;

    /// The world positions of the resolving waypoints, else `points`. Main thread.
    std::vector<vec3> controlPoints(const World& world) const;
    /// The spline point at parameter u (in segments) with the path's `closed`.
    vec3 position(float u, std::span<const vec3> controlPoints) const;
    /// The point and travel direction at `time` seconds since the start;
    /// none without control points.
    std::optional<Sample> sample(float time, std::span<const vec3> controlPoints) const;
    /// perSegment × segments + 1 points, uniform in the spline parameter, for
    /// drawing the path; fewer than two control points come back as they
    /// are. perSegment must be at least 1.
    std::vector<vec3> previewPoints(const World& world, int perSegment) const;

    /// The sixteen settings; "lookAtPoint" only when set. Every key optional.
    void encode(Encoder& encoder) const;
    static CameraPath decode(Decoder& decoder);

private:
    float parameter(float fraction, std::span<const vec3> controlPoints) const;
};

/// Advances every enabled camera path by the frame time and places its
/// entity; the body of "builtin.cameraPath". Main thread.
void runCameraPaths(World& world);

} // namespace quarn

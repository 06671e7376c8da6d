#pragma once
#include "EngineAssets/Timeline/Timeline.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/World/Entity.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

class World;

/// A camera track's pose at one time, in world space.
struct TimelineCameraPose {
    std::optional<vec3> position;
    std::optional<Quat> rotation;
    std::optional<float> fovDegrees;

    friend bool operator==(const TimelineCameraPose&, const TimelineCameraPose&) = default;
};

/// Turns a name from a timeline into an entity.
using TimelineResolver = std::function<std::optional<Entity>(const std::string&)>;

/// Applies the continuous tracks of a timeline to a world, and finds
/// entities by name. Main thread only.
namespace TimelineEvaluator {

/// An entity by its exact `Name` (spaces and tabs trimmed from the ends), or
/// by a "/"-separated path of names from a root (empty pieces dropped, the
/// pieces not trimmed); among equal matches the lowest slot index wins.
std::optional<Entity> find(std::string_view name, const World& world);

/// Camera tracks move their camera (the target, else the camera render
/// preparation picks) and set its field of view, clamped to 1...179
/// degrees; transform tracks move, turn and scale their target (else the
/// owner); with `fades`, the strongest fade sample goes onto the owner's
/// `ScreenFade` (black and 0 when a fade track had none). Muted tracks and
/// missing entities change nothing. Keys must be in time order.
void pose(const Timeline& timeline, float time, World& world, std::optional<Entity> owner,
          const TimelineResolver& resolve, bool fades);

/// The track's camera pose at the time: a position along the keys (and
/// their paths), a rotation aimed at a look-at entity or point or taken from
/// the keys' Euler angles, and a field of view. Aims need a position and
/// fail looking straight up or down. Keys must be in time order.
TimelineCameraPose cameraPose(const TimelineTrack& track, float time, const World* world,
                              const TimelineResolver& resolve);

/// The pose in the camera's parent space; unchanged for a root camera, and
/// the world position kept when the parent's inverse gives no finite one.
TimelineCameraPose localized(const TimelineCameraPose& pose, Entity camera, const World& world);

/// Degrees to radians the way the camera branch converts a field of view.
float fovRadians(float degrees);

} // namespace TimelineEvaluator

} // namespace quarn

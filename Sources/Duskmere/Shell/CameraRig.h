#pragma once
#include "Duskmere/GameData/Tuning.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/World/Entity.h"

#include <array>
#include <optional>

namespace quarn {
class World;
}

namespace duskmere {

/// The game's follow camera: owns the "Iso Camera" entity and moves it along
/// a fixed isometric direction after a smoothed focus point, with a smoothed
/// distance and a trauma-driven shake. It also answers which ground point
/// lies under a screen position and where a world point appears on screen,
/// from its own pose, so the answers agree with what the last update wrote.
/// Main thread only.
class CameraRig {
public:
    quarn::World& world;
    quarn::Entity entity;
    quarn::vec3 focus{0, 0, 0};
    float distance = 24;
    /// Shake strength, decaying over time.
    float trauma = 0;
    bool shakeEnabled = true;
    float shakeTime = 0;
    /// The camera position last written.
    quarn::vec3 eye{0, 0, 0};
    quarn::Quat rotation = quarn::Quat::identity;
    float fovY = 0.6108652f;

    static constexpr float nearPlane = 0.5f;
    static constexpr float farPlane = 200;

    /// Spawns the camera entity and applies the tuning.
    CameraRig(quarn::World& world, const Tuning& tuning);

    /// Field of view and orientation from the tuning's camera section.
    void apply(const Tuning& tuning);
    /// Moves the focus towards `target` (at once when snapping), the distance
    /// towards `distanceTarget` or the tuning's, decays the shake and writes
    /// the pose into the entity's transform.
    void update(const quarn::vec3& target, float dt, const Tuning& tuning,
                std::optional<float> distanceTarget = std::nullopt, bool snapNow = false);
    /// The point on the plane y = planeY under a screen position; none for a
    /// screen of 1 or less, a ray parallel to the plane or a plane behind.
    std::optional<quarn::vec3> groundPoint(std::array<float, 2> screen, std::array<float, 2> size,
                                           float planeY = 0) const;
    /// Where a world point appears on screen; none for a screen of 1 or
    /// less or a point behind the camera.
    std::optional<std::array<float, 2>> project(const quarn::vec3& point, std::array<float, 2> size) const;
};

} // namespace duskmere

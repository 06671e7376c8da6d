#pragma once
#include "EngineAssets/Animation/Easing.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"
#include "EngineScene/World/EntityRef.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

/// Where a camera is, where it looks (its local -Z) and, optionally, its
/// vertical field of view in radians.
struct CameraPose {
    vec3 position;
    Quat rotation;
    std::optional<float> fovY;

    CameraPose() = default;
    CameraPose(vec3 position, Quat rotation, std::optional<float> fovY = std::nullopt)
        : position(position), rotation(rotation), fovY(fovY) {}

    bool operator==(const CameraPose&) const = default;

    /// The unit direction the camera looks along.
    vec3 forward() const { return rotation * vec3(0, 0, -1); }
    /// The pose between a and b at weight t, which is not clamped: position
    /// lane by lane, rotation along the shorter arc, the field of view of
    /// whichever pose has one (interpolated when both have).
    static CameraPose blend(const CameraPose& a, const CameraPose& b, float t);
};

/// A rig's last pose and wall probe, for tools and debug drawing.
struct CameraRigProbe {
    CameraPose pose;
    vec3 start;
    vec3 end;
    std::optional<vec3> hit;
    float radius = 0;
    bool operator==(const CameraRigProbe&) const = default;
};

/// The smoothing state of one rig; never saved. Fresh: every number zero,
/// every flag false, every optional unset.
struct CameraRigRuntime {
    bool started = false;
    /// Degrees, kept within -180 … 180.
    float yaw = 0;
    float pitch = 0;
    float wantedYaw = 0;
    float wantedPitch = 0;
    float distance = 0;
    vec3 pivot{0, 0, 0};
    vec3 lastTarget{0, 0, 0};
    vec3 velocity{0, 0, 0};
    float idleTime = 0;
    bool recentering = false;
    float pull = 0;
    /// Radians, kept within 0 … 4π.
    float bobPhase = 0;
    vec3 focus{0, 0, 0};
    float lookAhead = 0;
    /// The rig entity's own pose, captured when the rig moves its own entity.
    std::optional<CameraPose> fixedPose;
    std::optional<CameraPose> pose;
    std::optional<vec3> probeHitPoint;

    bool operator==(const CameraRigRuntime&) const = default;
};

/// How a rig places its camera.
enum class CameraRigMode : uint8_t { thirdPerson, firstPerson, topDown, sideScroller, fixed };

/// The values a rig uses where its optional settings are unset.
struct CameraRigModeDefaults {
    float distance;
    float pitch;
    float minPitch;
    float maxPitch;
    vec3 positionDamping;
    vec2 rotationDamping;
    bool operator==(const CameraRigModeDefaults&) const = default;

    /// The mode's own values.
    static CameraRigModeDefaults of(CameraRigMode mode);
};

template <>
struct EnumText<CameraRigMode> : EnumTextFromCases<CameraRigMode> {
    static constexpr std::array<CameraRigMode, 5> allCases = {CameraRigMode::thirdPerson, CameraRigMode::firstPerson,
                                                              CameraRigMode::topDown, CameraRigMode::sideScroller,
                                                              CameraRigMode::fixed};
    static std::string_view name(CameraRigMode value);
};

/// Drives a camera in one of five modes; among the enabled rigs of a world
/// the one of highest priority is live. Settings are authored; the outputs
/// are written by the camera rig system at each evaluation; `runtime` is its
/// smoothing state. Angles in degrees, distances in metres, times in seconds.
struct CameraRig {
    static constexpr std::string_view componentName = "CameraRig";
    static FieldHintTable fieldHints();
    /// Registers the type with the component registry.
    static void registerType();

    CameraRigMode mode = CameraRigMode::thirdPerson;
    bool enabled = true;
    int64_t priority = 0;
    /// None: the rig entity itself.
    EntityRef target;
    /// World axes.
    vec3 targetOffset{0, 1.6f, 0};
    /// None: the rig's own camera, else the scene's active camera.
    EntityRef camera;
    std::optional<float> fieldOfView;
    float blendTime = 0.6f;
    Easing blendCurve = Easing::cubicInOut;
    std::optional<float> distance;
    float minDistance = 1;
    float maxDistance = 30;
    /// Camera axes (right, up, back).
    vec3 shoulderOffset{0.5f, 0.15f, 0};
    std::optional<float> yaw;
    std::optional<float> pitch;
    std::optional<float> minPitch;
    std::optional<float> maxPitch;
    bool autoRecenter = true;
    float recenterDelay = 1.5f;
    float recenterTime = 0.5f;
    float headBob = 0.04f;
    float headBobFrequency = 1.4f;
    bool rotateTarget = false;
    vec3 sideDirection{0, 0, 1};
    vec2 deadZone{1, 0.75f};
    float lookAhead = 2;
    float lookAheadTime = 0.6f;
    bool collision = true;
    float collisionRadius = 0.2f;
    uint32_t collisionMask = 0xFFFFFFFFu;
    float pullInTime = 0.04f;
    float easeOutTime = 0.5f;
    std::optional<vec3> positionDamping;
    std::optional<vec2> rotationDamping;
    bool inputEnabled = true;
    std::string orbitAction = "look";
    std::string zoomAction = "zoom";
    std::string recenterAction = "recenter";
    bool mouseOrbit = true;
    float orbitSpeed = 150;
    float mouseSensitivity = 0.2f;
    float zoomSpeed = 4;
    bool invertX = false;
    bool invertY = false;
    // Outputs.
    bool isLive = false;
    float blendWeight = 0;
    vec3 cameraPosition{0, 0, 0};
    vec3 probeStart{0, 0, 0};
    vec3 probeEnd{0, 0, 0};
    bool probeHit = false;

    CameraRigRuntime runtime;

    CameraRig() = default;
    explicit CameraRig(CameraRigMode mode, EntityRef target = {}, int64_t priority = 0, bool enabled = true)
        : mode(mode), enabled(enabled), priority(priority), target(target) {}

    bool operator==(const CameraRig&) const = default;

    float resolvedDistance() const;
    float resolvedPitch() const;
    float resolvedMinPitch() const;
    float resolvedMaxPitch() const;
    vec3 resolvedPositionDamping() const;
    vec2 resolvedRotationDamping() const;
    /// The pose of the last evaluation, none before the first.
    const std::optional<CameraPose>& currentPose() const { return runtime.pose; }
    /// A fresh runtime: the next evaluation starts the rig over. Settings and
    /// outputs stay.
    void restart() { runtime = CameraRigRuntime(); }

    /// Every setting and output; unset optional settings are left out. Every
    /// key optional when reading, a number that is not finite refused as
    /// missing; the runtime always starts fresh.
    void encode(Encoder& encoder) const;
    static CameraRig decode(Decoder& decoder);
};

} // namespace quarn

#pragma once
#include "EngineCore/Input/InputActions.h"
#include "EngineCore/Input/InputBindings.h"
#include "EnginePhysics/World/PhysicsTypes.h"
#include "EngineRendering/Animation/CameraRig.h"
#include "EngineScene/World/Entity.h"

#include <functional>
#include <unordered_map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

class Input;
class PhysicsWorld;
class World;

/// Drives a world's camera from its `CameraRig`s once per frame at late
/// update: evaluates every enabled rig, makes the enabled rig of highest
/// priority live, blends when the live rig changes and writes the pose into
/// the output camera. Found through the world (`cameraRigs`), never through
/// another world. Main thread only.
class CameraRigSystem {
public:
    static constexpr std::string_view systemName = "cameraRigs";

    /// One frame's input for one rig.
    struct Control {
        /// Degrees added to the wanted heading (x) and pitch (y).
        vec2 orbit{0, 0};
        /// Metres to move in.
        float zoom = 0;
        bool recenter = false;
    };

    /// The entities a wall probe looks through: the rig, the followed entity
    /// and the nearest character or ragdoll holding it, with their children.
    class IgnoreSet {
    public:
        IgnoreSet(Entity target, std::span<const Entity> extra, const World& world);
        bool contains(Entity entity, const World& world) const;

    private:
        std::vector<Entity> members_;
    };

    /// A sphere cast as the probe makes it: origin, radius, unit direction,
    /// length and filter.
    using SphereCaster = std::function<std::optional<RaycastHit>(const vec3&, float, const vec3&, float,
                                                                  const QueryFilter&)>;

    CameraRigSystem(World& world, const Input* input);

    /// The frame input for orbit, zoom and recenter; none: no rig gets input.
    /// The system does not own it.
    const Input* input = nullptr;

    static InputBindings defaultBindings();
    /// The system of this world, or null.
    static CameraRigSystem* system(World& world);

    void update();
    /// Makes the rig live at the next update, blending over `blendTime`
    /// (none: the rig's own) when it is not live already.
    bool activate(Entity rig, std::optional<float> blendTime = std::nullopt);
    void remove();

    const InputActions& actions() const { return actions_; }
    std::optional<Entity> liveRig() const { return liveRig_; }
    std::optional<Entity> outputCamera() const { return outputCamera_; }
    float blendWeight() const { return blendWeight_; }
    bool isBlending() const { return blend_.has_value(); }

    std::optional<Control> control(const CameraRig& rig, float dt) const;

    static std::optional<Entity> pickLive(std::span<const std::pair<Entity, CameraRig>> rigs);
    static std::optional<Entity> outputCamera(const CameraRig& rig, Entity entity, const World& world);
    /// Puts a world pose into a camera entity, through its parent's space;
    /// nothing when that gives a pose that is not finite.
    static void write(const CameraPose& pose, Entity camera, World& world);

    /// One frame of one rig: its runtime and outputs are rewritten and the
    /// pose it wants returned. Without physics there is no wall probe. A
    /// frame that would leave a value in the runtime that is not finite (a
    /// target or setting that is NaN or infinite) changes nothing and
    /// answers the last pose (none before the first), so the rig carries on
    /// from its last finite state at the first finite frame.
    static std::optional<CameraPose> evaluate(CameraRig& rig, Entity entity, World& world, float dt,
                                              const std::optional<Control>& control, const PhysicsWorld* physics,
                                              bool ownsOutput);
    /// The same with the wall probe's casts made by `cast` (none: no probe).
    static std::optional<CameraPose> evaluate(CameraRig& rig, Entity entity, World& world, float dt,
                                              const std::optional<Control>& control, const SphereCaster* cast,
                                              bool ownsOutput);
    /// Heading about +Y, then pitch (positive looks down), in degrees.
    static Quat rotation(float yaw, float pitch);
    /// The heading that looks along v's horizontal part; none when it has none.
    static std::optional<float> heading(const vec3& v);

    /// What the rig would show if evaluated afresh now; the world is not changed.
    static std::optional<CameraRigProbe> preview(Entity rig, World& world, const PhysicsWorld* physics);
    /// The rig's last pose and wall probe; none before its first evaluation.
    static std::optional<CameraRigProbe> probe(Entity rig, const World& world);

private:
    struct Blend {
        // The previously live rig (evaluated on during the blend), else a fixed pose.
        std::optional<Entity> fromRig;
        CameraPose fromPose;
        float elapsed = 0;
        float duration = 0;
        Easing curve;
    };

    bool worldAlive() const { return !worldToken_.expired(); }

    World* world_;
    std::weak_ptr<const char> worldToken_;
    InputActions actions_;
    std::optional<Entity> liveRig_;
    std::optional<Entity> outputCamera_;
    float blendWeight_ = 1;
    std::optional<Blend> blend_;
    std::optional<float> pendingBlendTime_;
    std::optional<CameraPose> lastOutput_;
    std::unordered_map<Entity, float> baseFov_;
    struct FrameRig {
        Entity entity;
        /// The pose its evaluation gave this frame; none when disabled.
        std::optional<CameraPose> pose;
    };
    std::vector<FrameRig> frameRigs_;
};

/// Adds the "cameraRigs" system at late update, or answers the one the world
/// has (taking `input` when one is given). Registers `CameraRig`.
CameraRigSystem& addCameraRigs(World& world, const Input* input = nullptr);
void removeCameraRigs(World& world);
/// The world's system, or null.
CameraRigSystem* cameraRigs(World& world);
/// The live rig as of the last update, else the rig that would be live now.
std::optional<Entity> liveCameraRig(World& world);
/// Through the world's system when it has one (with the blend time), else
/// only by priority.
bool activateCameraRig(World& world, Entity rig, std::optional<float> blendTime = std::nullopt);
/// Enables the rig and raises its priority above every other rig's
/// (saturating at the largest priority).
bool activateCameraRigPriority(World& world, Entity rig);

} // namespace quarn

/*
 * Places the camera from a smoothed focus point, a smoothed distance and fixed yaw and pitch
 * angles, and converts between screen and world positions. apply() sets the field of view and the
 * rotation, while update() computes the eye and writes both eye and rotation into the entity's
 * transform. The screen queries rebuild their matrices from those stored members rather than from
 * the entity.
 */
#include "Duskmere/Shell/CameraRig.h"

#include "Duskmere/World/DuskmereSpawned.h"
#include "Engine/ViewportProjection.h"
#include "EngineAssets/Components/Camera.h"
#include "EngineAudio/Components/AudioListener.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <cmath>

namespace duskmere {

using quarn::vec3;

namespace {

constexpr float degrees = 3.14159265358979f / 180.0f;

std::optional<quarn::ViewportProjection> projectionFor(const CameraRig& rig, std::array<float, 2> size) {
    // The negated comparisons also reject NaN sizes, and they keep the aspect ratio below from
    // dividing by zero.
    if (!(size[0] > 1) || !(size[1] > 1)) return std::nullopt;
    quarn::Mat4 view = quarn::Camera::viewMatrix(quarn::Mat4(rig.eye, rig.rotation, vec3(1)));
    quarn::Mat4 projection =
        quarn::Mat4::perspective(rig.fovY, size[0] / size[1], CameraRig::nearPlane, CameraRig::farPlane);
    return quarn::ViewportProjection(view, projection, false, size, 1);
}

} // namespace

CameraRig::CameraRig(quarn::World& world, const Tuning& tuning) : world(world) {
    entity = world.spawn(quarn::Name("Iso Camera"), quarn::Transform(vec3(0, 0, 0)),
                         quarn::Camera(tuning.camera.fovVerticalDeg * degrees, nearPlane, farPlane, false,
                                       quarn::vec4(0.1f, 0.1f, 0.12f, 1), true, "Looks/IsoLook.postfx"),
                         quarn::AudioListener(1, 343, 1, std::nullopt), DuskmereSpawned{});
    // Sets the rotation and field of view members; the entity's transform keeps its starting pose
    // until the first update().
    apply(tuning);
}

void CameraRig::apply(const Tuning& tuning) {
    fovY = tuning.camera.fovVerticalDeg * degrees;
    // The pitch is negated so that a positive angle looks down from above. This must match the
    // direction update() uses to place the eye, or the focus leaves the centre of the view. As
    // update() reads the angles straight from the tuning, changed angles need a call to apply() as
    // well.
    rotation = quarn::Quat(tuning.camera.yawDeg * degrees, vec3(0, 1, 0)) *
               quarn::Quat(-tuning.camera.pitchDeg * degrees, vec3(1, 0, 0));
    world.modifyInPlace<quarn::Camera>(entity, [&](quarn::Camera& camera) { camera.fovY = fovY; });
}

void CameraRig::update(const vec3& target, float dt, const Tuning& tuning, std::optional<float> distanceTarget,
                       bool snapNow) {
    const Tuning::CameraT& c = tuning.camera;
    // The exponential makes the smoothing independent of the frame rate: at a rate of 8 per second
    // a step of 0.1 s covers about 55% of the gap, the same as two steps of 0.05 s.
    const float k = snapNow ? 1.0f : 1.0f - std::exp(-c.followLerpPerS * dt);
    focus += (target - focus) * k;
    const float wanted = distanceTarget.value_or(c.distanceM);
    if (snapNow)
        distance = wanted;
    else
        distance += (wanted - distance) * (1.0f - std::exp(-3.0f * dt));

    trauma = std::fmax(trauma - dt * c.shake.decayPerS * 0.5f, 0.0f);
    shakeTime += dt;
    vec3 offset{0, 0, 0};
    if (trauma > 0 && shakeEnabled) {
        // Squaring makes small trauma fade softly: 0.5 gives an amplitude of 0.2, and 1 gives 0.8.
        // The differing frequencies and phases keep the axes from moving in step.
        const float a = trauma * trauma * 0.8f;
        const float t = shakeTime;
        offset = {a * std::sin(47 * t), 0.6f * a * std::sin(59 * t + 1), a * std::cos(53 * t + 2)};
    }
    const float y = c.yawDeg * degrees, p = c.pitchDeg * degrees;
    // With yaw 45, pitch 30 and distance 24 the eye sits about (14.7, 12, 14.7) from the focus.
    // The shake is added only here, so it never builds up in the focus.
    eye = focus + distance * vec3(std::sin(y) * std::cos(p), std::sin(p), std::cos(y) * std::cos(p)) + offset;
    world.modifyInPlace<quarn::Transform>(entity, [&](quarn::Transform& transform) {
        transform.position = eye;
        transform.rotation = rotation;
    });
}

std::optional<vec3> CameraRig::groundPoint(std::array<float, 2> screen, std::array<float, 2> size,
                                           float planeY) const {
    std::optional<quarn::ViewportProjection> projection = projectionFor(*this, size);
    if (!projection) return std::nullopt;
    quarn::Ray ray = projection->ray(screen);
    // A nearly level ray would divide by a value close to zero in the next step.
    if (!(std::fabs(ray.direction.y) > 0.0001f)) return std::nullopt;
    // From a height of 12 with a downward slope of -0.5, the plane at 0 is reached at t = 24. A
    // negative t means the plane lies behind the ray's origin.
    const float t = (planeY - ray.origin.y) / ray.direction.y;
    if (!(t > 0)) return std::nullopt;
    return ray.origin + ray.direction * t;
}

std::optional<std::array<float, 2>> CameraRig::project(const vec3& point, std::array<float, 2> size) const {
    std::optional<quarn::ViewportProjection> projection = projectionFor(*this, size);
    if (!projection) return std::nullopt;
    return projection->project(point);
}

} // namespace duskmere

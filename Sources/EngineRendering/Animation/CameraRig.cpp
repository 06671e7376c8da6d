/*
 * Covers the settings side of camera rigs: saving and loading, editor hints, per-mode fallbacks
 * and the blending of poses. encode and decode both walk visitRigFields, which pairs each key with
 * its member, and their visitors choose at compile time how to treat optional fields. The resolved
 * getters take the authored value or else the mode's default; those for distance and pitch also
 * clamp it, with the pitch getter relying on the two limit getters. The smoothing state in runtime
 * is left out of the walk, so a decoded rig starts fresh.
 */
#include "EngineRendering/Animation/CameraRig.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/Files/NonFiniteRefusals.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <type_traits>

namespace quarn {

namespace {
// Lets the coding visitors tell optional settings, which may be left out of a file, from plain
// ones, which are written each time.
template <class T> struct IsOptionalSetting : std::false_type {};
template <class T> struct IsOptionalSetting<std::optional<T>> : std::true_type {};

// Every coded field of a rig, by key, in key order: the one list that
// encoding and decoding share.
template <class Rig, class Visit> void visitRigFields(Rig& r, Visit&& v) {
    // Rig is deduced as const for encoding and mutable for decoding, so one list serves both. A
    // new member is neither saved nor loaded until it is added here, and changing a key string
    // makes files saved under the old key fall back to the default.
    v("mode", r.mode);
    v("enabled", r.enabled);
    v("priority", r.priority);
    v("target", r.target);
    v("targetOffset", r.targetOffset);
    v("camera", r.camera);
    v("fieldOfView", r.fieldOfView);
    v("blendTime", r.blendTime);
    v("blendCurve", r.blendCurve);
    v("distance", r.distance);
    v("minDistance", r.minDistance);
    v("maxDistance", r.maxDistance);
    v("shoulderOffset", r.shoulderOffset);
    v("yaw", r.yaw);
    v("pitch", r.pitch);
    v("minPitch", r.minPitch);
    v("maxPitch", r.maxPitch);
    v("autoRecenter", r.autoRecenter);
    v("recenterDelay", r.recenterDelay);
    v("recenterTime", r.recenterTime);
    v("headBob", r.headBob);
    v("headBobFrequency", r.headBobFrequency);
    v("rotateTarget", r.rotateTarget);
    v("sideDirection", r.sideDirection);
    v("deadZone", r.deadZone);
    v("lookAhead", r.lookAhead);
    v("lookAheadTime", r.lookAheadTime);
    v("collision", r.collision);
    v("collisionRadius", r.collisionRadius);
    v("collisionMask", r.collisionMask);
    v("pullInTime", r.pullInTime);
    v("easeOutTime", r.easeOutTime);
    v("positionDamping", r.positionDamping);
    v("rotationDamping", r.rotationDamping);
    v("inputEnabled", r.inputEnabled);
    v("orbitAction", r.orbitAction);
    v("zoomAction", r.zoomAction);
    v("recenterAction", r.recenterAction);
    v("mouseOrbit", r.mouseOrbit);
    v("orbitSpeed", r.orbitSpeed);
    v("mouseSensitivity", r.mouseSensitivity);
    v("zoomSpeed", r.zoomSpeed);
    v("invertX", r.invertX);
    v("invertY", r.invertY);
    // From here on the fields are outputs of the rig system. They are coded too, so a loaded rig
    // shows its saved values until the next evaluation overwrites them.
    v("isLive", r.isLive);
    v("blendWeight", r.blendWeight);
    v("cameraPosition", r.cameraPosition);
    v("probeStart", r.probeStart);
    v("probeEnd", r.probeEnd);
    v("probeHit", r.probeHit);
}

// Marks a field as an output: the editor shows it but does not offer it for editing, since the
// system would overwrite it.
FieldHints rigOutputHints(std::string tooltip) {
    return FieldHints{.readOnly = true, .tooltip = std::move(tooltip)};
}
} // namespace

CameraPose CameraPose::blend(const CameraPose& a, const CameraPose& b, float t) {
    CameraPose out;
    // A weight outside 0 to 1 extrapolates: t = 1.5 lands half the distance beyond b. Callers that
    // want to stop at b must limit t themselves.
    out.position = a.position + (b.position - a.position) * t;
    out.rotation = Quat::slerp(a.rotation, b.rotation, t).normalized();
    // With one side unset, the other's value holds for the whole blend, whatever t is. With both
    // set it is interpolated, so 1.0 and 2.0 at t = 0.25 give 1.25. With both unset it stays
    // unset, since b's empty value is copied.
    if (!a.fovY) out.fovY = b.fovY;
    else if (!b.fovY) out.fovY = a.fovY;
    else out.fovY = *a.fovY + (*b.fovY - *a.fovY) * t;
    return out;
}

// The braces fill the struct by position: distance, pitch, lowest pitch, highest pitch, position
// damping, rotation damping. Reordering the float members in the header would silently exchange
// their values here.
CameraRigModeDefaults CameraRigModeDefaults::of(CameraRigMode mode) {
    switch (mode) {
    case CameraRigMode::thirdPerson: return {4, 15, -35, 70, vec3(0.08f, 0.15f, 0.08f), vec2(0.06f, 0.06f)};
    case CameraRigMode::firstPerson: return {0, 0, -80, 80, vec3(0), vec2(0, 0)};
    // The one mode whose lowest pitch is above zero, so unless minPitch is authored the view
    // cannot rise to the horizon.
    case CameraRigMode::topDown: return {14, 60, 30, 89, vec3(0.15f), vec2(0.1f, 0.1f)};
    case CameraRigMode::sideScroller: return {10, 5, -30, 45, vec3(0.12f, 0.25f, 0.12f), vec2(0, 0)};
    case CameraRigMode::fixed: return {0, 0, -89, 89, vec3(0), vec2(0, 0)};
    }
    // Reached only by a value that is none of the enumerators, for instance one cast from an
    // integer. It gets the same numbers as fixed.
    return {0, 0, -89, 89, vec3(0), vec2(0, 0)};
}

std::string_view EnumText<CameraRigMode>::name(CameraRigMode value) {
    switch (value) {
    case CameraRigMode::thirdPerson: return "thirdPerson";
    case CameraRigMode::firstPerson: return "firstPerson";
    case CameraRigMode::topDown: return "topDown";
    case CameraRigMode::sideScroller: return "sideScroller";
    case CameraRigMode::fixed: return "fixed";
    }
    // A value outside the enumerators is named as the mode a default rig has, so the text written
    // is still a valid case.
    return "thirdPerson";
}

// These ranges are hints and decode does not enforce them. The resolved getters do their own
// clamping, so a distance or pitch from a file may lie outside the range given here.
FieldHintTable CameraRig::fieldHints() {
    return {
        {"mode", tipHints("thirdPerson, firstPerson, topDown, sideScroller or fixed (the rig entity's own pose)")},
        {"enabled", tipHints("Disabled rigs never go live")},
        {"priority", rangeHints(-1000, 1000, 1, "The enabled rig with the highest priority is live (ties: lowest entity)")},
        {"target", tipHints("What it follows (none: the rig entity itself)")},
        {"targetOffset", tipHints("The followed point above the target's origin (world space): shoulders, eyes")},
        {"camera", tipHints("The Camera it moves (none: its own, else the scene's active camera)")},
        {"fieldOfView", rangeHints(5, 150, 1, "Degrees (vertical); unset keeps the camera's")},
        {"blendTime", rangeHints(0, 10, 0.05, "Seconds to blend to this rig when it goes live (0: cut)")},
        {"blendCurve", tipHints("Easing of the blend")},
        {"distance", rangeHints(0, 200, 0.1, "From the followed point (unset: the mode's)")},
        {"minDistance", rangeHints(0, 200, 0.1, "Closest zoom")},
        {"maxDistance", rangeHints(0, 200, 0.1, "Farthest zoom")},
        {"shoulderOffset", tipHints("Third person: camera-space offset (right, up, back) of the camera and its aim")},
        {"yaw", rangeHints(-360, 360, 1, "Starting heading in degrees (0 looks along -Z); unset: behind the target")},
        {"pitch", rangeHints(-89, 89, 1, "Starting pitch in degrees, positive looks down (unset: the mode's)")},
        {"minPitch", rangeHints(-89, 89, 1, "Highest look up, degrees (negative is up)")},
        {"maxPitch", rangeHints(-89, 89, 1, "Lowest look down, degrees")},
        {"autoRecenter", tipHints("Swing back behind the moving target after recenterDelay without orbit input")},
        {"recenterDelay", rangeHints(0, 30, 0.1, "Seconds without orbit input before recentering")},
        {"recenterTime", rangeHints(0, 10, 0.05, "Smoothing time of the swing back (seconds)")},
        {"headBob", rangeHints(0, 0.5, 0.005, "First person: bob height in meters at a run (0: off)")},
        {"headBobFrequency", rangeHints(0, 5, 0.05, "First person: bobs per meter walked")},
        {"rotateTarget", tipHints("First person: turn the target to the camera's heading")},
        {"sideDirection", tipHints("Side scroller: from the target toward the camera")},
        {"deadZone", tipHints("Side scroller: half-size (horizontal, vertical) of the box the target moves in "
                              "without the camera following")},
        {"lookAhead", rangeHints(0, 20, 0.1, "Side scroller: meters the view leads in the direction of travel")},
        {"lookAheadTime", rangeHints(0, 5, 0.05, "Side scroller: smoothing time of the look-ahead")},
        {"collision", tipHints("Keep walls from coming between the target and the camera (sphere cast)")},
        {"collisionRadius", rangeHints(0, 2, 0.01, "Radius of the cast sphere")},
        {"collisionMask", tipHints("Layers that block the camera")},
        {"pullInTime", rangeHints(0, 2, 0.01, "Smoothing time when a wall pushes the camera in (small: fast)")},
        {"easeOutTime", rangeHints(0, 5, 0.05, "Smoothing time when the camera moves back out")},
        {"positionDamping",
         tipHints("Smoothing time per world axis (x, y, z) of the followed point, seconds; unset: the mode's")},
        {"rotationDamping", tipHints("Smoothing time of (yaw, pitch), seconds; unset: the mode's")},
        {"inputEnabled", tipHints("Orbit, zoom and recenter from input while live")},
        {"orbitAction", tipHints("Input vector action that orbits (default bindings: right stick)")},
        {"zoomAction", tipHints("Input axis action that zooms, positive in (default: d-pad up / down); the scroll "
                                "wheel zooms too")},
        {"recenterAction",
         tipHints("Input button action that recenters (default: right stick click, middle mouse)")},
        {"mouseOrbit", tipHints("Mouse motion orbits while the mouse is captured or the right button is held")},
        {"orbitSpeed", rangeHints(0, 1000, 5, "Degrees per second at full stick")},
        {"mouseSensitivity", rangeHints(0, 5, 0.01, "Degrees per point of mouse motion")},
        {"zoomSpeed", rangeHints(0, 100, 0.1, "Meters per second at full zoom axis")},
        {"isLive", rigOutputHints("Written by the system: this rig drives the camera")},
        {"blendWeight", rigOutputHints("Written by the system: how far the blend to this rig is (1: done)")},
        {"cameraPosition", rigOutputHints("Written by the system: this rig's camera position (before blending)")},
        {"probeStart",
         rigOutputHints("Written by the system: where the collision cast starts (the followed point)")},
        {"probeEnd", rigOutputHints("Written by the system: where the camera wants to be")},
        {"probeHit", rigOutputHints("Written by the system: a wall is between the target and probeEnd")},
    };
}

void CameraRig::registerType() { ComponentRegistry::registerTypes<CameraRig>(); }

// The two limits are sorted first, so minDistance 30 with maxDistance 1 means the same range as 1
// with 30. With the default limits, an unset third-person distance gives 4 and an authored 50
// gives 30.
float CameraRig::resolvedDistance() const {
    const float d = distance.value_or(CameraRigModeDefaults::of(mode).distance);
    const float low = std::min(minDistance, maxDistance);
    const float high = std::max(minDistance, maxDistance);
    if (d <= low) return low;
    if (high < d) return high;
    return d;
}

// Held within 89 degrees either way, just short of straight up or down, where heading loses its
// meaning.
float CameraRig::resolvedMinPitch() const {
    float m = minPitch.value_or(CameraRigModeDefaults::of(mode).minPitch);
    if (m <= -89) m = -89;
    if (m > 89) m = 89;
    return m;
}

// Never falls below the resolved lowest pitch. Unlike the distance limits, crossed values are not
// swapped: minPitch 40 with maxPitch 10 gives 40 for both, which pins the pitch to one angle. The
// lower bound of -89 also comes from that comparison.
float CameraRig::resolvedMaxPitch() const {
    float x = maxPitch.value_or(CameraRigModeDefaults::of(mode).maxPitch);
    if (x > 89) x = 89;
    const float low = resolvedMinPitch();
    return x <= low ? low : x;
}

// Because the upper limit is at least the lower one, the two clamps cannot contradict each other.
// A top-down rig with pitch 10 and unset limits resolves to 30.
float CameraRig::resolvedPitch() const {
    float p = pitch.value_or(CameraRigModeDefaults::of(mode).pitch);
    const float low = resolvedMinPitch();
    if (p <= low) p = low;
    const float high = resolvedMaxPitch();
    return high < p ? high : p;
}

// An authored vector replaces the mode's as a whole, so setting it for one axis means giving the
// other two as well. It is returned as authored, without clamping.
vec3 CameraRig::resolvedPositionDamping() const {
    return positionDamping.value_or(CameraRigModeDefaults::of(mode).positionDamping);
}

vec2 CameraRig::resolvedRotationDamping() const {
    return rotationDamping.value_or(CameraRigModeDefaults::of(mode).rotationDamping);
}

void CameraRig::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    visitRigFields(*this, [&]<class T>(const char* key, const T& value) {
        // An unset optional writes no key, so it is still unset after loading and keeps following
        // the mode: changing the mode later changes the resolved value with it.
        if constexpr (IsOptionalSetting<T>::value) c.encodeIfPresent(value, key);
        else c.encode(value, key);
    });
}

CameraRig CameraRig::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    // Starts from the defaults, so a missing key leaves its member as a new rig has it.
    CameraRig rig;
    // Numbers that are not finite are refused: the setting keeps its default.
    auto read = [&]<class T>(const char* key) {
        // The check is chosen by type at compile time: types that satisfy FiniteCoded take the
        // checked route, and the others, such as strings and flags, are read directly.
        if constexpr (FiniteCoded<T>) return decodeFiniteIfPresent<T>(decoder, c, key);
        else return c.decodeIfPresent<T>(key);
    };
    visitRigFields(rig, [&]<class T>(const char* key, T& value) {
        if constexpr (IsOptionalSetting<T>::value) {
            // Reads the type inside the optional, so an absent or refused value leaves the setting
            // unset and the mode's default applies. The type is spelled out because it cannot be
            // deduced from the key.
            if (auto found = read.template operator()<typename T::value_type>(key)) value = found;
        } else if (auto found = read.template operator()<T>(key)) {
            value = std::move(*found);
        }
    });
    return rig;
}

} // namespace quarn

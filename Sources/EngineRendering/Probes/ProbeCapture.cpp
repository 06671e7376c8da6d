/*
 * Small pure helpers that set up a probe capture: box corners, clear colour, sun shadows, far
 * plane and vector text.
 */
#include "EngineRendering/Probes/ProbeCapture.h"

#include "EngineCore/Text/FloatText.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace ProbeCapture {

std::array<vec3, 8> boxCorners(const LightProbeFrame& frame, const vec3& half) {
    std::array<vec3, 8> corners;
    for (int i = 0; i < 8; ++i) {
        const vec3 local{i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z};
        corners[size_t(i)] = frame.position + frame.rotation * local;
    }
    return corners;
}

// The encoding squeezes zero and up into 0 to 1, so 1 becomes 0.5 and 3 becomes 0.75.
std::array<float, 4> encodedClear(const vec4& c) {
    return {c.x / (1 + c.x), c.y / (1 + c.y), c.z / (1 + c.z), 0};
}

std::optional<DirectionalLight> shadowedSun(const std::optional<DirectionalLight>& sun, float intensity,
                                            const Bounds& focus) {
    if (!sun || !(intensity > 0)) return std::nullopt;
    // The floor of 1 keeps the shadow extent above zero when the focus bounds shrink to a point.
    const float r = std::max(length(focus.halfExtent), 1.0f);
    DirectionalLight light = *sun;
    light.shadowExtent = r;
    light.shadowCenter = focus.center;
    light.shadowDistance = std::max(light.shadowDistance, 2 * r);
    return light;
}

float irradianceFar(const vec3& half, const std::array<int64_t, 3>& counts) {
    vec3 cell;
    // A count of 0 is treated as 1 to avoid dividing by zero. Half extents of (6, 0, 8) have
    // length 10 and give a far plane of 80.
    for (int axis = 0; axis < 3; ++axis)
        cell[axis] = 2 * half[axis] / float(std::max<int64_t>(counts[size_t(axis)], 1));
    return std::max({8 * length(half), 4 * length(cell), 50.0f});
}

std::string vectorText(const vec3& v) {
    return "vec3(" + shortestFloatText(v.x) + ", " + shortestFloatText(v.y) + ", " + shortestFloatText(v.z) + ")";
}

} // namespace ProbeCapture

} // namespace quarn

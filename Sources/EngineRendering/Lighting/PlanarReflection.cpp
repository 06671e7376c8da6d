#include "EngineRendering/Lighting/PlanarReflection.h"

#include "EngineRendering/SceneRenderer/SceneUniforms.h"

#include <algorithm>
#include <cmath>

namespace quarn {

Mat4 ReflectionPlane::mirror() const {
    const float x = normal.x, y = normal.y, z = normal.z, d = offset;
    return {vec4{1 - 2 * x * x, -2 * x * y, -2 * x * z, 0}, vec4{-2 * x * y, 1 - 2 * y * y, -2 * y * z, 0},
            vec4{-2 * x * z, -2 * y * z, 1 - 2 * z * z, 0}, vec4{2 * d * x, 2 * d * y, 2 * d * z, 1}};
}

void ReflectionState::find(World&) {
    pass.reset();
    plane.reset();
    rendered = false;
    nextView = 0;
}

PixelSize ReflectionState::size(PixelSize target, float resolutionScale) {
    // Comparisons, so a NaN scale takes the smallest.
    const float s = resolutionScale > 1 ? 1.0f : resolutionScale >= 0.05f ? resolutionScale : 0.05f;
    auto side = [s](int64_t length) { return std::max<int64_t>(8, int64_t(std::round(s * float(length)))); };
    return {side(target.width), side(target.height)};
}

void FrameUniforms::setReflection(const ReflectionPass& pass) {
    const PlanarReflection& s = pass.settings;
    reflectionViewProj = pass.projection * pass.view;
    reflectionPlane = {pass.plane.normal.x, pass.plane.normal.y, pass.plane.normal.z, pass.plane.offset};
    const float strength = s.strength > 1 ? 1.0f : s.strength > 0 ? s.strength : 0.0f;
    reflectionParams = {strength, std::max(s.maxRoughness, 0.01f), std::max(s.blur, 0.0f), s.distortion};
    reflectionExtra = {std::max(s.tolerance, 0.0001f),
                       float(pass.size.height) / float(std::max<int64_t>(pass.size.width, 1)), 1, 0};
}

} // namespace quarn

#pragma once
#include "EngineCore/Math/Frustum.h"
#include "EngineRendering/Lighting/LightClusters.h"

#include <array>
#include <optional>
#include <vector>

namespace quarn {

/// Which shadow-casting spot and point lights get a shadow this frame.
namespace ShadowedLights {
/// Rewrites every light's shadow slot: the nearest and largest lights in
/// view win, spot and point slots counted apart.
void select(std::vector<PunctualLight>& lights, const vec3& eye, const std::optional<Frustum>& view,
            int64_t maxSpots, int64_t maxPoints);
} // namespace ShadowedLights

/// The matrices and depth constants of spot shadows and point-shadow faces.
namespace LocalLightShadows {

/// 80 degrees: the widest half angle a spot shadow covers.
inline constexpr float maxSpotAngle = 1.3962632f;

struct Face {
    vec3 forward;
    vec3 up;
};
inline constexpr std::array<Face, 6> faces{{{{1, 0, 0}, {0, 1, 0}},
                                            {{-1, 0, 0}, {0, 1, 0}},
                                            {{0, 1, 0}, {0, 0, -1}},
                                            {{0, -1, 0}, {0, 0, 1}},
                                            {{0, 0, 1}, {0, 1, 0}},
                                            {{0, 0, -1}, {0, 1, 0}}}};

/// Widens a tile's view so a 4-texel border stays free.
float borderScale(int64_t size);
float near(float range);
struct Depth {
    float a;
    float b;
};
/// Depth a + b / distance along a face's axis: 0 at the near plane, 1 at the far one.
Depth pointDepth(float range);
float pointTexelPerDistance(int64_t size);

struct Spot {
    Mat4 viewProjection;
    float texelPerDistance;
};
Spot spot(const PunctualLight& light, int64_t size);
Mat4 pointFace(const PunctualLight& light, int64_t face, int64_t size);

} // namespace LocalLightShadows

} // namespace quarn

#pragma once
#include "EngineAssets/Components/Lights.h"
#include "EngineCore/Math/Bounds.h"
#include "EngineRendering/Probes/LightProbeMath.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quarn {

/// The push constants of the lat-long pass.
struct ProbeEquirectConstants {
    int32_t width = 0;
    int32_t height = 0;
    int32_t faceSize = 0;
};
static_assert(sizeof(ProbeEquirectConstants) == 12);

/// The push constants of "probe_store": (width, height, first word, mode)
/// and a value; mode 1 stores coefficients, mode 0 an image level.
struct ProbeStoreConstants {
    std::array<int32_t, 4> info{0, 0, 0, 0};
    vec4 value{0, 0, 0, 0};
    bool operator==(const ProbeStoreConstants&) const = default;
};
static_assert(sizeof(ProbeStoreConstants) == 32 && offsetof(ProbeStoreConstants, value) == 16);

namespace ProbeCapture {

/// The quarter turn of the face projections.
inline constexpr float quarterTurn = 1.5707963f;
inline constexpr float irradianceNear = 0.02f;
inline constexpr int64_t prefilterSamples = 256;

/// frame.position + frame.rotation · (±h.x, ±h.y, ±h.z); corner i takes +x
/// for bit 0, +y for bit 1 and +z for bit 2.
std::array<vec3, 8> boxCorners(const LightProbeFrame& frame, const vec3& half);
/// A clear colour as capture faces hold it: c / (1 + c), alpha 0.
std::array<float, 4> encodedClear(const vec4& color);
/// The sun as the bake's shadows see it: fixed on the probes' focus bounds
/// (extent r, centre c, distance at least 2r, r = max(|half extent|, 1));
/// none without a sun or with a light of intensity 0 or less.
std::optional<DirectionalLight> shadowedSun(const std::optional<DirectionalLight>& sun, float intensity,
                                            const Bounds& focus);
/// The far plane of an irradiance capture: max(8 |h|, 4 |cell size|, 50).
float irradianceFar(const vec3& half, const std::array<int64_t, 3>& counts);
/// "vec3(2.0, 0.5, -1.0)".
std::string vectorText(const vec3& v);

} // namespace ProbeCapture

} // namespace quarn

#pragma once
#include "EngineAssets/Components/Lights.h"
#include "EngineCore/Math/Bounds.h"
#include "EngineRendering/Lighting/EnvironmentMath.h"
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

/// The push constants of "probe_sh": the lat-long image's width and height,
/// the block's first word and a zero, and the validity in value.x.
struct ProbeStoreConstants {
    std::array<int32_t, 4> info{0, 0, 0, 0};
    vec4 value{0, 0, 0, 0};
    bool operator==(const ProbeStoreConstants&) const = default;
};
static_assert(sizeof(ProbeStoreConstants) == 32 && offsetof(ProbeStoreConstants, value) == 16);

/// The push constants of "probe_prefilter": the filter's, then the first
/// word of the level in the probe buffer and of its source (-1: the source
/// is not stored by this dispatch).
struct ProbePrefilterConstants {
    PrefilterConstants filter;
    int32_t first = 0;
    int32_t sourceFirst = -1;
    bool operator==(const ProbePrefilterConstants&) const = default;
};
static_assert(sizeof(ProbePrefilterConstants) == 32 && offsetof(ProbePrefilterConstants, first) == 24);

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

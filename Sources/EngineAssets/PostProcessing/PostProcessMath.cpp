/*
 * Holds the arithmetic behind exposure, tone mapping, bloom sizes, depth of field and 8-bit sRGB
 * rounding. The functions keep no state, but some feed others: adaptationRate supplies the rate
 * for adapt, and depthOfFieldLens prepares the lens that circleOfConfusion evaluates per distance.
 * Many limits are written as comparisons that NaN fails, so that it lands on a usable value.
 */
#include "EngineAssets/PostProcessing/PostProcessMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quarn::PostProcessMath {

namespace {
// std::clamp would hand NaN back, so it is tested first.
float clamped(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }
double encode(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055; }
double decode(double s) { return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4); }
} // namespace

float exposureScale(float ev) { return std::exp2(ev); }

float ev(float scale) { return std::log2(scale); }

float luminance(vec3 rgb) { return 0.2126f * rgb.x + 0.7152f * rgb.y + 0.0722f * rgb.z; }

// An average luminance of 0.18 gives EV 0; one of 0.045, two stops darker, gives +2 before the
// limits.
float autoExposureEV(float averageLog2Luminance, float minEV, float maxEV) {
    // log2 of the middle grey 0.18.
    float v = -2.473931f - averageLog2Luminance;
    if (v <= minEV) v = minEV;
    if (maxEV < v) v = maxEV;
    return v;
}

float adaptationRate(float dt, float speed) {
    float t = (dt > 0 ? dt : 0) * (speed > 0 ? speed : 0);
    // An infinite time by a zero speed is no adaptation, not NaN.
    if (!(t > 0)) return 0;
    // Exponential approach, so two steps of `dt` cover the same share as one step twice as long,
    // whatever the frame rate.
    return 1 - std::exp(-t);
}

float adapt(float current, float target, float rate) {
    if (rate >= 1) return target;
    return current + (target - current) * rate;
}

vec3 neutral(vec3 c) {
    float m = std::min({c.x, c.y, c.z});
    // Both pieces meet at m = 0.08, where 0.08 - 6.25 · 0.0064 = 0.04, so the offset has no jump.
    float offset = m < 0.08f ? m - 6.25f * m * m : 0.04f;
    c = c - vec3(offset);
    float peak = std::max({c.x, c.y, c.z});
    if (peak < 0.76f) return c;
    // Continues smoothly from the threshold: a peak of 0.76 stays 0.76, a peak of 1 becomes 0.88,
    // and very large peaks approach 1.
    float newPeak = 1 - 0.0576f / (peak + 0.24f - 0.76f);
    c = c * (newPeak / peak);
    // The more the peak was compressed, the further the colour moves towards grey at the new peak,
    // so very bright colours lose saturation.
    float g = 1 - 1 / (0.15f * (peak - newPeak) + 1);
    return c + (vec3(newPeak) - c) * g;
}

// A matrix, a per-channel curve and a second matrix. The rows of both matrices sum to 1 within
// rounding, so greys stay grey. The curve dips just below 0 at black and tends to about 1.016,
// which is why tonemap clamps afterwards.
vec3 aces(vec3 c) {
    vec3 v{0.59719f * c.x + 0.35458f * c.y + 0.04823f * c.z, 0.07600f * c.x + 0.90834f * c.y + 0.01566f * c.z,
           0.02840f * c.x + 0.13383f * c.y + 0.83777f * c.z};
    auto curve = [](float x) { return (x * (x + 0.0245786f) - 0.000090537f) / (x * (0.983729f * x + 0.4329510f) + 0.238081f); };
    v = {curve(v.x), curve(v.y), curve(v.z)};
    return {1.60475f * v.x - 0.53108f * v.y - 0.07367f * v.z, -0.10208f * v.x + 1.10813f * v.y - 0.00605f * v.z,
            -0.00327f * v.x - 0.07276f * v.y + 1.07602f * v.z};
}

vec3 tonemap(vec3 rgb, PostProcessSettings::Tonemapper tonemapper) {
    auto positive = [](float x) { return x > 0 ? x : 0.0f; };
    // Negative and NaN channels become 0 before any curve, which also keeps the Reinhard divisors
    // at 1 or more.
    vec3 c{positive(rgb.x), positive(rgb.y), positive(rgb.z)};
    switch (tonemapper) {
    case PostProcessSettings::Tonemapper::none: break;
    case PostProcessSettings::Tonemapper::reinhard: c = {c.x / (c.x + 1), c.y / (c.y + 1), c.z / (c.z + 1)}; break;
    case PostProcessSettings::Tonemapper::neutral: c = neutral(c); break;
    case PostProcessSettings::Tonemapper::aces: c = aces(c); break;
    }
    auto unit = [](float x) { return x > 0 ? (x > 1 ? 1.0f : x) : 0.0f; };
    return {unit(c.x), unit(c.y), unit(c.z)};
}

std::vector<MipSize> bloomMipSizes(int width, int height, int maxLevels, int minSize) {
    std::vector<MipSize> out;
    if (maxLevels < 1) return out;
    // 64 bits, so halving INT_MAX rounds up without overflowing.
    int64_t w = width < 1 ? 1 : width;
    int64_t h = height < 1 ? 1 : height;
    const int levels = maxLevels < 32 ? maxLevels : 32;
    out.reserve(static_cast<size_t>(levels));
    while (true) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        // 5 x 3 with a `minSize` of 2 gives 3 x 2 and then stops, because 2 x 1 is too small.
        if (!out.empty() && std::min(w, h) < minSize) break;
        out.push_back({static_cast<int>(w), static_cast<int>(h)});
        if (static_cast<int>(out.size()) >= levels) break;
    }
    return out;
}

DepthOfFieldLens depthOfFieldLens(const PostProcessSettings& s) {
    // "Not above" tests, so NaN takes the fallback.
    float focal = s.focalLength > 2000 ? 2000 : s.focalLength;
    float f = focal > 1 ? focal / 1000 : 0.001f;
    DepthOfFieldLens lens;
    // Keeps the focus at least 1 cm beyond the focal length, so the divisor of `scale` stays above
    // 0.
    lens.focus = s.focusDistance > f + 0.01f ? s.focusDistance : f + 0.01f;
    lens.halfRange = 0.5f * (s.focusRange > 0 ? s.focusRange : 0);
    float n = s.aperture > 0.5f ? s.aperture : 0.5f;
    // A 50 mm lens (f = 0.05) at f/2 focused at 2 m gives 0.0025 / (1.95 · 2 · 0.024), about
    // 0.027.
    lens.scale = f * f / ((lens.focus - f) * n * sensorHeight);
    float blur = s.maxBlur > 0 ? (s.maxBlur > 10 ? 10 : s.maxBlur) : 0;
    lens.maxFraction = blur / 100;
    return lens;
}

float circleOfConfusion(float distance, const DepthOfFieldLens& lens) {
    // Limiting the distance avoids a division by zero up close and infinity over infinity far
    // away.
    float d = distance > 0.0001f ? (distance > 1000000 ? 1000000 : distance) : 0.0001f;
    float e = std::fabs(d - lens.focus) - lens.halfRange;
    e = e > 0 ? e : 0;
    float r = lens.scale * e / d;
    if (lens.maxFraction < r) r = lens.maxFraction;
    return d < lens.focus ? -r : r;
}

float depthOfFieldStep(float maxRadius) {
    // A radius of 24 pixels gives a step of 3; a radius of 8 would give 0.33 and is raised to 0.5.
    float step = maxRadius * maxRadius / 192;
    return step > 0.5f ? step : 0.5f;
}

std::array<float, 4> snappedToSRGB8(std::array<float, 4> linear) {
    std::array<float, 4> out{};
    for (int i = 0; i < 3; ++i) {
        // Rounding happens on the encoded value: linear 0.5 encodes to step 188, which decodes to
        // about 0.503.
        double step = std::round(encode(clamped(linear[i])) * 255.0);
        out[i] = static_cast<float>(decode(step / 255.0));
    }
    out[3] = static_cast<float>(std::round(clamped(linear[3]) * 255.0) / 255.0);
    return out;
}

} // namespace quarn::PostProcessMath

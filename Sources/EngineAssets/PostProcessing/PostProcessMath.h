#pragma once
#include "EngineAssets/PostProcessing/PostFX.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <vector>

namespace quarn {

/// The scalar formulas of the post-processing chain, and colour arithmetic
/// shared with the engine's frame. Everything but `bloomMipSizes` is plain
/// arithmetic that allocates nothing.
namespace PostProcessMath {

/// The middle grey automatic exposure maps the average luminance to.
inline constexpr float autoExposureKey = 0.18f;
/// Height of the simulated sensor, metres.
inline constexpr float sensorHeight = 0.024f;
/// Taps of the depth-of-field blur.
inline constexpr int depthOfFieldTaps = 96;

/// The thin-lens model depth of field blurs by.
struct DepthOfFieldLens {
    /// Focus distance, metres.
    float focus = 0;
    /// Half the depth of the sharp band around `focus`, metres.
    float halfRange = 0;
    /// Blur as a fraction of the frame height per metre of defocus over distance.
    float scale = 0;
    /// Largest blur radius as a fraction of the frame height.
    float maxFraction = 0;

    bool operator==(const DepthOfFieldLens&) const = default;
};

struct MipSize {
    int width = 0;
    int height = 0;

    bool operator==(const MipSize&) const = default;
};

/// 2 to the power `ev`.
float exposureScale(float ev);
/// The base-2 logarithm of `scale`.
float ev(float scale);
/// Rec. 709 luminance.
float luminance(vec3 rgb);
/// The EV that maps the average luminance to middle grey, raised to
/// `minEV` and then lowered to `maxEV` (so `maxEV` wins when they cross).
float autoExposureEV(float averageLog2Luminance, float minEV, float maxEV);
/// The share of the way to the target that adaptation covers in `dt`;
/// 0 when either argument is not above 0.
float adaptationRate(float dt, float speed);
/// `target` when `rate` is 1 or more, else `rate` of the way there.
float adapt(float current, float target, float rate);
/// The colour through the tone curve, each channel in 0...1.
vec3 tonemap(vec3 rgb, PostProcessSettings::Tonemapper tonemapper);
/// The neutral curve, unclamped.
vec3 neutral(vec3 rgb);
/// The fitted ACES curve, unclamped.
vec3 aces(vec3 rgb);
/// The sizes of the bloom chain: each level halves and rounds up, stopping
/// at `maxLevels` or once a level would fall below `minSize` (the first is
/// always kept). Never more than 32 levels, since a 1×1 level halves to
/// itself.
std::vector<MipSize> bloomMipSizes(int width, int height, int maxLevels, int minSize);
/// The lens of the settings, every input raised or lowered into a usable
/// range (NaN takes the fallback), so the result is always finite for
/// finite or missing inputs.
DepthOfFieldLens depthOfFieldLens(const PostProcessSettings& settings);
/// The signed blur radius at a distance, a fraction of the frame height:
/// negative nearer than the focus, 0 inside the sharp band.
float circleOfConfusion(float distance, const DepthOfFieldLens& lens);
/// The sample step of the blur for a largest radius in pixels.
float depthOfFieldStep(float maxRadius);

/// A linear RGBA colour as an 8-bit sRGB target stores it: each channel
/// clamped to 0...1, red, green and blue moved to the nearest of the 256
/// sRGB-encoded steps (given back in linear light), alpha to the nearest
/// 1/255. NaN counts as 0.
std::array<float, 4> snappedToSRGB8(std::array<float, 4> linear);

} // namespace PostProcessMath

} // namespace quarn

#pragma once
#include <array>

namespace quarn {

/// Colour arithmetic shared by post-processing and the engine's frame.
namespace PostProcessMath {

/// A linear RGBA colour as an 8-bit sRGB target stores it: each channel
/// clamped to 0...1, red, green and blue moved to the nearest of the 256
/// sRGB-encoded steps (given back in linear light), alpha to the nearest
/// 1/255. NaN counts as 0.
std::array<float, 4> snappedToSRGB8(std::array<float, 4> linear);

} // namespace PostProcessMath

} // namespace quarn

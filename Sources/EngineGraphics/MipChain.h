#pragma once
#include "EngineGraphics/TextureFormat.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace quarn {

/// Full mip chains built on the CPU, down to 1x1, and the level arithmetic.
namespace MipChain {

/// The levels of a full chain: the bit length of max(width, height). A side
/// below 1 stops the program.
int64_t levelCount(int64_t width, int64_t height);

/// Size of `level` (>= 0): (max(1, width >> level), max(1, height >> level)).
std::pair<int64_t, int64_t> size(int64_t width, int64_t height, int64_t level);

/// RGBA8 pixels (exactly width x height x 4 bytes, else the program stops)
/// to the full chain of RGBA8 levels. With `srgb` the colour channels are
/// averaged in linear light; alpha is always averaged as stored.
std::vector<TextureMipLevel> generate(std::span<const uint8_t> pixels, int64_t width, int64_t height, bool srgb);

/// Float RGBA pixels (4 per texel) to level 0 alone or the full chain, every
/// level stored as little-endian half floats (8 bytes per texel). Each level
/// is averaged from the previous level's floats, so rounding to half does
/// not accumulate.
std::vector<TextureMipLevel> generateFloat(std::span<const float> pixels, int64_t width, int64_t height,
                                           bool generateMipmaps = true);

} // namespace MipChain

/// Single to half precision, round to nearest with ties to even.
namespace Half {

/// The binary16 bit pattern of a float; NaN becomes a quiet NaN (0x7E00)
/// with the sign, magnitudes of 65520 and above become infinity.
uint16_t bits(float value);

/// The float a binary16 bit pattern stands for, exactly (every half is a
/// float); NaN patterns give a quiet NaN with the sign.
float value(uint16_t bits);

/// Two bytes per float, the low byte of `bits` first.
std::vector<uint8_t> encode(std::span<const float> values);

} // namespace Half

} // namespace quarn

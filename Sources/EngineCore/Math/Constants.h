#pragma once
#include <bit>
#include <cstdint>

namespace quarn {

/// π as the engine's float: 3.1415925 (bits 0x40490FDA, rounded towards
/// zero), which angle conversions use so that they repeat exactly.
inline constexpr float pi = std::bit_cast<float>(uint32_t(0x40490FDAu));

} // namespace quarn

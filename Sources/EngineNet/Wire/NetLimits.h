#pragma once
#include <cstddef>

namespace quarn::NetLimits {

/// The largest datagram any part of the layer sends.
inline constexpr std::size_t maxDatagramSize = 1200;

} // namespace quarn::NetLimits

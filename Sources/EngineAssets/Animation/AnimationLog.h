#pragma once
#include <string>
#include <string_view>

namespace quarn {

/// Logs a warning in the "animation" category the first time `key` is met
/// in this process; later calls with the same key stay silent. Names from
/// data must already be escaped (`loggable`) in `message`. The set of keys
/// remembered is bounded, so hostile data cannot grow it without end: past
/// the bound new keys warn every time.
void animationWarningOnce(std::string_view key, const std::string& message);

} // namespace quarn

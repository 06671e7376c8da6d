#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quarn {

/// Outside text made safe to echo into a log line: control bytes, DEL and
/// the backslash become "\xNN" (so the result can't start a new line, drive a
/// terminal or fake an escape), and the result is cut at the first
/// character that starts past `limit` bytes, with "..." appended.
std::string loggable(std::string_view value, size_t limit = 200);

} // namespace quarn

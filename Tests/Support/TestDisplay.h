#pragma once
#include <string>

namespace quarn::test {

/// Starts a private X server (Xvfb) once per test process, points DISPLAY at
/// it and makes SDL use X11, so that a missing server fails loudly instead of
/// falling back to a driver without windows; the display has no session bus.
/// The server ends with the process. Returns the display name, or throws
/// when Xvfb cannot start.
const std::string& startTestDisplay();

} // namespace quarn::test

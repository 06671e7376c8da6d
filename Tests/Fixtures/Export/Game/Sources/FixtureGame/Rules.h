#pragma once
// Included by the package's form, "<Target>/<File>.h", from Sources.
#include <string>

namespace fixture {

inline std::string gameName() { return "Fixture Game"; }

} // namespace fixture

#pragma once
#include <string>

namespace quarn {

/// The shortest text that reads back as the same float, with ".0" on
/// integral values ("2.0", "-0.5", "30000.0", "1e+20"); "inf", "-inf", "nan".
/// Messages that quote numbers use it, so they read the same everywhere.
std::string shortestFloatText(float value);

} // namespace quarn

#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

/// The shortest text that reads back as the same float, with ".0" on
/// integral values ("2.0", "-0.5", "30000.0", "1e+20"); "inf", "-inf", "nan".
/// Messages that quote numbers use it, so they read the same everywhere.
std::string shortestFloatText(float value);
/// The same for a double: "5.0", "0.25", "1e+300".
std::string shortestDoubleText(double value);

/// The whole text read as a double in the POSIX strtod syntax of the C
/// locale (hex floats, "inf", "infinity" and "nan" included), whatever the
/// process locale; none when it has leading white space or anything is left
/// over.
std::optional<double> parsePOSIXDouble(std::string_view text);

/// printf's text under the C numeric locale, whatever the process locale
/// says about decimal points; empty when the format fails.
std::string posixFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace quarn

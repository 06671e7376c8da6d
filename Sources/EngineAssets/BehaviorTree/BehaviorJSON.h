#pragma once
#include "EngineCore/Math/Vector.h"
#include "EngineScene/JSON/JSONValue.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one set of readings of behaviour-tree parameter values, so that a value
// means the same to validation, the runtime and editing tools.
namespace quarn::BehaviorJSON {

/// A number text: tabs and space separators trimmed at both ends (line
/// breaks are not), then one whole C-locale floating-point literal (hex,
/// "inf" and "nan" included) with nothing left over.
std::optional<double> numberText(std::string_view text);

/// An integer or a double as its value; a string by its number text.
std::optional<double> number(const JSONValue& value);
/// A Boolean; an integer is true unless 0; a string whose lowercase (not
/// trimmed) is "true", "yes", "on", "1", "false", "no", "off" or "0".
std::optional<bool> boolean(const JSONValue& value);
std::optional<std::string> string(const JSONValue& value);
/// An array of exactly three numbers (strings by their number text),
/// narrowed to floats. A lane that is not finite as a float refuses the
/// whole vector: no position or offset lies at infinity.
std::optional<vec3> vector(const JSONValue& value);
/// An array of vectors; one refused element refuses the list.
std::optional<std::vector<vec3>> points(const JSONValue& value);
/// The array of the three lanes widened to doubles.
JSONValue vectorValue(vec3 value);

/// The value of a text a user typed: null, an integer, a double, a
/// Boolean, a bracketed JSON value, three comma-separated numbers, or else
/// the trimmed text as a string.
JSONValue parse(std::string_view text);
/// The one-line text shown for a value, which `parse` reads back for
/// numbers, Booleans, vectors and point lists.
std::string text(const JSONValue& value);

} // namespace quarn::BehaviorJSON

#pragma once
#include "EngineScene/JSON/JSONValue.h"

#include <optional>
#include <string>

namespace quarn {

/// Writes JSONValue trees as text. Keys come out sorted (objects keep them
/// sorted), slashes are not escaped, text other than quotes, backslashes and
/// control characters is written as it is, and numbers take their shortest
/// form that reads back to the same value.
namespace JSONWriter {

struct Options {
    /// One member or element per line, two spaces per level, and a space on
    /// both sides of each key's colon; empty arrays and objects stay "[]"
    /// and "{}". Otherwise compact, without any whitespace.
    bool pretty = false;
    /// Non-finite doubles as the strings "inf", "-inf" and "nan". Without it
    /// a tree holding one cannot be written.
    bool nonFiniteAsStrings = true;
};

/// The text of the value; none only when a non-finite double meets
/// `nonFiniteAsStrings == false`. An `entity` is written as the object
/// {"$entity": [index, generation]}.
std::optional<std::string> write(const JSONValue& value, const Options& options);

/// Pretty text with non-finite doubles as strings; never fails.
std::string pretty(const JSONValue& value);
/// Compact text with non-finite doubles as strings; never fails.
std::string compact(const JSONValue& value);

} // namespace JSONWriter

} // namespace quarn

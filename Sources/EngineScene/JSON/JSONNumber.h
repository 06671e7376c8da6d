#pragma once
#include "EngineScene/JSON/JSONValue.h"

#include <optional>
#include <string>
#include <string_view>

// Number rules shared by the parser, the writer and the tree encoder, so a
// number reads the same whether it came through text or straight from a value.
namespace quarn::json {

/// The double that the float's shortest decimal text reads as (0.1f gives 0.1).
double doubleFromFloat(float value);

/// The exact integer a number text with a fraction or exponent stands for,
/// when it has one that fits a signed 64-bit integer ("2.50e1" gives 25).
std::optional<int64_t> exactInteger(std::string_view text);

/// The value of a number text that follows the JSON grammar: `int` when it
/// is written without fraction and exponent and fits, or when it is integral
/// and strictly inside the signed 64-bit range; else `double` (an unsigned
/// integer above that range keeps its exact value). None when the text reads
/// as an infinity.
std::optional<JSONValue> numberValue(std::string_view text, bool hasFractionOrExponent);

/// The value of a decimal number given as its significant digits (at most
/// 15 of them, without leading zeros), its decimal exponent and its sign,
/// when that needs no general conversion; else none.
std::optional<JSONValue> quickNumberValue(uint64_t mantissa, int exponent, bool negative);

/// The value a finite or non-finite double becomes after a trip through
/// text: integral values inside the signed 64-bit range become `int`.
JSONValue valueOfDouble(double value);

/// Appends the shortest text that reads back as the same double.
void appendDouble(std::string& out, double value);

} // namespace quarn::json

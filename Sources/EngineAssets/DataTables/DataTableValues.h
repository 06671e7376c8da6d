#pragma once
#include "EngineAssets/DataTables/DataTable.h"
#include "EngineCore/Math/Vector.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

/// The one set of rules by which tables read, check, default, render and
/// sort cells. Colours are red, green, blue, alpha in x, y, z, w; UI layout
/// themes read their colour texts through `color` too.
namespace DataTableValues {

/// An integer, or a finite double. Inline: lookups ask it for every cell.
inline std::optional<double> number(const JSONValue& value) {
    if (const int64_t* i = value.asInt()) return double(*i);
    if (const JSONValue::Double* d = value.asDouble())
        if (std::isfinite(d->value)) return d->value;
    return std::nullopt;
}
std::optional<bool> boolean(const JSONValue& value);
std::optional<std::string> string(const JSONValue& value);
/// "#" and 3, 6 or 8 hex digits (trimmed), or a list of 3 or 4 finite
/// numbers taken unchanged.
std::optional<vec4> color(const JSONValue& value);
/// "#RRGGBB", with "AA" after it when alpha is not 255. A NaN channel is 0.
std::string hex(const vec4& color);
/// Integral values below 1e15 as plain integers, else the shortest text.
std::string format(double value);
/// How a cell is shown.
std::string text(const JSONValue& value, DataTableColumnType type);
/// How a value is named in messages.
std::string describe(const JSONValue& value);
/// Why the value does not fit the column; none when it fits.
std::optional<std::string> problem(const JSONValue& value, const DataTableColumn& column);
/// Whether `problem` finds nothing, without making its message.
bool fits(const JSONValue& value, const DataTableColumn& column);
/// The cell value for typed text; in strict mode none when it does not fit.
std::optional<JSONValue> parse(std::string_view text, const DataTableColumn& column, bool strict);

} // namespace DataTableValues

} // namespace quarn

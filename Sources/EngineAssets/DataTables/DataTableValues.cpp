/*
 * Reads, checks, defaults, shows and sorts table cells held as JSON values. Typed text enters
 * through parse, which turns it into a value of the column's type or keeps it as text; problem
 * then decides whether a value suits a column and says why not. Reading a cell and choosing a
 * column's default both lean on that verdict, so a cell that does not fit is replaced by the
 * default when it is used, while displayText still shows it as stored. Sorting works on the values
 * so replaced. The functions share no state and need no order of calls.
 */
#include "EngineAssets/DataTables/DataTableValues.h"

#include "EngineCore/Text/FloatText.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

namespace quarn {

namespace {

int hexNibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Capping at 1 before scaling keeps the result within 0 to 255, infinity included. Halves round
// away from zero: 0.5 gives 127.5 and so 128.
int channelByte(float channel) {
    if (!(channel > 0)) return 0; // NaN too
    return int(std::lround(double(std::min(channel, 1.0f)) * 255.0));
}

// "#" and 3, 6 or 8 hex digits, trimmed.
std::optional<vec4> colorFromText(std::string_view text) {
    std::string_view trimmed = utf8::trimmingHorizontalWhiteSpace(text);
    if (trimmed.empty() || trimmed.front() != '#') return std::nullopt;
    std::string_view given = trimmed.substr(1);
    // Backing for the short form: given is pointed at this buffer below, so it has to live as long
    // as given is read. "#F80" becomes "FF8800" here.
    char doubled[6];
    if (given.size() == 3) {
        for (int i = 0; i < 3; ++i) doubled[2 * i] = doubled[2 * i + 1] = given[std::size_t(i)];
        given = std::string_view(doubled, 6);
    }
    if (given.size() != 6 && given.size() != 8) return std::nullopt;
    // Alpha starts opaque because six digits fill just the first three entries; eight digits
    // overwrite the fourth as well.
    uint32_t bytes[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < given.size(); i += 2) {
        int high = hexNibble(given[i]), low = hexNibble(given[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i / 2] = uint32_t(high * 16 + low);
    }
    return vec4(float(bytes[0]) / 255.0f, float(bytes[1]) / 255.0f, float(bytes[2]) / 255.0f,
                float(bytes[3]) / 255.0f);
}

// Integral with magnitude below 1e15: the integer it is.
std::optional<int64_t> smallInteger(double value) {
    // Below 1e15 a double holds integers exactly, so the cast loses nothing and cannot overflow.
    // 42.0 gives 42, negative zero gives 0, and 1e15 itself gives none.
    if (std::isfinite(value) && std::fabs(value) < 1e15 && value == std::trunc(value)) return int64_t(value);
    return std::nullopt;
}

// Up to 15 decimal digits with an optional minus: the integer the general
// number reading would give, without it (an import is mostly such cells).
std::optional<int64_t> plainInteger(std::string_view text) {
    std::size_t start = !text.empty() && text.front() == '-' ? 1 : 0;
    // Fifteen digits reach 999999999999999 at most, which stays under the limit of smallInteger,
    // so both ways of reading give the same integer, and value cannot overflow below. An empty
    // text or a lone minus has no digits and is refused.
    if (text.size() == start || text.size() - start > 15) return std::nullopt;
    int64_t value = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return start ? -value : value;
}

// The bool a word names, for texts of ASCII alone; other texts go through
// the full case mapping.
std::optional<bool> asciiBoolWord(std::string_view text) {
    char lower[6];
    // The longest word, "false", has five letters, so a longer text can match nothing; leaving
    // here also keeps the loop within the buffer.
    if (text.size() > sizeof lower) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i)
        lower[i] = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
    std::string_view word(lower, text.size());
    if (word == "true" || word == "yes" || word == "1" || word == "on") return true;
    if (word == "false" || word == "no" || word == "0" || word == "off") return false;
    return std::nullopt;
}

} // namespace

namespace DataTableValues {

std::optional<bool> boolean(const JSONValue& value) {
    if (const bool* b = value.asBool()) return *b;
    return std::nullopt;
}

std::optional<std::string> string(const JSONValue& value) {
    if (const std::string* s = value.asString()) return *s;
    return std::nullopt;
}

std::optional<vec4> color(const JSONValue& value) {
    if (const JSONArray* list = value.asArray()) {
        // A list of three leaves alpha at the 1 set below. The numbers are channel values with 1
        // as full strength, not bytes, and are not clamped here: [2, 0, 0] is a colour, and hex
        // later shows it as #FF0000.
        if (list->size() != 3 && list->size() != 4) return std::nullopt;
        vec4 c(0, 0, 0, 1);
        for (std::size_t i = 0; i < list->size(); ++i) {
            auto n = number((*list)[i]);
            if (!n) return std::nullopt;
            c[int(i)] = float(*n);
        }
        return c;
    }
    const std::string* text = value.asString();
    return text ? colorFromText(*text) : std::nullopt;
}

std::string hex(const vec4& color) {
    constexpr char digits[] = "0123456789ABCDEF";
    int alpha = channelByte(color.w);
    std::string out = "#";
    for (int byte : {channelByte(color.x), channelByte(color.y), channelByte(color.z), alpha}) {
        if (out.size() == 7 && alpha == 255) break;
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// Integers come first so that 3.0 reads "3"; what is left is non-finite, fractional or at least
// 1e15 in size. 0.1 gives "0.1" and 1e15 gives "1e+15".
std::string format(double value) {
    if (auto integer = smallInteger(value)) return std::to_string(*integer);
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

// The type matters for lists alone: in a colour column one that reads as a colour is shown as hex,
// any other list as JSON. Null, objects and entities show as an empty text, and so does a list the
// writer refuses.
std::string text(const JSONValue& value, DataTableColumnType type) {
    switch (value.kind()) {
    case JSONValue::Kind::bool_: return *value.asBool() ? "true" : "false";
    case JSONValue::Kind::int_: return std::to_string(*value.asInt());
    case JSONValue::Kind::double_: return format(value.asDouble()->value);
    case JSONValue::Kind::string: return *value.asString();
    case JSONValue::Kind::array:
        if (type == DataTableColumnType::color)
            if (auto c = color(value)) return hex(*c);
        return JSONWriter::write(value, {}).value_or("");
    default: return "";
    }
}

std::string describe(const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::bool_:
    case JSONValue::Kind::int_:
    case JSONValue::Kind::double_: return text(value, DataTableColumnType::number);
    case JSONValue::Kind::string: return "text '" + *value.asString() + "'";
    case JSONValue::Kind::array: return "a list";
    case JSONValue::Kind::object:
    case JSONValue::Kind::entity: return "an object";
    case JSONValue::Kind::null: return "nothing";
    }
    return "";
}

// Number cells are tested here directly because a failing one would make problem build a message.
// The bounds must be judged exactly as in problem, or the two would disagree about the same cell.
bool fits(const JSONValue& value, const DataTableColumn& column) {
    if (column.type != DataTableColumnType::number) return !problem(value, column);
    std::optional<double> n = number(value);
    return n && !(column.min && *n < *column.min) && !(column.max && *n > *column.max);
}

std::optional<std::string> problem(const JSONValue& value, const DataTableColumn& column) {
    switch (column.type) {
    case DataTableColumnType::number: {
        auto n = number(value);
        if (!n) return "expected a number, got " + describe(value);
        // Both bounds are inclusive: with a maximum of 10, 10 fits and 10.5 gives "10.5 is above
        // the maximum 10".
        if (column.min && *n < *column.min) return format(*n) + " is below the minimum " + format(*column.min);
        if (column.max && *n > *column.max) return format(*n) + " is above the maximum " + format(*column.max);
        return std::nullopt;
    }
    case DataTableColumnType::bool_:
        if (value.isBool()) return std::nullopt;
        return "expected true or false, got " + describe(value);
    case DataTableColumnType::color:
        if (color(value)) return std::nullopt;
        return "expected a color (\"#RRGGBB\" or [r,g,b,a]), got " + describe(value);
    case DataTableColumnType::choice: {
        const std::string* s = value.asString();
        if (!s) return "expected one of the options, got " + describe(value);
        // Canonical equality lets an accented letter match whether it is stored composed or as a
        // letter and a mark; letter case still counts. With no options no string fits.
        for (const std::string& option : column.options)
            if (utf8::canonicallyEqual(option, *s)) return std::nullopt;
        std::string joined;
        for (std::size_t i = 0; i < column.options.size(); ++i) joined += (i ? ", " : "") + column.options[i];
        return "'" + *s + "' is not one of " + joined;
    }
    case DataTableColumnType::text:
    case DataTableColumnType::asset:
    case DataTableColumnType::row:
        if (value.isString()) return std::nullopt;
        return "expected text, got " + describe(value);
    }
    return std::nullopt;
}

// Text that cannot be read as a number, bool or colour is kept as a string just as given,
// untrimmed, so nothing typed is lost and problem can name it. "abc" in a number column gives the
// string "abc"; strict mode then answers none.
std::optional<JSONValue> parse(std::string_view given, const DataTableColumn& column, bool strict) {
    std::string_view t = utf8::trimmingHorizontalWhiteSpace(given);
    JSONValue result;
    switch (column.type) {
    case DataTableColumnType::number: {
        if (auto integer = plainInteger(t)) {
            result = JSONValue(*integer);
            break;
        }
        auto n = parsePOSIXDouble(t);
        if (n && std::isfinite(*n)) {
            if (auto integer = smallInteger(*n)) result = JSONValue(*integer);
            else result = JSONValue(*n);
        } else {
            result = JSONValue(given);
        }
        break;
    }
    case DataTableColumnType::text: result = JSONValue(given); break;
    case DataTableColumnType::bool_: {
        if (utf8::isASCII(t)) {
            std::optional<bool> word = asciiBoolWord(t);
            result = word ? JSONValue(*word) : JSONValue(given);
            break;
        }
        std::string lower = utf8::lowercased(t);
        if (lower == "true" || lower == "yes" || lower == "1" || lower == "on") result = JSONValue(true);
        else if (lower == "false" || lower == "no" || lower == "0" || lower == "off") result = JSONValue(false);
        else result = JSONValue(given);
        break;
    }
    case DataTableColumnType::color:
        // Colours are stored in the one form hex makes: "#f80" and "f80" both become "#FF8800".
        // The second try adds a missing "#"; a text that already had one then starts with two and
        // fails again, as "#" is no hex digit.
        if (auto c = colorFromText(t)) result = JSONValue(hex(*c));
        else if (auto hashed = colorFromText("#" + std::string(t))) result = JSONValue(hex(*hashed));
        else result = JSONValue(given);
        break;
    case DataTableColumnType::choice:
    case DataTableColumnType::asset:
    case DataTableColumnType::row: result = JSONValue(t); break;
    }
    // Checking the finished value also catches what parsed well but breaks a rule of the column,
    // such as a number beyond its maximum. Without strict that value is returned as it is.
    if (strict && problem(result, column)) return std::nullopt;
    return result;
}

} // namespace DataTableValues

// MARK: Table values

JSONValue DataTableColumn::effectiveDefault() const {
    if (defaultValue && !DataTableValues::problem(*defaultValue, *this)) return *defaultValue;
    switch (type) {
    case DataTableColumnType::number: return JSONValue(0);
    case DataTableColumnType::bool_: return JSONValue(false);
    case DataTableColumnType::color: return JSONValue("#FFFFFF");
    case DataTableColumnType::choice: return options.empty() ? JSONValue("") : JSONValue(options.front());
    default: return JSONValue("");
    }
}

JSONValue DataTable::value(const DataTableRow& row, const DataTableColumn& column) const {
    if (const JSONValue* cell = row.cell(column.name))
        if (!DataTableValues::problem(*cell, column)) return *cell;
    return column.effectiveDefault();
}

std::string DataTable::displayText(const DataTableRow& row, const DataTableColumn& column) const {
    const JSONValue* cell = row.cell(column.name);
    return cell ? DataTableValues::text(*cell, column.type) : std::string();
}

std::vector<int64_t> DataTable::sortedIndices(std::string_view columnName, bool ascending,
                                              const std::optional<std::vector<int64_t>>& among) const {
    std::vector<int64_t> candidates;
    if (among) {
        // Positions out of range and repeats are dropped, the first mention keeping its place:
        // among five rows, 3, 9, 3, 1 becomes 3, 1. The sign is tested before the cast, which
        // would turn a negative position into a huge one.
        std::unordered_set<int64_t> seen;
        for (int64_t position : *among)
            if (position >= 0 && uint64_t(position) < rows.size() && seen.insert(position).second)
                candidates.push_back(position);
    } else {
        candidates.resize(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) candidates[i] = int64_t(i);
    }
    const DataTableColumn* sortColumn = column(columnName);
    // The usable value without copying it: the fitting cell, else the
    // column's default, made once.
    const JSONValue fallback = sortColumn ? sortColumn->effectiveDefault() : JSONValue();
    // Rows mostly hold their cells alike: the cell is looked for first where
    // it stood in the row before.
    std::size_t hint = 0;
    // Needs a sort column, since it reads through the pointer. The reference it gives points into
    // the row or at fallback, so both must outlive its use.
    auto usable = [&](const DataTableRow& row) -> const JSONValue& {
        auto found = row.values.find(sortColumn->name, hint);
        const JSONValue* cell = found != row.values.end() ? &found->second : row.cell(sortColumn->name);
        return cell && !DataTableValues::problem(*cell, *sortColumn) ? *cell : fallback;
    };
    std::vector<int64_t> result;
    result.reserve(candidates.size());
    // Number and bool columns sort by a number alone, every other column (and
    // a missing one, by id) by lower-cased text alone; stable, so equal keys
    // keep their order in both directions.
    if (sortColumn && (sortColumn->type == DataTableColumnType::number || sortColumn->type == DataTableColumnType::bool_)) {
        struct NumberKey {
            double number;
            int64_t position;
        };
        std::vector<NumberKey> keys;
        keys.reserve(candidates.size());
        for (int64_t position : candidates) {
            const JSONValue& value = usable(rows[std::size_t(position)]);
            double number = 0;
            if (sortColumn->type == DataTableColumnType::number) {
                number = DataTableValues::number(value).value_or(0);
            } else {
                const bool* on = value.asBool();
                number = on && *on ? 1 : 0;
            }
            keys.push_back({number, position});
        }
        // Descending order has its own comparison; sorting upwards and reversing would also
        // reverse rows with equal keys.
        if (ascending)
            std::stable_sort(keys.begin(), keys.end(), [](const NumberKey& a, const NumberKey& b) { return a.number < b.number; });
        else
            std::stable_sort(keys.begin(), keys.end(), [](const NumberKey& a, const NumberKey& b) { return a.number > b.number; });
        for (const NumberKey& key : keys) result.push_back(key.position);
        return result;
    }
    auto lowered = [](std::string text) {
        if (!utf8::isASCII(text)) return utf8::lowercased(text);
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return text;
    };
    // The texts stay put; the sort moves views of them.
    std::vector<std::string> texts;
    texts.reserve(candidates.size());
    for (int64_t position : candidates) {
        const DataTableRow& row = rows[std::size_t(position)];
        texts.push_back(sortColumn ? lowered(DataTableValues::text(usable(row), sortColumn->type)) : lowered(row.id));
    }
    // Each key leads with its first eight bytes as one big-endian number
    // (zeros past the end), so most comparisons are one integer test; equal
    // leads fall back to the whole texts, which keeps the byte order exact.
    struct TextKey {
        uint64_t lead;
        std::string_view text;
        int64_t position;
    };
    // "ab" gives 0x6162000000000000. The cast to unsigned char keeps bytes from 0x80 up positive;
    // sign extension would otherwise flood the higher bytes and break the order.
    auto leadOf = [](std::string_view text) {
        uint64_t lead = 0;
        for (std::size_t i = 0; i < 8; ++i)
            lead = (lead << 8) | (i < text.size() ? uint64_t(static_cast<unsigned char>(text[i])) : 0);
        return lead;
    };
    std::vector<TextKey> keys;
    keys.reserve(candidates.size());
    // The views are taken once texts is complete: a growing vector could move short strings and
    // leave earlier views pointing at old memory.
    for (std::size_t i = 0; i < candidates.size(); ++i) keys.push_back({leadOf(texts[i]), texts[i], candidates[i]});
    // UTF-8 byte order is the order of scalar values.
    auto before = [](const TextKey& a, const TextKey& b) {
        // Different leads already settle the byte order, since the zero filling puts a shorter
        // text before its extensions. Equal leads settle nothing: "material1" and "material2"
        // share their first eight bytes, "material".
        if (a.lead != b.lead) return a.lead < b.lead;
        return a.text < b.text;
    };
    if (ascending)
        std::stable_sort(keys.begin(), keys.end(), before);
    else
        std::stable_sort(keys.begin(), keys.end(), [&](const TextKey& a, const TextKey& b) { return before(b, a); });
    for (const TextKey& key : keys) result.push_back(key.position);
    return result;
}

} // namespace quarn

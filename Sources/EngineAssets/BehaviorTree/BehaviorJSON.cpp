/*
 * Reads behaviour-tree parameter values as numbers, Booleans, vectors and point lists, and turns
 * typed text into values and back. The readers share one number rule: strings go through
 * numberText, and vector, points and the text writer build on it. A value that does not fit a
 * reading gives nullopt. parse tries its readings one after another and ends with a plain string
 * when none fits. Nothing is kept between calls.
 */
#include "EngineAssets/BehaviorTree/BehaviorJSON.h"

#include "EngineCore/Coding.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Text/FloatText.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONNumber.h"

#include <charconv>
#include <cmath>

namespace quarn::BehaviorJSON {

namespace {

// A whole decimal integer with an optional sign that fits 64 bits.
std::optional<int64_t> decimalInteger(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    // Checked by hand because from_chars would accept the "-5" left over from "+-5" and return -5.
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // from_chars takes a minus but no plus.
    std::string_view signedText = text.front() == '+' ? digits : text;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    // A number past 64 bits fails here, so parse goes on to read "9223372036854775808" as a
    // double.
    if (ec != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

void appendNumberText(std::string& out, double value) {
    // NaN and the infinities are written as words that numberText reads back. They must be sorted
    // out before the whole-number test, which is for finite values.
    if (std::isnan(value)) {
        out += "nan";
    } else if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
    } else if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
        // Whole values below 1e15 convert exactly; -0 prints as 0.
        out += std::to_string(roundToInt64(value).value_or(0));
    } else {
        json::appendDouble(out, value);
    }
}

// Must accept the same values as number(), since isNumberList uses it to decide whether an array
// can be written without brackets.
bool hasNumber(const JSONValue& value) {
    if (value.isInt() || value.isDouble()) return true;
    const std::string* s = value.asString();
    return s && numberText(*s);
}

// The text of a value that is no array.
void appendScalarText(std::string& out, const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::bool_: out += *value.asBool() ? "true" : "false"; return;
    case JSONValue::Kind::int_: out += std::to_string(*value.asInt()); return;
    case JSONValue::Kind::double_: {
        const JSONValue::Double& d = *value.asDouble();
        // When an exact value is present its digits are written, not those of the double beside
        // it.
        if (d.exact) out += std::to_string(*d.exact);
        else appendNumberText(out, d.value);
        return;
    }
    // Written without quotes, so the string "5" comes back from parse as the integer 5.
    case JSONValue::Kind::string: out += *value.asString(); return;
    case JSONValue::Kind::null: return;
    default: out += AssetJSON::canonical(value); return;
    }
}

// True for an empty array too, so text() gives an empty string for one at the top level.
bool isNumberList(const JSONArray& array) {
    for (const JSONValue& element : array)
        if (!hasNumber(element)) return false;
    return true;
}

void appendNumberList(std::string& out, const JSONArray& array) {
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (i) out += ", ";
        appendScalarText(out, array[i]);
    }
}

} // namespace

std::optional<double> numberText(std::string_view text) {
    return parsePOSIXDouble(utf8::trimmingHorizontalWhiteSpace(text));
}

// Integers beyond 2^53 may round on the way to double. Infinity and NaN pass through, so a caller
// that needs finite values checks for itself, as vector does.
std::optional<double> number(const JSONValue& value) {
    if (const int64_t* i = value.asInt()) return double(*i);
    if (const JSONValue::Double* d = value.asDouble()) return d->value;
    if (const std::string* s = value.asString()) return numberText(*s);
    return std::nullopt;
}

std::optional<bool> boolean(const JSONValue& value) {
    if (const bool* b = value.asBool()) return *b;
    if (const int64_t* i = value.asInt()) return *i != 0;
    const std::string* s = value.asString();
    // The longest accepted word has five letters, so a long string is refused before a lowercase
    // copy of it is made.
    if (!s || s->size() > 16) return std::nullopt;
    std::string lower = utf8::lowercased(*s);
    if (lower == "true" || lower == "yes" || lower == "on" || lower == "1") return true;
    if (lower == "false" || lower == "no" || lower == "off" || lower == "0") return false;
    return std::nullopt;
}

std::optional<std::string> string(const JSONValue& value) {
    if (const std::string* s = value.asString()) return *s;
    return std::nullopt;
}

std::optional<vec3> vector(const JSONValue& value) {
    const JSONArray* lanes = value.asArray();
    if (!lanes || lanes->size() != 3) return std::nullopt;
    float read[3];
    for (std::size_t i = 0; i < 3; ++i) {
        std::optional<double> lane = number((*lanes)[i]);
        if (!lane) return std::nullopt;
        read[i] = float(*lane);
        // Tested after narrowing: 1e39 is finite as a double but not as a float.
        if (!std::isfinite(read[i])) return std::nullopt;
    }
    return vec3(read[0], read[1], read[2]);
}

// An empty array gives an empty list, which differs from the nullopt of a value that is no list.
std::optional<std::vector<vec3>> points(const JSONValue& value) {
    const JSONArray* list = value.asArray();
    if (!list) return std::nullopt;
    std::vector<vec3> result;
    result.reserve(list->size());
    for (const JSONValue& element : *list) {
        std::optional<vec3> point = vector(element);
        if (!point) return std::nullopt;
        result.push_back(*point);
    }
    return result;
}

JSONValue vectorValue(vec3 value) { return JSONArray{double(value.x), double(value.y), double(value.z)}; }

JSONValue parse(std::string_view typed) {
    std::string_view text = utf8::trimmingHorizontalWhiteSpace(typed);
    if (text.empty() || text == "null") return JSONValue();
    // Integers go before doubles, so "7" stays an integer while "7.0" and "1e3" become doubles.
    if (std::optional<int64_t> integer = decimalInteger(text)) return *integer;
    if (std::optional<double> number = parsePOSIXDouble(text)) return *number;
    if (text == "true") return true;
    if (text == "false") return false;
    if (text.front() == '[') {
        // Standard JSON only, and no deeper than a file can write back.
        JSONValueParser::Options options{.entityReferences = false,
                                         .maxDepth = maxCodedNesting - 1,
                                         .nonFiniteStrings = false};
        // Bracketed text that does not parse is no error: it falls through and usually ends up as
        // a string.
        try {
            return JSONValueParser::parse(text, options);
        } catch (const JSONValueParser::ParseError&) {
        }
    }
    JSONArray lanes;
    std::size_t pieces = 0;
    bool numbers = true;
    // Goes on after the third piece to see whether a fourth follows: "1, 2, 3, 4" stops with
    // pieces at 4 and stays a string.
    for (std::size_t start = 0; start <= text.size() && pieces <= 3;) {
        std::size_t comma = text.find(',', start);
        std::size_t end = comma == std::string_view::npos ? text.size() : comma;
        std::string_view piece = utf8::trimmingHorizontalWhiteSpace(text.substr(start, end - start));
        // Empty pieces are not counted, so "1, 2, 3," still reads as three numbers.
        if (!piece.empty()) {
            ++pieces;
            std::optional<double> lane = parsePOSIXDouble(piece);
            if (lane) lanes.push_back(*lane);
            else numbers = false;
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (pieces == 3 && numbers) return lanes;
    return std::string(text);
}

std::string text(const JSONValue& value) {
    std::string out;
    const JSONArray* top = value.asArray();
    if (!top) {
        appendScalarText(out, value);
        return out;
    }
    // Nested arrays are written over an explicit stack: a value may nest far
    // deeper than the call stack allows.
    struct Frame {
        const JSONArray* array;
        std::size_t next;
    };
    // Each frame is an open array and the index of its next element. The array pointers point into
    // value, which must not change during the walk.
    std::vector<Frame> stack;
    auto begin = [&](const JSONValue& element) {
        const JSONArray* array = element.asArray();
        if (!array) {
            appendScalarText(out, element);
        } else if (isNumberList(*array)) {
            appendNumberList(out, *array);
        } else {
            out += '[';
            stack.push_back({array, 0});
        }
    };
    begin(value);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        // Closes the bracket opened for the previous element. [[1,2,3],[4,5,6]] comes out as "[[1,
        // 2, 3], [4, 5, 6]]", the last "]" being the array's own.
        if (frame.next > 0) out += ']';
        if (frame.next == frame.array->size()) {
            out += ']';
            stack.pop_back();
            continue;
        }
        if (frame.next > 0) out += ", ";
        out += '[';
        // next is advanced before begin runs, because begin may push onto the stack and leave the
        // frame reference dangling.
        const JSONValue& element = (*frame.array)[frame.next++];
        begin(element);
    }
    return out;
}

} // namespace quarn::BehaviorJSON

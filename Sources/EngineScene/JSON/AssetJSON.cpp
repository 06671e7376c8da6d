/*
 * Turns JSON trees into text. The asset layout is the writer's pretty text passed through one
 * left-to-right scan, which looks ahead at each bracket or brace outside strings to see whether a
 * one-line form applies. The look-ahead helpers only report positions; the scan writes the short
 * form and jumps past what it replaced. The canonical form skips that scan and takes the writer's
 * compact output, after a check of the strings.
 */
#include "EngineScene/JSON/AssetJSON.h"

#include "EngineCore/Text/UTF8.h"

#include <cstring>

namespace quarn {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The position of the closing bracket when the array that starts after
// `from` holds only number bytes and at most 16 elements.
std::size_t numericArrayEnd(std::string_view text, std::size_t from) {
    int separators = 0;
    for (std::size_t k = from; k < text.size(); ++k) {
        char b = text[k];
        if (b == ']') return k;
        if (b == ',') {
            // Sixteen elements have 15 commas, so the 16th comma rules the array out and a long
            // one is given up early instead of being read to its end.
            if (++separators >= 16) return std::string_view::npos;
            continue;
        }
        // A quote, a nested bracket or the first letter of true, false or null ends the search.
        if (isDigit(b) || b == ' ' || b == '\n' || b == '+' || b == '-' || b == '.' || b == 'e' || b == 'E') continue;
        return std::string_view::npos;
    }
    return std::string_view::npos;
}

constexpr std::string_view entityKey = "\"$entity\" : ";

// For an object that starts after `from` and holds only "$entity" with
// digits: the digits and the position of the closing brace.
bool entityObject(std::string_view text, std::size_t from, std::string_view& digits, std::size_t& close) {
    std::size_t k = from;
    while (k < text.size() && (text[k] == ' ' || text[k] == '\n')) ++k;
    // Matches the spacing of pretty text exactly; a key with no spaces around its colon is left as
    // it was.
    if (text.compare(k, entityKey.size(), entityKey) != 0) return false;
    k += entityKey.size();
    std::size_t start = k;
    while (k < text.size() && isDigit(text[k])) ++k;
    if (k == start) return false;
    digits = text.substr(start, k - start);
    while (k < text.size() && (text[k] == ' ' || text[k] == '\n')) ++k;
    if (k >= text.size() || text[k] != '}') return false;
    close = k;
    return true;
}

bool stringsAreValidUTF8(const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::string: return utf8::isValid(*value.asString());
    case JSONValue::Kind::array:
        for (const JSONValue& element : *value.asArray())
            if (!stringsAreValidUTF8(element)) return false;
        return true;
    case JSONValue::Kind::object:
        for (const JSONMember& m : *value.asObject())
            if (!utf8::isValid(m.key) || !stringsAreValidUTF8(m.value)) return false;
        return true;
    default: return true;
    }
}

} // namespace

std::string AssetJSON::collapsingNumericArrays(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (inString) {
            out += c;
            // Copies an escape as a pair, so that an escaped quote does not end the string early.
            if (c == '\\' && i + 1 < text.size()) {
                out += text[i + 1];
                i += 2;
                continue;
            }
            if (c == '"') inString = false;
            ++i;
            continue;
        }
        if (c == '"') {
            out += c;
            inString = true;
            ++i;
            continue;
        }
        if (c == '[') {
            std::size_t close = numericArrayEnd(text, i + 1);
            if (close != std::string_view::npos) {
                out += '[';
                for (std::size_t k = i + 1; k < close; ++k) {
                    char b = text[k];
                    if (b == ' ' || b == '\n') continue;
                    out += b;
                    if (b == ',') out += ' ';
                }
                out += ']';
                i = close + 1;
                continue;
            }
        } else if (c == '{') {
            std::string_view digits;
            std::size_t close = 0;
            if (entityObject(text, i + 1, digits, close)) {
                out += "{ ";
                out += entityKey;
                out += digits;
                out += " }";
                i = close + 1;
                continue;
            }
        }
        // A bracket that fails its test is copied alone and the scan goes on just inside it, so in
        // [[1, 2], [3, 4]] the outer array keeps its layout while both inner ones collapse.
        out += c;
        ++i;
    }
    return out;
}

std::string AssetJSON::text(const JSONValue& tree) {
    std::string out = collapsingNumericArrays(JSONWriter::pretty(tree));
    out += '\n';
    return out;
}

std::string AssetJSON::canonical(const JSONValue& tree) {
    // JSON text is never empty, so an empty result marks a refusal. Two refused trees both give
    // it, so two empty texts do not mean equal trees.
    if (!stringsAreValidUTF8(tree)) return std::string();
    std::optional<std::string> text = JSONWriter::write(tree, {.pretty = false, .nonFiniteAsStrings = false});
    return text ? std::move(*text) : std::string();
}

std::string PlainJSON::text(const JSONValue& tree) { return JSONWriter::pretty(tree); }

} // namespace quarn

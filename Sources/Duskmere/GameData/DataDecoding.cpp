#include "Duskmere/GameData/DataDecoding.h"

#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/JSONKindText.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <cfloat>
#include <cmath>

namespace duskmere::data {

using quarn::CodingKey;
using quarn::CodingPath;
using quarn::DecodingError;
using quarn::JSONValue;

namespace {

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
char upperASCII(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Appends one word of a key with its first letter upper-cased (or not) and
// the rest lower-cased; letters beyond ASCII go through the engine's case
// mapping.
void appendWord(std::string& out, std::string_view word, bool capitalized) {
    if (quarn::utf8::isASCII(word)) {
        for (std::size_t i = 0; i < word.size(); ++i)
            out += i == 0 && capitalized ? upperASCII(word[i]) : lowerASCII(word[i]);
        return;
    }
    std::size_t first = 0;
    if (capitalized) {
        quarn::utf8::decode(word, first);
        out += quarn::utf8::uppercased(word.substr(0, first));
    }
    out += quarn::utf8::lowercased(word.substr(first));
}

// Matches `expected` at `at` in the field and moves past it.
bool consume(std::string_view field, std::size_t& at, char expected) {
    if (at >= field.size() || field[at] != expected) return false;
    ++at;
    return true;
}

// Whether the key converts to the field, compared as it converts and given
// up at the first difference, so that looking a field up among an object's
// keys makes no strings; a key beyond ASCII takes the long way.
bool fills(std::string_view key, std::string_view field) {
    std::size_t first = key.find_first_not_of('_');
    if (first == std::string_view::npos) return key == field;
    std::size_t last = key.find_last_not_of('_');
    // Without an underscore between words the key stands as written.
    if (key.find('_', first) > last) return key == field;
    std::size_t at = 0;
    for (std::size_t i = 0; i < first; ++i)
        if (!consume(field, at, '_')) return false;
    bool firstWord = true;
    for (std::size_t i = first; i <= last; ++i) {
        char c = key[i];
        if (static_cast<unsigned char>(c) >= 0x80) return fieldName(key) == field;
        if (c == '_') {
            firstWord = false;
            continue;
        }
        bool wordStart = key[i - (i > first)] == '_' || i == first;
        char wanted = wordStart && !firstWord ? upperASCII(c) : lowerASCII(c);
        if (!consume(field, at, wanted)) return false;
    }
    for (std::size_t i = last + 1; i < key.size(); ++i)
        if (!consume(field, at, '_')) return false;
    return at == field.size();
}

constexpr double twoTo63 = 9223372036854775808.0;

// A tree built in memory may hold numbers JSON cannot write (a parsed one
// keeps "inf" and "nan" as texts); to the data files they are no numbers.
const JSONValue::Double* finiteNumber(const JSONValue& value) {
    const JSONValue::Double* d = value.asDouble();
    return d && std::isfinite(d->value) ? d : nullptr;
}

} // namespace

std::string fieldName(std::string_view key) {
    std::size_t first = key.find_first_not_of('_');
    if (first == std::string_view::npos) return std::string(key);
    std::size_t last = key.find_last_not_of('_');
    std::string_view core = key.substr(first, last - first + 1);
    if (core.find('_') == std::string_view::npos) return std::string(key);
    std::string out(key.substr(0, first));
    bool firstWord = true;
    for (std::size_t start = 0; start <= core.size();) {
        std::size_t end = core.find('_', start);
        if (end == std::string_view::npos) end = core.size();
        if (end > start) {
            appendWord(out, core.substr(start, end - start), !firstWord);
            firstWord = false;
        }
        start = end + 1;
    }
    out += key.substr(last + 1);
    return out;
}

CodingPath codingPath(const PathStep* step) {
    std::size_t depth = 0;
    for (const PathStep* s = step; s; s = s->parent) ++depth;
    CodingPath path(depth, CodingKey(""));
    for (const PathStep* s = step; s; s = s->parent) {
        --depth;
        path[depth] = s->index >= 0 ? CodingKey::index(s->index) : CodingKey(s->key);
    }
    return path;
}

void mismatch(std::string_view type, const JSONValue& found, const PathStep* at) {
    std::string name(type);
    if (found.isNull())
        throw DecodingError::valueNotFound(name, codingPath(at), "Expected " + name + " but found null instead.");
    throw DecodingError::typeMismatch(name, codingPath(at),
                                      "Expected to decode " + name + " but found " + foundKindText(found) + " instead.");
}

void doesNotFit(const JSONValue& found, std::string_view type, const PathStep* at) {
    throw DecodingError::dataCorrupted(codingPath(at), "Parsed JSON number <" + quarn::JSONWriter::compact(found) +
                                                           "> does not fit in " + std::string(type) + ".");
}

Fields::Fields(const JSONValue& value, const PathStep* at) : object_(value.asObject()), at_(at) {
    if (!object_) mismatch(quarn::jsonObjectKind, value, at);
}

const JSONValue* Fields::find(std::string_view field) const {
    if (const JSONValue* exact = object_->find(field)) return exact;
    if (field.empty()) return nullptr;
    for (const quarn::JSONMember& member : *object_) {
        const std::string& key = member.key;
        // A converted key begins with its own first byte, lower-cased, or
        // an underscore; most keys fail on that. (Beyond ASCII, case
        // mapping may lead anywhere.)
        if (key.empty()) continue;
        if (static_cast<unsigned char>(key[0]) < 0x80 && key[0] != field[0] && lowerASCII(key[0]) != field[0]) continue;
        if (key.find('_') != std::string::npos && fills(key, field)) return &member.value;
    }
    return nullptr;
}

void Fields::missingKey(std::string_view field) const {
    std::string key(field);
    throw DecodingError::keyNotFound(CodingKey(key), codingPath(at_), "No value associated with key '" + key + "'.");
}

bool Reading<bool>::read(const JSONValue& value, const PathStep* at) {
    if (const bool* b = value.asBool()) return *b;
    mismatch(quarn::typeName<bool>(), value, at);
}

int64_t Reading<int64_t>::read(const JSONValue& value, const PathStep* at) {
    if (const int64_t* i = value.asInt()) return *i;
    if (const JSONValue::Double* d = finiteNumber(value)) {
        double x = d->value;
        // -2^63 too: integer texts below the range read as that double.
        if (d->exact || x != std::trunc(x) || x <= -twoTo63 || x >= twoTo63)
            doesNotFit(value, "a 64-bit integer", at);
        return int64_t(x);
    }
    mismatch(quarn::typeName<int64_t>(), value, at);
}

float Reading<float>::read(const JSONValue& value, const PathStep* at) {
    if (const int64_t* i = value.asInt()) return float(*i);
    if (const JSONValue::Double* d = finiteNumber(value)) {
        // Beyond the float range the value would round to infinity.
        if (std::fabs(d->value) > double(FLT_MAX)) doesNotFit(value, "a 32-bit float", at);
        return float(d->value);
    }
    mismatch(quarn::typeName<float>(), value, at);
}

double Reading<double>::read(const JSONValue& value, const PathStep* at) {
    if (const int64_t* i = value.asInt()) return double(*i);
    if (const JSONValue::Double* d = finiteNumber(value)) return d->value;
    mismatch(quarn::typeName<double>(), value, at);
}

std::string Reading<std::string>::read(const JSONValue& value, const PathStep* at) {
    if (const std::string* s = value.asString()) return *s;
    if (const JSONValue::Double* d = value.asDouble(); d && !std::isfinite(d->value))
        return std::isnan(d->value) ? "nan" : d->value > 0 ? "inf" : "-inf";
    mismatch(quarn::typeName<std::string>(), value, at);
}

} // namespace duskmere::data

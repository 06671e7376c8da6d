/*
 * Moves JSON into values and values into indented JSON text, for the pieces the templates in the
 * header lean on. Readers take a parsed tree and a `Place`, a chain of stack objects leading back
 * to the document, which becomes a coding path only when one of the throwing helpers needs it.
 * Writers append to the single `out` string of a `TextWriter`, and the nesting level passed down
 * decides the indentation. Input steps go through a field table, which serves reading and writing
 * alike.
 */
#include "Engine/Playtest/PlaytestCoding.h"

#include "EngineCore/Text/JSONText.h"

#include <cfloat>
#include <charconv>
#include <cmath>

namespace quarn::playtestcoding {

CodingPath Place::path() const {
    std::vector<const Place*> chain;
    // The links run from the value up to the document, so the keys are gathered backwards and then
    // reversed: element 1 of `mouseTo` is met as 1, `mouseTo` and comes out as `mouseTo`, 1.
    for (const Place* p = this; p; p = p->parent)
        if (p->parent) chain.push_back(p); // the document itself has no key
    CodingPath path;
    path.reserve(chain.size());
    for (auto p = chain.rbegin(); p != chain.rend(); ++p)
        path.push_back((*p)->index >= 0 ? CodingKey::index((*p)->index) : CodingKey((*p)->key));
    return path;
}

void mismatch(const std::string& type, const JSON& found, const Place& at) {
    // Null gets its own error kind, so callers can tell an empty value from one of the wrong type.
    if (found.isNull())
        throw DecodingError::valueNotFound(type, at.path(), "Expected " + type + " but found null instead.");
    throw DecodingError::typeMismatch(type, at.path(),
                                      "Expected to decode " + type + " but found " + foundKindText(found) + " instead.");
}

void corrupted(const std::string& description, const Place& at) {
    throw DecodingError::dataCorrupted(at.path(), description);
}

void missingKey(std::string_view key, const Place& object) {
    throw DecodingError::keyNotFound(CodingKey(key), object.path(),
                                     "No value associated with key '" + std::string(key) + "'.");
}

void notFinite(std::string_view key) { throw PlaytestError("`" + std::string(key) + "` is not a finite number"); }

void TextWriter::key(std::string_view key, int level, bool first) {
    if (!first) out += ',';
    newline(level);
    appendJSONQuoted(out, key);
    out += " : ";
}

void TextWriter::string(std::string_view text) { appendJSONQuoted(out, text); }

void TextWriter::integer(int64_t value) {
    // The longest 64-bit integer takes 20 characters with its sign, so `to_chars` can't run out of
    // room.
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

void TextWriter::number(double value, std::string_view key) {
    if (!std::isfinite(value)) notFinite(key);
    // Whole values below 1e5 print as integers, faster and with the same
    // text; from 1e5 on the shortest form can be an exponent ("1e+05").
    if (value == std::trunc(value) && std::fabs(value) < 1e5 && !(value == 0 && std::signbit(value))) {
        integer(int64_t(value));
        return;
    }
    char buffer[40];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

// `key` stays the same through all nested levels, so a refused number deep inside is reported
// under the name the caller gave, not under its nearest member.
void TextWriter::json(const JSON& value, int level, std::string_view key) {
    switch (value.kind()) {
    case JSON::Kind::null: out += "null"; break;
    case JSON::Kind::boolean: boolean(*value.boolValue()); break;
    case JSON::Kind::integer: integer(*value.intValue()); break;
    case JSON::Kind::real: number(*value.doubleValue(), key); break;
    case JSON::Kind::string: string(*value.stringPointer()); break;
    case JSON::Kind::array: {
        const JSON::Array& array = *value.arrayValue();
        out += '[';
        for (size_t i = 0; i < array.size(); ++i) {
            if (i) out += ',';
            newline(level + 1);
            json(array[i], level + 1, key);
        }
        // An empty array skips the line break and prints as `[]`.
        if (!array.empty()) newline(level);
        out += ']';
        break;
    }
    case JSON::Kind::object: {
        const JSON::Object& object = *value.objectValue();
        out += '{';
        bool first = true;
        for (const auto& [k, member] : object) {
            // `this->` is needed because the parameter `key` hides the method.
            this->key(k, level + 1, first);
            first = false;
            json(member, level + 1, key);
        }
        if (!first) newline(level);
        out += '}';
        break;
    }
    }
}

void Codec<float>::read(const JSON& v, const Place& at, float& out) {
    std::optional<double> d = v.doubleValue();
    if (!d) mismatch(typeName<float>(), v, at);
    // Beyond about 3.4e38 the conversion to float would be undefined, so 1e39 is refused here.
    // Infinities and NaN skip this test and convert as they are.
    if (std::isfinite(*d) && std::fabs(*d) > double(FLT_MAX))
        corrupted("Parsed JSON number <" + v.text() + "> does not fit in a 32-bit float.", at);
    out = float(*d);
}

void Codec<vec2>::read(const JSON& v, const Place& at, vec2& out) {
    const JSON::Array* array = v.arrayValue();
    if (!array) mismatch(std::string(jsonArrayKind), v, at);
    if (array->size() != 2) corrupted("Expected vector with exactly 2 elements.", at);
    // The temporary `Place` points at `at` and lives until the call ends, long enough for an error
    // to build its path.
    Codec<float>::read((*array)[0], Place{&at, {}, 0}, out.x);
    Codec<float>::read((*array)[1], Place{&at, {}, 1}, out.y);
}

void Codec<vec2>::write(TextWriter& w, const vec2& v, int level, std::string_view key) {
    w.out += '[';
    w.newline(level + 1);
    // Widening to double is exact, so the text reads back as the same float, though 0.1f prints as
    // 0.10000000149011612.
    w.number(double(v.x), key);
    w.out += ',';
    w.newline(level + 1);
    w.number(double(v.y), key);
    w.newline(level);
    w.out += ']';
}

// Keys must stay in ascending byte order, `mouseBy` before `mouseTo`, because `readRecord`
// searches forward only; its static assertion stops the build otherwise. Entries without a stated
// presence must name optional members.
template <>
struct Table<InputStep> {
    using R = InputStep;
    static constexpr std::array fields = {
        field<&R::button>("button"),   field<&R::down>("down"),       field<&R::duration>("duration"),
        field<&R::key>("key"),         field<&R::keys>("keys"),       field<&R::mouseBy>("mouseBy"),
        field<&R::mouseTo>("mouseTo"), field<&R::scroll>("scroll"),   field<&R::text>("text"),
        field<&R::wait>("wait"),
    };
};

void Codec<InputStep>::read(const JSON& v, const Place& at, InputStep& out) { readRecord(v, at, out); }

// The key goes unused since `writeRecord` hands each member its own key.
void Codec<InputStep>::write(TextWriter& w, const InputStep& v, int level, std::string_view) {
    writeRecord(w, v, level);
}

} // namespace quarn::playtestcoding

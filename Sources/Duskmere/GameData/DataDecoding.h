#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/JSON/JSONValue.h"

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The typed reading of the game's data files. A record reads its fields from
// a JSON object whose keys may be written in snake case (tile_size_m fills
// `tileSizeM`); a dictionary (maps, colours, fogs, tablets by name) keeps its
// keys exactly as written. Failures are `quarn::DecodingError` values whose
// coding path holds field names, dictionary keys and list positions; the
// game data turns them into its messages. Nothing here allocates on the way
// down except the values read: paths live on the stack until a failure.

namespace duskmere::data {

/// The field name a file key fills. A key with underscores between words
/// becomes camel case: the first word lower-cased, every later word with its
/// first letter upper-cased and the rest lower-cased, the underscores (doubled
/// ones too) dropped; underscores at the very start or end stay. A key
/// without an underscore between words is used unchanged. So tile_size_m and
/// TILE_SIZE_M give "tileSizeM", and tileSizeM stays as it is.
std::string fieldName(std::string_view key);

/// One step of the path from the top of a file down to a value.
struct PathStep {
    const PathStep* parent = nullptr;
    /// A field name or a dictionary key; unused for list positions.
    std::string_view key;
    /// The position in a list, or -1 for a key.
    int64_t index = -1;
};

/// The steps from the top of the file down to `step` (empty for none).
quarn::CodingPath codingPath(const PathStep* step);

/// `found` is not the `type` that was expected: a missing value when it is
/// null, else a type mismatch ("Expected to decode an integer but found a
/// string instead.").
[[noreturn]] void mismatch(std::string_view type, const quarn::JSONValue& found, const PathStep* at);
/// A number that its field cannot hold ("Parsed JSON number <2.5> does not
/// fit in a 64-bit integer.").
[[noreturn]] void doesNotFit(const quarn::JSONValue& found, std::string_view type, const PathStep* at);

/// How a value of type T is read; `read(value, at)` throws DecodingError.
/// Records declare `static T read(const Fields&)` instead.
template <class T>
struct Reading;

template <class T>
T read(const quarn::JSONValue& value, const PathStep* at) {
    return Reading<T>::read(value, at);
}

/// The members of one JSON object read as the fields of a record.
class Fields {
public:
    /// Throws a missing value for null and a type mismatch for anything but
    /// an object.
    Fields(const quarn::JSONValue& value, const PathStep* at);

    const PathStep* path() const { return at_; }

    /// The member that fills `field`: the key written exactly as the field,
    /// else the first key in byte order that converts to it. Null when none
    /// does. (Field names never hold underscores, so a key equal to the
    /// field converts to itself.)
    const quarn::JSONValue* find(std::string_view field) const;

    /// Fails with key not found when no key fills the field, with a missing
    /// value when it holds null, and with the value's own failure otherwise.
    template <class T>
    T required(std::string_view field) const {
        const quarn::JSONValue* value = find(field);
        if (!value) missingKey(field);
        PathStep step{at_, field};
        return read<T>(*value, &step);
    }

    /// None when no key fills the field or it holds null; other failures pass on.
    template <class T>
    std::optional<T> optional(std::string_view field) const {
        const quarn::JSONValue* value = find(field);
        if (!value || value->isNull()) return std::nullopt;
        PathStep step{at_, field};
        return read<T>(*value, &step);
    }

private:
    const quarn::JSONObject* object_;
    const PathStep* at_;
    [[noreturn]] void missingKey(std::string_view field) const;
};

template <>
struct Reading<bool> {
    static bool read(const quarn::JSONValue& value, const PathStep* at);
};

/// A whole number within the signed 64-bit range; one with a fraction does
/// not fit.
template <>
struct Reading<int64_t> {
    static int64_t read(const quarn::JSONValue& value, const PathStep* at);
};

/// Any finite number (whole ones included) within the 32-bit float range,
/// rounded to the nearest float. Non-finite texts ("inf", "nan") are refused.
template <>
struct Reading<float> {
    static float read(const quarn::JSONValue& value, const PathStep* at);
};

/// Any finite number; non-finite texts are refused.
template <>
struct Reading<double> {
    static double read(const quarn::JSONValue& value, const PathStep* at);
};

template <>
struct Reading<std::string> {
    static std::string read(const quarn::JSONValue& value, const PathStep* at);
};

/// A list: every element read as T, in the file's order.
template <class T>
struct Reading<std::vector<T>> {
    static std::vector<T> read(const quarn::JSONValue& value, const PathStep* at) {
        const quarn::JSONArray* array = value.asArray();
        if (!array) mismatch(quarn::jsonArrayKind, value, at);
        std::vector<T> values;
        values.reserve(array->size());
        for (std::size_t i = 0; i < array->size(); ++i) {
            PathStep step{at, {}, int64_t(i)};
            values.push_back(data::read<T>((*array)[i], &step));
        }
        return values;
    }
};

/// A dictionary by name: every member read as T under its key as written.
template <class T>
struct Reading<std::map<std::string, T>> {
    static std::map<std::string, T> read(const quarn::JSONValue& value, const PathStep* at) {
        const quarn::JSONObject* object = value.asObject();
        if (!object) mismatch(quarn::jsonObjectKind, value, at);
        std::map<std::string, T> values;
        for (const quarn::JSONMember& member : *object) {
            PathStep step{at, member.key};
            values.emplace_hint(values.end(), member.key, data::read<T>(member.value, &step));
        }
        return values;
    }
};

/// Records read their own fields.
template <class T>
    requires requires(const Fields& fields) {
        { T::read(fields) } -> std::same_as<T>;
    }
struct Reading<T> {
    static T read(const quarn::JSONValue& value, const PathStep* at) { return T::read(Fields(value, at)); }
};

/// A whole file's tree read as T.
template <class T>
T readFile(const quarn::JSONValue& root) {
    return read<T>(root, nullptr);
}

} // namespace duskmere::data

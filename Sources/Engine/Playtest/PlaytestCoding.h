#pragma once
#include "Engine/Playtest/HeapOptional.h"
#include "Engine/Playtest/PlaytestError.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Input/InputCoding.h"
#include "EngineCore/Input/InputStep.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineMCP/JSON.h"
#include "EngineMCP/JSONCoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// The field tables behind the JSON forms of the playtest records. Each
// record lists its members once, in ascending key order, and that one list
// drives reading a parsed JSON tree, writing pretty text straight from the
// record, and the record's structural coding (tool arguments and the schemas
// probed from them). Included only by the playtest sources.

namespace quarn::playtestcoding {

/// Where a value sits in the document being read; made into a coding path
/// only when an error names it.
struct Place {
    const Place* parent = nullptr;
    std::string_view key;
    /// A position in an array when not negative.
    int64_t index = -1;

    CodingPath path() const;
};

/// The errors the MCP layer's decoder raises for the same faults, so both
/// readings word them alike.
[[noreturn]] void mismatch(const std::string& type, const JSON& found, const Place& at);
[[noreturn]] void corrupted(const std::string& description, const Place& at);
[[noreturn]] void missingKey(std::string_view key, const Place& object);

/// Writes JSON text laid out as `JSON::prettyText` lays it out: one member
/// or element per line, two blanks per level, " : " after keys, slashes
/// unescaped, no line feed at the end. Refuses numbers that are not finite.
class TextWriter {
public:
    std::string out;

    void newline(int level) {
        out += '\n';
        out.append(size_t(level) * 2, ' ');
    }
    /// The separator, line break and key that open a member at `level`.
    void key(std::string_view key, int level, bool first);
    void string(std::string_view text);
    void boolean(bool value) { out += value ? "true" : "false"; }
    void integer(int64_t value);
    /// Throws "`key` is not a finite number" for NaN and infinities.
    void number(double value, std::string_view key);
    /// Any JSON value at `level`; `key` names it when a number is refused.
    void json(const JSON& value, int level, std::string_view key);
};

[[noreturn]] void notFinite(std::string_view key);

} // namespace quarn::playtestcoding

namespace quarn {
struct PlaytestStep;
}

namespace quarn::playtestcoding {

/// Throws the writer's "`key` is not a finite number" when the step holds a
/// number a playtest file cannot hold.
void requireWritable(const PlaytestStep& step);

// ---- Codecs: one value type read from a tree into place, and written as text ----

template <class T, class Enable = void>
struct Codec;

template <>
struct Codec<std::string> {
    static void read(const JSON& v, const Place& at, std::string& out) {
        const std::string* s = v.stringPointer();
        if (!s) mismatch(typeName<std::string>(), v, at);
        out = *s;
    }
    static void write(TextWriter& w, const std::string& v, int, std::string_view) { w.string(v); }
};

template <>
struct Codec<bool> {
    static void read(const JSON& v, const Place& at, bool& out) {
        std::optional<bool> b = v.boolValue();
        if (!b) mismatch(typeName<bool>(), v, at);
        out = *b;
    }
    static void write(TextWriter& w, bool v, int, std::string_view) { w.boolean(v); }
};

template <>
struct Codec<int64_t> {
    static void read(const JSON& v, const Place& at, int64_t& out) {
        if (v.kind() != JSON::Kind::integer && v.kind() != JSON::Kind::real) mismatch(typeName<int64_t>(), v, at);
        std::optional<int64_t> i = v.intValue();
        if (!i) corrupted("Parsed JSON number <" + v.text() + "> does not fit in a 64-bit integer.", at);
        out = *i;
    }
    static void write(TextWriter& w, int64_t v, int, std::string_view) { w.integer(v); }
};

template <>
struct Codec<double> {
    static void read(const JSON& v, const Place& at, double& out) {
        std::optional<double> d = v.doubleValue();
        if (!d) mismatch(typeName<double>(), v, at);
        out = *d;
    }
    static void write(TextWriter& w, double v, int, std::string_view key) { w.number(v, key); }
};

template <>
struct Codec<float> {
    static void read(const JSON& v, const Place& at, float& out);
    static void write(TextWriter& w, float v, int, std::string_view key) { w.number(double(v), key); }
};

template <>
struct Codec<vec2> {
    static void read(const JSON& v, const Place& at, vec2& out);
    static void write(TextWriter& w, const vec2& v, int level, std::string_view key);
};

template <>
struct Codec<JSON> {
    static void read(const JSON& v, const Place&, JSON& out) { out = v; }
    static void write(TextWriter& w, const JSON& v, int level, std::string_view key) { w.json(v, level, key); }
};

template <TextEnum E>
struct Codec<E> {
    static void read(const JSON& v, const Place& at, E& out) {
        const std::string* s = v.stringPointer();
        if (!s) mismatch(typeName<std::string>(), v, at);
        std::optional<E> e = EnumText<E>::fromName(*s);
        if (!e) corrupted("Cannot initialize " + typeName<E>() + " from invalid string value " + *s, at);
        out = *e;
    }
    static void write(TextWriter& w, E v, int, std::string_view) { w.string(EnumText<E>::name(v)); }
};

template <class T>
struct Codec<std::vector<T>> {
    static void read(const JSON& v, const Place& at, std::vector<T>& out) {
        const JSON::Array* array = v.arrayValue();
        if (!array) mismatch(std::string(jsonArrayKind), v, at);
        out.clear();
        out.reserve(array->size());
        // Each element made just before it is filled: one pass over memory.
        for (size_t i = 0; i < array->size(); ++i) Codec<T>::read((*array)[i], Place{&at, {}, int64_t(i)}, out.emplace_back());
    }
    static void write(TextWriter& w, const std::vector<T>& v, int level, std::string_view key) {
        w.out += '[';
        for (size_t i = 0; i < v.size(); ++i) {
            if (i) w.out += ',';
            w.newline(level + 1);
            Codec<T>::write(w, v[i], level + 1, key);
        }
        if (!v.empty()) w.newline(level);
        w.out += ']';
    }
};

template <class T, class Compare>
struct Codec<std::map<std::string, T, Compare>> {
    using Map = std::map<std::string, T, Compare>;
    static void read(const JSON& v, const Place& at, Map& out) {
        const JSON::Object* object = v.objectValue();
        if (!object) mismatch(std::string(jsonObjectKind), v, at);
        out.clear();
        for (const auto& [key, member] : *object) Codec<T>::read(member, Place{&at, key}, out[key]);
    }
    static void write(TextWriter& w, const Map& v, int level, std::string_view) {
        // Byte order, whatever the map's own order, as every written object.
        std::vector<const typename Map::value_type*> sorted;
        sorted.reserve(v.size());
        for (const auto& entry : v) sorted.push_back(&entry);
        std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
        w.out += '{';
        bool first = true;
        for (const auto* entry : sorted) {
            w.key(entry->first, level + 1, first);
            first = false;
            Codec<T>::write(w, entry->second, level + 1, entry->first);
        }
        if (!first) w.newline(level);
        w.out += '}';
    }
};

/// Input-script steps in the form `InputStep`'s own coding gives them; the
/// tests hold the two to the same text and the same errors.
template <>
struct Codec<InputStep> {
    static void read(const JSON& v, const Place& at, InputStep& out);
    static void write(TextWriter& w, const InputStep& v, int level, std::string_view key);
};

// ---- Field tables ----

/// How a member reads when its key is missing or null: left absent (an
/// optional member), left at the record's default, or refused.
enum class Presence : uint8_t { optional, defaulted, required };

template <class R>
struct Field {
    std::string_view key;
    Presence presence;
    bool (*present)(const R&);
    void (*read)(R&, const JSON&, const Place&);
    void (*write)(const R&, TextWriter&, int level, std::string_view key);
    void (*decode)(R&, KeyedDecodingContainer&, std::string_view key);
    void (*encode)(const R&, KeyedEncodingContainer&, std::string_view key);
};

template <class M>
struct MemberValue {
    using Type = M;
    static constexpr bool isOptional = false;
};
template <class T>
struct MemberValue<std::optional<T>> {
    using Type = T;
    static constexpr bool isOptional = true;
};

template <class T>
struct MemberValue<HeapOptional<T>> {
    using Type = T;
    static constexpr bool isOptional = true;
};

template <auto P>
struct MemberPointer;
template <class R, class M, M R::*P>
struct MemberPointer<P> {
    using Record = R;
    using Member = M;
};

/// The table entry of the member `P` under `key`.
template <auto P, Presence presence = Presence::optional>
constexpr Field<typename MemberPointer<P>::Record> field(std::string_view key) {
    using R = typename MemberPointer<P>::Record;
    using M = typename MemberPointer<P>::Member;
    using T = typename MemberValue<M>::Type;
    constexpr bool optional = MemberValue<M>::isOptional;
    static_assert(optional == (presence == Presence::optional), "optional members, and only they, are optional");
    return Field<R>{
        key,
        presence,
        [](const R& r) {
            if constexpr (optional) return (r.*P).has_value();
            else return true;
        },
        [](R& r, const JSON& v, const Place& at) {
            if constexpr (optional) Codec<T>::read(v, at, (r.*P).emplace());
            else Codec<T>::read(v, at, r.*P);
        },
        [](const R& r, TextWriter& w, int level, std::string_view k) {
            if constexpr (optional) Codec<T>::write(w, *(r.*P), level, k);
            else Codec<T>::write(w, r.*P, level, k);
        },
        [](R& r, KeyedDecodingContainer& c, std::string_view k) {
            CodingKey codingKey(k);
            if constexpr (presence == Presence::optional) {
                r.*P = c.decodeIfPresent<T>(codingKey);
            } else if constexpr (presence == Presence::defaulted) {
                if (std::optional<T> v = c.decodeIfPresent<T>(codingKey)) r.*P = std::move(*v);
            } else {
                r.*P = c.decode<T>(codingKey);
            }
        },
        [](const R& r, KeyedEncodingContainer& c, std::string_view k) {
            if constexpr (std::is_same_v<M, std::optional<T>>) {
                c.encodeIfPresent(r.*P, CodingKey(k));
            } else if constexpr (optional) {
                // As `encodeIfPresent` does for a std::optional.
                CodingKey codingKey(k);
                const T* value = (r.*P).has_value() ? &*(r.*P) : nullptr;
                if (!c.protocol().encodeOptional(value, codableType<T>(), codingKey) && value)
                    c.encode(*value, codingKey);
            } else {
                c.encode(r.*P, CodingKey(k));
            }
        },
    };
}

/// Specialised by each record: `static constexpr std::array fields`, in
/// ascending byte order of the keys.
template <class R>
struct Table;

template <class R>
constexpr bool keysAscend() {
    const auto& fields = Table<R>::fields;
    for (size_t i = 1; i < fields.size(); ++i)
        if (!(fields[i - 1].key < fields[i].key)) return false;
    return true;
}

/// Reads a record from a tree into `record`: the members found under the
/// table's keys, other keys ignored, null the same as missing. Faults are
/// met in the table's order, as the structural decoding meets them.
template <class R>
void readRecord(const JSON& v, const Place& at, R& record) {
    static_assert(keysAscend<R>());
    constexpr const auto& fields = Table<R>::fields;
    const JSON::Object* object = v.objectValue();
    if (!object) mismatch(std::string(jsonObjectKind), v, at);
    auto requireUpTo = [&](size_t from, size_t to) {
        for (size_t j = from; j < to; ++j)
            if (fields[j].presence == Presence::required) missingKey(fields[j].key, at);
    };
    // Members and fields both ascend, so each member is looked for from
    // just past the last field found.
    size_t next = 0;
    for (const auto& [key, member] : *object) {
        size_t i = next;
        while (i < fields.size() && fields[i].key != key) ++i;
        if (i == fields.size()) continue;
        requireUpTo(next, i);
        next = i + 1;
        const Field<R>& f = fields[i];
        if (!member.isNull() || f.presence == Presence::required) f.read(record, member, Place{&at, f.key});
    }
    requireUpTo(next, fields.size());
}

/// Whether a key can be written between quotes as it is.
constexpr bool plainKey(std::string_view key) {
    for (char c : key)
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

/// The record as an object with its present members, keys ascending. The
/// table is walked at compile time, so each member's test and writer are
/// called directly.
template <class R>
void writeRecord(TextWriter& w, const R& record, int level) {
    constexpr const auto& fields = Table<R>::fields;
    w.out += '{';
    bool first = true;
    [&]<size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                constexpr Field<R> f = fields[I];
                static_assert(plainKey(f.key));
                if (!f.present(record)) return;
                if (!first) w.out += ',';
                first = false;
                w.newline(level + 1);
                w.out += '"';
                w.out += f.key;
                w.out += "\" : ";
                f.write(record, w, level + 1, f.key);
            }(),
            ...);
    }(std::make_index_sequence<fields.size()>());
    if (!first) w.newline(level);
    w.out += '}';
}

template <class R>
R decodeRecord(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    R record;
    for (const Field<R>& f : Table<R>::fields) f.decode(record, c, f.key);
    return record;
}

template <class R>
void encodeRecord(const R& record, Encoder& encoder) {
    KeyedEncodingContainer c = encoder.container();
    for (const Field<R>& f : Table<R>::fields) f.encode(record, c, f.key);
}

/// The codec of a record with a table; specialise `Codec<R>` from it.
template <class R>
struct RecordCodec {
    static void read(const JSON& v, const Place& at, R& out) { readRecord(v, at, out); }
    static void write(TextWriter& w, const R& v, int level, std::string_view) { writeRecord(w, v, level); }
};

} // namespace quarn::playtestcoding

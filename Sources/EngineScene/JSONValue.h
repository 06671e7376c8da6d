#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Error.h"
#include "EngineScene/Entity.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarn {

class JSONValue;
struct JSONMember;
using JSONArray = std::vector<JSONValue>;

/// The members of a JSON object. A JSON object has no member order; this one
/// keeps its members sorted by key (byte order) with every key once, so
/// lookups are binary searches and writers get sorted keys for free.
class JSONObject {
public:
    using iterator = std::vector<JSONMember>::iterator;
    using const_iterator = std::vector<JSONMember>::const_iterator;

    JSONObject() = default;
    /// Later duplicates of a key are dropped: the first occurrence wins.
    JSONObject(std::initializer_list<std::pair<std::string_view, JSONValue>> members);

    std::size_t size() const { return members_.size(); }
    bool empty() const { return members_.empty(); }
    /// The member's value, or null when the key is absent.
    const JSONValue* find(std::string_view key) const;
    JSONValue* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    /// The member's value; a missing key is added with a null value.
    JSONValue& operator[](std::string_view key);
    /// Inserts the member or replaces its value.
    void set(std::string_view key, JSONValue value);
    /// Inserts the member when the key is absent; answers whether it did.
    bool insert(std::string_view key, JSONValue value);
    /// Removes the member; answers whether it was there.
    bool erase(std::string_view key);

    /// Members in ascending key order. Keys must not be changed through
    /// these iterators; values may.
    iterator begin() { return members_.begin(); }
    iterator end() { return members_.end(); }
    const_iterator begin() const { return members_.begin(); }
    const_iterator end() const { return members_.end(); }

    /// Same key set and equal values per key.
    bool operator==(const JSONObject& other) const;

    /// Takes members in any order with possible duplicate keys; sorts them
    /// and keeps the first of each key.
    static JSONObject fromUnsortedMembers(std::vector<JSONMember> members);

private:
    std::vector<JSONMember> members_;
};

/// The engine's own JSON tree: a value of one of eight cases, compared and
/// hashed by case and payload. Values are plain values; copies are
/// independent.
class JSONValue {
public:
    /// The cases in their declaration order.
    enum class Kind : uint8_t { bool_, int_, double_, string, array, object, entity, null };

    /// A `double` payload. `exact` keeps an unsigned integer at or above 2^63
    /// that the double cannot hold exactly, so such integers survive the
    /// tree; it is only ever set for those integers.
    struct Double {
        double value = 0;
        std::optional<uint64_t> exact;
    };

    JSONValue() : kind_(Kind::null) {}
    JSONValue(const JSONValue& other) : kind_(Kind::null) { copyFrom(other); }
    JSONValue(JSONValue&& other) noexcept : kind_(Kind::null) { moveFrom(std::move(other)); }
    JSONValue& operator=(const JSONValue& other) {
        if (this != &other) {
            JSONValue copy(other);
            reset();
            moveFrom(std::move(copy));
        }
        return *this;
    }
    JSONValue& operator=(JSONValue&& other) noexcept {
        if (this != &other) {
            reset();
            moveFrom(std::move(other));
        }
        return *this;
    }
    ~JSONValue() { reset(); }

    JSONValue(std::nullptr_t) : kind_(Kind::null) {}
    JSONValue(bool value) : kind_(Kind::bool_), bool_(value) {}
    /// Any signed or unsigned integer. Unsigned values above the signed
    /// 64-bit range become a `double` that keeps the exact integer.
    template <class I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char> &&
                 !(std::is_unsigned_v<I> && sizeof(I) >= sizeof(int64_t)))
    JSONValue(I value) : kind_(Kind::int_), int_(int64_t(value)) {}
    template <class I>
        requires(std::is_integral_v<I> && std::is_unsigned_v<I> && sizeof(I) >= sizeof(int64_t))
    JSONValue(I value) : JSONValue(fromUnsigned(uint64_t(value))) {}
    JSONValue(double value) : kind_(Kind::double_), double_{value, std::nullopt} {}
    /// The double that the float's shortest text reads as, so 0.1f is 0.1.
    JSONValue(float value);
    JSONValue(std::string value) : kind_(Kind::string), string_(std::move(value)) {}
    JSONValue(std::string_view value) : kind_(Kind::string), string_(value) {}
    JSONValue(const char* value) : kind_(Kind::string), string_(value) {}
    JSONValue(JSONArray value) : kind_(Kind::array), array_(std::move(value)) {}
    JSONValue(JSONObject value) : kind_(Kind::object), object_(std::move(value)) {}
    JSONValue(Entity value) : kind_(Kind::entity), entity_(value) {}

    /// `int` when the value fits a signed 64-bit integer, else a `double`
    /// that remembers the exact value.
    static JSONValue fromUnsigned(uint64_t value);

    Kind kind() const { return kind_; }
    bool isNull() const { return kind() == Kind::null; }
    bool isBool() const { return kind() == Kind::bool_; }
    bool isInt() const { return kind() == Kind::int_; }
    bool isDouble() const { return kind() == Kind::double_; }
    bool isString() const { return kind() == Kind::string; }
    bool isArray() const { return kind() == Kind::array; }
    bool isObject() const { return kind() == Kind::object; }
    bool isEntity() const { return kind() == Kind::entity; }

    /// The payload when the value is of that case, else null.
    const bool* asBool() const { return kind_ == Kind::bool_ ? &bool_ : nullptr; }
    const int64_t* asInt() const { return kind_ == Kind::int_ ? &int_ : nullptr; }
    const Double* asDouble() const { return kind_ == Kind::double_ ? &double_ : nullptr; }
    const std::string* asString() const { return kind_ == Kind::string ? &string_ : nullptr; }
    const JSONArray* asArray() const { return kind_ == Kind::array ? &array_ : nullptr; }
    const JSONObject* asObject() const { return kind_ == Kind::object ? &object_ : nullptr; }
    const Entity* asEntity() const { return kind_ == Kind::entity ? &entity_ : nullptr; }
    bool* asBool() { return kind_ == Kind::bool_ ? &bool_ : nullptr; }
    int64_t* asInt() { return kind_ == Kind::int_ ? &int_ : nullptr; }
    Double* asDouble() { return kind_ == Kind::double_ ? &double_ : nullptr; }
    std::string* asString() { return kind_ == Kind::string ? &string_ : nullptr; }
    JSONArray* asArray() { return kind_ == Kind::array ? &array_ : nullptr; }
    JSONObject* asObject() { return kind_ == Kind::object ? &object_ : nullptr; }
    Entity* asEntity() { return kind_ == Kind::entity ? &entity_ : nullptr; }

    /// An object's member, or null when this is no object or lacks the key.
    const JSONValue* member(std::string_view key) const;
    /// An array's element, or null when this is no array or the index is out of range.
    const JSONValue* element(std::size_t index) const;

    /// Parses UTF-8 JSON text; throws JSONValueParser::ParseError.
    static JSONValue parse(std::string_view bytes);

    /// The tree of a typed value (JSONValueEncoder); throws EncodingError.
    template <Encodable T>
    static JSONValue encoding(const T& value, const CodingUserInfo& userInfo = {});
    /// A typed value read from this tree (JSONValueDecoder); throws DecodingError.
    template <Decodable T>
    T decode(const CodingUserInfo& userInfo = {}) const;

    /// This value deep-merged over `base`: when both are objects the result
    /// is `base` with every member of this value merged over the base's
    /// member of that key; otherwise the result is this value. Arrays are
    /// replaced whole; a null member replaces the base's member.
    JSONValue merging(const JSONValue& base) const;
    /// This object without the member at the key path (object keys only),
    /// or none when the path is empty or leads nowhere.
    std::optional<JSONValue> removing(std::span<const std::string> path) const;
    /// Replaces the value at the path: object keys (a missing last key is
    /// added) and array positions written as decimal numbers. Answers true
    /// when the whole path was followed; on false nothing changes.
    bool replace(std::span<const std::string> path, JSONValue value);

    /// Same case and equal payloads: `int` 1 differs from `double` 1.0,
    /// doubles compare as IEEE numbers (NaN differs from itself).
    bool operator==(const JSONValue& other) const;
    /// Agrees with equality; -0.0 hashes as 0.0.
    std::size_t hash() const;

private:
    Kind kind_;
    union {
        bool bool_;
        int64_t int_;
        Double double_;
        std::string string_;
        JSONArray array_;
        JSONObject object_;
        Entity entity_;
    };

    void reset() {
        if (kind_ == Kind::string || kind_ == Kind::array || kind_ == Kind::object) destroyPayload();
        kind_ = Kind::null;
    }
    void destroyPayload();
    void copyFrom(const JSONValue& other);
    // Expects this value to be null.
    void moveFrom(JSONValue&& other) {
        switch (other.kind_) {
        case Kind::bool_: bool_ = other.bool_; break;
        case Kind::int_: int_ = other.int_; break;
        case Kind::double_: new (&double_) Double(other.double_); break;
        case Kind::entity: entity_ = other.entity_; break;
        case Kind::null: break;
        default: moveContainer(std::move(other)); return;
        }
        kind_ = other.kind_;
    }
    // Out of line: inlined, g++ 12 warns of maybe-uninitialized members.
    void moveContainer(JSONValue&& other);
};

struct JSONMember {
    std::string key;
    JSONValue value;
    bool operator==(const JSONMember&) const = default;
};

/// The strict byte-level JSON reader behind `JSONValue::parse`.
class JSONValueParser {
public:
    /// "JSON at byte N: message".
    class ParseError : public Error {
    public:
        explicit ParseError(const std::string& description) : Error(description) {}
    };

    struct Options {
        /// Objects whose only key is "$entity" become `entity` values (and
        /// must hold [index, generation]). Off for readers whose "$entity"
        /// forms are their own, such as scene files.
        bool entityReferences = true;
        /// Arrays and objects nested deeper than this fail with "nesting too deep".
        std::size_t maxDepth = 512;
    };

    /// Parses the whole input as one JSON value; the first error is thrown
    /// and nothing partial is returned.
    static JSONValue parse(std::string_view bytes, const Options& options);
    static JSONValue parse(std::string_view bytes) { return parse(bytes, Options()); }
};

inline JSONValue JSONValue::parse(std::string_view bytes) { return JSONValueParser::parse(bytes); }

} // namespace quarn

template <>
struct std::hash<quarn::JSONValue> {
    size_t operator()(const quarn::JSONValue& value) const noexcept { return value.hash(); }
};

#include "EngineScene/JSONValueCoder.h"

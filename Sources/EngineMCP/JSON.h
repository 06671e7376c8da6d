#pragma once
#include "EngineCore/Error.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quarn {

/// Failure to read JSON text; `what()` names the problem and the byte offset.
class JSONParseError : public Error {
public:
    explicit JSONParseError(const std::string& description) : Error(description) {}
};

/// The MCP layer's JSON value: Boolean, 64-bit integer, double, string, array,
/// object or null. A plain value with structural equality (an integer equals
/// a double of the same value) and hashing; arrays and objects share their
/// storage between copies until one is written. Text forms sort object keys
/// (byte order), leave slashes unescaped and write NaN and infinities as null.
class JSON {
public:
    enum class Kind { boolean, integer, real, string, array, object, null };
    using Array = std::vector<JSON>;
    using Object = std::map<std::string, JSON, std::less<>>;

    /// Deepest nesting of arrays and objects the reader accepts; deeper text is
    /// a parse error rather than a stack overflow.
    static constexpr int maxNesting = 512;

    JSON() : value_(nullptr) {}
    JSON(std::nullptr_t) : value_(nullptr) {}
    JSON(bool b) : value_(b) {}
    template <typename I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
    JSON(I i) : value_(int64_t(i)) {}
    JSON(double d) : value_(d) {}
    JSON(float f) : value_(double(f)) {}
    JSON(const char* s) : value_(std::string(s)) {}
    JSON(std::string s) : value_(std::move(s)) {}
    JSON(std::string_view s) : value_(std::string(s)) {}
    JSON(Array a) : value_(std::make_shared<Array>(std::move(a))) {}
    JSON(Object o) : value_(std::make_shared<Object>(std::move(o))) {}

    /// An array literal: `JSON::array({1, "a", nullptr})`.
    static JSON array(std::initializer_list<JSON> items = {}) { return JSON(Array(items)); }
    /// A key-value literal; a repeated key keeps the last value given for it.
    static JSON object(std::initializer_list<std::pair<std::string, JSON>> members = {});

    /// Reads UTF-8 JSON text (RFC 8259); any value is accepted at the top
    /// level. Throws JSONParseError; never returns a partial value.
    static JSON parse(std::string_view text);
    static JSON parse(std::span<const uint8_t> bytes);

    Kind kind() const { return Kind(value_.index()); }

    /// The canonical compact text (sorted keys, no whitespace); never fails.
    std::string text() const;
    /// The same text as bytes.
    std::vector<uint8_t> data() const;
    /// One member or element per line, nested levels indented, keys sorted.
    std::string prettyText() const;
    /// A copy with every NaN or infinite double, at any depth, made null.
    JSON finite() const;

    /// The member under `key` of an object; null pointer when absent or when
    /// this is not an object. The pointer lives until this value is written.
    const JSON* find(std::string_view key) const;
    /// On an object, stores `value` under `key` (none removes the key); on any
    /// other kind the write is ignored.
    void set(const std::string& key, std::optional<JSON> value);

    std::optional<std::string> stringValue() const;
    const std::string* stringPointer() const { return std::get_if<std::string>(&value_); }
    std::optional<bool> boolValue() const;
    /// An integer, or a whole double in [-2^63, 2^63).
    std::optional<int64_t> intValue() const;
    /// A double, or an integer converted.
    std::optional<double> doubleValue() const;
    const Array* arrayValue() const;
    const Object* objectValue() const;
    bool isNull() const { return kind() == Kind::null; }
    bool isObject() const { return kind() == Kind::object; }
    bool isArray() const { return kind() == Kind::array; }
    bool isString() const { return kind() == Kind::string; }

    friend bool operator==(const JSON& a, const JSON& b);
    size_t hash() const;

private:
    using ArrayPtr = std::shared_ptr<Array>;
    using ObjectPtr = std::shared_ptr<Object>;
    // No default member initializer: with one, clang decides that JSON cannot
    // be default-constructed while the object map's element type is incomplete.
    std::variant<bool, int64_t, double, std::string, ArrayPtr, ObjectPtr, std::nullptr_t> value_;

    friend class JSONTextWriter;
    friend class JSONReader;
};

} // namespace quarn

template <>
struct std::hash<quarn::JSON> {
    size_t operator()(const quarn::JSON& j) const { return j.hash(); }
};

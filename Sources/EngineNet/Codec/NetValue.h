#pragma once
#include "EngineNet/Wire/ByteReader.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quarn {

/// A decoded value of the binary codec. Wire form: a tag byte (0 null,
/// 1 false, 2 true, 3 zigzag signed, 4 unsigned, 5 f32, 6 f64, 7 text,
/// 8 array, 9 map) and its payload; counts and lengths are varints.
class NetValue {
public:
    enum class Kind : uint8_t { bool_, int_, uint_, f32, f64, string, array, map, null };
    /// Entries sorted by key (byte order), each key once.
    using Map = std::vector<std::pair<std::string, NetValue>>;
    using Array = std::vector<NetValue>;

    /// The deepest nesting a read takes: values sit at depths 0 to 63.
    static constexpr int maxDepth = 64;
    static constexpr int64_t maxTextLength = 1048576;
    static constexpr int64_t maxKeyLength = 1024;

    NetValue() = default;
    static NetValue boolean(bool v) { return NetValue(v); }
    static NetValue integer(int64_t v) { return NetValue(v); }
    static NetValue unsignedInteger(uint64_t v) { return NetValue(v); }
    static NetValue f32(float v) { return NetValue(v); }
    static NetValue f64(double v) { return NetValue(v); }
    static NetValue string(std::string v) { return NetValue(std::move(v)); }
    static NetValue array(Array v) { return NetValue(std::move(v)); }
    /// Sorts the entries; a key given twice keeps its last value.
    static NetValue map(Map v);

    Kind kind() const { return Kind(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }
    template <class T> const T* get() const { return std::get_if<T>(&storage_); }
    const Array* asArray() const { return get<Array>(); }
    const Map* asMap() const { return get<Map>(); }
    /// The entry under `key`, or null.
    const NetValue* member(std::string_view key) const;

    /// Reads one value at `depth` (0 for the top): "nesting" at depth 64 or
    /// more, "value tag" above 9; an array count is bounded by the bytes left
    /// after the tag, a map count by half of them, a text by 1,048,576 bytes
    /// and a key by 1,024. Text reads with U+FFFD for malformed UTF-8.
    static NetValue read(ByteReader& reader, int depth = 0);
    /// The wire form (maps in key order).
    void write(std::vector<uint8_t>& out) const;

    bool operator==(const NetValue&) const = default;

private:
    using Storage = std::variant<bool, int64_t, uint64_t, float, double, std::string, Array, Map, std::monostate>;
    template <class T> explicit NetValue(T v) : storage_(std::move(v)) {}
    Storage storage_{std::monostate{}};
};

/// Bytes read as UTF-8 text, each malformed sequence replaced by U+FFFD.
std::string netText(std::span<const uint8_t> bytes);

/// How a decoding error names a value's kind: "a bool", "an integer",
/// "a float", "a string", "an array", "a map" or "nil".
std::string_view netKindText(NetValue::Kind kind);

} // namespace quarn

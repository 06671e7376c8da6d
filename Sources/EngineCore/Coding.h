#pragma once
#include "EngineCore/Error.h"
#include "EngineCore/TypeName.h"

#include <any>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

// The structural coding layer: a type writes itself into an `Encoder` and
// reads itself from a `Decoder` through keyed, sequence (unkeyed) and
// single-value containers, without knowing the format. The JSON tree coder,
// reflection, schema probing and the network coder implement the abstract
// protocols below; types only use the wrapper classes and `Coding<T>`.
//
// A type becomes codable with two members:
//
//     void encode(Encoder& encoder) const {
//         auto c = encoder.container();
//         c.encode(speed, "speed");
//         c.encodeIfPresent(label, "label");   // absent optionals are left out
//     }
//     static Movement decode(Decoder& decoder) {
//         auto c = decoder.container();
//         return {c.decode<float>("speed"), c.decodeIfPresent<std::string>("label")};
//     }
//
// or with a specialisation of `Coding<T>` holding the same two functions as
// statics (`encode(const T&, Encoder&)`, `decode(Decoder&)`). Enumerations
// written as their text specialise `EnumText<E>` instead.
//
// Containers, and the encoders and decoders they hand out, are only valid
// while the encoder or decoder that made them is: use them inside the
// `encode`/`decode` call that received it.

namespace quarn {

/// A key of a keyed container, or (with `intValue`) a position in a sequence.
struct CodingKey {
    std::string stringValue;
    std::optional<int64_t> intValue;

    CodingKey(std::string text) : stringValue(std::move(text)) {}
    CodingKey(std::string_view text) : stringValue(text) {}
    CodingKey(const char* text) : stringValue(text) {}
    CodingKey(std::string text, std::optional<int64_t> intValue)
        : stringValue(std::move(text)), intValue(intValue) {}
    /// The key of a sequence position: "Index 3" with the integer 3.
    static CodingKey index(int64_t position) { return CodingKey("Index " + std::to_string(position), position); }

    bool operator==(const CodingKey&) const = default;
};

/// The keys from the top of a document down to a value.
using CodingPath = std::vector<CodingKey>;

/// "movement.speed", with positions as decimal numbers ("points.2.x").
std::string codingPathText(const CodingPath& path);

/// Context handed through a whole encode or decode, by name (for example the
/// scene loader's context under "Engine.SceneDecoding").
using CodingUserInfo = std::map<std::string, std::any>;

/// A failure to read a typed value from a document.
class DecodingError : public Error {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    Kind kind;
    /// The type that was expected (type mismatch, value not found).
    std::string typeName;
    /// The missing key (key not found).
    std::optional<CodingKey> key;
    /// Where it failed; for a missing key, the path of the object that lacks it.
    CodingPath codingPath;
    std::string debugDescription;

    static DecodingError typeMismatch(std::string typeName, CodingPath path, std::string debugDescription);
    static DecodingError valueNotFound(std::string typeName, CodingPath path, std::string debugDescription);
    static DecodingError keyNotFound(CodingKey key, CodingPath path, std::string debugDescription);
    static DecodingError dataCorrupted(CodingPath path, std::string debugDescription);

    /// One line: "expected a number", "missing a number value", "missing field
    /// 'speed'" or the debug description for corrupted data, followed by
    /// " at '" + the path + "'" when the path is not empty. Also `what()`.
    static std::string summary(Kind kind, const std::string& typeName, const std::optional<CodingKey>& key,
                               const CodingPath& path, const std::string& debugDescription);

private:
    DecodingError(Kind kind, std::string typeName, std::optional<CodingKey> key, CodingPath path,
                  std::string debugDescription);
};

/// A value that a format cannot hold (a top-level value that wrote nothing,
/// a non-finite number where the format has none).
class EncodingError : public Error {
public:
    EncodingError(CodingPath path, std::string debugDescription);
    CodingPath codingPath;
    std::string debugDescription;
};

class Encoder;
class Decoder;

/// The deepest nesting of arrays and objects that the walks which spend a
/// call (or a path step) per level take: a JSON tree coded through an
/// encoder or decoder, a result for the MCP layer, a prefab diff. Deeper
/// values fail with `nestingTooDeepText()`.
inline constexpr std::size_t maxCodedNesting = 512;
/// "nesting deeper than 512 levels".
std::string nestingTooDeepText();

/// The integer types the containers carry.
enum class IntegerWidth : uint8_t { bits8, bits16, bits32, bits64 };

/// How a message names the range of a number that does not fit: "an 8-bit
/// integer" up to "a 64-bit unsigned integer".
std::string_view integerTypeName(IntegerWidth width, bool isSigned);

struct CodableEnumCases;

/// How a format treats one value type: its name, and functions that encode
/// and decode a value through type-erased pointers. One instance per type
/// (`codableType<T>()`), so its address identifies the type.
struct CodableType {
    std::string (*name)();
    /// `value` points to a T. Null when T cannot be encoded.
    void (*encode)(const void* value, Encoder& encoder);
    /// `out` points to an empty std::optional<T>, which is filled. Null when
    /// T cannot be decoded.
    void (*decode)(Decoder& decoder, void* out);

    // What visitors that describe values (reflection, say) need beyond the
    // coding itself. Formats can ignore these.

    /// For `std::optional<U>`: U's type. Null for every other type.
    const CodableType* (*wrappedType)() = nullptr;
    /// For `std::optional<U>`: the U inside the optional at `value`, or null
    /// when it is empty.
    const void* (*wrappedValue)(const void* value) = nullptr;
    /// For an enumeration whose cases can be listed (`EnumText<E>::allCases`).
    const CodableEnumCases* (*enumCases)() = nullptr;
    /// The type declares `static constexpr bool reflectedAsString = true`: it
    /// writes itself as one string.
    bool reflectedAsString = false;
};

/// The cases of an enumeration written as text, in declaration order.
struct CodableEnumCases {
    /// The text form of every case.
    std::vector<std::string> names;
    /// Each case's value (pointers into the enumeration's case list).
    std::vector<const void*> values;
    /// The text form of the case at `value`.
    std::string (*nameOf)(const void* value) = nullptr;
};

template <class T>
const CodableType& codableType();

// MARK: Protocols (implemented by formats)

class KeyedEncodingContainerProtocol;
class UnkeyedEncodingContainerProtocol;
class SingleValueEncodingContainerProtocol;
class KeyedDecodingContainerProtocol;
class UnkeyedDecodingContainerProtocol;
class SingleValueDecodingContainerProtocol;

class KeyedEncodingContainer;
class UnkeyedEncodingContainer;
class SingleValueEncodingContainer;
class KeyedDecodingContainer;
class UnkeyedDecodingContainer;
class SingleValueDecodingContainer;

class Encoder {
public:
    virtual ~Encoder() = default;
    virtual const CodingPath& codingPath() const = 0;
    virtual const CodingUserInfo& userInfo() const = 0;
    virtual std::unique_ptr<KeyedEncodingContainerProtocol> makeKeyedContainer() = 0;
    virtual std::unique_ptr<UnkeyedEncodingContainerProtocol> makeUnkeyedContainer() = 0;
    virtual std::unique_ptr<SingleValueEncodingContainerProtocol> makeSingleValueContainer() = 0;

    /// The value becomes an object (keyed), a sequence or a single value.
    KeyedEncodingContainer container();
    UnkeyedEncodingContainer unkeyedContainer();
    SingleValueEncodingContainer singleValueContainer();
};

class Decoder {
public:
    virtual ~Decoder() = default;
    virtual const CodingPath& codingPath() const = 0;
    virtual const CodingUserInfo& userInfo() const = 0;
    /// Throw a type mismatch when the value is not of that shape.
    virtual std::unique_ptr<KeyedDecodingContainerProtocol> makeKeyedContainer() = 0;
    virtual std::unique_ptr<UnkeyedDecodingContainerProtocol> makeUnkeyedContainer() = 0;
    virtual std::unique_ptr<SingleValueDecodingContainerProtocol> makeSingleValueContainer() = 0;

    KeyedDecodingContainer container();
    UnkeyedDecodingContainer unkeyedContainer();
    SingleValueDecodingContainer singleValueContainer();
};

class KeyedEncodingContainerProtocol {
public:
    virtual ~KeyedEncodingContainerProtocol() = default;
    virtual const CodingPath& codingPath() const = 0;
    virtual void encodeNil(const CodingKey& key) = 0;
    virtual void encodeBool(bool value, const CodingKey& key) = 0;
    virtual void encodeString(std::string_view value, const CodingKey& key) = 0;
    virtual void encodeSigned(int64_t value, IntegerWidth width, const CodingKey& key) = 0;
    virtual void encodeUnsigned(uint64_t value, IntegerWidth width, const CodingKey& key) = 0;
    virtual void encodeFloat(float value, const CodingKey& key) = 0;
    virtual void encodeDouble(double value, const CodingKey& key) = 0;
    /// Any other type; by default it encodes itself into `superEncoder(key)`.
    virtual void encodeValue(const void* value, const CodableType& type, const CodingKey& key);
    /// An optional member written with `encodeIfPresent`: `value` points to
    /// the wrapped value, or is null when absent. A format that wants to see
    /// such members (absent ones included) handles them here and answers
    /// true; by default it answers false and the member is written as usual.
    virtual bool encodeOptional(const void* value, const CodableType& wrapped, const CodingKey& key) {
        (void)value, (void)wrapped, (void)key;
        return false;
    }
    virtual std::unique_ptr<KeyedEncodingContainerProtocol> nestedContainer(const CodingKey& key) = 0;
    virtual std::unique_ptr<UnkeyedEncodingContainerProtocol> nestedUnkeyedContainer(const CodingKey& key) = 0;
    /// An encoder for the value under "super" (path unchanged) or under `key`.
    virtual std::unique_ptr<Encoder> superEncoder() = 0;
    virtual std::unique_ptr<Encoder> superEncoder(const CodingKey& key) = 0;
};

class UnkeyedEncodingContainerProtocol {
public:
    virtual ~UnkeyedEncodingContainerProtocol() = default;
    virtual const CodingPath& codingPath() const = 0;
    virtual int64_t count() const = 0;
    virtual void encodeNil() = 0;
    virtual void encodeBool(bool value) = 0;
    virtual void encodeString(std::string_view value) = 0;
    virtual void encodeSigned(int64_t value, IntegerWidth width) = 0;
    virtual void encodeUnsigned(uint64_t value, IntegerWidth width) = 0;
    virtual void encodeFloat(float value) = 0;
    virtual void encodeDouble(double value) = 0;
    /// By default the value encodes itself into `superEncoder()`.
    virtual void encodeValue(const void* value, const CodableType& type);
    virtual std::unique_ptr<KeyedEncodingContainerProtocol> nestedContainer() = 0;
    virtual std::unique_ptr<UnkeyedEncodingContainerProtocol> nestedUnkeyedContainer() = 0;
    /// An encoder for a new element appended at the end.
    virtual std::unique_ptr<Encoder> superEncoder() = 0;
};

class SingleValueEncodingContainerProtocol {
public:
    virtual ~SingleValueEncodingContainerProtocol() = default;
    virtual const CodingPath& codingPath() const = 0;
    virtual void encodeNil() = 0;
    virtual void encodeBool(bool value) = 0;
    virtual void encodeString(std::string_view value) = 0;
    virtual void encodeSigned(int64_t value, IntegerWidth width) = 0;
    virtual void encodeUnsigned(uint64_t value, IntegerWidth width) = 0;
    virtual void encodeFloat(float value) = 0;
    virtual void encodeDouble(double value) = 0;
    /// The value encodes itself into the same encoder.
    virtual void encodeValue(const void* value, const CodableType& type) = 0;
};

class KeyedDecodingContainerProtocol {
public:
    virtual ~KeyedDecodingContainerProtocol() = default;
    virtual const CodingPath& codingPath() const = 0;
    /// The keys present, in ascending order.
    virtual std::vector<CodingKey> allKeys() const = 0;
    virtual bool contains(const CodingKey& key) const = 0;
    /// Whether the member is null; a missing key is a key-not-found error.
    virtual bool decodeNil(const CodingKey& key) = 0;
    /// Present and not null: what optional reads ask before reading.
    virtual bool hasValue(const CodingKey& key) { return contains(key) && !decodeNil(key); }
    virtual bool decodeBool(const CodingKey& key) = 0;
    virtual std::string decodeString(const CodingKey& key) = 0;
    /// Fail with corrupted data when the number does not fit the width.
    virtual int64_t decodeSigned(IntegerWidth width, const CodingKey& key) = 0;
    virtual uint64_t decodeUnsigned(IntegerWidth width, const CodingKey& key) = 0;
    virtual float decodeFloat(const CodingKey& key) = 0;
    virtual double decodeDouble(const CodingKey& key) = 0;
    /// Any other type; by default a missing key fails, else the type reads
    /// itself from `superDecoder(key)`.
    virtual void decodeValue(const CodableType& type, const CodingKey& key, void* out);
    virtual std::unique_ptr<KeyedDecodingContainerProtocol> nestedContainer(const CodingKey& key) = 0;
    virtual std::unique_ptr<UnkeyedDecodingContainerProtocol> nestedUnkeyedContainer(const CodingKey& key) = 0;
    /// A decoder over the member "super" or `key`, over null when it is missing.
    virtual std::unique_ptr<Decoder> superDecoder() = 0;
    virtual std::unique_ptr<Decoder> superDecoder(const CodingKey& key) = 0;
};

class UnkeyedDecodingContainerProtocol {
public:
    virtual ~UnkeyedDecodingContainerProtocol() = default;
    virtual const CodingPath& codingPath() const = 0;
    virtual std::optional<int64_t> count() const = 0;
    virtual bool isAtEnd() const = 0;
    virtual int64_t currentIndex() const = 0;
    /// When the next element is null, consumes it and answers true.
    virtual bool decodeNil() = 0;
    // Each read consumes one element; at the end they fail with value not found.
    virtual bool decodeBool() = 0;
    virtual std::string decodeString() = 0;
    virtual int64_t decodeSigned(IntegerWidth width) = 0;
    virtual uint64_t decodeUnsigned(IntegerWidth width) = 0;
    virtual float decodeFloat() = 0;
    virtual double decodeDouble() = 0;
    /// By default the type reads itself from `superDecoder()`, after an
    /// end check that names the type.
    virtual void decodeValue(const CodableType& type, void* out);
    virtual std::unique_ptr<KeyedDecodingContainerProtocol> nestedContainer() = 0;
    virtual std::unique_ptr<UnkeyedDecodingContainerProtocol> nestedUnkeyedContainer() = 0;
    virtual std::unique_ptr<Decoder> superDecoder() = 0;
};

class SingleValueDecodingContainerProtocol {
public:
    virtual ~SingleValueDecodingContainerProtocol() = default;
    virtual const CodingPath& codingPath() const = 0;
    virtual bool decodeNil() = 0;
    virtual bool decodeBool() = 0;
    virtual std::string decodeString() = 0;
    virtual int64_t decodeSigned(IntegerWidth width) = 0;
    virtual uint64_t decodeUnsigned(IntegerWidth width) = 0;
    virtual float decodeFloat() = 0;
    virtual double decodeDouble() = 0;
    /// The type reads itself from the same decoder.
    virtual void decodeValue(const CodableType& type, void* out) = 0;
};

// MARK: Codable types

/// How a type encodes and decodes. Defined for numbers, bool, std::string,
/// std::optional, std::vector, string-keyed maps, `EnumText` enumerations and
/// types with `encode`/`decode` members; specialise it for other types.
template <class T, class Enable = void>
struct Coding;

template <class T>
concept Encodable = requires(const T& value, Encoder& encoder) { Coding<T>::encode(value, encoder); };
template <class T>
concept Decodable = requires(Decoder& decoder) {
    { Coding<T>::decode(decoder) } -> std::convertible_to<T>;
};

/// The text form of an enumeration written as a string: specialise with
/// `static std::string_view name(E)` and `static std::optional<E>
/// fromName(std::string_view)`. Decoding an unknown text is corrupted data.
template <class E>
struct EnumText;

/// `fromName` for an `EnumText<E>` that lists its `allCases` and gives each
/// a `name`: the case whose name is exactly the text. Derive the
/// specialisation from it.
template <class E>
struct EnumTextFromCases {
    static std::optional<E> fromName(std::string_view text) {
        // Each case's length and first byte in one word, made once: the scan
        // compares words and reads a name only where both agree.
        struct Entry {
            uint64_t key = 0;
            std::string_view name;
            E value{};
        };
        // The names are kept as views: they must outlive the call.
        static_assert(!std::is_same_v<std::remove_cvref_t<decltype(EnumText<E>::name(E{}))>, std::string>);
        static const auto entries = [] {
            std::array<Entry, std::size(EnumText<E>::allCases)> made{};
            std::size_t i = 0;
            for (E value : EnumText<E>::allCases) {
                const std::string_view name = EnumText<E>::name(value);
                made[i++] = {keyOf(name), name, value};
            }
            return made;
        }();
        const uint64_t key = keyOf(text);
        for (const Entry& entry : entries)
            if (entry.key == key && entry.name == text) return entry.value;
        return std::nullopt;
    }

private:
    static uint64_t keyOf(std::string_view text) {
        return uint64_t(text.size()) << 8 | (text.empty() ? 0u : uint8_t(text.front()));
    }
};

template <class E>
concept TextEnum = std::is_enum_v<E> && requires(E value, std::string_view text) {
    { EnumText<E>::name(value) } -> std::convertible_to<std::string_view>;
    { EnumText<E>::fromName(text) } -> std::same_as<std::optional<E>>;
};

namespace detail {
template <class T>
concept SignedNumber = std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, char>;
template <class T>
concept UnsignedNumber = std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>;
template <class T>
concept Primitive = std::is_same_v<T, bool> || std::is_same_v<T, std::string> || std::is_same_v<T, float> ||
                    std::is_same_v<T, double> || SignedNumber<T> || UnsignedNumber<T>;
template <class T>
constexpr IntegerWidth widthOf() {
    return sizeof(T) == 1 ? IntegerWidth::bits8
           : sizeof(T) == 2 ? IntegerWidth::bits16
           : sizeof(T) == 4 ? IntegerWidth::bits32
                            : IntegerWidth::bits64;
}

// Encodes a primitive through any container shape: `sink` takes the
// primitive calls (encodeBool...) with the trailing arguments.
template <class T, class Sink, class... Args>
void encodePrimitive(Sink& sink, const T& value, Args&&... args) {
    if constexpr (std::is_same_v<T, bool>) sink.encodeBool(value, args...);
    else if constexpr (std::is_same_v<T, std::string>) sink.encodeString(value, args...);
    else if constexpr (std::is_same_v<T, float>) sink.encodeFloat(value, args...);
    else if constexpr (std::is_same_v<T, double>) sink.encodeDouble(value, args...);
    else if constexpr (SignedNumber<T>) sink.encodeSigned(int64_t(value), widthOf<T>(), args...);
    else sink.encodeUnsigned(uint64_t(value), widthOf<T>(), args...);
}

template <class T, class Source, class... Args>
T decodePrimitive(Source& source, Args&&... args) {
    if constexpr (std::is_same_v<T, bool>) return source.decodeBool(args...);
    else if constexpr (std::is_same_v<T, std::string>) return source.decodeString(args...);
    else if constexpr (std::is_same_v<T, float>) return source.decodeFloat(args...);
    else if constexpr (std::is_same_v<T, double>) return source.decodeDouble(args...);
    else if constexpr (SignedNumber<T>) return T(source.decodeSigned(widthOf<T>(), args...));
    else return T(source.decodeUnsigned(widthOf<T>(), args...));
}
} // namespace detail

// MARK: Containers (used by types)

class KeyedEncodingContainer {
public:
    explicit KeyedEncodingContainer(std::unique_ptr<KeyedEncodingContainerProtocol> impl) : impl_(std::move(impl)) {}
    const CodingPath& codingPath() const { return impl_->codingPath(); }

    template <class T>
    void encode(const T& value, const CodingKey& key);
    void encode(std::string_view value, const CodingKey& key) { impl_->encodeString(value, key); }
    void encode(const char* value, const CodingKey& key) { impl_->encodeString(value, key); }
    /// Writes the value when there is one; an absent value leaves the key out.
    template <class T>
    void encodeIfPresent(const std::optional<T>& value, const CodingKey& key) {
        if (impl_->encodeOptional(value ? &*value : nullptr, codableType<T>(), key)) return;
        if (value) encode(*value, key);
    }
    void encodeNil(const CodingKey& key) { impl_->encodeNil(key); }
    KeyedEncodingContainer nestedContainer(const CodingKey& key) {
        return KeyedEncodingContainer(impl_->nestedContainer(key));
    }
    UnkeyedEncodingContainer nestedUnkeyedContainer(const CodingKey& key);
    std::unique_ptr<Encoder> superEncoder() { return impl_->superEncoder(); }
    std::unique_ptr<Encoder> superEncoder(const CodingKey& key) { return impl_->superEncoder(key); }
    KeyedEncodingContainerProtocol& protocol() { return *impl_; }

private:
    std::unique_ptr<KeyedEncodingContainerProtocol> impl_;
};

class UnkeyedEncodingContainer {
public:
    explicit UnkeyedEncodingContainer(std::unique_ptr<UnkeyedEncodingContainerProtocol> impl)
        : impl_(std::move(impl)) {}
    const CodingPath& codingPath() const { return impl_->codingPath(); }
    int64_t count() const { return impl_->count(); }

    template <class T>
    void encode(const T& value);
    void encode(std::string_view value) { impl_->encodeString(value); }
    void encode(const char* value) { impl_->encodeString(value); }
    void encodeNil() { impl_->encodeNil(); }
    KeyedEncodingContainer nestedContainer() { return KeyedEncodingContainer(impl_->nestedContainer()); }
    UnkeyedEncodingContainer nestedUnkeyedContainer() {
        return UnkeyedEncodingContainer(impl_->nestedUnkeyedContainer());
    }
    std::unique_ptr<Encoder> superEncoder() { return impl_->superEncoder(); }
    UnkeyedEncodingContainerProtocol& protocol() { return *impl_; }

private:
    std::unique_ptr<UnkeyedEncodingContainerProtocol> impl_;
};

inline UnkeyedEncodingContainer KeyedEncodingContainer::nestedUnkeyedContainer(const CodingKey& key) {
    return UnkeyedEncodingContainer(impl_->nestedUnkeyedContainer(key));
}

class SingleValueEncodingContainer {
public:
    explicit SingleValueEncodingContainer(std::unique_ptr<SingleValueEncodingContainerProtocol> impl)
        : impl_(std::move(impl)) {}
    const CodingPath& codingPath() const { return impl_->codingPath(); }

    template <class T>
    void encode(const T& value);
    void encode(std::string_view value) { impl_->encodeString(value); }
    void encode(const char* value) { impl_->encodeString(value); }
    void encodeNil() { impl_->encodeNil(); }
    SingleValueEncodingContainerProtocol& protocol() { return *impl_; }

private:
    std::unique_ptr<SingleValueEncodingContainerProtocol> impl_;
};

class KeyedDecodingContainer {
public:
    explicit KeyedDecodingContainer(std::unique_ptr<KeyedDecodingContainerProtocol> impl) : impl_(std::move(impl)) {}
    const CodingPath& codingPath() const { return impl_->codingPath(); }
    std::vector<CodingKey> allKeys() const { return impl_->allKeys(); }
    bool contains(const CodingKey& key) const { return impl_->contains(key); }
    bool decodeNil(const CodingKey& key) { return impl_->decodeNil(key); }

    /// Fails when the key is missing, null or of another type.
    template <class T>
    T decode(const CodingKey& key);
    /// None when the key is missing or null; other failures pass on.
    template <class T>
    std::optional<T> decodeIfPresent(const CodingKey& key) {
        if (!impl_->hasValue(key)) return std::nullopt;
        return decode<T>(key);
    }
    KeyedDecodingContainer nestedContainer(const CodingKey& key) {
        return KeyedDecodingContainer(impl_->nestedContainer(key));
    }
    UnkeyedDecodingContainer nestedUnkeyedContainer(const CodingKey& key);
    std::unique_ptr<Decoder> superDecoder() { return impl_->superDecoder(); }
    std::unique_ptr<Decoder> superDecoder(const CodingKey& key) { return impl_->superDecoder(key); }
    KeyedDecodingContainerProtocol& protocol() { return *impl_; }

private:
    std::unique_ptr<KeyedDecodingContainerProtocol> impl_;
};

class UnkeyedDecodingContainer {
public:
    explicit UnkeyedDecodingContainer(std::unique_ptr<UnkeyedDecodingContainerProtocol> impl)
        : impl_(std::move(impl)) {}
    const CodingPath& codingPath() const { return impl_->codingPath(); }
    std::optional<int64_t> count() const { return impl_->count(); }
    bool isAtEnd() const { return impl_->isAtEnd(); }
    int64_t currentIndex() const { return impl_->currentIndex(); }
    bool decodeNil() { return impl_->decodeNil(); }

    /// Reads the next element; past the end it fails with value not found.
    template <class T>
    T decode();
    /// Consumes the next element: none when it is null.
    template <class T>
    std::optional<T> decodeIfPresent() {
        if (impl_->isAtEnd() || impl_->decodeNil()) return std::nullopt;
        return decode<T>();
    }
    KeyedDecodingContainer nestedContainer() { return KeyedDecodingContainer(impl_->nestedContainer()); }
    UnkeyedDecodingContainer nestedUnkeyedContainer() {
        return UnkeyedDecodingContainer(impl_->nestedUnkeyedContainer());
    }
    std::unique_ptr<Decoder> superDecoder() { return impl_->superDecoder(); }
    UnkeyedDecodingContainerProtocol& protocol() { return *impl_; }

private:
    std::unique_ptr<UnkeyedDecodingContainerProtocol> impl_;
};

inline UnkeyedDecodingContainer KeyedDecodingContainer::nestedUnkeyedContainer(const CodingKey& key) {
    return UnkeyedDecodingContainer(impl_->nestedUnkeyedContainer(key));
}

class SingleValueDecodingContainer {
public:
    explicit SingleValueDecodingContainer(std::unique_ptr<SingleValueDecodingContainerProtocol> impl)
        : impl_(std::move(impl)) {}
    const CodingPath& codingPath() const { return impl_->codingPath(); }
    bool decodeNil() { return impl_->decodeNil(); }
    template <class T>
    T decode();
    SingleValueDecodingContainerProtocol& protocol() { return *impl_; }

private:
    std::unique_ptr<SingleValueDecodingContainerProtocol> impl_;
};

inline KeyedEncodingContainer Encoder::container() { return KeyedEncodingContainer(makeKeyedContainer()); }
inline UnkeyedEncodingContainer Encoder::unkeyedContainer() { return UnkeyedEncodingContainer(makeUnkeyedContainer()); }
inline SingleValueEncodingContainer Encoder::singleValueContainer() {
    return SingleValueEncodingContainer(makeSingleValueContainer());
}
inline KeyedDecodingContainer Decoder::container() { return KeyedDecodingContainer(makeKeyedContainer()); }
inline UnkeyedDecodingContainer Decoder::unkeyedContainer() { return UnkeyedDecodingContainer(makeUnkeyedContainer()); }
inline SingleValueDecodingContainer Decoder::singleValueContainer() {
    return SingleValueDecodingContainer(makeSingleValueContainer());
}

// MARK: Standard codings

/// Types with `void encode(Encoder&) const` and/or `static T decode(Decoder&)`.
template <class T>
    requires(!detail::Primitive<T> && !std::is_enum_v<T> &&
             (requires(const T& v, Encoder& e) { v.encode(e); } ||
              requires(Decoder& d) {
                  { T::decode(d) } -> std::convertible_to<T>;
              }))
struct Coding<T> {
    static void encode(const T& value, Encoder& encoder)
        requires requires(const T& v, Encoder& e) { v.encode(e); }
    {
        value.encode(encoder);
    }
    static T decode(Decoder& decoder)
        requires requires(Decoder& d) {
            { T::decode(d) } -> std::convertible_to<T>;
        }
    {
        return T::decode(decoder);
    }
};

template <class T>
    requires detail::Primitive<T>
struct Coding<T> {
    static void encode(const T& value, Encoder& encoder) { encoder.singleValueContainer().encode(value); }
    static T decode(Decoder& decoder) { return decoder.singleValueContainer().decode<T>(); }
};

template <TextEnum E>
struct Coding<E> {
    static void encode(const E& value, Encoder& encoder) {
        encoder.singleValueContainer().encode(std::string_view(EnumText<E>::name(value)));
    }
    static E decode(Decoder& decoder) {
        std::string text = decoder.singleValueContainer().decode<std::string>();
        if (std::optional<E> value = EnumText<E>::fromName(text)) return *value;
        throw DecodingError::dataCorrupted(decoder.codingPath(), "Cannot initialize " + typeName<E>() +
                                                                     " from invalid string value " + text);
    }
};

/// A present value is written as the value itself, an absent one as null;
/// null reads as absent. Keyed containers leave absent values out through
/// `encodeIfPresent`/`decodeIfPresent`.
template <class T>
struct Coding<std::optional<T>> {
    static void encode(const std::optional<T>& value, Encoder& encoder) {
        if (value) {
            encoder.singleValueContainer().encode(*value);
        } else {
            encoder.singleValueContainer().encodeNil();
        }
    }
    static std::optional<T> decode(Decoder& decoder) {
        if (decoder.singleValueContainer().decodeNil()) return std::nullopt;
        return decoder.singleValueContainer().decode<T>();
    }
};

/// Sequences are arrays.
template <class T>
struct Coding<std::vector<T>> {
    static void encode(const std::vector<T>& values, Encoder& encoder) {
        UnkeyedEncodingContainer c = encoder.unkeyedContainer();
        for (const auto& value : values) c.encode(static_cast<const T&>(value));
    }
    static std::vector<T> decode(Decoder& decoder) {
        UnkeyedDecodingContainer c = decoder.unkeyedContainer();
        std::vector<T> values;
        if (std::optional<int64_t> n = c.count()) values.reserve(std::size_t(*n));
        while (!c.isAtEnd()) values.push_back(c.decode<T>());
        return values;
    }
};

namespace detail {
template <class Map>
struct StringMapCoding {
    using T = typename Map::mapped_type;
    static void encode(const Map& values, Encoder& encoder) {
        KeyedEncodingContainer c = encoder.container();
        for (const auto& [key, value] : values) c.encode(value, CodingKey(key));
    }
    static Map decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        Map values;
        for (const CodingKey& key : c.allKeys()) values.emplace(key.stringValue, c.decode<T>(key));
        return values;
    }
};
} // namespace detail

/// String-keyed maps are objects (with any ordering of the keys).
template <class T, class Compare>
struct Coding<std::map<std::string, T, Compare>> : detail::StringMapCoding<std::map<std::string, T, Compare>> {};
template <class T>
struct Coding<std::unordered_map<std::string, T>> : detail::StringMapCoding<std::unordered_map<std::string, T>> {};

namespace detail {
template <class T>
struct OptionalWrapped {};
template <class U>
struct OptionalWrapped<std::optional<U>> {
    using type = U;
};
template <class T>
concept OptionalType = requires { typename OptionalWrapped<T>::type; };
template <class E>
concept ListedTextEnum = TextEnum<E> && requires { EnumText<E>::allCases; };

template <ListedTextEnum E>
const CodableEnumCases* enumCasesOf() {
    static const CodableEnumCases cases = [] {
        CodableEnumCases c;
        for (const E& value : EnumText<E>::allCases) {
            c.names.emplace_back(EnumText<E>::name(value));
            c.values.push_back(&value);
        }
        c.nameOf = [](const void* value) { return std::string(EnumText<E>::name(*static_cast<const E*>(value))); };
        return c;
    }();
    return &cases;
}
} // namespace detail

template <class T>
const CodableType& codableType() {
    static const CodableType type{
        &TypeName<T>::name,
        [] {
            if constexpr (Encodable<T>) {
                return +[](const void* value, Encoder& encoder) {
                    Coding<T>::encode(*static_cast<const T*>(value), encoder);
                };
            } else {
                return static_cast<void (*)(const void*, Encoder&)>(nullptr);
            }
        }(),
        [] {
            if constexpr (Decodable<T>) {
                return +[](Decoder& decoder, void* out) {
                    static_cast<std::optional<T>*>(out)->emplace(Coding<T>::decode(decoder));
                };
            } else {
                return static_cast<void (*)(Decoder&, void*)>(nullptr);
            }
        }(),
        [] {
            if constexpr (detail::OptionalType<T>) {
                return +[]() { return &codableType<typename detail::OptionalWrapped<T>::type>(); };
            } else {
                return static_cast<const CodableType* (*)()>(nullptr);
            }
        }(),
        [] {
            if constexpr (detail::OptionalType<T>) {
                return +[](const void* value) -> const void* {
                    const T& optional = *static_cast<const T*>(value);
                    return optional ? &*optional : nullptr;
                };
            } else {
                return static_cast<const void* (*)(const void*)>(nullptr);
            }
        }(),
        [] {
            if constexpr (detail::ListedTextEnum<T>) {
                return &detail::enumCasesOf<T>;
            } else {
                return static_cast<const CodableEnumCases* (*)()>(nullptr);
            }
        }(),
        [] {
            if constexpr (requires { requires bool(T::reflectedAsString); }) return true;
            else return false;
        }(),
    };
    return type;
}

/// Encodes `value` into `encoder` the way a container would.
template <Encodable T>
void encodeValue(const T& value, Encoder& encoder) {
    Coding<T>::encode(value, encoder);
}
/// Decodes a `T` from `decoder`.
template <Decodable T>
T decodeValue(Decoder& decoder) {
    return Coding<T>::decode(decoder);
}

/// The coding of a case type written as its name: a struct around an
/// enumeration with `name()` and a static `fromName` answering an optional.
/// Specialise `Coding<T>` by deriving from it; an unknown name is corrupted
/// data.
template <class T>
struct NamedCaseCoding {
    static void encode(const T& value, Encoder& encoder) {
        encoder.singleValueContainer().encode(std::string(value.name()));
    }
    static T decode(Decoder& decoder) {
        std::string text = decoder.singleValueContainer().decode<std::string>();
        if (std::optional<T> value = T::fromName(text)) return *value;
        throw DecodingError::dataCorrupted(decoder.codingPath(),
                                           "Cannot initialize " + typeName<T>() + " from invalid string value " + text);
    }
};

/// For a value written as an object whose one member names its case (an
/// enumeration with payloads): the case key present among `cases`. Other
/// keys are ignored; none or several of the cases fail with a type mismatch
/// "Invalid number of keys found, expected one.".
std::string oneCaseKey(const KeyedDecodingContainer& container, std::initializer_list<std::string_view> cases,
                       const std::string& typeName);

// MARK: Container templates

namespace detail {
template <class T>
using Stored = std::remove_cvref_t<T>;
}

template <class T>
void KeyedEncodingContainer::encode(const T& value, const CodingKey& key) {
    if constexpr (detail::Primitive<T>) {
        detail::encodePrimitive(*impl_, value, key);
    } else {
        static_assert(Encodable<T>, "no Coding<T>::encode for this type");
        impl_->encodeValue(&value, codableType<T>(), key);
    }
}

template <class T>
void UnkeyedEncodingContainer::encode(const T& value) {
    if constexpr (detail::Primitive<T>) {
        detail::encodePrimitive(*impl_, value);
    } else {
        static_assert(Encodable<T>, "no Coding<T>::encode for this type");
        impl_->encodeValue(&value, codableType<T>());
    }
}

template <class T>
void SingleValueEncodingContainer::encode(const T& value) {
    if constexpr (detail::Primitive<T>) {
        detail::encodePrimitive(*impl_, value);
    } else {
        static_assert(Encodable<T>, "no Coding<T>::encode for this type");
        impl_->encodeValue(&value, codableType<T>());
    }
}

template <class T>
T KeyedDecodingContainer::decode(const CodingKey& key) {
    if constexpr (detail::Primitive<T>) {
        return detail::decodePrimitive<T>(*impl_, key);
    } else {
        static_assert(Decodable<T>, "no Coding<T>::decode for this type");
        std::optional<T> out;
        impl_->decodeValue(codableType<T>(), key, &out);
        return std::move(*out);
    }
}

template <class T>
T UnkeyedDecodingContainer::decode() {
    if constexpr (detail::Primitive<T>) {
        return detail::decodePrimitive<T>(*impl_);
    } else {
        static_assert(Decodable<T>, "no Coding<T>::decode for this type");
        std::optional<T> out;
        impl_->decodeValue(codableType<T>(), &out);
        return std::move(*out);
    }
}

template <class T>
T SingleValueDecodingContainer::decode() {
    if constexpr (detail::Primitive<T>) {
        return detail::decodePrimitive<T>(*impl_);
    } else {
        static_assert(Decodable<T>, "no Coding<T>::decode for this type");
        std::optional<T> out;
        impl_->decodeValue(codableType<T>(), &out);
        return std::move(*out);
    }
}

} // namespace quarn

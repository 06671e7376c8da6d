#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/JSON/JSONValue.h"

#include <memory>
#include <optional>

// The coding layer over JSONValue trees: typed values are written into trees
// and read back from them directly, with the effects of a trip through JSON
// text (integral doubles become `int`, a float becomes the double its
// shortest text reads as, non-finite numbers stay `double`, and a lone
// "$entity" object holding [index, generation] becomes an `entity`).

namespace quarn {

/// Writes typed values as JSONValue trees.
class JSONValueEncoder {
public:
    CodingUserInfo userInfo;

    /// Throws EncodingError when the value writes nothing at all; errors of
    /// the value's own encoding pass on.
    template <Encodable T>
    JSONValue encode(const T& value) const {
        return encode(&value, codableType<T>());
    }
    JSONValue encode(const void* value, const CodableType& type) const;
};

/// Reads typed values from JSONValue trees. Numbers follow the JSON reader's
/// rules: an integer field takes an `int` (or an integral `double`) that
/// fits, else fails with corrupted data ("Parsed JSON number <300> does not
/// fit in an 8-bit unsigned integer."); float fields take any number and the strings "inf",
/// "-inf" and "nan"; a text field reads a non-finite `double` as that text.
class JSONValueDecoder {
public:
    CodingUserInfo userInfo;

    /// Throws DecodingError.
    template <Decodable T>
    T decode(const JSONValue& value) const {
        std::optional<T> out;
        decode(value, codableType<T>(), &out);
        return std::move(*out);
    }
    void decode(const JSONValue& value, const CodableType& type, void* out) const;
};

/// One step of a decoding place: a key (`key`), a position (`index` ≥ 0) or
/// none, below `parent`; a place at the top may start from a whole path
/// (`above`). Decoders keep their places this way and build a `CodingPath`
/// only when one is asked for (errors, `codingPath()`).
struct JSONReadLink {
    const JSONReadLink* parent = nullptr;
    const CodingPath* above = nullptr;
    const CodingKey* key = nullptr;
    int64_t index = -1;
};

/// The path of a place, from the top down.
CodingPath codingPathOf(const JSONReadLink* link);

/// The Decoder over one node of a tree; public so that codings can read the
/// tree directly when they meet it.
class JSONTreeDecoder : public Decoder {
public:
    /// `value` must outlive the decoder; `keepAlive` may own it.
    JSONTreeDecoder(const JSONValue& value, CodingPath path, const CodingUserInfo& userInfo,
                    std::shared_ptr<const JSONValue> keepAlive = nullptr);
    struct Below {};
    /// A decoder at `step` (whose parent and key must outlive it), as the
    /// tree's containers make them.
    JSONTreeDecoder(Below, const JSONValue& value, JSONReadLink step, const CodingUserInfo& userInfo,
                    std::shared_ptr<const JSONValue> keepAlive);
    JSONTreeDecoder(const JSONTreeDecoder&) = delete;
    JSONTreeDecoder& operator=(const JSONTreeDecoder&) = delete;
    const JSONValue& value() const { return *value_; }
    const JSONReadLink* link() const { return &link_; }

    const CodingPath& codingPath() const override;
    const CodingUserInfo& userInfo() const override { return userInfo_; }
    std::unique_ptr<KeyedDecodingContainerProtocol> makeKeyedContainer() override;
    std::unique_ptr<UnkeyedDecodingContainerProtocol> makeUnkeyedContainer() override;
    std::unique_ptr<SingleValueDecodingContainerProtocol> makeSingleValueContainer() override;

private:
    const JSONValue* value_;
    CodingPath base_;
    JSONReadLink link_;
    mutable std::optional<CodingPath> path_;
    const CodingUserInfo& userInfo_;
    std::shared_ptr<const JSONValue> keepAlive_;
};

/// A JSONValue writes itself as what it holds (an `entity` through Entity's
/// own coding) and reads any value: null, bool, integer, double, text, array,
/// then object, where an object whose only key is "$entity" is read by
/// Entity's coding.
template <>
struct Coding<JSONValue> {
    static void encode(const JSONValue& value, Encoder& encoder);
    static JSONValue decode(Decoder& decoder);
};

/// The key type of JSON objects: text only. Made from an integer it is none.
struct JSONKey {
    std::string stringValue;
    static std::optional<JSONKey> fromInt(int64_t) { return std::nullopt; }
    std::optional<int64_t> intValue() const { return std::nullopt; }
};

template <Encodable T>
JSONValue JSONValue::encoding(const T& value, const CodingUserInfo& userInfo) {
    JSONValueEncoder encoder;
    encoder.userInfo = userInfo;
    return encoder.encode(value);
}

template <Decodable T>
T JSONValue::decode(const CodingUserInfo& userInfo) const {
    JSONValueDecoder decoder;
    decoder.userInfo = userInfo;
    return decoder.decode<T>(*this);
}

} // namespace quarn

#pragma once
#include "EngineCore/Coding.h"
#include "EngineMCP/JSON.h"

#include <memory>

// Typed values to and from the MCP layer's JSON through the structural
// coding interfaces: tool arguments decode from it, results encode into it,
// and a `JSON` inside a larger codable type codes as a value of its own kind.

namespace quarn {

/// What a decoding error says it found instead: "a number", "a JSON array",
/// "a JSON object" and so on.
const char* foundKindText(const JSON& value);

/// An Encoder whose result is a `JSON` tree.
class MCPJSONEncoder : public Encoder {
public:
    MCPJSONEncoder();
    ~MCPJSONEncoder() override;
    /// The value written; throws EncodingError when nothing was written.
    JSON result() const;

    struct Slot;
    MCPJSONEncoder(std::shared_ptr<Slot> slot, CodingPath path);
    const CodingPath& codingPath() const override { return path_; }
    const CodingUserInfo& userInfo() const override;
    std::unique_ptr<KeyedEncodingContainerProtocol> makeKeyedContainer() override;
    std::unique_ptr<UnkeyedEncodingContainerProtocol> makeUnkeyedContainer() override;
    std::unique_ptr<SingleValueEncodingContainerProtocol> makeSingleValueContainer() override;

private:
    std::shared_ptr<Slot> slot_;
    CodingPath path_;
};

/// A Decoder reading a `JSON` tree; failures are DecodingErrors naming the path.
class MCPJSONDecoder : public Decoder {
public:
    explicit MCPJSONDecoder(JSON value, CodingPath path = {});
    const CodingPath& codingPath() const override { return path_; }
    const CodingUserInfo& userInfo() const override;
    std::unique_ptr<KeyedDecodingContainerProtocol> makeKeyedContainer() override;
    std::unique_ptr<UnkeyedDecodingContainerProtocol> makeUnkeyedContainer() override;
    std::unique_ptr<SingleValueDecodingContainerProtocol> makeSingleValueContainer() override;
    const JSON& value() const { return value_; }

private:
    JSON value_;
    CodingPath path_;
};

/// Converts any encodable value to JSON: written as its canonical text and
/// read back, so what comes out is exactly what a client would read. Throws
/// EncodingError for a value that JSON cannot hold (a non-finite number).
template <Encodable T>
JSON jsonEncoding(const T& value) {
    MCPJSONEncoder encoder;
    encodeValue(value, encoder);
    return JSON::parse(encoder.result().text());
}

/// Decodes a `T` from a JSON value; throws DecodingError naming the path.
template <Decodable T>
T jsonDecode(const JSON& value) {
    MCPJSONDecoder decoder(value);
    return decodeValue<T>(decoder);
}

/// A `JSON` codes as one value of its own kind; reading tries null, Boolean,
/// 64-bit integer, double, text, array and map, in this order.
template <>
struct Coding<JSON> {
    static void encode(const JSON& value, Encoder& encoder);
    static JSON decode(Decoder& decoder);
};

template <>
struct TypeName<JSON> {
    static std::string name() { return "JSON"; }
};

} // namespace quarn

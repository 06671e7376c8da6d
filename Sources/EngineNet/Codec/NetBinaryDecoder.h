#pragma once
#include "EngineCore/Coding.h"
#include "EngineNet/Codec/NetValue.h"

#include <cstdint>
#include <optional>
#include <span>

namespace quarn {

/// Reads typed values from the binary value codec's form: the bytes are read
/// into a `NetValue` tree first (byte faults throw `NetError`, bytes after
/// the top value "trailing bytes"), then the type reads itself from the tree
/// (shape faults throw `DecodingError`). Numbers: a float field takes any
/// number, an integer field an integer that fits its width.
class NetBinaryDecoder {
public:
    CodingUserInfo userInfo;
    static constexpr int maxDepth = NetValue::maxDepth;

    template <Decodable T>
    T decode(std::span<const uint8_t> bytes) const {
        std::optional<T> out;
        decode(bytes, codableType<T>(), &out);
        return std::move(*out);
    }
    /// `out` points to an empty std::optional of the type.
    void decode(std::span<const uint8_t> bytes, const CodableType& type, void* out) const;
    /// `body(context, decoder)` reads the top value of the bytes.
    void decodeWith(std::span<const uint8_t> bytes, void (*body)(void* context, Decoder& decoder),
                    void* context) const;
    /// The same over a tree already read.
    void decodeTree(const NetValue& value, void (*body)(void* context, Decoder& decoder), void* context) const;

    /// The tree of the bytes: one value and nothing after it.
    static NetValue readTree(std::span<const uint8_t> bytes);
};

} // namespace quarn

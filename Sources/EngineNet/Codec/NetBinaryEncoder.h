#pragma once
#include "EngineCore/Coding.h"

#include <cstdint>
#include <vector>

namespace quarn {

/// Writes typed values in the binary value codec's form (`NetValue`): the
/// value's encode calls fill a tree of boxes in one arena, which is then
/// written with maps in key order, so the bytes do not depend on the order
/// fields were encoded in. `userInfo` reaches every nested encoder.
class NetBinaryEncoder {
public:
    CodingUserInfo userInfo;

    /// Throws only what the value's own encoding throws.
    template <Encodable T>
    std::vector<uint8_t> encode(const T& value) const {
        return encode(&value, codableType<T>());
    }
    std::vector<uint8_t> encode(const void* value, const CodableType& type) const;
    /// `body(context, encoder)` writes the top value.
    std::vector<uint8_t> encodeWith(void (*body)(const void* context, Encoder& encoder), const void* context) const;
};

} // namespace quarn

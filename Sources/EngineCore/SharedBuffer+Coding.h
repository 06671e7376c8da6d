#pragma once
// A shared text is written as the plain string it holds, so a record can
// trade a `std::string` field for one without changing its files. Include
// this wherever one is encoded or decoded.
#include "EngineCore/Coding.h"
#include "EngineCore/SharedBuffer.h"
#include "EngineCore/TypeName.h"

#include <string>
#include <string_view>

namespace quarn {

template <>
struct TypeName<SharedText> {
    static std::string name() { return TypeName<std::string>::name(); }
};

template <>
struct Coding<SharedText> {
    static void encode(const SharedText& text, Encoder& encoder) {
        encoder.singleValueContainer().encode(std::string_view(text.value()));
    }
    static SharedText decode(Decoder& decoder) { return decoder.singleValueContainer().decode<std::string>(); }
};

} // namespace quarn

#pragma once
#include "EngineCore/Coding.h"

#include <string_view>

namespace quarn {

/// Marks the root of an entity subtree that save games write and replace.
/// Written as an empty object, so a loaded root carries it again.
struct Saveable {
    static constexpr std::string_view componentName = "Saveable";

    bool operator==(const Saveable&) const = default;

    void encode(Encoder& encoder) const { (void)encoder.container(); }
    static Saveable decode(Decoder& decoder) {
        (void)decoder.container();
        return Saveable();
    }
};

} // namespace quarn

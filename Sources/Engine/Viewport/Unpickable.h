#pragma once
#include "EngineCore/Coding.h"

#include <string_view>

namespace quarn {

/// Keeps the scene picker and rectangle selection off the entity that
/// carries it (not off its children). Written as an empty object.
struct Unpickable {
    static constexpr std::string_view componentName = "Unpickable";

    bool operator==(const Unpickable&) const = default;

    void encode(Encoder& encoder) const { (void)encoder.container(); }
    // Whatever the file holds, there is nothing to read.
    static Unpickable decode(Decoder&) { return Unpickable(); }
};

} // namespace quarn

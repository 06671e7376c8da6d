/*
 * Holds one string as a component and round-trips it under the key "value".
 */
#pragma once
#include "EngineCore/Coding.h"

#include <string>
#include <string_view>
#include <utility>

namespace quarn {

/// The entity's display name.
struct Name {
    static constexpr std::string_view componentName = "Name";

    std::string value;

    Name() = default;
    Name(std::string value) : value(std::move(value)) {}
    // The pointer must not be null, because the string is built from it by reading up to the
    // terminating NUL.
    Name(const char* value) : value(value) {}

    bool operator==(const Name&) const = default;

    /// {"value": "..."}; reading needs the key.
    void encode(Encoder& encoder) const { encoder.container().encode(value, "value"); }
    static Name decode(Decoder& decoder) { return Name(decoder.container().decode<std::string>("value")); }
};

} // namespace quarn

/*
 * Two small components for the undo tests: one with required and optional fields, for complete and
 * partial JSON, and one whose encoding can be made to fail on demand.
 */
#pragma once
#include "EngineCore/Coding.h"

#include <optional>
#include <string>
#include <string_view>

namespace quarn {

// {"level": float, "tint": string, "limit": float (optional)}
struct UndoGauge {
    static constexpr std::string_view componentName = "UndoGauge";
    float level = 0;
    std::string tint = "grey";
    std::optional<float> limit;

    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        c.encode(level, "level");
        c.encode(tint, "tint");
        c.encodeIfPresent(limit, "limit");
    }
    static UndoGauge decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        // The values are listed in the order of the members. A missing "level" or "tint" makes the
        // decode throw, while a missing "limit" gives an empty optional.
        return {c.decode<float>("level"), c.decode<std::string>("tint"), c.decodeIfPresent<float>("limit")};
    }
    bool operator==(const UndoGauge&) const = default;
};

// Encoding fails for negative values.
struct UndoBrittle {
    static constexpr std::string_view componentName = "UndoBrittle";
    int64_t n = 0;
    void encode(Encoder& encoder) const {
        // Thrown before anything is written, so UndoBrittle{-1} yields an error and no partial
        // value.
        if (n < 0) throw EncodingError(encoder.codingPath(), "negative");
        encoder.singleValueContainer().encode(n);
    }
    static UndoBrittle decode(Decoder& decoder) { return {decoder.singleValueContainer().decode<int64_t>()}; }
    bool operator==(const UndoBrittle&) const = default;
};

} // namespace quarn

#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/JSON/JSONValue.h"

#include <string_view>

namespace quarn {

/// Animates reflected component fields. Until the animation side that plays
/// it lands, the component is its JSON object, kept and written back whole,
/// so prefabs and scenes carry it unchanged.
struct FieldAnimator {
    static constexpr std::string_view componentName = "FieldAnimator";

    /// Every member as written.
    JSONObject fields;

    FieldAnimator() = default;
    explicit FieldAnimator(JSONObject fields) : fields(std::move(fields)) {}

    bool operator==(const FieldAnimator&) const = default;

    void encode(Encoder& encoder) const;
    /// Any object; anything else fails.
    static FieldAnimator decode(Decoder& decoder);
};

} // namespace quarn

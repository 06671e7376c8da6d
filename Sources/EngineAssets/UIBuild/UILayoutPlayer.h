#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quarn {

/// Asks the game UI for a layout to be shown for its entity. All four keys
/// are always written.
struct UILayoutPlayer {
    static constexpr std::string_view componentName = "UILayoutPlayer";
    static FieldHintTable fieldHints();

    /// A path under Assets/ (with or without that prefix) or "asset:<id>".
    std::string layout{};
    bool visible = true;
    /// Higher draws on top; the hint's range is for the editor only.
    int64_t order = 0;
    /// Takes keyboard and gamepad focus when it shows.
    bool focus = false;

    bool operator==(const UILayoutPlayer&) const = default;
    void encode(Encoder& encoder) const;
    static UILayoutPlayer decode(Decoder& decoder);
};

} // namespace quarn

#pragma once
#include "EngineText/TextLayout.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// Caret positions of single-line text, shared by the text controls.
namespace TextMetrics {

/// One x per user-perceived character (extended grapheme cluster) plus one:
/// entry i is the caret boundary before character i, the last the pen after
/// the text, in the text's units (size × ems). Glyphs follow the layout's
/// rules (tabs are spaces, other controls are skipped) with kerning between
/// every two consecutive glyphs; trailing spaces count and nothing wraps.
std::vector<float> caretOffsets(std::string_view text, const Font& font, float size);

/// The index of the boundary nearest to `x` in ascending `offsets`; a tie
/// goes to the earlier one; 0 with fewer than two offsets.
int64_t nearestBoundary(float x, std::span<const float> offsets);

} // namespace TextMetrics

/// The layout a control drew last with the inputs it was made from, so it
/// lays out again only when one of them changes. The font is compared by
/// object identity: two fonts loaded from one file are different keys.
struct CachedTextLayout {
    struct Key {
        std::string text;
        float size = 0;
        std::optional<float> maxWidth;
        TextAlignment alignment = TextAlignment::left;
        /// Identity only, never dereferenced.
        const Font* font = nullptr;
        bool operator==(const Key&) const = default;
    };

    std::optional<Key> key;
    std::optional<TextLayout> layout;

    /// The layout for these inputs: the cached one when the key matches,
    /// otherwise a new one (line spacing 1), stored with its key.
    const TextLayout& layoutFor(std::string_view text, const std::shared_ptr<const Font>& font, float size,
                                std::optional<float> maxWidth = std::nullopt,
                                TextAlignment alignment = TextAlignment::left);

    /// Layouts made by every memo so far, all threads together: a steady UI
    /// adds none.
    static int64_t layoutsMade();
};

} // namespace quarn

/*
 * Finds where the caret can stand in a line of text and which boundary lies nearest to an x, and
 * keeps a control's last layout for reuse. nearestBoundary does a binary search over a list such
 * as caretOffsets builds. The layout cache works apart from both and shares one atomic counter
 * between its instances.
 */
#include "EngineUI/TextMetrics.h"

#include "EngineCore/Text/UTF8.h"

#include <atomic>

namespace quarn {

namespace {
std::atomic<int64_t> memoLayoutsMade{0};
} // namespace

std::vector<float> TextMetrics::caretOffsets(std::string_view text, const Font& font, float size) {
    const int32_t space = font.glyph(U' ');
    std::vector<float> offsets;
    float pen = 0;
    std::optional<int32_t> previous;
    for (std::string_view character : utf8::graphemeClusters(text)) {
        std::optional<float> offset;
        for (std::size_t i = 0; i < character.size();) {
            char32_t c = utf8::decode(character, i);
            if ((c < 0x20 && c != 0x09) || c == 0x7F) continue;
            int32_t glyph = (c == 0x09 || c == 0x20) ? space : font.glyph(c);
            if (previous) pen += size * font.kerning(*previous, glyph);
            // Taken after kerning and from the cluster's first glyph, so a combining mark after it
            // does not move the boundary.
            if (!offset) offset = pen;
            pen += size * font.advance(glyph);
            previous = glyph;
        }
        // A cluster of skipped controls has no glyph and takes the current pen, which keeps one
        // entry per cluster.
        offsets.push_back(offset.value_or(pen));
    }
    offsets.push_back(pen);
    return offsets;
}

int64_t TextMetrics::nearestBoundary(float x, std::span<const float> offsets) {
    if (offsets.size() < 2) return 0;
    std::size_t low = 0, high = offsets.size() - 1;
    while (low < high) {
        std::size_t mid = (low + high) / 2;
        if (offsets[mid] < x)
            low = mid + 1;
        else
            high = mid;
    }
    // low is now the first boundary not left of x, or the last one if x lies past the end. For
    // offsets 0, 10, 20 and x 14 it is 2, and 4 <= 6 picks 1.
    if (low == 0) return 0;
    return x - offsets[low - 1] <= offsets[low] - x ? int64_t(low - 1) : int64_t(low);
}

const TextLayout& CachedTextLayout::layoutFor(std::string_view text, const std::shared_ptr<const Font>& font,
                                              float size, std::optional<float> maxWidth, TextAlignment alignment) {
    // Compared in place, so a hit copies no text.
    if (layout && key && key->text == text && key->size == size && key->maxWidth == maxWidth &&
        key->alignment == alignment && key->font == font.get())
        return *layout;
    // A miss replaces the stored layout, so a reference from an earlier call no longer gives the
    // old one.
    layout.emplace(text, font, size, maxWidth, alignment, 1.0f);
    key = Key{std::string(text), size, maxWidth, alignment, font.get()};
    memoLayoutsMade.fetch_add(1, std::memory_order_relaxed);
    return *layout;
}

int64_t CachedTextLayout::layoutsMade() { return memoLayoutsMade.load(std::memory_order_relaxed); }

} // namespace quarn

#pragma once
#include "EngineText/Font.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

/// Horizontal alignment of each line inside the layout box.
enum class TextAlignment { left, center, right };
/// Vertical placement of a text block around its anchor (world text).
enum class TextVerticalAlignment { top, middle, bottom };

/// "left", "center", "right"; the stored form of the case.
const char* name(TextAlignment alignment);
std::optional<TextAlignment> textAlignmentFromName(std::string_view name);
/// "top", "middle", "bottom".
const char* name(TextVerticalAlignment alignment);
std::optional<TextVerticalAlignment> textVerticalAlignmentFromName(std::string_view name);

/// One glyph placed by a layout.
struct PositionedGlyph {
    int32_t glyph = 0;
    /// Pen position of the glyph's origin from the box's left edge.
    float x = 0;
    /// Baseline of its line, down from the box's top.
    float y = 0;
    int64_t line = 0;
    bool operator==(const PositionedGlyph&) const = default;
};

/// A string laid out in one font at one size: one glyph per Unicode scalar
/// (no shaping), pair kerning, line feeds, greedy wrapping at spaces and
/// tabs to an optional maximum width, per-line alignment. Lengths are ems
/// times `size`; nothing is rounded. Never fails.
class TextLayout {
public:
    struct Line {
        /// The line's glyphs as the half-open range [first, second) of `glyphs()`.
        std::pair<std::size_t, std::size_t> glyphs{0, 0};
        /// Advance width, kerning included.
        float width = 0;
        /// Left offset inside the box (the alignment).
        float x = 0;
        bool operator==(const Line&) const = default;
    };

    TextLayout() = default;
    /// Lays `text` (UTF-8; bad bytes read as U+FFFD) out in `font`.
    /// `lineSpacing` multiplies the line height; the first baseline stays at
    /// size × ascent.
    TextLayout(std::string_view text, const std::shared_ptr<const Font>& font, float size,
               std::optional<float> maxWidth = std::nullopt, TextAlignment alignment = TextAlignment::left,
               float lineSpacing = 1);
    /// Lays out again as the constructor would, into this layout's own
    /// buffers: a steady caller allocates nothing.
    void layout(std::string_view text, const std::shared_ptr<const Font>& font, float size,
                std::optional<float> maxWidth = std::nullopt, TextAlignment alignment = TextAlignment::left,
                float lineSpacing = 1);

    const std::vector<PositionedGlyph>& glyphs() const { return glyphs_; }
    /// One per line, empty lines included.
    const std::vector<Line>& lines() const { return lines_; }
    /// The widest line (0 when no line has glyphs).
    float width() const { return width_; }
    /// lineHeight × the number of lines.
    float height() const { return height_; }
    float size() const { return size_; }
    /// Distance between consecutive baselines.
    float lineHeight() const { return lineHeight_; }
    std::pair<float, float> bounds() const { return {width_, height_}; }

private:
    std::vector<PositionedGlyph> glyphs_;
    std::vector<Line> lines_;
    float width_ = 0, height_ = 0, size_ = 0, lineHeight_ = 0;
};

} // namespace quarn

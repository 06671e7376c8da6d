#pragma once
#include "EngineCore/Input/Key.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace quarn {

/// A half-open range of integer offsets, `lowerBound..<upperBound`.
struct IndexRange {
    int64_t lowerBound = 0;
    int64_t upperBound = 0;

    bool isEmpty() const { return lowerBound == upperBound; }
    bool operator==(const IndexRange&) const = default;
};

/// One event for the focused text widget: a run of committed (sanitized)
/// text, or an editing key or shortcut pressed during text entry.
struct TextInputEvent {
    std::variant<std::string, KeyEvent> payload;

    static TextInputEvent text(std::string value) { return {std::move(value)}; }
    static TextInputEvent key(KeyEvent event) { return {event}; }
    bool isText() const { return payload.index() == 0; }
    bool isKey() const { return payload.index() == 1; }
    /// The committed text; call only when `isText()`.
    const std::string& textValue() const { return std::get<0>(payload); }
    /// The key event; call only when `isKey()`.
    const KeyEvent& keyEvent() const { return std::get<1>(payload); }

    bool operator==(const TextInputEvent&) const = default;
};

/// Marked text the input method has not committed yet, with its selection in
/// characters (grapheme clusters) of `text`.
struct Composition {
    std::string text;
    IndexRange selection;

    bool operator==(const Composition&) const = default;
};

/// The caret or text-field rectangle in view points, origin top-left, y down;
/// the input method places its candidate window beside it.
struct TextInputRect {
    float x = 0, y = 0, width = 0, height = 0;

    static constexpr TextInputRect zero() { return {}; }
    bool operator==(const TextInputRect&) const = default;
};

/// Conversions between character offsets (grapheme clusters) and the UTF-16
/// offsets that platform text-input interfaces speak. Out-of-range offsets
/// are clamped, never refused.
struct TextOffsets {
    TextOffsets() = delete;

    /// The text without control characters (general category Cc) and without
    /// the private-use function-key characters U+F700 to U+F8FF.
    static std::string sanitized(std::string_view text);
    /// UTF-16 offset at which character `n` begins; 0 for n <= 0, the whole
    /// UTF-16 length past the end.
    static int64_t utf16Offset(int64_t n, std::string_view text);
    /// Character offset for UTF-16 offset `u`; an offset inside a character
    /// rounds down, or up when `roundUp`.
    static int64_t characterOffset(int64_t u, std::string_view text, bool roundUp);
    /// A character range as a UTF-16 range.
    static IndexRange utf16Range(IndexRange characters, std::string_view text);

    struct Substring {
        std::string text;
        /// The UTF-16 range the text actually covers (whole characters).
        IndexRange range;
        bool operator==(const Substring&) const = default;
    };
    /// The whole characters a UTF-16 range touches.
    static Substring substring(IndexRange utf16, std::string_view text);
};

} // namespace quarn

#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// One line of editable text held as user-perceived characters (extended
/// grapheme clusters), with a caret, a selection anchor and an optional
/// length limit. Indices are character boundaries, 0 … `count()`. A plain
/// value: it draws nothing and knows no keys.
class TextEditBuffer {
public:
    enum class Granularity { character, word, line };

    /// Sanitised, cut to the limit, caret and anchor at the end. A negative
    /// limit is taken as 0.
    explicit TextEditBuffer(std::string_view text = {}, std::optional<int64_t> maxLength = std::nullopt);

    /// UTF-8, one line, no control characters.
    const std::string& text() const { return text_; }
    int64_t count() const { return int64_t(bounds_.size()) - 1; }
    /// Character i, 0 ≤ i < count.
    std::string_view character(int64_t index) const;
    std::vector<std::string_view> characters() const;
    /// Byte offset of boundary i, 0 ≤ i ≤ count.
    std::size_t byteOffset(int64_t index) const { return bounds_[std::size_t(index)]; }
    int64_t caret() const { return caret_; }
    int64_t anchor() const { return anchor_; }
    const std::optional<int64_t>& maxLength() const { return maxLength_; }
    /// Does not shorten the text already held; a negative limit is stored as 0.
    void setMaxLength(std::optional<int64_t> limit);

    struct Range {
        int64_t lowerBound = 0;
        int64_t upperBound = 0;
        int64_t length() const { return upperBound - lowerBound; }
        bool operator==(const Range&) const = default;
    };
    Range selection() const { return {std::min(caret_, anchor_), std::max(caret_, anchor_)}; }
    bool hasSelection() const { return caret_ != anchor_; }
    std::string selectedText() const;

    void setText(std::string_view text);
    void setCaret(int64_t index, bool extend = false);
    /// Anchor at the lower bound, caret at the upper, each clamped.
    void select(Range range);
    void selectAll();
    /// The run of word, or of non-word, characters around the index.
    void selectWord(int64_t at);
    /// Replaces the selection; false when nothing changed.
    bool insert(std::string_view text);
    bool deleteBackward(Granularity by);
    bool deleteForward(Granularity by);
    void moveLeft(Granularity by, bool extend);
    void moveRight(Granularity by, bool extend);
    void moveToStart(bool extend);
    void moveToEnd(bool extend);
    int64_t boundaryBefore(int64_t index, Granularity by) const;
    int64_t boundaryAfter(int64_t index, Granularity by) const;

    /// Letters (Alphabetic), numbers, "_" and nonspacing marks, by the first
    /// scalar.
    static bool isWord(std::string_view character);
    /// One line with no control characters: CR LF and LF become a space each.
    static std::string sanitized(std::string_view text);

    /// Texts compared under canonical equivalence, then caret, anchor, limit.
    bool operator==(const TextEditBuffer& other) const;

private:
    int64_t clamped(int64_t index) const { return std::clamp<int64_t>(index, 0, count()); }
    bool isWordAt(int64_t index) const { return isWord(character(index)); }
    std::string limited(std::string text) const;
    /// Replaces characters [from, to) by bytes and re-segments around the edit.
    void replace(int64_t from, int64_t to, std::string_view with);

    std::string text_;
    /// Byte offset of every boundary; first 0, last the text's size.
    std::vector<std::size_t> bounds_{0};
    int64_t caret_ = 0;
    int64_t anchor_ = 0;
    std::optional<int64_t> maxLength_;
};

} // namespace quarn

/*
 * Edits one line of text by character index on top of a UTF-8 string. Incoming text is sanitised
 * and cut to the limit, then either segmented whole by setText or spliced in by replace, which
 * renews the table of byte boundaries just around the edit. Caret and anchor are indices into that
 * table, so replace leaves them alone and its callers set them afterwards. Deleting a selection
 * goes through insert with empty text, while other deletions look up a boundary first and call
 * replace themselves.
 */
#include "EngineUI/Fields/TextEditBuffer.h"

#include "EngineCore/Input/TextInput.h"
#include "EngineCore/Text/UTF8.h"

#include <cstddef>

namespace quarn {

namespace {

bool startsWithRegionalIndicator(std::string_view character) {
    if (character.empty()) return false;
    std::size_t i = 0;
    const char32_t first = utf8::decode(character, i);
    return first >= 0x1F1E6 && first <= 0x1F1FF;
}

std::optional<int64_t> nonNegativeLimit(std::optional<int64_t> limit) {
    if (limit && *limit < 0) return int64_t(0);
    return limit;
}

} // namespace

TextEditBuffer::TextEditBuffer(std::string_view text, std::optional<int64_t> maxLength)
    : maxLength_(nonNegativeLimit(maxLength)) {
    setText(text);
}

std::string TextEditBuffer::sanitized(std::string_view text) {
    const std::string valid = utf8::isValid(text) ? std::string(text) : utf8::repaired(text);
    std::string oneLine;
    oneLine.reserve(valid.size());
    // CR LF is consumed as a pair so that it leaves one space: "a\r\nb" becomes "a b". A lone CR
    // is copied through to the final sanitising step.
    for (std::size_t i = 0; i < valid.size(); ++i) {
        if (valid[i] == '\r' && i + 1 < valid.size() && valid[i + 1] == '\n') {
            oneLine += ' ';
            ++i;
        } else {
            oneLine += valid[i] == '\n' ? ' ' : valid[i];
        }
    }
    return TextOffsets::sanitized(oneLine);
}

bool TextEditBuffer::isWord(std::string_view character) {
    if (character.empty()) return false;
    std::size_t i = 0;
    const char32_t c = utf8::decode(character, i);
    return c == U'_' || utf8::isAlphabetic(c) || utf8::hasNumericValue(c) || utf8::isNonspacingMark(c);
}

// The index is not checked here, so callers keep it below count(). The view points into text_ and
// must not be used after an edit.
std::string_view TextEditBuffer::character(int64_t index) const {
    const std::size_t from = bounds_[std::size_t(index)];
    return std::string_view(text_).substr(from, bounds_[std::size_t(index) + 1] - from);
}

std::vector<std::string_view> TextEditBuffer::characters() const {
    std::vector<std::string_view> out;
    out.reserve(std::size_t(count()));
    for (int64_t i = 0; i < count(); ++i) out.push_back(character(i));
    return out;
}

std::string TextEditBuffer::selectedText() const {
    const Range r = selection();
    return text_.substr(bounds_[std::size_t(r.lowerBound)], bounds_[std::size_t(r.upperBound)] - bounds_[std::size_t(r.lowerBound)]);
}

void TextEditBuffer::setMaxLength(std::optional<int64_t> limit) { maxLength_ = nonNegativeLimit(limit); }

std::string TextEditBuffer::limited(std::string text) const {
    if (!maxLength_) return text;
    // Asks for one cluster more than the limit; if it is there, its first byte is the place to
    // cut. With a limit of 3, "abcde" has kept[3] at byte 3, and the resize leaves "abc".
    const auto kept = utf8::graphemeClusters(text, std::size_t(*maxLength_) + 1);
    if (kept.size() > std::size_t(*maxLength_)) text.resize(std::size_t(kept[std::size_t(*maxLength_)].data() - text.data()));
    return text;
}

void TextEditBuffer::setText(std::string_view text) {
    text_ = limited(sanitized(text));
    bounds_.assign(1, 0);
    // The clusters are views into text_, so the pointer difference is the byte offset where each
    // one ends. "ab" gives 0, 1, 2; empty text leaves the single 0, which makes count() zero.
    for (std::string_view c : utf8::graphemeClusters(text_)) bounds_.push_back(std::size_t(c.data() + c.size() - text_.data()));
    caret_ = anchor_ = count();
}

void TextEditBuffer::setCaret(int64_t index, bool extend) {
    caret_ = clamped(index);
    if (!extend) anchor_ = caret_;
}

void TextEditBuffer::select(Range range) {
    anchor_ = clamped(range.lowerBound);
    caret_ = clamped(range.upperBound);
}

void TextEditBuffer::selectAll() {
    anchor_ = 0;
    caret_ = count();
}

void TextEditBuffer::selectWord(int64_t at) {
    if (count() == 0) return;
    // An index at the end of the line picks the run that holds the last character. In "foo bar", 3
    // selects the space alone (3 to 4) and 7 selects "bar" (4 to 7).
    const int64_t p = std::clamp<int64_t>(at, 0, count() - 1);
    const bool word = isWordAt(p);
    int64_t start = p, end = p + 1;
    while (start > 0 && isWordAt(start - 1) == word) --start;
    while (end < count() && isWordAt(end) == word) ++end;
    anchor_ = start;
    caret_ = end;
}

// The first character whose segmentation an edit at `from` can change: the
// one before it, and further back over a run of regional indicators, whose
// pairing counts from the start of the run.
static int64_t textEditRegionStart(const TextEditBuffer& buffer, int64_t from) {
    int64_t a = std::max<int64_t>(from - 1, 0);
    while (a > 0 && startsWithRegionalIndicator(buffer.character(a - 1))) --a;
    return a;
}

// Needs 0 ≤ from ≤ to ≤ count() and bytes that are already sanitised and within the limit, since
// none of this is checked. Caret and anchor may be out of range until the caller resets them.
void TextEditBuffer::replace(int64_t from, int64_t to, std::string_view with) {
    const int64_t oldCount = count();
    // Must run before text_ changes, because it reads characters through the old boundaries.
    const int64_t a = textEditRegionStart(*this, from);
    const int64_t z = std::min(to + 1, oldCount);
    const std::size_t fromByte = bounds_[std::size_t(from)], toByte = bounds_[std::size_t(to)];
    const std::ptrdiff_t delta = std::ptrdiff_t(with.size()) - std::ptrdiff_t(toByte - fromByte);
    text_.replace(fromByte, toByte - fromByte, with);
    const std::size_t regionStart = bounds_[std::size_t(a)];
    // Where an old boundary lies in the new text. This holds just for boundaries at or after `to`,
    // which have the whole edit before them.
    auto shifted = [&](int64_t oldIndex) { return std::size_t(std::ptrdiff_t(bounds_[std::size_t(oldIndex)]) + delta); };

    // Segment from the region start to the end of the character after the
    // edit and one more; when that last character comes out as before, the
    // rest of the line keeps its boundaries. Otherwise look further ahead.
    std::vector<std::size_t> ends;
    int64_t kept = oldCount;
    for (int64_t step = 1;; step *= 2) {
        const int64_t e = std::min(z + step, oldCount);
        const std::size_t endByte = shifted(e);
        const auto clusters = utf8::graphemeClusters(std::string_view(text_).substr(regionStart, endByte - regionStart));
        ends.clear();
        for (std::string_view c : clusters) ends.push_back(std::size_t(c.data() + c.size() - text_.data()));
        // The region reaches the end of the line, so no old boundary is left to agree with and the
        // new ones replace all those after the region start.
        if (e == oldCount) {
            kept = oldCount;
            break;
        }
        // Replacing "b" by "xy" in "abcdef" gives delta 1 and e = 4. The region "axycd" ends at 1,
        // 2, 3, 4, 5, and the 4 matches old boundary 3 shifted by 1. Old boundaries 1 to 3 are
        // dropped, and 4, 5, 6 become 5, 6, 7.
        if (ends.size() >= 2 && ends[ends.size() - 2] == shifted(e - 1)) {
            ends.pop_back();
            kept = e - 1;
            break;
        }
    }
    // Old boundaries a+1 … kept give way to the new ones; those after shift.
    const auto first = bounds_.begin() + std::ptrdiff_t(a) + 1;
    bounds_.erase(first, bounds_.begin() + std::ptrdiff_t(kept) + 1);
    const std::size_t tail = std::size_t(a) + 1;
    for (std::size_t i = tail; i < bounds_.size(); ++i) bounds_[i] = std::size_t(std::ptrdiff_t(bounds_[i]) + delta);
    bounds_.insert(bounds_.begin() + std::ptrdiff_t(tail), ends.begin(), ends.end());
    if (bounds_.size() == tail && text_.size() != regionStart) bounds_.push_back(text_.size());
}

bool TextEditBuffer::insert(std::string_view text) {
    std::string s = sanitized(text);
    const Range r = selection();
    if (maxLength_) {
        // Selected characters are about to go, so they free room: limit 5, count 5 and 2 selected
        // leave 2. A text longer than a limit lowered later would give a negative number, hence
        // the floor of 0.
        const int64_t room = std::max<int64_t>(0, *maxLength_ - (count() - r.length()));
        const auto kept = utf8::graphemeClusters(s, std::size_t(room) + 1);
        if (kept.size() > std::size_t(room)) s.resize(std::size_t(kept[std::size_t(room)].data() - s.data()));
    }
    // Empty text with a selection carries on and removes the selection, which both delete methods
    // rely on.
    if (!hasSelection() && s.empty()) return false;
    // The caret lands after the text before the selection joined with the
    // insert, so a mark that merges with the character before counts once.
    const int64_t a = textEditRegionStart(*this, r.lowerBound);
    std::string joined = text_.substr(bounds_[std::size_t(a)], bounds_[std::size_t(r.lowerBound)] - bounds_[std::size_t(a)]);
    joined += s;
    // With the caret after "e", inserting a combining acute makes joined a single cluster, so the
    // caret stays at 1 instead of moving to 2.
    const int64_t caret = a + int64_t(utf8::graphemeCount(joined));
    replace(r.lowerBound, r.upperBound, s);
    caret_ = anchor_ = clamped(caret);
    return true;
}

bool TextEditBuffer::deleteBackward(Granularity by) {
    if (hasSelection()) return insert({});
    if (caret_ == 0) return false;
    const int64_t b = boundaryBefore(caret_, by);
    replace(b, caret_, {});
    caret_ = anchor_ = clamped(b);
    return true;
}

bool TextEditBuffer::deleteForward(Granularity by) {
    if (hasSelection()) return insert({});
    if (caret_ == count()) return false;
    const int64_t e = boundaryAfter(caret_, by);
    replace(caret_, e, {});
    // The caret's index stays, but the characters on either side of the gap may merge and leave
    // fewer of them, so it is clamped to the new count.
    caret_ = anchor_ = clamped(caret_);
    return true;
}

void TextEditBuffer::moveLeft(Granularity by, bool extend) {
    // A plain arrow press collapses the selection to its left edge without a further step. Word
    // and line moves start from the caret even when text is selected.
    if (hasSelection() && !extend && by == Granularity::character) {
        caret_ = anchor_ = clamped(std::min(caret_, anchor_));
        return;
    }
    caret_ = clamped(boundaryBefore(caret_, by));
    if (!extend) anchor_ = caret_;
}

void TextEditBuffer::moveRight(Granularity by, bool extend) {
    if (hasSelection() && !extend && by == Granularity::character) {
        caret_ = anchor_ = clamped(std::max(caret_, anchor_));
        return;
    }
    caret_ = clamped(boundaryAfter(caret_, by));
    if (!extend) anchor_ = caret_;
}

void TextEditBuffer::moveToStart(bool extend) {
    caret_ = 0;
    if (!extend) anchor_ = 0;
}

void TextEditBuffer::moveToEnd(bool extend) {
    caret_ = count();
    if (!extend) anchor_ = caret_;
}

int64_t TextEditBuffer::boundaryBefore(int64_t index, Granularity by) const {
    switch (by) {
    case Granularity::character: return std::max<int64_t>(index - 1, 0);
    case Granularity::line: return 0;
    case Granularity::word: break;
    }
    // Skips separators first, then the word before them, to land on a word's start: in "foo bar
    // ", index 9 goes to 7 and then 4.
    int64_t j = std::min(index, count());
    if (j <= 0) return j;
    while (j > 0 && !isWordAt(j - 1)) --j;
    while (j > 0 && isWordAt(j - 1)) --j;
    return j;
}

int64_t TextEditBuffer::boundaryAfter(int64_t index, Granularity by) const {
    switch (by) {
    case Granularity::character: return std::min(index + 1, count());
    case Granularity::line: return count();
    case Granularity::word: break;
    }
    // Mirrors boundaryBefore and lands on a word's end: in "foo bar", index 3 passes the space and
    // stops at 7.
    int64_t j = std::max<int64_t>(index, 0);
    if (j >= count()) return j;
    while (j < count() && !isWordAt(j)) ++j;
    while (j < count() && isWordAt(j)) ++j;
    return j;
}

bool TextEditBuffer::operator==(const TextEditBuffer& other) const {
    // Carets count characters, not bytes, so they stay comparable when one text holds a composed
    // "é" and the other an "e" with a combining accent.
    return caret_ == other.caret_ && anchor_ == other.anchor_ && maxLength_ == other.maxLength_ &&
           utf8::canonicallyEqual(text_, other.text_);
}

} // namespace quarn

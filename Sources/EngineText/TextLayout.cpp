#include "EngineText/TextLayout.h"

#include "EngineCore/Text/UTF8.h"

#include <algorithm>

namespace quarn {
namespace {

// A glyph sequence's width as a running sum in text order: each glyph's
// advance, and the kerning with the glyph before it. Appending keeps the
// same order of additions as summing the whole sequence at once.
struct Run {
    const Font* font;
    float sum = 0;
    int32_t last = 0;
    bool empty = true;
    /// Adds a glyph and answers the kerning it added (0 for the first).
    float add(int32_t glyph) {
        float kerning = empty ? 0.0f : font->kerning(last, glyph);
        sum += kerning;
        sum += font->advance(glyph);
        last = glyph;
        empty = false;
        return kerning;
    }
};

bool ignored(char32_t c) { return (c < 0x20 && c != 0x09) || c == 0x7F; }

} // namespace

const char* name(TextAlignment alignment) {
    switch (alignment) {
    case TextAlignment::left: return "left";
    case TextAlignment::center: return "center";
    case TextAlignment::right: return "right";
    }
    return "left";
}

std::optional<TextAlignment> textAlignmentFromName(std::string_view text) {
    for (auto a : {TextAlignment::left, TextAlignment::center, TextAlignment::right})
        if (text == name(a)) return a;
    return std::nullopt;
}

const char* name(TextVerticalAlignment alignment) {
    switch (alignment) {
    case TextVerticalAlignment::top: return "top";
    case TextVerticalAlignment::middle: return "middle";
    case TextVerticalAlignment::bottom: return "bottom";
    }
    return "top";
}

std::optional<TextVerticalAlignment> textVerticalAlignmentFromName(std::string_view text) {
    for (auto a : {TextVerticalAlignment::top, TextVerticalAlignment::middle, TextVerticalAlignment::bottom})
        if (text == name(a)) return a;
    return std::nullopt;
}

TextLayout::TextLayout(std::string_view text, const std::shared_ptr<const Font>& font, float size,
                       std::optional<float> maxWidth, TextAlignment alignment, float lineSpacing) {
    layout(text, font, size, maxWidth, alignment, lineSpacing);
}

void TextLayout::layout(std::string_view text, const std::shared_ptr<const Font>& fontPointer, float size,
                        std::optional<float> maxWidth, TextAlignment alignment, float lineSpacing) {
    // The buffers keep their storage, so laying out again allocates nothing
    // once they have grown to the text.
    glyphs_.clear();
    lines_.clear();
    width_ = height_ = lineHeight_ = 0;
    size_ = size;
    const Font& font = *fontPointer;
    const int32_t space = font.glyph(U' ');
    // The word being read and the kerning before each glyph of a trial; kept
    // per thread so a warm layout allocates nothing beyond its own result.
    thread_local std::vector<int32_t> word;
    thread_local std::vector<float> trialKerning;
    word.clear();
    // At most one glyph per byte: one allocation for the glyphs.
    glyphs_.reserve(text.size());

    // While lines are built, each glyph's x holds the kerning between it and
    // the glyph before it on its line, so placing needs no second query.
    Run line{&font};
    std::size_t lineStart = 0;
    bool lineOpen = false;
    auto tooWide = [&](const Run& run) { return maxWidth && size * run.sum > *maxWidth; };
    auto closeLine = [&] {
        lines_.push_back(Line{{lineStart, glyphs_.size()}, line.sum, 0});
        line = Run{&font};
        lineStart = glyphs_.size();
        lineOpen = false;
    };
    auto push = [&](int32_t glyph, float kerning) { glyphs_.push_back(PositionedGlyph{glyph, kerning, 0, 0}); };
    // `run` extended by `spaces` spaces and the word, the kerning of each recorded.
    auto trial = [&](Run run, std::size_t spaces) {
        trialKerning.clear();
        for (std::size_t k = 0; k < spaces; ++k) trialKerning.push_back(run.add(space));
        for (int32_t g : word) trialKerning.push_back(run.add(g));
        return run;
    };
    auto accept = [&](const Run& run, std::size_t spaces) {
        std::size_t k = 0;
        for (; k < spaces; ++k) push(space, trialKerning[k]);
        for (int32_t g : word) push(g, trialKerning[k++]);
        line = run;
        lineOpen = true;
    };
    // Places `spaces` space glyphs then the word glyph by glyph, each piece
    // as wide as fits, the last piece left open as the current line.
    auto breakInto = [&](std::size_t spaces) {
        auto place = [&](int32_t glyph) {
            if (!line.empty) {
                Run longer = line;
                float kerning = longer.add(glyph);
                if (!tooWide(longer)) {
                    line = longer;
                    push(glyph, kerning);
                    return;
                }
                closeLine();
            }
            line.add(glyph);
            push(glyph, 0);
            lineOpen = true;
        };
        for (std::size_t k = 0; k < spaces; ++k) place(space);
        for (int32_t g : word) place(g);
    };
    auto placeWord = [&](std::size_t spaces) {
        if (lineOpen) {
            Run joined = trial(line, spaces);
            if (!tooWide(joined)) {
                accept(joined, spaces);
                return;
            }
            closeLine();
            Run alone = trial(Run{&font}, 0);
            if (tooWide(alone))
                breakInto(0);
            else
                accept(alone, 0);
            return;
        }
        // The paragraph's first word keeps its indentation.
        Run candidate = trial(Run{&font}, spaces);
        if (tooWide(candidate))
            breakInto(spaces);
        else
            accept(candidate, spaces);
    };

    std::size_t index = 0, pending = 0, wordSpaces = 0;
    bool inWord = false, anyWord = false;
    auto endParagraph = [&] {
        if (inWord) placeWord(wordSpaces);
        inWord = false;
        word.clear();
        if (!anyWord) {
            lines_.push_back(Line{{glyphs_.size(), glyphs_.size()}, 0, 0});
            lineStart = glyphs_.size();
        } else {
            closeLine();
        }
        anyWord = false;
        pending = 0;
    };
    while (index < text.size()) {
        char32_t c = utf8::decode(text, index);
        if (c == U'\n') {
            endParagraph();
        } else if (c == U'\t' || c == U' ') {
            if (inWord) {
                placeWord(wordSpaces);
                word.clear();
                inWord = false;
            }
            ++pending;
        } else if (!ignored(c)) {
            if (!inWord) {
                inWord = anyWord = true;
                wordSpaces = pending;
                pending = 0;
            }
            word.push_back(font.glyph(c));
        }
    }
    endParagraph();

    float box = maxWidth ? *maxWidth : 0;
    if (!maxWidth)
        for (const Line& l : lines_) box = std::max(box, size * l.width);
    lineHeight_ = lineSpacing * (size * font.lineHeight());
    const float firstBaseline = size * font.ascent();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        Line& l = lines_[i];
        l.width = size * l.width;
        l.x = alignment == TextAlignment::left     ? 0
              : alignment == TextAlignment::center ? (box - l.width) * 0.5f
                                                   : box - l.width;
        float pen = l.x, y = firstBaseline + float(i) * lineHeight_;
        for (std::size_t k = l.glyphs.first; k < l.glyphs.second; ++k) {
            PositionedGlyph& g = glyphs_[k];
            g.x = pen;
            g.y = y;
            g.line = int64_t(i);
            pen += size * font.advance(g.glyph);
            if (k + 1 < l.glyphs.second) pen += size * glyphs_[k + 1].x;
        }
        width_ = std::max(width_, l.width);
    }
    height_ = lineHeight_ * float(lines_.size());
}

} // namespace quarn

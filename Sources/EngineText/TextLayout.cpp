#include "EngineText/TextLayout.h"

#include "EngineCore/UTF8.h"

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
    void add(int32_t glyph) {
        if (!empty) sum += font->kerning(last, glyph);
        sum += font->advance(glyph);
        last = glyph;
        empty = false;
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

TextLayout::TextLayout(std::string_view text, const std::shared_ptr<const Font>& fontPointer, float size,
                       std::optional<float> maxWidth, TextAlignment alignment, float lineSpacing)
    : size_(size) {
    const Font& font = *fontPointer;
    const int32_t space = font.glyph(U' ');
    // The word being read; kept per thread so a warm layout allocates
    // nothing beyond its own result.
    thread_local std::vector<int32_t> word;
    word.clear();

    struct OpenLine {
        std::size_t start = 0;
        Run run;
    };
    OpenLine line{0, Run{&font}};
    bool lineOpen = false;
    auto tooWide = [&](const Run& run) { return maxWidth && size * run.sum > *maxWidth; };
    auto closeLine = [&] {
        lines_.push_back(Line{{line.start, glyphs_.size()}, line.run.sum, 0});
        line = OpenLine{glyphs_.size(), Run{&font}};
        lineOpen = false;
    };
    auto push = [&](int32_t glyph) { glyphs_.push_back(PositionedGlyph{glyph, 0, 0, 0}); };
    // Places `spaces` space glyphs then the word glyph by glyph, each piece
    // as wide as fits, the last piece left open as the current line.
    auto breakInto = [&](std::size_t spaces) {
        auto place = [&](int32_t glyph) {
            if (!line.run.empty) {
                Run trial = line.run;
                trial.add(glyph);
                if (tooWide(trial)) closeLine();
            }
            line.run.add(glyph);
            push(glyph);
            lineOpen = true;
        };
        for (std::size_t k = 0; k < spaces; ++k) place(space);
        for (int32_t g : word) place(g);
    };
    auto appendAll = [&](std::size_t spaces) {
        for (std::size_t k = 0; k < spaces; ++k) {
            line.run.add(space);
            push(space);
        }
        for (int32_t g : word) {
            line.run.add(g);
            push(g);
        }
        lineOpen = true;
    };
    auto placeWord = [&](std::size_t spaces) {
        if (lineOpen) {
            if (maxWidth) {
                Run trial = line.run;
                for (std::size_t k = 0; k < spaces; ++k) trial.add(space);
                for (int32_t g : word) trial.add(g);
                if (!tooWide(trial)) {
                    appendAll(spaces);
                    return;
                }
                closeLine();
                Run alone{&font};
                for (int32_t g : word) alone.add(g);
                if (tooWide(alone))
                    breakInto(0);
                else
                    appendAll(0);
            } else {
                appendAll(spaces);
            }
            return;
        }
        // The paragraph's first word keeps its indentation.
        if (maxWidth) {
            Run candidate{&font};
            for (std::size_t k = 0; k < spaces; ++k) candidate.add(space);
            for (int32_t g : word) candidate.add(g);
            if (tooWide(candidate)) {
                breakInto(spaces);
                return;
            }
        }
        appendAll(spaces);
    };

    std::size_t index = 0, pending = 0, wordSpaces = 0;
    bool inWord = false, anyWord = false;
    auto endParagraph = [&] {
        if (inWord) placeWord(wordSpaces);
        inWord = false;
        word.clear();
        if (!anyWord) {
            lines_.push_back(Line{{glyphs_.size(), glyphs_.size()}, 0, 0});
            line = OpenLine{glyphs_.size(), Run{&font}};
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
            if (k + 1 < l.glyphs.second) pen += size * font.kerning(g.glyph, glyphs_[k + 1].glyph);
        }
        width_ = std::max(width_, l.width);
    }
    height_ = lineHeight_ * float(lines_.size());
}

} // namespace quarn

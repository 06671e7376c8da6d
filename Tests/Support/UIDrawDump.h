#pragma once
// What a widget drew, one line per drawing call, so control tests compare
// readable text instead of vertices:
//   fill (10, 20, 100, 8) #1F2A3BFF r 4 clip (0, 0, 800, 600)
//   text (12, 22, 40, 13) #F4F6FAFF "Health" clip (0, 0, 800, 600)
// Radii are one number when all four are equal and left out when 0; a
// gradient reads "#start>#end@angle"; text is read back from its glyphs.
#include "EngineUI/UIDrawList.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quarn::test {

/// Draws into a list of its own while it lives and keeps every call.
class DrawRecording {
public:
    explicit DrawRecording(UIDrawList& list) : list_(list) {
        previous_ = list.recording;
        list.recording = &commands;
    }
    ~DrawRecording() { list_.recording = previous_; }
    DrawRecording(const DrawRecording&) = delete;
    DrawRecording& operator=(const DrawRecording&) = delete;

    std::vector<UIDrawCommand> commands;

private:
    UIDrawList& list_;
    std::vector<UIDrawCommand>* previous_ = nullptr;
};

/// A float in its shortest form that reads back; minus zero reads "0".
inline std::string dumpNumber(float v) {
    if (v == 0) return "0";
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

inline std::string dumpRect(const UIRect& r) {
    return "(" + dumpNumber(r.x) + ", " + dumpNumber(r.y) + ", " + dumpNumber(r.width) + ", " + dumpNumber(r.height) +
           ")";
}

inline std::string dumpColor(const UIColor& c) {
    auto byte = [](float v) { return std::isfinite(v) ? unsigned(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255)) : 0u; };
    char text[16];
    std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", byte(c.r), byte(c.g), byte(c.b), byte(c.a));
    return text;
}

/// The text a run of glyphs spells in its font; "?" for a glyph outside
/// Latin and the ellipsis.
inline std::string dumpGlyphText(const std::vector<int32_t>& glyphs, const Font& font) {
    static std::map<const Font*, std::map<int32_t, char32_t>> byFont;
    std::map<int32_t, char32_t>& scalars = byFont[&font];
    if (scalars.empty()) {
        for (char32_t c = 0x20; c < 0x250; ++c)
            if (int32_t g = font.glyph(c)) scalars.emplace(g, c);
        scalars.emplace(font.glyph(U'\u2026'), U'\u2026');
    }
    std::string out;
    for (int32_t g : glyphs) {
        auto found = scalars.find(g);
        char32_t c = found == scalars.end() ? U'?' : found->second;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

inline std::string dumpLine(const UIDrawCommand& c) {
    using Kind = UIDrawCommand::Kind;
    static const char* const kinds[] = {"fill", "stroke", "image", "texturedRect", "line", "text", "icon"};
    std::string line = std::string(kinds[int(c.kind)]) + " " + dumpRect(c.rect);
    if (const auto* color = std::get_if<UIColor>(&c.fill))
        line += " " + dumpColor(*color);
    else {
        const auto& g = std::get<UILinearGradient>(c.fill);
        line += " " + dumpColor(g.start) + ">" + dumpColor(g.end) + "@" + dumpNumber(g.angle);
    }
    const UICornerRadii& r = c.radii;
    if (r.topLeft == r.topRight && r.topLeft == r.bottomRight && r.topLeft == r.bottomLeft) {
        if (r.topLeft != 0) line += " r " + dumpNumber(r.topLeft);
    } else {
        line += " r " + dumpNumber(r.topLeft) + " " + dumpNumber(r.topRight) + " " + dumpNumber(r.bottomRight) + " " +
                dumpNumber(r.bottomLeft);
    }
    if (c.kind == Kind::stroke || c.kind == Kind::line) line += " w " + dumpNumber(c.width);
    if (c.kind == Kind::text && c.font) line += " \"" + dumpGlyphText(c.glyphs, *c.font) + "\"";
    if (c.kind == Kind::icon) line += " \"" + c.icon + "\"";
    line += c.clip ? " clip " + dumpRect(*c.clip) : " clip none";
    return line;
}

inline std::vector<std::string> dumpLines(const std::vector<UIDrawCommand>& commands) {
    std::vector<std::string> out;
    for (const UIDrawCommand& c : commands) out.push_back(dumpLine(c));
    return out;
}

/// Every line joined, each ending in a line feed.
inline std::string dump(const std::vector<UIDrawCommand>& commands) {
    std::string out;
    for (const UIDrawCommand& c : commands) out += dumpLine(c) + "\n";
    return out;
}

} // namespace quarn::test

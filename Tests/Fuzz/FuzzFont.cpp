// The font reader over arbitrary bytes: load, glyph lookup, advances,
// kerning (the engine's GPOS expansion or the library's query) and
// distance fields. The first byte picks the face index.
#include "EngineText/Font.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::span<const uint8_t> bytes(data + 1, size - 1);
    std::shared_ptr<quarn::Font> font;
    try {
        font = quarn::Font::make(bytes, data[0] % 3);
    } catch (const quarn::FontError&) {
        return 0;
    }
    int32_t previous = 0;
    for (char32_t c : {U'A', U'V', U'o', U' ', U'\u00E9', U'\u4E2D', U'\U0001F600'}) {
        int32_t g = font->glyph(c);
        (void)font->advance(g);
        (void)font->kerning(previous, g);
        previous = g;
    }
    int32_t count = font->glyphCount();
    for (int32_t g : {0, 1, 2, 3, count / 2, count - 1, count}) {
        (void)font->kerning(g, count - g);
        (void)font->sdf(g, 48, 6, 128);
    }
    return 0;
}

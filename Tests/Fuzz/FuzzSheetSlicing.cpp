// Sheet images and slicing records come from outside: any small image with
// any slicing record, palette and limits must slice into a normalised
// document or fail with the slicing error, and the editing operations that
// follow, with indices anywhere in the 64-bit range, must keep it normalised.
#include "EngineAssets/Sprites/PixelSheetSlicing.h"
#include "Fuzz/FuzzChoices.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

int64_t fuzzIndex(quarn::fuzz::Choices& in) {
    switch (in.byte() % 6) {
    case 0: return std::numeric_limits<int64_t>::max();
    case 1: return std::numeric_limits<int64_t>::min();
    case 2: return -int64_t(in.byte() % 8);
    default: return int64_t(in.byte() % 40);
    }
}

void fuzzCheckNormalised(const quarn::PixelSprite& sprite) {
    if (sprite.width < 1 || sprite.width > 256 || sprite.height < 1 || sprite.height > 256 || sprite.frames.empty() ||
        sprite.layers.empty())
        __builtin_trap();
    for (const quarn::PixelSprite::Layer& layer : sprite.layers) {
        if (layer.cels.size() != sprite.frames.size()) __builtin_trap();
        for (const quarn::PixelSprite::Cel& cel : layer.cels)
            if (int64_t(cel.size()) != sprite.pixelCount()) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    fuzz::Choices in{data, size};
    const int64_t w = 1 + in.byte() % 48, h = 1 + in.byte() % 48;
    std::vector<uint8_t> pixels(std::size_t(w * h * 4));
    // Few colours most of the time, so palettes and reductions both happen.
    const uint8_t spread = in.byte();
    for (uint8_t& p : pixels) p = uint8_t(in.byte() & (spread | 0x81));
    const Image image(w, h, std::move(pixels));

    PixelSheetSlicing slicing;
    slicing.frameWidth = int64_t(int8_t(in.byte()));
    slicing.frameHeight = int64_t(int8_t(in.byte()));
    slicing.margin = in.flag() ? fuzzIndex(in) : int64_t(in.byte() % 4);
    slicing.spacing = in.flag() ? fuzzIndex(in) : int64_t(int8_t(in.byte())) % 6;
    if (in.flag()) slicing.frameCount = fuzzIndex(in);
    slicing.dropEmptyTrailingFrames = in.flag();
    std::optional<std::vector<PixelColor>> palette;
    if (in.flag()) {
        palette.emplace();
        for (int n = in.byte() % 80; n > 0; --n) palette->emplace_back(in.byte(), in.byte(), in.byte(), in.byte());
    }
    const int64_t maxColors = in.flag() ? fuzzIndex(in) : int64_t(in.byte() % 70);

    PixelSprite sprite;
    try {
        auto [made, report] = PixelSprite::importingSheet(image, slicing, palette, maxColors, in.byte(), fuzzIndex(in));
        if (report.colorsFound < 0 || made.palette.empty() || made.palette.size() > 62) __builtin_trap();
        sprite = std::move(made);
    } catch (const PixelSheetImportError&) {
        return 0;
    }
    fuzzCheckNormalised(sprite);

    while (in.at < in.size) {
        const int64_t a = fuzzIndex(in), b = fuzzIndex(in), c = fuzzIndex(in), d = fuzzIndex(in);
        const uint8_t value = in.byte();
        switch (in.byte() % 16) {
        case 0: sprite.setPixel(a, b, c, d, value); break;
        case 1:
            sprite.draw(PixelTool(PixelTool::Value(value % 7)), {{a, b}, {c, d}, {b, a}}, value, 0, 0, in.flag(),
                        PixelMirror(value & 3));
            break;
        case 2: sprite.fill({a, b}, value, c % 2, d % 2, PixelMirror(value & 3)); break;
        case 3: (void)sprite.stamp({"0.a ", "Z!é"}, a, b, c % 2, 0, in.flag()); break;
        case 4:
            if (std::optional<PixelClip> clip = sprite.copyMerged({a, b, c, d}, 0))
                sprite.paste(*clip, b, a, 0, 0, in.flag());
            break;
        case 5: sprite.move({a, b, c, d}, b, a, 0, 0, in.flag()); break;
        case 6: sprite.insertFrames(a % 5, b, c, d); break;
        case 7: sprite.removeFrames({a, b, c}); break;
        case 8: sprite.moveFrame(a, b); break;
        case 9: (void)sprite.insertLayer(std::nullopt, a, in.number()); break;
        case 10: sprite.removeLayer(a % 3); break;
        case 11: sprite.moveLayer(a, b); break;
        case 12: (void)sprite.value(PixelColor(value, uint8_t(a), uint8_t(b), 255)); break;
        case 13: sprite.removeColor(a); break;
        case 14: sprite.flip(a, in.flag()); break;
        default: sprite = sprite.resized(a % 300, b % 300); break;
        }
        fuzzCheckNormalised(sprite);
        if (sprite.layers.size() > 64) break;
    }
    return 0;
}

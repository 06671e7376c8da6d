// Sprite files come from outside: any bytes must read as a document or fail
// with the parser's or the decoder's error (the size limits among them), and
// whatever reads must composite every frame, build its sheet and clips,
// answer its queries and problems, and write a file that reads back.
#include "EngineAssets/Sprites/SpriteSheet.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 65536) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    PixelSprite sprite;
    try {
        sprite = PixelSprite::fromFileData(text);
    } catch (const Error&) {
        return 0;
    }
    sprite.normalize();
    (void)sprite.problems();
    for (int64_t frame = 0; frame < int64_t(sprite.frames.size()); ++frame) {
        (void)sprite.image(frame);
        (void)sprite.image(frame, frame % int64_t(sprite.layers.size()));
        (void)sprite.pick(frame, frame % sprite.width, frame % sprite.height);
    }
    (void)sprite.compositeRows(0);
    SpriteSheet sheet = sprite.sheet(int64_t(size % 3));
    (void)sheet.frameIndex(int64_t(size % 5), int64_t(size % 7));
    for (const SpriteSheetClip& clip : sheet.clips) (void)sheet.clip(clip.name);
    std::string written;
    try {
        written = sprite.fileData();
    } catch (const EncodingError&) {
        return 0;
    }
    // A document that reads writes a file that reads as the same document
    // (NaN floats aside, which never compare equal).
    PixelSprite again = PixelSprite::fromFileData(written);
    if (again.fileData() != written) __builtin_trap();
    return 0;
}

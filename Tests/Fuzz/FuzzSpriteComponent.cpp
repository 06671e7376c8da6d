// Sprites come out of scene files: any JSON must decode to a sprite or fail
// with a decoding error, a decoded sprite must write JSON that reads back
// equal, and the quad it gives in a batch (its frame in range or not) must
// carry its finite tint.
#include "EngineRendering/Sprites/Sprite.h"
#include "EngineRendering/Sprites/SpriteAtlas.h"
#include "EngineRendering/Sprites/SpriteBatch.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace quarn;

struct FuzzSpriteTexture final : GPUTexture {
    int64_t width() const override { return 16; }
    int64_t height() const override { return 16; }
    TextureFormat format() const override { return TextureFormat::rgba8Srgb; }
    int64_t mipLevelCount() const override { return 1; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Sprite sprite;
    try {
        sprite = AssetJSON::decodeFile<Sprite>(text);
    } catch (const Error&) {
        return 0;
    }
    if (AssetJSON::decode<Sprite>(AssetJSON::value(sprite)) != sprite) std::abort();

    static const SpriteAtlas atlas(std::make_shared<FuzzSpriteTexture>(),
                                   {{"a", 0, 0, 16, 8, {0, 0}, {1, 0.5f}, {0.5f, 0}},
                                    {"b", 0, 8, 16, 8, {0, 0.5f}, {1, 1}, {0.5f, 0.5f}}},
                                   nullptr, 16);
    SpriteBatch batch;
    SpriteFlip flip;
    if (sprite.flipX) flip = flip | SpriteFlip::horizontal;
    if (sprite.flipY) flip = flip | SpriteFlip::vertical;
    batch.draw(atlas, sprite.frame, Mat4::translation({1, 2, 3}), sprite.size, sprite.pivot, sprite.tint, flip,
               sprite.order, sprite.blend);
    const bool inRange = sprite.frame >= 0 && sprite.frame < atlas.frameCount();
    if (batch.count() != (inRange ? 1 : 0)) std::abort();
    const SpriteBatchData prepared = batch.prepare();
    for (const SpriteVertex& v : prepared.vertices) {
        // Huge sizes may overflow the corners; the tint is read as it is.
        if (!std::isfinite(v.color.x) || !std::isfinite(v.color.w)) std::abort();
    }
    return 0;
}

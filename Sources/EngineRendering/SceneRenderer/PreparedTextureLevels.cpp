/*
 * Decides which textures are worth preparing and builds their mip levels in a background job. make
 * returns at once with a shared object; the job fills in its levels under the lock, and levels()
 * answers none until then, so callers poll it or wait on the job first.
 */
#include "EngineRendering/SceneRenderer/PreparedTextureLevels.h"

#include "EngineGraphics/MipChain.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <variant>

namespace quarn {

namespace {

// Four elements a pixel: a 4 x 2 image needs 32. The sizes are checked as positive before the
// casts, where a negative one would become huge.
template <class Pixels>
bool holdsWholeImage(const Pixels& image) {
    return image.width() > 0 && image.height() > 0 &&
           image.pixels().size() == size_t(image.width()) * size_t(image.height()) * 4;
}

} // namespace

bool PreparedTextureLevels::isWorthPreparing(const TextureAsset& texture) {
    if (const Image* image = std::get_if<Image>(&texture.pixels))
        return texture.generatesMipmaps && holdsWholeImage(*image);
    // Float pixels count even without mipmaps; compressed ones bring their levels along and fall
    // through to false.
    if (const FloatImage* image = std::get_if<FloatImage>(&texture.pixels)) return holdsWholeImage(*image);
    return false;
}

std::shared_ptr<PreparedTextureLevels> PreparedTextureLevels::make(const TextureAsset& texture, int64_t revision,
                                                                   JobSystem& jobs) {
    auto prepared = std::make_shared<PreparedTextureLevels>(revision, texture.format(), jobs);
    // The job keeps its own reference and a copy of the pixels, so neither
    // the renderer dropping the entry nor the database replacing the asset
    // pulls anything from under it.
    prepared->job_ = jobs.schedule("texture levels", JobPriority::background, {}, nullptr,
                                   [prepared, pixels = texture.pixels, srgb = texture.isSRGB,
                                    mipmaps = texture.generatesMipmaps] {
        std::vector<TextureMipLevel> levels;
        if (const Image* image = std::get_if<Image>(&pixels))
            levels = MipChain::generate(image->pixels(), image->width(), image->height(), srgb);
        else if (const FloatImage* image = std::get_if<FloatImage>(&pixels))
            levels = MipChain::generateFloat(image->pixels(), image->width(), image->height(), mipmaps);
        else
            levels = std::get<CompressedTexturePixels>(pixels).levels;
        // Taken only after the levels are made, so levels() waits for a move at most.
        std::lock_guard guard(prepared->lock_);
        prepared->levels_ = std::move(levels);
    });
    return prepared;
}

std::optional<std::vector<TextureMipLevel>> PreparedTextureLevels::levels() const {
    std::lock_guard guard(lock_);
    return levels_;
}

} // namespace quarn

#pragma once
#include "EngineCore/Images/Image.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/GPUResources.h"
#include "EngineGraphics/GraphicsEnums.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

class RenderDevice;
struct SpriteSheet;
struct TilesetLayout;

/// A named rectangle of an atlas image: pixels from the top-left, texture
/// coordinates with v downwards, and a pivot as fractions of the frame from
/// its bottom-left corner.
struct SpriteFrame {
    std::string name;
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;
    vec2 uvMin;
    vec2 uvMax;
    vec2 pivot{0.5f, 0.5f};

    vec2 size() const { return {float(width), float(height)}; }
    bool operator==(const SpriteFrame&) const = default;
};

/// An RGBA8 image and the frames that lie in it.
struct SpriteAtlasImage {
    Image image;
    std::vector<SpriteFrame> frames;

    SpriteAtlasImage() = default;
    SpriteAtlasImage(Image image, std::vector<SpriteFrame> frames)
        : image(std::move(image)), frames(std::move(frames)) {}
    /// The sheet's image with one frame per sheet frame, all with the sheet's pivot.
    explicit SpriteAtlasImage(const SpriteSheet& sheet);

    /// Equal cells in rows from the top, named `namePrefix` and their
    /// position; `inset` pixels shrink the texture coordinates only.
    /// Columns, rows and the cell sides must be at least 1: anything else
    /// stops the program.
    static SpriteAtlasImage grid(const Image& image, int64_t columns, int64_t rows, int64_t margin = 0,
                                 int64_t spacing = 0, float inset = 0, std::string_view namePrefix = "",
                                 vec2 pivot = {0.5f, 0.5f});
};

/// One texture and its frames. Main thread only.
class SpriteAtlas {
public:
    /// Non-finite or non-positive scales read as 1.
    SpriteAtlas(std::shared_ptr<GPUTexture> texture, std::vector<SpriteFrame> frames,
                std::shared_ptr<GPUSampler> sampler = nullptr, float pixelsPerUnit = 100);
    /// A packed image, no mipmaps, sampled with `filter` and clamped at the edges.
    SpriteAtlas(RenderDevice& device, const SpriteAtlasImage& packed, bool srgb = true,
                SamplerFilter filter = SamplerFilter::linear, float pixelsPerUnit = 100);
    /// A sprite sheet: sRGB, nearest sampling, the sheet's pixels per unit.
    SpriteAtlas(RenderDevice& device, const SpriteSheet& sheet);
    /// A tile-set image: one frame a tile, named "tile<i>".
    SpriteAtlas(RenderDevice& device, const Image& tileset, const TilesetLayout& layout,
                SamplerFilter filter = SamplerFilter::nearest, float pixelsPerUnit = 16);

    /// The frames of a tile-set layout; at most 65536, the tile cells' index range.
    static std::vector<SpriteFrame> frames(const TilesetLayout& layout);

    const std::shared_ptr<GPUTexture>& texture() const { return texture_; }
    const std::shared_ptr<GPUSampler>& sampler() const { return sampler_; }
    const std::vector<SpriteFrame>& frames() const { return frames_; }
    int64_t frameCount() const { return int64_t(frames_.size()); }
    float pixelsPerUnit() const { return pixelsPerUnit_; }
    /// A non-finite or non-positive scale is refused; the old one stays.
    void setPixelsPerUnit(float value);

    /// The first frame of that name.
    std::optional<int64_t> index(std::string_view name) const;
    std::optional<SpriteFrame> frame(std::string_view name) const;
    /// Indices, ascending, of the frames whose names begin with `prefix`.
    std::vector<int64_t> frameIndices(std::string_view prefix) const;

private:
    std::shared_ptr<GPUTexture> texture_;
    std::shared_ptr<GPUSampler> sampler_;
    std::vector<SpriteFrame> frames_;
    float pixelsPerUnit_ = 100;
    std::unordered_map<std::string, int64_t> indexByName_;
};

class SpriteAtlasError : public std::runtime_error {
public:
    enum class Kind : uint8_t { doesNotFit, duplicateName };

    static SpriteAtlasError doesNotFit(int64_t maxSize);
    static SpriteAtlasError duplicateName(std::string name);

    Kind kind() const { return kind_; }
    int64_t maxSize() const { return maxSize_; }
    const std::string& name() const { return name_; }

private:
    SpriteAtlasError(Kind kind, std::string message, int64_t maxSize, std::string name)
        : std::runtime_error(std::move(message)), kind_(kind), maxSize_(maxSize), name_(std::move(name)) {}
    Kind kind_;
    int64_t maxSize_ = 0;
    std::string name_;
};

/// Packs separate images into one square page on shelves, each image's
/// border repeated `extrude` pixels outwards and `spacing` transparent
/// pixels kept right of and below it.
class SpriteAtlasBuilder {
public:
    /// No page side above this is tried, whatever `maxSize` says.
    static constexpr int64_t largestPage = 16384;

    explicit SpriteAtlasBuilder(int64_t extrude = 1, int64_t spacing = 0, int64_t maxSize = 4096);

    int64_t extrude() const { return extrude_; }
    int64_t spacing() const { return spacing_; }
    /// Negative values become 0.
    void setExtrude(int64_t value) { extrude_ = value < 0 ? 0 : value; }
    void setSpacing(int64_t value) { spacing_ = value < 0 ? 0 : value; }
    int64_t maxSize = 4096;

    int64_t count() const { return int64_t(entries_.size()); }
    void add(std::string name, Image image, vec2 pivot = {0.5f, 0.5f});

    /// The page with the frames in order of addition. Throws
    /// `SpriteAtlasError`: a repeated name before anything is placed, or no
    /// room on the largest page tried.
    SpriteAtlasImage pack() const;

private:
    struct Entry {
        std::string name;
        Image image;
        vec2 pivot;
    };
    int64_t extrude_ = 0;
    int64_t spacing_ = 0;
    std::vector<Entry> entries_;
};

} // namespace quarn

/*
 * Turns images and frame rectangles into sprite atlases, and packs separate images into one page.
 * Every source, whether a sheet, an even grid, a tile-set layout or a packed page, is reduced to
 * pixel rectangles whose texture coordinates are worked out once, when the frames are made. The
 * device-based atlas constructors create the texture and sampler, then delegate to the first
 * constructor, which indexes the frames by name. The builder only collects images in add(); pack()
 * checks names, finds the page side and copies the pixels, and leaves the builder unchanged.
 */
#include "EngineRendering/Sprites/SpriteAtlas.h"

#include "EngineAssets/Sprites/SpriteSheet.h"
#include "EngineAssets/Tilemaps/TilesetLayout.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineGraphics/RenderDevice+Textures.h"
#include "EngineGraphics/RenderDevice.h"
#include "EngineText/ShelfPacker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_set>

namespace quarn {

namespace {

// A texture coordinate of pixel `p` over `extent` pixels; 0 on an empty image.
float atlasUV(double p, int64_t extent) { return extent > 0 ? float(p / double(extent)) : 0.0f; }

// SpriteBatch divides frame sizes by this scale, so zero, negative, infinite and NaN values must
// not get through.
float atlasScaleOrOne(float value) { return std::isfinite(value) && value > 0 ? value : 1.0f; }

std::shared_ptr<GPUSampler> atlasSampler(RenderDevice& device, SamplerFilter filter) {
    // Clamping keeps filtering at the page's outer edge from wrapping round to the opposite side.
    return device.makeSampler(SamplerDescriptor(filter, SamplerMipFilter::none, SamplerAddressMode::clampToEdge));
}

// a + b, none on overflow.
std::optional<int64_t> atlasSum(int64_t a, int64_t b) {
    int64_t sum = 0;
    // The builtin returns true when the exact sum does not fit, so the wrapped value in sum is
    // never handed out.
    if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
    return sum;
}

} // namespace

// MARK: SpriteAtlasImage

SpriteAtlasImage::SpriteAtlasImage(const SpriteSheet& sheet) : image(sheet.image) {
    const int64_t w = image.width(), h = image.height();
    frames.reserve(sheet.frames.size());
    for (const SpriteSheet::Frame& f : sheet.frames) {
        // The far edge is added up in double, so a large position plus size cannot overflow 64-bit
        // integers.
        frames.push_back({f.name, f.x, f.y, f.width, f.height, {atlasUV(double(f.x), w), atlasUV(double(f.y), h)},
                          {atlasUV(double(f.x) + double(f.width), w), atlasUV(double(f.y) + double(f.height), h)},
                          sheet.pivot});
    }
}

// Derives the cell size from the image, then steps by cell plus spacing. A 64 pixel wide image
// with 4 columns, margin 1 and spacing 2 gives (64 - 2 - 6) / 4 = 14 pixel cells, and column 1
// starts at 1 + 16 = 17. Pixels left over by the division stay unused at the right and bottom.
SpriteAtlasImage SpriteAtlasImage::grid(const Image& image, int64_t columns, int64_t rows, int64_t margin,
                                        int64_t spacing, float inset, std::string_view namePrefix, vec2 pivot) {
    if (columns < 1 || rows < 1)
        engineFatal("SpriteAtlasImage.grid: " + std::to_string(columns) + " columns and " + std::to_string(rows) +
                        " rows; both must be at least 1",
                    EngineLog::Category::rendering);
    // Wide arithmetic: margins and spacings come from callers, not checked here.
    const __int128 cellW128 = (__int128(image.width()) - 2 * __int128(margin) - __int128(spacing) * (columns - 1)) /
                              columns;
    const __int128 cellH128 = (__int128(image.height()) - 2 * __int128(margin) - __int128(spacing) * (rows - 1)) /
                              rows;
    if (cellW128 < 1 || cellH128 < 1)
        engineFatal("SpriteAtlasImage.grid: the cells of a " + std::to_string(image.width()) + " x " +
                        std::to_string(image.height()) + " image are empty",
                    EngineLog::Category::rendering);
    const auto cellW = int64_t(cellW128), cellH = int64_t(cellH128);
    const int64_t w = image.width(), h = image.height();
    SpriteAtlasImage result(image, {});
    result.frames.reserve(size_t(columns * rows));
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t c = 0; c < columns; ++c) {
            const int64_t x = margin + c * (cellW + spacing), y = margin + r * (cellH + spacing);
            const double in = double(inset);
            // Names count along the rows: with 4 columns, row 1 column 2 is the prefix followed by
            // 6. The inset moves both edges inwards in the coordinates, while the pixel rectangle
            // keeps the full cell.
            result.frames.push_back({std::string(namePrefix) + std::to_string(r * columns + c), x, y, cellW, cellH,
                                     {atlasUV(double(x) + in, w), atlasUV(double(y) + in, h)},
                                     {atlasUV(double(x + cellW) - in, w), atlasUV(double(y + cellH) - in, h)}, pivot});
        }
    return result;
}

// MARK: SpriteAtlas

SpriteAtlas::SpriteAtlas(std::shared_ptr<GPUTexture> texture, std::vector<SpriteFrame> frames,
                         std::shared_ptr<GPUSampler> sampler, float pixelsPerUnit)
    : texture_(std::move(texture)), sampler_(std::move(sampler)), frames_(std::move(frames)),
      pixelsPerUnit_(atlasScaleOrOne(pixelsPerUnit)) {
    indexByName_.reserve(frames_.size());
    // try_emplace leaves an existing entry alone, so a repeated name keeps its lowest index. The
    // loop reads the member, as the parameter has been moved from.
    for (size_t i = 0; i < frames_.size(); ++i) indexByName_.try_emplace(frames_[i].name, int64_t(i));
}

SpriteAtlas::SpriteAtlas(RenderDevice& device, const SpriteAtlasImage& packed, bool srgb, SamplerFilter filter,
                         float pixelsPerUnit)
    : SpriteAtlas(makeTexture(device, packed.image, srgb, false), packed.frames, atlasSampler(device, filter),
                  pixelsPerUnit) {}

SpriteAtlas::SpriteAtlas(RenderDevice& device, const SpriteSheet& sheet)
    : SpriteAtlas(device, SpriteAtlasImage(sheet), true, SamplerFilter::nearest, sheet.pixelsPerUnit) {}

SpriteAtlas::SpriteAtlas(RenderDevice& device, const Image& tileset, const TilesetLayout& layout,
                         SamplerFilter filter, float pixelsPerUnit)
    : SpriteAtlas(makeTexture(device, tileset, true, false), frames(layout), atlasSampler(device, filter),
                  pixelsPerUnit) {}

std::vector<SpriteFrame> SpriteAtlas::frames(const TilesetLayout& layout) {
    // A raw layout may claim any count; tile cells address 16 bits of tiles.
    const int64_t count = std::clamp<int64_t>(layout.count, 0, int64_t(1) << 16);
    std::vector<SpriteFrame> result;
    // The clamp has already removed negative counts, which would become huge when cast to size_t.
    result.reserve(size_t(count));
    for (int64_t i = 0; i < count; ++i) {
        const TilesetLayout::Rect r = layout.rect(i);
        // Coordinates are divided by the layout's own image size, not the texture's, so the layout
        // must describe the image it is used with.
        result.push_back({"tile" + std::to_string(i), r.x, r.y, r.width, r.height,
                          {atlasUV(double(r.x), layout.imageWidth), atlasUV(double(r.y), layout.imageHeight)},
                          {atlasUV(double(r.x) + double(r.width), layout.imageWidth),
                           atlasUV(double(r.y) + double(r.height), layout.imageHeight)},
                          {0.5f, 0.5f}});
    }
    return result;
}

void SpriteAtlas::setPixelsPerUnit(float value) {
    // Unlike the constructor, which falls back to 1, this ignores a bad value.
    if (std::isfinite(value) && value > 0) pixelsPerUnit_ = value;
}

std::optional<int64_t> SpriteAtlas::index(std::string_view name) const {
    // The map is keyed by std::string and has no lookup by view, so each search builds a temporary
    // string.
    auto found = indexByName_.find(std::string(name));
    if (found == indexByName_.end()) return std::nullopt;
    return found->second;
}

std::optional<SpriteFrame> SpriteAtlas::frame(std::string_view name) const {
    // Indices come from frames_ itself, so this access is in range; the caller gets a copy of the
    // frame.
    if (auto i = index(name)) return frames_[size_t(*i)];
    return std::nullopt;
}

std::vector<int64_t> SpriteAtlas::frameIndices(std::string_view prefix) const {
    std::vector<int64_t> result;
    // The order is that of the frames, not of numbers in their names, and the prefix walk1 also
    // matches walk10. An empty prefix matches every frame.
    for (size_t i = 0; i < frames_.size(); ++i)
        if (frames_[i].name.starts_with(prefix)) result.push_back(int64_t(i));
    return result;
}

// MARK: SpriteAtlasError

SpriteAtlasError SpriteAtlasError::doesNotFit(int64_t maxSize) {
    const std::string side = std::to_string(maxSize);
    return {Kind::doesNotFit, "The images don't fit in a " + side + " x " + side + " atlas page", maxSize, {}};
}

SpriteAtlasError SpriteAtlasError::duplicateName(std::string name) {
    // The message is built before name is moved into the error.
    std::string message = "Two atlas images are named '" + name + "'";
    return {Kind::duplicateName, std::move(message), 0, std::move(name)};
}

// MARK: SpriteAtlasBuilder

SpriteAtlasBuilder::SpriteAtlasBuilder(int64_t extrude, int64_t spacing, int64_t maxSize) : maxSize(maxSize) {
    setExtrude(extrude);
    setSpacing(spacing);
}

void SpriteAtlasBuilder::add(std::string name, Image image, vec2 pivot) {
    entries_.push_back({std::move(name), std::move(image), pivot});
}

SpriteAtlasImage SpriteAtlasBuilder::pack() const {
    // The views point into the names in entries_, which does not change during packing.
    std::unordered_set<std::string_view> seen;
    for (const Entry& e : entries_)
        if (!seen.insert(e.name).second) throw SpriteAtlasError::duplicateName(e.name);

    std::vector<size_t> order(entries_.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Tall images go first because shelves waste less height that way. Indices are sorted instead
    // of entries so the frames can still come out in order of addition, and the stable sort keeps
    // equal heights in that order too.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return entries_[a].image.height() > entries_[b].image.height();
    });

    // The padded rectangle of each entry; none when it can never be placed
    // (an empty image, or a size past 64 bits).
    std::vector<std::optional<std::pair<int64_t, int64_t>>> padded(entries_.size());
    const std::optional<int64_t> border = atlasSum(extrude_, extrude_);
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Image& image = entries_[i].image;
        // Leaving the slot empty makes every page attempt fail, so one empty image ends the whole
        // pack in doesNotFit. The copy loop below can therefore rely on at least one row and
        // column.
        if (image.width() < 1 || image.height() < 1 || !border) continue;
        auto w = atlasSum(image.width(), *border), h = atlasSum(image.height(), *border);
        // Spacing is added once, for the right and bottom, but the border counts on both sides: a
        // 30 x 14 image with extrude 1 and spacing 2 takes 34 x 18.
        if (w) w = atlasSum(*w, spacing_);
        if (h) h = atlasSum(*h, spacing_);
        if (w && h) padded[i] = std::pair{*w, *h};
    }

    std::vector<std::pair<int64_t, int64_t>> placed(entries_.size());
    int64_t side = 16;
    while (true) {
        // Each side starts with a fresh packer, and a successful pass overwrites every element of
        // placed, so nothing remains from a smaller attempt.
        ShelfPacker packer(side, side);
        bool fits = true;
        for (size_t i : order) {
            std::optional<std::pair<int64_t, int64_t>> at;
            if (padded[i]) at = packer.pack(padded[i]->first, padded[i]->second);
            if (!at) {
                fits = false;
                break;
            }
            placed[i] = *at;
        }
        if (fits) break;
        if (side >= maxSize || side >= largestPage) throw SpriteAtlasError::doesNotFit(maxSize);
        // Sides double until a limit cuts them short: with maxSize 100 the attempts are 16, 32, 64
        // and 100.
        side = std::min({side * 2, maxSize, largestPage});
    }

    // Zeroed bytes leave spacing and unused areas transparent. The side is at most 16384 here, so
    // the byte count cannot overflow.
    std::vector<uint8_t> page(size_t(side * side * 4), 0);
    SpriteAtlasImage result;
    result.frames.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Image& image = entries_[i].image;
        const int64_t w = image.width(), h = image.height(), e = extrude_;
        const int64_t px = placed[i].first + e, py = placed[i].second + e;
        const uint8_t* src = image.pixels().data();
        for (int64_t r = -e; r < h + e; ++r) {
            // Clamping repeats the first and last rows in the border: with extrude 1, row -1
            // copies row 0 and row h copies row h - 1.
            const uint8_t* row = src + size_t(std::clamp<int64_t>(r, 0, h - 1) * w * 4);
            uint8_t* out = page.data() + size_t(((py + r) * side + px) * 4);
            std::memcpy(out, row, size_t(w * 4));
            // This runs for the border rows as well, which fills the corners with the image's
            // corner pixels.
            for (int64_t c = 1; c <= e; ++c) {
                std::memcpy(out - c * 4, row, 4);
                std::memcpy(out + (w - 1 + c) * 4, row + (w - 1) * 4, 4);
            }
        }
        // The frame covers only the image itself, so linear filtering at its edge reads the
        // repeated border instead of a neighbour.
        result.frames.push_back({entries_[i].name, px, py, w, h, {atlasUV(double(px), side), atlasUV(double(py), side)},
                                 {atlasUV(double(px + w), side), atlasUV(double(py + h), side)}, entries_[i].pivot});
    }
    result.image = Image(side, side, std::move(page));
    return result;
}

} // namespace quarn

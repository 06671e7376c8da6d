#pragma once
#include "EngineGraphics/RenderDevice.h"
#include "EngineText/Font.h"
#include "EngineText/ShelfPacker.h"
#include "EngineText/TextLayout.h"
#include "EngineText/VectorIcon.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

/// Where an atlas entry lives and how it maps onto text.
struct GlyphInfo {
    int64_t page = 0;
    /// Texture coordinates of the top-left and bottom-right corners, as
    /// fractions of the page.
    std::array<float, 2> uvMin{0, 0};
    std::array<float, 2> uvMax{0, 0};
    /// Glyphs: the bitmap's top-left corner from the pen on the baseline, in
    /// ems, y down. Icons: (0, 0).
    std::array<float, 2> offset{0, 0};
    /// Glyphs: the bitmap's size in ems, padding included. Icons: pixels.
    std::array<float, 2> extent{0, 0};
    bool operator==(const GlyphInfo&) const = default;
};

/// One vertex of a glyph quad for the "text" shader.
struct TextVertex {
    /// Pixels, origin top left, y down.
    std::array<float, 2> position{0, 0};
    /// Fractions of the atlas page.
    std::array<float, 2> uv{0, 0};
    std::array<float, 4> color{0, 0, 0, 0};
    bool operator==(const TextVertex&) const = default;
};
static_assert(sizeof(TextVertex) == 32);
static_assert(offsetof(TextVertex, uv) == 8 && offsetof(TextVertex, color) == 16);

/// Glyph triangles by atlas page: six vertices per glyph, in queue order.
struct TextQuads {
    std::vector<std::vector<TextVertex>> vertices;
    /// True when every page's list is empty (or there are none).
    bool isEmpty() const;
    /// Empties every list, keeping the pages and their storage.
    void removeAll();
};

/// Glyphs of any number of fonts, as signed distance fields rasterized once
/// at an em of 48 pixels, and vector icons as coverage masks per pixel size,
/// packed into square RGBA8 pages (the value in all four channels) whose GPU
/// copies are kept up to date by dirty rectangles. Entries, pages and the
/// fonts they came from live as long as the atlas; nothing is evicted.
/// Absent results (a space, a glyph or icon too large for a page) are
/// remembered too. Main thread only.
class GlyphAtlas {
public:
    static constexpr float sdfSize = 48;
    static constexpr int32_t padding = 6;
    static constexpr uint8_t onEdgeValue = 128;

    /// An empty atlas; `pageSize` must be at least 64.
    explicit GlyphAtlas(int64_t pageSize);

    int64_t pageSize() const { return pageSize_; }
    int64_t pageCount() const { return int64_t(pages.size()); }
    /// Glyph entries that have a bitmap.
    int64_t glyphCount() const { return glyphCount_; }
    /// Icon entries that have a bitmap.
    int64_t iconCount() const { return iconCount_; }

    /// The glyph's entry, made on first request; nothing when the glyph has
    /// no bitmap or does not fit a page.
    std::optional<GlyphInfo> info(int32_t glyph, const std::shared_ptr<const Font>& font);
    /// Makes the entries of every scalar's glyph in `text` ahead of use.
    void prewarm(std::string_view text, const std::shared_ptr<const Font>& font);
    /// The icon's entry at `pixels` square; nothing for a size of 0 or less,
    /// not below the page size, or without room.
    std::optional<GlyphInfo> info(const VectorIcon& icon, int64_t pixels);

    /// Creates the textures of new pages and sends each page's dirty
    /// rectangle as one tightly packed region; answers the texels sent. A
    /// device error is thrown unchanged, and the page that failed keeps its
    /// dirty rectangle (or its missing texture) for the next upload.
    int64_t uploadDirtyPages(RenderDevice& device);
    /// The page's texture; null before its first upload.
    const std::shared_ptr<GPUTexture>& texture(int64_t page) const;
    /// The page's CPU copy: pageSize² texels of four bytes, rows from the top.
    const std::vector<uint8_t>& pixels(int64_t page) const;

    /// Appends the quads of every glyph of `layout` that has an entry, at
    /// `origin` (pixels) in `color`, to the list of its page.
    void appendQuads(const TextLayout& layout, const std::shared_ptr<const Font>& font, std::array<float, 2> origin,
                     std::array<float, 4> color, TextQuads& quads);

private:
    struct Page {
        ShelfPacker packer;
        std::vector<uint8_t> pixels;
        std::shared_ptr<GPUTexture> texture;
        /// Half-open x0, y0, x1, y1 of the texels written since the last upload.
        std::optional<std::array<int64_t, 4>> dirty;
    };
    struct Key {
        const Font* font;
        int32_t glyph;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<const void*>()(k.font) ^ (std::hash<int32_t>()(k.glyph) * 0x9e3779b97f4a7c15ull);
        }
    };
    struct IconKey {
        VectorIcon icon;
        int64_t pixels;
    };
    // Lookups go by reference, so finding a known icon copies nothing.
    struct IconKeyView {
        const VectorIcon* icon;
        int64_t pixels;
    };
    struct IconKeyHash {
        using is_transparent = void;
        static std::size_t combine(const VectorIcon& icon, int64_t pixels) {
            return icon.hash() ^ (std::hash<int64_t>()(pixels) + 0x9e3779b97f4a7c15ull);
        }
        std::size_t operator()(const IconKey& k) const { return combine(k.icon, k.pixels); }
        std::size_t operator()(const IconKeyView& k) const { return combine(*k.icon, k.pixels); }
    };
    struct IconKeyEqual {
        using is_transparent = void;
        static IconKeyView view(const IconKey& k) { return {&k.icon, k.pixels}; }
        static IconKeyView view(const IconKeyView& k) { return k; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            IconKeyView x = view(a), y = view(b);
            return x.pixels == y.pixels && *x.icon == *y.icon;
        }
    };

    std::optional<GlyphInfo> rasterize(int32_t glyph, const Font& font);
    std::optional<std::array<int64_t, 3>> place(int64_t width, int64_t height, const uint8_t* values);

    int64_t pageSize_;
    std::vector<std::unique_ptr<Page>> pages;
    std::unordered_map<Key, std::optional<GlyphInfo>, KeyHash> glyphs;
    std::unordered_map<const Font*, std::shared_ptr<const Font>> fonts;
    std::unordered_map<IconKey, std::optional<GlyphInfo>, IconKeyHash, IconKeyEqual> icons;
    int64_t glyphCount_ = 0, iconCount_ = 0;
};

} // namespace quarn

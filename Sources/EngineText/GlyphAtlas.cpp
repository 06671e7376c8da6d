/*
 * Fills atlas pages on demand and turns laid-out text into textured quads. A glyph or icon is
 * answered from its map or else rasterized, packed by place into the first page with room and
 * written to that page's CPU copy, which widens the page's dirty rectangle. appendQuads makes
 * missing entries as it goes, so uploadDirtyPages has to run after it and before the quads are
 * drawn; otherwise new glyphs would sample an outdated or absent texture.
 */
#include "EngineText/GlyphAtlas.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineGraphics/RenderDevice+Textures.h"

#include <algorithm>

namespace quarn {

bool TextQuads::isEmpty() const {
    return std::all_of(vertices.begin(), vertices.end(), [](const auto& list) { return list.empty(); });
}

void TextQuads::removeAll() {
    for (auto& list : vertices) list.clear();
}

GlyphAtlas::GlyphAtlas(int64_t pageSize) : pageSize_(pageSize) {
    if (pageSize < 64) engineFatal("GlyphAtlas: a page size of at least 64 is needed, not " + std::to_string(pageSize));
}

std::optional<GlyphInfo> GlyphAtlas::info(int32_t glyph, const std::shared_ptr<const Font>& font) {
    Key key{font.get(), glyph};
    if (auto found = glyphs.find(key); found != glyphs.end()) return found->second;
    // The key holds a bare address, so the font is kept alive here: were it freed, a new font at
    // the same address would be given the old one's glyphs.
    fonts.emplace(font.get(), font);
    auto entry = rasterize(glyph, *font);
    if (entry) ++glyphCount_;
    glyphs.emplace(key, entry);
    return entry;
}

void GlyphAtlas::prewarm(std::string_view text, const std::shared_ptr<const Font>& font) {
    // The loop has no step of its own and relies on decode to move i past each scalar.
    for (std::size_t i = 0; i < text.size();) info(font->glyph(utf8::decode(text, i)), font);
}

std::optional<GlyphInfo> GlyphAtlas::rasterize(int32_t glyph, const Font& font) {
    auto bitmap = font.sdf(glyph, sdfSize, padding, onEdgeValue);
    if (!bitmap) return std::nullopt;
    auto placed = place(bitmap->width, bitmap->height, bitmap->pixels.data());
    if (!placed) return std::nullopt;
    auto [page, x, y] = *placed;
    float side = float(pageSize_);
    // Dividing by the em of the bitmap lets one entry serve all text sizes: 36 texels are 36 / 48
    // = 0.75 em, which is 12 pixels at size 16.
    return GlyphInfo{page,
                     {float(x) / side, float(y) / side},
                     {float(x + bitmap->width) / side, float(y + bitmap->height) / side},
                     {float(bitmap->xOffset) / sdfSize, float(bitmap->yOffset) / sdfSize},
                     {float(bitmap->width) / sdfSize, float(bitmap->height) / sdfSize}};
}

std::optional<GlyphInfo> GlyphAtlas::info(const VectorIcon& icon, int64_t pixels) {
    if (auto found = icons.find(IconKeyView{&icon, pixels}); found != icons.end()) return found->second;
    std::optional<GlyphInfo> entry;
    // The limit is strict because place asks for one texel more each way: on a page of 64 the
    // largest icon is 63.
    if (pixels > 0 && pixels < pageSize_) {
        auto mask = icon.rasterize(int32_t(pixels), 1);
        if (auto placed = place(pixels, pixels, mask.data())) {
            auto [page, x, y] = *placed;
            float side = float(pageSize_);
            entry = GlyphInfo{page,
                              {float(x) / side, float(y) / side},
                              {float(x + pixels) / side, float(y + pixels) / side},
                              {0, 0},
                              {float(pixels), float(pixels)}};
            ++iconCount_;
        }
    }
    // The lookup above only borrowed the icon; the stored key takes its own copy, so it does not
    // depend on the caller's object.
    icons.emplace(IconKey{icon, pixels}, entry);
    return entry;
}

std::optional<std::array<int64_t, 3>> GlyphAtlas::place(int64_t width, int64_t height, const uint8_t* values) {
    // One empty column and row after every entry keeps filtering from
    // reaching into its neighbours.
    std::optional<std::pair<int64_t, int64_t>> at;
    std::size_t page = 0;
    // The loop steps once more after a hit, which the decrement below takes back.
    for (; page < pages.size() && !at; ++page) at = pages[page]->packer.pack(width + 1, height + 1);
    if (at) {
        --page;
    } else {
        auto fresh = std::make_unique<Page>(Page{ShelfPacker(pageSize_, pageSize_),
                                                 std::vector<uint8_t>(std::size_t(pageSize_ * pageSize_ * 4), 0),
                                                 nullptr, std::nullopt});
        at = fresh->packer.pack(width + 1, height + 1);
        // What does not fit an empty page fits none, so the fresh page is dropped without joining
        // the list.
        if (!at) return std::nullopt;
        // Pages are held by pointer, so references given out by texture and pixels survive the
        // growth of this list.
        pages.push_back(std::move(fresh));
        page = pages.size() - 1;
    }
    Page& p = *pages[page];
    auto [x, y] = *at;
    for (int64_t r = 0; r < height; ++r)
        for (int64_t c = 0; c < width; ++c) {
            uint8_t v = values[r * width + c];
            uint8_t* texel = &p.pixels[std::size_t(((y + r) * pageSize_ + x + c) * 4)];
            texel[0] = texel[1] = texel[2] = texel[3] = v;
        }
    std::array<int64_t, 4> written{x, y, x + width, y + height};
    // Widened to the box around both rectangles: {0, 0, 10, 10} and {20, 5, 30, 12} give {0, 0,
    // 30, 12}. Texels in between may be sent again, harmlessly, since the CPU copy holds their
    // current values.
    if (!p.dirty)
        p.dirty = written;
    else
        p.dirty = std::array<int64_t, 4>{std::min((*p.dirty)[0], written[0]), std::min((*p.dirty)[1], written[1]),
                                         std::max((*p.dirty)[2], written[2]), std::max((*p.dirty)[3], written[3])};
    return std::array<int64_t, 3>{int64_t(page), x, y};
}

int64_t GlyphAtlas::uploadDirtyPages(RenderDevice& device) {
    int64_t total = 0;
    std::vector<uint8_t> region;
    for (auto& page : pages) {
        Page& p = *page;
        // A new page goes up whole, which covers its dirty rectangle as well. In both branches the
        // rectangle is cleared after the device call; clearing it first would lose it if that call
        // threw.
        if (!p.texture) {
            p.texture = makeTexture(device, p.pixels, pageSize_, pageSize_, TextureFormat::rgba8Unorm, false);
            p.dirty.reset();
            total += pageSize_ * pageSize_;
        } else if (p.dirty) {
            auto [x0, y0, x1, y1] = *p.dirty;
            int64_t w = x1 - x0, h = y1 - y0;
            region.resize(std::size_t(w * h * 4));
            for (int64_t row = 0; row < h; ++row)
                std::copy_n(&p.pixels[std::size_t(((y0 + row) * pageSize_ + x0) * 4)], std::size_t(w * 4),
                            &region[std::size_t(row * w * 4)]);
            device.updateTexture(p.texture, TextureRegion{x0, y0, w, h}, 0, ByteSpan(region));
            p.dirty.reset();
            total += w * h;
        }
    }
    return total;
}

// at throws for a page that does not exist; a negative number becomes a huge index and is refused
// the same way.
const std::shared_ptr<GPUTexture>& GlyphAtlas::texture(int64_t page) const { return pages.at(std::size_t(page))->texture; }

const std::vector<uint8_t>& GlyphAtlas::pixels(int64_t page) const { return pages.at(std::size_t(page))->pixels; }

void GlyphAtlas::appendQuads(const TextLayout& layout, const std::shared_ptr<const Font>& font,
                             std::array<float, 2> origin, std::array<float, 4> color, TextQuads& quads) {
    const float s = layout.size();
    for (const PositionedGlyph& g : layout.glyphs()) {
        auto entry = info(g.glyph, font);
        if (!entry) continue;
        // Lists are indexed by page number, so pages skipped on the way get empty lists.
        if (quads.vertices.size() <= std::size_t(entry->page)) quads.vertices.resize(std::size_t(entry->page) + 1);
        // With size 16, origin 100, pen 10 and offset 0.125 the left edge is 100 + 10 + 2 = 112.
        float x0 = origin[0] + g.x + s * entry->offset[0], y0 = origin[1] + g.y + s * entry->offset[1];
        float x1 = x0 + s * entry->extent[0], y1 = y0 + s * entry->extent[1];
        TextVertex topLeft{{x0, y0}, {entry->uvMin[0], entry->uvMin[1]}, color};
        TextVertex topRight{{x1, y0}, {entry->uvMax[0], entry->uvMin[1]}, color};
        TextVertex bottomRight{{x1, y1}, {entry->uvMax[0], entry->uvMax[1]}, color};
        TextVertex bottomLeft{{x0, y1}, {entry->uvMin[0], entry->uvMax[1]}, color};
        auto& list = quads.vertices[std::size_t(entry->page)];
        // Two triangles share the diagonal from top left to bottom right, and both run clockwise
        // on screen.
        list.insert(list.end(), {topLeft, topRight, bottomRight, topLeft, bottomRight, bottomLeft});
    }
}

} // namespace quarn

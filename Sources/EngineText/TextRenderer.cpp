/*
 * Collects screen text over a frame and draws it in one go. Each draw call lays its string out and
 * appends quads to a shared list grouped by atlas page; render uploads the changed pages, issues
 * one draw per page and empties the list. Text must therefore be queued before render, and queued
 * again for the next frame.
 */
#include "EngineText/TextRenderer.h"

#include "EngineText/OverlayPipeline.h"

namespace quarn {
namespace {

std::shared_ptr<const Font> fontOrBundled(std::shared_ptr<const Font> font) {
    return font ? std::move(font) : std::shared_ptr<const Font>(Font::bundledUI());
}

} // namespace

// A vertex takes 32 bytes: float2 at 0 and 8, then a float4 from 16 to 32.
TextRenderer::TextRenderer(RenderDevice& device, std::shared_ptr<const Font> font, std::shared_ptr<GlyphAtlas> atlas,
                           const ResourceBundle& bundle)
    : font_(fontOrBundled(std::move(font))), atlas_(std::move(atlas)), device(device),
      pipeline(makeOverlayPipeline(
          device, bundle, "text",
          {32, {{0, VertexFormat::float2, 0}, {1, VertexFormat::float2, 8}, {2, VertexFormat::float4, 16}}})),
      sampler(device.makeSampler(overlaySampler())) {}

void TextRenderer::draw(std::string_view text, std::array<float, 2> at, float size, std::array<float, 4> color,
                        std::optional<float> maxWidth, TextAlignment alignment, float lineSpacing,
                        const std::shared_ptr<const Font>& font) {
    const std::shared_ptr<const Font>& f = font ? font : font_;
    TextLayout layout(text, f, size, maxWidth, alignment, lineSpacing);
    atlas_->appendQuads(layout, f, at, color, quads);
}

std::pair<float, float> TextRenderer::measure(std::string_view text, float size, std::optional<float> maxWidth,
                                              float lineSpacing, const std::shared_ptr<const Font>& font) const {
    // Alignment moves lines without changing their widths, so left serves for all. Neither the
    // atlas nor the queued quads are touched.
    TextLayout layout(text, font ? font : font_, size, maxWidth, TextAlignment::left, lineSpacing);
    return {layout.width(), layout.height()};
}

void TextRenderer::render(RenderPass& pass, std::array<int64_t, 2> screenSize) {
    if (quads.isEmpty()) {
        quads.removeAll();
        return;
    }
    try {
        // Has to come before the draws, which sample the page textures.
        atlas_->uploadDirtyPages(device);
    } catch (...) {
        // Stale text must not draw next frame.
        quads.removeAll();
        throw;
    }
    pass.setPipeline(pipeline);
    pass.setPushConstants(std::array<float, 2>{float(screenSize[0]), float(screenSize[1])});
    pass.setSampler(sampler, 1);
    for (std::size_t page = 0; page < quads.vertices.size(); ++page) {
        const auto& list = quads.vertices[page];
        // Pages without quads, or beyond the atlas's current count, are skipped before their
        // texture is asked for.
        if (list.empty() || int64_t(page) >= atlas_->pageCount()) continue;
        const auto& texture = atlas_->texture(int64_t(page));
        if (!texture) continue;
        pass.setTexture(texture, 1);
        pass.setVertexData(list, 0);
        pass.draw(int64_t(list.size()), 1);
    }
    quads.removeAll();
}

} // namespace quarn

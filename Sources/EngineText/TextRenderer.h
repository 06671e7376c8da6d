#pragma once
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineGraphics/RenderDevice.h"
#include "EngineText/GlyphAtlas.h"

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace quarn {

/// Screen text without the UI draw list: strings are queued during the
/// frame and one `render` draws them all, one draw per atlas page (page
/// order first, queue order within a page), then empties the queue. Main
/// thread; not for concurrent use.
class TextRenderer {
public:
    /// No font: the engine's UI font, read from the bundle as
    /// `Font::bundledUI()` does. Then loads the "text" shader from the
    /// bundle's "Shaders" folder and makes the pipeline (alpha blending, no
    /// culling, no depth) and the linear clamp-to-edge sampler. Throws the
    /// font's, loader's or device's error unchanged.
    TextRenderer(RenderDevice& device, std::shared_ptr<const Font> font, std::shared_ptr<GlyphAtlas> atlas,
                 const ResourceBundle& bundle = ResourceBundle::engineResources());

    /// Queues the text with its layout box's top left at `at` (pixels),
    /// `size` pixels per em; no font: the renderer's.
    void draw(std::string_view text, std::array<float, 2> at, float size, std::array<float, 4> color,
              std::optional<float> maxWidth = std::nullopt, TextAlignment alignment = TextAlignment::left,
              float lineSpacing = 1, const std::shared_ptr<const Font>& font = nullptr);
    /// The width and height of the text's left-aligned layout.
    std::pair<float, float> measure(std::string_view text, float size, std::optional<float> maxWidth = std::nullopt,
                                    float lineSpacing = 1, const std::shared_ptr<const Font>& font = nullptr) const;
    /// Uploads the atlas and draws the queue into the pass; nothing queued
    /// binds nothing. An upload error is thrown after the queue is emptied,
    /// with nothing drawn.
    void render(RenderPass& pass, std::array<int64_t, 2> screenSize);

    const std::shared_ptr<const Font>& font() const { return font_; }
    const std::shared_ptr<GlyphAtlas>& atlas() const { return atlas_; }
    const TextQuads& queued() const { return quads; }

private:
    std::shared_ptr<const Font> font_;
    std::shared_ptr<GlyphAtlas> atlas_;
    RenderDevice& device;
    std::shared_ptr<RenderPipeline> pipeline;
    std::shared_ptr<GPUSampler> sampler;
    TextQuads quads;
};

} // namespace quarn

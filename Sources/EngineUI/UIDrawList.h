#pragma once
#include "EngineGraphics/Descriptors.h"
#include "EngineGraphics/GPUResources.h"
#include "EngineText/GlyphAtlas.h"
#include "EngineUI/UIValues.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quarn {

/// One corner of a UI quad as the "ui" shader reads it: 80 bytes, all
/// floats. `params` is (stroke width in pixels, 0 = filled; quad mode;
/// glyph smoothing; 0); the modes are 0 shape, 1 image, 2 mask, 3 glyph.
struct UIVertex {
    /// Framebuffer pixels, origin top left, y down.
    std::array<float, 2> position{0, 0};
    std::array<float, 2> uv{0, 0};
    /// Straight alpha, the list's opacity already applied.
    std::array<float, 4> color{0, 0, 0, 0};
    /// From the shape's centre, in pixels, in the shape's own axes.
    std::array<float, 2> local{0, 0};
    std::array<float, 2> halfSize{0, 0};
    /// Pixels: top-left, top-right, bottom-right, bottom-left.
    std::array<float, 4> radii{0, 0, 0, 0};
    std::array<float, 4> params{0, 0, 0, 0};

    /// Stride 80, locations 0...6 in field order.
    static VertexLayout layout();
    bool operator==(const UIVertex&) const = default;
};
static_assert(sizeof(UIVertex) == 80);
static_assert(offsetof(UIVertex, uv) == 8 && offsetof(UIVertex, color) == 16 && offsetof(UIVertex, local) == 32 &&
              offsetof(UIVertex, halfSize) == 40 && offsetof(UIVertex, radii) == 48 && offsetof(UIVertex, params) == 64);

/// A page of the list's own glyph atlas.
struct UIGlyphPage {
    int64_t page = 0;
    bool operator==(const UIGlyphPage&) const = default;
};
/// What a batch samples: a texture (compared by identity) or an atlas page.
using UITextureSource = std::variant<std::shared_ptr<GPUTexture>, UIGlyphPage>;

/// A run of indices drawn with one clip, texture and sampler.
struct UIBatch {
    /// None: untextured.
    std::optional<UITextureSource> source;
    /// None: the renderer's default.
    std::shared_ptr<GPUSampler> sampler;
    UIPixelRect clip;
    int64_t firstIndex = 0;
    int64_t indexCount = 0;
    /// Some quad's colour varies over it (a gradient) or tints an image, so
    /// it is turned to linear light per pixel.
    bool colorPerPixel = false;
};

/// How a textured quad reads its texture.
struct UIQuadMode {
    enum class Kind { sdf, image, mask };
    Kind kind = Kind::image;
    /// Only for `sdf`.
    float smoothing = 0;

    static UIQuadMode sdf(float smoothing) { return {Kind::sdf, smoothing}; }
    static UIQuadMode image() { return {Kind::image, 0}; }
    static UIQuadMode mask() { return {Kind::mask, 0}; }
    bool operator==(const UIQuadMode& o) const {
        return kind == o.kind && (kind != Kind::sdf || smoothing == o.smoothing);
    }
};

enum class UILineCap { butt, round };

/// A corner of `drawTexturedQuad`, in points.
struct UIQuadCorner {
    std::array<float, 2> position{0, 0};
    std::array<float, 2> uv{0, 0};
    UIColor color;
};

/// Counts of the current frame: quads appended and culled, and the output
/// arrays' sizes after the last append.
struct UIDrawStats {
    int64_t items = 0, culled = 0, vertices = 0, indices = 0, batches = 0;
    bool operator==(const UIDrawStats&) const = default;
};

/// One drawing call as it was made, in the caller's points (before the
/// transform), kept while a list records: for tests and tools that read back
/// what a widget drew.
struct UIDrawCommand {
    enum class Kind { fill, stroke, image, texturedRect, line, text, icon };
    Kind kind = Kind::fill;
    /// Text: the layout's box at its origin; a line: from and to as the
    /// rectangle's corners.
    UIRect rect;
    /// A gradient only for a gradient fill; the colour or tint otherwise.
    UIFill fill = UIColor::clear;
    UICornerRadii radii;
    /// A stroke's or a line's width.
    float width = 0;
    /// Text: the glyphs drawn, in the font they were drawn in.
    std::vector<int32_t> glyphs;
    std::shared_ptr<const Font> font;
    /// An icon's name.
    std::string icon;
    std::shared_ptr<GPUTexture> texture;
    /// The clip in force in the same points; none when it is empty.
    std::optional<UIRect> clip;
};

/// The immediate 2D list the UI draws into each frame: every primitive is one
/// quad of four vertices in framebuffer pixels, batched until the clip,
/// texture or sampler changes (untextured quads join any batch of their
/// clip). Callers work in points; the current transform maps them to pixels
/// as point × scale + offset. Clip, transform and opacity stacks must be
/// balanced within a frame: an unbalanced stack, popping an empty one, a
/// corner array not of four, a glyph range outside its layout or more
/// vertices than 32-bit indices reach stop the program.
///
/// Rectangles, points and sizes that are not finite draw nothing and change
/// no statistic; a clip that is not finite is empty. Zero or negative sizes
/// draw nothing. The output arrays and the glyph atlas persist across
/// frames, so a steady UI allocates nothing for its geometry. Main thread.
class UIDrawList {
public:
    /// The largest icon raster; larger icons are magnified from it.
    static constexpr int64_t maxIconPixels = 256;
    static constexpr int64_t atlasPageSize = 512;

    UIDrawList() = default;
    UIDrawList(const UIDrawList&) = delete;
    UIDrawList& operator=(const UIDrawList&) = delete;

    /// The engine's UI font (`Font::bundledUI()`), loaded once; failing to
    /// load it stops the program with "UIDrawList: " and the error.
    static const std::shared_ptr<const Font>& defaultFont();

    /// Empties the output (keeping capacity) and resets transform, opacity
    /// and statistics; a scale of 0.01 or less is 0.01.
    void beginFrame(int64_t framebufferWidth, int64_t framebufferHeight, float scale);

    float scale() const { return scale_; }
    std::array<int64_t, 2> framebufferSize() const { return {width_, height_}; }
    /// The framebuffer in root points, whatever the transform.
    std::array<float, 2> size() const { return {float(width_) / scale_, float(height_) / scale_}; }
    const UIDrawStats& stats() const { return stats_; }
    const std::vector<UIVertex>& vertices() const { return vertices_; }
    const std::vector<uint32_t>& indices() const { return indices_; }
    const std::vector<UIBatch>& batches() const { return batches_; }

    /// The atlas, made with 512-pixel pages on first use.
    GlyphAtlas& glyphAtlas();
    /// The atlas if one was made.
    GlyphAtlas* existingAtlas() const { return atlas_.get(); }

    // Clip stack: rectangles in points, kept as whole pixels, never larger
    // than their parent. A clip outside its parent is empty and culls all.
    /// The current clip in points under the current transform; none when empty.
    std::optional<UIRect> clipBounds() const;
    void pushClip(const UIRect& rect);
    void popClip();
    template <class Body>
    void withClip(const UIRect& rect, Body&& body) {
        pushClip(rect);
        body();
        popClip();
    }

    /// Points drawn afterwards map as p × scale + offset in the current
    /// space; a scale of 0.0001 or less is 0.0001.
    void pushTransform(float scale, std::array<float, 2> offset);
    void popTransform();
    template <class Body>
    void withTransform(float scale, std::array<float, 2> offset, Body&& body) {
        pushTransform(scale, offset);
        body();
        popTransform();
    }
    /// Pixels per point under the current transform.
    float effectiveScale() const { return pixelScale; }

    /// Multiplies the opacity by `factor` clamped to 0...1.
    void pushOpacity(float factor);
    void popOpacity();
    template <class Body>
    void withOpacity(float factor, Body&& body) {
        pushOpacity(factor);
        body();
        popOpacity();
    }
    float opacity() const { return opacity_; }

    void fillRect(const UIRect& rect, const UIColor& color, const UICornerRadii& radii = UICornerRadii::zero);
    void fillRect(const UIRect& rect, const UIFill& fill, const UICornerRadii& radii = UICornerRadii::zero);
    /// Inside the edge; a width of 0 or less fills, and the stroke is never
    /// wider than half the smaller side.
    void strokeRect(const UIRect& rect, const UIColor& color, float width,
                    const UICornerRadii& radii = UICornerRadii::zero);
    /// `uv` maps exactly onto the rectangle; no sampler: the renderer's default.
    void drawImage(const std::shared_ptr<GPUTexture>& texture, const UIRect& rect, const UIRect& uv = UIRect::unit,
                   const UIColor& tint = UIColor::white, const UICornerRadii& radii = UICornerRadii::zero,
                   const std::shared_ptr<GPUSampler>& sampler = nullptr);
    void drawLine(std::array<float, 2> from, std::array<float, 2> to, float width, const UIColor& color,
                  UILineCap cap = UILineCap::butt);
    void drawTexturedRect(const std::shared_ptr<GPUTexture>& texture, const UIRect& rect, const UIRect& uv,
                          const UIColor& color, UIQuadMode mode, const std::shared_ptr<GPUSampler>& sampler = nullptr);
    /// Exactly four corners: top-left, top-right, bottom-right, bottom-left.
    void drawTexturedQuad(const std::shared_ptr<GPUTexture>& texture, UIQuadMode mode,
                          const std::shared_ptr<GPUSampler>& sampler, std::span<const UIQuadCorner> corners);
    /// Lays the text out anew (no font: the default font; no width: no
    /// wrapping) and draws it with its box's top left at `at`.
    void drawText(std::string_view text, std::array<float, 2> at, float size, const UIColor& color,
                  const std::shared_ptr<const Font>& font = nullptr, std::optional<float> maxWidth = std::nullopt,
                  TextAlignment alignment = TextAlignment::left, float lineSpacing = 1);
    /// Draws a kept layout; `glyphs` (half-open indices) draws only part of it.
    void drawText(const TextLayout& layout, const std::shared_ptr<const Font>& font, std::array<float, 2> at,
                  const UIColor& color, std::optional<std::pair<std::size_t, std::size_t>> glyphs = std::nullopt);
    /// Rasterized at the pixel size of the rectangle's smaller side, centred.
    void drawIcon(const VectorIcon& icon, const UIRect& rect, const UIColor& color);

    /// A stroke's width in pixels: whole pixels (at least 1) at fractional
    /// scales, exact at whole ones.
    static float strokePixels(float width, float scale);
    /// The change of a stored distance value (0...1) over one screen pixel
    /// at this many pixels per em.
    static float sdfSmoothing(float pixelSize);

    /// While set, every drawing call is appended here as well.
    std::vector<UIDrawCommand>* recording = nullptr;

private:
    void record(UIDrawCommand::Kind kind, const UIRect& rect, const UIFill& fill,
                const UICornerRadii& radii = UICornerRadii::zero, float width = 0);
    struct Transform {
        float scale;
        std::array<float, 2> offset;
    };

    UIPixelRect currentClip() const;
    std::array<float, 2> toPixels(std::array<float, 2> p) const {
        return {p[0] * pixelScale + pixelOffset[0], p[1] * pixelScale + pixelOffset[1]};
    }
    void rectQuad(const UIRect& rect, const UIColor* solid, const UILinearGradient* gradient, float stroke,
                  const UICornerRadii& radii, const UIRect* imageUV, const std::shared_ptr<GPUTexture>* texture,
                  const std::shared_ptr<GPUSampler>* sampler);
    void texturedQuad(const std::shared_ptr<GPUTexture>& texture, UIQuadMode mode,
                      const std::shared_ptr<GPUSampler>& sampler, const UIQuadCorner* corners);
    void glyphQuad(const GlyphInfo& info, float x0, float y0, float x1, float y1, const std::array<float, 4>& color,
                   float mode, float smoothing);
    void appendQuad(const UIVertex (&quad)[4], const UITextureSource* source,
                    const std::shared_ptr<GPUSampler>* sampler);

    float scale_ = 1;
    int64_t width_ = 0, height_ = 0;
    UIDrawStats stats_;
    std::vector<UIVertex> vertices_;
    std::vector<uint32_t> indices_;
    std::vector<UIBatch> batches_;
    std::vector<UIPixelRect> clipStack;
    std::unique_ptr<GlyphAtlas> atlas_;
    float pixelScale = 1;
    std::array<float, 2> pixelOffset{0, 0};
    std::vector<Transform> transformStack;
    float opacity_ = 1;
    std::vector<float> opacityStack;
};

} // namespace quarn

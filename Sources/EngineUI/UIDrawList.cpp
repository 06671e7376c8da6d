/*
 * Turns drawing calls made in points into quads in framebuffer pixels, plus the indices and
 * batches that draw them. A call checks its input, is copied to the recording list if one is set,
 * maps its geometry through the current transform and hands four vertices to appendQuad, the one
 * place that culls, grows the output arrays and merges batches. Clip, transform and opacity are
 * read at the moment of the call, so later pushes and pops leave earlier quads alone. beginFrame
 * has to come first: until it sets the framebuffer size the root clip is empty and culls
 * everything.
 */
#include "EngineUI/UIDrawList.h"

#include "EngineCore/Diagnostics/EngineLog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace quarn {
namespace {

// Top-left, top-right, bottom-right, bottom-left with y down. The radii, the UVs and the index
// pattern in appendQuad count on this corner order.
constexpr float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
// Quads that are not shapes get a half size no distance test ever cuts.
constexpr float unbounded = 100000;

bool finite(std::array<float, 2> p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

/// To the nearest whole pixel, halves away from zero; the edge is finite and
/// is held inside a range every int64_t holds (clips are cut to the
/// framebuffer right afterwards, so the held value never shows).
int64_t nearestPixel(float v) {
    // The clamp comes before the rounding because llround has no defined result for a value
    // outside its integer range.
    constexpr float limit = 4.0e15f;
    return int64_t(std::llround(std::clamp(v, -limit, limit)));
}

// Only alpha is scaled: colours are straight, so multiplying r, g and b as well would darken them.
std::array<float, 4> faded(const UIColor& c, float opacity) { return {c.r, c.g, c.b, c.a * opacity}; }

// The index test has to come first: once both variants hold the same alternative, the std::get
// calls on b cannot throw. Textures are equal only if they are the same object.
bool sameSource(const UITextureSource& a, const UITextureSource& b) {
    if (a.index() != b.index()) return false;
    if (auto* t = std::get_if<std::shared_ptr<GPUTexture>>(&a)) return *t == std::get<std::shared_ptr<GPUTexture>>(b);
    return std::get<UIGlyphPage>(a) == std::get<UIGlyphPage>(b);
}

} // namespace

// Stride and offsets repeat the memory layout of UIVertex, which the header's static_asserts pin
// down. Moving or resizing a field means changing both places and the shader's inputs together.
VertexLayout UIVertex::layout() {
    return {80,
            {{0, VertexFormat::float2, 0},
             {1, VertexFormat::float2, 8},
             {2, VertexFormat::float4, 16},
             {3, VertexFormat::float2, 32},
             {4, VertexFormat::float2, 40},
             {5, VertexFormat::float4, 48},
             {6, VertexFormat::float4, 64}}};
}

const std::shared_ptr<const Font>& UIDrawList::defaultFont() {
    // A function-local static runs this lambda on the first call only; later calls return the same
    // shared pointer by reference.
    static const std::shared_ptr<const Font> font = [] {
        try {
            return std::shared_ptr<const Font>(Font::bundledUI());
        } catch (const std::exception& error) {
            engineFatal(std::string("UIDrawList: ") + error.what());
        }
    }();
    return font;
}

void UIDrawList::beginFrame(int64_t framebufferWidth, int64_t framebufferHeight, float scale) {
    // Balance is checked here, at the start of the next frame, so a missing pop is reported one
    // frame after it happened. Past these checks all three stacks are empty, and the current
    // values can simply be overwritten.
    if (!clipStack.empty()) engineFatal("UIDrawList: a clip was pushed and not popped in the previous frame");
    if (!transformStack.empty()) engineFatal("UIDrawList: a transform was pushed and not popped in the previous frame");
    if (!opacityStack.empty()) engineFatal("UIDrawList: an opacity was pushed and not popped in the previous frame");
    width_ = framebufferWidth;
    height_ = framebufferHeight;
    scale_ = scale <= 0.01f ? 0.01f : scale;
    // scale_ stays the root scale for the whole frame, while pixelScale follows pushTransform and
    // popTransform.
    pixelScale = scale_;
    pixelOffset = {0, 0};
    opacity_ = 1;
    vertices_.clear();
    indices_.clear();
    batches_.clear();
    stats_ = {};
}

GlyphAtlas& UIDrawList::glyphAtlas() {
    if (!atlas_) atlas_ = std::make_unique<GlyphAtlas>(atlasPageSize);
    return *atlas_;
}

// With nothing pushed the framebuffer itself is the clip, so even unclipped quads are culled when
// they lie outside it.
UIPixelRect UIDrawList::currentClip() const {
    return clipStack.empty() ? UIPixelRect{0, 0, width_, height_} : clipStack.back();
}

std::optional<UIRect> UIDrawList::clipBounds() const {
    UIPixelRect c = currentClip();
    if (c.isEmpty()) return std::nullopt;
    const float ps = pixelScale;
    // The inverse of toPixels: with scale 2 and offset 10, pixel 30 is point (30 - 10) / 2 = 10.
    // Width and height are differences, so the offset drops out of them.
    return UIRect{(float(c.x0) - pixelOffset[0]) / ps, (float(c.y0) - pixelOffset[1]) / ps,
                  float(c.x1 - c.x0) / ps, float(c.y1 - c.y0) / ps};
}

// Each path pushes exactly one entry, even for a rectangle that is not finite, so the matching
// popClip stays valid.
void UIDrawList::pushClip(const UIRect& rect) {
    UIPixelRect parent = currentClip();
    auto [left, top] = toPixels({rect.x, rect.y});
    auto [right, bottom] = toPixels({rect.x + rect.width, rect.y + rect.height});
    if (!finite({left, top}) || !finite({right, bottom})) {
        clipStack.push_back({0, 0, 0, 0});
        return;
    }
    // Intersects with the parent, so a child can only shrink it. With a parent of 0 to 100, edges
    // at 10.4 and 120.6 become 10 and 100. A negative width puts right before left and ends up
    // empty.
    UIPixelRect c{std::max(parent.x0, nearestPixel(left)), std::max(parent.y0, nearestPixel(top)),
                  std::min(parent.x1, nearestPixel(right)), std::min(parent.y1, nearestPixel(bottom))};
    // Empty results are stored in one form, so a child of an empty clip is intersected with 0 to 0
    // and is empty as well.
    clipStack.push_back(c.isEmpty() ? UIPixelRect{0, 0, 0, 0} : c);
}

void UIDrawList::popClip() {
    if (clipStack.empty()) engineFatal("UIDrawList: popClip without a pushed clip");
    clipStack.pop_back();
}

void UIDrawList::pushTransform(float scale, std::array<float, 2> offset) {
    transformStack.push_back({pixelScale, pixelOffset});
    // The offset is in the parent's points, so it must be scaled before pixelScale changes on the
    // next line. From scale 2 and offset 10, pushing scale 3 and offset 5 gives offset 20 and
    // scale 6; point 1 lands on 26, which is (1 × 3 + 5) × 2 + 10.
    pixelOffset = {pixelOffset[0] + offset[0] * pixelScale, pixelOffset[1] + offset[1] * pixelScale};
    pixelScale = std::max(scale, 0.0001f) * pixelScale;
}

void UIDrawList::popTransform() {
    if (transformStack.empty()) engineFatal("UIDrawList: popTransform without a pushed transform");
    pixelScale = transformStack.back().scale;
    pixelOffset = transformStack.back().offset;
    transformStack.pop_back();
}

void UIDrawList::pushOpacity(float factor) {
    // The old product is saved rather than divided back out later: a factor of 0 could not be
    // undone, and division would let rounding errors build up. With factors held to 0...1, nesting
    // can only lower the opacity.
    opacityStack.push_back(opacity_);
    opacity_ *= std::clamp(factor, 0.0f, 1.0f);
}

void UIDrawList::popOpacity() {
    if (opacityStack.empty()) engineFatal("UIDrawList: popOpacity without a pushed opacity");
    opacity_ = opacityStack.back();
    opacityStack.pop_back();
}

float UIDrawList::strokePixels(float width, float scale) {
    float a = width * scale;
    // At scale 1.5 a width of 1 is 1.5 pixels and rounds to 2, while 0.3 is 0.45 and is raised to
    // 1 instead of vanishing. At scale 2 a width of 1.25 stays 2.5. A width of 0 stays 0, which
    // means filled.
    if (a > 0 && scale != std::round(scale)) return std::max(std::round(a), 1.0f);
    return a;
}

// Inversely proportional to the glyph size: about 0.25 at 16 pixels per em and half that at 32.
// The lower bound prevents a division by zero.
float UIDrawList::sdfSmoothing(float pixelSize) { return (1024.0f / 255.0f) / std::max(pixelSize, 0.001f); }

// Callers record before their own size and visibility checks, so a command can exist for a call
// that appends no quad. Fields special to one kind, such as texture, icon or glyphs, are filled in
// by the caller through recording->back() right after this returns.
void UIDrawList::record(UIDrawCommand::Kind kind, const UIRect& rect, const UIFill& fill, const UICornerRadii& radii,
                        float width) {
    UIDrawCommand command;
    command.kind = kind;
    command.rect = rect;
    command.fill = fill;
    command.radii = radii;
    command.width = width;
    command.clip = clipBounds();
    recording->push_back(std::move(command));
}

void UIDrawList::fillRect(const UIRect& rect, const UIColor& color, const UICornerRadii& radii) {
    if (recording) record(UIDrawCommand::Kind::fill, rect, color, radii);
    rectQuad(rect, &color, nullptr, 0, radii, nullptr, nullptr, nullptr);
}

void UIDrawList::fillRect(const UIRect& rect, const UIFill& fill, const UICornerRadii& radii) {
    if (recording) record(UIDrawCommand::Kind::fill, rect, fill, radii);
    // Exactly one of the colour and gradient pointers is set; rectQuad dereferences the colour
    // whenever the gradient is null.
    if (auto* color = std::get_if<UIColor>(&fill))
        rectQuad(rect, color, nullptr, 0, radii, nullptr, nullptr, nullptr);
    else
        rectQuad(rect, nullptr, &std::get<UILinearGradient>(fill), 0, radii, nullptr, nullptr, nullptr);
}

void UIDrawList::strokeRect(const UIRect& rect, const UIColor& color, float width, const UICornerRadii& radii) {
    if (recording) record(UIDrawCommand::Kind::stroke, rect, color, radii, width);
    // A stroke that is not finite has no width to draw.
    if (!std::isfinite(width)) return;
    rectQuad(rect, &color, nullptr, width > 0 ? width : 0, radii, nullptr, nullptr, nullptr);
}

void UIDrawList::drawImage(const std::shared_ptr<GPUTexture>& texture, const UIRect& rect, const UIRect& uv,
                           const UIColor& tint, const UICornerRadii& radii, const std::shared_ptr<GPUSampler>& sampler) {
    if (recording) {
        record(UIDrawCommand::Kind::image, rect, tint, radii);
        recording->back().texture = texture;
    }
    rectQuad(rect, &tint, nullptr, 0, radii, &uv, &texture, &sampler);
}

// Shared by fills, strokes and images. The optional pointers choose the variant: a gradient
// replaces the solid colour, imageUV switches the quad mode from 0 to 1, and a texture comes
// together with its sampler pointer.
void UIDrawList::rectQuad(const UIRect& rect, const UIColor* solid, const UILinearGradient* gradient, float stroke,
                          const UICornerRadii& radii, const UIRect* imageUV, const std::shared_ptr<GPUTexture>* texture,
                          const std::shared_ptr<GPUSampler>* sampler) {
    const float ps = pixelScale;
    if (!rect.isFinite()) return;
    std::array<float, 2> size{rect.width * ps, rect.height * ps};
    // Written as "not greater than" so that NaN is rejected along with zero and negative sizes.
    // The UV division below relies on both sizes being positive.
    if (!(size[0] > 0) || !(size[1] > 0)) return;
    std::array<float, 2> origin = toPixels({rect.x, rect.y});
    std::array<float, 2> half{size[0] / 2, size[1] / 2};
    std::array<float, 2> centre{origin[0] + half[0], origin[1] + half[1]};
    UICornerRadii r = radii.fitted(size[0], size[1], ps);
    std::array<float, 4> params{0, imageUV ? 1.0f : 0.0f, 0, 0};
    // Limited to half the smaller side: a 20 by 10 pixel rectangle takes at most 5, where strokes
    // from opposite edges meet. Without a stroke the value stays 0 and the shape is filled.
    if (stroke > 0) params[0] = std::min(std::min(half[0], half[1]), strokePixels(stroke, ps));

    float c = 0, s = 0, extent = 0;
    if (gradient) {
        c = std::cos(gradient->angle);
        s = std::sin(gradient->angle);
        // The length of the rectangle projected onto the gradient's direction, so t runs from 0 to
        // 1 between the two extreme corners at any angle. For 100 by 50 pixels at angle 0 the
        // extent is 100: local x -50 gives t = 0 and +50 gives 1.
        extent = std::abs(size[0] * c) + std::abs(size[1] * s);
    }
    UIVertex quad[4];
    for (int i = 0; i < 4; ++i) {
        UIVertex& v = quad[i];
        // The quad reaches one pixel past the shape on each side, so its edge falls inside the
        // covered area. halfSize keeps the true size.
        v.local = {(half[0] + 1) * signs[i][0], (half[1] + 1) * signs[i][1]};
        v.position = {centre[0] + v.local[0], centre[1] + v.local[1]};
        v.halfSize = half;
        v.radii = {r.topLeft, r.topRight, r.bottomRight, r.bottomLeft};
        v.params = params;
        // Computed from the enlarged corner, so 0 and 1 still fall exactly on the rectangle's
        // edges. At 100 pixels wide the corners get -0.01 and 1.01.
        std::array<float, 2> unitUV{(v.position[0] - origin[0]) / size[0], (v.position[1] - origin[1]) / size[1]};
        if (imageUV)
            v.uv = {imageUV->x + imageUV->width * unitUV[0], imageUV->y + imageUV->height * unitUV[1]};
        else
            v.uv = unitUV;
        if (gradient) {
            float t = extent <= 0 ? 0 : (v.local[0] * c + v.local[1] * s) / extent + 0.5f;
            v.color = faded(gradient->start.mixed(gradient->end, t), opacity_);
        } else {
            v.color = faded(*solid, opacity_);
        }
    }
    if (texture) {
        UITextureSource source = *texture;
        appendQuad(quad, &source, sampler);
    } else {
        appendQuad(quad, nullptr, nullptr);
    }
}

void UIDrawList::drawLine(std::array<float, 2> from, std::array<float, 2> to, float width, const UIColor& color,
                          UILineCap cap) {
    if (recording) record(UIDrawCommand::Kind::line, {from[0], from[1], to[0] - from[0], to[1] - from[1]}, color,
                          UICornerRadii::zero, width);
    if (!finite(from) || !finite(to) || !std::isfinite(width)) return;
    float w = width * pixelScale;
    if (!(w > 0)) return;
    std::array<float, 2> a = toPixels(from), b = toPixels(to);
    std::array<float, 2> d{b[0] - a[0], b[1] - a[1]};
    float lengthSquared = d[0] * d[0] + d[1] * d[1];
    float length = std::sqrt(lengthSquared);
    // A line whose ends coincide has no direction, and dividing by its length would give NaN. The
    // x axis stands in, so a round cap still draws a dot.
    std::array<float, 2> u = lengthSquared > 0 ? std::array<float, 2>{d[0] / length, d[1] / length}
                                               : std::array<float, 2>{1, 0};
    std::array<float, 2> n{-u[1], u[0]};
    float hw = w / 2, e = cap == UILineCap::round ? hw : 0;
    std::array<float, 2> half{length / 2 + e, hw};
    std::array<float, 2> centre{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2};
    UIVertex quad[4];
    for (int i = 0; i < 4; ++i) {
        UIVertex& v = quad[i];
        v.local = {(half[0] + 1) * signs[i][0], (half[1] + 1) * signs[i][1]};
        // local stays in the line's own axes, along u and across n, while position is rotated into
        // the framebuffer. An angled line is therefore the same rounded box as an upright one.
        v.position = {centre[0] + u[0] * v.local[0] + n[0] * v.local[1], centre[1] + u[1] * v.local[0] + n[1] * v.local[1]};
        v.halfSize = half;
        v.radii = {e, e, e, e};
        v.color = faded(color, opacity_);
    }
    appendQuad(quad, nullptr, nullptr);
}

void UIDrawList::drawTexturedRect(const std::shared_ptr<GPUTexture>& texture, const UIRect& rect, const UIRect& uv,
                                  const UIColor& color, UIQuadMode mode, const std::shared_ptr<GPUSampler>& sampler) {
    if (recording) {
        record(UIDrawCommand::Kind::texturedRect, rect, color);
        recording->back().texture = texture;
    }
    // These quads skip rectQuad, so sizes are tested here; a negative width is dropped, not
    // mirrored.
    if (!rect.isFinite() || !(rect.width * pixelScale > 0) || !(rect.height * pixelScale > 0)) return;
    const UIQuadCorner corners[4] = {{{rect.x, rect.y}, {uv.x, uv.y}, color},
                                     {{rect.maxX(), rect.y}, {uv.maxX(), uv.y}, color},
                                     {{rect.maxX(), rect.maxY()}, {uv.maxX(), uv.maxY()}, color},
                                     {{rect.x, rect.maxY()}, {uv.x, uv.maxY()}, color}};
    texturedQuad(texture, mode, sampler, corners);
}

void UIDrawList::drawTexturedQuad(const std::shared_ptr<GPUTexture>& texture, UIQuadMode mode,
                                  const std::shared_ptr<GPUSampler>& sampler, std::span<const UIQuadCorner> corners) {
    // The count is checked before the span is reduced to a bare pointer, as texturedQuad reads
    // four corners without knowing the length.
    if (corners.size() != 4)
        engineFatal("UIDrawList: a textured quad needs exactly 4 corners, not " + std::to_string(corners.size()));
    texturedQuad(texture, mode, sampler, corners.data());
}

void UIDrawList::texturedQuad(const std::shared_ptr<GPUTexture>& texture, UIQuadMode mode,
                              const std::shared_ptr<GPUSampler>& sampler, const UIQuadCorner* corners) {
    // These numbers are the shader's quad modes described at UIVertex; 0, a plain shape, cannot
    // occur here.
    float m = mode.kind == UIQuadMode::Kind::image ? 1.0f : mode.kind == UIQuadMode::Kind::mask ? 2.0f : 3.0f;
    float k = mode.kind == UIQuadMode::Kind::sdf ? mode.smoothing : 0.0f;
    UIVertex quad[4];
    for (int i = 0; i < 4; ++i) {
        UIVertex& v = quad[i];
        v.position = toPixels(corners[i].position);
        v.uv = corners[i].uv;
        v.color = faded(corners[i].color, opacity_);
        v.halfSize = {unbounded, unbounded};
        v.params = {0, m, k, 0};
    }
    UITextureSource source = texture;
    appendQuad(quad, &source, &sampler);
}

// Takes framebuffer pixels, and a colour whose alpha already includes the opacity. Calling
// toPixels or faded here would apply the transform or the opacity twice.
void UIDrawList::glyphQuad(const GlyphInfo& info, float x0, float y0, float x1, float y1,
                           const std::array<float, 4>& color, float mode, float smoothing) {
    UIVertex quad[4];
    const std::array<float, 2> corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    const std::array<float, 2> uvs[4] = {{info.uvMin[0], info.uvMin[1]},
                                         {info.uvMax[0], info.uvMin[1]},
                                         {info.uvMax[0], info.uvMax[1]},
                                         {info.uvMin[0], info.uvMax[1]}};
    for (int i = 0; i < 4; ++i) {
        UIVertex& v = quad[i];
        v.position = corners[i];
        v.uv = uvs[i];
        v.color = color;
        v.halfSize = {unbounded, unbounded};
        v.params = {0, mode, smoothing, 0};
    }
    UITextureSource source = UIGlyphPage{info.page};
    appendQuad(quad, &source, nullptr);
}

void UIDrawList::drawText(std::string_view text, std::array<float, 2> at, float size, const UIColor& color,
                          const std::shared_ptr<const Font>& font, std::optional<float> maxWidth,
                          TextAlignment alignment, float lineSpacing) {
    // Tested before the layout is built, so invisible text costs no shaping or wrapping.
    if (!finite(at) || !std::isfinite(size) || !(color.a * opacity_ > 0)) return;
    const std::shared_ptr<const Font>& f = font ? font : defaultFont();
    TextLayout layout(text, f, size, maxWidth, alignment, lineSpacing);
    // The same font is passed on because the layout's glyph numbers only have meaning in the font
    // it was built with.
    drawText(layout, f, at, color);
}

void UIDrawList::drawText(const TextLayout& layout, const std::shared_ptr<const Font>& font, std::array<float, 2> at,
                          const UIColor& color, std::optional<std::pair<std::size_t, std::size_t>> glyphs) {
    const auto& all = layout.glyphs();
    auto [first, last] = glyphs.value_or(std::pair<std::size_t, std::size_t>{0, all.size()});
    // Checked even when the text would be invisible, and ahead of both loops, which index the
    // glyphs without a bounds check.
    if (first > last || last > all.size())
        engineFatal("UIDrawList: glyph range " + std::to_string(first) + "..<" + std::to_string(last) +
                    " is outside a layout of " + std::to_string(all.size()) + " glyphs");
    if (recording) {
        record(UIDrawCommand::Kind::text, {at[0], at[1], layout.width(), layout.height()}, color);
        UIDrawCommand& command = recording->back();
        for (std::size_t i = first; i < last; ++i) command.glyphs.push_back(all[i].glyph);
        command.font = font ? font : defaultFont();
    }
    const float alpha = color.a * opacity_;
    // Leaves before glyphAtlas() is called, so text that draws nothing does not create the atlas.
    if (!(alpha > 0) || first == last || !finite(at) || !std::isfinite(layout.size())) return;
    const std::shared_ptr<const Font>& f = font ? font : defaultFont();
    GlyphAtlas& atlas = glyphAtlas();
    const float ps = pixelScale;
    const float em = layout.size() * ps;
    const float smoothing = sdfSmoothing(em);
    // x is rounded once for the whole layout, so the spacing between glyphs keeps its fractions.
    // At scale 1, text at 10.3 starts at 10 and a glyph 5.4 further on sits at 15.4.
    const float x = std::round(at[0] * ps + pixelOffset[0]);
    const std::array<float, 4> rgba{color.r, color.g, color.b, alpha};
    for (std::size_t i = first; i < last; ++i) {
        const PositionedGlyph& g = all[i];
        auto info = atlas.info(g.glyph, f);
        // Skipping a glyph leaves no gap in the logic: the others have their positions from the
        // layout, not from a running pen.
        if (!info) continue;
        float x0 = x + g.x * ps + em * info->offset[0];
        // The glyph's y is rounded before its em-relative offset is added, so glyphs with the same
        // g.y share one whole-pixel line whatever their heights.
        float y0 = std::round((at[1] + g.y) * ps + pixelOffset[1]) + em * info->offset[1];
        glyphQuad(*info, x0, y0, x0 + em * info->extent[0], y0 + em * info->extent[1], rgba, 3, smoothing);
    }
}

void UIDrawList::drawIcon(const VectorIcon& icon, const UIRect& rect, const UIColor& color) {
    if (recording) {
        record(UIDrawCommand::Kind::icon, rect, color);
        recording->back().icon = icon.name();
    }
    const float alpha = color.a * opacity_;
    if (!(alpha > 0) || !rect.isFinite()) return;
    const float ps = pixelScale;
    // A whole number of pixels, so that up to the raster limit the quad is as large as the
    // requested raster.
    const float n = std::round(std::min(rect.width, rect.height) * ps);
    if (!(n >= 2) || !std::isfinite(n)) return;
    // Only the raster is capped. An icon of 400 pixels asks for 256 and the quad below still spans
    // 400.
    auto info = glyphAtlas().info(icon, int64_t(std::min(n, float(maxIconPixels))));
    if (!info) return;
    // The corner is rounded, not the centre: around 50 a 25 pixel icon would start at 37.5, and it
    // is moved to 38 to cover whole pixels 38 to 63.
    float x0 = std::round((rect.x + rect.width / 2) * ps + pixelOffset[0] - n / 2);
    float y0 = std::round((rect.y + rect.height / 2) * ps + pixelOffset[1] - n / 2);
    glyphQuad(*info, x0, y0, x0 + n, y0 + n, {color.r, color.g, color.b, alpha}, 2, 0);
}

// Nothing is written until the quad has passed the finite and clip tests, so a rejected quad
// leaves vertices, indices and batches as they were. A null source means untextured; a null
// sampler means none was given.
void UIDrawList::appendQuad(const UIVertex (&quad)[4], const UITextureSource* source,
                            const std::shared_ptr<GPUSampler>* sampler) {
    float minX = quad[0].position[0], maxX = minX, minY = quad[0].position[1], maxY = minY;
    for (const UIVertex& v : quad) {
        // Geometry that is not finite never reaches the arrays or the counts.
        if (!finite(v.position)) return;
        minX = std::min(minX, v.position[0]);
        maxX = std::max(maxX, v.position[0]);
        minY = std::min(minY, v.position[1]);
        maxY = std::max(maxY, v.position[1]);
    }
    const UIPixelRect clip = currentClip();
    // Compares bounding boxes strictly, so a quad that only touches the clip's edge is culled. A
    // slanted line may pass although its visible part misses the clip.
    if (!(clip.x0 < clip.x1 && clip.y0 < clip.y1 && maxX > float(clip.x0) && minX < float(clip.x1) &&
          maxY > float(clip.y0) && minY < float(clip.y1))) {
        stats_.culled += 1;
        return;
    }
    const std::size_t base = vertices_.size();
    // base + 3 is the highest index this quad will use.
    if (base + 3 > std::numeric_limits<uint32_t>::max())
        engineFatal("UIDrawList: more vertices than 32-bit indices can address");
    // Taken before the insert below, so that a new batch starts at this quad's own indices.
    const auto firstIndex = int64_t(indices_.size());
    vertices_.insert(vertices_.end(), std::begin(quad), std::end(quad));
    const auto b = uint32_t(base);
    // Two triangles sharing the diagonal from corner 0 to corner 2; with base 8 they are 8, 9, 10
    // and 8, 10, 11.
    indices_.insert(indices_.end(), {b, b + 1, b + 2, b, b + 2, b + 3});

    const std::shared_ptr<GPUSampler> noSampler;
    const std::shared_ptr<GPUSampler>& quadSampler = sampler ? *sampler : noSampler;
    // Only the newest batch may grow. Joining an older one would change the drawing order, and its
    // indices would no longer be one contiguous run.
    UIBatch* last = batches_.empty() ? nullptr : &batches_.back();
    bool extend = false;
    if (!last || last->clip != clip) {
        extend = false;
    } else if (!source) {
        extend = true;  // untextured shapes never sample
    } else if (!last->source) {
        // An untextured batch takes on the first texture that arrives, as its earlier quads do not
        // sample. A rectangle, a glyph and another rectangle under one clip thus make a single
        // batch.
        last->source = *source;
        last->sampler = quadSampler;
        extend = true;
    } else {
        extend = sameSource(*last->source, *source) && last->sampler == quadSampler;
    }
    // Image texels are tinted before the colour is turned to linear light.
    bool perPixel = int(quad[0].params[1] + 0.5f) == 1;
    // Corners that differ in colour mark a gradient, whichever call produced it.
    for (const UIVertex& v : quad) perPixel = perPixel || !(v.color == quad[0].color);
    if (extend) {
        last->indexCount += 6;
        // The flag only ever turns on: one such quad switches the whole batch to per-pixel
        // conversion.
        last->colorPerPixel = last->colorPerPixel || perPixel;
    } else {
        UIBatch batch;
        if (source) batch.source = *source;
        batch.sampler = quadSampler;
        batch.clip = clip;
        batch.firstIndex = firstIndex;
        batch.indexCount = 6;
        batch.colorPerPixel = perPixel;
        batches_.push_back(std::move(batch));
    }
    stats_.items += 1;
    // Sizes are copied after each append, so the statistics are current without a call to end the
    // frame.
    stats_.vertices = int64_t(vertices_.size());
    stats_.indices = int64_t(indices_.size());
    stats_.batches = int64_t(batches_.size());
}

} // namespace quarn

/*
 * Draws one frame's debug list into an open render pass: a grid, filled triangles, line segments
 * and text labels. Pipelines are built on first use and kept per kind, depth mode and depth
 * direction, while the text renderer is made when the first labels arrive. Camera data is packed
 * into small constant blocks, and triangles and segments go to the GPU as per-instance data.
 * Pipeline, text renderer and label rendering failures are printed and the affected part is
 * skipped, so the rest of the list still draws.
 */
#include "EngineRendering/Effects/DebugDrawRenderer.h"

#include "EngineText/Font.h"
#include "EngineText/GlyphAtlas.h"
#include "EngineText/TextRenderer.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace quarn {

// The camera's world position is the translation column of the inverted view matrix. The
// projection's second diagonal element is kept as the vertical scale.
DebugView::DebugView(const Mat4& view, const Mat4& projection, PixelSize viewportSize, bool reversedZ)
    : viewProjection(projection * view), cameraPosition(view.inverse().c3.xyz()), viewportSize(viewportSize),
      reversedZ(reversedZ), projectionScale(projection.c1.y) {}

DebugDrawRenderer::GridUniforms DebugDrawRenderer::GridUniforms::make(const DebugGrid& grid, const DebugView& view) {
    GridUniforms u;
    u.viewProj = view.viewProjection;
    u.camera = vec4(view.cameraPosition, grid.height);
    // The lower bounds keep spacing and the major-line interval above zero: a spacing of 0 becomes
    // 0.0001 and an interval of 0 becomes 1.
    u.params = {std::max(grid.spacing, 0.0001f), float(std::max<int64_t>(grid.majorEvery, 1)), grid.fadeDistance,
                grid.lineWidth};
    u.minorColor = grid.minorColor;
    u.majorColor = grid.majorColor;
    u.xAxisColor = grid.xAxisColor;
    u.zAxisColor = grid.zAxisColor;
    return u;
}

DebugDrawRenderer::LineConstants DebugDrawRenderer::LineConstants::make(const DebugView& view) {
    return {view.viewProjection,
            {float(view.viewportSize.width), float(view.viewportSize.height), view.reversedZ ? 1.0f : 0.0f,
             view.projectionScale}};
}

DebugDrawRenderer::DebugDrawRenderer(std::shared_ptr<RenderDevice> device, const ResourceBundle& bundle)
    : device_(std::move(device)), lineShader_(ShaderSource::load("debug_line", bundle)),
      gridShader_(ShaderSource::load("debug_grid", bundle)), fillShader_(ShaderSource::load("debug_fill", bundle)) {}

DebugDrawRenderer::~DebugDrawRenderer() = default;

void DebugDrawRenderer::say(const std::string& line) const {
    if (print) print(line);
    else std::cout << line << std::endl;
}

// Returns null when creation fails, so callers must test the result. A failure is not stored, so
// the next call with the same key tries again.
std::shared_ptr<RenderPipeline> DebugDrawRenderer::pipeline(const PipelineKey& key) {
    if (auto found = pipelines_.find(key); found != pipelines_.end()) return found->second;
    const ShaderSource& shader = key.kind == Kind::lines ? lineShader_ : key.kind == Kind::fills ? fillShader_ : gridShader_;
    // Stays empty for the grid, which is drawn without any vertex or instance buffer.
    std::optional<VertexLayout> instances;
    if (key.kind == Kind::lines) instances = DebugSegment::layout();
    if (key.kind == Kind::fills) instances = DebugTriangle::layout();
    PipelineDescriptor d(shader, VertexLayout::none(), std::move(instances));
    d.cullMode = CullMode::none;
    d.depthTest = key.depth == DebugDepth::tested;
    // Debug shapes leave the depth buffer untouched, so they never hide what is drawn after them.
    d.depthWrite = false;
    // With reversed depth, nearer means larger, so the comparison flips; equality passes in both
    // cases.
    d.depthCompare = key.reversedZ ? CompareFunction::greaterEqual : CompareFunction::lessEqual;
    d.blendMode = BlendMode::alpha;
    d.writesMotionVectors = false;
    try {
        auto made = device_->makePipeline(d);
        pipelines_.emplace(key, made);
        return made;
    } catch (const std::exception& error) {
        say(std::string("DebugDrawRenderer: pipeline creation failed: ") + error.what());
        return nullptr;
    }
}

// Order matters because everything is alpha blended without depth writes: the grid comes first,
// then fills before lines within each depth mode, and labels last.
void DebugDrawRenderer::draw(const DebugDraw& list, RenderPass& pass, const DebugView& view) {
    assertMainThread("DebugDrawRenderer.draw");
    if (list.isEmpty()) return;
    if (list.grid) {
        if (auto grid = pipeline({Kind::grid, DebugDepth::tested, view.reversedZ})) {
            pass.setPipeline(grid);
            pass.setUniformData(bytesOfValue(GridUniforms::make(*list.grid, view)), 2, ShaderStage::all);
            pass.draw(6, 1, 0);
        }
    }
    const LineConstants constants = LineConstants::make(view);
    for (DebugDepth depth : allDebugDepths) {
        const std::vector<DebugTriangle>& triangles = list.triangles(depth);
        if (!triangles.empty())
            if (auto fills = pipeline({Kind::fills, depth, view.reversedZ})) {
                pass.setPipeline(fills);
                pass.setPushConstants(bytesOfValue(constants));
                pass.setVertexData(bytesOf(triangles), 1);
                // One instance per triangle, three vertices each; the segments below use six
                // vertices per instance.
                pass.draw(3, int64_t(triangles.size()), 0);
            }
        const std::vector<DebugSegment>& segments = list.segments(depth);
        if (!segments.empty())
            if (auto lines = pipeline({Kind::lines, depth, view.reversedZ})) {
                pass.setPipeline(lines);
                pass.setPushConstants(bytesOfValue(constants));
                pass.setVertexData(bytesOf(segments), 1);
                pass.draw(6, int64_t(segments.size()), 0);
            }
    }
    if (!list.labels().empty()) drawLabels(list.labels(), pass, view);
}

// Projects a world position to pixels and returns the top-left corner that centres the layout
// there. With an 800x600 viewport, clip x = 1, y = 1, w = 2 lands at (600, 150), so a 100x20
// layout starts at (550, 140).
std::optional<std::array<float, 2>> DebugDrawRenderer::labelOrigin(const DebugView& view, vec3 position,
                                                                   std::array<float, 2> layoutSize) {
    const vec4 clip = view.viewProjection * vec4(position, 1);
    // Signed distance from the near plane in clip space, which lies at z = w when reversed and at
    // z = 0 otherwise; negative means in front of that plane.
    const float depth = view.reversedZ ? clip.w - clip.z : clip.z;
    // Written so that NaN fails both tests.
    if (!(clip.w > 0) || !(depth >= 0)) return std::nullopt;
    const float x = (clip.x / clip.w + 1) * 0.5f * float(view.viewportSize.width);
    const float y = (1 - clip.y / clip.w) * 0.5f * float(view.viewportSize.height);
    const std::array<float, 2> origin{std::round(x - layoutSize[0] * 0.5f), std::round(y - layoutSize[1] * 0.5f)};
    // A tiny w can overflow the division to infinity even though the tests above passed.
    if (!std::isfinite(origin[0]) || !std::isfinite(origin[1])) return std::nullopt;
    return origin;
}

// A twelfth of the text size in whole pixels, at least one: size 30 gives 3, size 5 gives 1.
float DebugDrawRenderer::shadowOffset(float size) { return std::max(std::round(size / 12), 1.0f); }

void DebugDrawRenderer::drawLabels(const std::vector<DebugDraw::Label>& labels, RenderPass& pass,
                                   const DebugView& view) {
    assertMainThread("DebugDrawRenderer.drawLabels");
    if (!text_) {
        try {
            text_ = std::make_unique<TextRenderer>(*device_, nullptr, std::make_shared<GlyphAtlas>(512));
        } catch (const std::exception& error) {
            say(std::string("DebugDrawRenderer: no text renderer for labels: ") + error.what());
            return;
        }
    }
    for (const DebugDraw::Label& label : labels) {
        if (!std::isfinite(label.size) || label.size <= 0) continue;
        const auto [width, height] = text_->measure(label.text, label.size);
        const auto origin = labelOrigin(view, label.position, {width, height});
        if (!origin) continue;
        if (label.shadow) {
            const float d = shadowOffset(label.size);
            const vec4 s = *label.shadow;
            // The shadow is submitted before the label's own text, at the same origin moved right
            // and down.
            text_->draw(label.text, {(*origin)[0] + d, (*origin)[1] + d}, label.size, {s.x, s.y, s.z, s.w});
        }
        const vec4 c = label.color;
        text_->draw(label.text, *origin, label.size, {c.x, c.y, c.z, c.w});
    }
    try {
        // Runs once after the loop, for all labels submitted above.
        text_->render(pass, {view.viewportSize.width, view.viewportSize.height});
    } catch (const std::exception& error) {
        say(std::string("DebugDrawRenderer: labels failed: ") + error.what());
    }
}

} // namespace quarn

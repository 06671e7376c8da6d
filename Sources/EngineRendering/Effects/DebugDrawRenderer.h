#pragma once
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/DebugDraw.h"
#include "EngineGraphics/RenderDevice.h"
#include "EngineGraphics/RenderResolution.h"
#include "EngineGraphics/ShaderSource.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarn {

class TextRenderer;

/// The view a debug list is drawn for.
struct DebugView {
    Mat4 viewProjection;
    vec3 cameraPosition;
    PixelSize viewportSize;
    /// Greater depth is nearer.
    bool reversedZ = false;
    /// The projection's vertical scale (column 1, row 1): world sizes to screen sizes.
    float projectionScale = 1;

    DebugView() = default;
    DebugView(const Mat4& viewProjection, vec3 cameraPosition, PixelSize viewportSize, bool reversedZ,
              float projectionScale)
        : viewProjection(viewProjection), cameraPosition(cameraPosition), viewportSize(viewportSize),
          reversedZ(reversedZ), projectionScale(projectionScale) {}
    /// The camera from the inverse of the view matrix, the scale from the projection.
    DebugView(const Mat4& view, const Mat4& projection, PixelSize viewportSize, bool reversedZ);
};

/// Draws a `DebugDraw` list into an open pass: the grid, then per depth mode
/// (tested, then on top) the triangles and the segments, then the labels.
/// Pipelines are made on first use per kind, depth mode and depth direction
/// and kept; one the device refuses is reported and tried again on the next
/// draw. Main thread only.
class DebugDrawRenderer {
public:
    enum class Kind : uint8_t { grid, lines, fills };
    struct PipelineKey {
        Kind kind = Kind::lines;
        DebugDepth depth = DebugDepth::tested;
        bool reversedZ = false;
        bool operator==(const PipelineKey&) const = default;
    };
    struct PipelineKeyHash {
        size_t operator()(const PipelineKey& k) const noexcept {
            return size_t(k.kind) * 4 + size_t(k.depth) * 2 + size_t(k.reversedZ);
        }
    };

    /// The grid's uniforms (uniform 2, both stages).
    struct GridUniforms {
        Mat4 viewProj;
        /// The camera position; w the grid's height.
        vec4 camera;
        /// Spacing (at least 0.0001), lines per major line (at least 1), fade distance, line width.
        vec4 params;
        vec4 minorColor;
        vec4 majorColor;
        vec4 xAxisColor;
        vec4 zAxisColor;
        static GridUniforms make(const DebugGrid& grid, const DebugView& view);
    };
    /// The push constants of segments and triangles.
    struct LineConstants {
        Mat4 viewProj;
        /// Viewport width and height, 1 for reversed depth (else 0), projection scale.
        vec4 viewport;
        static LineConstants make(const DebugView& view);
    };
    using Sink = std::function<void(const std::string&)>;

    /// Loads "debug_line", "debug_grid" and "debug_fill" in that order; throws the first failure.
    explicit DebugDrawRenderer(std::shared_ptr<RenderDevice> device,
                               const ResourceBundle& bundle = ResourceBundle::engineResources());
    ~DebugDrawRenderer();
    DebugDrawRenderer(const DebugDrawRenderer&) = delete;
    DebugDrawRenderer& operator=(const DebugDrawRenderer&) = delete;

    /// Nothing happens for an empty list.
    void draw(const DebugDraw& list, RenderPass& pass, const DebugView& view);
    /// Makes the text renderer on first use; a failure skips these labels
    /// and is tried again next time.
    void drawLabels(const std::vector<DebugDraw::Label>& labels, RenderPass& pass, const DebugView& view);
    /// The key's pipeline, made on first use; none when the device refuses it.
    std::shared_ptr<RenderPipeline> pipeline(const PipelineKey& key);

    size_t pipelineCount() const { return pipelines_.size(); }
    bool hasTextRenderer() const { return text_ != nullptr; }

    /// Where a label of `layoutSize` pixels is drawn: centred on its screen
    /// point and rounded half away from zero; none behind the camera, behind
    /// the near plane or not finite.
    static std::optional<std::array<float, 2>> labelOrigin(const DebugView& view, vec3 position,
                                                           std::array<float, 2> layoutSize);
    /// The shadow's offset in pixels: the size over 12, rounded, at least 1.
    static float shadowOffset(float size);

    /// Where failure lines go; standard output when unset.
    Sink print;

private:
    void say(const std::string& line) const;

    std::shared_ptr<RenderDevice> device_;
    ShaderSource lineShader_;
    ShaderSource gridShader_;
    ShaderSource fillShader_;
    std::unordered_map<PipelineKey, std::shared_ptr<RenderPipeline>, PipelineKeyHash> pipelines_;
    std::unique_ptr<TextRenderer> text_;
};

static_assert(sizeof(DebugDrawRenderer::GridUniforms) == 160);
static_assert(offsetof(DebugDrawRenderer::GridUniforms, camera) == 64);
static_assert(offsetof(DebugDrawRenderer::GridUniforms, params) == 80);
static_assert(offsetof(DebugDrawRenderer::GridUniforms, zAxisColor) == 144);
static_assert(sizeof(DebugDrawRenderer::LineConstants) == 80);
static_assert(offsetof(DebugDrawRenderer::LineConstants, viewport) == 64);

} // namespace quarn

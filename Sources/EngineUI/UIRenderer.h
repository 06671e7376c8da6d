#pragma once
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineGraphics/RenderDevice.h"
#include "EngineUI/UIDrawList.h"

#include <memory>
#include <vector>

namespace quarn {

/// Draws a filled `UIDrawList` into an open pass with the "ui" pipelines
/// (one turns colours to linear light per pixel, one takes them from the
/// vertex stage for batches of single-colour quads, each also without the
/// modes that sample for runs of plain shapes): uploads the atlas pages that
/// changed, binds the list's vertices and indices once and issues one indexed
/// draw per batch, or one per run where a batch's shapes covering at least
/// 64x64 pixels meet quads that sample, setting pipeline, scissor, texture and
/// sampler only when they change. One per render target; keeps no per-frame
/// state beyond its reused list of runs. Main thread.
class UIRenderer {
public:
    /// Loads "ui" from the bundle's "Shaders" folder and makes the pipelines
    /// (alpha blending, no culling, no depth), the 1×1 white texture and the
    /// linear clamp-to-edge sampler, in that order; the first failure (the
    /// loader's or the device's error) is thrown unchanged.
    explicit UIRenderer(RenderDevice& device, const ResourceBundle& bundle = ResourceBundle::engineResources());

    /// Draws the list's contents; an empty list issues nothing. An atlas
    /// upload error is logged (rendering, error) and the frame drawn with the
    /// page textures that exist. The scissor is cleared at the end.
    void render(const UIDrawList& list, RenderPass& pass);

    const std::shared_ptr<RenderPipeline>& pipeline() const { return pipeline_; }
    const std::shared_ptr<GPUTexture>& whiteTexture() const { return whiteTexture_; }
    const std::shared_ptr<GPUSampler>& defaultSampler() const { return defaultSampler_; }

private:
    // A run of a batch's quads that one pipeline draws.
    struct Run {
        int64_t firstIndex = 0;
        int64_t indexCount = 0;
        float area = 0;  // of its plain shapes, in pixels
        bool shapes = false;
    };
    void splitByShapes(const UIDrawList& list, const UIBatch& batch);

    RenderDevice& device;
    std::shared_ptr<RenderPipeline> pipeline_;
    std::shared_ptr<RenderPipeline> vertexColorPipeline_;
    // The two above without the modes that sample, for runs of plain shapes.
    std::shared_ptr<RenderPipeline> shapesPipeline_;
    std::shared_ptr<RenderPipeline> vertexColorShapesPipeline_;
    std::shared_ptr<GPUTexture> whiteTexture_;
    std::shared_ptr<GPUSampler> defaultSampler_;
    // Kept across frames, so splitting allocates nothing once it has grown.
    std::vector<Run> runs_;
};

} // namespace quarn

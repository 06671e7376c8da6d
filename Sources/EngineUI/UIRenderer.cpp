/*
 * Turns each batch of a filled draw list into runs of quads and issues one indexed draw per run.
 * Two flags choose among four pipelines: whether the batch's colours are converted per pixel, and
 * whether the run holds only shapes that need no sampling. The runs live in one member list that
 * splitByShapes refills, so a batch's draws must be issued before the next batch is split. render
 * splits the first batch early because its runs decide the first pipeline; from then on it
 * remembers what is bound and sends only changes.
 */
#include "EngineUI/UIRenderer.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineGraphics/RenderDevice+Textures.h"
#include "EngineText/OverlayPipeline.h"

#include <array>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

namespace quarn {

namespace {

// Shape runs smaller than this stay in their neighbours' draw: a draw costs
// more than sampling under a mask over a few small quads.
constexpr float shapeRunMinArea = 64 * 64;

} // namespace

// A batch's quads in order, split where plain shapes (mode 0, which never
// sample) meet quads that sample, so large shapes draw without the sampling.
void UIRenderer::splitByShapes(const UIDrawList& list, const UIBatch& batch) {
    runs_.clear();
    const auto& vertices = list.vertices();
    const auto& indices = list.indices();
    // Reads the quad's first and third indexed vertices as opposite corners of an upright
    // rectangle; abs makes the corner order irrelevant. Corners (10, 10) and (110, 60) give 100 ×
    // 50 = 5000.
    auto area = [&](int64_t first) {
        const UIVertex& a = vertices[indices[size_t(first)]];
        const UIVertex& c = vertices[indices[size_t(first) + 2]];
        return std::abs((c.position[0] - a.position[0]) * (c.position[1] - a.position[1]));
    };
    // A quad is six consecutive indices, so a batch's indexCount must be a multiple of six.
    for (int64_t i = batch.firstIndex; i < batch.firstIndex + batch.indexCount; i += 6) {
        // The mode is stored as a float, hence the rounding. Only the quad's first vertex is read,
        // so its vertices must agree on the mode.
        bool shape = int(vertices[indices[size_t(i)]].params[1] + 0.5f) == 0;
        // A new run starts with no indices and the next statement adds its first six. Three shapes
        // followed by two glyph quads from index 0 become the runs (0, 18) and (18, 12).
        if (runs_.empty() || runs_.back().shapes != shape) runs_.push_back({i, 0, 0, shape});
        runs_.back().indexCount += 6;
        if (shape) runs_.back().area += area(i);
    }
    // With a single run there is no extra draw to save, so even a small one made only of shapes
    // keeps the pipeline without sampling.
    if (runs_.size() == 1) return;
    // Compacts the list in place: a small shape run turns into a sampling run and then joins its
    // neighbours, as the sampling pipelines draw plain shapes too. Runs of 60 glyph indices, 6
    // shape indices covering 1000 pixels and 30 glyph indices end as one run of 96. kept never
    // passes the run being read, and run is a copy, so overwriting earlier entries loses nothing.
    size_t kept = 0;
    for (Run run : runs_) {
        if (run.shapes && run.area < shapeRunMinArea) run.shapes = false;
        if (kept > 0 && runs_[kept - 1].shapes == run.shapes) runs_[kept - 1].indexCount += run.indexCount;
        else runs_[kept++] = run;
    }
    runs_.resize(kept);
}

// All four pipelines share the "ui" shader and vertex layout. In the trailing values a first 1
// takes colours from the vertex stage and a second 1 leaves out the sampling modes.
UIRenderer::UIRenderer(RenderDevice& device, const ResourceBundle& bundle)
    : device(device), pipeline_(makeOverlayPipeline(device, bundle, "ui", UIVertex::layout())),
      vertexColorPipeline_(makeOverlayPipeline(device, bundle, "ui", UIVertex::layout(), {1})),
      shapesPipeline_(makeOverlayPipeline(device, bundle, "ui", UIVertex::layout(), {0, 1})),
      vertexColorShapesPipeline_(makeOverlayPipeline(device, bundle, "ui", UIVertex::layout(), {1, 1})) {
    const std::array<uint8_t, 4> white{255, 255, 255, 255};
    whiteTexture_ = makeTexture(device, white, 1, 1, TextureFormat::rgba8Unorm, false);
    defaultSampler_ = device.makeSampler(overlaySampler());
}

void UIRenderer::render(const UIDrawList& list, RenderPass& pass) {
    const auto& batches = list.batches();
    if (batches.empty()) return;
    GlyphAtlas* atlas = list.existingAtlas();
    // Uploading comes before the batches look up their page textures, so glyphs added since the
    // last frame can be drawn in this one.
    if (atlas) {
        try {
            atlas->uploadDirtyPages(device);
        } catch (const std::exception& error) {
            // Standard output may carry MCP messages: the log goes to standard error.
            EngineLog::error(std::string("UI glyph atlas upload failed: ") + error.what(),
                             EngineLog::Category::rendering);
        }
    }
    auto pipelineOf = [&](const UIBatch& batch, bool shapes) -> const std::shared_ptr<RenderPipeline>& {
        if (shapes) return batch.colorPerPixel ? shapesPipeline_ : vertexColorShapesPipeline_;
        return batch.colorPerPixel ? pipeline_ : vertexColorPipeline_;
    };
    splitByShapes(list, batches.front());
    const RenderPipeline* boundPipeline = pipelineOf(batches.front(), runs_.front().shapes).get();
    pass.setPipeline(pipelineOf(batches.front(), runs_.front().shapes));
    auto [width, height] = list.framebufferSize();
    pass.setPushConstants(std::array<float, 2>{float(width), float(height)});
    pass.setVertexData(list.vertices(), 0);
    pass.setIndexData(list.indices());

    const UIPixelRect* previousClip = nullptr;
    const GPUTexture* boundTexture = nullptr;
    const GPUSampler* boundSampler = nullptr;
    for (const UIBatch& batch : batches) {
        // Clips are stored as two corners but the scissor takes an origin and a size: (10, 20) to
        // (110, 70) becomes 10, 20, 100, 50.
        if (!previousClip || *previousClip != batch.clip)
            pass.setScissorRect(ScissorRect{batch.clip.x0, batch.clip.y0, batch.clip.x1 - batch.clip.x0,
                                            batch.clip.y1 - batch.clip.y0});
        previousClip = &batch.clip;

        // White stays bound when the batch has no source, its texture is null, or its glyph page
        // is out of range or has no texture yet.
        const std::shared_ptr<GPUTexture>* texture = &whiteTexture_;
        if (batch.source) {
            if (auto* t = std::get_if<std::shared_ptr<GPUTexture>>(&*batch.source)) {
                if (*t) texture = t;
            } else if (atlas) {
                int64_t page = std::get<UIGlyphPage>(*batch.source).page;
                if (page >= 0 && page < atlas->pageCount() && atlas->texture(page)) texture = &atlas->texture(page);
            }
        }
        if (texture->get() != boundTexture || !boundTexture) {
            pass.setTexture(*texture, 1);
            boundTexture = texture->get();
        }
        const std::shared_ptr<GPUSampler>& sampler = batch.sampler ? batch.sampler : defaultSampler_;
        if (sampler.get() != boundSampler || !boundSampler) {
            pass.setSampler(sampler, 1);
            boundSampler = sampler.get();
        }
        // The first batch's runs were found to choose the first pipeline.
        if (&batch != &batches.front()) splitByShapes(list, batch);
        for (const Run& run : runs_) {
            const std::shared_ptr<RenderPipeline>& pipeline = pipelineOf(batch, run.shapes);
            if (pipeline.get() != boundPipeline) {
                pass.setPipeline(pipeline);
                boundPipeline = pipeline.get();
            }
            // firstIndex counts from the start of the whole list's indices, not the batch's, which
            // is why one index binding serves every draw.
            pass.drawIndexed(run.indexCount, 1, run.firstIndex);
        }
    }
    // Without this, later drawing in the same pass would still be cut to the last batch's clip.
    pass.setScissorRect(std::nullopt);
}

} // namespace quarn

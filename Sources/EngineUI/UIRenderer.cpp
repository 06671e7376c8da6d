#include "EngineUI/UIRenderer.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineGraphics/RenderDevice+Textures.h"
#include "EngineText/OverlayPipeline.h"

#include <array>
#include <exception>
#include <string>

namespace quarn {

UIRenderer::UIRenderer(RenderDevice& device, const ResourceBundle& bundle)
    : device(device), pipeline_(makeOverlayPipeline(device, bundle, "ui", UIVertex::layout())),
      vertexColorPipeline_(makeOverlayPipeline(device, bundle, "ui", UIVertex::layout(), {1})) {
    const std::array<uint8_t, 4> white{255, 255, 255, 255};
    whiteTexture_ = makeTexture(device, white, 1, 1, TextureFormat::rgba8Unorm, false);
    defaultSampler_ = device.makeSampler(overlaySampler());
}

void UIRenderer::render(const UIDrawList& list, RenderPass& pass) {
    const auto& batches = list.batches();
    if (batches.empty()) return;
    GlyphAtlas* atlas = list.existingAtlas();
    if (atlas) {
        try {
            atlas->uploadDirtyPages(device);
        } catch (const std::exception& error) {
            // Standard output may carry MCP messages: the log goes to standard error.
            EngineLog::error(std::string("UI glyph atlas upload failed: ") + error.what(),
                             EngineLog::Category::rendering);
        }
    }
    auto pipelineOf = [&](const UIBatch& batch) -> const RenderPipeline* {
        return batch.colorPerPixel ? pipeline_.get() : vertexColorPipeline_.get();
    };
    const RenderPipeline* boundPipeline = pipelineOf(batches.front());
    pass.setPipeline(boundPipeline == pipeline_.get() ? pipeline_ : vertexColorPipeline_);
    auto [width, height] = list.framebufferSize();
    pass.setPushConstants(std::array<float, 2>{float(width), float(height)});
    pass.setVertexData(list.vertices(), 0);
    pass.setIndexData(list.indices());

    const UIPixelRect* previousClip = nullptr;
    const GPUTexture* boundTexture = nullptr;
    const GPUSampler* boundSampler = nullptr;
    for (const UIBatch& batch : batches) {
        if (pipelineOf(batch) != boundPipeline) {
            boundPipeline = pipelineOf(batch);
            pass.setPipeline(batch.colorPerPixel ? pipeline_ : vertexColorPipeline_);
        }
        if (!previousClip || *previousClip != batch.clip)
            pass.setScissorRect(ScissorRect{batch.clip.x0, batch.clip.y0, batch.clip.x1 - batch.clip.x0,
                                            batch.clip.y1 - batch.clip.y0});
        previousClip = &batch.clip;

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
        pass.drawIndexed(batch.indexCount, 1, batch.firstIndex);
    }
    pass.setScissorRect(std::nullopt);
}

} // namespace quarn

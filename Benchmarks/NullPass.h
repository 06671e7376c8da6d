#pragma once
// A render pass for benchmarks that measure the caller's own work.
#include "EngineGraphics/RenderDevice.h"

#include <benchmark/benchmark.h>

namespace quarn::bench {

/// A pass that takes every command and does nothing with it.
class NullPass final : public RenderPass {
public:
    void setPipeline(const std::shared_ptr<RenderPipeline>&) override {}
    void setVertexBuffer(const std::shared_ptr<GPUBuffer>&, int64_t, int64_t) override {}
    void setVertexData(ByteSpan bytes, int64_t) override { benchmark::DoNotOptimize(bytes.data()); }
    void setIndexBuffer(const std::shared_ptr<GPUBuffer>&, IndexType) override {}
    void setIndexData(ByteSpan, IndexType) override {}
    void setScissorRect(const std::optional<ScissorRect>&) override {}
    void setUniformData(ByteSpan) override {}
    void setTexture(const std::shared_ptr<GPUTexture>&) override {}
    void setUniformBuffer(const std::shared_ptr<GPUBuffer>&, int64_t, int64_t, ShaderStage) override {}
    void setUniformData(ByteSpan, int64_t, ShaderStage) override {}
    void setTexture(const std::shared_ptr<GPUTexture>&, int64_t, ShaderStage) override {}
    void setSampler(const std::shared_ptr<GPUSampler>&, int64_t, ShaderStage) override {}
    void setPushConstants(ByteSpan) override {}
    void setStorageBuffer(const std::shared_ptr<GPUBuffer>&, int64_t, int64_t, ShaderStage) override {}
    void draw(int64_t, int64_t, int64_t) override {}
    void drawIndexed(int64_t, int64_t, int64_t) override {}
    void drawIndirect(const std::shared_ptr<GPUBuffer>&, int64_t) override {}
    void drawIndexedIndirect(const std::shared_ptr<GPUBuffer>&, int64_t) override {}
    void beginOcclusionQuery(const std::shared_ptr<OcclusionQuerySet>&, int64_t) override {}
    void endOcclusionQuery() override {}
};

} // namespace quarn::bench

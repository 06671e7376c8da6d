/*
 * Gives a RenderPass whose overrides have empty bodies, so code under test can issue commands with
 * no device behind it. It keeps no state and checks no argument, index or call order, so a test
 * that needs such checks has to make them in its own override.
 */
#pragma once
// The base of the tests' spy passes: every command is taken and dropped, so
// a spy overrides only the calls it keeps.
#include "EngineGraphics/RenderDevice.h"

namespace quarn::testing {

// An override hides the base overloads of the same name, and the using lines bring those back for
// calls made through this type. A spy that overrides one overload of draw or setTexture hides the
// others again and needs its own using line; calls through a RenderPass reference are not
// affected.
class NullRenderPass : public RenderPass {
public:
    using RenderPass::draw;
    using RenderPass::drawIndexed;
    using RenderPass::setIndexData;
    using RenderPass::setPushConstants;
    using RenderPass::setSampler;
    using RenderPass::setStorageBuffer;
    using RenderPass::setTexture;
    using RenderPass::setUniformBuffer;
    using RenderPass::setUniformData;
    using RenderPass::setVertexBuffer;
    using RenderPass::setVertexData;

    void setPipeline(const std::shared_ptr<RenderPipeline>&) override {}
    void setVertexBuffer(const std::shared_ptr<GPUBuffer>&, int64_t, int64_t) override {}
    void setVertexData(ByteSpan, int64_t) override {}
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

} // namespace quarn::testing

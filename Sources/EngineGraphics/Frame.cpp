#include "EngineGraphics/Frame.h"
#include "EngineGraphics/CheckedMath.h"

#include <atomic>

namespace quarn {

using detail::checkedAdd;
using detail::checkedMul;
using detail::checkedSub;
using detail::precondition;

// CountingRenderPass

void CountingRenderPass::resetCounts() {
    drawCalls_ = 0;
    triangles_ = 0;
}

RenderPass& CountingRenderPass::target() {
    precondition(inner != nullptr, "The counting pass has no pass to forward to");
    return *inner;
}

void CountingRenderPass::setPipeline(const std::shared_ptr<RenderPipeline>& p) { target().setPipeline(p); }
void CountingRenderPass::setVertexBuffer(const std::shared_ptr<GPUBuffer>& b, int64_t offset, int64_t index) {
    target().setVertexBuffer(b, offset, index);
}
void CountingRenderPass::setVertexData(ByteSpan bytes, int64_t index) { target().setVertexData(bytes, index); }
void CountingRenderPass::setIndexBuffer(const std::shared_ptr<GPUBuffer>& b, IndexType type) {
    target().setIndexBuffer(b, type);
}
void CountingRenderPass::setIndexData(ByteSpan bytes, IndexType type) { target().setIndexData(bytes, type); }
void CountingRenderPass::setScissorRect(const std::optional<ScissorRect>& rect) { target().setScissorRect(rect); }
void CountingRenderPass::setUniformData(ByteSpan bytes) { target().setUniformData(bytes); }
void CountingRenderPass::setTexture(const std::shared_ptr<GPUTexture>& t) { target().setTexture(t); }
void CountingRenderPass::setUniformBuffer(const std::shared_ptr<GPUBuffer>& b, int64_t offset, int64_t index,
                                          ShaderStage stage) {
    target().setUniformBuffer(b, offset, index, stage);
}
void CountingRenderPass::setUniformData(ByteSpan bytes, int64_t index, ShaderStage stage) {
    target().setUniformData(bytes, index, stage);
}
void CountingRenderPass::setTexture(const std::shared_ptr<GPUTexture>& t, int64_t index, ShaderStage stage) {
    target().setTexture(t, index, stage);
}
void CountingRenderPass::setSampler(const std::shared_ptr<GPUSampler>& s, int64_t index, ShaderStage stage) {
    target().setSampler(s, index, stage);
}
void CountingRenderPass::setPushConstants(ByteSpan bytes) { target().setPushConstants(bytes); }
void CountingRenderPass::setStorageBuffer(const std::shared_ptr<GPUBuffer>& b, int64_t offset, int64_t index,
                                          ShaderStage stage) {
    target().setStorageBuffer(b, offset, index, stage);
}

void CountingRenderPass::draw(int64_t vertexCount, int64_t instanceCount, int64_t firstVertex) {
    drawCalls_ = checkedAdd(drawCalls_, 1);
    triangles_ = checkedAdd(triangles_, checkedMul(vertexCount / 3, instanceCount));
    target().draw(vertexCount, instanceCount, firstVertex);
}

void CountingRenderPass::drawIndexed(int64_t indexCount, int64_t instanceCount, int64_t firstIndex) {
    drawCalls_ = checkedAdd(drawCalls_, 1);
    triangles_ = checkedAdd(triangles_, checkedMul(indexCount / 3, instanceCount));
    target().drawIndexed(indexCount, instanceCount, firstIndex);
}

void CountingRenderPass::drawIndirect(const std::shared_ptr<GPUBuffer>& b, int64_t offset) {
    drawCalls_ = checkedAdd(drawCalls_, 1);
    target().drawIndirect(b, offset);
}

void CountingRenderPass::drawIndexedIndirect(const std::shared_ptr<GPUBuffer>& b, int64_t offset) {
    drawCalls_ = checkedAdd(drawCalls_, 1);
    target().drawIndexedIndirect(b, offset);
}

void CountingRenderPass::beginOcclusionQuery(const std::shared_ptr<OcclusionQuerySet>& set, int64_t index) {
    target().beginOcclusionQuery(set, index);
}
void CountingRenderPass::endOcclusionQuery() { target().endOcclusionQuery(); }

// RenderTarget

namespace {
RenderTargetDescriptor targetDescriptor(int64_t w, int64_t h, bool multisampled) {
    return {w, h, multisampled, TextureFormat::rgba8Srgb, true};
}
} // namespace

RenderTarget::RenderTarget(std::shared_ptr<RenderDevice> device, int64_t width, int64_t height, bool multisampled,
                           std::string label)
    : label(std::move(label)), device_(std::move(device)), multisampled_(multisampled),
      sizing_(width, height, device_->maxTextureSize()) {
    gpu_ = device_->makeRenderTarget(targetDescriptor(sizing_.width, sizing_.height, multisampled_));
}

bool RenderTarget::resize(int64_t width, int64_t height) {
    RenderTargetSizing next = sizing_;
    if (!next.update(width, height)) return false;
    gpu_ = device_->makeRenderTarget(targetDescriptor(next.width, next.height, multisampled_));
    sizing_ = next;
    generation_ += 1;
    return true;
}

bool RenderTarget::resize(vec2 points, float scale) {
    PixelSize p = RenderTargetSizing::pixels(points, scale);
    return resize(p.width, p.height);
}

// Frame

Frame::Frame(std::shared_ptr<RenderDevice> device, std::shared_ptr<CountingRenderPass> counter)
    : device(std::move(device)), counter(std::move(counter)) {
    static std::atomic<uint64_t> frames{0};
    serial_ = ++frames;
}

void Frame::counted(const std::shared_ptr<RenderPass>& pass, const std::function<void(RenderPass&)>& body) {
    counter->inner = pass;
    body(*counter);
    device->endPass();
}

void Frame::depthPass(const std::shared_ptr<GPUTexture>& target, float clearDepth,
                      const std::function<void(RenderPass&)>& body) {
    counted(device->beginDepthPass(target, clearDepth), body);
}

void Frame::depthPass(const std::shared_ptr<GPUTexture>& target, float clearDepth,
                      const std::vector<PixelRect>& stale, const std::function<void(RenderPass&)>& body) {
    counted(device->beginDepthPassClearing(target, clearDepth, stale), body);
}

void Frame::renderPass(const RenderTarget& target, std::array<float, 4> clearColor, float clearDepth,
                       const std::function<void(RenderPass&)>& body) {
    counted(device->beginPass(target.gpu(), clearColor, clearDepth, target.label), body);
}

void Frame::renderPass(const std::shared_ptr<GPURenderTarget>& target, std::array<float, 4> clearColor,
                       float clearDepth, const std::string& label, const std::function<void(RenderPass&)>& body) {
    counted(device->beginPass(target, clearColor, clearDepth, label), body);
}

void Frame::computePass(const std::string& label, const std::function<void(ComputePass&)>& body) {
    std::shared_ptr<ComputePass> pass = device->beginComputePass(label);
    body(*pass);
    device->endPass();
}

void Frame::readBack(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, std::optional<int64_t> length,
                     std::function<void(std::vector<uint8_t>)> completion) {
    int64_t n = length ? *length : checkedSub(buffer->length(), offset);
    device->readBack(buffer, offset, n, std::move(completion));
}

void Frame::readBackByFrameEnd(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, std::optional<int64_t> length,
                               std::function<void(std::vector<uint8_t>)> completion) {
    int64_t n = length ? *length : checkedSub(buffer->length(), offset);
    device->readBackByFrameEnd(buffer, offset, n, std::move(completion));
}

void Frame::readBack(const RenderTarget& target, std::function<void(Image)> completion) {
    device->readBack(target.gpu(), std::move(completion));
}

} // namespace quarn

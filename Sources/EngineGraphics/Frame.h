#pragma once
#include "EngineGraphics/RenderDevice.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// A render pass that forwards every call to the pass being recorded and
/// counts draw calls and triangles on the way (every draw is taken to be a
/// triangle list). A call with no inner pass stops the program, after a draw
/// has been counted.
class CountingRenderPass final : public RenderPass {
public:
    using RenderPass::draw;
    using RenderPass::drawIndexed;
    using RenderPass::setPushConstants;
    using RenderPass::setSampler;
    using RenderPass::setStorageBuffer;
    using RenderPass::setTexture;
    using RenderPass::setUniformBuffer;
    using RenderPass::setUniformData;
    using RenderPass::setVertexBuffer;
    using RenderPass::setVertexData;
    using RenderPass::setIndexData;

    std::shared_ptr<RenderPass> inner;

    int64_t drawCalls() const { return drawCalls_; }
    int64_t triangles() const { return triangles_; }
    /// Zeroes both counts; keeps the inner pass.
    void resetCounts();

    void setPipeline(const std::shared_ptr<RenderPipeline>& pipeline) override;
    void setVertexBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t index) override;
    void setVertexData(ByteSpan bytes, int64_t index) override;
    void setIndexBuffer(const std::shared_ptr<GPUBuffer>& buffer, IndexType type) override;
    void setIndexData(ByteSpan bytes, IndexType type) override;
    void setScissorRect(const std::optional<ScissorRect>& rect) override;
    void setUniformData(ByteSpan bytes) override;
    void setTexture(const std::shared_ptr<GPUTexture>& texture) override;
    void setUniformBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t index,
                          ShaderStage stage) override;
    void setUniformData(ByteSpan bytes, int64_t index, ShaderStage stage) override;
    void setTexture(const std::shared_ptr<GPUTexture>& texture, int64_t index, ShaderStage stage) override;
    void setSampler(const std::shared_ptr<GPUSampler>& sampler, int64_t index, ShaderStage stage) override;
    void setPushConstants(ByteSpan bytes) override;
    void setStorageBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t index,
                          ShaderStage stage) override;
    /// +1 draw call, +(vertexCount / 3) * instanceCount triangles.
    void draw(int64_t vertexCount, int64_t instanceCount, int64_t firstVertex) override;
    /// +1 draw call, +(indexCount / 3) * instanceCount triangles.
    void drawIndexed(int64_t indexCount, int64_t instanceCount, int64_t firstIndex) override;
    /// +1 draw call; the triangles live in GPU memory.
    void drawIndirect(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset) override;
    void drawIndexedIndirect(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset) override;
    void beginOcclusionQuery(const std::shared_ptr<OcclusionQuerySet>& set, int64_t index) override;
    void endOcclusionQuery() override;

private:
    RenderPass& target();
    int64_t drawCalls_ = 0;
    int64_t triangles_ = 0;
};

/// The per-frame numbers the engine shows and logs.
struct FrameStats {
    /// Wall-clock seconds since the previous frame began.
    double frameTime = 0;
    /// Frames per second, recomputed about every half second.
    double fps = 0;
    double updateTime = 0;
    /// Recording time, without the wait for the window image.
    double renderTime = 0;
    std::optional<double> gpuTime;
    std::vector<GPUPassTime> gpuPassTimes;
    int64_t drawCalls = 0;
    int64_t triangles = 0;
    std::optional<int64_t> descriptorPools;
};

/// An offscreen sRGB colour target with depth that renderers own and
/// resize. Its GPU target is never changed in place: a resize swaps in a new
/// one and bumps `generation`, so a holder of the old texture can tell.
/// Holds its device strongly. Main thread only.
class RenderTarget {
public:
    /// The size is clamped into 1...max(1, maxTextureSize), never refused for
    /// being too large. Rethrows the device's GraphicsError.
    RenderTarget(std::shared_ptr<RenderDevice> device, int64_t width, int64_t height, bool multisampled,
                 std::string label);

    const std::shared_ptr<RenderDevice>& device() const { return device_; }
    /// For diagnostics; never sent to the device.
    std::string label;
    bool multisampled() const { return multisampled_; }
    const std::shared_ptr<GPURenderTarget>& gpu() const { return gpu_; }
    const RenderTargetSizing& sizing() const { return sizing_; }
    int64_t generation() const { return generation_; }

    int64_t width() const { return sizing_.width; }
    int64_t height() const { return sizing_.height; }
    float aspectRatio() const { return static_cast<float>(width()) / static_cast<float>(height()); }
    std::shared_ptr<GPUTexture> texture() const { return gpu_->texture(); }

    /// Clamps into the limit taken at creation; false (and nothing done)
    /// when the size stays. On the device's error nothing changes and the
    /// error is rethrown, so the target stays usable at its old size.
    bool resize(int64_t width, int64_t height);
    /// Points times scale, rounded, then `resize`.
    bool resize(vec2 points, float scale);

private:
    std::shared_ptr<RenderDevice> device_;
    bool multisampled_;
    std::shared_ptr<GPURenderTarget> gpu_;
    RenderTargetSizing sizing_;
    int64_t generation_ = 0;
};

/// One frame's drawing context: runs closures inside depth, render and
/// compute passes, begun and ended for the caller. Render and depth passes
/// go through the engine's counting pass; compute passes do not. Meant for
/// the frame it was made for. Main thread only.
class Frame {
public:
    Frame(std::shared_ptr<RenderDevice> device, std::shared_ptr<CountingRenderPass> counter);

    template <PlainValue T>
    TransientBuffer upload(const std::vector<T>& values) {
        return device->uploadTransient(bytesOf(values));
    }
    /// Rethrows the device's GraphicsError.
    template <PlainValue T>
    void updateBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, const std::vector<T>& elements) {
        device->updateBuffer(buffer, offset, elements);
    }

    void depthPass(const std::shared_ptr<GPUTexture>& target, float clearDepth,
                   const std::function<void(RenderPass&)>& body);
    /// For a target that holds `clearDepth` outside `stale` (see `RenderDevice::beginDepthPassClearing`).
    void depthPass(const std::shared_ptr<GPUTexture>& target, float clearDepth, const std::vector<PixelRect>& stale,
                   const std::function<void(RenderPass&)>& body);
    /// Between passes; see `RenderDevice::copyDepth`.
    void copyDepth(const std::shared_ptr<GPUTexture>& source, const PixelRect& region,
                   const std::shared_ptr<GPUTexture>& destination, int64_t x, int64_t y) {
        device->copyDepth(source, region, destination, x, y);
    }
    /// Into the render target's current GPU target, labelled with its label.
    void renderPass(const RenderTarget& target, std::array<float, 4> clearColor, float clearDepth,
                    const std::function<void(RenderPass&)>& body);
    void renderPass(const std::shared_ptr<GPURenderTarget>& target, std::array<float, 4> clearColor, float clearDepth,
                    const std::string& label, const std::function<void(RenderPass&)>& body);
    /// The closure gets the device's compute pass itself.
    void computePass(const std::string& label, const std::function<void(ComputePass&)>& body);

    /// No length reads to the end of the buffer.
    void readBack(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, std::optional<int64_t> length,
                  std::function<void(std::vector<uint8_t>)> completion);
    void readBack(const RenderTarget& target, std::function<void(Image)> completion);
    /// See `RenderDevice::readBackByFrameEnd`; no length reads to the end of the buffer.
    void readBackByFrameEnd(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, std::optional<int64_t> length,
                            std::function<void(std::vector<uint8_t>)> completion);

    /// Unique within the process: tells one frame's work from the next.
    uint64_t serial() const { return serial_; }

private:
    void counted(const std::shared_ptr<RenderPass>& pass, const std::function<void(RenderPass&)>& body);
    std::shared_ptr<RenderDevice> device;
    std::shared_ptr<CountingRenderPass> counter;
    uint64_t serial_;
};

} // namespace quarn

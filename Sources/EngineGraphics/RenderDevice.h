#pragma once
#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineCore/Images/Image.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineGraphics/Descriptors.h"
#include "EngineGraphics/GPUResources.h"
#include "EngineGraphics/GraphicsEnums.h"
#include "EngineGraphics/OcclusionQuery.h"
#include "EngineGraphics/RenderResolution.h"
#include "EngineGraphics/TextureFormat.h"
#include "EngineGraphics/Upscaler.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace quarn {

/// Read-only bytes handed to the device; may be empty and have no start.
/// The callee copies them before it returns.
using ByteSpan = std::span<const uint8_t>;

namespace detail {
template <class T> struct isSpan : std::false_type {};
template <class T, size_t N> struct isSpan<std::span<T, N>> : std::true_type {};
} // namespace detail

/// A value the typed operations may view as raw bytes: trivially copyable,
/// and neither a pointer nor a span (whose bytes would be the view, not the data).
template <class T>
concept PlainValue = std::is_trivially_copyable_v<T> && !std::is_pointer_v<T> && !detail::isSpan<T>::value;

template <PlainValue T>
ByteSpan bytesOf(const std::vector<T>& values) {
    return {reinterpret_cast<const uint8_t*>(values.data()), values.size() * sizeof(T)};
}
template <PlainValue T>
ByteSpan bytesOfValue(const T& value) {
    return {reinterpret_cast<const uint8_t*>(&value), sizeof(T)};
}

/// A half-open range of binding slots.
struct SlotRange {
    int64_t lowerBound = 0;
    int64_t upperBound = 0;
    constexpr bool contains(int64_t slot) const { return slot >= lowerBound && slot < upperBound; }
};

/// The binding model every backend maps onto its own slots and enforces.
namespace RenderLimits {
/// Largest byte count of `setPushConstants` (render and compute).
inline constexpr int64_t maxPushConstantSize = 128;
/// Largest byte count of the index-less `RenderPass::setUniformData`.
inline constexpr int64_t maxUniformDataSize = 2048;
/// Largest byte count of `ComputePass::setUniformData`.
inline constexpr int64_t maxUniformBufferSize = 16384;
/// `setUniformBuffer` offsets are multiples of it; uploaded uniform data is placed at it.
inline constexpr int64_t uniformBufferOffsetAlignment = 256;
/// Slots of `setUniformBuffer` and the indexed `setUniformData`.
inline constexpr SlotRange uniformBufferIndices{2, 8};
/// Slots of the indexed `setTexture` and `setSampler`; slot 0 is the index-less texture's.
inline constexpr SlotRange textureIndices{1, 8};
inline constexpr SlotRange storageBufferIndices{0, 8};
inline constexpr SlotRange storageTextureIndices{0, 8};
inline constexpr int64_t storageBufferOffsetAlignment = 256;
inline constexpr int64_t maxOcclusionQueriesPerFrame = OcclusionQueryBatch::capacity;
} // namespace RenderLimits

/// Passes when offset >= 0, byteCount >= 0 and the bytes fit the buffer;
/// otherwise throws GraphicsError "Buffer update of N bytes at offset O is
/// outside the buffer's L bytes".
void validateBufferUpdate(int64_t bufferLength, int64_t offset, int64_t byteCount);
/// Stops the program unless the slot is 0 to 7 and the offset a multiple of
/// 256 inside the buffer.
void validateStorageBinding(const GPUBuffer& buffer, int64_t offset, int64_t index);
/// Stops the program unless the offset is a multiple of 4 and a 12-byte
/// dispatch record fits behind it.
void validateDispatchIndirect(const GPUBuffer& buffer, int64_t offset);
/// Stops the program unless length >= 1 and the range lies in the buffer.
void validateBufferReadback(const GPUBuffer& buffer, int64_t offset, int64_t length);

/// An open render pass: binds state and records draws. Nothing here fails: a
/// slot outside its range or data over its limit stops the program. Main
/// thread only.
///
/// The typed forms below the requirements forward to them. An implementation
/// used through its own type adds `using RenderPass::<name>;` for the names
/// it overrides, so that those forms stay visible.
class RenderPass {
public:
    virtual ~RenderPass() = default;

    virtual void setPipeline(const std::shared_ptr<RenderPipeline>& pipeline) = 0;
    virtual void setVertexBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t index) = 0;
    /// Copies the bytes into transient memory and binds them as a vertex stream.
    virtual void setVertexData(ByteSpan bytes, int64_t index) = 0;
    virtual void setIndexBuffer(const std::shared_ptr<GPUBuffer>& buffer, IndexType type) = 0;
    /// Copies the bytes into transient memory and uses them as the index buffer.
    virtual void setIndexData(ByteSpan bytes, IndexType type) = 0;
    /// Clamped to the target with `ScissorRect::clamped`; nothing is the whole target.
    virtual void setScissorRect(const std::optional<ScissorRect>& rect) = 0;
    /// The per-draw uniform block of both stages (at most `maxUniformDataSize` bytes).
    virtual void setUniformData(ByteSpan bytes) = 0;
    /// The fragment stage's texture slot 0, with the device's depth-comparison sampler.
    virtual void setTexture(const std::shared_ptr<GPUTexture>& texture) = 0;
    /// `offset` a multiple of 256, `index` in `uniformBufferIndices`.
    virtual void setUniformBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t index,
                                  ShaderStage stage) = 0;
    /// Copies the bytes (aligned to 256) into transient memory and binds them.
    virtual void setUniformData(ByteSpan bytes, int64_t index, ShaderStage stage) = 0;
    /// `index` in `textureIndices`.
    virtual void setTexture(const std::shared_ptr<GPUTexture>& texture, int64_t index, ShaderStage stage) = 0;
    virtual void setSampler(const std::shared_ptr<GPUSampler>& sampler, int64_t index, ShaderStage stage) = 0;
    /// At most `maxPushConstantSize` bytes, visible to both stages.
    virtual void setPushConstants(ByteSpan bytes) = 0;
    /// Checked with `validateStorageBinding`.
    virtual void setStorageBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t index,
                                  ShaderStage stage) = 0;
    virtual void draw(int64_t vertexCount, int64_t instanceCount, int64_t firstVertex) = 0;
    virtual void drawIndexed(int64_t indexCount, int64_t instanceCount, int64_t firstIndex) = 0;
    /// Arguments from a `DrawIndirectArguments` record in the buffer.
    virtual void drawIndirect(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset) = 0;
    /// Arguments from a `DrawIndexedIndirectArguments` record in the buffer.
    virtual void drawIndexedIndirect(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset) = 0;
    /// Records whether any sample of the following draws passes the depth test.
    virtual void beginOcclusionQuery(const std::shared_ptr<OcclusionQuerySet>& set, int64_t index) = 0;
    virtual void endOcclusionQuery() = 0;

    // Typed forms.
    void setVertexBuffer(const std::shared_ptr<GPUBuffer>& buffer) {
        assertMainThread("RenderPass.setVertexBuffer");
        setVertexBuffer(buffer, 0, 0);
    }
    void setVertexBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t index) {
        assertMainThread("RenderPass.setVertexBuffer");
        setVertexBuffer(buffer, 0, index);
    }
    void setVertexBuffer(const TransientBuffer& transient, int64_t index) {
        assertMainThread("RenderPass.setVertexBuffer");
        setVertexBuffer(transient.buffer, transient.offset, index);
    }
    template <PlainValue T>
    void setVertexData(const std::vector<T>& vertices, int64_t index) {
        assertMainThread("RenderPass.setVertexData");
        setVertexData(bytesOf(vertices), index);
    }
    /// 32-bit indices; 16-bit index data has no shortcut.
    void setIndexData(const std::vector<uint32_t>& indices) {
        assertMainThread("RenderPass.setIndexData");
        setIndexData(bytesOf(indices), IndexType::uint32);
    }
    void setUniformBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t index, ShaderStage stage) {
        assertMainThread("RenderPass.setUniformBuffer");
        setUniformBuffer(buffer, 0, index, stage);
    }
    template <PlainValue T>
    void setUniformData(const T& value, int64_t index, ShaderStage stage) {
        assertMainThread("RenderPass.setUniformData");
        setUniformData(bytesOfValue(value), index, stage);
    }
    /// The index-less uniform block from one value.
    template <PlainValue T>
    void setUniforms(const T& value) {
        assertMainThread("RenderPass.setUniforms");
        setUniformData(bytesOfValue(value));
    }
    template <PlainValue T>
    void setPushConstants(const T& value) {
        assertMainThread("RenderPass.setPushConstants");
        setPushConstants(bytesOfValue(value));
    }
    /// For the fragment stage.
    void setTexture(const std::shared_ptr<GPUTexture>& texture, int64_t index) {
        assertMainThread("RenderPass.setTexture");
        setTexture(texture, index, ShaderStage::fragment);
    }
    /// For the fragment stage.
    void setSampler(const std::shared_ptr<GPUSampler>& sampler, int64_t index) {
        assertMainThread("RenderPass.setSampler");
        setSampler(sampler, index, ShaderStage::fragment);
    }
    void setStorageBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t index, ShaderStage stage) {
        assertMainThread("RenderPass.setStorageBuffer");
        setStorageBuffer(buffer, 0, index, stage);
    }
    void draw(int64_t vertexCount, int64_t instanceCount) {
        assertMainThread("RenderPass.draw");
        draw(vertexCount, instanceCount, 0);
    }
    void drawIndexed(int64_t indexCount, int64_t instanceCount) {
        assertMainThread("RenderPass.drawIndexed");
        drawIndexed(indexCount, instanceCount, 0);
    }
};

/// An open compute pass: binds state and records dispatches. Same rule on
/// preconditions as `RenderPass`. Main thread only.
class ComputePass {
public:
    virtual ~ComputePass() = default;

    virtual void setPipeline(const std::shared_ptr<ComputePipeline>& pipeline) = 0;
    /// Checked with `validateStorageBinding`.
    virtual void setStorageBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t index) = 0;
    /// A texture made with `storage` set; `index` in `storageTextureIndices`.
    virtual void setStorageTexture(const std::shared_ptr<GPUTexture>& texture, int64_t index) = 0;
    virtual void setTexture(const std::shared_ptr<GPUTexture>& texture, int64_t index) = 0;
    virtual void setSampler(const std::shared_ptr<GPUSampler>& sampler, int64_t index) = 0;
    virtual void setUniformBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t index) = 0;
    /// At most `maxUniformBufferSize` bytes, aligned to 256 in transient memory.
    virtual void setUniformData(ByteSpan bytes, int64_t index) = 0;
    virtual void setPushConstants(ByteSpan bytes) = 0;
    /// Workgroups of the set pipeline's size; nothing when x * y * z < 1.
    virtual void dispatch(const ComputeSize& groups) = 0;
    /// Counts from a `DispatchIndirectArguments` record; checked with `validateDispatchIndirect`.
    virtual void dispatchIndirect(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset) = 0;

    // Typed forms.
    void setStorageBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t index) {
        assertMainThread("ComputePass.setStorageBuffer");
        setStorageBuffer(buffer, 0, index);
    }
    template <PlainValue T>
    void setUniformData(const T& value, int64_t index) {
        assertMainThread("ComputePass.setUniformData");
        setUniformData(bytesOfValue(value), index);
    }
    template <PlainValue T>
    void setPushConstants(const T& value) {
        assertMainThread("ComputePass.setPushConstants");
        setPushConstants(bytesOfValue(value));
    }
    /// Enough workgroups of the pipeline's size to cover the threads, each
    /// axis rounded up (0 on an axis whose size is 0).
    void dispatch(const ComputeSize& threads, const ComputePipeline& pipeline) {
        assertMainThread("ComputePass.dispatch");
        dispatch(threads.groups(pipeline.workgroupSize()));
    }
};

/// One per window: makes resources, runs the frame and carries the
/// device-wide switches. Everything belongs to the main thread; readback
/// completions are delivered there, at a later call into the device.
///
/// A frame: set `hdrScene`, `beginFrame` (false: skip the frame), offscreen
/// passes in any order, `beginScreenPass`, post-processing through
/// `beginSceneOutputPass` when the scene is HDR, `beginWindowPass`,
/// `endFrame`. One pass is open at a time; `endPass` closes it.
class RenderDevice {
public:
    virtual ~RenderDevice() = default;

    virtual GraphicsBackend backend() const = 0;
    /// The GPU's name as the platform reports it.
    virtual std::string deviceName() const = 0;
    /// The MSAA sample count (1, 2, 4 or 8) of multisampled targets and the scene.
    virtual int64_t sampleCount() const = 0;
    /// The largest texture side; every texture validation uses it.
    virtual int64_t maxTextureSize() const = 0;
    /// GPU seconds of the most recently completed frame.
    virtual std::optional<double> gpuFrameTime() const = 0;
    /// Per-pass GPU times of the most recently resolved frame.
    virtual std::vector<GPUPassTime> gpuPassTimes() const = 0;
    virtual std::optional<int64_t> descriptorPoolCount() const { return std::nullopt; }

    /// A buffer holding a copy of the bytes. Throws GraphicsError.
    virtual std::shared_ptr<GPUBuffer> makeBuffer(ByteSpan bytes, BufferUsage usage) = 0;
    virtual std::shared_ptr<GPUBuffer> makeBuffer(int64_t length, BufferUsage usage) = 0;
    /// Copies the bytes in order with the frame's GPU work. Needs an open frame
    /// and no open pass (otherwise the program stops); a range that fails
    /// `validateBufferUpdate` throws its GraphicsError.
    virtual void updateBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, ByteSpan bytes) = 0;
    /// One level; storage textures are checked with `validateStorage`. Throws GraphicsError.
    virtual std::shared_ptr<GPUTexture> makeTexture(const TextureDescriptor& descriptor) = 0;
    /// Levels checked with `TextureFormat::validateLevels`. Throws GraphicsError.
    virtual std::shared_ptr<GPUTexture> makeTexture(const std::vector<TextureMipLevel>& levels,
                                                    TextureFormat format) = 0;
    /// Checked with `TextureFormat::validateUpdate`. Throws GraphicsError.
    virtual void updateTexture(const std::shared_ptr<GPUTexture>& texture, const TextureRegion& region,
                               int64_t mipLevel, ByteSpan bytes) = 0;
    /// Equal descriptors give the same sampler. Throws GraphicsError.
    virtual std::shared_ptr<GPUSampler> makeSampler(const SamplerDescriptor& descriptor) = 0;
    virtual std::shared_ptr<RenderPipeline> makePipeline(const PipelineDescriptor& descriptor) = 0;
    /// The workgroup size is the descriptor's `resolvedWorkgroupSize()`.
    virtual std::shared_ptr<ComputePipeline> makeComputePipeline(const ComputePipelineDescriptor& descriptor) = 0;
    /// Copies the bytes (16-byte aligned) into the open frame's upload
    /// memory; length 0 for no bytes. Without an open frame the program stops.
    virtual TransientBuffer uploadTransient(ByteSpan bytes) = 0;

    /// True: a frame is open. False: none could be begun (a zero-sized
    /// framebuffer, for instance) and the caller skips the frame. With a
    /// render size the scene is drawn at it and upscaled to the window. A
    /// second call while a frame is open stops the program.
    virtual bool beginFrame(PixelSize framebufferSize, std::optional<PixelSize> renderSize) = 0;
    virtual std::shared_ptr<RenderPass> beginDepthPass(const std::shared_ptr<GPUTexture>& target,
                                                       float clearDepth) = 0;
    /// A depth pass into a target that already holds `clearDepth` everywhere
    /// outside `stale`: a device may clear only those rectangles and keep the
    /// rest, since the depth comes out the same. By default the whole target
    /// is cleared.
    virtual std::shared_ptr<RenderPass> beginDepthPassClearing(const std::shared_ptr<GPUTexture>& target,
                                                               float clearDepth, const std::vector<PixelRect>& stale) {
        (void)stale;
        return beginDepthPass(target, clearDepth);
    }
    /// Copies `region` of one depth texture into another of the same format,
    /// its top left corner at (x, y), in order with the frame's passes. Needs
    /// an open frame and no open pass, and both rectangles inside their
    /// textures; otherwise the program stops. An empty region copies nothing.
    virtual void copyDepth(const std::shared_ptr<GPUTexture>& source, const PixelRect& region,
                           const std::shared_ptr<GPUTexture>& destination, int64_t x, int64_t y) = 0;
    /// Validates with `RenderTargetDescriptor::validate`. Throws GraphicsError.
    virtual std::shared_ptr<GPURenderTarget> makeRenderTarget(const RenderTargetDescriptor& descriptor) = 0;
    /// The label names the pass in `gpuPassTimes`.
    virtual std::shared_ptr<RenderPass> beginPass(const std::shared_ptr<GPURenderTarget>& target,
                                                  std::array<float, 4> clearColor, float clearDepth,
                                                  const std::string& label) = 0;
    virtual std::shared_ptr<ComputePass> beginComputePass(const std::string& label) = 0;
    /// The frame's scene pass, at the render size; HDR when `hdrScene` was set.
    virtual std::shared_ptr<RenderPass> beginScreenPass(std::array<float, 4> clearColor, float clearDepth) = 0;
    virtual bool hdrScene() const = 0;
    virtual void setHdrScene(bool on) = 0;
    /// The current frame's HDR scene colour, for post-processing.
    virtual std::shared_ptr<GPUTexture> sceneHDRTexture() const = 0;
    /// Colour-only; only in a frame with an HDR scene, after the scene pass.
    virtual std::shared_ptr<RenderPass> beginSceneOutputPass(const std::string& label) = 0;
    /// Into the window image, after upscaling; UI and overlays go here.
    virtual std::shared_ptr<RenderPass> beginWindowPass() = 0;
    /// Every occlusion query begun in the pass must have ended.
    virtual void endPass() = 0;
    /// Submits and presents; the capture of this frame when one was asked
    /// at `beginFrame` and captures do not arrive late. Throws GraphicsError.
    virtual std::optional<Image> endFrame() = 0;
    virtual bool captureNextFrame() const = 0;
    virtual void setCaptureNextFrame(bool on) = 0;
    virtual bool capturesArriveLate() const { return false; }
    /// The callback runs later on the main thread, never inside this call.
    virtual void readBack(const std::shared_ptr<GPURenderTarget>& target, std::function<void(Image)> completion) = 0;
    /// The range must pass `validateBufferReadback`.
    virtual void readBack(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t length,
                          std::function<void(std::vector<uint8_t>)> completion) = 0;
    /// As `readBack`, but the device may start on the frame's work so far at
    /// once and run the callback in this frame's `endFrame`, when that work is
    /// done, rather than in a later frame. By default it is `readBack`.
    virtual void readBackByFrameEnd(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t length,
                                    std::function<void(std::vector<uint8_t>)> completion) {
        readBack(buffer, offset, length, std::move(completion));
    }
    virtual bool captureWindow() const = 0;
    virtual void setCaptureWindow(bool on) = 0;
    virtual bool vsync() const = 0;
    virtual void setVsync(bool on) = 0;
    virtual Upscaler upscaler() const = 0;
    virtual void setUpscaler(const Upscaler& upscaler) = 0;
    virtual bool supports(const Upscaler& upscaler) const = 0;
    /// Whether textures of the format can be sampled.
    virtual bool supports(TextureFormat format) const = 0;
    virtual TemporalInputs temporalInputs() const = 0;
    virtual void setTemporalInputs(const TemporalInputs& inputs) = 0;
    /// Returns when the GPU is done; outside a frame also delivers every pending buffer readback.
    virtual void waitIdle() = 0;
    /// Releases what the device holds before the window goes away.
    virtual void shutdown() = 0;

    // Typed forms; each asserts the main thread.
    template <PlainValue T>
    std::shared_ptr<GPUBuffer> makeBuffer(const std::vector<T>& values, BufferUsage usage) {
        assertMainThread("RenderDevice.makeBuffer");
        return makeBuffer(bytesOf(values), usage);
    }
    template <PlainValue T>
    void updateBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, const std::vector<T>& elements) {
        assertMainThread("RenderDevice.updateBuffer");
        updateBuffer(buffer, offset, bytesOf(elements));
    }
    bool beginFrame(PixelSize framebufferSize) {
        assertMainThread("RenderDevice.beginFrame");
        return beginFrame(framebufferSize, std::nullopt);
    }
    std::shared_ptr<ComputePipeline> makeComputePipeline(const ShaderSource& shader) {
        assertMainThread("RenderDevice.makeComputePipeline");
        return makeComputePipeline(ComputePipelineDescriptor{shader, std::nullopt});
    }
    void updateTexture(const std::shared_ptr<GPUTexture>& texture, const TextureRegion& region, int64_t mipLevel,
                       const std::vector<uint8_t>& pixels) {
        assertMainThread("RenderDevice.updateTexture");
        updateTexture(texture, region, mipLevel, ByteSpan(pixels));
    }
};

} // namespace quarn

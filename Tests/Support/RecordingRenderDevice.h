#pragma once
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineGraphics/RenderDevice.h"
#include "EngineGraphics/SamplerCache.h"
#include "EngineGraphics/TransientRing.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::testing {

// An in-memory render device for tests: it runs the frame lifecycle and the
// backend-neutral checks a real device runs, keeps resources as bytes and
// writes every command into `commands` as one line of text, so that
// renderers can be tested without a GPU.

struct RecordingBuffer final : GPUBuffer {
    std::vector<uint8_t> bytes;
    explicit RecordingBuffer(std::vector<uint8_t> b) : bytes(std::move(b)) {}
    int64_t length() const override { return static_cast<int64_t>(bytes.size()); }
};

struct RecordingTexture final : GPUTexture {
    int64_t w = 0, h = 0;
    TextureFormat f;
    std::vector<TextureMipLevel> levels;
    bool storage = false;
    int64_t width() const override { return w; }
    int64_t height() const override { return h; }
    TextureFormat format() const override { return f; }
    int64_t mipLevelCount() const override { return static_cast<int64_t>(levels.size()); }
};

struct RecordingRenderTarget final : GPURenderTarget {
    RenderTargetDescriptor descriptor;
    int64_t samples = 1;
    std::shared_ptr<RecordingTexture> color;
    /// The clear colour of the last pass into it: what a readback shows.
    std::array<float, 4> lastClear{0, 0, 0, 0};
    int64_t width() const override { return descriptor.width; }
    int64_t height() const override { return descriptor.height; }
    int64_t sampleCount() const override { return samples; }
    std::shared_ptr<GPUTexture> texture() const override { return color; }
};

struct RecordingSampler final : GPUSampler {
    SamplerDescriptor d;
    explicit RecordingSampler(SamplerDescriptor d) : d(d) {}
    SamplerDescriptor descriptor() const override { return d; }
};

struct RecordingPipeline final : RenderPipeline {
    PipelineDescriptor descriptor;
};

struct RecordingComputePipeline final : ComputePipeline {
    ComputeSize size;
    ComputeSize workgroupSize() const override { return size; }
};

class RecordingRenderDevice;

class RecordingRenderPass final : public RenderPass {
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

    RecordingRenderPass(RecordingRenderDevice& device, PixelSize size) : device(device), size(size) {}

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
    void draw(int64_t vertexCount, int64_t instanceCount, int64_t firstVertex) override;
    void drawIndexed(int64_t indexCount, int64_t instanceCount, int64_t firstIndex) override;
    void drawIndirect(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset) override;
    void drawIndexedIndirect(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset) override;
    void beginOcclusionQuery(const std::shared_ptr<OcclusionQuerySet>& set, int64_t index) override;
    void endOcclusionQuery() override;

private:
    void drew(int64_t count);
    RecordingRenderDevice& device;
    PixelSize size;
    bool hasIndexBuffer = false;
};

class RecordingComputePass final : public ComputePass {
public:
    using ComputePass::dispatch;
    using ComputePass::setPushConstants;
    using ComputePass::setStorageBuffer;
    using ComputePass::setUniformData;

    explicit RecordingComputePass(RecordingRenderDevice& device) : device(device) {}

    void setPipeline(const std::shared_ptr<ComputePipeline>& pipeline) override;
    void setStorageBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t index) override;
    void setStorageTexture(const std::shared_ptr<GPUTexture>& texture, int64_t index) override;
    void setTexture(const std::shared_ptr<GPUTexture>& texture, int64_t index) override;
    void setSampler(const std::shared_ptr<GPUSampler>& sampler, int64_t index) override;
    void setUniformBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t index) override;
    void setUniformData(ByteSpan bytes, int64_t index) override;
    void setPushConstants(ByteSpan bytes) override;
    void dispatch(const ComputeSize& groups) override;
    void dispatchIndirect(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset) override;

private:
    RecordingRenderDevice& device;
    bool hasPipeline = false;
};

class RecordingRenderDevice : public RenderDevice {
public:
    using RenderDevice::beginFrame;
    using RenderDevice::makeBuffer;
    using RenderDevice::makeComputePipeline;
    using RenderDevice::updateBuffer;
    using RenderDevice::updateTexture;

    RecordingRenderDevice();

    /// Every command so far, one line each ("beginPass shadow", "draw 3 1 0").
    std::vector<std::string> commands;
    /// Off, no line is written: for benchmarks of the caller's own work.
    bool keepsCommands = true;
    /// The pipeline a render pass bound last.
    std::shared_ptr<RenderPipeline> lastPipeline;
    /// Every render pipeline bound, in order, while commands are kept.
    std::vector<std::shared_ptr<RenderPipeline>> boundPipelines;
    int64_t maxSize = 16384;
    int64_t samples = 4;
    /// Frame slots, as on a GPU that runs this many frames behind: a frame's
    /// occlusion answers and readbacks arrive when its slot is used again.
    static constexpr int64_t frameSlots = 3;
    int64_t frameNumber = 0;
    /// Formats `supports` refuses.
    std::vector<TextureFormat> unsampledFormats;
    /// Failure switches: when set to n, the n-th call from then on of that
    /// kind throws GraphicsError "injected <kind> failure" (once; 0 is off).
    int64_t failMakeTexture = 0;
    int64_t failUpdateTexture = 0;
    int64_t failMakePipeline = 0;
    int64_t failMakeSampler = 0;
    int64_t failMakeBuffer = 0;
    int64_t failMakeRenderTarget = 0;
    /// Render targets made so far.
    int64_t renderTargetsMade = 0;
    /// Every compute pass's push constants, in order (kept with the commands).
    std::vector<std::vector<uint8_t>> computePushConstants;
    /// When set, buffer read-backs deliver at most this many bytes.
    std::optional<int64_t> shortBufferReadbacks;
    /// Every pipeline made from this bundle program (one name for both
    /// stages, or a vertex and a fragment name) throws GraphicsError
    /// "injected makePipeline failure for '<name>'", the fragment's name
    /// when given; until `clearShaderFailures`.
    void failPipelinesOf(std::string_view vertex, std::optional<std::string_view> fragment = std::nullopt,
                         const ResourceBundle& bundle = ResourceBundle::engineResources());
    void clearShaderFailures() { shaderFailures_.clear(); }

    /// Scripted frame outcomes, used front first; an empty script gives a
    /// drawable and the frame's capture. `none` at the beginning is a frame
    /// without a drawable; at the end, a frame that captured nothing;
    /// `failure` throws GraphicsError "injected beginFrame failure" or
    /// "injected endFrame failure".
    enum class Outcome : uint8_t { normal, none, failure };
    std::deque<Outcome> beginFrameScript;
    std::deque<Outcome> endFrameScript;
    /// Frames a capture takes to come back; above 0 the device's captures
    /// arrive late, from the `endFrame` that many frames on.
    int64_t captureDelay = 0;
    /// Captured images are the framebuffer's size with every byte set to
    /// the number (mod 256) of the frame they were taken in.
    std::optional<double> gpuTime;
    std::vector<GPUPassTime> passTimes;
    /// Upscalers `supports` refuses.
    std::vector<Upscaler::Kind> unsupportedUpscalers{Upscaler::Kind::metalFXSpatial, Upscaler::Kind::metalFXTemporal};
    /// The clear colour of the latest scene pass.
    std::array<float, 4> lastScreenClear{0, 0, 0, 0};

    GraphicsBackend backend() const override { return GraphicsBackend::vulkan; }
    std::string deviceName() const override { return "Recording device"; }
    /// The scene's size in the latest frame: the render size, else the framebuffer's.
    PixelSize renderedSceneSize() const { return sceneSize; }
    int64_t sampleCount() const override { return samples; }
    int64_t maxTextureSize() const override { return maxSize; }
    std::optional<double> gpuFrameTime() const override { return gpuTime; }
    std::vector<GPUPassTime> gpuPassTimes() const override { return passTimes; }

    std::shared_ptr<GPUBuffer> makeBuffer(ByteSpan bytes, BufferUsage usage) override;
    std::shared_ptr<GPUBuffer> makeBuffer(int64_t length, BufferUsage usage) override;
    void updateBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, ByteSpan bytes) override;
    std::shared_ptr<GPUTexture> makeTexture(const TextureDescriptor& descriptor) override;
    std::shared_ptr<GPUTexture> makeTexture(const std::vector<TextureMipLevel>& levels, TextureFormat format) override;
    void updateTexture(const std::shared_ptr<GPUTexture>& texture, const TextureRegion& region, int64_t mipLevel,
                       ByteSpan bytes) override;
    std::shared_ptr<GPUSampler> makeSampler(const SamplerDescriptor& descriptor) override;
    std::shared_ptr<RenderPipeline> makePipeline(const PipelineDescriptor& descriptor) override;
    std::shared_ptr<ComputePipeline> makeComputePipeline(const ComputePipelineDescriptor& descriptor) override;
    TransientBuffer uploadTransient(ByteSpan bytes) override;

    bool beginFrame(PixelSize framebufferSize, std::optional<PixelSize> renderSize) override;
    std::shared_ptr<RenderPass> beginDepthPass(const std::shared_ptr<GPUTexture>& target, float clearDepth) override;
    /// Recorded as "copyDepth WxH x,y to x,y".
    void copyDepth(const std::shared_ptr<GPUTexture>& source, const PixelRect& region,
                   const std::shared_ptr<GPUTexture>& destination, int64_t x, int64_t y) override;
    std::shared_ptr<GPURenderTarget> makeRenderTarget(const RenderTargetDescriptor& descriptor) override;
    std::shared_ptr<RenderPass> beginPass(const std::shared_ptr<GPURenderTarget>& target, std::array<float, 4> clearColor,
                                          float clearDepth, const std::string& label) override;
    std::shared_ptr<ComputePass> beginComputePass(const std::string& label) override;
    std::shared_ptr<RenderPass> beginScreenPass(std::array<float, 4> clearColor, float clearDepth) override;
    bool hdrScene() const override { return hdr; }
    void setHdrScene(bool on) override { hdr = on; }
    std::shared_ptr<GPUTexture> sceneHDRTexture() const override { return frameHDR; }
    std::shared_ptr<RenderPass> beginSceneOutputPass(const std::string& label) override;
    std::shared_ptr<RenderPass> beginWindowPass() override;
    void endPass() override;
    std::optional<Image> endFrame() override;
    bool capturesArriveLate() const override { return captureDelay > 0; }
    bool captureNextFrame() const override { return capture; }
    void setCaptureNextFrame(bool on) override { capture = on; }
    void readBack(const std::shared_ptr<GPURenderTarget>& target, std::function<void(Image)> completion) override;
    void readBack(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t length,
                  std::function<void(std::vector<uint8_t>)> completion) override;
    bool captureWindow() const override { return windowCapture; }
    void setCaptureWindow(bool on) override { windowCapture = on; }
    bool vsync() const override { return vsyncOn; }
    void setVsync(bool on) override { vsyncOn = on; }
    Upscaler upscaler() const override { return currentUpscaler; }
    void setUpscaler(const Upscaler& u) override { currentUpscaler = u; }
    bool supports(const Upscaler& u) const override;
    bool supports(TextureFormat format) const override;
    TemporalInputs temporalInputs() const override { return temporal; }
    void setTemporalInputs(const TemporalInputs& inputs) override { temporal = inputs; }
    void waitIdle() override;
    void shutdown() override { commands.push_back("shutdown"); }

    bool isFrameOpen() const { return frameOpen; }
    bool isPassOpen() const { return passOpen; }

private:
    struct ShaderFailure {
        std::string name;
        ShaderSource source;
    };
    std::vector<ShaderFailure> shaderFailures_;

    friend class RecordingRenderPass;
    friend class RecordingComputePass;

    struct PendingReadback {
        int64_t frame;
        std::function<void()> deliver;
    };
    struct Slot {
        OcclusionQueryBatch batch;
        std::vector<bool> visible;
        std::unique_ptr<TransientRing<std::shared_ptr<RecordingBuffer>>> ring;
    };

    void openPass();
    TransientBuffer upload(ByteSpan bytes, int64_t alignment);
    void deliverReadbacks(bool all);
    Slot& slot() { return slots[static_cast<size_t>(frameNumber % frameSlots)]; }

    bool frameOpen = false, passOpen = false, scenePassOpen = false, scenePassEnded = false, hdrFrame = false;
    bool hdr = false, capture = false, captureTaken = false, windowCapture = false, vsyncOn = true;
    PixelSize framebuffer;
    PixelSize sceneSize;
    std::shared_ptr<RecordingTexture> frameHDR;
    Upscaler currentUpscaler = Upscaler::bilinear();
    TemporalInputs temporal;
    /// Late captures: the frame number each is due at and its image.
    std::deque<std::pair<int64_t, Image>> lateCaptures;
    SamplerCache<std::shared_ptr<GPUSampler>> samplerCache;
    std::shared_ptr<RecordingSampler> comparisonSampler;
    std::deque<PendingReadback> readbacks;
    std::array<Slot, frameSlots> slots;
    std::optional<int64_t> openQuerySlot;
};

/// The commands `body` issues into the window pass of one frame of `size`,
/// with the upload offsets (" at N") left out. The body's exception passes
/// on once the frame has ended.
std::vector<std::string> windowPassCommands(RecordingRenderDevice& device, PixelSize size,
                                            const std::function<void(RenderPass&)>& body);

} // namespace quarn::testing

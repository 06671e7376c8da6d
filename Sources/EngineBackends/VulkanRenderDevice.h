#pragma once
#include "EngineBackends/VulkanCore.h"
#include "EngineBackends/VulkanPasses.h"
#include "EngineBackends/VulkanPresenter.h"
#include "EngineBackends/VulkanResources.h"
#include "EngineGraphics/LockedValue.h"
#include "EngineGraphics/RenderDevice.h"
#include "EngineGraphics/SamplerCache.h"
#include "EngineGraphics/TransientRing.h"
#include "EngineGraphics/UpscalePass.h"

#include <vulkan/vulkan.h>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

struct VulkanDeviceOptions {
    /// The MSAA sample count asked for; the device takes the largest of 8,
    /// 4, 2 and 1 it supports that is no greater.
    int64_t sampleCount = 1;
    /// Turns on the Khronos validation layer; it must be installed.
    bool validation = false;
    /// Receives every validation message; without one they are logged as errors.
    std::function<void(const std::string&)> validationHandler;
};

/// The render device on Vulkan 1.3: three frames in flight, each slot with
/// its fence, command buffers, upload ring, descriptor pools, timestamp and
/// occlusion queries. Everything runs on the main thread.
class VulkanRenderDevice final : public RenderDevice {
public:
    using RenderDevice::beginFrame;
    using RenderDevice::makeBuffer;
    using RenderDevice::makeComputePipeline;
    using RenderDevice::updateBuffer;
    using RenderDevice::updateTexture;

    /// Throws GraphicsError "No Vulkan device available" when no GPU (or no
    /// GPU with dynamic rendering, synchronization2, timeline semaphores,
    /// host query reset and maintenance4) exists, a GraphicsError naming the
    /// device when it cannot blend attachments independently, or the error
    /// of a step of creation.
    VulkanRenderDevice(std::shared_ptr<VulkanPresenter> presenter, const VulkanDeviceOptions& options = {});
    ~VulkanRenderDevice() override;

    /// Whether a Vulkan device that meets the requirements exists; the reason when not.
    static std::optional<std::string> unavailableReason();
    /// Whether the device a new render device would choose (presenting
    /// aside) runs on the CPU, as a software rasteriser does; false when
    /// there is none.
    static bool preferredDeviceRunsOnCPU();
    /// The largest device-local heap of that device in bytes; nothing
    /// without a device or when it reports no heap.
    static std::optional<int64_t> preferredDeviceMemory();
    bool runsOnCPU() const { return core->properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU; }

    GraphicsBackend backend() const override { return GraphicsBackend::vulkan; }
    std::string deviceName() const override;
    int64_t sampleCount() const override { return sampleCount_; }
    int64_t maxTextureSize() const override { return maxTextureSize_; }
    std::optional<double> gpuFrameTime() const override { return lastGPUTime.get(); }
    std::vector<GPUPassTime> gpuPassTimes() const override { return lastPassTimes.get(); }
    std::optional<int64_t> descriptorPoolCount() const override { return descriptorPools; }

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
    /// Loads the target and clears only the stale rectangles.
    std::shared_ptr<RenderPass> beginDepthPassClearing(const std::shared_ptr<GPUTexture>& target, float clearDepth,
                                                       const std::vector<PixelRect>& stale) override;
    void copyDepth(const std::shared_ptr<GPUTexture>& source, const PixelRect& region,
                   const std::shared_ptr<GPUTexture>& destination, int64_t x, int64_t y) override;
    std::shared_ptr<GPURenderTarget> makeRenderTarget(const RenderTargetDescriptor& descriptor) override;
    std::shared_ptr<RenderPass> beginPass(const std::shared_ptr<GPURenderTarget>& target,
                                          std::array<float, 4> clearColor, float clearDepth,
                                          const std::string& label) override;
    std::shared_ptr<ComputePass> beginComputePass(const std::string& label) override;
    std::shared_ptr<RenderPass> beginScreenPass(std::array<float, 4> clearColor, float clearDepth) override;
    bool hdrScene() const override { return hdrScene_; }
    void setHdrScene(bool on) override { hdrScene_ = on; }
    std::shared_ptr<GPUTexture> sceneHDRTexture() const override;
    std::shared_ptr<RenderPass> beginSceneOutputPass(const std::string& label) override;
    std::shared_ptr<RenderPass> beginWindowPass() override;
    void endPass() override;
    std::optional<Image> endFrame() override;
    bool captureNextFrame() const override { return captureNextFrame_; }
    void setCaptureNextFrame(bool on) override { captureNextFrame_ = on; }
    void readBack(const std::shared_ptr<GPURenderTarget>& target, std::function<void(Image)> completion) override;
    void readBack(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t length,
                  std::function<void(std::vector<uint8_t>)> completion) override;
    void readBackByFrameEnd(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t length,
                            std::function<void(std::vector<uint8_t>)> completion) override;
    bool captureWindow() const override { return captureWindow_; }
    void setCaptureWindow(bool on) override { captureWindow_ = on; }
    bool vsync() const override { return presenter->vsync(); }
    void setVsync(bool on) override { presenter->setVsync(on); }
    Upscaler upscaler() const override { return upscaler_; }
    void setUpscaler(const Upscaler& upscaler) override { upscaler_ = upscaler; }
    bool supports(const Upscaler& upscaler) const override;
    bool supports(TextureFormat format) const override;
    TemporalInputs temporalInputs() const override { return temporalInputs_; }
    void setTemporalInputs(const TemporalInputs& inputs) override { temporalInputs_ = inputs; }
    void waitIdle() override;
    void shutdown() override;

    /// One wait on a frame slot's fence, reported to `slotWaitObserver`.
    struct SlotWait {
        int64_t frame = 0;
        int64_t slot = 0;
        /// The timeline value of the submission that last used the slot (0: none).
        uint64_t previousSubmission = 0;
        /// The GPU's timeline value right after the wait.
        uint64_t completedAfterWait = 0;
    };
    std::function<void(const SlotWait&)> slotWaitObserver;

    /// Objects released while the GPU may still use them.
    int64_t pendingDestructions() const { return core->retiredCount(); }
    /// The Vulkan objects alive on the device (everything the device, its
    /// resources and its presenter made and have not destroyed), by kind in
    /// the order of VulkanObjectKind. Flat from frame to frame once a scene's
    /// resources are made; released objects count until the GPU lets go.
    std::vector<std::pair<std::string_view, int64_t>> liveObjectCounts() const;
    int64_t liveObjectCount(VulkanObjectKind kind) const { return core->objects.live(kind); }
    const std::shared_ptr<VulkanCore>& vulkanCore() const { return core; }
    VkFormat screenFormat() const { return screenFormat_; }

private:
    friend class VulkanRenderPass;
    friend class VulkanComputePass;

    static constexpr int slotCount = 3;
    static constexpr uint32_t maxTimedPasses = 32;
    /// Pass n of a frame writes timestamps 2n (start) and 2n + 1 (end).
    static constexpr uint32_t timestampQueries = 2 * maxTimedPasses;

    using Ring = TransientRing<std::shared_ptr<VulkanBuffer>>;
    /// A pass a frame timed. The frame's first and the first after an early
    /// submission time from a stamp of their own begin (the device may have
    /// waited for them); the others from the end of the pass before.
    struct TimedPass {
        std::string name;
        bool ownBegin = false;
    };
    struct Slot {
        VkFence fence = VK_NULL_HANDLE;
        VkCommandPool pool = VK_NULL_HANDLE;
        std::array<VkCommandBuffer, 2> commandBuffers{};
        /// Made when a frame first submits part of its work early; reused by later frames.
        std::vector<VkCommandBuffer> spareCommandBuffers;
        VkSemaphore acquired = VK_NULL_HANDLE;
        std::unique_ptr<Ring> ring;
        VkQueryPool timestamps = VK_NULL_HANDLE;
        VkQueryPool occlusion = VK_NULL_HANDLE;
        OcclusionQueryBatch batch;
        std::vector<VkDescriptorPool> descriptorPools;
        size_t currentPool = 0;
        /// Sets allocated from the pools since their last reset.
        int64_t descriptorSets = 0;
        /// Passes timed by the frame that last used the slot, not yet resolved.
        std::vector<TimedPass> timedPasses;
        bool timingPending = false;
        uint64_t lastSubmission = 0;
    };
    struct SceneTargets {
        std::shared_ptr<VulkanTexture> color;
        std::shared_ptr<VulkanTexture> depth;
        std::shared_ptr<VulkanTexture> resolved;
        std::shared_ptr<VulkanTexture> motion;
        std::shared_ptr<VulkanTexture> hdr;
    };
    struct ScreenTargets {
        std::shared_ptr<VulkanTexture> color;
        std::shared_ptr<VulkanTexture> depth;
    };
    struct BufferReadback {
        std::shared_ptr<VulkanBuffer> copy;
        std::function<void(std::vector<uint8_t>)> completion;
        /// The submission carrying the copy; 0 until submitted.
        uint64_t value = 0;
        bool submitted = false;
        bool failed = false;
        /// Delivered by the frame's endFrame.
        bool byFrameEnd = false;
    };
    struct TargetReadback {
        std::shared_ptr<VulkanRenderTarget> target;
        std::function<void(Image)> completion;
    };
    struct FrameState {
        VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
        int commandBufferIndex = 0;
        size_t sparesUsed = 0;
        std::optional<PresentImage> presentImage;
        /// The image the window pass draws into (the presenter's or the fallback).
        VkImage windowImage = VK_NULL_HANDLE;
        VkImageView windowView = VK_NULL_HANDLE;
        bool windowAcquired = false;
        int slot = 0;
        bool capture = false;
        bool offscreen = false;
        bool scaled = false;
        bool hdr = false;
        bool sceneEnded = false;
        /// The scene output pass drew straight into the window's colour, so
        /// the window pass keeps it instead of copying the scene in.
        bool outputInWindow = false;
        PixelSize windowSize;
        std::vector<TimedPass> timedPasses;
        /// The frame's work so far was submitted since the last timed pass.
        bool submittedSinceTimed = false;
        /// A dispatch's timed pass, whose end is stamped when the next pass
        /// is timed (or the work is submitted); a pass of its name right
        /// after it goes on with its span.
        std::optional<uint32_t> pendingEnd;
        /// Readbacks recorded into the current command buffer.
        std::vector<size_t> unsubmittedReadbacks;
    };
    struct OpenRender {
        std::shared_ptr<VulkanRenderPass> pass;
        std::optional<uint32_t> timedIndex;
        /// An attachment resolves when the pass ends.
        bool resolves = false;
    };

    void createDevice(const VulkanDeviceOptions& options);
    void createSlots();
    void createBuiltIns();
    VkShaderModule shaderModule(const std::vector<uint8_t>& spirv);

    // Frame lifecycle.
    void waitSlot(int slot);
    void resolveSlot(int slot);
    void resolveFinishedSlots();
    void deliverBufferReadbacks(bool waitingForAll);
    void deliverBufferReadback(BufferReadback& readback);
    /// Submits the frame's work so far and goes on in a spare command buffer;
    /// false, with nothing submitted, when no spare could be made.
    bool submitEarly();
    void ensureScreenTargets(PixelSize size);
    void ensureSceneTargets(PixelSize size, bool temporal, bool hdr);
    void acquireWindowTarget();
    uint64_t submitCurrent(bool last);
    std::shared_ptr<VulkanTexture> fallbackTarget(PixelSize size);

    // Passes.
    struct Attachment {
        VkImageView view = VK_NULL_HANDLE;
        VkImageView resolve = VK_NULL_HANDLE;
        bool clear = false;
        std::array<float, 4> clearColor{};
        bool store = true;
        /// The attachment keeps its contents instead of being cleared.
        bool load = false;
    };
    std::shared_ptr<RenderPass> openPass(const std::vector<Attachment>& colors, std::optional<Attachment> depth,
                                         float clearDepth, PixelSize size, const std::string& timedAs,
                                         bool occlusion, std::optional<VulkanPassFormat> format);
    std::optional<uint32_t> beginTiming(const std::string& name);
    void endTiming(std::optional<uint32_t> index,
                   VkPipelineStageFlags2 stage = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT);
    void stampPendingEnd();
    void requireFrameWithoutPass(const char* what) const;

    // Used by the passes.
    TransientBuffer ringUpload(ByteSpan bytes, int64_t alignment);
    VkDescriptorSet allocateSet(VkDescriptorSetLayout layout);

    std::shared_ptr<VulkanCore> core;
    std::shared_ptr<VulkanPresenter> presenter;
    VulkanLayouts layouts;
    VkFormat screenFormat_ = VK_FORMAT_B8G8R8A8_SRGB;
    int64_t sampleCount_ = 1;
    int64_t maxTextureSize_ = 8192;
    bool captureNextFrame_ = false;
    bool captureWindow_ = false;
    bool hdrScene_ = false;
    Upscaler upscaler_ = Upscaler::bilinear();
    TemporalInputs temporalInputs_;
    std::vector<TargetReadback> targetReadbacks;
    std::deque<BufferReadback> bufferReadbacks;
    VkSampler comparisonSampler = VK_NULL_HANDLE;
    VkSampler linearSampler = VK_NULL_HANDLE;
    SamplerCache<std::shared_ptr<VulkanSampler>> samplerCache;
    std::shared_ptr<VulkanPipeline> blitPipeline;
    // The upscale step before the window pass, and its sharpening draw into the window.
    std::unique_ptr<DeviceUpscaleBackend> upscaleBackend;
    std::unique_ptr<UpscalePass> upscalePass;
    std::shared_ptr<VulkanPipeline> windowRcasPipeline;
    // Every binding of a set is written: unbound slots get these stand-ins.
    std::shared_ptr<VulkanBuffer> placeholderBuffer;
    std::shared_ptr<VulkanTexture> placeholderTexture;
    VulkanDescriptorTable renderDefaults, computeDefaults;
    LockedValue<std::optional<double>> lastGPUTime;
    LockedValue<std::vector<GPUPassTime>> lastPassTimes;
    bool timestamps = false;
    std::array<Slot, slotCount> slots;
    int64_t frameNumber = 0;
    int64_t descriptorPools = 0;
    std::optional<ScreenTargets> screenTargets;
    std::optional<SceneTargets> sceneTargets;
    std::shared_ptr<VulkanTexture> fallbackWindowTarget;
    std::optional<FrameState> frame;
    std::optional<OpenRender> currentPass;
    std::shared_ptr<VulkanComputePass> currentComputePass;
    std::optional<uint32_t> currentComputeTiming;
    bool shutDown = false;
};

} // namespace quarn

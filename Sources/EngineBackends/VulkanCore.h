#pragma once
#include "EngineGraphics/GraphicsError.h"

#include <vulkan/vulkan.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// Stops the engine with `what` in the Vulkan log category: a broken rule of
/// the device's contract, not an error a caller can handle.
[[noreturn]] void vulkanViolated(const char* what);
inline void vulkanRequire(bool condition, const char* what) {
    if (!condition) vulkanViolated(what);
}

/// The kinds of Vulkan object the backend makes and destroys itself.
/// Descriptor sets go back with their pool's reset; command buffers of a
/// slot go with their pool. There are no framebuffers or render passes:
/// passes use dynamic rendering.
enum class VulkanObjectKind : uint8_t {
    buffer,
    image,
    imageView,
    bufferView,
    deviceMemory,
    sampler,
    shaderModule,
    pipeline,
    pipelineLayout,
    descriptorSetLayout,
    descriptorPool,
    descriptorSet,
    commandPool,
    commandBuffer,
    fence,
    semaphore,
    queryPool,
    swapchain,
};
inline constexpr size_t vulkanObjectKindCount = size_t(VulkanObjectKind::swapchain) + 1;
std::string_view name(VulkanObjectKind kind);

/// The live objects of each kind: a creation adds, a destruction takes away.
/// Always on, so a leak shows in any build. The counts are relaxed atomics:
/// they order nothing, and a reader on another thread sees a recent value.
class VulkanObjectCounts {
public:
    void made(VulkanObjectKind kind, int64_t n = 1) {
        counts[size_t(kind)].fetch_add(n, std::memory_order_relaxed);
    }
    void destroyed(VulkanObjectKind kind, int64_t n = 1) {
        counts[size_t(kind)].fetch_sub(n, std::memory_order_relaxed);
    }
    int64_t live(VulkanObjectKind kind) const { return counts[size_t(kind)].load(std::memory_order_relaxed); }

private:
    std::array<std::atomic<int64_t>, vulkanObjectKindCount> counts{};
};

/// The Vulkan objects every part of the backend shares: instance, device,
/// queue, the timeline semaphore every submission signals, and the list of
/// objects waiting for the GPU to finish with them. Main thread only.
///
/// Vulkan keeps no references from command buffers to the objects they use,
/// so nothing is destroyed at once: `retire` holds it until the submission
/// that may use it has completed.
class VulkanCore {
public:
    VulkanCore() = default;
    VulkanCore(const VulkanCore&) = delete;
    VulkanCore& operator=(const VulkanCore&) = delete;
    ~VulkanCore();

    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t queueFamily = 0;
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceMemoryProperties memory{};
    uint32_t timestampValidBits = 0;
    bool textureCompressionBC = false;
    bool textureCompressionASTC = false;
    bool textureCompressionASTCHDR = false;
    /// Receives every validation message (set before the instance is made).
    std::function<void(const std::string&)> validationHandler;
    /// What every part of the backend has made on the device and not yet destroyed.
    VulkanObjectCounts objects;

    /// Signalled with an increasing value by every submission.
    VkSemaphore timeline = VK_NULL_HANDLE;
    /// The value the next submission signals.
    uint64_t nextValue = 1;

    /// The highest timeline value the GPU has reached; a lost device stops
    /// the program with a message.
    uint64_t completedValue() const;
    /// Blocks until the timeline reaches `value`.
    void waitFor(uint64_t value) const;

    /// Destroys `destroy` once the GPU is done with everything submitted so
    /// far and, while a frame is being recorded, with that frame.
    void retire(std::function<void()> destroy);
    /// The same, after the submission that signals `value`.
    void retireAfter(uint64_t value, std::function<void()> destroy);
    /// While a frame is open, retired objects wait for its last submission.
    void beginFrameRetirement() { frameOpen = true; }
    /// Tags the frame's retired objects with `value` (its last submission).
    void endFrameRetirement(uint64_t value);
    /// Runs every retirement whose submission has completed.
    void collect();
    /// Waits for the device and runs every retirement.
    void collectAll();
    /// Objects still waiting for the GPU.
    int64_t retiredCount() const { return static_cast<int64_t>(retired.size() + frameRetired.size()); }

    /// A memory type of `bits` with all of `wanted`, else one with
    /// `fallback`, else none (UINT32_MAX).
    uint32_t memoryType(uint32_t bits, VkMemoryPropertyFlags wanted, VkMemoryPropertyFlags fallback) const;

    /// Submits one command buffer that signals the next timeline value,
    /// waiting on `wait` (binary, at all commands) and signalling `signal`
    /// and `fence` when given. Answers the value, or 0 when the queue refused it.
    uint64_t submit(VkCommandBuffer commandBuffer, VkSemaphore wait = VK_NULL_HANDLE,
                    VkSemaphore signal = VK_NULL_HANDLE, VkFence fence = VK_NULL_HANDLE);

    /// A command buffer for work outside the frame (uploads, first layouts),
    /// begun, starting with a full barrier.
    VkCommandBuffer beginOneShot();
    /// Ends, submits and retires it; answers the submission's value.
    uint64_t submitOneShot(VkCommandBuffer commandBuffer);

private:
    struct Retired {
        uint64_t value;
        std::function<void()> destroy;
    };
    std::deque<Retired> retired;
    std::vector<std::function<void()>> frameRetired;
    // The retirements one `collect` runs, kept for its next call.
    std::vector<std::function<void()>> collecting;
    bool frameOpen = false;
    VkCommandPool oneShotPool = VK_NULL_HANDLE;
};

/// The text of a result code ("VK_ERROR_OUT_OF_DEVICE_MEMORY").
const char* vulkanResultName(VkResult result);

/// A full memory barrier from all commands to all commands (and the host).
void fullBarrier(VkCommandBuffer commandBuffer);

/// Moves a whole image from `from` to `to` with a full barrier.
void imageBarrier(VkCommandBuffer commandBuffer, VkImage image, VkImageAspectFlags aspect, VkImageLayout from,
                  VkImageLayout to);

} // namespace quarn

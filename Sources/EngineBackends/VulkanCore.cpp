#include "EngineBackends/VulkanCore.h"

#include "EngineCore/Diagnostics/EngineLog.h"

#include <string>

namespace quarn {

void vulkanViolated(const char* what) { engineFatal(what, EngineLog::Category::vulkan); }

std::string_view name(VulkanObjectKind kind) {
    switch (kind) {
    case VulkanObjectKind::buffer: return "buffer";
    case VulkanObjectKind::image: return "image";
    case VulkanObjectKind::imageView: return "imageView";
    case VulkanObjectKind::bufferView: return "bufferView";
    case VulkanObjectKind::deviceMemory: return "deviceMemory";
    case VulkanObjectKind::sampler: return "sampler";
    case VulkanObjectKind::shaderModule: return "shaderModule";
    case VulkanObjectKind::pipeline: return "pipeline";
    case VulkanObjectKind::pipelineLayout: return "pipelineLayout";
    case VulkanObjectKind::descriptorSetLayout: return "descriptorSetLayout";
    case VulkanObjectKind::descriptorPool: return "descriptorPool";
    case VulkanObjectKind::descriptorSet: return "descriptorSet";
    case VulkanObjectKind::commandPool: return "commandPool";
    case VulkanObjectKind::commandBuffer: return "commandBuffer";
    case VulkanObjectKind::fence: return "fence";
    case VulkanObjectKind::semaphore: return "semaphore";
    case VulkanObjectKind::queryPool: return "queryPool";
    case VulkanObjectKind::swapchain: return "swapchain";
    }
    return "unknown";
}

VulkanCore::~VulkanCore() {
    if (device) {
        vkDeviceWaitIdle(device);
        for (auto& r : retired) r.destroy();
        retired.clear();
        for (auto& d : frameRetired) d();
        frameRetired.clear();
        if (oneShotPool) {
            vkDestroyCommandPool(device, oneShotPool, nullptr);
            objects.destroyed(VulkanObjectKind::commandPool);
        }
        if (timeline) {
            vkDestroySemaphore(device, timeline, nullptr);
            objects.destroyed(VulkanObjectKind::semaphore);
        }
        vkDestroyDevice(device, nullptr);
    }
    if (messenger) {
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy) destroy(instance, messenger, nullptr);
    }
    if (instance) vkDestroyInstance(instance, nullptr);
}

uint64_t VulkanCore::completedValue() const {
    uint64_t value = 0;
    VkResult r = vkGetSemaphoreCounterValue(device, timeline, &value);
    if (r != VK_SUCCESS) engineFatal(std::string("The Vulkan device was lost: ") + vulkanResultName(r),
                                     EngineLog::Category::vulkan);
    return value;
}

void VulkanCore::waitFor(uint64_t value) const {
    VkSemaphoreWaitInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
    info.semaphoreCount = 1;
    info.pSemaphores = &timeline;
    info.pValues = &value;
    VkResult r = vkWaitSemaphores(device, &info, UINT64_MAX);
    if (r != VK_SUCCESS) engineFatal(std::string("The Vulkan device was lost: ") + vulkanResultName(r),
                                     EngineLog::Category::vulkan);
}

void VulkanCore::retire(std::function<void()> destroy) {
    if (frameOpen) {
        frameRetired.push_back(std::move(destroy));
        return;
    }
    if (completedValue() + 1 >= nextValue) {
        // Everything submitted has completed: nothing can still use it.
        destroy();
        return;
    }
    retired.push_back({nextValue - 1, std::move(destroy)});
}

void VulkanCore::retireAfter(uint64_t value, std::function<void()> destroy) {
    retired.push_back({value, std::move(destroy)});
}

void VulkanCore::endFrameRetirement(uint64_t value) {
    frameOpen = false;
    for (auto& d : frameRetired) retired.push_back({value, std::move(d)});
    frameRetired.clear();
}

void VulkanCore::collect() {
    if (retired.empty()) return;
    uint64_t done = completedValue();
    // Values are not strictly ordered (one-shot uploads interleave), so scan.
    // The due ones leave the list before any runs: a destruction may retire
    // more (an object holding others), and adding to the list would move
    // what a running scan points at.
    for (Retired& r : retired)
        if (r.value <= done) collecting.push_back(std::move(r.destroy));
    if (collecting.empty()) return;
    std::erase_if(retired, [done](const Retired& r) { return r.value <= done; });
    for (std::function<void()>& destroy : collecting) destroy();
    collecting.clear();
}

void VulkanCore::collectAll() {
    vkDeviceWaitIdle(device);
    while (!retired.empty()) {
        auto destroy = std::move(retired.front().destroy);
        retired.pop_front();
        destroy();
    }
}

uint32_t VulkanCore::memoryType(uint32_t bits, VkMemoryPropertyFlags wanted, VkMemoryPropertyFlags fallback) const {
    for (VkMemoryPropertyFlags flags : {wanted, fallback})
        for (uint32_t i = 0; i < memory.memoryTypeCount; ++i)
            if ((bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & flags) == flags) return i;
    return UINT32_MAX;
}

uint64_t VulkanCore::submit(VkCommandBuffer commandBuffer, VkSemaphore wait, VkSemaphore signal, VkFence fence) {
    uint64_t value = nextValue;
    VkSemaphoreSubmitInfo waitInfo{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
    waitInfo.semaphore = wait;
    waitInfo.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    VkSemaphoreSubmitInfo signals[2]{};
    signals[0].sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
    signals[0].semaphore = timeline;
    signals[0].value = value;
    signals[0].stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    signals[1].sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
    signals[1].semaphore = signal;
    signals[1].stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    VkCommandBufferSubmitInfo cbInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
    cbInfo.commandBuffer = commandBuffer;
    VkSubmitInfo2 info{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
    info.waitSemaphoreInfoCount = wait ? 1 : 0;
    info.pWaitSemaphoreInfos = &waitInfo;
    info.commandBufferInfoCount = 1;
    info.pCommandBufferInfos = &cbInfo;
    info.signalSemaphoreInfoCount = signal ? 2 : 1;
    info.pSignalSemaphoreInfos = signals;
    VkResult r = vkQueueSubmit2(queue, 1, &info, fence);
    if (r != VK_SUCCESS) {
        EngineLog::log(EngineLog::Level::error, EngineLog::Category::vulkan,
                       std::string("vkQueueSubmit2 failed: ") + vulkanResultName(r));
        return 0;
    }
    nextValue += 1;
    return value;
}

VkCommandBuffer VulkanCore::beginOneShot() {
    if (!oneShotPool) {
        VkCommandPoolCreateInfo info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
        info.queueFamilyIndex = queueFamily;
        if (vkCreateCommandPool(device, &info, nullptr, &oneShotPool) != VK_SUCCESS) return VK_NULL_HANDLE;
        objects.made(VulkanObjectKind::commandPool);
    }
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.commandPool = oneShotPool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    if (vkAllocateCommandBuffers(device, &alloc, &cb) != VK_SUCCESS) return VK_NULL_HANDLE;
    objects.made(VulkanObjectKind::commandBuffer);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &begin);
    fullBarrier(cb);
    return cb;
}

uint64_t VulkanCore::submitOneShot(VkCommandBuffer cb) {
    fullBarrier(cb);
    vkEndCommandBuffer(cb);
    uint64_t value = submit(cb);
    VkDevice d = device;
    VkCommandPool pool = oneShotPool;
    VulkanObjectCounts* counts = &objects;
    auto free = [d, pool, cb, counts] {
        vkFreeCommandBuffers(d, pool, 1, &cb);
        counts->destroyed(VulkanObjectKind::commandBuffer);
    };
    if (value == 0) {
        vkQueueWaitIdle(queue);
        free();
    } else {
        retireAfter(value, free);
    }
    return value;
}

const char* vulkanResultName(VkResult result) {
    switch (result) {
    case VK_SUCCESS: return "VK_SUCCESS";
    case VK_NOT_READY: return "VK_NOT_READY";
    case VK_TIMEOUT: return "VK_TIMEOUT";
    case VK_SUBOPTIMAL_KHR: return "VK_SUBOPTIMAL_KHR";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_FORMAT_NOT_SUPPORTED: return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    case VK_ERROR_OUT_OF_POOL_MEMORY: return "VK_ERROR_OUT_OF_POOL_MEMORY";
    case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR: return "VK_ERROR_OUT_OF_DATE_KHR";
    default: return "VkResult error";
    }
}

void fullBarrier(VkCommandBuffer cb) {
    VkMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_2_HOST_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT | VK_ACCESS_2_HOST_READ_BIT;
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.memoryBarrierCount = 1;
    dep.pMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(cb, &dep);
}

void imageBarrier(VkCommandBuffer cb, VkImage image, VkImageAspectFlags aspect, VkImageLayout from,
                  VkImageLayout to) {
    VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.imageMemoryBarrierCount = 1;
    dep.pImageMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(cb, &dep);
}

} // namespace quarn

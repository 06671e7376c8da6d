/*
 * Implements the render device on Vulkan 1.3 with dynamic rendering and a single queue. The
 * constructor builds the device, the per-frame slots and the built-in pipelines. Each frame takes
 * the next slot in rotation: beginFrame waits for the slot's earlier work and recycles its pools,
 * passes and copies are recorded between full barriers, and endFrame submits, presents and hands
 * over readbacks. The window image is acquired late, which splits a frame into offscreen work and
 * window work. Everything shares the open frame, the current pass and the core, whose timeline
 * values tell when the GPU is done with something.
 */
#include "EngineBackends/VulkanRenderDevice.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineGraphics/CheckedMath.h"
#include "EngineGraphics/TextureRegion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quarn {

namespace {

std::string sizeText(int64_t w, int64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// Runs inside the Vulkan call that raised the message. VK_FALSE lets that call go on; VK_TRUE
// would make it fail. The core pointer comes from pUserData in createDevice, and a handler set
// there takes the message in place of the log.
VKAPI_ATTR VkBool32 VKAPI_CALL onValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                                   VkDebugUtilsMessageTypeFlagsEXT,
                                                   const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
    auto* core = static_cast<VulkanCore*>(user);
    std::string text = data && data->pMessage ? data->pMessage : "(no message)";
    if (core && core->validationHandler)
        core->validationHandler(text);
    else
        EngineLog::log(EngineLog::Level::error, EngineLog::Category::vulkan, "Vulkan validation: " + text);
    return VK_FALSE;
}

// The three feature structs chained through pNext, used both to query a GPU and to request
// features at device creation. The chain points at this object's own members, so a copy would
// still point into the object it came from; hence no copying.
struct Features {
    VkPhysicalDeviceFeatures2 base{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    Features() {
        base.pNext = &v12;
        v12.pNext = &v13;
    }
    Features(const Features&) = delete;
    // createDevice turns these on without asking again. The code leans on them for passes without
    // render pass objects, vkCmdWriteTimestamp2 and vkQueueSubmit2, the timeline semaphore, and
    // resetting queries from the CPU.
    bool meetsRequirements() const {
        return v13.dynamicRendering && v13.synchronization2 && v13.maintenance4 && v12.timelineSemaphore &&
               v12.hostQueryReset;
    }
};

int deviceRank(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 1;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 3;
    default: return 4;
    }
}

/// The first queue family with graphics and compute that can present, if any.
std::optional<uint32_t> queueFamily(VkPhysicalDevice physical, const VulkanPresenter* presenter) {
    // Passes and dispatches share one queue, so a family has to offer both. Without a presenter,
    // as in the static queries, the first such family will do.
    uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, families.data());
    for (uint32_t i = 0; i < count; ++i) {
        bool fits = (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && (families[i].queueFlags & VK_QUEUE_COMPUTE_BIT);
        if (fits && (!presenter || presenter->canPresent(physical, i))) return i;
    }
    return std::nullopt;
}

// Filters first and ranks second: a discrete GPU without Vulkan 1.3, a required feature or a
// fitting queue family loses to an integrated one that has them. Between equal ranks the first in
// Vulkan's order stays, because the comparison is strict. Empty when nothing fits.
std::optional<VkPhysicalDevice> choosePhysical(VkInstance instance, const VulkanPresenter* presenter) {
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    std::optional<VkPhysicalDevice> best;
    int bestRank = 99;
    for (VkPhysicalDevice d : devices) {
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(d, &p);
        if (p.apiVersion < VK_API_VERSION_1_3) continue;
        Features f;
        vkGetPhysicalDeviceFeatures2(d, &f.base);
        if (!f.meetsRequirements() || !queueFamily(d, presenter)) continue;
        if (deviceRank(p.deviceType) < bestRank) {
            best = d;
            bestRank = deviceRank(p.deviceType);
        }
    }
    return best;
}

// Returns null on failure and leaves the message to the caller. The name pointers borrow from
// extensions, which has to stay unchanged until vkCreateInstance returns. The layer pointer is set
// either way; the count of 0 or 1 decides whether it is read.
VkInstance makeInstance(const std::vector<std::string>& extensions, bool validation) {
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "Quarn";
    app.pEngineName = "Quarn";
    app.apiVersion = VK_API_VERSION_1_3;
    std::vector<const char*> names;
    for (const auto& e : extensions) names.push_back(e.c_str());
    const char* layer = "VK_LAYER_KHRONOS_validation";
    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = static_cast<uint32_t>(names.size());
    info.ppEnabledExtensionNames = names.data();
    info.enabledLayerCount = validation ? 1 : 0;
    info.ppEnabledLayerNames = &layer;
    VkInstance instance = VK_NULL_HANDLE;
    if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) return VK_NULL_HANDLE;
    return instance;
}

VkFormat sampledFormat(TextureFormat f) {
    switch (f) {
    case TextureFormat::rgba8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
    case TextureFormat::rgba8Srgb: return VK_FORMAT_R8G8B8A8_SRGB;
    case TextureFormat::rgba16Float: return VK_FORMAT_R16G16B16A16_SFLOAT;
    case TextureFormat::bc7Unorm: return VK_FORMAT_BC7_UNORM_BLOCK;
    case TextureFormat::bc7Srgb: return VK_FORMAT_BC7_SRGB_BLOCK;
    case TextureFormat::astc4x4Unorm: return VK_FORMAT_ASTC_4x4_UNORM_BLOCK;
    case TextureFormat::astc4x4Srgb: return VK_FORMAT_ASTC_4x4_SRGB_BLOCK;
    case TextureFormat::bc5Unorm: return VK_FORMAT_BC5_UNORM_BLOCK;
    case TextureFormat::astc4x4RG: return VK_FORMAT_ASTC_4x4_UNORM_BLOCK;
    case TextureFormat::bc6hUfloat: return VK_FORMAT_BC6H_UFLOAT_BLOCK;
    case TextureFormat::astc4x4HDR: return VK_FORMAT_ASTC_4x4_SFLOAT_BLOCK;
    default: return VK_FORMAT_UNDEFINED;
    }
}

VkFormat storageFormat(TextureFormat f) {
    switch (f) {
    case TextureFormat::rgba8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
    case TextureFormat::rgba16Float: return VK_FORMAT_R16G16B16A16_SFLOAT;
    case TextureFormat::r8Unorm: return VK_FORMAT_R8_UNORM;
    case TextureFormat::r16Float: return VK_FORMAT_R16_SFLOAT;
    case TextureFormat::rg16Float: return VK_FORMAT_R16G16_SFLOAT;
    case TextureFormat::r32Float: return VK_FORMAT_R32_SFLOAT;
    default: return VK_FORMAT_UNDEFINED;
    }
}

/// Whether a SPIR-V module declares an entry point "main" of the execution model.
bool definesMain(const std::vector<uint8_t>& bytes, uint32_t model) {
    // A module is a stream of 32-bit words behind a header of five, so it has at least 20 bytes
    // and a length that is a multiple of 4.
    if (bytes.size() % 4 != 0 || bytes.size() < 20) return false;
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    if (words[0] != 0x07230203) return false;
    for (size_t i = 5; i < words.size();) {
        // The high half of an instruction's first word is its length in words, the low half its
        // opcode: 0x0005000F is opcode 15, five words long. A length of 0 would loop forever and
        // one past the end would read outside the module, so both end the search.
        uint32_t count = words[i] >> 16, op = words[i] & 0xFFFF;
        if (count == 0 || i + count > words.size()) return false;
        if (op == 15 && count >= 4 && words[i + 1] == model) {
            // The name follows the execution model and the function id. With a count of 5 there
            // are at most (5 - 3) * 4 = 8 bytes for it; strnlen keeps an unterminated name from
            // running on past them.
            const char* name = reinterpret_cast<const char*>(&words[i + 3]);
            size_t room = (count - 3) * 4;
            if (strnlen(name, room) < room && std::string(name) == "main") return true;
        }
        i += count;
    }
    return false;
}

// Rebuilds the value from the sign, 5 exponent bits and 10 mantissa bits. 0x3C00 has exponent 15
// and mantissa 0, which gives 1024 * 2^(15 - 25) = 1. Exponent 0 holds the subnormals, which lack
// the implicit bit 0x400; exponent 31 holds infinity and NaN.
float halfToFloat(uint16_t h) {
    uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    float value;
    if (exponent == 0)
        value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? NAN : INFINITY;
    else
        value = std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
    return sign ? -value : value;
}

uint8_t linearToSRGB8(float linear) {
    // A negated test, so that NaN lands here too and becomes 0.
    if (!(linear > 0)) return 0;
    if (linear >= 1) return 255;
    // The sRGB curve, straight near black and a power above it. Linear 0.5 gives about 0.735,
    // stored as 188.
    float s = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
    return static_cast<uint8_t>(std::lround(s * 255.0f));
}

/// RGBA8 pixels from a tightly packed readback in `format`.
Image imageFrom(const uint8_t* bytes, int64_t w, int64_t h, VkFormat format) {
    // bytes has to hold w * h pixels of bytesPerPixel(format) each, without row padding, which is
    // how copyImage in endFrame lays them out.
    size_t n = size_t(w * h);
    switch (format) {
    case VK_FORMAT_B8G8R8A8_SRGB:
    case VK_FORMAT_B8G8R8A8_UNORM: return Image(w, h, std::span<const uint8_t>(bytes, n * 4), w * 4);
    case VK_FORMAT_R16G16B16A16_SFLOAT: {
        // Half floats are linear light: encode colour as sRGB like the 8-bit targets hold it.
        std::vector<uint8_t> px(n * 4);
        // Walks single channels, not pixels: indices 3, 7, 11 and so on are alpha, which is
        // clamped and scaled without the sRGB curve. NaN is replaced first, since clamp doesn't
        // catch it.
        for (size_t i = 0; i < n * 4; ++i) {
            uint16_t bits;
            std::memcpy(&bits, bytes + i * 2, 2);
            float v = halfToFloat(bits);
            px[i] = (i % 4 == 3) ? uint8_t(std::lround(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * 255))
                                 : linearToSRGB8(v);
        }
        return Image(w, h, std::move(px));
    }
    default: return Image(w, h, std::vector<uint8_t>(bytes, bytes + n * 4));
    }
}

// Sizes the readback buffers. Anything but half float is taken for a 4-byte format, so a target
// format of another size needs a case here and in imageFrom.
int64_t bytesPerPixel(VkFormat format) { return format == VK_FORMAT_R16G16B16A16_SFLOAT ? 8 : 4; }

} // namespace

// MARK: - Creation

std::optional<std::string> VulkanRenderDevice::unavailableReason() {
    // Uses a throwaway instance without a presenter, so this can answer before a window exists.
    // The constructor may still refuse a GPU that passes here, for want of a queue family that can
    // present or of independentBlend.
    VkInstance instance = makeInstance({}, false);
    if (!instance) return std::string("No Vulkan device available");
    auto physical = choosePhysical(instance, nullptr);
    vkDestroyInstance(instance, nullptr);
    if (!physical) return std::string("No Vulkan device available");
    return std::nullopt;
}

bool VulkanRenderDevice::preferredDeviceRunsOnCPU() {
    VkInstance instance = makeInstance({}, false);
    if (!instance) return false;
    bool cpu = false;
    if (auto physical = choosePhysical(instance, nullptr)) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(*physical, &properties);
        cpu = properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    }
    vkDestroyInstance(instance, nullptr);
    return cpu;
}

std::optional<int64_t> VulkanRenderDevice::preferredDeviceMemory() {
    VkInstance instance = makeInstance({}, false);
    if (!instance) return std::nullopt;
    std::optional<int64_t> largest;
    if (auto physical = choosePhysical(instance, nullptr)) {
        VkPhysicalDeviceMemoryProperties memory;
        vkGetPhysicalDeviceMemoryProperties(*physical, &memory);
        // Takes the largest device-local heap, not the sum: heaps of 8 GiB and 256 MiB give 8 GiB.
        // A heap above INT64_MAX is capped so that the signed result can't turn negative. Without
        // a usable heap the result stays empty.
        for (uint32_t i = 0; i < memory.memoryHeapCount && i < VK_MAX_MEMORY_HEAPS; ++i) {
            const VkMemoryHeap& heap = memory.memoryHeaps[i];
            if (!(heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) || heap.size == 0) continue;
            int64_t size = heap.size > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(heap.size);
            largest = std::max(largest.value_or(0), size);
        }
    }
    vkDestroyInstance(instance, nullptr);
    return largest;
}

VulkanRenderDevice::VulkanRenderDevice(std::shared_ptr<VulkanPresenter> presenter, const VulkanDeviceOptions& options)
    : core(std::make_shared<VulkanCore>()), presenter(std::move(presenter)) {
    assertMainThread("VulkanRenderDevice.init");
    // A constructor that throws doesn't reach the destructor, so the catch calls shutdown itself.
    // The order of the steps matters: the slots need the device and its queue family, and the
    // built-ins need the screen format, sample count and pipeline layouts that createDevice
    // settles.
    try {
        createDevice(options);
        createSlots();
        createBuiltIns();
    } catch (...) {
        shutdown();
        throw;
    }
}

VulkanRenderDevice::~VulkanRenderDevice() { shutdown(); }

void VulkanRenderDevice::createDevice(const VulkanDeviceOptions& options) {
    core->validationHandler = options.validationHandler;
    std::vector<std::string> extensions = presenter->instanceExtensions();
    if (options.validation) {
        uint32_t count = 0;
        vkEnumerateInstanceLayerProperties(&count, nullptr);
        std::vector<VkLayerProperties> layers(count);
        vkEnumerateInstanceLayerProperties(&count, layers.data());
        bool found = std::any_of(layers.begin(), layers.end(), [](const VkLayerProperties& l) {
            return std::string(l.layerName) == "VK_LAYER_KHRONOS_validation";
        });
        // Checked up front, because instance creation would fail without the layer and the message
        // below would then blame the device.
        if (!found) throw GraphicsError("The Vulkan validation layer is not installed");
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    }
    core->instance = makeInstance(extensions, options.validation);
    if (!core->instance) throw GraphicsError("No Vulkan device available");
    if (options.validation) {
        // An extension function, so its address has to be asked for at run time. With a null
        // address there is no messenger, but the layer still runs.
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(core->instance, "vkCreateDebugUtilsMessengerEXT"));
        VkDebugUtilsMessengerCreateInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
        info.messageSeverity =
            VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
        info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                           VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT;
        info.pfnUserCallback = onValidationMessage;
        info.pUserData = core.get();
        if (create) create(core->instance, &info, nullptr, &core->messenger);
    }
    // Has to come before choosePhysical, which asks the presenter whether a queue family can
    // present; a window presenter needs its surface to answer.
    presenter->attachInstance(core->instance);
    auto physical = choosePhysical(core->instance, presenter.get());
    if (!physical) throw GraphicsError("No Vulkan device available");
    core->physical = *physical;
    // Dereferenced without a check: choosePhysical took this GPU because the same call with the
    // same presenter found a family.
    core->queueFamily = *queueFamily(core->physical, presenter.get());
    vkGetPhysicalDeviceProperties(core->physical, &core->properties);
    vkGetPhysicalDeviceMemoryProperties(core->physical, &core->memory);
    {
        uint32_t count = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(core->physical, &count, nullptr);
        std::vector<VkQueueFamilyProperties> families(count);
        vkGetPhysicalDeviceQueueFamilyProperties(core->physical, &count, families.data());
        // Differs by queue family, so it is read for the chosen one. 0 means that the queue can't
        // write timestamps, and turns timing off below.
        core->timestampValidBits = families[core->queueFamily].timestampValidBits;
    }

    // Two chains: what the GPU has and what is asked for. Required features are set outright, as
    // choosePhysical has checked them. The compression features are passed on as found and
    // remembered in the core, where supports(TextureFormat) reads them.
    Features available;
    vkGetPhysicalDeviceFeatures2(core->physical, &available.base);
    Features enabled;
    enabled.v13.dynamicRendering = VK_TRUE;
    enabled.v13.synchronization2 = VK_TRUE;
    enabled.v13.maintenance4 = VK_TRUE;
    enabled.v12.timelineSemaphore = VK_TRUE;
    enabled.v12.hostQueryReset = VK_TRUE;
    enabled.base.features.textureCompressionBC = available.base.features.textureCompressionBC;
    enabled.base.features.textureCompressionASTC_LDR = available.base.features.textureCompressionASTC_LDR;
    enabled.v13.textureCompressionASTC_HDR = available.v13.textureCompressionASTC_HDR;
    enabled.base.features.occlusionQueryPrecise = VK_FALSE;
    // Temporal scene passes add a motion attachment whose write mask and
    // blending differ from the colour attachment's.
    if (!available.base.features.independentBlend)
        throw GraphicsError(std::string("The Vulkan device ") + core->properties.deviceName +
                            " cannot blend its colour attachments independently (independentBlend), "
                            "which scene passes with motion vectors need");
    enabled.base.features.independentBlend = VK_TRUE;
    core->textureCompressionBC = available.base.features.textureCompressionBC;
    core->textureCompressionASTC = available.base.features.textureCompressionASTC_LDR;
    core->textureCompressionASTCHDR = available.v13.textureCompressionASTC_HDR;

    float priority = 1;
    VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue.queueFamilyIndex = core->queueFamily;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    std::vector<const char*> deviceExtensions;
    if (presenter->usesSwapchain()) deviceExtensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    info.pNext = &enabled.base;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    info.enabledExtensionCount = static_cast<uint32_t>(deviceExtensions.size());
    info.ppEnabledExtensionNames = deviceExtensions.data();
    if (vkCreateDevice(core->physical, &info, nullptr, &core->device) != VK_SUCCESS)
        throw GraphicsError("Failed to create Vulkan device");
    vkGetDeviceQueue(core->device, core->queueFamily, 0, &core->queue);

    // One timeline semaphore serves the whole device. Submissions return values on it, and
    // readbacks, retired objects and waitSlot compare against those values to learn how far the
    // GPU has come.
    VkSemaphoreTypeCreateInfo type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
    type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
    VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    semaphore.pNext = &type;
    if (vkCreateSemaphore(core->device, &semaphore, nullptr, &core->timeline) != VK_SUCCESS)
        throw GraphicsError("Failed to create Vulkan device");
    core->objects.made(VulkanObjectKind::semaphore);

    const VkPhysicalDeviceLimits& limits = core->properties.limits;
    // The colour and depth attachments of a pass share one sample count, so only counts that both
    // support qualify. Each count's flag has the count's own value, so n is its own mask. A
    // request for 4 with support for 1, 2 and 4 skips 8 and takes 4; a request of 0 matches
    // nothing and keeps 1.
    VkSampleCountFlags counts = limits.framebufferColorSampleCounts & limits.framebufferDepthSampleCounts;
    sampleCount_ = 1;
    for (int64_t n : {8, 4, 2, 1})
        if (n <= options.sampleCount && (counts & VkSampleCountFlags(n))) {
            sampleCount_ = n;
            break;
        }
    maxTextureSize_ = limits.maxImageDimension2D;
    // Rounds the limit down to one of these steps: 20000 becomes 16384. A limit below 8192, such
    // as 4096, is kept as it is.
    for (int64_t n : {32768, 16384, 8192})
        if (n <= int64_t(limits.maxImageDimension2D)) {
            maxTextureSize_ = n;
            break;
        }
    timestamps = core->timestampValidBits > 0 && limits.timestampPeriod > 0;

    // A window presenter picks its surface format in attachDevice, so format() is final only
    // afterwards. Screen targets, pipelines and pass formats all take screenFormat_ and have to
    // agree with the presented images.
    presenter->attachDevice(core);
    screenFormat_ = presenter->format();

    // A read beyond the U or V edge gets depth 1 from the white border. With LESS_OR_EQUAL a
    // reference up to 1 passes against it, so what lies outside a shadow map counts as lit.
    VkSamplerCreateInfo compare{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    compare.magFilter = compare.minFilter = VK_FILTER_LINEAR;
    compare.addressModeU = compare.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    compare.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    compare.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    compare.compareEnable = VK_TRUE;
    compare.compareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
    // minLod stays 0 and the mipmap mode is nearest, so a level of at most 0.25 rounds to 0: only
    // the base level is read, while minification and magnification can still be told apart.
    compare.maxLod = 0.25f;
    if (vkCreateSampler(core->device, &compare, nullptr, &comparisonSampler) != VK_SUCCESS)
        throw GraphicsError("Failed to create comparison sampler");
    core->objects.made(VulkanObjectKind::sampler);
    VkSamplerCreateInfo linear{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    linear.magFilter = linear.minFilter = VK_FILTER_LINEAR;
    linear.addressModeU = linear.addressModeV = linear.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    linear.maxLod = 0.25f;
    if (vkCreateSampler(core->device, &linear, nullptr, &linearSampler) != VK_SUCCESS)
        throw GraphicsError("Failed to create linear sampler");
    core->objects.made(VulkanObjectKind::sampler);

    // One layout for every pipeline (Shaders/bindings.glsl).
    auto makeSetLayout = [&](VkShaderStageFlags stages, bool storageImages) {
        std::vector<VkDescriptorSetLayoutBinding> bindings;
        // Adds count bindings from first on. The ranges are 2-7 and 15 for uniform buffers, 20-27
        // for storage buffers, 32-39 for sampled images, 40-47 for storage images, 48-55 for
        // samplers and 56-63 for texel buffers. createBuiltIns fills the same numbers and
        // allocateSet sizes its pools by them, so the three have to change together.
        auto add = [&](uint32_t first, uint32_t count, VkDescriptorType type) {
            for (uint32_t b = first; b < first + count; ++b) bindings.push_back({b, type, 1, stages, nullptr});
        };
        add(2, 6, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
        add(15, 1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
        add(20, 8, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
        add(32, 8, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
        if (storageImages) add(40, 8, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
        add(48, 8, VK_DESCRIPTOR_TYPE_SAMPLER);
        add(56, 8, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER);
        VkDescriptorSetLayoutCreateInfo li{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        li.bindingCount = static_cast<uint32_t>(bindings.size());
        li.pBindings = bindings.data();
        VkDescriptorSetLayout layout = VK_NULL_HANDLE;
        if (vkCreateDescriptorSetLayout(core->device, &li, nullptr, &layout) != VK_SUCCESS)
            throw GraphicsError("Failed to create Vulkan device");
        core->objects.made(VulkanObjectKind::descriptorSetLayout);
        return layout;
    };
    layouts.vertexSet = makeSetLayout(VK_SHADER_STAGE_VERTEX_BIT, false);
    layouts.fragmentSet = makeSetLayout(VK_SHADER_STAGE_FRAGMENT_BIT, false);
    layouts.computeSet = makeSetLayout(VK_SHADER_STAGE_COMPUTE_BIT, true);
    auto makeLayout = [&](std::vector<VkDescriptorSetLayout> sets, VkShaderStageFlags push) {
        VkPushConstantRange range{push, 0, uint32_t(RenderLimits::maxPushConstantSize)};
        VkPipelineLayoutCreateInfo li{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        li.setLayoutCount = static_cast<uint32_t>(sets.size());
        li.pSetLayouts = sets.data();
        li.pushConstantRangeCount = 1;
        li.pPushConstantRanges = &range;
        VkPipelineLayout layout = VK_NULL_HANDLE;
        if (vkCreatePipelineLayout(core->device, &li, nullptr, &layout) != VK_SUCCESS)
            throw GraphicsError("Failed to create Vulkan device");
        core->objects.made(VulkanObjectKind::pipelineLayout);
        return layout;
    };
    // The order gives the set numbers: vertex bindings are set 0 and fragment bindings set 1,
    // while compute has its one set at 0. Shaders have to be compiled to match.
    layouts.render = makeLayout({layouts.vertexSet, layouts.fragmentSet},
                                VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT);
    layouts.compute = makeLayout({layouts.computeSet}, VK_SHADER_STAGE_COMPUTE_BIT);
}

void VulkanRenderDevice::createSlots() {
    // Each object counts as it is made: shutdown destroys, and uncounts, what
    // a slot cut short by a failure had.
    auto made = [&](VkResult result, VulkanObjectKind kind, int64_t n = 1) {
        if (result != VK_SUCCESS) throw GraphicsError("Failed to create Vulkan command queue");
        core->objects.made(kind, n);
    };
    for (Slot& slot : slots) {
        VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        // Starts signalled, so the first waitSlot on a slot that has submitted nothing returns at
        // once.
        fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
        VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        pool.queueFamilyIndex = core->queueFamily;
        VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        made(vkCreateFence(core->device, &fence, nullptr, &slot.fence), VulkanObjectKind::fence);
        made(vkCreateCommandPool(core->device, &pool, nullptr, &slot.pool), VulkanObjectKind::commandPool);
        made(vkCreateSemaphore(core->device, &semaphore, nullptr, &slot.acquired), VulkanObjectKind::semaphore);
        VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        alloc.commandPool = slot.pool;
        alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        // Buffer 0 takes the frame up to the window image, buffer 1 what comes after
        // acquireWindowTarget. submitEarly adds further buffers when it needs them.
        alloc.commandBufferCount = 2;
        made(vkAllocateCommandBuffers(core->device, &alloc, slot.commandBuffers.data()),
             VulkanObjectKind::commandBuffer, 2);
        std::shared_ptr<VulkanCore> c = core;
        // Gives the ring a buffer together with its mapped address. A failure thrown here during
        // an upload is caught in ringUpload, which ends the program.
        slot.ring = std::make_unique<Ring>([c](int64_t size) {
            auto buffer = VulkanBuffer::make(c, size);
            if (!buffer) throw GraphicsError("Failed to allocate " + std::to_string(size) + " bytes of transient memory");
            return std::pair<std::shared_ptr<VulkanBuffer>, uint8_t*>(buffer, buffer->mapped());
        });
        VkQueryPoolCreateInfo occlusion{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
        occlusion.queryType = VK_QUERY_TYPE_OCCLUSION;
        occlusion.queryCount = uint32_t(OcclusionQueryBatch::capacity);
        if (vkCreateQueryPool(core->device, &occlusion, nullptr, &slot.occlusion) != VK_SUCCESS)
            throw GraphicsError("Failed to allocate the occlusion query buffer");
        core->objects.made(VulkanObjectKind::queryPool);
        // A new query has no defined state until it is reset. hostQueryReset allows this from the
        // CPU, without a command buffer.
        vkResetQueryPool(core->device, slot.occlusion, 0, occlusion.queryCount);
        if (timestamps) {
            VkQueryPoolCreateInfo ts{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
            ts.queryType = VK_QUERY_TYPE_TIMESTAMP;
            ts.queryCount = timestampQueries;
            if (vkCreateQueryPool(core->device, &ts, nullptr, &slot.timestamps) != VK_SUCCESS) {
                // Frames can do without timing, so a failure here isn't an error: timing goes off
                // for the whole device, and beginTiming checks the flag before it touches a pool.
                // The occlusion pool above is required and throws.
                timestamps = false;
            } else {
                core->objects.made(VulkanObjectKind::queryPool);
                vkResetQueryPool(core->device, slot.timestamps, 0, ts.queryCount);
            }
        }
    }
}

VkShaderModule VulkanRenderDevice::shaderModule(const std::vector<uint8_t>& spirv) {
    // Rounds up to whole words and leaves the padding zero, as codeSize has to be a multiple of 4:
    // 21 bytes become 6 words. The caller owns the module and has to destroy and uncount it, or
    // hand it to a pipeline object.
    std::vector<uint32_t> words((spirv.size() + 3) / 4);
    std::memcpy(words.data(), spirv.data(), spirv.size());
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = words.size() * 4;
    info.pCode = words.data();
    VkShaderModule module = VK_NULL_HANDLE;
    VkResult r = vkCreateShaderModule(core->device, &info, nullptr, &module);
    if (r != VK_SUCCESS) throw GraphicsError(std::string("Vulkan refused the shader module: ") + vulkanResultName(r));
    core->objects.made(VulkanObjectKind::shaderModule);
    return module;
}

void VulkanRenderDevice::createBuiltIns() {
    // The set layouts carry no partially bound flag, so a descriptor that a shader uses has to be
    // valid even where a pass bound nothing. This buffer and this texture fill those places
    // through renderDefaults and computeDefaults.
    placeholderBuffer = VulkanBuffer::make(core, 256);
    VulkanTexture::Spec spec;
    spec.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT;
    placeholderTexture = VulkanTexture::make(core, spec, TextureFormat::rgba8Unorm);
    if (!placeholderBuffer || !placeholderTexture) throw GraphicsError("Failed to create Vulkan device");
    auto fill = [&](VulkanDescriptorTable& table, bool storageImages) {
        auto buffer = [&](VkDescriptorType type) {
            VulkanDescriptorTable::Entry e;
            e.type = type;
            e.buffer = placeholderBuffer->buffer();
            e.range = 256;
            return e;
        };
        auto image = [&](VkDescriptorType type) {
            VulkanDescriptorTable::Entry e;
            e.type = type;
            e.view = placeholderTexture->view();
            return e;
        };
        // These loops mirror the binding ranges in createDevice: a binding that a layout has but
        // the table lacks would be left without a valid descriptor.
        for (uint32_t b = 2; b < 8; ++b) table.entries[b] = buffer(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
        table.entries[15] = buffer(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
        for (uint32_t b = 20; b < 28; ++b) table.entries[b] = buffer(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
        for (uint32_t b = 32; b < 40; ++b) table.entries[b] = image(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
        if (storageImages)
            for (uint32_t b = 40; b < 48; ++b) table.entries[b] = image(VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
        for (uint32_t b = 48; b < 56; ++b) {
            table.entries[b].type = VK_DESCRIPTOR_TYPE_SAMPLER;
            table.entries[b].sampler = linearSampler;
        }
        for (uint32_t b = 56; b < 64; ++b) {
            table.entries[b].type = VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
            table.entries[b].texels = placeholderBuffer->texelView(0);
        }
        table.dirty = true;
    };
    fill(renderDefaults, false);
    fill(computeDefaults, true);

    // Drawn with three vertices and no vertex buffer in beginWindowPass. Culling and depth are
    // off, so neither winding nor the depth buffer can drop the triangle.
    PipelineDescriptor blit(ShaderSource::load("blit", ResourceBundle::engineResources(), "Shaders"),
                            VertexLayout::none());
    blit.cullMode = CullMode::none;
    blit.depthTest = false;
    blit.depthWrite = false;
    blitPipeline = std::static_pointer_cast<VulkanPipeline>(makePipeline(blit));

    PipelineDescriptor rcas(ShaderSource::load("fsr_rcas", ResourceBundle::engineResources(), "Shaders"),
                            VertexLayout::none());
    rcas.cullMode = CullMode::none;
    rcas.depthTest = false;
    rcas.depthWrite = false;
    windowRcasPipeline = std::static_pointer_cast<VulkanPipeline>(makePipeline(rcas));
    // The pass is built on the backend and the backend on this device, so shutdown takes them down
    // in reverse.
    upscaleBackend = std::make_unique<DeviceUpscaleBackend>(*this);
    upscalePass = std::make_unique<UpscalePass>(*upscaleBackend);
}

std::string VulkanRenderDevice::deviceName() const { return core->properties.deviceName; }

std::vector<std::pair<std::string_view, int64_t>> VulkanRenderDevice::liveObjectCounts() const {
    std::vector<std::pair<std::string_view, int64_t>> counts;
    counts.reserve(vulkanObjectKindCount);
    for (size_t i = 0; i < vulkanObjectKindCount; ++i) {
        auto kind = VulkanObjectKind(i);
        counts.emplace_back(name(kind), core->objects.live(kind));
    }
    return counts;
}

bool VulkanRenderDevice::supports(const Upscaler& upscaler) const {
    switch (upscaler.kind) {
    case Upscaler::Kind::fsr1:
    case Upscaler::Kind::taau:
    case Upscaler::Kind::bilinear: return true;
    case Upscaler::Kind::fsr3:
        // FSR 3 needs each of these formats as a storage image, and one missing is enough to
        // refuse it. Vulkan doesn't guarantee storage support for all of them, so the GPU is
        // asked.
        for (TextureFormat f : {TextureFormat::rgba8Unorm, TextureFormat::rgba16Float, TextureFormat::r8Unorm,
                                TextureFormat::r16Float, TextureFormat::rg16Float, TextureFormat::r32Float}) {
            VkFormatProperties p{};
            vkGetPhysicalDeviceFormatProperties(core->physical, storageFormat(f), &p);
            if (!(p.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT)) return false;
        }
        return true;
    // upscalePass is null until createBuiltIns reaches its end, and again after shutdown; the
    // answer is then no.
    case Upscaler::Kind::metalFXSpatial: return upscalePass && upscalePass->platformScalers().supportsSpatial();
    case Upscaler::Kind::metalFXTemporal: return upscalePass && upscalePass->platformScalers().supportsTemporal();
    }
    return false;
}

// Block-compressed formats need two yeses: the feature enabled at device creation, then sampling
// support for the format itself. Formats outside the list are answered with true without asking
// the GPU.
bool VulkanRenderDevice::supports(TextureFormat format) const {
    bool feature = true;
    switch (format) {
    case TextureFormat::bc7Unorm:
    case TextureFormat::bc7Srgb:
    case TextureFormat::bc5Unorm:
    case TextureFormat::bc6hUfloat: feature = core->textureCompressionBC; break;
    case TextureFormat::astc4x4Unorm:
    case TextureFormat::astc4x4Srgb:
    case TextureFormat::astc4x4RG: feature = core->textureCompressionASTC; break;
    case TextureFormat::astc4x4HDR: feature = core->textureCompressionASTCHDR; break;
    default: return true;
    }
    if (!feature) return false;
    VkFormatProperties props;
    vkGetPhysicalDeviceFormatProperties(core->physical, sampledFormat(format), &props);
    return (props.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) != 0;
}

// MARK: - Resources

std::shared_ptr<GPUBuffer> VulkanRenderDevice::makeBuffer(ByteSpan bytes, BufferUsage) {
    assertMainThread("RenderDevice.makeBuffer");
    // A span without data counts as empty whatever size it claims.
    int64_t n = bytes.data() ? int64_t(bytes.size()) : 0;
    auto buffer = VulkanBuffer::make(core, n);
    if (!buffer) throw GraphicsError("Failed to create Vulkan buffer of " + std::to_string(n) + " bytes");
    std::memcpy(buffer->mapped(), bytes.data(), size_t(n));
    return buffer;
}

std::shared_ptr<GPUBuffer> VulkanRenderDevice::makeBuffer(int64_t length, BufferUsage) {
    assertMainThread("RenderDevice.makeBuffer");
    auto buffer = VulkanBuffer::make(core, length);
    if (!buffer) throw GraphicsError("Failed to create Vulkan buffer of " + std::to_string(length) + " bytes");
    return buffer;
}

// Copies and their barriers need a command buffer to go into and aren't allowed while rendering is
// open, so callers check both here. The text names the caller's mistake.
void VulkanRenderDevice::requireFrameWithoutPass(const char* what) const {
    vulkanRequire(frame.has_value(), what);
    vulkanRequire(!currentPass && !currentComputePass, what);
}

// Puts bytes into the slot's ring, where they last until beginFrame comes round to the same slot
// and resets it. The result mustn't be kept beyond its frame.
TransientBuffer VulkanRenderDevice::ringUpload(ByteSpan bytes, int64_t alignment) {
    vulkanRequire(frame.has_value(), "Transient upload outside a frame");
    try {
        auto a = slots[frame->slot].ring->upload(bytes, alignment);
        return {a.chunk, a.offset, bytes.data() ? int64_t(bytes.size()) : 0};
    } catch (const GraphicsError& error) {
        // A missing upload would draw with a binding that is not there.
        engineFatal(error.what(), EngineLog::Category::vulkan);
    }
}

void VulkanRenderDevice::updateBuffer(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, ByteSpan bytes) {
    assertMainThread("RenderDevice.updateBuffer");
    requireFrameWithoutPass("Buffer update outside a frame or inside a pass");
    auto* target = dynamic_cast<VulkanBuffer*>(buffer.get());
    vulkanRequire(target != nullptr, "A buffer from another device was updated");
    int64_t n = bytes.data() ? int64_t(bytes.size()) : 0;
    validateBufferUpdate(target->length(), offset, n);
    // Comes after the range check, so a bad offset is caught even with nothing to copy. Vulkan
    // also forbids a copy of 0 bytes.
    if (n == 0) return;
    TransientBuffer t = ringUpload(bytes, 16);
    // The copy is recorded in the frame, so earlier passes read the old bytes and later ones the
    // new. This barrier holds it behind earlier work; the one after it makes the new bytes visible
    // to what follows.
    fullBarrier(frame->commandBuffer);
    VkBufferCopy copy{VkDeviceSize(t.offset), VkDeviceSize(offset), VkDeviceSize(n)};
    vkCmdCopyBuffer(frame->commandBuffer, static_cast<VulkanBuffer&>(*t.buffer).buffer(), target->buffer(), 1, &copy);
    fullBarrier(frame->commandBuffer);
}

TransientBuffer VulkanRenderDevice::uploadTransient(ByteSpan bytes) {
    // Needs an open frame but, unlike updateBuffer, may be called inside a pass, as it records no
    // command.
    assertMainThread("RenderDevice.uploadTransient");
    return ringUpload(bytes, 16);
}

std::shared_ptr<GPUTexture> VulkanRenderDevice::makeTexture(const TextureDescriptor& descriptor) {
    assertMainThread("RenderDevice.makeTexture");
    VulkanTexture::Spec spec;
    spec.width = descriptor.width;
    spec.height = descriptor.height;
    // Two kinds of texture come from here: storage textures, which compute passes write and later
    // passes sample, and depth targets. Other requests throw.
    if (descriptor.storage) {
        descriptor.validateStorage(maxTextureSize_);
        spec.format = storageFormat(descriptor.format);
        spec.usage = VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        auto texture = VulkanTexture::make(core, spec, descriptor.format);
        if (!texture) throw GraphicsError("Failed to create " + sizeText(spec.width, spec.height) + " storage texture");
        return texture;
    }
    if (descriptor.format != TextureFormat::depth32Float)
        throw GraphicsError("Render targets must be .depth32Float; use makeTexture(pixels:...) for color textures");
    spec.format = VK_FORMAT_D32_SFLOAT;
    spec.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    auto texture = VulkanTexture::make(core, spec, descriptor.format);
    if (!texture) throw GraphicsError("Failed to create " + sizeText(spec.width, spec.height) + " texture");
    return texture;
}

std::shared_ptr<GPUTexture> VulkanRenderDevice::makeTexture(const std::vector<TextureMipLevel>& levels,
                                                            TextureFormat format) {
    assertMainThread("RenderDevice.makeTexture");
    format.validateLevels(levels, maxTextureSize_);
    if (!supports(format)) throw GraphicsError("This GPU can't sample " + std::string(format.name()) + " textures");
    VulkanTexture::Spec spec;
    spec.width = levels[0].width;
    spec.height = levels[0].height;
    spec.format = sampledFormat(format);
    spec.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    spec.mipLevels = int64_t(levels.size());
    spec.clear = false;
    auto texture = VulkanTexture::make(core, spec, format);
    int64_t total = 0;
    // The levels share one staging buffer, back to back. A 4x4 rgba8Unorm chain has levels of 64,
    // 16 and 4 bytes, so they start at 0, 64 and 80 and the buffer has 84. A total of 0 still asks
    // for one byte.
    for (const auto& l : levels) total = detail::checkedAdd(total, int64_t(l.pixels.size()));
    auto staging = texture ? VulkanBuffer::make(core, std::max<int64_t>(total, 1)) : nullptr;
    // Chained so that one test covers three failures: no texture gives no staging buffer, and no
    // staging buffer gives no command buffer.
    VkCommandBuffer cb = staging ? core->beginOneShot() : VK_NULL_HANDLE;
    if (!cb) throw GraphicsError("Failed to create " + sizeText(spec.width, spec.height) + " texture");
    int64_t offset = 0;
    for (size_t i = 0; i < levels.size(); ++i) {
        std::memcpy(staging->mapped() + offset, levels[i].pixels.data(), levels[i].pixels.size());
        VkBufferImageCopy copy{};
        copy.bufferOffset = VkDeviceSize(offset);
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, uint32_t(i), 0, 1};
        copy.imageExtent = {uint32_t(levels[i].width), uint32_t(levels[i].height), 1};
        vkCmdCopyBufferToImage(cb, staging->buffer(), texture->image(), VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
        offset += int64_t(levels[i].pixels.size());
    }
    uint64_t value = core->submitOneShot(cb);
    // The lambda does nothing but hold the staging buffer, which has to outlive the copy; it goes
    // once the timeline reaches this value.
    core->retireAfter(value, [staging] {});
    return texture;
}

void VulkanRenderDevice::updateTexture(const std::shared_ptr<GPUTexture>& texture, const TextureRegion& region,
                                       int64_t mipLevel, ByteSpan bytes) {
    // Needs no open frame, unlike updateBuffer, because the copy goes in a command buffer of its
    // own. It writes one rectangle of one level and leaves the rest of the texture as it was.
    assertMainThread("RenderDevice.updateTexture");
    auto* t = dynamic_cast<VulkanTexture*>(texture.get());
    vulkanRequire(t != nullptr, "A texture from another device was updated");
    int64_t n = bytes.data() ? int64_t(bytes.size()) : 0;
    t->format().validateUpdate(region, mipLevel, n, t->width(), t->height(), t->mipLevelCount());
    if (n == 0) return;
    auto staging = VulkanBuffer::make(core, n);
    VkCommandBuffer cb = staging ? core->beginOneShot() : VK_NULL_HANDLE;
    if (!cb) throw GraphicsError("Failed to encode a texture update");
    std::memcpy(staging->mapped(), bytes.data(), size_t(n));
    // bufferRowLength stays 0, so bytes have to be packed row after row at the region's width.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {t->aspect(), uint32_t(mipLevel), 0, 1};
    copy.imageOffset = {int32_t(region.x), int32_t(region.y), 0};
    copy.imageExtent = {uint32_t(region.width), uint32_t(region.height), 1};
    vkCmdCopyBufferToImage(cb, staging->buffer(), t->image(), VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
    uint64_t value = core->submitOneShot(cb);
    core->retireAfter(value, [staging] {});
}

std::shared_ptr<GPUSampler> VulkanRenderDevice::makeSampler(const SamplerDescriptor& descriptor) {
    assertMainThread("RenderDevice.makeSampler");
    return samplerCache.sampler(descriptor, [this](const SamplerDescriptor& d) {
        auto filter = [](SamplerFilter f) { return f == SamplerFilter::nearest ? VK_FILTER_NEAREST : VK_FILTER_LINEAR; };
        VkSamplerAddressMode address = d.addressMode == SamplerAddressMode::repeat ? VK_SAMPLER_ADDRESS_MODE_REPEAT
                                       : d.addressMode == SamplerAddressMode::mirrorRepeat
                                           ? VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT
                                           : VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
        info.minFilter = filter(d.minFilter);
        info.magFilter = filter(d.magFilter);
        info.mipmapMode =
            d.mipFilter == SamplerMipFilter::linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
        // Without mip filtering only level 0 is read.
        info.maxLod = d.mipFilter == SamplerMipFilter::none ? 0.25f : VK_LOD_CLAMP_NONE;
        info.addressModeU = info.addressModeV = address;
        info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        VkSampler sampler = VK_NULL_HANDLE;
        if (vkCreateSampler(core->device, &info, nullptr, &sampler) != VK_SUCCESS)
            throw GraphicsError("Failed to create sampler");
        core->objects.made(VulkanObjectKind::sampler);
        return std::make_shared<VulkanSampler>(core, sampler, d);
    });
}

std::shared_ptr<GPURenderTarget> VulkanRenderDevice::makeRenderTarget(const RenderTargetDescriptor& descriptor) {
    assertMainThread("RenderDevice.makeRenderTarget");
    descriptor.validate(maxTextureSize_);
    // The device's sample count applies, not one the caller picks. With sampleCount_ at 1 a
    // multisampled target is the same as a plain one and gets no extra image.
    int64_t samples = descriptor.multisampled ? sampleCount_ : 1;
    VkFormat color = descriptor.format == TextureFormat::rgba16Float ? VK_FORMAT_R16G16B16A16_SFLOAT : screenFormat_;
    auto fail = [&] { return GraphicsError("Failed to create " + sizeText(descriptor.width, descriptor.height) +
                                           " render target"); };
    VulkanTexture::Spec spec;
    spec.width = descriptor.width;
    spec.height = descriptor.height;
    spec.format = color;
    spec.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    // Later passes sample this image and readBack copies it. With multisampling it receives the
    // resolve; without, it is drawn into directly.
    auto resolved = VulkanTexture::make(core, spec, descriptor.format);
    if (!resolved) throw fail();
    std::shared_ptr<VulkanTexture> msaa, depth;
    if (samples >= 2) {
        VulkanTexture::Spec m = spec;
        m.samples = samples;
        m.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        msaa = VulkanTexture::make(core, m, descriptor.format);
        if (!msaa) throw fail();
    }
    if (descriptor.depth) {
        VulkanTexture::Spec d = spec;
        d.format = VK_FORMAT_D32_SFLOAT;
        d.samples = samples;
        d.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
        depth = VulkanTexture::make(core, d, TextureFormat::depth32Float);
        if (!depth) throw fail();
    }
    // The format travels with the target, so a pass on it can tell which colour format, sample
    // count and attachments a pipeline has to match.
    return std::make_shared<VulkanRenderTarget>(resolved, msaa, depth,
                                                VulkanPassFormat{color, samples, false, descriptor.depth});
}

// MARK: - Pipelines

std::shared_ptr<RenderPipeline> VulkanRenderDevice::makePipeline(const PipelineDescriptor& descriptor) {
    assertMainThread("RenderDevice.makePipeline");
    const ShaderSource& shader = descriptor.shader;
    bool depthOnly = descriptor.target.kind == PipelineTarget::Kind::depthOnly;
    bool wantsFragment = !depthOnly || descriptor.depthOnlyFragment;
    if (!shader.spirvVertex) throw GraphicsError("Shader has no SPIR-V vertex stage");
    // Execution model 0 is the vertex stage, 4 the fragment stage and 5, in makeComputePipeline,
    // compute. The check gives a clear message; Vulkan itself needn't report a missing entry
    // point.
    if (!definesMain(*shader.spirvVertex, 0)) throw GraphicsError("SPIR-V shader must define main");
    if (wantsFragment) {
        if (!shader.spirvFragment) throw GraphicsError("Shader has no SPIR-V fragment stage");
        if (!definesMain(*shader.spirvFragment, 4)) throw GraphicsError("SPIR-V shader must define main");
    }
    VulkanPipeline::Build build;
    build.core = core;
    build.layout = layouts.render;
    build.descriptor = descriptor;
    build.vertex = shaderModule(*shader.spirvVertex);
    // The modules belong to nobody until a pipeline object takes build over, so the catch destroys
    // them. If the fragment module was what failed, its handle is null and the count falls by 1
    // instead of 2.
    try {
        if (wantsFragment) build.fragment = shaderModule(*shader.spirvFragment);
        std::optional<VulkanPassFormat> format;
        // The pass format to build for up front. Screen pipelines take the device's sample count
        // and a depth attachment, colour pipelines one sample and no depth. Depth-only pipelines
        // have no format, which matches what the depth passes give openPass.
        switch (descriptor.target.kind) {
        case PipelineTarget::Kind::screen: format = VulkanPassFormat{screenFormat_, sampleCount_, false, true}; break;
        case PipelineTarget::Kind::color:
            format = VulkanPassFormat{descriptor.target.format == TextureFormat::rgba16Float
                                          ? VK_FORMAT_R16G16B16A16_SFLOAT
                                          : screenFormat_,
                                      1, false, false};
            break;
        case PipelineTarget::Kind::depthOnly: break;
        }
        VkPipeline state = VulkanPipeline::buildState(build, format);
        return std::make_shared<VulkanPipeline>(std::move(build), state, format);
    } catch (...) {
        vkDestroyShaderModule(core->device, build.vertex, nullptr);
        if (build.fragment) vkDestroyShaderModule(core->device, build.fragment, nullptr);
        core->objects.destroyed(VulkanObjectKind::shaderModule, build.fragment ? 2 : 1);
        throw;
    }
}

std::shared_ptr<ComputePipeline> VulkanRenderDevice::makeComputePipeline(const ComputePipelineDescriptor& descriptor) {
    assertMainThread("RenderDevice.makeComputePipeline");
    if (!descriptor.shader.spirvCompute) throw GraphicsError("Compute shader has no SPIR-V");
    if (!definesMain(*descriptor.shader.spirvCompute, 5)) throw GraphicsError("SPIR-V shader must define main");
    ComputeSize size = descriptor.resolvedWorkgroupSize();
    const VkPhysicalDeviceLimits& limits = core->properties.limits;
    int64_t maximum = limits.maxComputeWorkGroupInvocations;
    // Each axis has to be at least 1 and within its own limit, and the product within the
    // invocation limit. 32 x 32 x 1 makes 1024 invocations, so a limit of 512 refuses it even if
    // each axis fits. The product comes last, when the axes are known to be small.
    bool fits = size.x >= 1 && size.y >= 1 && size.z >= 1 && size.x <= limits.maxComputeWorkGroupSize[0] &&
                size.y <= limits.maxComputeWorkGroupSize[1] && size.z <= limits.maxComputeWorkGroupSize[2] &&
                size.x * size.y * size.z <= maximum;
    if (!fits)
        throw GraphicsError("Workgroup of " + size.description() + " exceeds the " + std::to_string(maximum) +
                            " threads this GPU allows");
    VkShaderModule module = shaderModule(*descriptor.shader.spirvCompute);
    // An explicit size reaches shaders that declare it with local_size_*_id 0, 1 and 2.
    uint32_t values[3] = {uint32_t(size.x), uint32_t(size.y), uint32_t(size.z)};
    // Each entry is a constant id, a byte offset into values and a size. Id 1 reads the 4 bytes at
    // offset 4, which is size.y.
    VkSpecializationMapEntry entries[3] = {{0, 0, 4}, {1, 4, 4}, {2, 8, 4}};
    VkSpecializationInfo specialization{3, entries, sizeof(values), values};
    VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = module;
    info.stage.pName = "main";
    info.stage.pSpecializationInfo = descriptor.workgroupSize ? &specialization : nullptr;
    info.layout = layouts.compute;
    VkPipeline state = VK_NULL_HANDLE;
    VkResult r = vkCreateComputePipelines(core->device, VK_NULL_HANDLE, 1, &info, nullptr, &state);
    // Nothing owns the module yet, so it is destroyed here; after success VulkanComputePipeline
    // takes the module along with the pipeline.
    if (r != VK_SUCCESS) {
        vkDestroyShaderModule(core->device, module, nullptr);
        core->objects.destroyed(VulkanObjectKind::shaderModule);
        throw GraphicsError(std::string("Vulkan refused the compute pipeline: ") + vulkanResultName(r));
    }
    core->objects.made(VulkanObjectKind::pipeline);
    return std::make_shared<VulkanComputePipeline>(core, module, state, size);
}

// MARK: - Descriptor sets

VkDescriptorSet VulkanRenderDevice::allocateSet(VkDescriptorSetLayout layout) {
    // Sets come from the pools of the frame's slot and aren't freed one by one: beginFrame resets
    // the slot's pools once its GPU work is done. A full pool moves currentPool on to the next,
    // which is made on first need and kept for later frames.
    Slot& slot = slots[frame->slot];
    for (;;) {
        if (slot.currentPool == slot.descriptorPools.size()) {
            constexpr uint32_t sets = 256;
            // Room for 256 full sets. A set has 6 + 1 = 7 uniform buffers, so 7 * 256 = 1792 of
            // them, and at most 8 of each other kind. A fresh pool can therefore serve a set of
            // any layout here, which ends the loop.
            VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, sets * 7},
                                            {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, sets * 8},
                                            {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, sets * 8},
                                            {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, sets * 8},
                                            {VK_DESCRIPTOR_TYPE_SAMPLER, sets * 8},
                                            {VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, sets * 8}};
            VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
            info.maxSets = sets;
            info.poolSizeCount = 6;
            info.pPoolSizes = sizes;
            VkDescriptorPool pool = VK_NULL_HANDLE;
            if (vkCreateDescriptorPool(core->device, &info, nullptr, &pool) != VK_SUCCESS)
                engineFatal("Failed to create a Vulkan descriptor pool", EngineLog::Category::vulkan);
            slot.descriptorPools.push_back(pool);
            descriptorPools += 1;
            core->objects.made(VulkanObjectKind::descriptorPool);
        }
        VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        info.descriptorPool = slot.descriptorPools[slot.currentPool];
        info.descriptorSetCount = 1;
        info.pSetLayouts = &layout;
        VkDescriptorSet set = VK_NULL_HANDLE;
        VkResult r = vkAllocateDescriptorSets(core->device, &info, &set);
        if (r == VK_SUCCESS) {
            slot.descriptorSets += 1;
            core->objects.made(VulkanObjectKind::descriptorSet);
            return set;
        }
        // These two results mean that the pool is used up. Moving on to another pool wouldn't cure
        // other errors and the loop might not end, so they are fatal.
        if (r != VK_ERROR_OUT_OF_POOL_MEMORY && r != VK_ERROR_FRAGMENTED_POOL)
            engineFatal(std::string("Failed to allocate a Vulkan descriptor set: ") + vulkanResultName(r),
                        EngineLog::Category::vulkan);
        slot.currentPool += 1;
    }
}

// MARK: - Timing

std::optional<uint32_t> VulkanRenderDevice::beginTiming(const std::string& name) {
    // Returns the pass's index in timedPasses, which endTiming takes back, or nothing when the
    // pass isn't timed. Index n owns query 2n for its begin and 2n + 1 for its end.
    if (!frame || !timestamps) return std::nullopt;
    if (frame->pendingEnd) {
        const uint32_t pending = *frame->pendingEnd;
        // A pass with the name of the compute pass just ended continues its entry: two dispatches
        // labelled alike in a row give one figure, with the end stamp still to come.
        if (frame->timedPasses[pending].name == name) {
            frame->pendingEnd.reset();
            return pending;
        }
        // Another name closes the earlier span first, so that its end stamp comes before the new
        // pass's work and can serve as that pass's start.
        stampPendingEnd();
    }
    // Bounds the query numbers. Passes beyond the limit still run, but without a figure of their
    // own.
    if (frame->timedPasses.size() >= maxTimedPasses) return std::nullopt;
    uint32_t n = uint32_t(frame->timedPasses.size());
    // A pass times from the end of the one timed before it (resolveSlot), so
    // only a submission's first pass stamps its own begin, at the top of the
    // pipe: every pass opens after a full barrier.
    const bool ownBegin = n == 0 || frame->submittedSinceTimed;
    frame->timedPasses.push_back({name, ownBegin});
    frame->submittedSinceTimed = false;
    if (ownBegin) {
        vkCmdWriteTimestamp2(frame->commandBuffer, VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, slots[frame->slot].timestamps,
                             2 * n);
        // lavapipe bins that stamp behind the target a render pass left bound
        // and takes it at the next flush, which a dispatch alone would leave
        // until its end.
        if (runsOnCPU()) fullBarrier(frame->commandBuffer);
    }
    return n;
}

void VulkanRenderDevice::endTiming(std::optional<uint32_t> n, VkPipelineStageFlags2 stage) {
    if (!n || !frame) return;
    vkCmdWriteTimestamp2(frame->commandBuffer, stage, slots[frame->slot].timestamps, 2 * *n + 1);
}

void VulkanRenderDevice::stampPendingEnd() {
    // Writes the end stamp that endPass put off for a compute pass. It has to happen before a
    // submission, before the readback copies and before a pass of another name, or the stamp would
    // take in work that isn't the pass's.
    if (!frame || !frame->pendingEnd) return;
    endTiming(frame->pendingEnd);
    frame->pendingEnd.reset();
}

void VulkanRenderDevice::resolveSlot(int index) {
    // Turns the slot's timestamps into seconds per pass. The slot's GPU work has to be finished,
    // as the results are fetched without waiting, and the queries mustn't have been reset yet.
    // timingPending makes a second call do nothing.
    Slot& slot = slots[index];
    if (!slot.timingPending) return;
    slot.timingPending = false;
    // A frame that timed nothing leaves the previous figures in place.
    if (slot.timedPasses.empty()) return;
    uint32_t queries = 2 * uint32_t(slot.timedPasses.size());
    // Two 64-bit words per query, the stamp and then its availability, hence the stride of 16
    // bytes. Three passes make 6 queries, 12 words and 96 bytes.
    std::vector<uint64_t> data(size_t(queries) * 2, 0);
    vkGetQueryPoolResults(core->device, slot.timestamps, 0, queries, data.size() * 8, data.data(), 16,
                          VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
    // Bits above timestampValidBits are cut off: 36 valid bits give a mask of 2^36 - 1. The 64-bit
    // case stands apart because shifting a 64-bit value by 64 is undefined in C++.
    uint64_t mask = core->timestampValidBits >= 64 ? ~uint64_t(0) : (uint64_t(1) << core->timestampValidBits) - 1;
    double period = core->properties.limits.timestampPeriod;
    // An unwritten or failed sample counts as nothing.
    auto ticks = [&](uint32_t a, uint32_t b) -> uint64_t {
        if (!data[a * 2 + 1] || !data[b * 2 + 1]) return 0;
        // When the counter wraps, the end is smaller than the start; the pass then counts as 0
        // instead of a huge number.
        uint64_t s = data[a * 2] & mask, e = data[b * 2] & mask;
        return s != 0 && e > s ? e - s : 0;
    };
    // A pass runs from the end of the pass timed before it in the same
    // submission, so what the device does between passes (barriers, copies)
    // counts with the pass after it and a frame's passes add up to its span.
    // A stamp of each pass's own begin would not do: lavapipe takes the begin
    // of a dispatch recorded while an earlier pass's target is still bound
    // only once the dispatch has run.
    std::vector<GPUPassTime> times;
    double total = 0;
    for (uint32_t i = 0; i < slot.timedPasses.size(); ++i) {
        // Pass 2 without its own begin spans queries 3 to 5, from the end of pass 1 to its own
        // end. 2 * i - 1 can't underflow, as beginTiming gives pass 0 its own begin.
        const uint64_t t = slot.timedPasses[i].ownBegin ? ticks(2 * i, 2 * i + 1) : ticks(2 * i - 1, 2 * i + 1);
        // timestampPeriod is in nanoseconds per tick: 1,000,000 ticks at a period of 1 are 0.001
        // seconds.
        times.emplace_back(slot.timedPasses[i].name, double(t) * period * 1e-9);
        total += times.back().seconds;
    }
    // The frame's GPU time is the sum of its timed passes; timing the frame
    // as a whole would cost two more timestamps and a flush on lavapipe.
    lastPassTimes.set(std::move(times));
    lastGPUTime.set(total);
    slot.timedPasses.clear();
}

void VulkanRenderDevice::resolveFinishedSlots() {
    // Oldest frame first, so the newest finished frame's figures stay.
    for (int k = 0; k < slotCount; ++k) {
        // frameNumber belongs to the next frame to begin, so its slot is the oldest. With three
        // slots and frameNumber 7 the order is 1, 2, 0, which took frames 4, 5 and 6. Slots still
        // running are left for a later call.
        int i = int((frameNumber + k) % slotCount);
        if (slots[i].timingPending && vkGetFenceStatus(core->device, slots[i].fence) == VK_SUCCESS) resolveSlot(i);
    }
}

// MARK: - Frame lifecycle

void VulkanRenderDevice::waitSlot(int index) {
    // Blocks until the GPU is done with the slot's last frame, which is what allows its pools and
    // buffers to be used again. There is no time limit, so a result other than success is a
    // failure and not a timeout.
    Slot& slot = slots[index];
    VkResult r = vkWaitForFences(core->device, 1, &slot.fence, VK_TRUE, UINT64_MAX);
    if (r != VK_SUCCESS)
        engineFatal(std::string("The Vulkan device was lost: ") + vulkanResultName(r), EngineLog::Category::vulkan);
    // lavapipe can signal the fence a moment before the timeline value of the
    // same submission; what the frame retired is collected by that value.
    if (slot.lastSubmission) core->waitFor(slot.lastSubmission);
    if (slotWaitObserver)
        slotWaitObserver({frameNumber, index, slot.lastSubmission, core->completedValue()});
}

// Opens a frame, or returns false with none open when the size is empty or the command buffer
// can't be prepared. An exception while making targets leaves no frame open either. Old results
// are read before the queries, ring and pools are reset, and all of that comes after the wait for
// the slot.
bool VulkanRenderDevice::beginFrame(PixelSize size, std::optional<PixelSize> renderSize) {
    assertMainThread("RenderDevice.beginFrame");
    vulkanRequire(!frame.has_value(), "beginFrame while a frame is open");
    vulkanRequire(!shutDown, "beginFrame after shutdown");
    if (size.width < 1 || size.height < 1) return false;
    // May rebuild the swapchain and wait for the GPU, so it comes before any recording starts.
    presenter->resize(size);
    // The frame is drawn, composed and read back at the size of the images
    // it is presented in; drawing past their edges is invalid.
    size = presenter->imageSize(size);
    if (size.width < 1 || size.height < 1) return false;
    bool capture = captureNextFrame_;
    captureNextFrame_ = false;

    int index = int(frameNumber % slotCount);
    Slot& slot = slots[index];
    waitSlot(index);
    // The fence stays signalled until the frame's last submission, so every
    // way out of here before it leaves the slot free for the next frame.
    if (vkResetCommandPool(core->device, slot.pool, 0) != VK_SUCCESS) return false;
    VkCommandBuffer cb = slot.commandBuffers[0];
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkBeginCommandBuffer(cb, &begin) != VK_SUCCESS) return false;

    // false means without waiting: the call delivers the readbacks that are done and stops at the
    // first that isn't.
    deliverBufferReadbacks(false);
    resolveSlot(index);
    resolveFinishedSlots();
    if (int64_t n = slot.batch.count()) {
        // One 64-bit count per query, 8 bytes apart. The counts needn't be exact without
        // occlusionQueryPrecise, so they are only tested against 0. The slot's frame is finished,
        // so the batch gets the answers of that earlier frame, not of the one now opening.
        std::vector<uint64_t> results(size_t(n), 0);
        vkGetQueryPoolResults(core->device, slot.occlusion, 0, uint32_t(n), results.size() * 8, results.data(), 8,
                              VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
        slot.batch.resolve([&](int64_t i) { return results[size_t(i)] != 0; });
        vkResetQueryPool(core->device, slot.occlusion, 0, uint32_t(n));
    }
    if (timestamps) vkResetQueryPool(core->device, slot.timestamps, 0, timestampQueries);
    slot.ring->reset();
    // Resetting a pool frees its sets at once, so the object count falls by the number kept in
    // slot.descriptorSets and allocateSet starts at the first pool again.
    for (VkDescriptorPool pool : slot.descriptorPools) vkResetDescriptorPool(core->device, pool, 0);
    core->objects.destroyed(VulkanObjectKind::descriptorSet, slot.descriptorSets);
    slot.descriptorSets = 0;
    slot.currentPool = 0;
    core->collect();
    // From here the next slot is due even if making the targets below fails; this slot's fence is
    // still signalled, so a later wait on it returns.
    frameNumber += 1;

    try {
        ensureScreenTargets(size);
        bool hdr = hdrScene_;
        if (renderSize) {
            // The upscaler reads depth and motion with one sample per pixel, so a multisampled
            // device gets no motion image even with a temporal upscaler.
            bool temporal = upscaler_.isTemporal() && sampleCount_ == 1;
            ensureSceneTargets(*renderSize, temporal, hdr);
        } else if (hdr) {
            ensureSceneTargets(size, false, true);
        } else {
            // A frame at window size without HDR draws straight into the window's targets, so the
            // scene targets are let go.
            sceneTargets.reset();
        }
    } catch (...) {
        vkEndCommandBuffer(cb);
        throw;
    }

    // Filled in aside and moved into place at the end, so that frame has a value only once
    // everything that can fail has succeeded.
    FrameState f;
    f.commandBuffer = cb;
    f.slot = index;
    f.capture = capture;
    f.offscreen = renderSize.has_value() || hdrScene_;
    f.scaled = renderSize.has_value();
    f.hdr = hdrScene_;
    f.windowSize = size;
    frame = std::move(f);
    // Pairs with endFrameRetirement in endFrame: the frame's commands may still use what is
    // dropped in between, so it has to wait for the last submission.
    core->beginFrameRetirement();
    fullBarrier(cb);
    return true;
}

void VulkanRenderDevice::ensureScreenTargets(PixelSize size) {
    if (screenTargets && screenTargets->depth->width() == size.width && screenTargets->depth->height() == size.height)
        return;
    auto fail = [&] { return GraphicsError("Failed to create " + sizeText(size.width, size.height) + " render target"); };
    ScreenTargets made;
    VulkanTexture::Spec spec;
    spec.width = size.width;
    spec.height = size.height;
    spec.samples = sampleCount_;
    // A multisampled colour image is needed for two or more samples only. With one, passes draw
    // into the window image itself and made.color stays empty, which the pass openers test for.
    if (sampleCount_ >= 2) {
        spec.format = screenFormat_;
        spec.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        made.color = VulkanTexture::make(core, spec, TextureFormat::rgba8Srgb);
        if (!made.color) throw fail();
    }
    spec.format = VK_FORMAT_D32_SFLOAT;
    spec.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    made.depth = VulkanTexture::make(core, spec, TextureFormat::depth32Float);
    if (!made.depth) throw fail();
    screenTargets = std::move(made);
}

void VulkanRenderDevice::ensureSceneTargets(PixelSize size, bool temporal, bool hdr) {
    // The presence of motion and hdr is part of the match: turning HDR or temporal upscaling on or
    // off remakes the set even at the same size.
    if (sceneTargets && sceneTargets->resolved->width() == size.width &&
        sceneTargets->resolved->height() == size.height && bool(sceneTargets->motion) == temporal &&
        bool(sceneTargets->hdr) == hdr)
        return;
    // Let go before the new set is made. After a failure none is left, and the next frame starts
    // afresh.
    sceneTargets.reset();
    auto fail = [&] { return GraphicsError("Failed to create " + sizeText(size.width, size.height) + " render target"); };
    SceneTargets made;
    VulkanTexture::Spec spec;
    spec.width = size.width;
    spec.height = size.height;
    spec.format = screenFormat_;
    spec.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    // Made for HDR frames too, as this is the screen-format image that the window pass samples or
    // enlarges.
    made.resolved = VulkanTexture::make(core, spec, TextureFormat::rgba8Srgb);
    if (!made.resolved) throw fail();
    if (sampleCount_ >= 2) {
        VulkanTexture::Spec c = spec;
        // A multisampled image has to share the format of the image it resolves into, which is hdr
        // when there is one and resolved otherwise.
        c.format = hdr ? VK_FORMAT_R16G16B16A16_SFLOAT : screenFormat_;
        c.samples = sampleCount_;
        c.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        made.color = VulkanTexture::make(core, c, hdr ? TextureFormat::rgba16Float : TextureFormat::rgba8Srgb);
        if (!made.color) throw fail();
    }
    VulkanTexture::Spec d = spec;
    d.format = VK_FORMAT_D32_SFLOAT;
    if (temporal) {
        // Sampled as well, because the upscaler reads the scene's depth along with its motion.
        // Without motion, depth lives for the one pass and takes the device's sample count.
        d.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        made.depth = VulkanTexture::make(core, d, TextureFormat::depth32Float);
        VulkanTexture::Spec m = spec;
        m.format = VK_FORMAT_R16G16_SFLOAT;
        made.motion = VulkanTexture::make(core, m, TextureFormat::rg16Float);
        if (!made.motion) throw fail();
    } else {
        d.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
        d.samples = sampleCount_;
        made.depth = VulkanTexture::make(core, d, TextureFormat::depth32Float);
    }
    if (!made.depth) throw fail();
    if (hdr) {
        VulkanTexture::Spec h = spec;
        h.format = VK_FORMAT_R16G16B16A16_SFLOAT;
        h.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT;
        made.hdr = VulkanTexture::make(core, h, TextureFormat::rgba16Float);
        if (!made.hdr) throw fail();
    }
    sceneTargets = std::move(made);
}

std::shared_ptr<VulkanTexture> VulkanRenderDevice::fallbackTarget(PixelSize size) {
    // Stands in when no window image could be had, so the frame is recorded as usual but not
    // presented. It is kept between frames and remade when the size changes. Failure is fatal, as
    // the passes into the window would have no colour target.
    if (fallbackWindowTarget && fallbackWindowTarget->width() == size.width &&
        fallbackWindowTarget->height() == size.height)
        return fallbackWindowTarget;
    VulkanTexture::Spec spec;
    spec.width = size.width;
    spec.height = size.height;
    spec.format = screenFormat_;
    spec.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    fallbackWindowTarget = VulkanTexture::make(core, spec, TextureFormat::rgba8Srgb);
    if (!fallbackWindowTarget)
        engineFatal("Failed to create the window's fallback image", EngineLog::Category::vulkan);
    return fallbackWindowTarget;
}

// Ends and submits the current command buffer and returns its timeline value, or 0 on failure. A
// frame's last submission also carries the slot's fence, the wait for the window image and the
// signal for present; earlier ones carry none of these. No new buffer is opened: a caller that
// goes on recording has to do that.
uint64_t VulkanRenderDevice::submitCurrent(bool last) {
    stampPendingEnd();
    FrameState& f = *frame;
    Slot& slot = slots[f.slot];
    VkCommandBuffer cb = f.commandBuffer;
    VkSemaphore wait = VK_NULL_HANDLE, signal = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    if (last) {
        if (f.presentImage) {
            // Drawing left the image in the general layout, while presentation wants its own. The
            // change has to be recorded before the buffer ends.
            imageBarrier(cb, f.presentImage->image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_GENERAL,
                         presenter->presentLayout());
            if (f.presentImage->waitsOnAcquire) wait = slot.acquired;
            signal = presenter->renderFinished(*f.presentImage);
        }
        fullBarrier(cb);
        fence = slot.fence;
        // Reset at the last moment: after this line a wait on the slot doesn't return until
        // something is submitted with the fence.
        vkResetFences(core->device, 1, &fence);
    } else {
        fullBarrier(cb);
    }
    uint64_t value = 0;
    if (vkEndCommandBuffer(cb) == VK_SUCCESS) value = core->submit(cb, wait, signal, fence);
    if (value == 0 && fence) {
        // Nothing will signal the fence: signal it now so the slot is not lost.
        VkSubmitInfo2 empty{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
        vkQueueSubmit2(core->queue, 1, &empty, fence);
    }
    // New readbacks sit at the back of the queue, as each submission marks all there are. With A
    // submitted and B and C new, the walk marks C, then B, and stops at A.
    for (auto it = bufferReadbacks.rbegin(); it != bufferReadbacks.rend() && !it->submitted; ++it) {
        it->submitted = true;
        it->value = value;
        if (value == 0) it->failed = true;
    }
    return value;
}

void VulkanRenderDevice::acquireWindowTarget() {
    FrameState& f = *frame;
    if (f.windowAcquired) return;
    f.windowAcquired = true;
    // The offscreen work starts on the GPU before the CPU waits for an image.
    submitCurrent(false);
    // Recording moves to buffer 1. A copy of f.commandBuffer taken before this call names the
    // buffer just submitted, so it has to be fetched again.
    f.commandBufferIndex = 1;
    f.commandBuffer = slots[f.slot].commandBuffers[1];
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(f.commandBuffer, &begin);
    fullBarrier(f.commandBuffer);
    // The semaphore is signalled when the image is ready. Only the frame's last submission waits
    // on it, so earlier ones go ahead without.
    f.presentImage = presenter->acquire(slots[f.slot].acquired);
    if (f.presentImage) {
        // A transition from UNDEFINED discards what the image held, so the first pass into it has
        // to clear it or write every pixel.
        imageBarrier(f.commandBuffer, f.presentImage->image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                     VK_IMAGE_LAYOUT_GENERAL);
        f.windowImage = f.presentImage->image;
        f.windowView = f.presentImage->view;
    } else {
        // windowImage and windowView are set either way, so the passes needn't know which image
        // they got. presentImage stays empty, and endFrame then skips present.
        auto fallback = fallbackTarget(f.windowSize);
        f.windowImage = fallback->image();
        f.windowView = fallback->view();
    }
}

void VulkanRenderDevice::endPass() {
    // Closes whichever pass is open and does nothing without one, so beginWindowPass and endFrame
    // can call it without checking. Closing a pass ends in a full barrier, which lets the next
    // pass read its results without barriers of its own.
    assertMainThread("RenderDevice.endPass");
    if (currentComputePass) {
        currentComputePass.reset();
        // lavapipe takes a stamp after a dispatch in a scene of stamps alone,
        // which wakes every thread: it waits for the next pass timed, and a
        // pass of the dispatch's name goes on with its span instead.
        frame->pendingEnd = currentComputeTiming;
        currentComputeTiming.reset();
        fullBarrier(frame->commandBuffer);
        return;
    }
    if (currentPass) {
        OpenRender open = std::move(*currentPass);
        currentPass.reset();
        // A pass with an occlusion batch is the scene pass. sceneEnded is what sceneHDRTexture and
        // beginSceneOutputPass wait for.
        if (OcclusionQueryBatch* batch = open.pass->occlusionBatch()) {
            frame->sceneEnded = true;
            batch->checkClosed();
        }
        // lavapipe bins a stamp into every tile of the target left bound, so
        // one inside the pass is taken behind each tile's draws: the pass's
        // end. One after it would be a scene of stamps alone, which wakes
        // every thread again, about a tenth of a millisecond a pass. A
        // resolve is drawn once the pass's scene is done, so a pass that
        // resolves stamps after it.
        const bool stampInside = runsOnCPU() && !open.resolves;
        if (stampInside) endTiming(open.timedIndex, VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT);
        vkCmdEndRendering(frame->commandBuffer);
        if (!stampInside) endTiming(open.timedIndex);
        fullBarrier(frame->commandBuffer);
    }
}

// Copies for captures and readbacks are recorded first, then the frame is submitted and presented,
// and only then does the CPU wait and the completions run. Returns an image if a capture was asked
// for and could be made.
std::optional<Image> VulkanRenderDevice::endFrame() {
    assertMainThread("RenderDevice.endFrame");
    if (!frame) return std::nullopt;
    endPass();
    // Before the readbacks' copies, which are not a pass's work.
    stampPendingEnd();
    FrameState& f = *frame;
    VkCommandBuffer cb = f.commandBuffer;

    struct Copy {
        std::shared_ptr<VulkanBuffer> buffer;
        int64_t width, height;
        VkFormat format;
    };
    // Records a copy of a whole colour image into a new buffer; the pixels are there once the
    // submission is done. 1920 x 1080 takes 8,294,400 bytes at 4 bytes a pixel and twice that as
    // half floats.
    auto copyImage = [&](VkImage image, int64_t w, int64_t h, VkFormat format) -> std::optional<Copy> {
        auto buffer = VulkanBuffer::make(core, w * h * bytesPerPixel(format));
        if (!buffer) return std::nullopt;
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {uint32_t(w), uint32_t(h), 1};
        vkCmdCopyImageToBuffer(cb, image, VK_IMAGE_LAYOUT_GENERAL, buffer->buffer(), 1, &region);
        return Copy{buffer, w, h, format};
    };

    std::optional<Copy> capture;
    if (f.capture) {
        // A scaled frame is captured at its render size from the scene colour, unless
        // captureWindow_ asks for the window image. A frame drawn into the fallback image has no
        // presentImage and gives no window capture.
        if (f.scaled && !captureWindow_ && sceneTargets)
            capture = copyImage(sceneTargets->resolved->image(), sceneTargets->resolved->width(),
                                sceneTargets->resolved->height(), sceneTargets->resolved->vkFormat());
        else if (f.presentImage)
            capture = copyImage(f.presentImage->image, f.windowSize.width, f.windowSize.height, screenFormat_);
    }
    std::vector<std::pair<std::optional<Copy>, std::function<void(Image)>>> readbacks;
    // Targets are copied as they stand at the end of the frame, whenever readBack was called. The
    // resolved image is read, since openPass doesn't store a multisampled one it resolves.
    for (auto& r : targetReadbacks) {
        const auto& t = r.target->resolved;
        readbacks.emplace_back(copyImage(t->image(), t->width(), t->height(), t->vkFormat()), std::move(r.completion));
    }
    targetReadbacks.clear();

    Slot& slot = slots[f.slot];
    // The names move to the slot, because the stamps are read after its fence has signalled, by
    // when this frame's state is gone.
    slot.timedPasses = std::move(f.timedPasses);
    slot.timingPending = timestamps;
    uint64_t value = submitCurrent(true);
    slot.lastSubmission = value;
    // What the frame retired waits for its last submission. If that failed, value is 0 and the
    // value before the next one takes its place.
    core->endFrameRetirement(value ? value : core->nextValue - 1);
    // present may wait on a semaphore that the submission signals, so it is skipped when nothing
    // was submitted.
    if (f.presentImage && value) presenter->present(*f.presentImage);
    // Closed before the completions run, so they find the device without an open frame. f refers
    // to this state and mustn't be used below.
    frame.reset();

    // The CPU waits here only when pixels are wanted; a frame without them goes on at once.
    if (value && (capture || !readbacks.empty())) core->waitFor(value);
    for (auto& [copy, completion] : readbacks) {
        if (!copy || !value) {
            EngineLog::log(EngineLog::Level::error, EngineLog::Category::vulkan,
                           "A render target readback could not be made; delivering an empty image");
            completion(Image());
            continue;
        }
        completion(imageFrom(copy->buffer->mapped(), copy->width, copy->height, copy->format));
    }
    // Taken out first: a completion may read back again.
    std::vector<BufferReadback> byEnd;
    for (auto it = bufferReadbacks.begin(); it != bufferReadbacks.end();) {
        if (it->byFrameEnd) {
            byEnd.push_back(std::move(*it));
            it = bufferReadbacks.erase(it);
        } else {
            ++it;
        }
    }
    for (BufferReadback& done : byEnd) {
        // Waits for the submission that carried this copy, which is an earlier one than the
        // frame's last when submitEarly succeeded.
        if (!done.failed) core->waitFor(done.value);
        deliverBufferReadback(done);
    }
    if (capture && value) return imageFrom(capture->buffer->mapped(), capture->width, capture->height, capture->format);
    return std::nullopt;
}

void VulkanRenderDevice::readBack(const std::shared_ptr<GPURenderTarget>& target, std::function<void(Image)> completion) {
    assertMainThread("RenderDevice.readBack");
    auto t = std::dynamic_pointer_cast<VulkanRenderTarget>(target);
    vulkanRequire(t != nullptr, "A render target from another device was read back");
    // Only queues the request; endFrame records the copy. The shared pointer keeps the target
    // alive until then.
    targetReadbacks.push_back({t, std::move(completion)});
}

void VulkanRenderDevice::readBack(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t length,
                                  std::function<void(std::vector<uint8_t>)> completion) {
    assertMainThread("RenderDevice.readBack");
    requireFrameWithoutPass("Buffer readback outside a frame or inside a pass");
    validateBufferReadback(*buffer, offset, length);
    auto* source = dynamic_cast<VulkanBuffer*>(buffer.get());
    vulkanRequire(source != nullptr, "A buffer from another device was read back");
    BufferReadback entry;
    // The copy gets a buffer of its own, so the source may be written again later in the frame. It
    // holds what the work recorded before this point wrote.
    entry.copy = VulkanBuffer::make(core, length);
    entry.completion = std::move(completion);
    if (entry.copy) {
        fullBarrier(frame->commandBuffer);
        VkBufferCopy copy{VkDeviceSize(offset), 0, VkDeviceSize(length)};
        vkCmdCopyBuffer(frame->commandBuffer, source->buffer(), entry.copy->buffer(), 1, &copy);
        fullBarrier(frame->commandBuffer);
    } else {
        // A failed entry is queued as well, which keeps the completions in the order of the
        // requests.
        entry.failed = true;
    }
    bufferReadbacks.push_back(std::move(entry));
}

bool VulkanRenderDevice::submitEarly() {
    // Submits what is recorded so far and goes on in a spare buffer. The spare is found or
    // allocated first, so a failure returns false with the current buffer still open for
    // recording. Spares belong to the slot's pool, which beginFrame resets, and are used again in
    // later frames.
    FrameState& f = *frame;
    Slot& slot = slots[f.slot];
    if (f.sparesUsed == slot.spareCommandBuffers.size()) {
        VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        alloc.commandPool = slot.pool;
        alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        alloc.commandBufferCount = 1;
        VkCommandBuffer made = VK_NULL_HANDLE;
        if (vkAllocateCommandBuffers(core->device, &alloc, &made) != VK_SUCCESS) return false;
        core->objects.made(VulkanObjectKind::commandBuffer);
        slot.spareCommandBuffers.push_back(made);
    }
    submitCurrent(false);
    // Makes the next timed pass stamp its own begin, instead of starting from the end of a pass in
    // an earlier submission.
    f.submittedSinceTimed = true;
    f.commandBuffer = slot.spareCommandBuffers[f.sparesUsed++];
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(f.commandBuffer, &begin);
    fullBarrier(f.commandBuffer);
    return true;
}

void VulkanRenderDevice::readBackByFrameEnd(const std::shared_ptr<GPUBuffer>& buffer, int64_t offset, int64_t length,
                                            std::function<void(std::vector<uint8_t>)> completion) {
    assertMainThread("RenderDevice.readBackByFrameEnd");
    readBack(buffer, offset, length, std::move(completion));
    bufferReadbacks.back().byFrameEnd = true;
    // The GPU starts on the work while the rest of the frame is recorded;
    // without a spare it goes with the frame's last submission.
    if (!bufferReadbacks.back().failed) submitEarly();
}

void VulkanRenderDevice::deliverBufferReadback(BufferReadback& done) {
    if (done.failed) {
        // Never hand out bytes the GPU did not write.
        EngineLog::log(EngineLog::Level::error, EngineLog::Category::vulkan,
                       "A buffer readback failed; delivering no bytes");
        done.completion({});
    } else {
        done.completion(std::vector<uint8_t>(done.copy->mapped(), done.copy->mapped() + done.copy->length()));
    }
}

void VulkanRenderDevice::deliverBufferReadbacks(bool waitingForAll) {
    // Works from the front and stops at the first entry that isn't submitted or finished, so
    // completions run in the order of the requests. A failed entry has nothing to wait for and
    // goes through once it is marked submitted.
    while (!bufferReadbacks.empty()) {
        BufferReadback& e = bufferReadbacks.front();
        if (!e.submitted) return;
        if (!e.failed) {
            if (waitingForAll) core->waitFor(e.value);
            if (core->completedValue() < e.value) return;
        }
        // Moved out and popped before its completion runs: the completion may read back again and
        // change the queue, and e would refer to a removed entry.
        BufferReadback done = std::move(e);
        bufferReadbacks.pop_front();
        deliverBufferReadback(done);
    }
}

void VulkanRenderDevice::waitIdle() {
    assertMainThread("RenderDevice.waitIdle");
    vkQueueWaitIdle(core->queue);
    resolveFinishedSlots();
    // An open frame holds commands that aren't submitted yet, so the wait above doesn't cover
    // them; collecting and delivering are left until no frame is open.
    if (!frame) {
        core->collect();
        deliverBufferReadbacks(true);
    }
}

void VulkanRenderDevice::shutdown() {
    // The constructor's catch, the destructor and an explicit call all lead here, and the flag
    // makes later calls do nothing. The order is: wait for the GPU, drop the objects that hold
    // Vulkan handles, destroy the slots, collect what was retired, detach the presenter, then
    // destroy the samplers and layouts.
    if (shutDown) return;
    shutDown = true;
    if (!core->device) return;
    VulkanObjectCounts& counts = core->objects;
    vkDeviceWaitIdle(core->device);
    currentPass.reset();
    currentComputePass.reset();
    frame.reset();
    screenTargets.reset();
    sceneTargets.reset();
    fallbackWindowTarget.reset();
    upscalePass.reset();
    upscaleBackend.reset();
    windowRcasPipeline.reset();
    blitPipeline.reset();
    placeholderBuffer.reset();
    placeholderTexture.reset();
    samplerCache.removeAll();
    bufferReadbacks.clear();
    targetReadbacks.clear();
    for (Slot& slot : slots) {
        slot.ring.reset();
        for (VkDescriptorPool pool : slot.descriptorPools) vkDestroyDescriptorPool(core->device, pool, nullptr);
        counts.destroyed(VulkanObjectKind::descriptorPool, int64_t(slot.descriptorPools.size()));
        counts.destroyed(VulkanObjectKind::descriptorSet, slot.descriptorSets);
        slot.descriptorPools.clear();
        // Handles are tested one by one here and below, as createSlots may have stopped anywhere
        // in the slot.
        for (VkQueryPool pool : {slot.timestamps, slot.occlusion})
            if (pool) {
                vkDestroyQueryPool(core->device, pool, nullptr);
                counts.destroyed(VulkanObjectKind::queryPool);
            }
        if (slot.acquired) {
            vkDestroySemaphore(core->device, slot.acquired, nullptr);
            counts.destroyed(VulkanObjectKind::semaphore);
        }
        if (slot.pool) {
            // The slot's command buffers go with their pool.
            vkDestroyCommandPool(core->device, slot.pool, nullptr);
            counts.destroyed(VulkanObjectKind::commandPool);
            // The first two buffers come from one allocation, so the first handle stands for both.
            if (slot.commandBuffers[0]) counts.destroyed(VulkanObjectKind::commandBuffer, 2);
            counts.destroyed(VulkanObjectKind::commandBuffer, int64_t(slot.spareCommandBuffers.size()));
        }
        if (slot.fence) {
            vkDestroyFence(core->device, slot.fence, nullptr);
            counts.destroyed(VulkanObjectKind::fence);
        }
        slot = Slot{};
    }
    core->endFrameRetirement(0);
    core->collectAll();
    // Has to come while the device still exists: a window presenter destroys its swapchain with
    // it, then gives up its share of the core.
    presenter->detach();
    VkDevice d = core->device;
    for (VkSampler s : {comparisonSampler, linearSampler})
        if (s) {
            vkDestroySampler(d, s, nullptr);
            counts.destroyed(VulkanObjectKind::sampler);
        }
    for (VkDescriptorSetLayout l : {layouts.vertexSet, layouts.fragmentSet, layouts.computeSet})
        if (l) {
            vkDestroyDescriptorSetLayout(d, l, nullptr);
            counts.destroyed(VulkanObjectKind::descriptorSetLayout);
        }
    for (VkPipelineLayout l : {layouts.render, layouts.compute})
        if (l) {
            vkDestroyPipelineLayout(d, l, nullptr);
            counts.destroyed(VulkanObjectKind::pipelineLayout);
        }
    comparisonSampler = linearSampler = VK_NULL_HANDLE;
    layouts = {};
}

// MARK: - Pass openers

std::shared_ptr<RenderPass> VulkanRenderDevice::openPass(const std::vector<Attachment>& colors,
                                                         std::optional<Attachment> depth, float clearDepth,
                                                         PixelSize size, const std::string& timedAs, bool occlusion,
                                                         std::optional<VulkanPassFormat> format) {
    // Render passes are opened here. Colours come in attachment order, a multisampled one with the
    // view it resolves into. clearDepth matters only with a depth attachment that isn't loaded.
    requireFrameWithoutPass("A pass was opened outside a frame or while another is open");
    VkCommandBuffer cb = frame->commandBuffer;
    // Comes before vkCmdBeginRendering, since beginTiming may record a full barrier, which isn't
    // allowed once rendering is open.
    std::optional<uint32_t> timed = beginTiming(timedAs);
    std::vector<VkRenderingAttachmentInfo> colorInfos;
    for (const Attachment& a : colors) {
        VkRenderingAttachmentInfo info{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        info.imageView = a.view;
        info.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
        if (a.resolve) {
            info.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
            info.resolveImageView = a.resolve;
            info.resolveImageLayout = VK_IMAGE_LAYOUT_GENERAL;
        }
        // load wins over clear. With neither, the old contents are undefined and the pass has to
        // write each pixel it wants to keep.
        info.loadOp = a.load    ? VK_ATTACHMENT_LOAD_OP_LOAD
                      : a.clear ? VK_ATTACHMENT_LOAD_OP_CLEAR
                                : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        // Once a multisampled image is resolved nothing reads it again, so storing it would only
        // cost bandwidth.
        info.storeOp = a.store && !a.resolve ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
        for (int i = 0; i < 4; ++i) info.clearValue.color.float32[i] = a.clearColor[i];
        colorInfos.push_back(info);
    }
    VkRenderingAttachmentInfo depthInfo{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    if (depth) {
        depthInfo.imageView = depth->view;
        depthInfo.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
        depthInfo.loadOp = depth->load ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR;
        depthInfo.storeOp = depth->store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
        depthInfo.clearValue.depthStencil = {clearDepth, 0};
    }
    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
    info.renderArea = {{0, 0}, {uint32_t(size.width), uint32_t(size.height)}};
    info.layerCount = 1;
    info.colorAttachmentCount = uint32_t(colorInfos.size());
    info.pColorAttachments = colorInfos.data();
    info.pDepthAttachment = depth ? &depthInfo : nullptr;
    vkCmdBeginRendering(cb, &info);
    Slot& slot = slots[frame->slot];
    auto pass = std::make_shared<VulkanRenderPass>(*this, cb, size, occlusion ? &slot.batch : nullptr,
                                                   slot.occlusion, format);
    const bool resolves =
        std::any_of(colors.begin(), colors.end(), [](const Attachment& a) { return a.resolve != VK_NULL_HANDLE; });
    currentPass = OpenRender{pass, timed, resolves};
    return pass;
}

std::shared_ptr<RenderPass> VulkanRenderDevice::beginDepthPass(const std::shared_ptr<GPUTexture>& target,
                                                               float clearDepth) {
    assertMainThread("RenderDevice.beginDepthPass");
    auto* t = dynamic_cast<VulkanTexture*>(target.get());
    vulkanRequire(t != nullptr && t->isDepth(), "A depth pass needs a depth texture of this device");
    Attachment depth;
    depth.view = t->view();
    return openPass({}, depth, clearDepth, {t->width(), t->height()}, "depth", false, std::nullopt);
}

std::shared_ptr<RenderPass> VulkanRenderDevice::beginDepthPassClearing(const std::shared_ptr<GPUTexture>& target,
                                                                       float clearDepth,
                                                                       const std::vector<PixelRect>& stale) {
    assertMainThread("RenderDevice.beginDepthPassClearing");
    auto* t = dynamic_cast<VulkanTexture*>(target.get());
    vulkanRequire(t != nullptr && t->isDepth(), "A depth pass needs a depth texture of this device");
    Attachment depth;
    depth.view = t->view();
    // Keeps the depth already there; clearDepth then applies to the rectangles below, not to the
    // whole target.
    depth.load = true;
    auto pass = openPass({}, depth, clearDepth, {t->width(), t->height()}, "depth", false, std::nullopt);
    // Only the stale rectangles, cut to the target: clearing a whole large
    // atlas costs far more than the few places its casters covered.
    std::vector<VkClearRect> rects;
    for (const PixelRect& r : stale) {
        // Both edges are clamped, not just the origin. In a 1024 wide target a rectangle at x -16
        // with width 64 becomes 0 to 48, and one that lies fully outside collapses to nothing and
        // is skipped.
        int64_t x0 = std::clamp<int64_t>(r.x, 0, t->width()), x1 = std::clamp<int64_t>(r.x + r.width, 0, t->width());
        int64_t y0 = std::clamp<int64_t>(r.y, 0, t->height()), y1 = std::clamp<int64_t>(r.y + r.height, 0, t->height());
        if (x1 <= x0 || y1 <= y0) continue;
        VkClearRect rect{};
        rect.rect = {{int32_t(x0), int32_t(y0)}, {uint32_t(x1 - x0), uint32_t(y1 - y0)}};
        rect.baseArrayLayer = 0;
        rect.layerCount = 1;
        rects.push_back(rect);
    }
    // Vulkan wants at least one rectangle in the call. The clear runs inside the open pass, ahead
    // of the caller's draws.
    if (!rects.empty()) {
        VkClearAttachment clear{};
        clear.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
        clear.clearValue.depthStencil = {clearDepth, 0};
        vkCmdClearAttachments(frame->commandBuffer, 1, &clear, uint32_t(rects.size()), rects.data());
    }
    return pass;
}

void VulkanRenderDevice::copyDepth(const std::shared_ptr<GPUTexture>& source, const PixelRect& region,
                                   const std::shared_ptr<GPUTexture>& destination, int64_t x, int64_t y) {
    assertMainThread("RenderDevice.copyDepth");
    requireFrameWithoutPass("A depth copy outside a frame or inside a pass");
    auto* from = dynamic_cast<VulkanTexture*>(source.get());
    auto* into = dynamic_cast<VulkanTexture*>(destination.get());
    vulkanRequire(from && into && from->isDepth() && into->isDepth() && from->samples() == 1 && into->samples() == 1,
                  "A depth copy needs two single-sampled depth textures of this device");
    // Checked before an empty region returns, so a bad position is caught even when there is
    // nothing to copy.
    vulkanRequire(copyFits(*from, region, *into, x, y), "A depth copy reaches outside its textures");
    if (region.width == 0 || region.height == 0) return;
    VkCommandBuffer cb = frame->commandBuffer;
    std::optional<uint32_t> timed = beginTiming("depth copy");
    // Both images stay in the general layout; the barriers order the copy
    // after the pass that wrote the source and before the next pass.
    fullBarrier(cb);
    VkImageCopy copy{};
    copy.srcSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
    copy.srcOffset = {int32_t(region.x), int32_t(region.y), 0};
    copy.dstSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
    copy.dstOffset = {int32_t(x), int32_t(y), 0};
    copy.extent = {uint32_t(region.width), uint32_t(region.height), 1};
    vkCmdCopyImage(cb, from->image(), VK_IMAGE_LAYOUT_GENERAL, into->image(), VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
    endTiming(timed);
    fullBarrier(cb);
}

std::shared_ptr<RenderPass> VulkanRenderDevice::beginPass(const std::shared_ptr<GPURenderTarget>& target,
                                                          std::array<float, 4> clearColor, float clearDepth,
                                                          const std::string& label) {
    assertMainThread("RenderDevice.beginPass");
    auto* t = dynamic_cast<VulkanRenderTarget*>(target.get());
    vulkanRequire(t != nullptr, "A render target from another device was opened");
    Attachment color;
    std::optional<Attachment> depth;
    // A target with depth is cleared, and drawn multisampled if it has such an image. One without
    // depth draws into the resolved image with neither clear nor load, so its pass has to write
    // every pixel.
    if (t->depth) {
        color.view = t->msaa ? t->msaa->view() : t->resolved->view();
        color.resolve = t->msaa ? t->resolved->view() : VK_NULL_HANDLE;
        color.clear = true;
        color.clearColor = clearColor;
        depth = Attachment{t->depth->view(), VK_NULL_HANDLE, true, {}, false};
    } else {
        color.view = t->resolved->view();
    }
    return openPass({color}, depth, clearDepth, {t->width(), t->height()}, label, false, t->format);
}

std::shared_ptr<ComputePass> VulkanRenderDevice::beginComputePass(const std::string& label) {
    assertMainThread("RenderDevice.beginComputePass");
    requireFrameWithoutPass("A pass was opened outside a frame or while another is open");
    currentComputeTiming = beginTiming(label);
    currentComputePass = std::make_shared<VulkanComputePass>(*this, frame->commandBuffer);
    return currentComputePass;
}

std::shared_ptr<RenderPass> VulkanRenderDevice::beginScreenPass(std::array<float, 4> clearColor, float clearDepth) {
    assertMainThread("RenderDevice.beginScreenPass");
    requireFrameWithoutPass("A pass was opened outside a frame or while another is open");
    vulkanRequire(screenTargets.has_value(), "No screen targets");
    // The scene goes into the HDR image when there is one, else into resolved. A frame that is
    // neither scaled nor HDR draws it straight into the window's targets.
    if (frame->offscreen && sceneTargets) {
        const SceneTargets& s = *sceneTargets;
        const auto& into = s.hdr ? s.hdr : s.resolved;
        std::vector<Attachment> colors(1);
        colors[0].view = s.color ? s.color->view() : into->view();
        colors[0].resolve = s.color ? into->view() : VK_NULL_HANDLE;
        colors[0].clear = true;
        colors[0].clearColor = clearColor;
        // Motion is the second colour attachment, cleared to no movement. beginFrame asks for it
        // at one sample per pixel only, so it needs no resolve.
        if (s.motion) colors.push_back(Attachment{s.motion->view(), VK_NULL_HANDLE, true, {0, 0, 0, 0}, true});
        // Depth is kept when there is motion, since the upscaler reads both after the pass.
        Attachment depth{s.depth->view(), VK_NULL_HANDLE, true, {}, bool(s.motion)};
        VulkanPassFormat format{frame->hdr ? VK_FORMAT_R16G16B16A16_SFLOAT : screenFormat_, sampleCount_,
                                bool(s.motion), true};
        return openPass(colors, depth, clearDepth, {into->width(), into->height()}, "scene", true, format);
    }
    // Has to come before openPass reads frame->commandBuffer, because acquiring moves the frame to
    // its second command buffer.
    acquireWindowTarget();
    Attachment color;
    color.view = screenTargets->color ? screenTargets->color->view() : frame->windowView;
    color.resolve = screenTargets->color ? frame->windowView : VK_NULL_HANDLE;
    color.clear = true;
    color.clearColor = clearColor;
    Attachment depth{screenTargets->depth->view(), VK_NULL_HANDLE, true, {}, false};
    return openPass({color}, depth, clearDepth, frame->windowSize, "scene", true,
                    VulkanPassFormat{screenFormat_, sampleCount_, false, true});
}

std::shared_ptr<GPUTexture> VulkanRenderDevice::sceneHDRTexture() const {
    // Null outside an HDR frame and until the scene pass has ended, as the image isn't complete
    // before.
    if (frame && frame->hdr && frame->sceneEnded && sceneTargets && sceneTargets->hdr) return sceneTargets->hdr;
    return nullptr;
}

std::shared_ptr<RenderPass> VulkanRenderDevice::beginSceneOutputPass(const std::string& label) {
    assertMainThread("RenderDevice.beginSceneOutputPass");
    vulkanRequire(frame && frame->hdr && frame->sceneEnded && sceneTargets,
            "The scene output pass needs an HDR frame whose scene pass has ended");
    if (!frame->scaled) {
        // The output has the window's size: drawn into the window's colour,
        // it needs no copy there, one full-screen pass fewer.
        acquireWindowTarget();
        frame->outputInWindow = true;
        Attachment color;
        // No resolve here: the window pass loads this same image, draws over it and resolves at
        // its own end.
        color.view = screenTargets->color ? screenTargets->color->view() : frame->windowView;
        return openPass({color}, std::nullopt, 1, frame->windowSize, label, false,
                        VulkanPassFormat{screenFormat_, sampleCount_, false, false});
    }
    Attachment color;
    color.view = sceneTargets->resolved->view();
    return openPass({color}, std::nullopt, 1, {sceneTargets->resolved->width(), sceneTargets->resolved->height()},
                    label, false, VulkanPassFormat{screenFormat_, 1, false, false});
}

std::shared_ptr<RenderPass> VulkanRenderDevice::beginWindowPass() {
    assertMainThread("RenderDevice.beginWindowPass");
    vulkanRequire(frame.has_value() && screenTargets.has_value(), "The window pass needs an open frame");
    // A direct frame has one pass for the scene and the window's content, so the open scene pass
    // is handed back.
    if (!frame->offscreen || !sceneTargets) {
        vulkanRequire(currentPass.has_value(), "The window pass of a direct frame needs its scene pass open");
        return currentPass->pass;
    }
    // Read before endPass, which sets sceneEnded for a scene pass still open and would hide that
    // the output pass was left out.
    bool sceneEndedBefore = frame->sceneEnded;
    endPass();
    vulkanRequire(!frame->hdr || sceneEndedBefore, "An HDR frame reached the window pass without its scene output");
    PixelSize image{sceneTargets->resolved->width(), sceneTargets->resolved->height()};
    PixelRect rect = letterboxRect(image, frame->windowSize);
    std::shared_ptr<GPUTexture> enlarged;
    if (frame->scaled && (image.width != rect.width || image.height != rect.height)) {
        // The sampled scene colour is the colour input of every method.
        const SceneTargets& s = *sceneTargets;
        // Runs before acquireWindowTarget, so the enlargement is submitted without waiting for the
        // window image. Depth is handed over together with motion or not at all.
        enlarged = upscalePass->upscale(UpscaleScene{s.resolved, s.resolved, s.motion ? s.depth : nullptr, s.motion},
                                        {rect.width, rect.height});
    }
    acquireWindowTarget();
    Attachment color;
    color.view = screenTargets->color ? screenTargets->color->view() : frame->windowView;
    color.resolve = screenTargets->color ? frame->windowView : VK_NULL_HANDLE;
    // The blit writes every window pixel, black outside the letterbox, so
    // only the sharpened enlargement, drawn in its rectangle, needs a clear.
    color.clear = bool(enlarged);
    color.clearColor = {0, 0, 0, 1};
    // After an output pass into the window its picture has to be kept; load takes precedence over
    // clear in openPass.
    color.load = frame->outputInWindow;
    Attachment depth{screenTargets->depth->view(), VK_NULL_HANDLE, true, {}, false};
    auto pass = openPass({color}, depth, 1, frame->windowSize, "window", false,
                         VulkanPassFormat{screenFormat_, sampleCount_, false, true});
    if (frame->outputInWindow) return pass;
    auto& vp = static_cast<VulkanRenderPass&>(*pass);
    if (enlarged) {
        // Confines the sharpening to the letterbox rectangle. The viewport is set back to the
        // whole window before the pass goes to the caller, whose draws would otherwise be squeezed
        // into the rectangle.
        vp.setViewport(rect);
        vp.setPipeline(windowRcasPipeline);
        vp.setTexture(enlarged);
        vp.setPushConstants(RcasConstants(rect, upscaler_.rcasSharpness()));
        vp.draw(3, 1, 0);
        vp.setViewport(PixelRect{0, 0, frame->windowSize.width, frame->windowSize.height});
        return pass;
    }
    vulkanRequire(blitPipeline != nullptr, "No blit pipeline");
    vp.setPipeline(blitPipeline);
    vp.bindSource(sceneTargets->resolved->view(), linearSampler);
    vp.setPushConstants(BlitConstants(image, frame->windowSize));
    vp.draw(3, 1, 0);
    return pass;
}

} // namespace quarn

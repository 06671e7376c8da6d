/*
 * Supplies the images that finished frames are drawn into, either three offscreen textures or the
 * images of a window's swapchain. The windowed path has a fixed order: attachInstance makes the
 * surface, canPresent tests queue families against it, attachDevice picks the format, and resize
 * builds the swapchain that acquire and present then use. An acquire that fails, or a present that
 * finds the surface changed, sets outOfDate. From then on acquire gives nothing until the next
 * resize rebuilds the swapchain with its views and semaphores.
 */
#include "EngineBackends/VulkanPresenter.h"

#include "EngineCore/Diagnostics/EngineLog.h"

#include <algorithm>

namespace quarn {

// MARK: - Offscreen

void OffscreenPresenter::resize(PixelSize size) {
    if (size == size_ && !images.empty()) return;
    images.clear();
    size_ = size;
    for (int i = 0; i < 3; ++i) {
        VulkanTexture::Spec spec;
        spec.width = size.width;
        spec.height = size.height;
        spec.format = format_;
        spec.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        auto image = VulkanTexture::make(core, spec, TextureFormat::rgba8Srgb);
        if (!image)
            throw GraphicsError("Failed to create " + std::to_string(size.width) + "x" +
                                std::to_string(size.height) + " render target");
        images.push_back(std::move(image));
    }
}

std::optional<PresentImage> OffscreenPresenter::acquire(VkSemaphore) {
    if (failAcquires > 0) {
        failAcquires -= 1;
        return std::nullopt;
    }
    if (images.empty()) return std::nullopt;
    // Images go out in turn: 0, 1, 2, then 0 again. The false flag tells the frame not to wait on
    // the acquire semaphore, which nothing here signals.
    uint32_t index = next;
    next = (next + 1) % static_cast<uint32_t>(images.size());
    return PresentImage{images[index]->image(), images[index]->view(), index, false};
}

// MARK: - Swapchain

SwapchainPresenter::SwapchainPresenter(std::vector<std::string> extensions,
                                       std::function<VkSurfaceKHR(VkInstance)> makeSurface)
    : extensions(std::move(extensions)), makeSurface(std::move(makeSurface)) {}

void SwapchainPresenter::attachInstance(VkInstance i) {
    instance = i;
    surface = makeSurface(instance);
    if (!surface) throw GraphicsError("Failed to create a Vulkan surface for the window");
}

bool SwapchainPresenter::canPresent(VkPhysicalDevice physical, uint32_t family) const {
    VkBool32 supported = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(physical, family, surface, &supported);
    return supported == VK_TRUE;
}

void SwapchainPresenter::attachDevice(std::shared_ptr<VulkanCore> c) {
    core = std::move(c);
    uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(core->physical, surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(core->physical, surface, &count, formats.data());
    // The screen format is BGRA sRGB where offered, else RGBA sRGB.
    for (VkFormat wanted : {VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_R8G8B8A8_SRGB}) {
        // The outer loop runs over the wanted formats, so preference decides and not the surface's
        // order: a list of RGBA then BGRA still gives BGRA.
        auto found = std::find_if(formats.begin(), formats.end(), [&](const VkSurfaceFormatKHR& f) {
            return f.format == wanted && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
        });
        if (found != formats.end()) {
            surfaceFormat = *found;
            return;
        }
    }
    throw GraphicsError("The window's Vulkan surface offers no sRGB format");
}

// Expects the GPU to be done with the images; resize and detach wait for it first. Null entries
// are skipped, so the object counts fall by exactly what was made.
void SwapchainPresenter::destroySwapchain() {
    if (!core) return;
    VulkanObjectCounts& counts = core->objects;
    for (VkImageView v : views)
        if (v) {
            vkDestroyImageView(core->device, v, nullptr);
            counts.destroyed(VulkanObjectKind::imageView);
        }
    for (VkSemaphore s : finished)
        if (s) {
            vkDestroySemaphore(core->device, s, nullptr);
            counts.destroyed(VulkanObjectKind::semaphore);
        }
    views.clear();
    finished.clear();
    images.clear();
    if (swapchain) {
        vkDestroySwapchainKHR(core->device, swapchain, nullptr);
        counts.destroyed(VulkanObjectKind::swapchain);
    }
    swapchain = VK_NULL_HANDLE;
}

void SwapchainPresenter::makeSwapchain() {
    VkSurfaceCapabilitiesKHR caps;
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(core->physical, surface, &caps);
    uint32_t modeCount = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(core->physical, surface, &modeCount, nullptr);
    std::vector<VkPresentModeKHR> modes(modeCount);
    vkGetPhysicalDeviceSurfacePresentModesKHR(core->physical, surface, &modeCount, modes.data());
    // FIFO is the fallback because Vulkan guarantees it. Without vsync, the first of MAILBOX and
    // IMMEDIATE that is offered replaces it.
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
    if (!vsync_)
        for (VkPresentModeKHR m : {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR})
            if (std::find(modes.begin(), modes.end(), m) != modes.end()) {
                mode = m;
                break;
            }
    VkExtent2D extent{static_cast<uint32_t>(size_.width), static_cast<uint32_t>(size_.height)};
    // A width of UINT32_MAX means the swapchain decides the surface's size; any other value is the
    // size the images must have. A 1280 wide window whose surface reports 1272 gets 1272 wide
    // images, and imageSize passes that on.
    if (caps.currentExtent.width != UINT32_MAX) extent = caps.currentExtent;
    // A maxImageCount of 0 means no upper limit. A minimum of 2 without a limit gives 3 images; a
    // maximum of 2 gives 2.
    uint32_t imageCount = std::max<uint32_t>(3, caps.minImageCount);
    if (caps.maxImageCount > 0) imageCount = std::min(imageCount, caps.maxImageCount);
    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = surface;
    info.minImageCount = imageCount;
    info.imageFormat = surfaceFormat.format;
    info.imageColorSpace = surfaceFormat.colorSpace;
    info.imageExtent = extent;
    extent_ = extent;
    info.imageArrayLayers = 1;
    // Transfer source so that captures can read the window image.
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = mode;
    info.clipped = VK_TRUE;
    VkResult r = vkCreateSwapchainKHR(core->device, &info, nullptr, &swapchain);
    if (r != VK_SUCCESS) throw GraphicsError(std::string("Failed to create the swapchain: ") + vulkanResultName(r));
    // Its images belong to the swapchain; the views and semaphores are ours.
    core->objects.made(VulkanObjectKind::swapchain);
    uint32_t count = 0;
    vkGetSwapchainImagesKHR(core->device, swapchain, &count, nullptr);
    images.resize(count);
    vkGetSwapchainImagesKHR(core->device, swapchain, &count, images.data());
    // One view and one semaphore per image, at the image's own index. The semaphore belongs to the
    // image and not to the frame, because presentation may still be waiting on it until the same
    // image is acquired again.
    for (VkImage image : images) {
        VkImageViewCreateInfo v{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        v.image = image;
        v.viewType = VK_IMAGE_VIEW_TYPE_2D;
        v.format = surfaceFormat.format;
        v.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView view = VK_NULL_HANDLE;
        if (vkCreateImageView(core->device, &v, nullptr, &view) == VK_SUCCESS)
            core->objects.made(VulkanObjectKind::imageView);
        views.push_back(view);
        VkSemaphoreCreateInfo s{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        VkSemaphore semaphore = VK_NULL_HANDLE;
        if (vkCreateSemaphore(core->device, &s, nullptr, &semaphore) == VK_SUCCESS)
            core->objects.made(VulkanObjectKind::semaphore);
        finished.push_back(semaphore);
    }
    outOfDate = false;
}

PixelSize SwapchainPresenter::imageSize(PixelSize window) const {
    if (!swapchain) return window;
    return {int64_t(extent_.width), int64_t(extent_.height)};
}

void SwapchainPresenter::resize(PixelSize size) {
    // beginFrame calls this for each frame, so the unchanged case has to be cheap. The size
    // compared is the one asked for, not extent_: comparing with extent_ would rebuild the
    // swapchain every frame while the surface holds another size.
    if (swapchain && size == size_ && !outOfDate) return;
    // The old images may still be in use by frames in flight.
    vkQueueWaitIdle(core->queue);
    destroySwapchain();
    size_ = size;
    makeSwapchain();
}

std::optional<PresentImage> SwapchainPresenter::acquire(VkSemaphore acquired) {
    if (!swapchain || outOfDate) return std::nullopt;
    uint32_t index = 0;
    // VK_SUBOPTIMAL_KHR still delivers an image and signals the semaphore, so it counts as success
    // here; present is where it marks the swapchain for remaking.
    VkResult r = vkAcquireNextImageKHR(core->device, swapchain, UINT64_MAX, acquired, VK_NULL_HANDLE, &index);
    if (r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR) return PresentImage{images[index], views[index], index, true};
    outOfDate = true;
    return std::nullopt;
}

void SwapchainPresenter::present(const PresentImage& image) {
    VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    info.waitSemaphoreCount = 1;
    // Waits on this image's own semaphore, which the frame's last submission signals, so the image
    // isn't shown before its drawing is done.
    info.pWaitSemaphores = &finished[image.index];
    info.swapchainCount = 1;
    info.pSwapchains = &swapchain;
    info.pImageIndices = &image.index;
    VkResult r = vkQueuePresentKHR(core->queue, &info);
    if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR || r == VK_ERROR_SURFACE_LOST_KHR) outOfDate = true;
}

void SwapchainPresenter::setVsync(bool on) {
    if (on == vsync_) return;
    vsync_ = on;
    outOfDate = true; // remade with the new present mode at the next frame
}

// A second call finds core and surface empty and does nothing, which matters as the destructor
// calls it again. The swapchain has to go before the surface it was made on.
void SwapchainPresenter::detach() {
    if (core) {
        vkDeviceWaitIdle(core->device);
        destroySwapchain();
    }
    if (surface && instance) vkDestroySurfaceKHR(instance, surface, nullptr);
    surface = VK_NULL_HANDLE;
    core.reset();
}

} // namespace quarn

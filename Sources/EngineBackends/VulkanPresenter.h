#pragma once
#include "EngineBackends/VulkanCore.h"
#include "EngineBackends/VulkanResources.h"
#include "EngineGraphics/RenderResolution.h"

#include <vulkan/vulkan.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// An image a frame's window pass draws into.
struct PresentImage {
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    uint32_t index = 0;
    /// The frame's submission waits on the acquire semaphore before drawing.
    bool waitsOnAcquire = false;
};

/// Where finished frames go: a window's swapchain or images nobody shows.
/// The device calls it on the main thread only.
class VulkanPresenter {
public:
    virtual ~VulkanPresenter() = default;

    /// Instance extensions the presenter needs (a window's surface extensions).
    virtual std::vector<std::string> instanceExtensions() const { return {}; }
    /// Whether the device must enable the swapchain extension.
    virtual bool usesSwapchain() const { return false; }
    /// Called once the instance exists, before a GPU is chosen.
    virtual void attachInstance(VkInstance) {}
    /// Whether a queue family of a GPU can present here.
    virtual bool canPresent(VkPhysicalDevice, uint32_t) const { return true; }
    /// Called once the device exists.
    virtual void attachDevice(std::shared_ptr<VulkanCore> core) = 0;
    /// The format of the images handed out (the screen format).
    virtual VkFormat format() const = 0;
    /// Makes the images follow the framebuffer size; may wait for the GPU.
    virtual void resize(PixelSize size) = 0;
    /// The size of the images `acquire` gives after `resize(window)`: the
    /// window's, unless the surface holds another size (a window manager
    /// may refuse the window's size, or lag behind it).
    virtual PixelSize imageSize(PixelSize window) const { return window; }
    /// The next image, signalling `acquired` when it is ready, or nothing:
    /// the frame then draws into a fallback image and is not presented.
    virtual std::optional<PresentImage> acquire(VkSemaphore acquired) = 0;
    /// The semaphore the frame's last submission signals for `present`, or none.
    virtual VkSemaphore renderFinished(const PresentImage&) { return VK_NULL_HANDLE; }
    /// The layout the image must be in when presented.
    virtual VkImageLayout presentLayout() const { return VK_IMAGE_LAYOUT_GENERAL; }
    virtual void present(const PresentImage& image) = 0;
    virtual bool vsync() const { return true; }
    virtual void setVsync(bool) {}
    /// Releases everything before the window (or the device) goes away.
    virtual void detach() = 0;
};

/// For headless runs and tests: three images in the screen format that are
/// never shown. `failAcquires` makes the next acquisitions give nothing, as a
/// window without a drawable does.
class OffscreenPresenter final : public VulkanPresenter {
public:
    explicit OffscreenPresenter(VkFormat format = VK_FORMAT_B8G8R8A8_SRGB) : format_(format) {}
    ~OffscreenPresenter() override { detach(); }

    void attachDevice(std::shared_ptr<VulkanCore> core) override { this->core = std::move(core); }
    VkFormat format() const override { return format_; }
    void resize(PixelSize size) override;
    std::optional<PresentImage> acquire(VkSemaphore acquired) override;
    void present(const PresentImage&) override { presented += 1; }
    bool vsync() const override { return vsync_; }
    void setVsync(bool on) override { vsync_ = on; }
    void detach() override { images.clear(); }

    int64_t failAcquires = 0;
    int64_t presented = 0;
    PixelSize size() const { return size_; }

private:
    std::shared_ptr<VulkanCore> core;
    VkFormat format_;
    PixelSize size_;
    std::vector<std::shared_ptr<VulkanTexture>> images;
    uint32_t next = 0;
    bool vsync_ = true;
};

/// Presents into a window's Vulkan surface. The window supplies its surface
/// extensions, makes the surface and answers its drawable size in pixels.
/// With vsync the swapchain uses FIFO; without, MAILBOX or IMMEDIATE where
/// offered. A swapchain that goes out of date is remade at the next resize.
class SwapchainPresenter final : public VulkanPresenter {
public:
    SwapchainPresenter(std::vector<std::string> extensions, std::function<VkSurfaceKHR(VkInstance)> makeSurface);
    ~SwapchainPresenter() override { detach(); }

    std::vector<std::string> instanceExtensions() const override { return extensions; }
    bool usesSwapchain() const override { return true; }
    void attachInstance(VkInstance instance) override;
    bool canPresent(VkPhysicalDevice physical, uint32_t family) const override;
    void attachDevice(std::shared_ptr<VulkanCore> core) override;
    VkFormat format() const override { return surfaceFormat.format; }
    PixelSize imageSize(PixelSize window) const override;
    void resize(PixelSize size) override;
    std::optional<PresentImage> acquire(VkSemaphore acquired) override;
    VkSemaphore renderFinished(const PresentImage& image) override { return finished.at(image.index); }
    VkImageLayout presentLayout() const override { return VK_IMAGE_LAYOUT_PRESENT_SRC_KHR; }
    void present(const PresentImage& image) override;
    bool vsync() const override { return vsync_; }
    void setVsync(bool on) override;
    void detach() override;

private:
    void destroySwapchain();
    void makeSwapchain();

    std::vector<std::string> extensions;
    std::function<VkSurfaceKHR(VkInstance)> makeSurface;
    std::shared_ptr<VulkanCore> core;
    VkInstance instance = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkSurfaceFormatKHR surfaceFormat{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    std::vector<VkImage> images;
    std::vector<VkImageView> views;
    std::vector<VkSemaphore> finished;
    PixelSize size_;
    /// The images' own size: the surface's, which lags the window's while
    /// it changes (going full screen, say).
    VkExtent2D extent_{0, 0};
    bool vsync_ = true;
    bool outOfDate = false;
};

} // namespace quarn

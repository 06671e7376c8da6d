/*
 * Fills a table of platform functions with ones backed by SDL, Vulkan and the standard library.
 * Building the table opens nothing: each function does its work when it is called. The window has
 * to be made first, because the device is made from its swapchain.
 */
#include "Engine/EnginePlatform.h"

#include "EngineBackends/SdlWindow.h"
#include "EngineBackends/VulkanPresenter.h"
#include "EngineCore/Threads/Clock.h"
#include "EngineGraphics/GraphicsError.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace quarn {

namespace {
// SDL takes int sizes; a configured size past them is clamped, not wrapped.
int sdlSize(int64_t v) { return int(std::clamp<int64_t>(v, 1, INT32_MAX)); }
} // namespace

EnginePlatform EnginePlatform::sdlVulkan(VulkanDeviceOptions options) {
    EnginePlatform p;
    p.makeWindow = [](const EngineWindowRequest& r) -> std::shared_ptr<PlatformWindow> {
        std::optional<std::pair<int, int>> minimum;
        // Stays empty when no minimum was requested; a requested side of 0 becomes 1.
        if (r.minimumSize) minimum = std::pair<int, int>(sdlSize(r.minimumSize->width), sdlSize(r.minimumSize->height));
        return std::make_shared<SdlWindow>(r.title, sdlSize(r.size.width), sdlSize(r.size.height), r.allowsLargerThanScreen,
                                           minimum, r.fullscreen);
    };
    p.makeDevice = [options](PlatformWindow& window, int64_t sampleCount) -> std::shared_ptr<RenderDevice> {
        // The swapchain presenter comes from `SdlWindow`, so a window of another type is refused
        // here.
        auto* sdl = dynamic_cast<SdlWindow*>(&window);
        if (!sdl) throw GraphicsError("The Vulkan device needs the SDL window");
        // Copied on each call, so one device's sample count never reaches the captured options.
        VulkanDeviceOptions o = options;
        o.sampleCount = sampleCount;
        return std::make_shared<VulkanRenderDevice>(sdl->makeSwapchainPresenter(), o);
    };
    p.deviceRunsOnCPU = [] { return VulkanRenderDevice::preferredDeviceRunsOnCPU(); };
    p.deviceMemory = [] { return VulkanRenderDevice::preferredDeviceMemory(); };
    p.clock = [] { return monotonicNanoseconds(); };
    p.sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
    return p;
}

} // namespace quarn

#pragma once
#include "Engine/EngineConfig.h"
#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineGraphics/PlatformWindow.h"
#include "EngineGraphics/RenderDevice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quarn {

/// The window engine creation opens.
struct EngineWindowRequest {
    std::string title;
    /// The configuration's opening window size, in points.
    EngineConfig::Size size;
    bool allowsLargerThanScreen = false;
    std::optional<EngineConfig::Size> minimumSize;
    bool fullscreen = false;
};

/// What the engine takes from the platform: the makers of its window and
/// render device, the monotonic clock of its frames and the sleep of a frame
/// without a drawable. Hosts use `sdlVulkan()`; tests give recording makers
/// and a settable clock. Every member is called on the main thread.
struct EnginePlatform {
    /// Opens the game window; throws the window's error.
    std::function<std::shared_ptr<PlatformWindow>(const EngineWindowRequest&)> makeWindow;
    /// Makes the render device that draws into `window` with that many
    /// samples; throws the device's error.
    std::function<std::shared_ptr<RenderDevice>(PlatformWindow& window, int64_t sampleCount)> makeDevice;
    /// Nanoseconds of a monotonic clock.
    std::function<uint64_t()> clock;
    /// Blocks the main thread for that many seconds.
    std::function<void(double seconds)> sleep;
    /// Whether the device `makeDevice` would make runs on the CPU; asked
    /// only when neither the environment nor the configuration names a
    /// quality. Absent answers no.
    std::function<bool()> deviceRunsOnCPU;
    /// The device-local memory, in bytes, of the device `makeDevice` would
    /// make; it bounds the automatic render size. Absent, or answering
    /// nothing or 0, leaves the size to the device's kind.
    std::function<std::optional<int64_t>()> deviceMemory;

    /// An `SdlWindow` and a `VulkanRenderDevice` on the window's swapchain,
    /// made with `options` and the engine's sample count; the process's
    /// monotonic clock and a real sleep; the Vulkan device's kind.
    static EnginePlatform sdlVulkan(VulkanDeviceOptions options = {});
};

} // namespace quarn

#pragma once
// The player's platform with a recorded window and an offscreen Vulkan
// device, so whole-player benchmarks run without a display.
#include "Engine/EnginePlatform.h"
#include "EngineBackends/VulkanRenderDevice.h"
#include "Support/RecordingWindow.h"

#include <memory>

namespace quarn::bench {

inline EnginePlatform offscreenPlayerPlatform() {
    EnginePlatform platform = EnginePlatform::sdlVulkan();
    platform.makeWindow = [](const EngineWindowRequest& r) -> std::shared_ptr<PlatformWindow> {
        auto window = std::make_shared<testing::RecordingWindow>();
        window->framebuffer = {r.size.width, r.size.height};
        return window;
    };
    platform.makeDevice = [](PlatformWindow&, int64_t samples) -> std::shared_ptr<RenderDevice> {
        VulkanDeviceOptions options;
        options.sampleCount = samples;
        return std::make_shared<VulkanRenderDevice>(std::make_shared<OffscreenPresenter>(), options);
    };
    return platform;
}

} // namespace quarn::bench

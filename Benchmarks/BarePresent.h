#pragma once
// The bare frame the whole-player figures are read against.
#include "Engine/EnginePlatform.h"

#include <memory>
#include <string>

namespace quarn::bench {

/// A window of its own on the platform and a device presenting to it: each
/// frame the screen pass cleared, the window pass opened, nothing drawn,
/// presented without vsync.
class BarePresent {
public:
    BarePresent(const EnginePlatform& platform, PixelSize size) {
        EngineWindowRequest request;
        request.title = "Bare present";
        request.size = {size.width, size.height};
        window_ = platform.makeWindow(request);
        device_ = platform.makeDevice(*window_, 1);
        device_->setVsync(false);
    }
    ~BarePresent() { device_->waitIdle(); }
    void operator()() {
        if (!device_->beginFrame(window_->framebufferSize())) return;
        device_->beginScreenPass({0.05f, 0.05f, 0.08f, 1}, 1);
        device_->beginWindowPass();
        device_->endFrame();
    }
    void finish() { device_->waitIdle(); }
    PixelSize size() const { return window_->framebufferSize(); }

private:
    std::shared_ptr<PlatformWindow> window_;
    std::shared_ptr<RenderDevice> device_;
};

} // namespace quarn::bench

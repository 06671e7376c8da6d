#include "EngineBackends/VulkanPresenter.h"
#include "EngineBackends/VulkanRenderDevice.h"
#include "WindowTestSupport.h"

// Last: X11's headers define macros (CursorShape, None) that clash with engine names.
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <cstdlib>
#include <vector>

using namespace quarn;
using namespace quarn::test;

TEST_F(WindowTest, TheIconReachesTheWindowInItsColours) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window->sdlWindow(), &info)) << SDL_GetError();
    Display* display = info.info.x11.display;
    // The icon property: width, height, then one ARGB value per pixel.
    auto icon = [&] {
        Atom type;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> values;
        if (XGetWindowProperty(display, info.info.x11.window, XInternAtom(display, "_NET_WM_ICON", False), 0, 64,
                               False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success && data) {
            auto* longs = reinterpret_cast<unsigned long*>(data);
            // 32-bit values in longs, which may arrive sign-extended.
            for (unsigned long k = 0; k < count; ++k) values.push_back(longs[k] & 0xFFFFFFFFul);
            XFree(data);
        }
        return values;
    };
    // Opaque red, then half-transparent blue.
    window->setIcon(Image(2, 1, {255, 0, 0, 255, 0, 0, 255, 128}));
    const std::vector<unsigned long> expected{2, 1, 0xFFFF0000u, 0x800000FFu};
    EXPECT_EQ(icon(), expected);

    // An empty image leaves the icon as it was.
    window->setIcon(Image());
    EXPECT_EQ(icon(), expected);
}

// The frames go through the window's swapchain: what X shows is what was
// drawn, and a resize remakes the swapchain without losing a frame.
TEST_F(WindowTest, PresentsFramesThroughItsSwapchainAcrossResizes) {
    if (auto reason = VulkanRenderDevice::unavailableReason()) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << *reason;
        GTEST_SKIP() << *reason;
    }
    std::vector<std::string> messages;
    VulkanDeviceOptions options;
    options.validation = true;
    options.validationHandler = [&](const std::string& m) { messages.push_back(m); };
    auto device = std::make_unique<VulkanRenderDevice>(window->makeSwapchainPresenter(), options);

    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window->sdlWindow(), &info)) << SDL_GetError();
    auto shown = [&](int x, int y) {
        XSync(info.info.x11.display, False);
        XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
        unsigned long value = image ? XGetPixel(image, 0, 0) & 0xFFFFFF : 0;
        if (image) XDestroyImage(image);
        return value;
    };
    auto draw = [&](std::array<float, 4> colour, bool capture) {
        frame();
        device->setCaptureWindow(true);
        device->setCaptureNextFrame(capture);
        EXPECT_TRUE(device->beginFrame(window->framebufferSize()));
        device->beginScreenPass(colour, 1);
        auto image = device->endFrame();
        device->waitIdle();
        return image;
    };

    for (int i = 0; i < 4; ++i) draw({0, 0, 1, 1}, false);
    auto captured = draw({0, 0, 1, 1}, true);
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->width(), 640);
    EXPECT_EQ(captured->height(), 480);
    EXPECT_EQ(shown(320, 240), 0x0000FFul);

    SDL_SetWindowSize(window->sdlWindow(), 800, 600);
    for (int i = 0; i < 4; ++i) draw({1, 0, 0, 1}, false);
    captured = draw({1, 0, 0, 1}, true);
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->width(), 800);
    EXPECT_EQ(captured->height(), 600);
    EXPECT_EQ(shown(700, 500), 0xFF0000ul);

    device->shutdown();
    device.reset();
    for (const auto& m : messages) ADD_FAILURE() << "Vulkan validation: " << m;
}

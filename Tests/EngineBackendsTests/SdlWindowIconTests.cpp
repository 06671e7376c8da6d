#include "WindowTestSupport.h"

// Last: X11's headers define macros (CursorShape, None) that clash with engine names.
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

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

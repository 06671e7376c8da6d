// Kept out of the unity batches: Xlib's macros (None, Cursor, Status) would
// reach every file compiled with it.
#include "EngineBackends/SdlFullscreen.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

namespace quarn {

std::optional<std::string> fullscreenRefused(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
    ::Display* display = info.info.x11.display;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    bool managed = false;
    if (check != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success)
            managed = type != None && count > 0;
        if (data) XFree(data);
    }
    if (managed) return std::nullopt;
    return std::string("the X display has no window manager");
}

} // namespace quarn

#pragma once
#include <optional>
#include <string>

struct SDL_Window;

namespace quarn {

/// Why a full-screen request on `window` will not take, or none: on X11 with
/// no window manager (a bare X server such as Xvfb) nobody acts on it, and
/// SDL would report a full-screen size the window never gets.
std::optional<std::string> fullscreenRefused(SDL_Window* window);

} // namespace quarn

#include "EngineBackends/SdlWindow.h"

#include "EngineBackends/SdlGamepadSource.h"
#include "EngineBackends/SdlFullscreen.h"
#include "EngineBackends/SdlKeyMap.h"
#include "EngineBackends/VulkanPresenter.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineGraphics/Clipboard.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <algorithm>
#include <optional>
#include <cctype>
#include <cmath>
#include <limits>

namespace quarn {

namespace {

const EngineLog::Category& windowLog() { return EngineLog::Category::engine; }

std::optional<std::string> sdlClipboardText() {
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* text = SDL_GetClipboardText();
    if (!text) return std::nullopt;
    std::string value = text;
    SDL_free(text);
    if (value.empty()) return std::nullopt;
    return value;
}

void setSdlClipboardText(const std::optional<std::string>& text) {
    // An empty text leaves the clipboard without text.
    if (SDL_SetClipboardText(text ? text->c_str() : "") != 0)
        EngineLog::warning(std::string("Could not set the clipboard: ") + SDL_GetError(), windowLog());
}

std::optional<MouseButton> mouseButton(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return MouseButton::left;
    case SDL_BUTTON_RIGHT: return MouseButton::right;
    case SDL_BUTTON_MIDDLE: return MouseButton::middle;
    default: return std::nullopt;
    }
}

SDL_SystemCursor sdlCursor(CursorShape shape) {
    switch (shape) {
    case CursorShape::iBeam: return SDL_SYSTEM_CURSOR_IBEAM;
    case CursorShape::pointingHand: return SDL_SYSTEM_CURSOR_HAND;
    case CursorShape::resizeHorizontal: return SDL_SYSTEM_CURSOR_SIZEWE;
    case CursorShape::resizeVertical: return SDL_SYSTEM_CURSOR_SIZENS;
    case CursorShape::crosshair: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case CursorShape::notAllowed: return SDL_SYSTEM_CURSOR_NO;
    case CursorShape::resizeDiagonal: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case CursorShape::resizeAntiDiagonal: return SDL_SYSTEM_CURSOR_SIZENESW;
    case CursorShape::move: return SDL_SYSTEM_CURSOR_SIZEALL;
    case CursorShape::arrow:
    case CursorShape::hidden: break;
    }
    return SDL_SYSTEM_CURSOR_ARROW;
}

} // namespace

SdlWindow::SdlWindow(const std::string& title, int width, int height, bool allowsLargerThanScreen,
                     std::optional<std::pair<int, int>> minimumSize, bool fullscreen) {
    assertMainThread("SdlWindow");
    // Long compositions arrive whole rather than cut into 32-byte pieces.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        throw WindowError(std::string("Could not open the game window: ") + SDL_GetError());

    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && (width > usable.w || height > usable.h)) {
        if (allowsLargerThanScreen) {
            // Keep the size; pin the window to the usable area's top-left.
            x = usable.x;
            y = usable.y;
        } else {
            width = std::min(width, usable.w);
            height = std::min(height, usable.h);
        }
    }
    const Uint32 flags = SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    window = SDL_CreateWindow(title.c_str(), x, y, std::max(width, 1), std::max(height, 1),
                              flags | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (fullscreen) {
        // A display that has no full-screen mode still gets the game, in a window.
        std::optional<std::string> refused;
        if (!window)
            refused = SDL_GetError();
        else if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP))
            refused = "the display kept it windowed";
        else
            refused = fullscreenRefused(window);
        if (refused) {
            EngineLog::warning("The window cannot go fullscreen here (" + *refused + "); it stays windowed",
                               windowLog());
            if (window) {
                SDL_SetWindowFullscreen(window, 0);
                SDL_SetWindowSize(window, std::max(width, 1), std::max(height, 1));
            } else {
                window = SDL_CreateWindow(title.c_str(), x, y, std::max(width, 1), std::max(height, 1), flags);
            }
        }
    }
    if (!window) {
        std::string reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw WindowError("Could not open the game window: " + reason);
    }
    if (minimumSize) SDL_SetWindowMinimumSize(window, std::max(minimumSize->first, 1), std::max(minimumSize->second, 1));
    SDL_RaiseWindow(window);
    SDL_SetWindowInputFocus(window);
    focused = (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;

    // SDL starts with text input on; the engine turns it on for text fields.
    SDL_StopTextInput();

    try {
        gamepads = std::make_unique<SdlGamepadSource>();
    } catch (const Error& error) {
        EngineLog::warning(std::string(error.what()) + "; no gamepads will be read", windowLog());
    }

    Clipboard::install({sdlClipboardText, setSdlClipboardText});
    clipboardInstalled = true;
}

SdlWindow::~SdlWindow() { destroy(); }

std::string SdlWindow::title() const {
    assertMainThread("SdlWindow::title");
    return window ? SDL_GetWindowTitle(window) : "";
}

void SdlWindow::setTitle(const std::string& title) {
    assertMainThread("SdlWindow::setTitle");
    if (window) SDL_SetWindowTitle(window, title.c_str());
}

PixelSize SdlWindow::framebufferSize() const {
    if (!window) return {};
    int w = 0, h = 0;
    SDL_Vulkan_GetDrawableSize(window, &w, &h);
    return {w, h};
}

float SdlWindow::contentScale() const {
    if (!window) return 1;
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_Vulkan_GetDrawableSize(window, &pw, &ph);
    return w > 0 && pw > 0 ? float(pw) / float(w) : 1.0f;
}

void SdlWindow::requestClose(const std::string& reason) {
    if (!shouldClose_) closeReason_ = reason;
    shouldClose_ = true;
}

void SdlWindow::setAppMenuItems(std::vector<AppMenuItem> items) {
    assertMainThread("SdlWindow::setAppMenuItems");
    appMenuItems_ = std::move(items);
}

void SdlWindow::chooseAppMenuItem(int64_t index) {
    assertMainThread("SdlWindow::chooseAppMenuItem");
    if (index < 0 || index >= int64_t(appMenuItems_.size())) return;
    // A copy: the action may replace the menu.
    auto action = appMenuItems_[std::size_t(index)].action;
    if (action) action();
}

void SdlWindow::pollEvents(Input& input) {
    assertMainThread("SdlWindow::pollEvents");
    if (!window) return;
    syncTextInput(input);
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle(event, input);

    input.mousePosition = pointer().first;
    if (!focused) input.releaseAll();
    input.setWindowFocused(focused);
    if (gamepads) {
        auto pads = gamepads->snapshots();
        input.updateGamepads(pads);
    } else {
        input.updateGamepads({});
    }
}

void SdlWindow::handle(const SDL_Event& event, Input& input) {
    // SDL sends a key's text right after its key-down.
    if (event.type != SDL_TEXTINPUT) suppressText = false;
    switch (event.type) {
    case SDL_KEYDOWN: handleKeyDown(event.key, input); break;
    case SDL_KEYUP:
        if (auto key = keyForScancode(event.key.keysym.scancode)) input.setKey(*key, false);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (auto button = mouseButton(event.button.button)) input.setButton(*button, event.type == SDL_MOUSEBUTTONDOWN);
        break;
    case SDL_MOUSEMOTION:
        // Relative motion, which keeps coming while the mouse is captured.
        input.addMouseMotion(vec2(float(event.motion.xrel), float(event.motion.yrel)));
        break;
    case SDL_MOUSEWHEEL: {
        // Wheels scroll 16 points a notch; positive x scrolls left, positive y up.
        float sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        input.addScroll(vec2(-event.wheel.preciseX * sign, event.wheel.preciseY * sign) * 16.0f);
        break;
    }
    case SDL_TEXTINPUT:
        if (!suppressText) input.commitText(event.text.text);
        break;
    case SDL_TEXTEDITING: handleTextEditing(event.edit.text, event.edit.start, event.edit.length, input); break;
    case SDL_TEXTEDITING_EXT:
        handleTextEditing(event.editExt.text, event.editExt.start, event.editExt.length, input);
        SDL_free(event.editExt.text);
        break;
    case SDL_WINDOWEVENT:
        if (event.window.windowID != SDL_GetWindowID(window)) break;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: focused = true; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: focused = false; break;
        case SDL_WINDOWEVENT_CLOSE: requestClose(closeButtonReason); break;
        default: break;
        }
        break;
    case SDL_QUIT:
    case SDL_APP_TERMINATING: requestClose(systemQuitReason); break;
    default: break;
    }
}

void SdlWindow::handleKeyDown(const SDL_KeyboardEvent& event, Input& input) {
    auto key = keyForScancode(event.keysym.scancode);
    KeyModifiers modifiers = keyModifiers(event.keysym.mod);
    bool isRepeat = event.repeat != 0;
    if (key) {
        input.setKey(*key, true);
        input.recordKeyPress(*key, modifiers, isRepeat);
    }
    routeText(event, key, input);
    // Shortcuts, as a menu would take them, only with the shortcut modifier.
    if (modifiers.contains(KeyModifiers::shortcut)) handleShortcut(event, modifiers);
}

bool SdlWindow::handleShortcut(const SDL_KeyboardEvent& event, KeyModifiers modifiers) {
    SDL_Keycode sym = event.keysym.sym;
    if (sym <= ' ' || sym >= 127) return false;
    char typed = char(std::tolower(int(sym)));
    for (std::size_t i = 0; i < appMenuItems_.size(); ++i) {
        const auto& item = appMenuItems_[i];
        if (item.keyEquivalent.size() != 1) continue;
        char equivalent = item.keyEquivalent[0];
        KeyModifiers wanted = item.modifiers;
        // An upper-case equivalent means the shifted key.
        if (std::isupper(static_cast<unsigned char>(equivalent))) wanted.insert(KeyModifiers::shift);
        if (char(std::tolower(static_cast<unsigned char>(equivalent))) != typed || wanted != modifiers) continue;
        chooseAppMenuItem(int64_t(i));
        return true;
    }
    if (typed == 'q' && modifiers == KeyModifiers::shortcut) {
        requestClose(quitShortcutReason);
        return true;
    }
    return false;
}

std::pair<vec2, bool> SdlWindow::pointer() const {
    int gx = 0, gy = 0, wx = 0, wy = 0, w = 0, h = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(window, &wx, &wy);
    SDL_GetWindowSize(window, &w, &h);
    int x = gx - wx, y = gy - wy;
    return {vec2(float(x), float(y)), x >= 0 && y >= 0 && x < w && y < h};
}

SDL_Cursor* SdlWindow::systemCursor(CursorShape shape) {
    auto& slot = cursors[std::size_t(shape) % cursors.size()];
    if (!slot) slot = SDL_CreateSystemCursor(sdlCursor(shape));
    return slot;
}

void SdlWindow::applyCursor(CursorShape shape, bool capture) {
    assertMainThread("SdlWindow::applyCursor");
    if (!window) return;
    if (capture != captured) {
        captured = capture;
        if (capture) {
            // Start from the middle, wherever the pointer was.
            int w = 0, h = 0;
            SDL_GetWindowSize(window, &w, &h);
            SDL_WarpMouseInWindow(window, w / 2, h / 2);
            if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0)
                EngineLog::warning(std::string("Could not capture the mouse: ") + SDL_GetError(), windowLog());
        } else {
            SDL_SetRelativeMouseMode(SDL_FALSE);
        }
    }
    bool inside = focused && pointer().second;
    if (captured) {
        if (!cursorHidden) {
            cursorHidden = true;
            SDL_ShowCursor(SDL_DISABLE);
        }
        return;
    }
    bool wantHidden = inside && shape == CursorShape::hidden;
    if (cursorHidden != wantHidden) {
        cursorHidden = wantHidden;
        if (wantHidden) {
            SDL_ShowCursor(SDL_DISABLE);
            return;
        }
        SDL_ShowCursor(SDL_ENABLE);
        if (!inside) return;
    } else if (shape == CursorShape::hidden || !inside) {
        return;
    }
    SDL_Cursor* cursor = systemCursor(shape);
    if (cursor && cursor != shownCursor) {
        SDL_SetCursor(cursor);
        shownCursor = cursor;
    }
}

void SdlWindow::setIcon(const Image& image) {
    assertMainThread("SdlWindow::setIcon");
    if (!window) return;
    constexpr int64_t limit = std::numeric_limits<int>::max() / 4;
    if (image.width() <= 0 || image.height() <= 0 || image.width() > limit || image.height() > limit) {
        EngineLog::warning("The window icon stays as it was: the image is empty or too large", windowLog());
        return;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(image.pixels().data()), int(image.width()), int(image.height()), 32,
        int(image.width() * 4), SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        EngineLog::warning(std::string("The window icon stays as it was: ") + SDL_GetError(), windowLog());
        return;
    }
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

std::vector<std::string> SdlWindow::vulkanInstanceExtensions() const {
    unsigned count = 0;
    if (!window || !SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr))
        throw WindowError(std::string("The window cannot carry a Vulkan surface: ") + SDL_GetError());
    std::vector<const char*> names(count);
    SDL_Vulkan_GetInstanceExtensions(window, &count, names.data());
    return std::vector<std::string>(names.begin(), names.begin() + count);
}

VkSurfaceKHR SdlWindow::makeVulkanSurface(VkInstance instance) const {
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (!window || !SDL_Vulkan_CreateSurface(window, instance, &surface))
        throw WindowError(std::string("Could not make the window's Vulkan surface: ") + SDL_GetError());
    return surface;
}

std::shared_ptr<SwapchainPresenter> SdlWindow::makeSwapchainPresenter() {
    return std::make_shared<SwapchainPresenter>(vulkanInstanceExtensions(),
                                                [this](VkInstance instance) { return makeVulkanSurface(instance); });
}

void SdlWindow::destroy() {
    assertMainThread("SdlWindow::destroy");
    if (!window) return;
    applyCursor(CursorShape::arrow, false);
    if (textInputOn) {
        SDL_ClearComposition();
        SDL_StopTextInput();
        textInputOn = false;
    }
    gamepads.reset();
    if (clipboardInstalled) {
        Clipboard::installInProcess();
        clipboardInstalled = false;
    }
    for (auto& cursor : cursors) {
        if (cursor) SDL_FreeCursor(cursor);
        cursor = nullptr;
    }
    shownCursor = nullptr;
    SDL_DestroyWindow(window);
    window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace quarn

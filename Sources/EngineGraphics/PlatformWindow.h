#pragma once
#include "EngineCore/Images/Image.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/Key.h"
#include "EngineGraphics/RenderResolution.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// An entry of the application's menu: a title, a shortcut key equivalent
/// ("r", or "R" for one with shift) with its modifiers, and the action run
/// on the main thread when it is chosen.
struct AppMenuItem {
    std::string title;
    std::string keyEquivalent;
    KeyModifiers modifiers;
    std::function<void()> action;

    AppMenuItem(std::string title, std::string keyEquivalent, KeyModifiers modifiers, std::function<void()> action)
        : title(std::move(title)), keyEquivalent(std::move(keyEquivalent)), modifiers(modifiers),
          action(std::move(action)) {}
};

/// The engine's game window: it feeds `Input` once per frame, shows the
/// cursor the frame asks for, captures the mouse and records why it should
/// close. Main thread only.
class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;

    /// True once a close was asked for; it never goes back.
    virtual bool shouldClose() const = 0;
    /// The first reason given for closing.
    virtual std::optional<std::string> closeReason() const = 0;
    virtual std::string title() const = 0;
    virtual void setTitle(const std::string& title) = 0;
    /// The drawable size in pixels.
    virtual PixelSize framebufferSize() const = 0;
    /// Pixels per point.
    virtual float contentScale() const = 0;
    /// Drains the platform's event queue into `input` without waiting;
    /// called after `input.beginFrame()`.
    virtual void pollEvents(Input& input) = 0;
    /// Shows `shape` (while the pointer is inside) and captures or frees the mouse.
    virtual void applyCursor(CursorShape shape, bool captured) = 0;
    /// Marks the window as closing; the first reason given wins.
    virtual void requestClose(const std::string& reason) = 0;
    virtual void setAppMenuItems(std::vector<AppMenuItem>) {}
    virtual void setIcon(const Image& image) = 0;
    /// Frees the mouse and closes the window.
    virtual void destroy() = 0;
};

} // namespace quarn

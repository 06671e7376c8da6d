#pragma once
#include "EngineCore/Error.h"
#include "EngineCore/Input/Gamepad.h"
#include "EngineCore/Input/TextInput.h"
#include "EngineGraphics/PlatformWindow.h"

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_mouse.h>
#include <SDL2/SDL_video.h>
#include <vulkan/vulkan.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

class SwapchainPresenter;

/// A window that could not be opened (no display, no Vulkan support in the
/// video driver); the text names SDL's reason.
class WindowError : public Error {
public:
    using Error::Error;
};

/// The game window on SDL2: one titled, resizable window that can carry a
/// Vulkan surface. Each frame it drains SDL's event queue into `Input` (keys
/// by their physical position), shows the cursor the frame asks for and
/// captures the mouse through relative mouse mode. It also carries text
/// input with input-method composition, the window icon and the system
/// clipboard, which it installs while it is open. The app menu has no
/// counterpart on Linux: its entries are kept and their shortcuts, like the
/// quit shortcut Ctrl-Q, are taken from the key presses. Main thread only.
class SdlWindow final : public PlatformWindow {
public:
    /// Opens the window centred with the given content size in points. Throws
    /// `WindowError` when SDL's video cannot start or the window cannot be made.
    /// With `fullscreen`, the window covers the display at its resolution
    /// (desktop full screen, no mode change).
    SdlWindow(const std::string& title, int width, int height, bool allowsLargerThanScreen = false,
              std::optional<std::pair<int, int>> minimumSize = std::nullopt, bool fullscreen = false);
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    bool shouldClose() const override { return shouldClose_; }
    std::optional<std::string> closeReason() const override { return closeReason_; }
    std::string title() const override;
    void setTitle(const std::string& title) override;
    PixelSize framebufferSize() const override;
    float contentScale() const override;
    void pollEvents(Input& input) override;
    void applyCursor(CursorShape shape, bool captured) override;
    void requestClose(const std::string& reason) override;
    void setAppMenuItems(std::vector<AppMenuItem> items) override;
    void setIcon(const Image& image) override;
    void destroy() override;

    /// Runs the action of the app-menu entry at `index`; nothing when out of range.
    void chooseAppMenuItem(int64_t index);
    const std::vector<AppMenuItem>& appMenuItems() const { return appMenuItems_; }

    /// The instance extensions a Vulkan surface of this window needs.
    std::vector<std::string> vulkanInstanceExtensions() const;
    /// Makes a Vulkan surface on the window; the caller destroys it before
    /// the window goes. Throws `WindowError` with SDL's reason on failure.
    VkSurfaceKHR makeVulkanSurface(VkInstance instance) const;

    /// A presenter for the render device that draws into this window's
    /// Vulkan surface. The device must be shut down before the window goes.
    std::shared_ptr<SwapchainPresenter> makeSwapchainPresenter();

    /// The SDL window, while it is open.
    SDL_Window* sdlWindow() const { return window; }
    /// Whether the mouse is captured (the last capture applied).
    bool isCaptured() const { return captured; }
    /// Whether this window has hidden the system cursor.
    bool isCursorHidden() const { return cursorHidden; }
    /// The gamepad source polled at the end of every `pollEvents`, or none.
    GamepadSource* gamepadSource() const { return gamepads.get(); }
    /// Replaces the gamepad source (none polls no pads).
    void setGamepadSource(std::unique_ptr<GamepadSource> source) { gamepads = std::move(source); }

    static constexpr const char* closeButtonReason = "the window's close button was clicked";
    static constexpr const char* quitShortcutReason = "Quit shortcut (Ctrl-Q)";
    static constexpr const char* systemQuitReason = "the system asked the app to quit (SIGTERM, SIGINT or logout)";

private:
    void handle(const SDL_Event& event, Input& input);
    void handleKeyDown(const SDL_KeyboardEvent& key, Input& input);
    bool handleShortcut(const SDL_KeyboardEvent& key, KeyModifiers modifiers);
    void syncTextInput(const Input& input);
    void routeText(const SDL_KeyboardEvent& key, std::optional<Key> engineKey, Input& input);
    void handleTextEditing(const char* text, int start, int length, Input& input);
    /// The pointer in window points, read outside the event stream, and
    /// whether it lies inside the window.
    std::pair<vec2, bool> pointer() const;
    SDL_Cursor* systemCursor(CursorShape shape);

    SDL_Window* window = nullptr;
    bool shouldClose_ = false;
    std::optional<std::string> closeReason_;
    bool focused = false;
    TextInputRect lastTextInputRect = TextInputRect::zero();
    bool textInputOn = false;
    // A shortcut chord's key press also makes SDL type a character; that
    // text is not input.
    bool suppressText = false;
    bool captured = false;
    bool cursorHidden = false;
    std::unique_ptr<GamepadSource> gamepads;
    std::vector<AppMenuItem> appMenuItems_;
    std::array<SDL_Cursor*, allCursorShapes.size()> cursors{};
    SDL_Cursor* shownCursor = nullptr;
    bool clipboardInstalled = false;
};

} // namespace quarn

#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {
class Widget;
}

namespace duskmere {

class DuskmereGame;

/// The game's overlay: one widget in the game UI layer and the screens it
/// shows by app state. This form keeps the toasts, the fade over the screen,
/// a title menu with its two choices and menus that close back to play; the
/// HUD, the menus' pages and the other screens join it in place.
class Overlay {
public:
    struct Toast {
        std::string text;
        float age = 0;
    };
    struct Ending {
        float time = 0;
        int64_t stage = 0;
    };

    static constexpr float toastSeconds = 2.5f;

    explicit Overlay(DuskmereGame& game);
    ~Overlay();
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    DuskmereGame& game;
    /// The overlay's root widget (draw order 100 in the game UI layer).
    std::shared_ptr<quarn::Widget> widget;
    /// The title waits for any button before it shows its menu.
    bool pressAnyButton = true;
    /// The open menu, by name; none when no menu is open.
    std::optional<std::string> menu;
    std::vector<std::string> menuStack;
    int64_t settingsPage = 0;
    float heartPop = 0;
    Ending ending;
    /// Oldest first; at most one of each text.
    std::vector<Toast> toasts;
    /// The title menu's highlighted choice.
    int64_t titleChoice = 0;

    void update(float dt);
    /// Shows a short text; an equal text already shown is replaced.
    void toast(std::string_view text);

    void titleFrame();
    void pauseFrame();
    void mapFrame();
    void dialogueFrame(float dt);
    void shopFrame();
    void endingFrame(float dt);

    void openPause();
    void openMap();
    void closeMenus();

    /// The title menu's choices, in order.
    static const std::vector<std::string>& titleMenu();
    /// The title menu's choice at an index: "New Game" deletes the save and
    /// starts on the levels file's start map; "Continue" continues.
    void chooseTitle(int64_t index);

private:
    /// A menu screen closing back to play on its back action.
    void closesOnBack();
};

} // namespace duskmere

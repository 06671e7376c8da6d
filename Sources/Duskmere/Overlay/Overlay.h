#pragma once
#include "Duskmere/GameData/SaveData.h"
#include "Duskmere/GameData/SettingsData.h"
#include "Duskmere/GameData/Tuning.h"
#include "Duskmere/Overlay/Menu.h"
#include "Duskmere/Shell/Controls.h"
#include "Duskmere/World/InteractTarget.h"
#include "Duskmere/World/Props.h"
#include "EngineText/TextLayout.h"
#include "EngineText/VectorIcon.h"
#include "EngineUI/UIValues.h"
#include "EngineUI/Widget.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {
class Font;
class GPUTexture;
class UIDrawList;
struct UITheme;
} // namespace quarn

namespace duskmere {

class DuskmereGame;
class Overlay;
class Wyrm;

/// The overlay's one widget in the game UI layer: it fills its parent, lets
/// pointer events through and hands the draw list to its overlay while the
/// overlay lives.
class OverlayWidget final : public quarn::Widget {
public:
    explicit OverlayWidget(std::string name);
    std::string_view className() const override { return "OverlayWidget"; }
    void draw(quarn::UIDrawList& list, const quarn::UITheme& theme) override;

    std::weak_ptr<Overlay> overlay;
};

/// The game's immediate-mode 2D layer: every screen that is not the world
/// (HUD and prompts, title, pause and settings, menus and confirmations,
/// toasts, the banner, the boot error and the debug readout) is drawn anew
/// each frame, scaled from a 1920 by 1080 reference. It owns the screens'
/// state; menu and click actions hold it weakly. Made with `make`; main
/// thread only.
class Overlay : public std::enable_shared_from_this<Overlay> {
public:
    struct Toast {
        std::string text;
        /// Age in seconds.
        float time = 0;
    };
    struct Banner {
        std::string title;
        std::string text;
        float time = 0;
    };
    struct Dialogue {
        std::string name;
        std::vector<std::string> pages;
        int64_t page = 0;
        float shown = 0;
        bool blip = false;
    };
    struct Ending {
        float time = 0;
        int64_t stage = 0;
    };
    struct MouseRect {
        quarn::UIRect rect;
        std::function<void()> action;
        int64_t index = 0;
    };

    /// One drawing call as the overlay made it, kept when `record` is set:
    /// rectangles and lines in widget units, colours before the list's
    /// opacity, texts with their laid-out box.
    struct DrawCommand {
        enum class Kind : uint8_t { fill, stroke, image, line, text, pushOpacity, popOpacity };
        Kind kind = Kind::fill;
        quarn::UIRect rect;
        quarn::UIColor color;
        /// All four corners.
        float radius = 0;
        /// Line and stroke width; the factor of a pushed opacity.
        float width = 0;
        std::array<float, 2> from{0, 0};
        std::array<float, 2> to{0, 0};
        /// A text's string; an image's texture name.
        std::string text;
        /// A text's size in units.
        float size = 0;
        /// The font a text was laid out in.
        std::shared_ptr<const quarn::Font> font;
    };

    static constexpr float toastSeconds = 1.5f;
    static constexpr float bannerSeconds = 2.5f;
    static constexpr std::size_t maxToasts = 3;
    /// Under the settings heading while the engine could open no sound device.
    static constexpr std::string_view soundOffNote = "Sound is off: no sound device could be opened";

    /// The process is ended through this; tests replace it.
    static std::function<void()>& quitFunction();

    /// A new overlay for the game, its widget pointed at it and its fonts
    /// loaded from the game's database.
    static std::shared_ptr<Overlay> make(DuskmereGame& game);
    explicit Overlay(DuskmereGame& game);
    ~Overlay();
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    DuskmereGame& game;
    std::shared_ptr<OverlayWidget> widget;
    std::shared_ptr<const quarn::Font> titleFont;
    std::shared_ptr<const quarn::Font> titleBold;
    std::shared_ptr<const quarn::Font> bodyFont;
    std::shared_ptr<const quarn::Font> bodyBold;
    quarn::UIColor cream{243 / 255.0f, 234 / 255.0f, 211 / 255.0f, 1};
    quarn::UIColor ink{42 / 255.0f, 38 / 255.0f, 34 / 255.0f, 1};
    quarn::UIColor gold{224 / 255.0f, 181 / 255.0f, 74 / 255.0f, 1};
    quarn::UIColor heartRed{224 / 255.0f, 65 / 255.0f, 58 / 255.0f, 1};
    quarn::UIColor cyan{95 / 255.0f, 227 / 255.0f, 232 / 255.0f, 1};
    /// Seconds of heart-row shake left.
    float heartShake = 0;
    /// Seconds of heart pop left.
    float heartPop = 0;
    /// The shard count as shown, easing towards the real one.
    float shardShown = 0;
    float shardBump = 0;
    /// Oldest first, at most three, no two alike.
    std::vector<Toast> toasts;
    std::optional<Banner> bannerState;
    /// The pedestal whose item the knight has just taken.
    std::optional<Pedestal> heldItem;
    std::optional<Menu> menu;
    /// Menus waiting under the current one; the last is next.
    std::vector<Menu> menuStack;
    bool pressAnyButton = false;
    /// 0 closed, 1 the settings list, 2 the controls page.
    int64_t settingsPage = 0;
    int64_t mapIndex = 0;
    std::vector<std::string> mapList;
    int64_t shopIndex = 0;
    float shopFlash = 0;
    std::optional<std::string> confirmText;
    std::optional<Dialogue> dialogue;
    std::function<void()> onDialogueEnd;
    std::optional<Ending> ending;
    /// Units per reference unit in the current frame.
    float scale = 1;
    std::array<float, 2> size{1920, 1080};
    /// This frame's clickable areas, for the next frame's input.
    std::vector<MouseRect> mouseRects;
    std::optional<int64_t> hoverIndex;
    /// Seconds since the overlay was made.
    float time = 0;
    /// When set, every drawing call is appended here too.
    std::vector<DrawCommand>* record = nullptr;

    // ---- Frame --------------------------------------------------------
    /// "UI/<name>.png" from the world's game UI layer; none without one.
    std::shared_ptr<quarn::GPUTexture> texture(std::string_view name) const;
    /// The laid-out size of a text at `size` × `scale`, in the font given,
    /// else the body font, else the default font.
    std::array<float, 2> measure(std::string_view text, float size,
                                 const std::shared_ptr<const quarn::Font>& font = nullptr) const;
    /// The palette's colour of that name; magenta when missing.
    quarn::UIColor color(std::string_view name, float alpha) const;
    /// The boxed screens' look: shadow, cream body, gold border.
    void panel(quarn::UIDrawList& list, const quarn::UIRect& rect, float alpha);
    /// Timers, the shard easing, toasts and the banner, once per frame.
    void update(float dt);
    /// One frame, by app state.
    void draw(quarn::UIDrawList& list);

    // ---- Toasts, banner ---------------------------------------------------
    /// Shows a short text; an equal one already shown moves to the bottom.
    void toast(std::string_view text);
    /// The debug readout's lines, in order.
    std::vector<std::string> debugLines() const;

    // ---- Menus --------------------------------------------------------------
    /// Applies this frame's input to the open menu; true when it used it.
    bool driveMenu();
    /// Hover from a moving mouse, then a click on the last area under it.
    bool handleMouse();
    /// Registers a clickable area; whether the mouse is in it now.
    bool clickable(const quarn::UIRect& rect, int64_t index, std::function<void()> action);
    void drawMenu(quarn::UIDrawList& list, const Menu& menu, float centerX, float top, float width, float itemSize);
    /// Closes every menu, the confirmation, the dialogue and the ending.
    void closeMenus();
    /// A yes/no question over the current menu, "No" highlighted.
    void pushConfirm(std::string question, std::function<void()> yes);
    /// Ends the game, except inside the editor.
    void quitApp();
    /// An interface sound on the `ui` bus.
    void uiSound(std::string_view name);

    // ---- Settings -----------------------------------------------------------
    void pushSettings();
    void settingsFrame();
    void rebuildSettingsMenu(int64_t selected);
    void drawSettings(quarn::UIDrawList& list);
    /// One 0.05 step of a volume row (0 to 2) in a direction, on the grid
    /// of twenty-one values.
    static float steppedVolume(float volume, float direction);
    /// "Master Volume   ‹ 65 ›" and the like.
    static std::string settingsLabel(int64_t row, const SettingsData& settings);

    // ---- HUD ----------------------------------------------------------------
    void drawHUD(quarn::UIDrawList& list);
    void drawBossBar(quarn::UIDrawList& list, const Wyrm& boss);
    void drawWorldPrompts(quarn::UIDrawList& list);
    /// The prompt over one target, where the camera shows it; nothing when
    /// the projection fails.
    void drawWorldPrompt(quarn::UIDrawList& list, const InteractTarget& target);
    void prompt(quarn::UIDrawList& list, Action action, std::string_view verb, float centerX, float y);
    /// "Rest", "Talk", "Read", "Shop", "Open".
    static std::string_view promptVerb(InteractTarget::Kind kind);

    // ---- Screens ------------------------------------------------------------
    void titleFrame();
    Menu titleMenu();
    void drawTitle(quarn::UIDrawList& list);
    void drawSubScreens(quarn::UIDrawList& list);
    void openPause();
    void pauseFrame();
    void drawPause(quarn::UIDrawList& list);
    /// "Relics 1/3   ·   Shards 12   ·   1:02:05".
    static std::string pauseStats(int64_t relics, int64_t shards, double playTimeS);

    // ---- Shop -----------------------------------------------------------------
    /// Rows of the tuning's items and "Leave", the mouse, buying and closing.
    void shopFrame();
    /// Buys the item when it is not sold out and the shards suffice.
    void buy(const Tuning::ShopItem& item);
    void drawShop(quarn::UIDrawList& list);
    /// The icon texture of a shop item.
    static std::string_view shopIcon(std::string_view id);

    // ---- Ending -------------------------------------------------------------
    /// The ending lines, then the credits; a skip jumps to the credits, or
    /// after their first 4 s finishes; they finish alone after 26 s.
    void endingFrame(float dt);
    void drawEnding(quarn::UIDrawList& list);
    /// When the credits start: 3.5 s per ending line and 1.5 s.
    static float creditsStart(std::size_t lines);
    /// The journey panel's five rows: label and value.
    static std::vector<std::array<std::string, 2>> journeyRows(const SaveData& progress);

    // ---- Dialogue -----------------------------------------------------------
    /// Chooses Lumen's line by the progress and opens the box with it.
    void startLumenDialogue();
    /// Whether a condition text holds for the current progress.
    bool evalCondition(std::string_view condition) const;
    /// Types at 40 characters a second; a press reveals the page, then turns
    /// it, and past the last closes the box.
    void dialogueFrame(float dt);
    void drawDialogue(quarn::UIDrawList& list);
    /// The first `count` grapheme clusters of a text.
    static std::string_view firstCharacters(std::string_view text, int64_t count);

    // ---- Maps ---------------------------------------------------------------
    /// The HUD's rotating square of the revealed tiles around the knight.
    void drawMinimap(quarn::UIDrawList& list);
    /// A tile's colour from its character.
    quarn::UIColor mapColor(char c) const;
    /// Whether a tile of a map shows: the running level's flags for its own
    /// map, else the save's bits.
    bool mapRevealed(std::string_view map, int64_t col, int64_t row) const;
    /// The map's icons on revealed tiles, placed by `toScreen` from tile space.
    void drawMapIcons(quarn::UIDrawList& list, std::string_view map,
                      const std::function<std::array<float, 2>(std::array<float, 2>)>& toScreen, float iconSize,
                      bool labels);
    /// The visited maps (and the running one) in the fixed order.
    void openMap();
    void mapFrame();
    void drawMapScreen(quarn::UIDrawList& list);

private:
    void loadFonts();
    void drawContents(quarn::UIDrawList& list);
    void drawToasts(quarn::UIDrawList& list);
    void drawBanner(quarn::UIDrawList& list, const Banner& banner);
    void drawError(quarn::UIDrawList& list);
    void drawDebug(quarn::UIDrawList& list);
    void adjust(int64_t row, float direction);
    void toggle(int64_t row);
    /// Writes the settings back, hands them to the audio and camera and
    /// saves them.
    void applySettings(const SettingsData& settings);

    // Drawing calls, recorded when asked.
    void fill(quarn::UIDrawList& list, const quarn::UIRect& rect, const quarn::UIColor& color, float radius = 0);
    void stroke(quarn::UIDrawList& list, const quarn::UIRect& rect, const quarn::UIColor& color, float width,
                float radius);
    void line(quarn::UIDrawList& list, std::array<float, 2> from, std::array<float, 2> to, float width,
              const quarn::UIColor& color);
    /// Lays the text out (no width: one line per line feed) and draws it with
    /// its box's top left at `at`; answers the laid-out width.
    float text(quarn::UIDrawList& list, std::string_view text, const std::shared_ptr<const quarn::Font>& font,
               float size, std::array<float, 2> at, const quarn::UIColor& color,
               std::optional<float> maxWidth = std::nullopt,
               quarn::TextAlignment alignment = quarn::TextAlignment::left);
    /// A text laid out centred and drawn centred on `centerX`.
    float centredText(quarn::UIDrawList& list, std::string_view text, const std::shared_ptr<const quarn::Font>& font,
                      float size, float centerX, float y, const quarn::UIColor& color);
    void pushOpacity(quarn::UIDrawList& list, float factor);
    void popOpacity(quarn::UIDrawList& list);
    /// The texture tinted in the square, else the tint at 0.6 alpha as a
    /// rounded square.
    void icon(quarn::UIDrawList& list, std::string_view name, const quarn::UIRect& rect, const quarn::UIColor& tint);
    /// A vector icon in the rect, recorded as an image named "icon:<name>".
    void vectorIcon(quarn::UIDrawList& list, const quarn::VectorIcon& icon, const quarn::UIRect& rect,
                    const quarn::UIColor& color);
    /// The page-turn mark under a typed dialogue page: a chevron pointing
    /// down, which the fonts have no glyph for.
    static const quarn::VectorIcon& pageTurnIcon();
    void chip(quarn::UIDrawList& list, float x, float y, std::string_view label);

    // Fallback chains for the missing fonts.
    const std::shared_ptr<const quarn::Font>& headingFont() const;
    const std::shared_ptr<const quarn::Font>& boldFont() const;
    const std::shared_ptr<const quarn::Font>& runningFont() const;

    mutable quarn::TextLayout scratch_;
    std::string textureName_;
};

} // namespace duskmere

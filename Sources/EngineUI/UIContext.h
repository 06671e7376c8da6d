#pragma once
#include "EngineCore/Input/Key.h"
#include "EngineCore/Input/TextInput.h"
#include "EngineText/TextLayout.h"
#include "EngineUI/Tooltip.h"
#include "EngineUI/UILayoutAudit.h"
#include "EngineUI/UINavigation.h"
#include "EngineUI/UITheme.h"
#include "EngineUI/Widget.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

class Input;
class UIDrawList;

/// Where text fields copy to and paste from. Main thread.
class UIClipboard {
public:
    virtual ~UIClipboard() = default;
    virtual std::optional<std::string> string() const = 0;
    /// None clears it.
    virtual void setString(std::optional<std::string> text) = 0;
};

/// The platform clipboard's plain text, through `Clipboard`.
class SystemClipboard final : public UIClipboard {
public:
    std::optional<std::string> string() const override;
    void setString(std::optional<std::string> text) override;
};

/// A clipboard of its own, for tests and tools.
class MemoryClipboard final : public UIClipboard {
public:
    explicit MemoryClipboard(std::optional<std::string> text = std::nullopt) : text_(std::move(text)) {}
    std::optional<std::string> string() const override { return text_; }
    void setString(std::optional<std::string> text) override { text_ = std::move(text); }

private:
    std::optional<std::string> text_;
};

/// Shortening one line of text to a width.
namespace TextEllipsis {
/// U+2026.
inline constexpr std::string_view mark = "\u2026";
/// The longest prefix (whole characters, trailing spaces removed) that fits
/// with the mark, followed by the mark; none when the text fits. At least
/// one character is always dropped.
std::optional<std::string> fit(std::string_view text, const Font& font, float size, float width);
} // namespace TextEllipsis

/// Counters of the last passes.
struct UIContextStats {
    int64_t layoutPasses = 0;
    double layoutTime = 0;
    double paintTime = 0;
    /// Items the last paint added to its list.
    int64_t paintedItems = 0;
    bool operator==(const UIContextStats&) const = default;
};

/// Owner of one retained widget tree: its root, theme, clipboard and scale,
/// keyboard focus, hover, pointer capture, the overlay stack and the text
/// caches of its widgets. It lays out lazily (only when something marked
/// layout dirty), hit-tests overlays before the root and paints the tree,
/// the focus ring and the overlays. Requests that do not apply (focusing a
/// disabled widget, dismissing a widget that is no overlay) are ignored.
/// Made through `make`; main thread only.
class UIContext : public std::enable_shared_from_this<UIContext> {
public:
    /// A cached line layout's key; the font by identity.
    struct TextKey {
        std::string text;
        float size = 0;
        const Font* font = nullptr;
        bool operator==(const TextKey&) const = default;
    };
    /// A shortened string's key; the width in whole device pixels.
    struct EllipsisKey {
        std::string text;
        float size = 0;
        int64_t width = 0;
        const Font* font = nullptr;
        bool operator==(const EllipsisKey&) const = default;
    };
    /// Cache limits: reaching one empties that cache whole.
    static constexpr std::size_t maxTextLayouts = 4096;
    static constexpr std::size_t maxEllipsized = 1024;

    /// A context with a root named "root" (not hit-testable) attached to it.
    static std::shared_ptr<UIContext> make(UITheme theme);
    /// A context for a game's interface: gamepad navigation with the
    /// default UI bindings moves focus between its widgets.
    static std::shared_ptr<UIContext> gameUI(UITheme theme);
    ~UIContext();
    UIContext(const UIContext&) = delete;
    UIContext& operator=(const UIContext&) = delete;

    const std::shared_ptr<Widget>& root() const { return root_; }
    const UITheme& theme() const { return theme_; }
    /// Stores the theme and re-lays out the whole tree.
    void setTheme(UITheme theme);
    const std::shared_ptr<UIClipboard>& clipboard() const { return clipboard_; }
    void setClipboard(std::shared_ptr<UIClipboard> clipboard) { clipboard_ = std::move(clipboard); }
    float uiScale() const { return uiScale_; }
    /// Kept in 0.25...8; not finite is 1. A change re-lays out the tree.
    void setUiScale(float scale);
    /// Maps the window pointer into this context; none: not over it.
    std::function<std::optional<std::array<float, 2>>(std::array<float, 2>)> pointerMapping;
    /// Asked when Escape reaches the context unhandled with no overlay open;
    /// true stops the default (clearing focus).
    std::function<bool()> onUnhandledBack;
    /// Arrow keys move focus between widgets by direction.
    bool directionalNavigation = false;
    /// Directional movement wraps at the edges of the navigation scope.
    bool navigationWraps = false;
    /// Actions that produce navigation keys each frame (gamepads).
    std::shared_ptr<UINavigationInput> gamepadNavigation;

    const std::shared_ptr<Widget>& focusedWidget() const { return focusedWidget_; }
    bool focusVisible() const { return focusVisible_; }
    const std::shared_ptr<Widget>& hoveredWidget() const { return hoveredWidget_; }
    const std::shared_ptr<Widget>& capturedWidget() const { return capturedWidget_; }
    std::optional<MouseButton> captureButton() const { return captureButton_; }
    /// Bottom first.
    const std::vector<std::shared_ptr<Widget>>& overlays() const { return overlays_; }
    std::array<float, 2> pointerPosition() const { return pointerPosition_; }
    bool wantsPointer() const { return wantsPointer_; }
    bool wantsKeyboard() const { return wantsKeyboard_; }
    const std::optional<Composition>& composition() const { return composition_; }
    double time() const { return time_; }
    const UIRect& viewport() const { return viewport_; }
    /// Pixels per point, for snapping and the text caches.
    float scale() const { return scale_; }
    const UIContextStats& stats() const { return stats_; }
    const KeyModifiers& modifiers() const { return modifiers_; }
    bool gameOwnsPointer() const { return gameOwnsPointer_; }
    bool layoutDirty = true;
    bool paintDirty = true;
    /// Seconds and points within which a press counts as a repeated click.
    double doubleClickInterval = 0.4;
    float doubleClickDistance = 4;
    /// Tooltips are shown at all.
    bool tooltipsEnabled = true;
    /// The tooltip shown now and its box.
    const std::optional<std::string>& tooltipText() const { return tooltipText_; }
    const std::optional<UIRect>& tooltipFrame() const { return tooltipFrame_; }
    /// Its delays are the theme's, copied at every update.
    const TooltipController& tooltipTiming() const { return tooltipTiming_; }
    /// Removes the visible tooltip.
    void hideTooltip();

    /// Sets the scale (re-laying out the tree when it changed) and the
    /// viewport (0, 0, size).
    void setViewport(std::array<float, 2> size, float scale);
    /// Every widget of the root's and the overlays' subtrees re-measures.
    void invalidateAll();
    /// Drops focus, capture and hover lying in the widget's subtree.
    void widgetBecameUnavailable(const Widget& widget);

    /// A single-line layout (no font: the theme's), cached.
    std::shared_ptr<const TextLayout> textLayout(std::string_view text, float size,
                                                 const std::shared_ptr<const Font>& font = nullptr);
    /// The text shortened to the width, cached by the width in device
    /// pixels; the text itself when it fits or the width is not finite. The
    /// view is into the cache or into `text` and stays valid until the next
    /// call that fills the cache.
    std::string_view ellipsizedText(std::string_view text, float size, float width);
    std::size_t cachedTextLayoutCount() const { return textLayouts_.size(); }
    std::size_t cachedEllipsisCount() const { return ellipsized_.size(); }

    /// Moves keyboard focus; a widget that does not accept focus, belongs to
    /// another context, or is disabled or hidden is ignored.
    void focus(const std::shared_ptr<Widget>& widget, bool visible);
    void focusNext() { moveFocusBy(1); }
    void focusPrevious() { moveFocusBy(-1); }
    /// `directionalNavigation` or `gamepadNavigation`.
    bool navigatesDirectionally() const { return directionalNavigation || gamepadNavigation != nullptr; }
    /// By link, else the nearest widget that way within the focused one's
    /// navigation scope, wrapping when asked; with nothing focused, the
    /// first of the focus order. True when focus moved.
    bool moveFocus(UINavDirection direction);
    /// The root tree's focusable widgets in tree order (overlays not walked).
    std::vector<std::shared_ptr<Widget>> focusOrder() const;
    /// The subtree's focusable widgets of this context, enabled and visible.
    std::vector<std::shared_ptr<Widget>> focusableWidgets(const std::shared_ptr<Widget>& in) const;
    /// The nearest navigation scope up from the widget, else its top.
    std::shared_ptr<Widget> navigationScope(const std::shared_ptr<Widget>& of) const;
    /// Scrolls the widget's scrolling ancestors so that it shows.
    void reveal(const std::shared_ptr<Widget>& widget);
    /// On top; presenting one already shown does nothing.
    void presentOverlay(const std::shared_ptr<Widget>& overlay);
    /// That overlay and every one above it; anything else is ignored.
    void dismissOverlay(const std::shared_ptr<Widget>& overlay);
    void layoutIfNeeded();
    /// Overlays from the top down, then the root.
    std::shared_ptr<Widget> hitTest(std::array<float, 2> point) const;
    /// Offers the event to the widget and up to its enabled ancestors; the
    /// widget that consumed it, or none.
    std::shared_ptr<Widget> dispatch(const UIEvent& event, const std::shared_ptr<Widget>& from);
    /// Lays out when due and paints the tree, the focus ring and the overlays.
    void draw(UIDrawList& list);
    /// From the captured or hovered widget up; the arrow otherwise.
    UICursor desiredCursor() const;

    /// One frame of input: the viewport (size and scale of the draw list,
    /// divided and multiplied by `uiScale`), the pointer, buttons, scroll,
    /// keys or text, gamepad navigation and text-input ownership.
    void update(Input& input, float dt, std::array<float, 2> viewportSize, float scale);
    /// Hover, moves and drags (UI points).
    void pointerMoved(std::array<float, 2> to);
    /// A press or a release at the pointer.
    void pointerButton(MouseButton button, bool down);
    void scrolled(std::array<float, 2> delta);
    /// To the focused widget and up; unhandled arrows, Escape and Tab move
    /// focus or close overlays.
    void keyPressed(const KeyEvent& event);
    void textEntered(std::string_view text);
    /// Sent with later pointer events.
    void setModifiers(KeyModifiers modifiers) { modifiers_ = modifiers; }
    /// The next press counts 1.
    void resetClickCount() { lastClick_.reset(); }
    /// Gives up overlays, focus, capture and text input.
    void resign(Input& input);

    /// Every listed widget and item in pre-order (the root's children, then
    /// the overlays), with unique slash paths; hidden subtrees only when
    /// asked. Lays out first.
    std::vector<UIAccessibilityElement> accessibilityElements(bool includeHidden = false);
    /// Exactly this path (hidden widgets are never found); none otherwise.
    std::optional<UIAccessibilityElement> accessibilityElement(std::string_view path);
    /// The widget's own element, never one of its items.
    std::optional<UIAccessibilityElement> accessibilityElement(const Widget& widget);

    /// Mistakes a person would see on screen: widgets outside the window,
    /// their parent or their clip, overlapping or too small targets, small
    /// text, shortened button titles without a tooltip; theme issues first,
    /// overlaps last. Lays out first.
    std::vector<UILayoutIssue> layoutAudit(const UILayoutAuditOptions& options = {});

    // Synthesized input for tools and tests: the context's own routing,
    // without the platform's input and without advancing the clock. Every
    // call leaves the tree laid out; clicks, drags and keys restore the
    // modifiers afterwards.
    /// `count` presses and releases (below 2: one), counting 1, 2, 3, ...
    void synthesizeClick(std::array<float, 2> at, MouseButton button = MouseButton::left, int64_t count = 1,
                         KeyModifiers modifiers = {});
    /// A press at `from`, `steps` moves (below 2: one) to `to`, a release.
    void synthesizeDrag(std::array<float, 2> from, std::array<float, 2> to, int64_t steps = 1,
                        MouseButton button = MouseButton::left, KeyModifiers modifiers = {});
    void synthesizeScroll(std::array<float, 2> at, std::array<float, 2> delta);
    /// The tooltip that would show there.
    std::optional<std::string> synthesizeHover(std::array<float, 2> at);
    void synthesizeKey(const KeyEvent& event);
    void synthesizeText(std::string_view text);
    /// The first non-empty tooltip from the captured (else hovered) widget
    /// up, ignoring the tooltip's delay and state.
    std::optional<std::string> tooltipUnderPointer();

private:
    struct TextKeyView {
        std::string_view text;
        float size;
        const Font* font;
    };
    struct EllipsisKeyView {
        std::string_view text;
        float size;
        int64_t width;
        const Font* font;
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(const TextKey& k) const { return (*this)(TextKeyView{k.text, k.size, k.font}); }
        std::size_t operator()(const TextKeyView& k) const;
        std::size_t operator()(const EllipsisKey& k) const {
            return (*this)(EllipsisKeyView{k.text, k.size, k.width, k.font});
        }
        std::size_t operator()(const EllipsisKeyView& k) const;
    };
    struct KeyEqual {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            if constexpr (requires { a.width; b.width; })
                return a.text == b.text && a.size == b.size && a.width == b.width && a.font == b.font;
            else
                return a.text == b.text && a.size == b.size && a.font == b.font;
        }
    };

    // The font is kept alive with its entries, so its address stays a
    // faithful identity.
    struct CachedLayout {
        std::shared_ptr<const Font> font;
        std::shared_ptr<const TextLayout> layout;
    };
    struct CachedText {
        std::shared_ptr<const Font> font;
        std::string text;
    };

    struct LastClick {
        double time = 0;
        std::array<float, 2> position{0, 0};
        MouseButton button = MouseButton::left;
        int64_t count = 0;
    };

    explicit UIContext(UITheme theme);
    /// Clears what the previous input used up.
    void beginSynthesizedInput();
    void moveFocusBy(int step);
    void pointerPressed(MouseButton button);
    void pointerReleased(MouseButton button);
    void syncTextInput(Input& input);
    /// Hides the tooltip for a press, scroll, key or text; its widget stays
    /// quiet until the pointer leaves it.
    void dismissTooltip();
    /// Chooses, times and places the tooltip; last in every update.
    void updateTooltip();
    void resetTooltip();
    void drawTooltip(UIDrawList& list);
    /// The first enabled, visible widget from the hovered one up with a
    /// non-empty tooltip, when tooltips may show at all.
    std::optional<TooltipController::Target> tooltipCandidate();
    void collectFocusable(const std::shared_ptr<Widget>& widget, std::vector<std::shared_ptr<Widget>>& out) const;
    void drawFocusRing(UIDrawList& list);

    std::shared_ptr<Widget> root_;
    UITheme theme_;
    std::shared_ptr<UIClipboard> clipboard_;
    float uiScale_ = 1;
    std::shared_ptr<Widget> focusedWidget_;
    bool focusVisible_ = false;
    std::shared_ptr<Widget> hoveredWidget_;
    std::shared_ptr<Widget> capturedWidget_;
    std::vector<std::shared_ptr<Widget>> overlays_;
    std::array<float, 2> pointerPosition_{-1000000, -1000000};
    bool wantsPointer_ = false;
    bool wantsKeyboard_ = false;
    std::optional<Composition> composition_;
    double time_ = 0;
    UIRect viewport_;
    float scale_ = 1;
    UIContextStats stats_;
    KeyModifiers modifiers_;
    std::optional<std::array<float, 2>> firstPointerPosition_;
    bool pointerHasMoved_ = false;
    bool gameOwnsPointer_ = false;
    std::optional<MouseButton> captureButton_;
    MouseButtonSet buttonsDown_;
    std::optional<LastClick> lastClick_;
    bool pointerConsumed_ = false;
    bool keyboardConsumed_ = false;
    bool ownsTextInput_ = false;
    std::optional<std::string> tooltipText_;
    std::optional<UIRect> tooltipFrame_;
    TooltipController tooltipTiming_;
    std::optional<TextLayout> tooltipLayout_;
    std::optional<TooltipController::Target> tooltipPlacedFor_;
    WeakWidget tooltipDismissedOwner_;
    std::unordered_map<TextKey, CachedLayout, KeyHash, KeyEqual> textLayouts_;
    std::unordered_map<EllipsisKey, CachedText, KeyHash, KeyEqual> ellipsized_;
};

} // namespace quarn

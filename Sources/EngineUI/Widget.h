#pragma once
#include "EngineCore/Math/Rounding.h"
#include "EngineText/TextLayout.h"
#include "EngineUI/LayoutValues.h"
#include "EngineUI/UIAccessibility.h"
#include "EngineUI/UIEvent.h"
#include "EngineUI/UIValues.h"

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class UIContext;
class UIDrawList;
struct UITheme;
class Widget;

/// A link that must not keep its widget alive: it reads as absent once the
/// widget is gone.
using WeakWidget = std::weak_ptr<Widget>;

/// The root class of the retained UI tree. A widget owns its children; its
/// parent and context links are weak. Always held by `std::shared_ptr`
/// (`std::make_shared`): the tree operations take strong references to the
/// widgets they move, and every call-out into a widget is made with one held,
/// because handlers may remove the widget they run on. Main thread only.
///
/// Property setters store first and then invalidate: layout-relevant changes
/// clear the measure caches up the ancestry and mark the context's layout and
/// paint dirty; visual changes mark only paint. Frames are absolute, in the
/// viewport's points.
class Widget : public std::enable_shared_from_this<Widget> {
public:
    using Size = std::array<float, 2>;
    using Point = std::array<float, 2>;

    explicit Widget(std::string name);
    virtual ~Widget();
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    /// The unqualified class name ("Widget", "Button"); a subclass has its
    /// own. Theme styles are looked up under it.
    virtual std::string_view className() const { return "Widget"; }

    /// Widgets constructed so far in the process, all threads together: a
    /// steady UI makes none.
    static int64_t madeCount();

    // Stored properties.
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    /// None once the parent is gone or the widget was removed.
    std::shared_ptr<Widget> parent() const;
    Widget* parentPointer() const { return parent_; }
    const std::vector<std::shared_ptr<Widget>>& children() const { return children_; }
    std::shared_ptr<UIContext> context() const { return context_.lock(); }
    /// The context while it lives, without taking a reference.
    UIContext* contextPointer() const { return context_.expired() ? nullptr : contextRaw_; }
    const UIRect& frame() const { return frame_; }
    void setFrame(const UIRect& frame) { frame_ = frame; }
    const LayoutStyle& style() const { return style_; }
    void setStyle(const LayoutStyle& style);
    /// Edits the style in place with the setter's comparison.
    template <class Edit>
    void modifyStyle(Edit&& edit) {
        LayoutStyle s = style_;
        edit(s);
        setStyle(s);
    }
    const EdgeInsets& padding() const { return padding_; }
    void setPadding(const EdgeInsets& padding);
    bool isHidden() const { return isHidden_; }
    void setHidden(bool hidden);
    bool isEnabled() const { return isEnabled_; }
    void setEnabled(bool enabled);
    bool isHitTestable() const { return isHitTestable_; }
    void setHitTestable(bool value) { isHitTestable_ = value; }
    bool clipsContent() const { return clipsContent_; }
    void setClipsContent(bool value) { clipsContent_ = value; }
    const std::optional<std::string>& tooltip() const { return tooltip_; }
    void setTooltip(std::optional<std::string> text) { tooltip_ = std::move(text); }
    const std::optional<std::string>& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::optional<std::string> text) { accessibilityLabel_ = std::move(text); }
    const std::optional<std::string>& command() const { return command_; }
    void setCommand(std::optional<std::string> command) { command_ = std::move(command); }
    const std::map<std::string, std::string, std::less<>>& itemCommands() const { return itemCommands_; }
    void setItemCommands(std::map<std::string, std::string, std::less<>> commands) {
        itemCommands_ = std::move(commands);
    }
    const std::optional<UIColor>& background() const { return background_; }
    void setBackground(std::optional<UIColor> color);
    const std::optional<UIColor>& borderColor() const { return borderColor_; }
    void setBorderColor(std::optional<UIColor> color);
    float borderWidth() const { return borderWidth_; }
    void setBorderWidth(float width);
    float cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(float radius);
    const std::optional<std::string>& styleClass() const { return styleClass_; }
    void setStyleClass(std::optional<std::string> styleClass);
    /// None when the widget uses the inherited theme.
    const UITheme* themeOverride() const { return themeOverride_.get(); }
    /// Always re-lays out the whole subtree, even with the same theme.
    void setThemeOverride(std::optional<UITheme> theme);
    Point visualOffset() const { return visualOffset_; }
    void setVisualOffset(Point offset);
    float visualScale() const { return visualScale_; }
    void setVisualScale(float scale);
    float opacity() const { return opacity_; }
    void setOpacity(float opacity);
    bool isNavigationScope() const { return isNavigationScope_; }
    void setNavigationScope(bool value) { isNavigationScope_ = value; }

    // Hooks with their base answers, overridden by controls.
    virtual bool acceptsFocus() const { return false; }
    virtual UIAccessibilityRole accessibilityRole() const { return UIAccessibilityRole::group; }
    virtual std::optional<std::string> accessibilityText() const { return std::nullopt; }
    virtual std::optional<std::string> accessibilityValue() const { return std::nullopt; }
    virtual std::vector<UIAccessibilityItem> accessibilityItems() const { return {}; }
    /// Stores a weak link for the direction; none removes it.
    void setNavigation(UINavDirection direction, const std::shared_ptr<Widget>& target);
    /// The linked widget while it exists.
    std::shared_ptr<Widget> navigationTarget(UINavDirection direction) const;
    /// Whether typed text is routed here while focused.
    virtual bool wantsTextInput() const { return false; }
    /// Handed to the platform's text input while focused and wanting text.
    virtual UIRect textInputCaretRect() const { return frame_; }
    virtual bool showsFocusRing() const { return true; }
    /// The content size (padding excluded) for an inner width (none: no
    /// constraint): the largest size of the visible flow children.
    virtual Size measureContent(std::optional<float> width);
    /// Flow children fill the content rectangle; absolute ones are placed
    /// by their anchors; hidden ones are skipped.
    virtual void layoutChildren();
    /// True when the event was consumed.
    virtual bool handleEvent(const UIEvent& event);
    virtual void focusChanged(bool focused);
    /// The widget's own content under its children: background and border.
    virtual void draw(UIDrawList& list, const UITheme& theme);
    /// Over the children; nothing in the base.
    virtual void drawForeground(UIDrawList& list, const UITheme& theme);
    /// The topmost visible widget at the point: children last to first, then
    /// this one when hit-testable. Never outside the frame.
    virtual std::shared_ptr<Widget> hitTest(Point point);
    /// Scrolls so that the rectangle shows; true when it scrolled.
    virtual bool scrollToReveal(const UIRect& rect);
    /// The frame wanted as an overlay: anchored in the viewport (a flow
    /// widget is centred at its natural size), unsnapped.
    virtual UIRect overlayFrame(const UIRect& viewport);
    virtual void overlayDismissed() {}
    virtual std::optional<UICursor> cursor(Point at);
    /// The tooltip text at the point; the `tooltip` property in the base.
    /// (Named apart from the property's accessor, which it would hide.)
    virtual std::optional<std::string> tooltipAt(Point at);
    /// Told before a press is dispatched, on the pressed widget and up.
    virtual void pointerWillPress(const PointerEvent& event);
    /// The content rectangle in the base.
    virtual UIRect childClipRect() const { return contentRect(); }
    /// Paints this widget and its subtree with transform, opacity, culling
    /// and clipping.
    virtual void paint(UIDrawList& list, const UITheme& theme);

    /// The frame less the padding; negative or NaN sizes become 0.
    UIRect contentRect() const;

    // State queries; false without a context.
    bool isFocused() const;
    /// Captured and the pointer within the frame.
    bool isPressed() const;
    /// While something holds the capture, only that widget under the
    /// pointer; otherwise the hovered widget and its ancestors.
    bool isHovered() const;
    bool isEffectivelyEnabled() const;
    bool isEffectivelyVisible() const;
    /// True for the widget itself and for its descendants.
    bool isDescendant(const Widget& ancestor) const;
    /// Pre-order, starting with this widget.
    std::shared_ptr<Widget> descendant(std::string_view name);

    // Tree operations.
    /// Inserting a widget into itself or its own subtree stops the program.
    /// The child leaves its former parent first; the index is clamped.
    void insertChild(const std::shared_ptr<Widget>& child, int64_t index);
    void addChild(const std::shared_ptr<Widget>& child);
    void addChildren(const std::vector<std::shared_ptr<Widget>>& children);
    /// Drops focus, capture and hover inside the subtree and detaches it.
    void removeFromParent();
    void removeAllChildren();
    /// Stable; repaints only.
    void sortChildren(const std::function<bool(const Widget&, const Widget&)>& before);
    /// Moves a child to the end (painted last, hit first); repaints only.
    void bringChildToFront(const Widget& child);
    /// Sets the context on the subtree; stops at a widget that has it.
    void attach(const std::shared_ptr<UIContext>& context);

    // Invalidation.
    /// Clears the measure caches up to the root and marks the context's
    /// layout and paint dirty.
    void setNeedsLayout();
    void setNeedsDisplay();

    // Accessibility.
    /// The first non-empty of the stored label, `accessibilityText` and the
    /// tooltip; then, for an interactive role, the nearest ancestor's stored
    /// label; else the readable form of the name.
    std::optional<std::string> effectiveAccessibilityLabel() const;
    /// This widget's command, or the nearest ancestor's.
    std::optional<std::string> effectiveCommand() const;
    /// The command stored under an item kind here or up the ancestry.
    std::optional<std::string> itemCommand(std::string_view kind) const;
    /// An identifier in words: "playButton" and "volume_slider" give "Play
    /// button" and "Volume slider"; none when no letters or numbers.
    static std::optional<std::string> readableName(std::string_view name);

    /// The theme of the nearest override up the ancestry, else the
    /// context's, else Dark on the default font.
    const UITheme& theme() const;

    // Measurement and layout.
    /// Cached for the last requested width.
    Size measure(std::optional<float> width);
    /// Snaps the rectangle into the frame, then lays out the children.
    void layout(const UIRect& rect);
    /// The context's scale, or 1 without one.
    float scale() const;
    /// Rounded to device pixels (halves away from zero); unchanged when not
    /// finite or when the context's scale is not positive.
    float snap(float value) const;
    /// `snap` at a given scale, for placing many values at one scale.
    static float snapped(float value, float scale) {
        if (!(scale > 0) || !std::isfinite(value)) return value;
        return roundHalfAway(value * scale) / scale;
    }
    /// Edges snapped, not sizes, so touching rectangles keep touching.
    UIRect snappedRect(const UIRect& rect) const;
    /// The anchored placement inside a rectangle, clamped to the style's
    /// limits.
    UIRect anchoredRect(const Anchors& anchors, const UIRect& in);

    /// One line of text in the rectangle, shortened with an ellipsis (and
    /// then drawn from the left edge) when it is more than a device pixel too
    /// wide; true when shortened.
    bool drawEllipsized(std::string_view text, const TextLayout& layout, float size, const UIRect& rect,
                        TextAlignment alignment, const UIColor& color, UIDrawList& list);

private:
    friend class UIContext;
    struct MeasureCache {
        std::optional<float> width;
        Size size;
    };

    void paintContent(UIDrawList& list, const UITheme& theme);
    void becameUnavailable();
    void invalidateSubtree();

    std::string name_;
    Widget* parent_ = nullptr;
    std::vector<std::shared_ptr<Widget>> children_;
    std::weak_ptr<UIContext> context_;
    UIContext* contextRaw_ = nullptr;
    UIRect frame_;
    LayoutStyle style_;
    EdgeInsets padding_;
    bool isHidden_ = false;
    bool isEnabled_ = true;
    bool isHitTestable_ = true;
    bool clipsContent_ = false;
    bool isNavigationScope_ = false;
    std::optional<std::string> tooltip_;
    std::optional<std::string> accessibilityLabel_;
    std::optional<std::string> command_;
    std::map<std::string, std::string, std::less<>> itemCommands_;
    std::optional<UIColor> background_;
    std::optional<UIColor> borderColor_;
    float borderWidth_ = 1;
    float cornerRadius_ = 0;
    std::optional<std::string> styleClass_;
    std::unique_ptr<UITheme> themeOverride_;
    Point visualOffset_{0, 0};
    float visualScale_ = 1;
    float opacity_ = 1;
    std::array<WeakWidget, 4> navigationLinks_;
    std::optional<MeasureCache> measureCache_;
};

} // namespace quarn

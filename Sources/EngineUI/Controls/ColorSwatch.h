#pragma once
#include "EngineUI/Controls/ColorPicker.h"
#include "EngineUI/TextMetrics.h"
#include "EngineUI/Widget.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quarn {

/// The overlay that holds a colour picker against an anchor: below the
/// anchor, aligned with its left edge, or above it when only that fits;
/// centred in the bounds without an anchor.
class ColorPopup : public Widget {
public:
    using OnDismiss = std::function<void()>;

    /// The picker, named "<name>.picker", is the only child.
    ColorPopup(const UIColor& color, const std::shared_ptr<Widget>& anchor, std::string name);
    std::string_view className() const override { return "ColorPopup"; }

    const std::shared_ptr<ColorPicker>& picker() const { return picker_; }
    std::shared_ptr<Widget> anchor() const { return anchor_.lock(); }
    void setAnchor(const std::shared_ptr<Widget>& anchor) { anchor_ = anchor; }
    void setOnDismiss(OnDismiss callback) { onDismiss_ = std::move(callback); }

    void draw(UIDrawList& list, const UITheme& theme) override;
    UIRect overlayFrame(const UIRect& bounds) override;
    void overlayDismissed() override;

private:
    std::shared_ptr<ColorPicker> picker_;
    WeakWidget anchor_;
    OnDismiss onDismiss_;
};

/// A compact colour control: a rounded patch of the colour, labelled with
/// its hex code, that opens a colour popup when activated. One opening
/// reports at most one `onEditBegan` (the colour before the first change),
/// every change, and one `onEditEnded` (start and final colour) when
/// something changed, so a caller can record one undoable step per opening.
class ColorSwatch : public Widget {
public:
    using OnColor = std::function<void(const UIColor&)>;
    using OnEditEnded = std::function<void(const UIColor& start, const UIColor& final)>;

    /// A channel that is not a number or infinite is stored as 0.
    ColorSwatch(const UIColor& color, std::string name);
    std::string_view className() const override { return "ColorSwatch"; }

    const UIColor& color() const { return color_; }
    /// Ignored while the popup is open (the user's edit wins) and when all
    /// four channels are unchanged; no callback.
    void setColor(const UIColor& color);
    void setOnEditBegan(OnColor callback) { onEditBegan_ = std::move(callback); }
    void setOnChange(OnColor callback) { onChange_ = std::move(callback); }
    void setOnEditEnded(OnEditEnded callback) { onEditEnded_ = std::move(callback); }
    const std::shared_ptr<ColorPopup>& popup() const { return popup_; }
    bool isOpen() const { return popup_ != nullptr; }
    bool showsHexCode() const { return showsHexCode_; }
    void setShowsHexCode(bool shows);

    /// Presents a new popup from the current colour without moving the
    /// focus; needs a context, an enabled swatch and no open popup.
    void open();
    /// Dismisses the open popup.
    void close();

    bool acceptsFocus() const override { return true; }
    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::colorWell; }
    /// "r g b a", three decimals each.
    std::optional<std::string> accessibilityValue() const override;
    Size measureContent(std::optional<float> width) override;
    bool handleEvent(const UIEvent& event) override;
    void draw(UIDrawList& list, const UITheme& theme) override;

private:
    void toggle();
    void picked(const UIColor& color);
    void popupClosed();

    UIColor color_;
    OnColor onEditBegan_, onChange_;
    OnEditEnded onEditEnded_;
    std::shared_ptr<ColorPopup> popup_;
    bool showsHexCode_ = true;
    std::optional<UIColor> gestureStart_;
    CachedTextLayout cache_;
};

} // namespace quarn

#pragma once
#include "EngineText/VectorIcon.h"
#include "EngineUI/TextMetrics.h"
#include "EngineUI/Widget.h"

#include <functional>
#include <optional>
#include <string>

namespace quarn {

struct UIWidgetStyle;

/// Space or Enter with no modifiers held and not an auto-repeat: the key
/// that activates a focused button or toggles a focused check box.
inline bool isActivationKey(const KeyEvent& key) {
    return (key.key == Key::space || key.key == Key::enter) && key.modifiers.isEmpty() && !key.isRepeat;
}

/// The push button: a title, an icon or both, drawn in the normal or the
/// primary role from the theme and the widget's style, acting on a left
/// release inside it or on Space or Enter. A title that does not fit is
/// drawn shortened and offered whole as the tooltip; an icon-only button
/// offers its title as the tooltip. Pressed and hovered looks are read from
/// the context each time it draws.
class Button : public Widget {
public:
    enum class Role { normal, primary };
    using Action = std::function<void()>;

    Button(std::string title, Role role, std::string name, Action action = nullptr);
    std::string_view className() const override { return "Button"; }

    const std::string& title() const { return title_; }
    /// Equal text does nothing.
    void setTitle(std::string title);
    Role role() const { return role_; }
    /// Always repaints.
    void setRole(Role role);
    const Action& action() const { return action_; }
    void setAction(Action action) { action_ = std::move(action); }
    const std::optional<VectorIcon>& icon() const { return icon_; }
    /// An equal icon does nothing.
    void setIcon(std::optional<VectorIcon> icon);
    /// With an icon and this false, only the icon is shown.
    bool showsTitle() const { return showsTitle_; }
    void setShowsTitle(bool shows);

    /// Runs the action when one is set; the action may release the button.
    void activate();
    /// The title is shown and more than a device pixel wider than its room,
    /// so it is drawn shortened.
    bool titleIsTruncated() const;

    bool acceptsFocus() const override { return true; }
    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::button; }
    std::optional<std::string> accessibilityText() const override { return title_; }
    Size measureContent(std::optional<float> width) override;
    bool handleEvent(const UIEvent& event) override;
    void draw(UIDrawList& list, const UITheme& theme) override;
    /// The widget's own tooltip when set (even empty); else the title when
    /// it is shortened or only the icon shows.
    std::optional<std::string> tooltipAt(Point at) override;

private:
    bool iconOnly() const { return icon_ && !showsTitle_; }
    float iconSpace(const UITheme& theme) const;
    UIColor backgroundColor(const UITheme& theme, const UIWidgetStyle& style) const;

    std::string title_;
    Role role_;
    Action action_;
    std::optional<VectorIcon> icon_;
    bool showsTitle_ = true;
    CachedTextLayout cache_;
};

} // namespace quarn

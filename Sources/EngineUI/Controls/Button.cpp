/*
 * Measures, draws and handles input for a push button showing a title, an icon or both. A matching
 * key press and a left click both end in activate, which runs the stored action. Measuring, the
 * truncation test and drawing derive their lengths from the same theme, style and helper
 * functions, so a change to padding, title size or icon space has to reach all three. Setters that
 * affect the measured size ask for layout, while a role change asks only for a repaint.
 */
#include "EngineUI/Controls/Button.h"

#include "EngineUI/Controls/ControlSupport.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>

namespace quarn {

namespace {

// The horizontal inset of a button's content: the padding, shrunk on a
// narrow button so that 2 points stay on each side of the centre.
struct Inset {
    float inset, inner, left;
};

// The inset is equal on both sides, so the inner area shares the frame's centre. With padding 12,
// a frame 20 wide gets min(12, 8) = 8 and an inner width of 4; a frame 3 wide gets inset 0 and
// keeps all 3.
Inset contentInset(const UIRect& frame, const UIWidgetStyle& style, const UITheme& theme) {
    const float padding = controls::styledLength(style.paddingX, theme.controlPaddingX);
    const float inset = std::min(padding, std::max(0.0f, frame.width / 2 - 2));
    return {inset, std::max(0.0f, frame.width - 2 * inset), frame.x + inset};
}

// Measuring, the truncation test and drawing must use this one size, or their widths would
// disagree. A negative size becomes 0.
float titleSize(const UIWidgetStyle& style, const UITheme& theme) {
    return std::max(0.0f, controls::styledLength(style.fontSize, theme.fontSize));
}

} // namespace

Button::Button(std::string title, Role role, std::string name, Action action)
    : Widget(std::move(name)), title_(std::move(title)), role_(role), action_(std::move(action)) {}

void Button::setTitle(std::string title) {
    if (title == title_) return;
    title_ = std::move(title);
    setNeedsLayout();
}

// measureContent does not read the role, so no layout is requested.
void Button::setRole(Role role) {
    role_ = role;
    setNeedsDisplay();
}

void Button::setIcon(std::optional<VectorIcon> icon) {
    if (icon == icon_) return;
    icon_ = std::move(icon);
    setNeedsLayout();
}

// Without an icon the flag has no visible effect, because iconOnly needs both an icon and a hidden
// title.
void Button::setShowsTitle(bool shows) {
    if (shows == showsTitle_) return;
    showsTitle_ = shows;
    setNeedsLayout();
}

void Button::activate() {
    // Held while the action runs: it may remove or release this button.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    controls::callOut(action_);
}

// Includes the gap after the icon: icon size 16 and spacing 6 take 22 from the title's room.
float Button::iconSpace(const UITheme& theme) const { return icon_ ? theme.iconSize + theme.spacing : 0; }

bool Button::titleIsTruncated() const {
    if (iconOnly()) return false;
    const UITheme& theme = this->theme();
    const UIWidgetStyle style = theme.style(*this);
    const Inset inset = contentInset(frame(), style, theme);
    const float room = std::max(0.0f, inset.inner - iconSpace(theme));
    const float size = titleSize(style, theme);
    UIContext* context = contextPointer();
    // Without a context the title is laid out on the spot, in a temporary that lives just long
    // enough to read its width.
    const float width = context ? context->textLayout(title_, size, theme.font)->width()
                                : TextLayout(title_, theme.font, size).width();
    // One device pixel of slack absorbs rounding. At scale 2 that is 0.5 points, so in a room of
    // 50 a title 50.4 wide counts as fitting and one 50.6 wide does not. draw allows the same
    // slack, which keeps the tooltip in step with what is shown.
    return room + 1 / scale() < width;
}

Widget::Size Button::measureContent(std::optional<float>) {
    const UITheme& theme = this->theme();
    const UIWidgetStyle style = theme.style(*this);
    const float height = controls::styledLength(style.height, theme.controlHeight);
    // Square unless the icon needs more width: height 28 with icon size 16 gives 28 by 28, height
    // 20 gives 26 by 20.
    if (iconOnly()) return {std::max(height, theme.iconSize + 10), height};
    const float padding = controls::styledLength(style.paddingX, theme.controlPaddingX);
    const TextLayout& layout = cache_.layoutFor(title_, theme.font, titleSize(style, theme));
    // Reverses contentInset: icon 16, spacing 6, title 40 and padding 12 give 22 + 40 + 24 = 86.
    // In a frame of that width the inner area is 62, which leaves the title exactly its 40.
    return {iconSpace(theme) + controls::pixelCeiling(layout.width(), scale()) + 2 * padding, height};
}

bool Button::handleEvent(const UIEvent& event) {
    if (const auto* press = std::get_if<UIKeyPress>(&event)) {
        if (!isActivationKey(press->key)) return false;
        // Once activate returns, the button may be gone, since its own hold ends there. Nothing
        // after this call may touch a member.
        activate();
        return true;
    }
    // The press only claims the click; the action waits for the release.
    if (const auto* down = std::get_if<UIPointerDown>(&event)) return down->pointer.button == MouseButton::left;
    if (const auto* up = std::get_if<UIPointerUp>(&event)) {
        // A release outside cancels the click but is still ours.
        if (frame().contains(up->pointer.position)) activate();
        return true;
    }
    return false;
}

// The order of the tests sets the precedence: disabled, then pressed, then hovered. The style's
// accent replaces only the base colour, so a primary button with a custom accent still takes the
// theme's pressed and hover colours unless the style sets those too.
UIColor Button::backgroundColor(const UITheme& theme, const UIWidgetStyle& style) const {
    const bool primary = role_ == Role::primary;
    const UIColor base = primary ? style.accent.value_or(theme.accent) : style.background.value_or(theme.controlBackground);
    if (!isEffectivelyEnabled()) return base.fading(primary ? 0.35f : 0.5f);
    if (isPressed()) return style.pressedBackground.value_or(primary ? theme.accentPressed : theme.controlPressed);
    if (isHovered()) return style.hoverBackground.value_or(primary ? theme.accentHover : theme.controlHover);
    return base;
}

void Button::draw(UIDrawList& list, const UITheme& theme) {
    const UIRect f = frame();
    const UIWidgetStyle style = theme.style(*this);
    const bool enabled = isEffectivelyEnabled();
    const UICornerRadii radii(controls::styledLength(style.cornerRadius, theme.cornerRadius));
    list.fillRect(f, backgroundColor(theme, style), radii);
    if (role_ == Role::normal)
        list.strokeRect(f, style.borderColor.value_or(theme.controlBorder),
                        controls::styledLength(style.borderWidth, theme.borderWidth), radii);

    UIColor color = theme.disabledTextColor;
    // The style's text colour applies only to an enabled button in the normal role.
    if (enabled) color = role_ == Role::primary ? theme.accentText : style.textColor.value_or(theme.textColor);
    const float s = theme.iconSize;
    if (iconOnly()) {
        list.drawIcon(*icon_, {f.x + f.width / 2 - s / 2, f.y + f.height / 2 - s / 2, s, s}, color);
        return;
    }

    const float size = titleSize(style, theme);
    const TextLayout& layout = cache_.layoutFor(title_, theme.font, size);
    const Inset inset = contentInset(f, style, theme);
    const float pixel = 1 / scale();
    if (!icon_) {
        // A title that fits is centred in the whole frame; a shortened one starts at the left
        // inset and fills the inner width.
        if (inset.inner + pixel < layout.width())
            drawEllipsized(title_, layout, size, {inset.left, f.y, inset.inner, f.height}, TextAlignment::left, color,
                           list);
        else
            list.drawText(layout, theme.font,
                          {f.x + (f.width - layout.width()) / 2, f.y + (f.height - layout.height()) / 2}, color);
        return;
    }

    // Icon and title centred together in the inner area, pinned to its left
    // edge when they do not fit.
    const float gap = theme.spacing;
    const float textWidth = controls::pixelCeiling(layout.width(), scale());
    // Capped to what the icon and gap leave over, so a long title cannot push the group's centre
    // off.
    const float titleWidth = std::min(textWidth, std::max(0.0f, inset.inner - (s + gap)));
    // With left 12, inner 100, icon 16, gap 6 and title 40 this is 12 + 50 - 31 = 31 before
    // snapping. A title of 200 is capped to 78 and gives 12, the left edge. The max matters when
    // the inner area is narrower than icon and gap: inner 10 would give 6, outside the inset.
    const float iconX = snap(std::max(inset.left, inset.left + inset.inner / 2 - (s + gap + titleWidth) / 2));
    list.drawIcon(*icon_, {iconX, f.y + f.height / 2 - s / 2, s, s}, color);
    const float textX = iconX + s + gap;
    const float room = std::max(0.0f, inset.left + inset.inner - textX);
    if (room + pixel < layout.width())
        drawEllipsized(title_, layout, size, {textX, f.y, room, f.height}, TextAlignment::left, color, list);
    else
        list.drawText(layout, theme.font, {textX, f.y + (f.height - layout.height()) / 2}, color);
}

std::optional<std::string> Button::tooltipAt(Point) {
    if (tooltip()) return tooltip();
    // An icon-only button with an empty title returns an empty string here, not nullopt.
    if (titleIsTruncated() || iconOnly()) return title_;
    return std::nullopt;
}

} // namespace quarn

/*
 * Measures, draws and flips a boolean control that looks like either a check box or a switch. Key
 * presses and pointer releases go through toggle, the one place here that calls the callback;
 * setOn changes the state quietly. boxSize and the cached title layout serve both measuring and
 * drawing, so the space asked for matches what is painted.
 */
#include "EngineUI/Controls/Checkbox.h"

#include "EngineUI/Controls/Button.h"
#include "EngineUI/Controls/ControlSupport.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>

namespace quarn {

namespace {

// Everything but the title fades to this when disabled.
constexpr float disabledFactor = 0.45f;

// The check mark's three points as fractions of the box width, from its
// top left corner.
constexpr std::array<std::array<float, 2>, 3> checkMark{{{0.24f, 0.52f}, {0.43f, 0.70f}, {0.76f, 0.31f}}};

} // namespace

Checkbox::Checkbox(std::string title, bool isOn, Kind kind, std::string name, OnChange onChange)
    : Widget(std::move(name)), title_(std::move(title)), isOn_(isOn), kind_(kind), onChange_(std::move(onChange)) {}

void Checkbox::setTitle(std::string title) {
    if (title == title_) return;
    title_ = std::move(title);
    setNeedsLayout();
}

void Checkbox::setOn(bool on) {
    if (on == isOn_) return;
    isOn_ = on;
    setNeedsDisplay();
}

// The two kinds can differ in box size, so a repaint alone would not be enough.
void Checkbox::setKind(Kind kind) {
    kind_ = kind;
    setNeedsLayout();
}

void Checkbox::toggle() {
    // Held while the callback runs: it may remove or release this control.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    // The new state is stored before the callback runs, so isOn() read inside it is already
    // current, and a setOn made there is not overwritten afterwards.
    isOn_ = !isOn_;
    setNeedsDisplay();
    controls::callOut(onChange_, isOn_);
}

std::array<float, 2> Checkbox::boxSize(const UITheme& theme) const {
    if (kind_ == Kind::toggleSwitch) return theme.switchSize;
    return {theme.checkboxSize, theme.checkboxSize};
}

UIAccessibilityRole Checkbox::accessibilityRole() const {
    return kind_ == Kind::toggleSwitch ? UIAccessibilityRole::toggle : UIAccessibilityRole::checkbox;
}

Widget::Size Checkbox::measureContent(std::optional<float>) {
    const UITheme& theme = this->theme();
    const std::array<float, 2> box = boxSize(theme);
    float text = 0;
    // An empty title adds neither text nor the gap before it.
    if (!title_.empty())
        text = theme.spacing + controls::pixelCeiling(cache_.layoutFor(title_, theme.font, theme.fontSize).width(), scale());
    // The minimum hit size keeps a small control easy to hit. With box 16, spacing 6, title 50 and
    // a minimum of 24 the width is 72; without a title it is 24, not 16.
    return {std::max(box[0] + text, theme.minimumHitSize),
            std::max(std::max(box[1], theme.controlHeight), theme.minimumHitSize)};
}

bool Checkbox::handleEvent(const UIEvent& event) {
    if (const auto* press = std::get_if<UIKeyPress>(&event)) {
        if (!isActivationKey(press->key)) return false;
        toggle();
        return true;
    }
    if (const auto* down = std::get_if<UIPointerDown>(&event)) return down->pointer.button == MouseButton::left;
    if (const auto* up = std::get_if<UIPointerUp>(&event)) {
        // The whole frame counts, title included, not just the box. The control may be gone after
        // toggle, so no member is used past this point.
        if (frame().contains(up->pointer.position)) toggle();
        return true;
    }
    return false;
}

void Checkbox::draw(UIDrawList& list, const UITheme& theme) {
    const UIRect f = frame();
    const UIWidgetStyle style = theme.style(*this);
    const bool enabled = isEffectivelyEnabled();
    const float factor = enabled ? 1 : disabledFactor;
    const bool pressed = isPressed(), hovered = isHovered();
    const auto [bw, bh] = boxSize(theme);
    // The box sits at the frame's left edge and is centred vertically: a box 16 high in a frame 28
    // high starts 6 below the top, before snapping.
    const float boxX = f.x, boxY = snap(f.y + (f.height - bh) / 2);
    const UIRect box{boxX, boxY, bw, bh};

    // The style's accent shows only at rest; pressed and hovered take the theme's colours, and
    // pressed wins when both hold.
    UIColor accent = style.accent.value_or(theme.accent);
    if (pressed)
        accent = theme.accentPressed;
    else if (hovered)
        accent = theme.accentHover;

    if (kind_ == Kind::toggleSwitch) {
        // Half the height as radius makes the ends round. The accent is used only when on, so an
        // off switch looks the same pressed or hovered.
        list.fillRect(box, (isOn_ ? accent : theme.trackBackground).fading(factor), UICornerRadii(bh / 2));
        // The knob keeps 2 points clear of the track on each side. In a track 36 by 20 it is 16
        // across and starts at 2 when off and at 36 - 2 - 16 = 18 when on.
        const float d = bh - 4;
        const float knobX = isOn_ ? boxX + bw - 2 - d : boxX + 2;
        list.fillRect({knobX, boxY + 2, d, d}, theme.thumb.fading(factor), UICornerRadii(d / 2));
    } else {
        const UICornerRadii radii(theme.smallCornerRadius);
        if (isOn_) {
            list.fillRect(box, accent.fading(factor), radii);
            std::array<std::array<float, 2>, 3> points;
            // Both axes scale by the width, which works because the check box is square. In a box
            // of 16 the points are (3.84, 8.32), (6.88, 11.2) and (12.16, 4.96).
            for (std::size_t i = 0; i < points.size(); ++i)
                points[i] = {boxX + checkMark[i][0] * bw, boxY + checkMark[i][1] * bw};
            const UIColor mark = theme.accentText.fading(factor);
            // The strokes share the middle point, where their round caps close the corner.
            list.drawLine(points[0], points[1], theme.checkmarkWidth, mark, UILineCap::round);
            list.drawLine(points[1], points[2], theme.checkmarkWidth, mark, UILineCap::round);
        } else {
            UIColor fill = theme.controlBackground;
            if (pressed)
                fill = theme.controlPressed;
            else if (hovered)
                fill = theme.controlHover;
            list.fillRect(box, fill.fading(factor), radii);
            // Only the unchecked box gets a border; the checked one is a plain accent fill.
            list.strokeRect(box, style.borderColor.value_or(theme.controlBorder).fading(factor),
                            controls::styledLength(style.borderWidth, theme.borderWidth), radii);
        }
    }

    if (title_.empty()) return;
    const UIColor color = enabled ? style.textColor.value_or(theme.textColor) : theme.disabledTextColor;
    const TextLayout& layout = cache_.layoutFor(title_, theme.font, theme.fontSize);
    // Uses the same gap as measureContent. Nothing here shortens the title, so in a narrower frame
    // it runs past the right edge.
    list.drawText(layout, theme.font, {f.x + bw + theme.spacing, f.y + (f.height - layout.height()) / 2}, color);
}

} // namespace quarn

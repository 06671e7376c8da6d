/*
 * Edits an opaque colour, stored as hue, saturation and value, through a square, a hue bar, the
 * keyboard and a hex text field. Pointer and key input goes to userSet, which clamps, stores,
 * updates the field and then reports. Text from the field goes to applyHex, while setColor changes
 * the colour without calling the callback itself. Measuring, layout, hit testing and drawing each
 * work out the same geometry from contentOrigin and the square size, so they must change together.
 */
#include "EngineUI/Controls/ColorPicker.h"

#include "EngineUI/Controls/ControlSupport.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// 0 or less (and not a number) is 0, above 1 is 1.
float unitValue(float v) { return !(v > 0) ? 0 : v > 1 ? 1 : v; }

// Wraps into 0 up to but not including 1: 1.25 becomes 0.25 and -0.25 becomes 0.75.
float wrappedHue(float v) { return v - std::floor(v); }

// The picker edits colours inside 0...1; anything else is brought there
// before it can reach the stored hue, saturation and value.
UIColor pickerColor(const UIColor& c) { return {unitValue(c.r), unitValue(c.g), unitValue(c.b), 1}; }

UIColor hueColor(float h) { return HSV(h, 1, 1).color(1); }

} // namespace

ColorPicker::ColorPicker(const UIColor& color, std::string name, OnChange onChange)
    : Widget(name), hsv_(pickerColor(color)), onChange_(std::move(onChange)),
      hexField_(std::make_shared<TextField>(hexText(color), "", name + ".hex")) {
    hexField_->setPreferredWidth(84);
    addChild(hexField_);
    // The field is shared and could outlive the picker, so its callback holds a weak handle and
    // drops the text once the picker's handle is gone. Locking it does not keep the picker itself
    // alive; applyHex does that.
    const auto apply = [self = std::weak_ptr<ColorPicker*>(self_)](const std::string& text) {
        if (std::shared_ptr<ColorPicker*> picker = self.lock()) (*picker)->applyHex(text);
    };
    hexField_->setOnSubmit(apply);
    // Submitting and then leaving the field may apply the same text twice. The second run yields
    // the same colour, so it reports nothing.
    hexField_->setOnEndEditing(apply);
}

std::string ColorPicker::hexText(const UIColor& color) { return pickerColor(color).hexString(); }

void ColorPicker::setSquareSize(float size) {
    // An infinite or NaN size is ignored and the old one kept; a negative one becomes 0.
    if (std::isfinite(size)) squareSize_ = std::max(0.0f, size);
    setNeedsLayout();
    setNeedsDisplay();
}

void ColorPicker::setColor(const UIColor& color) {
    const HSV next(pickerColor(color));
    // Greys have no hue, and black has neither hue nor saturation, so the old values stay and the
    // markers do not jump. From (0.6, 0.8, 0.5), black gives (0.6, 0.8, 0), and a mid grey after
    // that gives (0.6, 0, 0.5).
    if (next.s > 0 && next.v > 0) hsv_.h = next.h;
    if (next.v > 0) hsv_.s = next.s;
    hsv_.v = next.v;
    syncField();
    setNeedsDisplay();
}

void ColorPicker::syncField() {
    UIContext* context = contextPointer();
    // Rewriting the focused field would replace what the user is typing.
    if (context && context->focusedWidget() == hexField_) return;
    hexField_->setText(hexText(color()));
}

// The hold is needed because the field is rewritten after the callback, which may release the
// picker. That last step calls setText directly, since syncField would skip a focused field, and
// reads the colour again in case the callback changed it.
void ColorPicker::applyHex(const std::string& text) {
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    if (std::optional<UIColor> parsed = UIColor::fromHexString(text)) {
        const UIColor before = color();
        setColor(*parsed);
        const UIColor after = color();
        if (!(after == before)) controls::callOut(onChange_, after);
    }
    // Valid or not, the field shows the colour in its canonical form.
    hexField_->setText(hexText(color()));
}

void ColorPicker::userSet(HSV hsv) {
    hsv = {unitValue(hsv.h), unitValue(hsv.s), unitValue(hsv.v)};
    // Compared after clamping, so pushing against a limit reports nothing. The test is on hue,
    // saturation and value, not on the resulting colour: turning the hue of a grey still stores
    // and reports.
    if (hsv == hsv_) return;
    hsv_ = hsv;
    syncField();
    setNeedsDisplay();
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    controls::callOut(onChange_, color());
}

Widget::Point ColorPicker::contentOrigin() const { return {frame().x + padding().left, frame().y + padding().top}; }

void ColorPicker::dragTo(Point point) {
    const auto [cx, cy] = contentOrigin();
    const float s = squareSize_;
    // A square of size 0 has no positions; every point maps to its origin.
    const auto along = [s](float d) { return s > 0 ? d / s : 0; };
    // Points outside the area are clamped, so a drag may leave it. In a square of 200, the point
    // 50 right and 40 down gives saturation 0.25 and value 0.8, as value grows upwards. The hue
    // stops at 0.9999, because 1 would be the same red as 0.
    if (drag_ == Drag::square)
        userSet({hsv_.h, along(point[0] - cx), 1 - along(point[1] - cy)});
    else if (drag_ == Drag::hue)
        userSet({std::min(unitValue(along(point[1] - cy)), 0.9999f), hsv_.s, hsv_.v});
}

Widget::Size ColorPicker::measureContent(std::optional<float>) {
    const float fh = hexField_->measure(std::nullopt)[1];
    // The 24 stands for the gap of 8 plus the hue bar, and layoutChildren has the matching s + 16.
    // A change to hueBarWidth has to reach both. A square of 160 with a field 24 high measures 184
    // by 192.
    return {squareSize_ + 24, squareSize_ + 8 + fh};
}

void ColorPicker::layoutChildren() {
    const auto [cx, cy] = contentOrigin();
    const float s = squareSize_;
    const float fh = hexField_->measure(std::nullopt)[1];
    // The field ends at the hue bar's right edge, the preview patch before it.
    hexField_->layout({cx + fh + 8, cy + s + 8, s + 16 - fh, fh});
}

bool ColorPicker::handleEvent(const UIEvent& event) {
    const auto [cx, cy] = contentOrigin();
    const float s = squareSize_;
    if (const auto* down = std::get_if<UIPointerDown>(&event)) {
        if (down->pointer.button != MouseButton::left) return false;
        const auto [x, y] = down->pointer.position;
        // The ranges exclude their far edge, and the gap between square and bar belongs to
        // neither.
        const bool rows = cy <= y && y < cy + s;
        if (rows && cx <= x && x < cx + s)
            drag_ = Drag::square;
        else if (rows && cx + s + 8 <= x && x < cx + s + 8 + hueBarWidth)
            drag_ = Drag::hue;
        else
            return false;
        std::shared_ptr<Widget> keep = weak_from_this().lock();
        dragTo(down->pointer.position);
        return true;
    }
    if (const auto* move = std::get_if<UIPointerDrag>(&event)) {
        // The area chosen at the press stays in force until the release, so a drag from the square
        // across the hue bar keeps editing the square. Without such a press the move is refused.
        if (!drag_) return false;
        std::shared_ptr<Widget> keep = weak_from_this().lock();
        dragTo(move->pointer.position);
        return true;
    }
    if (std::holds_alternative<UIPointerUp>(event)) {
        const bool dragging = drag_.has_value();
        drag_.reset();
        return dragging;
    }
    const auto* press = std::get_if<UIKeyPress>(&event);
    if (!press) return false;
    const float step = press->key.modifiers.contains(KeyModifiers::shift) ? 0.1f : 0.01f;
    HSV next = hsv_;
    switch (press->key.key) {
    // The hue wraps round while saturation and value stop at their limits in userSet. Adding 1
    // keeps the sum positive: hue 0.005 less a step of 0.01 becomes 0.995.
    case Key::pageUp: next.h = wrappedHue(hsv_.h - step + 1); break;
    case Key::pageDown: next.h = wrappedHue(hsv_.h + step); break;
    case Key::left: next.s = hsv_.s - step; break;
    case Key::right: next.s = hsv_.s + step; break;
    case Key::up: next.v = hsv_.v + step; break;
    case Key::down: next.v = hsv_.v - step; break;
    default: return false;
    }
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    userSet(next);
    return true;
}

void ColorPicker::draw(UIDrawList& list, const UITheme& theme) {
    const auto [cx, cy] = contentOrigin();
    const float s = squareSize_;
    const UICornerRadii radii(theme.smallCornerRadius);
    const UIColor border = theme.controlBorder;
    const float width = theme.borderWidth;

    const UIRect square{cx, cy, s, s};
    // White to the pure hue runs left to right for saturation, then a fade to black runs downwards
    // for value, matching dragTo. The black has to be painted second, over the hue.
    list.fillRect(square, UILinearGradient{UIColor::white, hueColor(hsv_.h), 0}, radii);
    list.fillRect(square, UILinearGradient{UIColor::clear, UIColor::black, 1.5707963f}, radii);
    list.strokeRect(square, border, width, radii);

    const float barX = cx + s + 8;
    // Between neighbouring sixths of the hue circle the colour changes linearly, so six two-colour
    // gradients reproduce it. Band 2, for example, runs from green at 2/6 to cyan at 3/6.
    const float band = s / 6;
    for (int i = 0; i < 6; ++i) {
        UICornerRadii corners = UICornerRadii::zero;
        // Only the outer ends are rounded, so the bands join without notches.
        if (i == 0) corners = {4, 4, 0, 0};
        if (i == 5) corners = {0, 0, 4, 4};
        list.fillRect({barX, cy + float(i) * band, hueBarWidth, band},
                      UILinearGradient{hueColor(float(i) / 6), hueColor(float(i + 1) / 6), 1.5707963f}, corners);
    }
    list.strokeRect({barX, cy, hueBarWidth, s}, border, width, radii);

    // The inverse of dragTo: saturation 0.25 and value 0.8 in a square of 200 land at 50 right, 40
    // down. The dark ring under the white one keeps the marker visible on light colours.
    const float mx = cx + s * hsv_.s, my = cy + s * (1 - hsv_.v);
    list.strokeRect({mx - 6, my - 6, 12, 12}, UIColor(0, 0, 0, 0.5f), 3, UICornerRadii(6));
    list.strokeRect({mx - 5.5f, my - 5.5f, 11, 11}, UIColor::white, 1.5f, UICornerRadii(5.5f));

    // Centred on the hue's height: hue 0.5 with a square of 200 covers 97 to 103.
    const UIRect hueMarker{barX - 2, cy + s * hsv_.h - 3, 20, 6};
    list.fillRect(hueMarker, theme.thumb, UICornerRadii(3));
    list.strokeRect(hueMarker, UIColor(0, 0, 0, 0.45f), 1, UICornerRadii(3));

    // The patch takes its position and size from the field's frame, so layoutChildren must have
    // run first. Being as wide as the field is high, it ends 8 points before the field.
    const UIRect field = hexField_->frame();
    const UIRect preview{cx, field.y, field.height, field.height};
    const UICornerRadii previewRadii(theme.cornerRadius);
    list.fillRect(preview, color(), previewRadii);
    list.strokeRect(preview, border, width, previewRadii);
}

} // namespace quarn

/*
 * Shows a colour as a clickable patch and edits it through a popup that holds a picker. Opening
 * builds a fresh popup from the stored colour and wires two callbacks: picker changes come back
 * through `picked`, the dismissal through `popupClosed`. `popup_` doubles as the open flag and is
 * cleared only on that dismissal, so `close` merely asks a context to dismiss. `gestureStart_` is
 * filled by the first change of an opening and emptied at its end, which pairs `onEditBegan_` with
 * `onEditEnded_`.
 */
#include "EngineUI/Controls/ColorSwatch.h"

#include "EngineCore/Math/Finite.h"

#include "EngineUI/Controls/Button.h"
#include "EngineUI/Controls/ControlSupport.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quarn {

namespace {

// Keeps NaN out of the stored colour: NaN is unequal even to itself, so the unchanged test in
// `setColor` would never hold again.
UIColor swatchColor(const UIColor& c) {
    return {finiteOrZero(c.r), finiteOrZero(c.g), finiteOrZero(c.b), finiteOrZero(c.a)};
}

} // namespace

ColorPopup::ColorPopup(const UIColor& color, const std::shared_ptr<Widget>& anchor, std::string name)
    : Widget(name), picker_(std::make_shared<ColorPicker>(color, name + ".picker")), anchor_(anchor) {
    setPadding(EdgeInsets(8));
    addChild(picker_);
}

UIRect ColorPopup::overlayFrame(const UIRect& bounds) {
    const auto [pw, ph] = measure(std::nullopt);
    float ax = bounds.x + bounds.width / 2, ay = bounds.y + bounds.height / 2, ah = 0;
    if (std::shared_ptr<Widget> anchor = anchor_.lock()) {
        const UIRect f = anchor->frame();
        ax = f.x, ay = f.y, ah = f.height;
    }
    // Aligned with the anchor's left edge and kept inside; the left bound
    // wins when the popup is wider than the bounds.
    const float x = std::min(std::max(ax, bounds.x), std::max(bounds.x + bounds.width - pw, bounds.x));
    // A gap of 2 separates popup and anchor. In bounds from 0 to 600, an anchor at y 500 of height
    // 24 and a popup 200 high give below 526, which would end at 726, so above (298) is taken.
    // When neither side fits, below wins.
    const float below = ay + ah + 2, above = ay - 2 - ph;
    const bool fitsBelow = !(bounds.y + bounds.height < below + ph);
    const float y = bounds.y <= above && !fitsBelow ? above : below;
    return {x, y, pw, ph};
}

void ColorPopup::draw(UIDrawList& list, const UITheme& theme) {
    const UIRect f = frame();
    const float rp = theme.popupCornerRadius;
    // Three stacked layers at a third of the alpha each build a soft edge: the outermost reaches 3
    // past each side and 6 below the popup.
    const UIColor shadow = theme.shadow.withAlpha(theme.shadow.a / 3);
    for (int k = 1; k <= 3; ++k) {
        const float d = float(k);
        list.fillRect({f.x - d, f.y + 2 * d, f.width + 2 * d, f.height}, shadow, UICornerRadii(rp - 1 + 2 * d));
    }
    list.fillRect(f, theme.popupBackground, UICornerRadii(rp));
    list.strokeRect(f, theme.popupBorder, theme.borderWidth, UICornerRadii(rp));
}

void ColorPopup::overlayDismissed() {
    // The callback makes the swatch drop its `popup_`, possibly the last owner, so the popup holds
    // itself until the call returns.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    controls::callOut(onDismiss_);
}

ColorSwatch::ColorSwatch(const UIColor& color, std::string name)
    : Widget(std::move(name)), color_(swatchColor(color)) {}

void ColorSwatch::setColor(const UIColor& color) {
    const UIColor next = swatchColor(color);
    // A handler that passes each reported change straight back in here is ignored while the popup
    // is open, so no loop arises.
    if (popup_ || next == color_) return;
    color_ = next;
    setNeedsDisplay();
}

void ColorSwatch::setShowsHexCode(bool shows) {
    showsHexCode_ = shows;
    setNeedsDisplay();
}

void ColorSwatch::open() {
    std::shared_ptr<UIContext> context = this->context();
    if (!context || popup_ || !isEffectivelyEnabled()) return;
    std::shared_ptr<Widget> self = shared_from_this();
    auto popup = std::make_shared<ColorPopup>(color_, self, name().empty() ? "colorPopup" : name() + ".popup");
    // Weak, because the swatch owns the popup and the popup owns these callbacks; a strong capture
    // would keep all of them alive in a cycle.
    const std::weak_ptr<Widget> weak = self;
    popup->picker()->setOnChange([weak](const UIColor& color) {
        if (auto swatch = std::static_pointer_cast<ColorSwatch>(weak.lock())) swatch->picked(color);
    });
    // Only this opening's popup closes it: a stale one finds another open.
    const std::weak_ptr<ColorPopup> weakPopup = popup;
    popup->setOnDismiss([weak, weakPopup] {
        auto swatch = std::static_pointer_cast<ColorSwatch>(weak.lock());
        if (swatch && swatch->popup_ && swatch->popup_ == weakPopup.lock()) swatch->popupClosed();
    });
    // Stored before presenting, so a dismissal during that call already finds its popup here and
    // is cleaned up.
    popup_ = popup;
    setNeedsDisplay();
    context->presentOverlay(popup);
}

void ColorSwatch::close() {
    std::shared_ptr<ColorPopup> popup = popup_;
    if (!popup) return;
    // The popup's own context: the swatch may have left its tree meanwhile.
    std::shared_ptr<UIContext> context = popup->context();
    if (!context) context = this->context();
    if (context) context->dismissOverlay(popup);
}

void ColorSwatch::toggle() {
    if (popup_)
        close();
    else
        open();
}

// On the first change the start colour is saved and announced before `color_` is overwritten, so a
// handler reading `color()` there still sees the old one. The callbacks get local copies, which
// stay fixed if a handler alters the members.
void ColorSwatch::picked(const UIColor& color) {
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    if (!gestureStart_) {
        gestureStart_ = color_;
        const UIColor start = color_;
        controls::callOut(onEditBegan_, start);
    }
    color_ = swatchColor(color);
    setNeedsDisplay();
    const UIColor now = color_;
    controls::callOut(onChange_, now);
}

// Both members are reset before the callback runs, so its handler can already call `setColor` or
// open a new popup with a fresh start colour. Going from red through green to blue ends with (red,
// blue); an opening without changes reports nothing.
void ColorSwatch::popupClosed() {
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    popup_.reset();
    setNeedsDisplay();
    if (!gestureStart_) return;
    const UIColor start = *gestureStart_;
    gestureStart_.reset();
    const UIColor final = color_;
    controls::callOut(onEditEnded_, start, final);
}

std::optional<std::string> ColorSwatch::accessibilityValue() const {
    // Stored channels are finite, so each takes at most 44 characters (sign, 39 digits, point, 3
    // decimals); four with spaces and the terminator need 180.
    char text[256];
    std::snprintf(text, sizeof text, "%.3f %.3f %.3f %.3f", double(color_.r), double(color_.g), double(color_.b),
                  double(color_.a));
    return std::string(text);
}

Widget::Size ColorSwatch::measureContent(std::optional<float>) { return {60, theme().controlHeight}; }

bool ColorSwatch::handleEvent(const UIEvent& event) {
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    // The press is only accepted; the release toggles, and only inside the frame, so sliding off
    // before letting go cancels the click.
    if (const auto* down = std::get_if<UIPointerDown>(&event)) return down->pointer.button == MouseButton::left;
    if (const auto* up = std::get_if<UIPointerUp>(&event)) {
        if (frame().contains(up->pointer.position)) toggle();
        return true;
    }
    if (const auto* press = std::get_if<UIKeyPress>(&event)) {
        if (!isActivationKey(press->key)) return false;
        toggle();
        return true;
    }
    return false;
}

void ColorSwatch::draw(UIDrawList& list, const UITheme& theme) {
    const UIRect f = frame();
    const UICornerRadii radii(theme.cornerRadius);
    const bool enabled = isEffectivelyEnabled();
    // The colour's own alpha is left out, so even a fully transparent colour shows as a solid
    // patch.
    list.fillRect(f, color_.withAlpha(enabled ? 1 : 0.5f), radii);
    UIColor border = theme.controlBorder;
    float width = theme.borderWidth;
    if (popup_) {
        border = theme.accent;
        width += 0.5f;
    } else if (isHovered()) {
        border = border.mixed({1, 1, 1, 1}, 0.25f);
    }
    list.strokeRect(f, border, width, radii);
    if (!showsHexCode_) return;
    const TextLayout& layout = cache_.layoutFor(color_.hexString(), theme.font, theme.smallFontSize);
    // Weighted brightness picks the readable ink: yellow (1, 1, 0) gives 0.886 and black text,
    // pure blue 0.114 and white text.
    const float luminance = 0.299f * color_.r + 0.587f * color_.g + 0.114f * color_.b;
    const UIColor ink = (luminance > 0.55f ? UIColor::black : UIColor::white).withAlpha(enabled ? 0.75f : 0.4f);
    list.drawText(layout, theme.font,
                  {f.x + (f.width - layout.width()) * 0.5f, f.y + (f.height - layout.height()) * 0.5f}, ink);
}

} // namespace quarn

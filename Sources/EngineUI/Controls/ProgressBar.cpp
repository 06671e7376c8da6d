/*
 * Draws a horizontal bar from a stored fraction that is clamped on the way in, so the drawing code
 * can rely on 0 to 1. A change of the fraction goes through valueChanged, which either moves the
 * trail along or starts its hold time. The trail then shrinks inside draw, by the context's clock,
 * and draw asks for another frame while the trail is longer than the value. The setters therefore
 * only store state and mark the widget.
 */
#include "EngineUI/Controls/ProgressBar.h"

#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quarn {

namespace {

// Positive infinity gives 0 as well: a value that is not a number of the
// bar's range shows as empty rather than full.
float clampedFraction(float value) {
    if (!std::isfinite(value) || value <= 0) return 0;
    return value > 1 ? 1 : value;
}

UIColor towardsWhite(const UIColor& c, float amount, float alpha) {
    return {c.r + (1 - c.r) * amount, c.g + (1 - c.g) * amount, c.b + (1 - c.b) * amount, alpha};
}

} // namespace

// The trail copies value_, which must stay declared before it, so a new bar starts without a
// trail.
ProgressBar::ProgressBar(float value, Kind kind, std::string name)
    : Widget(std::move(name)), value_(clampedFraction(value)), kind_(kind), trailValue_(value_) {
    setHitTestable(false);
}

void ProgressBar::setValue(float value) {
    const float old = value_;
    value_ = clampedFraction(value);
    // Compared after clamping, so setting 1.5 on a full bar does nothing.
    if (value_ != old) valueChanged(old);
}

void ProgressBar::valueChanged(float old) {
    // A rise past the trail pulls it up at once. A rise that stays below it leaves the trail and
    // its hold alone, while every further drop restarts the hold.
    if (trailValue_ < value_ || !showsTrail_) {
        trailValue_ = value_;
    } else if (value_ < old) {
        UIContext* context = contextPointer();
        trailHoldUntil_ = (context ? context->time() : 0) + trailDelay_;
    }
    setNeedsDisplay();
}

void ProgressBar::setKind(Kind kind) {
    kind_ = kind;
    setNeedsDisplay();
}

void ProgressBar::setFillColor(std::optional<UIColor> color) {
    fillColor_ = color;
    setNeedsDisplay();
}

void ProgressBar::setText(std::optional<std::string> text) {
    if (text == text_) return;
    text_ = std::move(text);
    setNeedsLayout();
    setNeedsDisplay();
}

void ProgressBar::setSegments(int64_t segments) {
    segments_ = segments;
    setNeedsDisplay();
}

// Read when a drop happens, so a hold already running keeps its end time.
void ProgressBar::setTrailDelay(double seconds) {
    if (std::isfinite(seconds)) trailDelay_ = seconds;
}

void ProgressBar::setTrailSpeed(float speed) {
    if (std::isfinite(speed)) trailSpeed_ = std::max(speed, 0.0f);
}

UIColor ProgressBar::currentFillColor(const UITheme& theme) const {
    if (fillColor_) return *fillColor_;
    if (std::optional<UIColor> accent = theme.style(*this).accent) return *accent;
    // The bands follow the value and not the trail, so the colour changes at the drop: 0.5 gives
    // the warning colour, 0.51 the healthy one.
    if (kind_ == Kind::health) {
        if (value_ <= 0.25f) return theme.dangerColor;
        if (value_ <= 0.5f) return theme.warningColor;
        return theme.healthColor;
    }
    return theme.accent;
}

std::optional<std::string> ProgressBar::accessibilityValue() const {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", double(value_));
    return std::string(text);
}

Widget::Size ProgressBar::measureContent(std::optional<float>) {
    const UITheme& theme = this->theme();
    float height = theme.style(*this).height.value_or(theme.progressBarHeight);
    if (text_ && !text_->empty()) height = std::max(height, theme.lineHeight(theme.smallFontSize) + 2);
    return {160, height};
}

void ProgressBar::draw(UIDrawList& list, const UITheme& theme) {
    const UIWidgetStyle style = theme.style(*this);
    const UIRect f = frame();
    const float r = style.cornerRadius.value_or(f.height * 0.5f);
    list.fillRect(f, style.background.value_or(theme.barBackground), UICornerRadii(r));

    if (UIContext* context = contextPointer()) {
        const double now = context->time();
        // The first paint has no earlier time to measure from and only records one.
        if (lastPaintTime_ && showsTrail_ && value_ < trailValue_ && now >= trailHoldUntil_) {
            // A clock that went back lets no time pass rather than growing the trail.
            const float elapsed = float(std::max(0.0, now - *lastPaintTime_));
            // At speed 0.8 a drop from 1 to 0.5 takes 0.5 / 0.8 = 0.625 seconds to catch up after
            // the hold.
            trailValue_ = std::max(value_, trailValue_ - trailSpeed_ * elapsed);
        }
        // Recorded during the hold too, otherwise the first step after it would count the whole
        // wait as elapsed.
        lastPaintTime_ = now;
        if (value_ < trailValue_) setNeedsDisplay();
    }

    const float innerWidth = f.width - 2;
    const UICornerRadii inner(std::max(r - 1, 0.0f));
    const UIColor fill = currentFillColor(theme);
    // Painted before the fill, which covers its left part and leaves only the lost length visible.
    if (showsTrail_ && trailValue_ > value_)
        list.fillRect({f.x + 1, f.y + 1, innerWidth * trailValue_, f.height - 2}, towardsWhite(fill, 0.55f, 0.8f),
                      inner);
    if (value_ > 0) {
        const UIColor light{fill.r + (1 - fill.r) * 0.18f, fill.g + (1 - fill.g) * 0.18f,
                            fill.b + (1 - fill.b) * 0.18f, fill.a + (1 - fill.a) * 0.18f};
        list.fillRect({f.x + 1, f.y + 1, snap(innerWidth * value_), f.height - 2},
                      UILinearGradient{light, fill, 1.5707963f}, inner);
    }

    // Dividers only while every part is at least a device pixel wide: a
    // count from a layout file can be any 64-bit number.
    const float s = scale();
    // A width of 158 at scale 2 allows up to 316 parts, which also bounds the loop below.
    if (segments_ >= 2 && double(segments_) <= double(innerWidth) * double(s)) {
        const float count = float(segments_);
        for (int64_t i = 1; i < segments_; ++i) {
            const float sx = snap((f.x + 1) + (innerWidth * float(i)) / count);
            list.fillRect({sx, f.y + 1, 1 / s, f.height - 2}, theme.barBackground);
        }
    }

    if (style.borderColor)
        list.strokeRect(f, *style.borderColor, style.borderWidth.value_or(theme.borderWidth), UICornerRadii(r));

    if (text_ && !text_->empty()) {
        const TextLayout& layout = cache_.layoutFor(*text_, theme.font, theme.smallFontSize);
        const std::array<float, 2> at{f.x + (f.width - layout.width()) * 0.5f, f.y + (f.height - layout.height()) * 0.5f};
        list.drawText(layout, theme.font, {at[0], at[1] + 1}, theme.hudTextShadow);
        list.drawText(layout, theme.font, at, style.textColor.value_or(theme.hudTextColor));
    }
}

} // namespace quarn

/*
 * Keeps one number on a range and step grid and lets the pointer and the keys change it. Keys and
 * pointer positions are first turned into a raw value, then go through userSet, which stores it
 * with setValue and reports it only if the stored value moved. Code that calls setValue, setRange
 * or setStep directly shares the same rounding but stays silent. A left press sets the dragging
 * flag and a release clears it, and draw reads it to colour the thumb.
 */
#include "EngineUI/Controls/Slider.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/FloatText.h"
#include "EngineUI/Controls/ControlSupport.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {

namespace {

// The test for not a number comes first because clamp cannot order such a value and would hand it
// back.
float finiteBound(float v) {
    if (std::isnan(v)) return 0;
    constexpr float largest = std::numeric_limits<float>::max();
    return std::clamp(v, -largest, largest);
}

// An infinite step must not reach quantize: the offset divided by it is 0, and infinity times 0 is
// not a number.
float finiteStep(float step) { return std::isfinite(step) ? step : 0; }

} // namespace

FloatRange::FloatRange(float lower, float upper) : lower_(finiteBound(lower)), upper_(finiteBound(upper)) {
    if (lower_ <= upper_) return;
#ifndef NDEBUG
    engineFatal("A float range's lower bound " + shortestFloatText(lower_) + " lies above its upper bound " +
                shortestFloatText(upper_));
#else
    std::swap(lower_, upper_);
#endif
}

// value_ starts at the lower bound so that setValue has a valid number to compare with. It reads
// the parameter because range_ is declared later and is not yet set.
Slider::Slider(float value, FloatRange range, float step, std::string name, OnChange onChange)
    : Widget(std::move(name)), value_(range.lower()), range_(range), step_(finiteStep(step)),
      onChange_(std::move(onChange)) {
    setValue(value);
}

float Slider::quantize(float x) const { return quarn::quantize(x, range_, step_); }

void Slider::setValue(float value) {
    // The rounded value is compared, so with range 0 to 1 and step 0.25, setting 0.3 on a slider
    // at 0.25 changes nothing.
    const float q = quantize(value);
    if (q == value_) return;
    value_ = q;
    setNeedsDisplay();
}

void Slider::setRange(FloatRange range) {
    range_ = range;
    value_ = quantize(value_);
    // The filled part follows the range even when the value stays.
    setNeedsDisplay();
}

void Slider::setStep(float step) {
    step_ = finiteStep(step);
    setValue(value_);
}

void Slider::userSet(float x) {
    // Held while the callback runs: it may remove or release this slider.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    const float old = value_;
    setValue(x);
    if (value_ != old) controls::callOut(onChange_, value_);
}

// Without a step a range of 0 to 1 moves by 0.01 per arrow key and by 0.1 per Page key.
float Slider::keyboardStep() const { return step_ > 0 ? step_ : (range_.upper() - range_.lower()) / 100; }

// The thumb's centre travels from half a thumb inside the left edge to half a thumb inside the
// right. With a frame at 0, width 120 and thumb 16, x = 60 gives (60 - 8) / 104 = 0.5, the middle
// of the range.
float Slider::valueAtPointer(float x) const {
    const UIRect f = frame();
    const float thumb = theme().sliderThumbSize;
    const float usable = f.width - thumb;
    float t = 0;
    if (usable > 0) {
        t = (x - (f.x + thumb / 2)) / usable;
        // Written as a negation so that a t that is not a number also becomes 0.
        if (!(t > 0)) t = 0;
        if (t > 1) t = 1;
    }
    return range_.lower() + t * (range_.upper() - range_.lower());
}

std::optional<std::string> Slider::accessibilityValue() const { return shortestFloatText(value_); }

Widget::Size Slider::measureContent(std::optional<float>) { return {120, theme().controlHeight}; }

// A handled key returns true even when the value is already at its limit. Shift multiplies only
// the arrow steps by ten.
bool Slider::handleKey(const KeyEvent& key) {
    const float m = key.modifiers.contains(KeyModifiers::shift) ? 10 : 1;
    switch (key.key) {
    case Key::home: userSet(range_.lower()); return true;
    case Key::end: userSet(range_.upper()); return true;
    case Key::pageUp: userSet(value_ + 10 * keyboardStep()); return true;
    case Key::pageDown: userSet(value_ - 10 * keyboardStep()); return true;
    case Key::up:
    case Key::down:
        // Focus navigation takes the vertical arrows when the context has it.
        if (UIContext* context = contextPointer(); context && context->navigatesDirectionally()) return false;
        userSet(value_ + (key.key == Key::up ? m : -m) * keyboardStep());
        return true;
    case Key::right: userSet(value_ + m * keyboardStep()); return true;
    case Key::left: userSet(value_ - m * keyboardStep()); return true;
    default: return false;
    }
}

bool Slider::handleEvent(const UIEvent& event) {
    // onEditBegan may release this slider before userSet takes its own hold.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    if (const auto* press = std::get_if<UIKeyPress>(&event)) return handleKey(press->key);
    if (const auto* down = std::get_if<UIPointerDown>(&event)) {
        if (down->pointer.button != MouseButton::left) return false;
        dragging_ = true;
        // Called after the flag is set but before the value moves, so the callback still reads the
        // value from before the gesture.
        controls::callOut(onEditBegan_);
        userSet(valueAtPointer(down->pointer.position[0]));
        return true;
    }
    if (const auto* drag = std::get_if<UIPointerDrag>(&event)) {
        userSet(valueAtPointer(drag->pointer.position[0]));
        return true;
    }
    if (std::holds_alternative<UIPointerUp>(event)) {
        // Cleared first, so isDragging is already false inside onEditEnded.
        dragging_ = false;
        setNeedsDisplay();
        controls::callOut(onEditEnded_);
        return true;
    }
    return false;
}

void Slider::draw(UIDrawList& list, const UITheme& theme) {
    const UIRect f = frame();
    const bool enabled = isEffectivelyEnabled();
    const float thumb = theme.sliderThumbSize, half = thumb / 2, track = theme.sliderTrackHeight;
    const float lo = range_.lower(), hi = range_.upper();

    // The same half-thumb inset as in valueAtPointer; the two must change together or the thumb
    // drifts from the pointer.
    const float trackX = f.x + half, trackW = std::max(0.0f, f.width - thumb);
    const float trackY = snap(f.y + f.height / 2 - track / 2);
    const UICornerRadii trackRadii(track / 2);
    list.fillRect({trackX, trackY, trackW, track}, theme.trackBackground, trackRadii);

    // A range whose bounds are equal would divide by zero, so its thumb rests at the left end.
    const float fraction = hi - lo > 0 ? (value_ - lo) / (hi - lo) : 0;
    UIColor fill = theme.style(*this).accent.value_or(theme.accent);
    if (!enabled) {
        const UIColor& t = theme.trackBackground;
        fill = {t.r + (1 - t.r) * 0.15f, t.g + (1 - t.g) * 0.15f, t.b + (1 - t.b) * 0.15f, t.a + (1 - t.a) * 0.15f};
    }
    list.fillRect({trackX, trackY, trackW * fraction, track}, fill, trackRadii);

    const float thumbX = trackX + trackW * fraction - half, thumbY = snap(f.y + f.height / 2 - half);
    const UICornerRadii thumbRadii(half);
    list.fillRect({thumbX, thumbY + 1, thumb, thumb}, theme.shadow, thumbRadii);
    UIColor knob = theme.thumb;
    if (!enabled)
        knob = theme.thumb.fading(0.5f);
    else if (dragging_ || isHovered())
        knob = UIColor::white;
    list.fillRect({thumbX, thumbY, thumb, thumb}, knob, thumbRadii);
}

} // namespace quarn

#pragma once
#include "EngineCore/Math/Rounding.h"
#include "EngineUI/Widget.h"

#include <cmath>
#include <functional>
#include <string>

namespace quarn {

/// A closed range of floats with finite bounds, lower ≤ upper. A bound that
/// is not a number reads as 0 and an infinite one as the largest finite
/// float of its sign. Bounds in the wrong order are a programming error: they
/// stop a debug build and are swapped in a release build.
class FloatRange {
public:
    constexpr FloatRange() = default;
    FloatRange(float lower, float upper);

    float lower() const { return lower_; }
    float upper() const { return upper_; }
    bool operator==(const FloatRange&) const = default;

private:
    float lower_ = 0, upper_ = 1;
};

/// The horizontal value slider: a rounded track, the part up to the value
/// filled, and a round thumb. The value is kept inside the range and, with a
/// positive step, on the step grid that starts at the lower bound, all in
/// 32-bit arithmetic. The user moves it by pressing or dragging and with the
/// arrow, Home, End and Page keys; each user change that moves the value is
/// reported, and a pointer gesture is bracketed by `onEditBegan` and
/// `onEditEnded`. `setValue` and changes of range or step never call back.
class Slider : public Widget {
public:
    using OnChange = std::function<void(float)>;
    using OnEdit = std::function<void()>;

    Slider(float value, FloatRange range, float step, std::string name, OnChange onChange = nullptr);
    std::string_view className() const override { return "Slider"; }

    float value() const { return value_; }
    /// Quantized; repaints when the value moves; never calls `onChange`.
    void setValue(float value);
    const FloatRange& range() const { return range_; }
    /// Re-quantizes the value without calling back.
    void setRange(FloatRange range);
    float step() const { return step_; }
    /// Zero or less only clamps; a step that is not finite counts as 0.
    /// Re-quantizes the value without calling back.
    void setStep(float step);
    const OnChange& onChange() const { return onChange_; }
    void setOnChange(OnChange callback) { onChange_ = std::move(callback); }
    const OnEdit& onEditBegan() const { return onEditBegan_; }
    void setOnEditBegan(OnEdit callback) { onEditBegan_ = std::move(callback); }
    const OnEdit& onEditEnded() const { return onEditEnded_; }
    void setOnEditEnded(OnEdit callback) { onEditEnded_ = std::move(callback); }
    /// From a left press until the next release.
    bool isDragging() const { return dragging_; }

    /// The value this slider would hold for `x`: not finite gives the lower
    /// bound, then clamped to the range and, for a positive step, rounded to
    /// the nearest grid point (halves away from zero) and clamped again.
    float quantize(float x) const;

    bool acceptsFocus() const override { return true; }
    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::slider; }
    /// The shortest decimal that reads back to the value; whole numbers end
    /// in ".0".
    std::optional<std::string> accessibilityValue() const override;
    Size measureContent(std::optional<float> width) override;
    bool handleEvent(const UIEvent& event) override;
    void draw(UIDrawList& list, const UITheme& theme) override;

private:
    /// The path of every user change: quantizes, stores and reports a move.
    void userSet(float x);
    /// The step, or a hundredth of the range without one.
    float keyboardStep() const;
    /// Where the pointer at `x` puts the value.
    float valueAtPointer(float x) const;
    bool handleKey(const KeyEvent& key);

    float value_;
    FloatRange range_;
    float step_;
    OnChange onChange_;
    OnEdit onEditBegan_;
    OnEdit onEditEnded_;
    bool dragging_ = false;
};

/// The slider's rounding on its own: `Slider::quantize` for this range and
/// step, in 32-bit arithmetic.
inline float quantize(float x, const FloatRange& range, float step) {
    const float lo = range.lower(), hi = range.upper();
    if (!std::isfinite(x)) x = lo;
    float c = x <= lo ? lo : x;
    if (hi < c) c = hi;
    if (step > 0) {
        float r = lo + step * roundHalfAway((c - lo) / step);
        if (r <= lo) r = lo;
        if (hi < r) r = hi;
        c = r;
    }
    return c;
}

} // namespace quarn

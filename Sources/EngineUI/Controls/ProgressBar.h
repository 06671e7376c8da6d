#pragma once
#include "EngineUI/TextMetrics.h"
#include "EngineUI/Widget.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quarn {

/// A fraction from 0 to 1 as a filled horizontal bar, plain or as a health
/// bar whose colour follows the fraction. A health bar can keep a pale damage
/// trail: after a drop it holds the old length for `trailDelay` seconds and
/// then shrinks at `trailSpeed`, advancing while painting and asking for
/// frames only while it is above the value. Takes no input.
class ProgressBar : public Widget {
public:
    enum class Kind { progress, health };

    ProgressBar(float value, Kind kind, std::string name);
    std::string_view className() const override { return "ProgressBar"; }

    float value() const { return value_; }
    /// Not finite gives 0, then at most 0 gives 0 and above 1 gives 1; only
    /// a change of the stored value moves the trail and repaints.
    void setValue(float value);
    Kind kind() const { return kind_; }
    void setKind(Kind kind);
    const std::optional<UIColor>& fillColor() const { return fillColor_; }
    void setFillColor(std::optional<UIColor> color);
    /// A caption centred over the bar.
    const std::optional<std::string>& text() const { return text_; }
    void setText(std::optional<std::string> text);
    /// Equal parts divided by thin lines; fewer than 2 draws none.
    int64_t segments() const { return segments_; }
    void setSegments(int64_t segments);
    bool showsTrail() const { return showsTrail_; }
    void setShowsTrail(bool shows) { showsTrail_ = shows; }
    /// Seconds the trail holds after a drop; a value that is not finite is
    /// ignored.
    double trailDelay() const { return trailDelay_; }
    void setTrailDelay(double seconds);
    /// Fractions of the bar per second; not finite is ignored, negative is 0.
    float trailSpeed() const { return trailSpeed_; }
    void setTrailSpeed(float speed);
    /// The trail's length, never below the value nor above 1.
    float trailValue() const { return trailValue_; }

    /// Own colour, the style's accent, then by kind: health bands (0.25 and
    /// 0.5 belong to the lower band) or the theme's accent.
    UIColor currentFillColor(const UITheme& theme) const;

    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::progressBar; }
    std::optional<std::string> accessibilityText() const override { return text_; }
    /// The fraction with three decimals.
    std::optional<std::string> accessibilityValue() const override;
    Size measureContent(std::optional<float> width) override;
    void draw(UIDrawList& list, const UITheme& theme) override;

private:
    void valueChanged(float old);

    float value_;
    Kind kind_;
    std::optional<UIColor> fillColor_;
    std::optional<std::string> text_;
    int64_t segments_ = 0;
    bool showsTrail_ = false;
    double trailDelay_ = 0.35;
    float trailSpeed_ = 0.8f;
    float trailValue_;
    double trailHoldUntil_ = 0;
    std::optional<double> lastPaintTime_;
    CachedTextLayout cache_;
};

} // namespace quarn

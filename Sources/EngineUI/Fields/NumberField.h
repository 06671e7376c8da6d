#pragma once
#include "EngineUI/TextMetrics.h"
#include "EngineUI/Widget.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quarn {

class TextField;

/// A compact numeric editor: dragging sideways scrubs the value, a click
/// swaps in a text field for typing, Up and Down nudge it. The value is shown
/// with as many decimals as fit, optionally behind a short coloured tag.
/// Every edit is reported as began, changed, ended; a value pushed by the
/// owner is ignored while the user presses, drags or types. Main thread only.
class NumberField : public Widget {
public:
    using Range = std::pair<double, double>;
    using ValueCallback = std::function<void(double)>;
    using EndCallback = std::function<void(double, double)>;

    static constexpr double fineScale = 0.1;
    static constexpr double coarseScale = 10;
    static constexpr float scrubThreshold = 3;

    NumberField(double value, bool isInteger, std::optional<Range> range, double step, std::string name);
    ~NumberField() override;
    std::string_view className() const override { return "NumberField"; }

    double value() const { return value_; }
    /// Ignored while interacting; never calls back, clamps or rounds.
    void setValue(double value);
    bool isInteger() const { return isInteger_; }
    void setInteger(bool isInteger);
    const std::optional<Range>& range() const { return range_; }
    /// The shown text follows at the next refresh.
    void setRange(std::optional<Range> range) { range_ = range; }
    double step() const { return step_; }
    /// The shown text follows at the next refresh.
    void setStep(double step) { step_ = step; }
    std::optional<int64_t> precision() const { return precision_; }
    void setPrecision(std::optional<int64_t> precision);
    const std::optional<std::string>& prefix() const { return prefix_; }
    void setPrefix(std::optional<std::string> prefix);
    const std::optional<UIColor>& prefixColor() const { return prefixColor_; }
    void setPrefixColor(std::optional<UIColor> color);
    std::optional<int64_t> prefixAxis() const { return prefixAxis_; }
    void setPrefixAxis(std::optional<int64_t> axis);
    float preferredWidth() const { return preferredWidth_; }
    void setPreferredWidth(float width);
    /// An outside cap on the decimals drawn.
    void setDecimalsLimit(std::function<std::optional<int64_t>()> limit);

    void setOnEditBegan(ValueCallback callback) { onEditBegan_ = std::move(callback); }
    void setOnChange(ValueCallback callback) { onChange_ = std::move(callback); }
    void setOnEditEnded(EndCallback callback) { onEditEnded_ = std::move(callback); }

    bool isScrubbing() const { return isScrubbing_; }
    bool isTyping() const { return isTyping_; }
    bool isInteracting() const { return isScrubbing_ || isTyping_ || press_.has_value(); }
    /// The typing editor once made.
    const std::shared_ptr<TextField>& textField() const { return textField_; }

    double effectiveStep() const;
    int64_t effectivePrecision() const;
    /// Not finite: the current value. Clamped, rounded (integers always, the
    /// rest to the precision when asked), clamped again; never minus zero.
    double quantize(double x, bool roundToPrecision) const;
    std::string displayString(double x) const;
    /// What the editor starts with.
    std::string editString(double x) const;
    /// Fixed notation with the decimals (0 ... 8); a printed zero has no minus.
    static std::string format(double x, int64_t decimals);
    /// The change per point of sideways travel.
    static double scrubRate(double step, const std::optional<Range>& range, bool isInteger, KeyModifiers modifiers);
    void beginTyping();

    int64_t decimalsThatFit();
    std::string shownText();
    bool isTextShortened();

    bool acceptsFocus() const override { return true; }
    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::numberField; }
    std::optional<std::string> accessibilityText() const override;
    std::optional<std::string> accessibilityValue() const override { return text_; }
    Size measureContent(std::optional<float> width) override;
    void layoutChildren() override;
    bool handleEvent(const UIEvent& event) override;
    void draw(UIDrawList& list, const UITheme& theme) override;
    std::optional<std::string> tooltipAt(Point at) override;

    /// The parent's class whose label, tooltip or name the accessibility text
    /// starts with.
    static constexpr std::string_view vectorFieldClassName = "VectorField";

private:
    struct Press {
        Point position{0, 0};
        float lastX = 0;
    };

    void refreshText();
    void commit(double x);
    void scrubMoved(float x, KeyModifiers modifiers);
    void finishScrub();
    void cancelScrub();
    void endTyping(std::optional<std::string> commitText, bool refocus);
    bool handleKey(const KeyEvent& key);
    std::string fittedText(float width, float size);
    bool fits(const std::string& text, float width, float size);
    float measuredWidth(std::string_view text, float size);
    UIRect textRect();

    double value_;
    bool isInteger_;
    std::optional<Range> range_;
    double step_;
    std::optional<int64_t> precision_;
    std::optional<std::string> prefix_;
    std::optional<UIColor> prefixColor_;
    std::optional<int64_t> prefixAxis_;
    float preferredWidth_ = 64;
    ValueCallback onEditBegan_, onChange_;
    EndCallback onEditEnded_;
    bool isScrubbing_ = false;
    bool isTyping_ = false;
    std::optional<Press> press_;
    double scrubValue_ = 0;
    double startValue_ = 0;
    std::shared_ptr<TextField> textField_;
    std::string text_;
    CachedTextLayout layoutCache_;
    CachedTextLayout prefixCache_;
    std::function<std::optional<int64_t>()> decimalsLimit_;
};

} // namespace quarn

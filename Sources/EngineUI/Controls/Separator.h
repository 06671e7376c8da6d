#pragma once
#include "EngineUI/Widget.h"

namespace quarn {

/// The thin rule between groups of widgets: one point across its axis and no
/// length of its own along it. Wrapping stacks recognise exactly this class
/// (not a subclass): a wrapped row never starts or ends with one.
class Separator : public Widget {
public:
    explicit Separator(Axis axis);
    std::string_view className() const override { return "Separator"; }

    Axis axis() const { return axis_; }
    /// Marks nothing: the parent's next layout picks it up.
    void setAxis(Axis axis) { axis_ = axis; }

    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::separator; }
    Size measureContent(std::optional<float> width) override;
    void draw(UIDrawList& list, const UITheme& theme) override;

private:
    Axis axis_;
};

} // namespace quarn

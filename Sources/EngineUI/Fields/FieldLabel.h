#pragma once
#include "EngineUI/TextMetrics.h"
#include "EngineUI/Widget.h"

#include <optional>
#include <string>

namespace quarn {

/// The name column of a field row: one line of secondary text, shortened
/// with an ellipsis when the column is too narrow and then offering its full
/// text as tooltip. It takes the pointer only when it has a tooltip to show.
class FieldLabel : public Widget {
public:
    explicit FieldLabel(std::string text, std::optional<std::string> tooltip = std::nullopt);
    std::string_view className() const override { return "FieldLabel"; }

    const std::string& text() const { return text_; }

    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::label; }
    std::optional<std::string> accessibilityText() const override { return text_; }
    Size measureContent(std::optional<float> width) override;
    void draw(UIDrawList& list, const UITheme& theme) override;
    std::shared_ptr<Widget> hitTest(Point point) override;
    std::optional<std::string> tooltipAt(Point at) override;

private:
    bool isTruncated();

    std::string text_;
    CachedTextLayout cache_;
};

} // namespace quarn

#pragma once
#include "EngineUI/Widget.h"

#include <optional>
#include <string>

namespace quarn {

/// The push button. Only what the layout audit reads is here so far.
class Button : public Widget {
public:
    explicit Button(std::string name) : Widget(std::move(name)) {}
    std::string_view className() const override { return "Button"; }
    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::button; }

    const std::string& title() const { return title_; }
    void setTitle(std::string title) {
        if (title == title_) return;
        title_ = std::move(title);
        setNeedsLayout();
    }
    /// The title is shown and wider than the content rectangle by more than
    /// a device pixel, so it is drawn shortened.
    bool titleIsTruncated() const;
    /// The widget's own tooltip when set (even empty); otherwise the title
    /// when it is shown shortened.
    std::optional<std::string> tooltipAt(Point at) override;

private:
    std::string title_;
};

} // namespace quarn

#pragma once
#include "EngineUI/TextMetrics.h"
#include "EngineUI/Widget.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// A game-menu row that steps through a short list: a title at the left
/// (it may be empty) and the current value between two arrows at the right.
/// Left and Right step, Space and Enter step forwards, a click steps by the
/// half of the value area it lands in; stepping past an end wraps unless
/// told not to. Up and Down are left to focus navigation. Metrics and
/// colours come from the resolved widget style, else the theme.
class OptionSelector : public Widget {
public:
    using OnChange = std::function<void(int64_t)>;

    /// The index is clamped into the options (0 with none).
    OptionSelector(std::string title, std::vector<std::string> options, int64_t selectedIndex, std::string name,
                   OnChange onChange = nullptr);
    std::string_view className() const override { return "OptionSelector"; }

    const std::string& title() const { return title_; }
    /// Equal text does nothing.
    void setTitle(std::string title);
    const std::vector<std::string>& options() const { return options_; }
    /// Clamps the selection into the new options without reporting it.
    void setOptions(std::vector<std::string> options);
    int64_t selectedIndex() const { return selectedIndex_; }
    bool wraps() const { return wraps_; }
    void setWraps(bool wraps);
    const OnChange& onChange() const { return onChange_; }
    void setOnChange(OnChange onChange) { onChange_ = std::move(onChange); }
    std::optional<std::string> selectedOption() const;

    /// Clamps the index into the options; never reports.
    void select(int64_t index);
    /// The user's step: wraps or clamps, and reports a change.
    void step(int64_t delta);
    /// The value area's width, arrows included.
    float valueWidth(const UITheme& theme) const;
    /// Where the value area lies in the row: right-aligned inside the inset
    /// with a title, centred without one.
    UIRect valueRect(const UITheme& theme) const;

    bool acceptsFocus() const override { return true; }
    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::dropdown; }
    std::optional<std::string> accessibilityText() const override { return title_; }
    std::optional<std::string> accessibilityValue() const override { return selectedOption(); }
    Size measureContent(std::optional<float> width) override;
    bool handleEvent(const UIEvent& event) override;
    void draw(UIDrawList& list, const UITheme& theme) override;

private:
    float fontSize(const UITheme& theme) const;
    float optionWidth(const std::string& text, const UITheme& theme) const;

    std::string title_;
    std::vector<std::string> options_;
    int64_t selectedIndex_;
    bool wraps_ = true;
    OnChange onChange_;
    CachedTextLayout titleCache_;
};

} // namespace quarn

#pragma once
#include "EngineUI/TextMetrics.h"
#include "EngineUI/Widget.h"

#include <array>
#include <functional>
#include <string>

namespace quarn {

/// The boolean control: a square check box with a check mark, or a pill
/// switch with a round knob at its off or on end, followed by an optional
/// title that is never shortened. A left release inside it, or Space or
/// Enter while focused, flips the state and reports it; setting the state
/// from code reports nothing.
class Checkbox : public Widget {
public:
    enum class Kind { checkbox, toggleSwitch };
    using OnChange = std::function<void(bool)>;

    Checkbox(std::string title, bool isOn, Kind kind, std::string name, OnChange onChange = nullptr);
    std::string_view className() const override { return "Checkbox"; }

    const std::string& title() const { return title_; }
    /// Equal text does nothing.
    void setTitle(std::string title);
    bool isOn() const { return isOn_; }
    /// Repaints on a change; never calls `onChange`.
    void setOn(bool on);
    Kind kind() const { return kind_; }
    /// Always re-measures.
    void setKind(Kind kind);
    const OnChange& onChange() const { return onChange_; }
    void setOnChange(OnChange onChange) { onChange_ = std::move(onChange); }

    /// Flips the state, repaints, then reports the new state; the callback
    /// may release the control.
    void toggle();
    /// The box (or the switch's track) for the theme: width, height.
    std::array<float, 2> boxSize(const UITheme& theme) const;

    bool acceptsFocus() const override { return true; }
    UIAccessibilityRole accessibilityRole() const override;
    std::optional<std::string> accessibilityText() const override { return title_; }
    /// "on" or "off".
    std::optional<std::string> accessibilityValue() const override { return isOn_ ? "on" : "off"; }
    Size measureContent(std::optional<float> width) override;
    bool handleEvent(const UIEvent& event) override;
    void draw(UIDrawList& list, const UITheme& theme) override;

private:
    std::string title_;
    bool isOn_;
    Kind kind_;
    OnChange onChange_;
    CachedTextLayout cache_;
};

} // namespace quarn

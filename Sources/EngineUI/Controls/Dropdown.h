#pragma once
#include "EngineUI/Controls/PopupMenu.h"
#include "EngineUI/TextMetrics.h"
#include "EngineUI/Widget.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// The single-choice control: a field-sized box showing the selected
/// option with a chevron at its right end. A click, or Space, Enter, Up or
/// Down while focused, opens a popup menu of the options under it; choosing
/// a row there selects it and reports it. While open the dropdown keeps the
/// focus and hands keys on to the menu. A shortened text is offered whole as
/// the tooltip.
class Dropdown : public Widget {
public:
    using OnChange = std::function<void(int64_t)>;

    /// The index is clamped into the options (0 with none).
    Dropdown(std::vector<std::string> options, int64_t selectedIndex, std::string name, OnChange onChange = nullptr);
    std::string_view className() const override { return "Dropdown"; }

    const std::vector<std::string>& options() const { return options_; }
    /// Re-lays out; the selection is not clamped, and an open menu keeps
    /// its rows.
    void setOptions(std::vector<std::string> options);
    int64_t selectedIndex() const { return selectedIndex_; }
    const OnChange& onChange() const { return onChange_; }
    void setOnChange(OnChange onChange) { onChange_ = std::move(onChange); }
    const std::shared_ptr<PopupMenu>& menu() const { return menu_; }
    bool isOpen() const { return menu_ != nullptr; }
    /// None while the index lies outside the options.
    std::optional<std::string> selectedOption() const;

    /// Selects without reporting; an index outside the options or the
    /// current one is ignored.
    void select(int64_t index);
    /// Presents the menu when there is a context and an option.
    void open();
    /// Asks the context to dismiss the open menu.
    void close();

    bool acceptsFocus() const override { return true; }
    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::dropdown; }
    std::optional<std::string> accessibilityValue() const override { return selectedOption(); }
    Size measureContent(std::optional<float> width) override;
    bool handleEvent(const UIEvent& event) override;
    /// Losing the focus closes the menu, unless the pointer is pressing on it.
    void focusChanged(bool focused) override;
    void draw(UIDrawList& list, const UITheme& theme) override;
    std::optional<std::string> tooltipAt(Point at) override;

private:
    bool hasSelection() const { return selectedIndex_ >= 0 && selectedIndex_ < int64_t(options_.size()); }
    float textWidth(const std::string& text, const UITheme& theme) const;
    void menuChose(int64_t index);
    void menuDismissed();

    std::vector<std::string> options_;
    int64_t selectedIndex_;
    OnChange onChange_;
    std::shared_ptr<PopupMenu> menu_;
    CachedTextLayout cache_;
};

} // namespace quarn

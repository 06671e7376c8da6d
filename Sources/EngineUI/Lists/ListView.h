#pragma once
#include "EngineUI/Lists/RowListView.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// A row list of strings, one line per row, shortened with an ellipsis when
/// it does not fit and then offered whole as the row's tooltip.
class ListView : public RowListView {
public:
    using SelectCallback = std::function<void(std::optional<int64_t>)>;
    using ActivateCallback = std::function<void(int64_t)>;

    ListView(std::vector<std::string> items, std::string name);
    std::string_view className() const override { return "ListView"; }

    const std::vector<std::string>& items() const { return items_; }
    /// A selection at or past the new count moves to the last row (revealed)
    /// or clears; a selection still inside keeps its index silently.
    void setItems(std::vector<std::string> items);
    /// Changes the items in place under the same rule.
    template <class Edit>
    void mutateItems(Edit&& edit) {
        std::vector<std::string> items = items_;
        edit(items);
        setItems(std::move(items));
    }

    /// Told the new selection after every change of it.
    void setOnSelect(SelectCallback callback) { onSelect_ = std::move(callback); }
    /// Told the row that was activated.
    void setOnActivate(ActivateCallback callback) { onActivate_ = std::move(callback); }

protected:
    int64_t rowCount() const override { return int64_t(items_.size()); }
    std::optional<std::string> rowAccessibilityLabel(int64_t row) const override { return items_[size_t(row)]; }
    void drawRow(int64_t row, const UIRect& rect, UIDrawList& list, const UITheme& theme, bool selected) override;
    void rowActivated(int64_t row) override;
    void selectionChanged() override;
    std::optional<std::string> rowTooltip(int64_t row, const UIRect& rect) override;

private:
    float itemWidth(const std::string& text, float size);

    std::vector<std::string> items_;
    SelectCallback onSelect_;
    ActivateCallback onActivate_;
};

} // namespace quarn

/*
 * Supplies the base class's row hooks from a vector of strings, and passes selection and
 * activation on to the owner's callbacks. Drawing and tooltips index the vector unchecked, so they
 * rely on the base asking only for rows below the row count.
 */
#include "EngineUI/Lists/ListView.h"

#include "EngineUI/Controls/ControlSupport.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

namespace quarn {

ListView::ListView(std::vector<std::string> items, std::string name)
    : RowListView(std::move(name)), items_(std::move(items)) {}

void ListView::setItems(std::vector<std::string> items) {
    // Held while onSelect runs: it may drop the list.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    // Replaced before the selection is looked at, because selectRow clamps against the new size.
    // With row 4 of 5 selected and 3 new items, row 2 becomes selected and onSelect runs.
    items_ = std::move(items);
    const std::optional<int64_t> selected = selectedRow();
    if (selected && *selected >= int64_t(items_.size())) {
        if (items_.empty())
            selectRow(std::nullopt, true);
        else
            selectRow(int64_t(items_.size()) - 1, true);
    }
    setNeedsLayout();
}

void ListView::drawRow(int64_t row, const UIRect& rect, UIDrawList& list, const UITheme& theme, bool) {
    const std::string& text = items_[size_t(row)];
    const float size = theme.fontSize;
    const UIColor color = isEffectivelyEnabled() ? theme.textColor : theme.disabledTextColor;
    // Leaves 8 units free on either side; the 16 in rowTooltip is the same margin and has to
    // change with it.
    const UIRect inner(rect.x + 8, rect.y, rect.width - 16, rect.height);
    if (UIContext* context = contextPointer()) {
        const std::shared_ptr<const TextLayout> layout = context->textLayout(text, size);
        drawEllipsized(text, *layout, size, inner, TextAlignment::left, color, list);
    } else {
        const TextLayout layout(text, this->theme().font, size);
        drawEllipsized(text, layout, size, inner, TextAlignment::left, color, list);
    }
}

void ListView::rowActivated(int64_t row) { controls::callOut(onActivate_, row); }

void ListView::selectionChanged() { controls::callOut(onSelect_, selectedRow()); }

float ListView::itemWidth(const std::string& text, float size) {
    if (UIContext* context = contextPointer()) return context->textLayout(text, size)->width();
    return TextLayout(text, theme().font, size).width();
}

std::optional<std::string> ListView::rowTooltip(int64_t row, const UIRect& rect) {
    const std::string& text = items_[size_t(row)];
    // The slack of 1 / scale() keeps rounding from raising a tooltip. At scale 2 a row 100 wide
    // has room for 84, and text up to 84.5 gets none.
    if (rect.width - 16 + 1 / scale() < itemWidth(text, theme().fontSize)) return text;
    return std::nullopt;
}

} // namespace quarn

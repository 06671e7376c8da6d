/*
 * Measures and places children along one axis, optionally breaking a horizontal run into rows.
 * Measuring and layout both start from collectFlow(), and both use wrappedRows() to break rows, so
 * the two agree on where a row ends. Layout then hands each row, or the whole run, to layoutRow(),
 * which settles lengths, offsets and frames and lays out each child in turn. Absolute children are
 * placed last, against the content rectangle. The two passes keep separate scratch vectors, which
 * are cleared of children before returning.
 */
#include "EngineUI/Stack.h"

#include "EngineUI/Controls/Separator.h"

#include <typeinfo>

namespace quarn {

namespace {

// Hidden and absolute children are left out, so they take neither length nor a gap.
bool isFlow(const Widget& w) { return !w.isHidden() && std::holds_alternative<FlowPosition>(w.style().position); }
// Widget is polymorphic, so typeid on the reference gives the dynamic type.
bool isSeparator(const Widget& w) { return typeid(w) == typeid(Separator); }
float larger(float a, float b) { return a > b ? a : b; }
float smaller(float a, float b) { return a < b ? a : b; }

} // namespace

Stack::Stack(Axis axis, float spacing, CrossAlignment alignment, const EdgeInsets& padding, std::string name,
             const std::vector<std::shared_ptr<Widget>>& children)
    : Widget(std::move(name)), axis_(axis), spacing_(spacing), alignment_(alignment) {
    setPadding(padding);
    // The parameter hides the member function of the same name, hence the explicit this; the
    // current count as index appends in order.
    for (const auto& child : children) insertChild(child, int64_t(this->children().size()));
}

void Stack::setAxis(Axis axis) {
    if (axis == axis_) return;
    axis_ = axis;
    setNeedsLayout();
}

void Stack::setSpacing(float spacing) {
    if (spacing == spacing_) return;
    spacing_ = spacing;
    setNeedsLayout();
}

void Stack::setWraps(bool wraps) {
    if (wraps == wraps_) return;
    wraps_ = wraps;
    setNeedsLayout();
}

void Stack::setAlignment(CrossAlignment alignment) {
    if (alignment == alignment_) return;
    alignment_ = alignment;
    setNeedsLayout();
}

void Stack::setJustify(MainAlignment justify) {
    if (justify == justify_) return;
    justify_ = justify;
    setNeedsLayout();
}

// A child's own alignSelf wins over the stack's alignment.
CrossAlignment Stack::effectiveAlignment(const Widget& child) const {
    return child.style().alignSelf.value_or(alignment_);
}

void Stack::collectFlow(Children& into) const {
    into.clear();
    for (const auto& child : children())
        if (isFlow(*child)) into.push_back(child);
}

Widget::Size Stack::measureContent(std::optional<float> width) {
    // Scratch apart from the layout's: a stack may be measured while it lays out.
    Children& flow = measureFlow_;
    collectFlow(flow);
    const std::size_t n = flow.size();
    // The count is unsigned, so zero children must be handled before subtracting 1.
    const float gaps = spacing_ * float(n > 0 ? n - 1 : 0);
    Size result{0, 0};
    // A column offers its width to each child, then takes the widest child and the sum of heights:
    // heights 20 and 30 with spacing 5 give 55.
    if (axis_ == Axis::vertical) {
        for (const auto& child : flow) {
            Size s = child->measure(width);
            result[0] = larger(result[0], s[0]);
            result[1] += s[1];
        }
        result[1] += gaps;
        // Releases the shared pointers, so the scratch doesn't keep removed children alive; the
        // vector's capacity stays for the next pass.
        flow.clear();
        return result;
    }
    // Without a width there is nothing to wrap against, so the stack is measured as a single row.
    if (wraps_ && width) {
        std::vector<Row>& rows = measureRows_;
        Children& items = measureItems_;
        wrappedRows(flow, *width, rows, items);
        for (const Row& row : rows) {
            // wrappedRows() returns no empty rows, so this unsigned subtraction cannot wrap
            // around.
            float rowWidth = spacing_ * float(row.end - row.first - 1), rowHeight = 0;
            for (std::size_t i = row.first; i < row.end; ++i) {
                Size s = items[i]->measure(std::nullopt);
                rowWidth += s[0];
                rowHeight = larger(rowHeight, s[1]);
            }
            // A row holding a child wider than the offer reports no more than the offered width.
            result[0] = larger(result[0], smaller(*width, rowWidth));
            result[1] += rowHeight;
        }
        result[1] += spacing_ * float(rows.size() > 0 ? rows.size() - 1 : 0);
        flow.clear();
        items.clear();
        return result;
    }
    for (const auto& child : flow) {
        Size s = child->measure(std::nullopt);
        result[0] += s[0];
        result[1] = larger(result[1], s[1]);
    }
    result[0] += gaps;
    flow.clear();
    return result;
}

// Fills rows greedily. With width 100, spacing 10 and three rigid children of 40, the first two
// use 90; the third would need 140 and opens a second row. Ranges index items, not flow, because
// skipped separators are missing from items.
void Stack::wrappedRows(const Children& flow, float width, std::vector<Row>& rows, Children& items) {
    rows.clear();
    items.clear();
    rows.push_back({0, 0});
    float used = 0;
    for (const auto& child : flow) {
        const LayoutStyle& style = child->style();
        // A child that can shrink counts only its minimum width here, while a rigid one needs its
        // measured width.
        const float wrapWidth =
            style.shrink > 0 ? style.minWidth : larger(style.minWidth, child->measure(std::nullopt)[0]);
        // An empty row accepts any child, so one that is too wide gets a row to itself instead of
        // leaving an empty row behind. The half unit absorbs small rounding differences.
        if (rows.back().end > rows.back().first && used + spacing_ + wrapWidth > width + 0.5f) {
            rows.push_back({items.size(), items.size()});
            used = 0;
        }
        Row& row = rows.back();
        const bool empty = row.end == row.first;
        // A separator that overflowed the last row has just opened this one; skipping it leaves
        // the row empty for the next child.
        if (empty && isSeparator(*child)) continue;
        items.push_back(child);
        row.end = items.size();
        used += wrapWidth + (empty ? 0 : spacing_);
    }
    // No row ends with a separator; rows left empty go.
    std::size_t kept = 0;
    // Compacts in place: kept never passes the row being read. Trimmed separators remain in items
    // but lie outside every range, so callers must go through the ranges.
    for (Row row : rows) {
        while (row.end > row.first && isSeparator(*items[row.end - 1])) --row.end;
        if (row.end > row.first) rows[kept++] = row;
    }
    rows.resize(kept);
}

void Stack::layoutChildren() {
    const UIRect content = contentRect();
    collectFlow(flow_);
    if (wraps_ && axis_ == Axis::horizontal) {
        wrappedRows(flow_, content.width, rows_, rowItems_);
        if (rows_.size() > 1) {
            // Separators dropped at a row's ends get an empty frame.
            for (const auto& child : flow_) {
                // Looks in the row ranges and not just in the items, since a trimmed separator is
                // still among the items.
                bool placed = false;
                for (const Row& row : rows_)
                    for (std::size_t i = row.first; i < row.end && !placed; ++i) placed = rowItems_[i] == child;
                if (placed) continue;
                // Replaces any frame left from an earlier pass, when the separator may have been
                // visible.
                child->setFrame(child->snappedRect({content.x, content.y, 0, 0}));
                child->layoutChildren();
            }
            float y = content.y;
            const Children& rowItems = rowItems_;
            for (const Row& row : rows_) {
                // A row is as tall as its tallest child at natural width; this height becomes the
                // cross size for stretching and alignment.
                float height = 0;
                for (std::size_t i = row.first; i < row.end; ++i)
                    height = larger(height, rowItems[i]->measure(std::nullopt)[1]);
                layoutRow(rowItems.data() + row.first, row.end - row.first, {content.x, y, content.width, height});
                y += height + spacing_;
            }
            layoutAbsoluteChildren(content);
            flow_.clear();
            rowItems_.clear();
            return;
        }
    }
    layoutRow(flow_.data(), flow_.size(), content);
    layoutAbsoluteChildren(content);
    flow_.clear();
    rowItems_.clear();
}

// Works in two passes, since all base lengths must be known before free length can be shared. A
// column fixes widths first because height is measured at that width; a row distributes widths
// first and measures heights at the final ones.
void Stack::layoutRow(const std::shared_ptr<Widget>* children, std::size_t count, const UIRect& rect) {
    const bool vertical = axis_ == Axis::vertical;
    const float main = vertical ? rect.height : rect.width;
    const float crossSize = vertical ? rect.width : rect.height;
    items_.resize(count);
    cross_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        Widget& child = *children[i];
        const LayoutStyle& style = child.style();
        float base;
        if (vertical) {
            cross_[i] = effectiveAlignment(child) == CrossAlignment::stretch && !style.width
                            ? smaller(style.maxWidth, larger(style.minWidth, rect.width))
                            : child.measure(rect.width)[0];
            base = child.measure(cross_[i])[1];
            items_[i] = {base, style.minHeight, style.maxHeight, style.grow, style.shrink};
        } else {
            base = child.measure(std::nullopt)[0];
            items_[i] = {base, style.minWidth, style.maxWidth, style.grow, style.shrink};
        }
    }
    const float gaps = spacing_ * float(count > 0 ? count - 1 : 0);
    // Gaps are taken off first, so grow and shrink share only the length children can occupy.
    UILayout::distribute(items_, main - gaps, lengths_, frozen_);
    float sum = 0;
    for (float length : lengths_) sum += length;
    // Whatever length remains goes to justification; the gap it returns is added to the normal
    // spacing.
    const auto [start, gap] = UILayout::justify(justify_, main - (gaps + sum), int64_t(count));
    float position = (vertical ? rect.y : rect.x) + start;
    for (std::size_t i = 0; i < count; ++i) {
        // A strong copy keeps the child alive while its own layout runs.
        std::shared_ptr<Widget> child = children[i];
        const LayoutStyle& style = child->style();
        const float length = lengths_[i];
        const CrossAlignment alignment = effectiveAlignment(*child);
        float c;
        if (vertical)
            c = cross_[i];
        else
            c = alignment == CrossAlignment::stretch && !style.height
                    ? smaller(style.maxHeight, larger(style.minHeight, rect.height))
                    : child->measure(length)[1];
        // Start and stretch keep 0. For a cross size of 40 and a child of 24, center gives 8 and
        // end gives 16; a child larger than the cross size gets a negative offset and overhangs.
        float offset = 0;
        if (alignment == CrossAlignment::center) offset = (crossSize - c) * 0.5f;
        if (alignment == CrossAlignment::end) offset = crossSize - c;
        child->setFrame(child->snappedRect(vertical ? UIRect{rect.x + offset, position, c, length}
                                                    : UIRect{position, rect.y + offset, length, c}));
        child->layoutChildren();
        // Exact lengths accumulate; only each frame is rounded.
        position += gap + length + spacing_;
    }
}

void Stack::layoutAbsoluteChildren(const UIRect& rect) {
    // Re-reads the list by index on each step, so no iterator is held across a child's layout.
    for (std::size_t i = 0; i < children().size(); ++i) {
        std::shared_ptr<Widget> child = children()[i];
        const auto* absolute = std::get_if<AbsolutePosition>(&child->style().position);
        if (child->isHidden() || !absolute) continue;
        child->setFrame(child->snappedRect(child->anchoredRect(absolute->anchors, rect)));
        child->layoutChildren();
    }
}

Spacer::Spacer(float grow, float minLength) : Widget("spacer") {
    // layoutRow() reads the minimum width in a row and the minimum height in a column, so setting
    // both lets one spacer serve either axis.
    modifyStyle([&](LayoutStyle& s) {
        s.grow = grow;
        s.minWidth = minLength;
        s.minHeight = minLength;
    });
    setHitTestable(false);
}

} // namespace quarn

#pragma once
#include "EngineUI/UILayout.h"
#include "EngineUI/Widget.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

/// Lines its children up in a row or a column: measures them, shares the
/// free length by grow and shrink within their limits, spaces them, aligns
/// each across the axis and justifies the run; a wrapping row breaks into
/// several rows; absolute children are placed by their anchors. Hidden
/// children get no frame. Changing a property to a new value re-lays out.
class Stack : public Widget {
public:
    Stack(Axis axis, float spacing, CrossAlignment alignment, const EdgeInsets& padding, std::string name,
          const std::vector<std::shared_ptr<Widget>>& children);
    std::string_view className() const override { return "Stack"; }

    Axis axis() const { return axis_; }
    void setAxis(Axis axis);
    float spacing() const { return spacing_; }
    void setSpacing(float spacing);
    /// Only a horizontal stack wraps.
    bool wraps() const { return wraps_; }
    void setWraps(bool wraps);
    CrossAlignment alignment() const { return alignment_; }
    void setAlignment(CrossAlignment alignment);
    MainAlignment justify() const { return justify_; }
    void setJustify(MainAlignment justify);

    Size measureContent(std::optional<float> width) override;
    void layoutChildren() override;

private:
    using Children = std::vector<std::shared_ptr<Widget>>;
    struct Row {
        std::size_t first = 0, end = 0;
    };

    void collectFlow(Children& into) const;
    /// Rows as ranges of `rowItems`.
    void wrappedRows(const Children& flow, float width, std::vector<Row>& rows, Children& rowItems);
    void layoutRow(const std::shared_ptr<Widget>* children, std::size_t count, const UIRect& rect);
    void layoutAbsoluteChildren(const UIRect& rect);
    CrossAlignment effectiveAlignment(const Widget& child) const;

    Axis axis_;
    float spacing_;
    bool wraps_ = false;
    CrossAlignment alignment_;
    MainAlignment justify_ = MainAlignment::start;
    // Scratch kept between passes, so a warm layout allocates nothing.
    Children flow_, rowItems_, measureFlow_, measureItems_;
    std::vector<Row> rows_, measureRows_;
    std::vector<UILayout::FlexItem> items_;
    std::vector<float> lengths_, cross_;
    std::vector<uint8_t> frozen_;
};

/// A row.
class HStack : public Stack {
public:
    HStack(float spacing, CrossAlignment alignment, const EdgeInsets& padding, std::string name,
           const std::vector<std::shared_ptr<Widget>>& children)
        : Stack(Axis::horizontal, spacing, alignment, padding, std::move(name), children) {}
    std::string_view className() const override { return "HStack"; }
};

/// A column.
class VStack : public Stack {
public:
    VStack(float spacing, CrossAlignment alignment, const EdgeInsets& padding, std::string name,
           const std::vector<std::shared_ptr<Widget>>& children)
        : Stack(Axis::vertical, spacing, alignment, padding, std::move(name), children) {}
    std::string_view className() const override { return "VStack"; }
};

/// Empty, never hit, taking a grow share of a stack's free length and never
/// shorter than its minimum on either axis. Named "spacer".
class Spacer : public Widget {
public:
    Spacer(float grow, float minLength);
    std::string_view className() const override { return "Spacer"; }
    void draw(UIDrawList&, const UITheme&) override {}
};

} // namespace quarn

#pragma once
#include "EngineUI/LayoutValues.h"
#include "EngineUI/UIValues.h"
#include "EngineUI/Widget.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quarn {

/// How panes share a length: fractions under minimum sizes, and a divider
/// dragged between two neighbours.
namespace SplitLayout {

/// `count` shares summing to 1: entries that are missing, not finite or not
/// positive are 0, and all equal when every entry is.
std::vector<float> normalized(const std::vector<float>& fractions, int64_t count);
/// The pane lengths for the fractions in `available` (below 0 or not finite
/// counts as 0). Panes whose share falls under their minimum are fixed at it
/// and the rest shared again; minimums that do not fit shrink in proportion.
std::vector<float> sizes(const std::vector<float>& fractions, const std::vector<float>& minSizes, float available);
/// The sizes with divider `divider` moved by `delta`, its two panes keeping
/// their total and their minimums where they can.
std::vector<float> dragging(const std::vector<float>& sizes, int64_t divider, float delta,
                            const std::vector<float>& minSizes);

} // namespace SplitLayout

/// Panes side by side along an axis, sharing its length by fractions, with
/// draggable dividers between them. Points covered by no pane and no divider
/// fall through to what lies behind.
class SplitView : public Widget {
public:
    SplitView(Axis axis, std::vector<std::shared_ptr<Widget>> panes, std::optional<std::vector<float>> fractions,
              std::optional<std::vector<float>> minSizes, std::string name);

    std::string_view className() const override { return "SplitView"; }
    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::splitView; }

    Axis axis() const { return axis_; }
    const std::vector<std::shared_ptr<Widget>>& panes() const { return panes_; }
    const std::vector<float>& fractions() const { return fractions_; }
    /// What a double click on a divider and `resetFractions` return to.
    std::vector<float> defaultFractions;
    const std::vector<float>& minSizes() const { return minSizes_; }
    /// Re-lays out only when the list differs.
    void setMinSizes(std::vector<float> minSizes);
    float dividerThickness() const { return dividerThickness_; }
    void setDividerThickness(float thickness);
    /// Extra distance on each side of a gap, along the axis, that grabs it.
    float dividerHitSlop = 3;
    const std::optional<UIColor>& dividerColor() const { return dividerColor_; }
    void setDividerColor(std::optional<UIColor> color);
    bool dividerUsesThemeColor() const { return dividerUsesThemeColor_; }
    void setDividerUsesThemeColor(bool value);
    /// Told the new fractions after a user drag, `moveDivider` or a double
    /// click reset that changed them.
    std::function<void(const std::vector<float>&)> onResize;

    /// Normalised; re-lays out when they changed. Never calls `onResize`.
    void setFractions(const std::vector<float>& fractions);
    void resetFractions() { setFractions(defaultFractions); }
    /// The index and fraction are clamped; the others shrink to make room.
    void insertPane(const std::shared_ptr<Widget>& pane, int64_t index, float fraction, float minSize);
    /// An index out of range does nothing.
    void removePane(int64_t index);
    /// The pane lengths along the axis for the current frame.
    std::vector<float> paneSizes() const;
    /// The gap after pane `index` as laid out; the zero rectangle for no divider.
    UIRect dividerRect(int64_t index) const;
    /// The first divider whose gap, grown by the slop along the axis, holds the point.
    std::optional<int64_t> divider(Point at) const;
    /// Puts the divider's leading edge at `to` along the axis, as far as the
    /// minimums allow.
    void moveDivider(int64_t index, float to);

    Size measureContent(std::optional<float> width) override;
    void layoutChildren() override;
    bool handleEvent(const UIEvent& event) override;
    std::shared_ptr<Widget> hitTest(Point point) override;
    std::optional<UICursor> cursor(Point at) override;
    void draw(UIDrawList& list, const UITheme& theme) override;

private:
    struct Drag {
        int64_t divider = 0;
        float start = 0;
        std::vector<float> sizes;
    };

    float along(Point point) const { return axis_ == Axis::horizontal ? point[0] : point[1]; }
    void apply(const std::vector<float>& sizes);

    Axis axis_;
    std::vector<std::shared_ptr<Widget>> panes_;
    std::vector<float> fractions_;
    std::vector<float> minSizes_;
    float dividerThickness_ = 4;
    std::optional<UIColor> dividerColor_;
    bool dividerUsesThemeColor_ = false;
    std::optional<Drag> drag_;
};

} // namespace quarn

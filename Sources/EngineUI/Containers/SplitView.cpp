/*
 * Shares a length among panes by fractions and turns divider drags back into fractions. The
 * SplitLayout functions do the arithmetic and absorb bad input, while the view keeps the panes and
 * their fractions in matching order. Layout turns fractions into lengths and sets the pane frames;
 * finding and drawing dividers read those frames, so both depend on a layout having run. A drag
 * starts from the lengths at the press, and its result passes through apply, which stores the new
 * fractions and reports them.
 */
#include "EngineUI/Containers/SplitView.h"

#include "EngineCore/Math/Finite.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

float splitMinimumAt(const std::vector<float>& minSizes, size_t i) {
    // Missing, negative and NaN minimums are 0.
    return i < minSizes.size() && minSizes[i] > 0 ? minSizes[i] : 0;
}

} // namespace

// Entries beyond the count are ignored. {2, 6} for two panes gives 0.25 and 0.75; {3} for two
// panes gives 1 and 0.
std::vector<float> SplitLayout::normalized(const std::vector<float>& fractions, int64_t count) {
    if (count <= 0) return {};
    std::vector<float> out(size_t(count), 0);
    float sum = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (i < fractions.size() && std::isfinite(fractions[i]) && fractions[i] > 0) out[i] = fractions[i];
        sum += out[i];
    }
    // A sum that overflowed to infinity shares equally too.
    if (!(sum > 0) || !std::isfinite(sum)) return std::vector<float>(size_t(count), 1.0f / float(count));
    for (float& f : out) f /= sum;
    return out;
}

std::vector<float> SplitLayout::sizes(const std::vector<float>& fractions, const std::vector<float>& minSizes,
                                      float available) {
    const size_t n = fractions.size();
    if (n == 0) return {};
    std::vector<float> minimum(n);
    float minSum = 0;
    // The same sum without overflow, and the infinite minimums, for shares
    // whose float arithmetic would reach infinity (and give NaN).
    double wideSum = 0;
    size_t infinite = 0;
    for (size_t i = 0; i < n; ++i) {
        minSum += minimum[i] = splitMinimumAt(minSizes, i);
        wideSum += double(minimum[i]);
        if (std::isinf(minimum[i])) ++infinite;
    }
    const float avail = std::isfinite(available) && available > 0 ? available : 0;
    std::vector<float> size(n, 0);
    // The minimums use up the whole length, so the fractions play no part. In 300, minimums of 200
    // and 400 become 100 and 200.
    if (minSum >= avail) {
        for (size_t i = 0; i < n; ++i) {
            const float scaled = avail * minimum[i];
            // Minimums that sum to 0 get here only when the length is 0 too; this case avoids
            // dividing 0 by 0.
            if (!(minSum > 0))
                size[i] = avail / float(n);
            else if (infinite > 0)
                size[i] = std::isinf(minimum[i]) ? avail / float(infinite) : 0;
            else if (std::isfinite(minSum) && std::isfinite(scaled))
                size[i] = scaled / minSum;
            else
                size[i] = float(double(avail) * double(minimum[i]) / wideSum);
        }
        return size;
    }
    const std::vector<float> f = normalized(fractions, int64_t(n));
    std::vector<bool> fixed(n, false);
    // Fixing one pane takes length from the rest and can push another under its minimum, so the
    // free panes are shared out again until none falls short. Each repeated pass has fixed at
    // least one pane, so n passes are enough. In 300 with equal fractions and minimums 150, 0 and
    // 0, the first pass offers 100 each and fixes the first pane; the second gives the others 75
    // each.
    for (size_t pass = 0; pass < n; ++pass) {
        float fixedTotal = 0, freeShare = 0;
        size_t freeCount = 0;
        for (size_t i = 0; i < n; ++i) {
            if (fixed[i]) fixedTotal += minimum[i];
            else freeShare += f[i], ++freeCount;
        }
        const float rest = avail - fixedTotal;
        bool changed = false;
        for (size_t i = 0; i < n; ++i) {
            if (fixed[i]) continue;
            // When the panes still free all have a fraction of 0, they split the rest equally
            // instead of dividing by 0.
            size[i] = freeShare > 0 ? rest * f[i] / freeShare : rest / float(freeCount);
            if (size[i] < minimum[i]) {
                fixed[i] = true;
                --freeCount;
                changed = true;
            }
        }
        if (!changed) break;
    }
    // A fixed pane still holds the share that was too small, so its minimum is written in last.
    for (size_t i = 0; i < n; ++i)
        if (fixed[i]) size[i] = minimum[i];
    return size;
}

std::vector<float> SplitLayout::dragging(const std::vector<float>& sizes, int64_t divider, float delta,
                                         const std::vector<float>& minSizes) {
    // An unknown divider or a delta that is not finite leaves the sizes as they are.
    if (divider < 0 || size_t(divider) + 1 >= sizes.size() || !std::isfinite(delta)) return sizes;
    const size_t d = size_t(divider);
    const float a = sizes[d], pair = a + sizes[d + 1];
    // Sizes 100 and 200 with minimums 50 and 80 let the first pane range from 50 to 220, so a
    // delta of 150 ends at 220 and 80. If the pair cannot hold both minimums, the first one wins:
    // a pair of 100 with minimums 70 and 60 becomes 70 and 30.
    const float lower = std::min(splitMinimumAt(minSizes, d), pair);
    const float upper = std::max(lower, pair - splitMinimumAt(minSizes, d + 1));
    const float newA = std::min(std::max(a + delta, lower), upper);
    std::vector<float> out = sizes;
    out[d] = newA;
    out[d + 1] = pair - newA;
    return out;
}

SplitView::SplitView(Axis axis, std::vector<std::shared_ptr<Widget>> panes, std::optional<std::vector<float>> fractions,
                     std::optional<std::vector<float>> minSizes, std::string name)
    : Widget(std::move(name)), axis_(axis), panes_(std::move(panes)) {
    fractions_ = SplitLayout::normalized(fractions.value_or(std::vector<float>{}), int64_t(panes_.size()));
    defaultFractions = fractions_;
    minSizes_ = minSizes ? std::move(*minSizes) : std::vector<float>(panes_.size(), 0);
    // Keeps the base hit test from claiming the view itself between panes; hitTest returns it for
    // the dividers.
    setHitTestable(false);
    for (const auto& pane : panes_) addChild(pane);
}

void SplitView::setMinSizes(std::vector<float> minSizes) {
    if (minSizes == minSizes_) return;
    minSizes_ = std::move(minSizes);
    setNeedsLayout();
}

void SplitView::setDividerThickness(float thickness) {
    // Cleaned before the comparison, because NaN never equals itself and would ask for a layout on
    // every call.
    thickness = finiteOrZero(thickness);
    if (thickness == dividerThickness_) return;
    dividerThickness_ = thickness;
    setNeedsLayout();
}

void SplitView::setDividerColor(std::optional<UIColor> color) {
    dividerColor_ = color;
    setNeedsDisplay();
}

void SplitView::setDividerUsesThemeColor(bool value) {
    dividerUsesThemeColor_ = value;
    setNeedsDisplay();
}

void SplitView::setFractions(const std::vector<float>& fractions) {
    // Compared after normalising, so {1, 1} and {2, 2} count as the same shares and cause no
    // layout.
    std::vector<float> normal = SplitLayout::normalized(fractions, int64_t(panes_.size()));
    if (normal == fractions_) return;
    fractions_ = std::move(normal);
    setNeedsLayout();
}

void SplitView::insertPane(const std::shared_ptr<Widget>& pane, int64_t index, float fraction, float minSize) {
    const int64_t k = int64_t(panes_.size());
    // The first pane gets the whole length, whatever fraction was asked for.
    const float share = k == 0 ? 1 : std::clamp(finiteOrZero(fraction), 0.0f, 1.0f);
    index = std::clamp<int64_t>(index, 0, k);
    std::vector<float> shares = fractions_;
    // The present panes keep their proportions: adding 0.2 to {0.5, 0.5} leaves 0.4 each, and the
    // total stays 1.
    for (float& f : shares) f *= 1 - share;
    shares.insert(shares.begin() + index, share);
    panes_.insert(panes_.begin() + index, pane);
    std::vector<float> minimums = minSizes_;
    minimums.insert(minimums.begin() + std::min<int64_t>(index, int64_t(minimums.size())), minSize);
    setMinSizes(std::move(minimums));
    fractions_ = SplitLayout::normalized(shares, k + 1);
    // The defaults follow the new pane list, so a later reset cannot bring back shares meant for a
    // different number of panes.
    defaultFractions = fractions_;
    insertChild(pane, index);
    setNeedsLayout();
}

void SplitView::removePane(int64_t index) {
    if (index < 0 || index >= int64_t(panes_.size())) return;
    // This copy keeps the pane alive after the erase, as it must still be detached from the view
    // below.
    const std::shared_ptr<Widget> pane = panes_[size_t(index)];
    panes_.erase(panes_.begin() + index);
    std::vector<float> shares = fractions_;
    shares.erase(shares.begin() + index);
    // There may be fewer minimums than panes, and then this pane may have none to erase.
    if (index < int64_t(minSizes_.size())) {
        std::vector<float> minimums = minSizes_;
        minimums.erase(minimums.begin() + index);
        setMinSizes(std::move(minimums));
    }
    fractions_ = SplitLayout::normalized(shares, int64_t(panes_.size()));
    defaultFractions = fractions_;
    pane->removeFromParent();
    setNeedsLayout();
}

std::vector<float> SplitView::paneSizes() const {
    const UIRect& f = frame();
    const EdgeInsets& p = padding();
    const float length = axis_ == Axis::horizontal ? f.width - (p.left + p.right) : f.height - (p.top + p.bottom);
    const float gaps = dividerThickness_ * float(std::max<int64_t>(int64_t(panes_.size()) - 1, 0));
    // Three panes in 308 with gaps of 4 share 300. A frame smaller than its gaps gives a negative
    // length, which SplitLayout::sizes counts as 0.
    return SplitLayout::sizes(fractions_, minSizes_, std::max(finiteOrZero(length), 0.0f) - gaps);
}

UIRect SplitView::dividerRect(int64_t index) const {
    if (index < 0 || size_t(index) + 1 >= panes_.size()) return UIRect::zero;
    const UIRect content = contentRect();
    // Taken from the neighbours' frames rather than the thickness, so the rectangle matches the
    // snapped edges on screen.
    const UIRect& a = panes_[size_t(index)]->frame();
    const UIRect& b = panes_[size_t(index) + 1]->frame();
    if (axis_ == Axis::horizontal) return {a.maxX(), content.y, b.x - a.maxX(), content.height};
    return {content.x, a.maxY(), content.width, b.y - a.maxY()};
}

std::optional<int64_t> SplitView::divider(Point at) const {
    if (panes_.size() < 2) return std::nullopt;
    for (int64_t i = 0; size_t(i) + 1 < panes_.size(); ++i) {
        UIRect r = dividerRect(i);
        if (axis_ == Axis::horizontal) {
            // With the slop at 3, a gap 4 wide at x 100 is grabbed from 97 to 107.
            r.x -= dividerHitSlop;
            r.width += 2 * dividerHitSlop;
        } else {
            r.y -= dividerHitSlop;
            r.height += 2 * dividerHitSlop;
        }
        if (r.contains(at)) return i;
    }
    return std::nullopt;
}

void SplitView::apply(const std::vector<float>& sizes) {
    if (sizes.empty()) return;
    float sum = 0;
    for (float s : sizes) sum += s;
    // Lengths that sum to 0, as in a collapsed frame, say nothing about shares, so the old
    // fractions are kept.
    if (!(sum > 0) || !std::isfinite(sum)) return;
    std::vector<float> shares(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) shares[i] = sizes[i] / sum;
    // A drag held against a minimum keeps giving the same shares; those steps cause neither a
    // layout nor a callback.
    if (shares == fractions_) return;
    fractions_ = std::move(shares);
    setNeedsLayout();
    if (onResize) onResize(fractions_);
}

void SplitView::moveDivider(int64_t index, float to) {
    if (index < 0 || size_t(index) + 1 >= panes_.size()) return;
    const std::vector<float> sizes = paneSizes();
    const UIRect& pane = panes_[size_t(index)]->frame();
    const float start = axis_ == Axis::horizontal ? pane.x : pane.y;
    // The target becomes a distance from the divider's present edge: a pane at 20 that is 100 long
    // ends at 120, so a target of 150 is a delta of 30.
    apply(SplitLayout::dragging(sizes, index, to - (start + sizes[size_t(index)]), minSizes_));
}

// Asks for the minimums and gaps only and never measures the panes: three minimums of 50 with gaps
// of 4 give 158 along the axis and 0 across it.
Widget::Size SplitView::measureContent(std::optional<float>) {
    float length = 0;
    for (size_t i = 0; i < panes_.size(); ++i) length += splitMinimumAt(minSizes_, i);
    length += dividerThickness_ * float(std::max<int64_t>(int64_t(panes_.size()) - 1, 0));
    return axis_ == Axis::horizontal ? Size{length, 0} : Size{0, length};
}

void SplitView::layoutChildren() {
    const UIRect content = contentRect();
    const std::vector<float> sizes = paneSizes();
    const float s = scale();
    // The running position stays unsnapped, so rounding never accumulates.
    float t = axis_ == Axis::horizontal ? content.x : content.y;
    for (size_t i = 0; i < panes_.size(); ++i) {
        const float end = t + sizes[i];
        // Snapping both edges, not the length, puts each edge on the grid by its own exact
        // position.
        const float a = snapped(t, s), b = snapped(end, s);
        const UIRect rect = axis_ == Axis::horizontal ? UIRect(a, content.y, b - a, content.height)
                                                      : UIRect(content.x, a, content.width, b - a);
        panes_[i]->setFrame(snappedRect(rect));
        panes_[i]->layoutChildren();
        t = end + dividerThickness_;
    }
}

bool SplitView::handleEvent(const UIEvent& event) {
    if (const auto* down = std::get_if<UIPointerDown>(&event)) {
        if (down->pointer.button != MouseButton::left) return false;
        const std::optional<int64_t> grabbed = divider(down->pointer.position);
        if (!grabbed) return false;
        if (down->pointer.clickCount >= 2) {
            // Resetting does not report by itself, so the old fractions are kept to tell whether
            // onResize is due.
            const std::vector<float> before = fractions_;
            resetFractions();
            if (fractions_ != before && onResize) onResize(fractions_);
            return true;
        }
        drag_ = Drag{*grabbed, along(down->pointer.position), paneSizes()};
        // The held divider is drawn lit, so both the start and the end of a drag need a repaint.
        setNeedsDisplay();
        return true;
    }
    if (const auto* moved = std::get_if<UIPointerDrag>(&event)) {
        if (!drag_) return false;
        // Every step starts from the sizes at the press, so steps never accumulate.
        apply(SplitLayout::dragging(drag_->sizes, drag_->divider, along(moved->pointer.position) - drag_->start,
                                    minSizes_));
        return true;
    }
    if (std::holds_alternative<UIPointerUp>(event)) {
        if (!drag_) return false;
        drag_.reset();
        setNeedsDisplay();
        return true;
    }
    return false;
}

std::shared_ptr<Widget> SplitView::hitTest(Point point) {
    if (isHidden() || !frame().contains(point)) return nullptr;
    // Dividers come before the panes because their slop reaches over the pane edges; asked first,
    // the panes would take those points.
    if (divider(point)) return shared_from_this();
    return Widget::hitTest(point);
}

std::optional<UICursor> SplitView::cursor(Point at) {
    // During a drag the resize cursor stays even when the pointer outruns a divider stopped by a
    // minimum.
    if (drag_ || divider(at)) return axis_ == Axis::horizontal ? UICursor::resizeLeftRight : UICursor::resizeUpDown;
    return std::nullopt;
}

void SplitView::draw(UIDrawList& list, const UITheme& theme) {
    Widget::draw(list, theme);
    if (panes_.size() < 2) return;
    std::optional<int64_t> hovered;
    // Looked up only while this view is the hovered widget, so no divider lights when the pointer
    // is on another one.
    if (UIContext* context = contextPointer(); context && context->hoveredWidget().get() == this)
        hovered = divider(context->pointerPosition());
    for (int64_t i = 0; size_t(i) + 1 < panes_.size(); ++i) {
        // While one divider is held, the others stay unlit even under the pointer.
        const bool lit = drag_ ? drag_->divider == i : hovered == i;
        std::optional<UIColor> color;
        // The accent wins, then the set colour, then the theme's. A set colour with alpha 0 hides
        // the divider even when the theme colour is on, and with no colour the gap stays unfilled.
        if (lit) color = theme.accent;
        else if (dividerColor_) color = dividerColor_;
        else if (dividerUsesThemeColor_) color = theme.fieldBackground;
        if (color && color->a > 0) list.fillRect(dividerRect(i), *color);
    }
}

} // namespace quarn

/*
 * Keeps the list of tabs, the selection and the geometry that drawing and input read. Changes to
 * the tabs keep the selected index valid and show only the selected content, then request a
 * layout. The layout computes tab widths, settles the strip offset and measures how far the
 * content overflows; the rectangle queries derive from those stored results, so they describe the
 * last layout until the next one runs. Scrolling only moves an offset and asks for another layout.
 */
#include "EngineUI/Containers/TabView.h"

#include "EngineUI/Containers/ScrollView.h"
#include "EngineUI/Docking/DockSpace.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {

namespace {

// Turns NaN, infinite and negative sizes into 0, so later arithmetic sees only finite sizes.
float tabFiniteSize(float v) { return std::isfinite(v) && v > 0 ? v : 0; }

} // namespace

// Null panels are skipped, so the index counts the panels actually added. Each is added
// unselected, which leaves the first one selected until the given index is applied.
TabView::TabView(std::vector<std::shared_ptr<DockPanel>> tabs, int64_t selectedIndex, std::string name)
    : Widget(std::move(name)), alive_(std::make_shared<char>(0)) {
    setClipsContent(true);
    for (const auto& panel : tabs)
        if (panel) addTab(panel, std::nullopt, false);
    // With three tabs, 7 becomes 2 and -1 becomes 0. The index is set directly, not through
    // select, so visibility has to be refreshed afterwards.
    if (!tabs_.empty()) selectedIndex_ = std::clamp<int64_t>(selectedIndex, 0, int64_t(tabs_.size()) - 1);
    refreshVisibility();
}

TabView::~TabView() { alive_.reset(); }

void TabView::setTabBarHeight(float height) {
    if (!std::isfinite(height)) return;
    height = std::max(height, 0.0f);
    if (height == tabBarHeight_) return;
    tabBarHeight_ = height;
    setNeedsLayout();
}

void TabView::setMinTabWidth(float width) {
    if (std::isfinite(width)) minTabWidth_ = std::max(width, 0.0f);
    setNeedsLayout();
}

void TabView::setMaxTabWidth(float width) {
    if (std::isfinite(width)) maxTabWidth_ = std::max(width, 0.0f);
    setNeedsLayout();
}

std::optional<int64_t> TabView::index(std::string_view id) const {
    for (size_t i = 0; i < tabs_.size(); ++i)
        if (tabs_[i]->id() == id) return int64_t(i);
    return std::nullopt;
}

std::shared_ptr<DockPanel> TabView::selectedTab() const {
    if (!selectedIndex_ || *selectedIndex_ < 0 || size_t(*selectedIndex_) >= tabs_.size()) return nullptr;
    return tabs_[size_t(*selectedIndex_)];
}

// Visibility switches at once, while the strip scrolls to the tab only in the next layout.
void TabView::select(int64_t index) {
    if (index < 0 || size_t(index) >= tabs_.size() || selectedIndex_ == index) return;
    selectedIndex_ = index;
    revealSelection = true;
    refreshVisibility();
    setNeedsLayout();
}

void TabView::selectNext(bool forward) {
    if (!selectedIndex_ || tabs_.size() < 2) return;
    const int64_t n = int64_t(tabs_.size());
    // Adding n before subtracting keeps the remainder from going negative: with three tabs, going
    // back from 0 gives (0 + 3 - 1) % 3 = 2.
    const int64_t next = forward ? (*selectedIndex_ + 1) % n : (*selectedIndex_ + n - 1) % n;
    // Holds the view until the end, as the handler may drop the last other reference to it.
    auto keep = weak_from_this().lock();
    select(next);
    if (onSelect) {
        auto handler = onSelect;
        handler(next);
    }
}

void TabView::addTab(const std::shared_ptr<DockPanel>& given, std::optional<int64_t> index, bool selectIt) {
    if (!given) return;
    // A copy: the argument may be an element of a list this removes from.
    const std::shared_ptr<DockPanel> panel = given;
    // The old view may be this one. Removal therefore comes before the position is computed:
    // re-adding a panel to a list of three without an index puts it at 2, not 3.
    if (TabView* old = panel->liveOwner()) {
        for (size_t i = 0; i < old->tabs_.size(); ++i)
            if (old->tabs_[i] == panel) {
                old->removeTab(int64_t(i));
                break;
            }
    }
    const int64_t at = std::clamp<int64_t>(index.value_or(int64_t(tabs_.size())), 0, int64_t(tabs_.size()));
    tabs_.insert(tabs_.begin() + at, panel);
    panel->setOwner(this, alive_);
    // The first tab becomes selected even if not asked for. Otherwise an insertion at or before
    // the selection shifts it, so the same panel stays selected: selected 1, inserted at 1, gives
    // 2.
    if (!selectedIndex_) selectedIndex_ = at;
    else if (*selectedIndex_ >= at) ++*selectedIndex_;
    // Children are kept in the order they were added, not in tab order; the hidden flag decides
    // which content shows.
    if (panel->content()) insertChild(panel->content(), int64_t(children().size()));
    if (selectIt) select(at);
    // Needed even after select, which returns early if the new tab is already selected, as the
    // first one is.
    refreshVisibility();
    setNeedsLayout();
}

std::shared_ptr<DockPanel> TabView::removeTab(int64_t index) {
    if (index < 0 || size_t(index) >= tabs_.size()) return nullptr;
    auto keep = weak_from_this().lock();
    std::shared_ptr<DockPanel> panel = tabs_[size_t(index)];
    tabs_.erase(tabs_.begin() + index);
    // A drag cannot outlive its panel's stay here; pointerDrag checks for this after handing a tab
    // to the dock space.
    if (drag_ && drag_->panel == panel) drag_.reset();
    panel->setOwner(nullptr, nullptr);
    // Keeps the selection on the same panel where possible. With A, B, C and B selected, removing
    // A moves the index to 0, still B; removing B leaves 1, now C. Removing a selected last tab
    // selects the one before it.
    if (selectedIndex_) {
        const int64_t n = int64_t(tabs_.size());
        if (n == 0) selectedIndex_.reset();
        else if (index < *selectedIndex_) --*selectedIndex_;
        else if (index == *selectedIndex_ && *selectedIndex_ >= n) selectedIndex_ = n - 1;
    }
    // The content may already have been given to another parent, and is then left there.
    if (panel->content() && panel->content()->parentPointer() == this) panel->content()->removeFromParent();
    revealSelection = true;
    refreshVisibility();
    setNeedsLayout();
    return panel;
}

// The target is the index after removal: moving 0 to 2 in A, B, C gives B, C, A. The selection is
// found again by pointer, as its index may have shifted either way.
void TabView::moveTab(int64_t from, int64_t to) {
    const int64_t n = int64_t(tabs_.size());
    if (from < 0 || from >= n) return;
    to = std::clamp<int64_t>(to, 0, n - 1);
    if (to == from) return;
    const std::shared_ptr<DockPanel> selected = selectedTab();
    std::shared_ptr<DockPanel> panel = tabs_[size_t(from)];
    tabs_.erase(tabs_.begin() + from);
    tabs_.insert(tabs_.begin() + to, std::move(panel));
    selectedIndex_.reset();
    for (size_t i = 0; selected && i < tabs_.size(); ++i)
        if (tabs_[i] == selected) selectedIndex_ = int64_t(i);
    setNeedsLayout();
}

void TabView::closeTab(int64_t index) {
    if (index < 0 || size_t(index) >= tabs_.size()) return;
    // Closing through the dock rebuilds it, which may discard this view.
    auto keep = weak_from_this().lock();
    if (std::shared_ptr<DockSpace> space = dock.lock()) {
        // Copied, because closing may release the panel that owns the string.
        const std::string id = tabs_[size_t(index)]->id();
        space->closePanel(id);
        return;
    }
    // Removed before the handlers run, so they see the tabs without it; the local pointer keeps
    // the panel alive for both calls.
    std::shared_ptr<DockPanel> panel = removeTab(index);
    if (!panel) return;
    if (onClose) {
        auto handler = onClose;
        handler(panel);
    }
    if (panel->onClose) {
        auto handler = panel->onClose;
        handler();
    }
}

// Must run after any change to the selection or the order of indices relative to it, because the
// layout skips hidden content.
void TabView::refreshVisibility() {
    for (size_t i = 0; i < tabs_.size(); ++i) {
        const std::shared_ptr<Widget>& content = tabs_[i]->content();
        if (content) content->setHidden(!(selectedIndex_ && *selectedIndex_ == int64_t(i)));
    }
}

UIRect TabView::tabFrame() const {
    const UIRect& f = frame();
    return {std::isfinite(f.x) ? f.x : 0, std::isfinite(f.y) ? f.y : 0, tabFiniteSize(f.width),
            tabFiniteSize(f.height)};
}

// Limited to the frame, so the content height left below the bar is never negative.
float TabView::barHeight() const { return std::min(tabFrame().height, tabBarHeight_); }

UIRect TabView::barRect() const {
    const UIRect f = tabFrame();
    return {f.x, f.y, f.width, barHeight()};
}

UIRect TabView::contentArea() const {
    const UIRect f = tabFrame();
    const float b = barHeight();
    return {f.x, f.y + b, f.width, f.height - b};
}

std::vector<UIRect> TabView::tabRects() const {
    const UIRect f = tabFrame();
    const float b = barHeight();
    const float s = scale();
    // After a change of tabs the widths may not match yet. The smaller count makes an index into
    // the result valid for both lists.
    const size_t n = std::min(tabs_.size(), tabWidths_.size());
    std::vector<UIRect> out;
    out.reserve(n);
    float x = f.x - barOffset_;
    for (size_t i = 0; i < n; ++i) {
        // The running position stays unsnapped, so rounding does not add up along the strip. A
        // tab's right edge and the next one's left edge come from the same value, so no gap opens
        // between them.
        const float left = snapped(x, s), right = snapped(x + tabWidths_[i], s);
        out.push_back({left, f.y, right - left, b});
        x += tabWidths_[i];
    }
    return out;
}

std::optional<int64_t> TabView::tab(Point at) const {
    // Tabs scrolled out of the strip still have rectangles, so the bar is tested first.
    if (!barRect().contains(at)) return std::nullopt;
    const std::vector<UIRect> rects = tabRects();
    for (size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains(at)) return int64_t(i);
    return std::nullopt;
}

// With tabs of 100 and the first one excluded, the other middles are 150 and 250, so x 170 gives
// 1. A middle exactly at x is not counted.
int64_t TabView::insertionIndex(float x, const std::shared_ptr<DockPanel>& excluding) const {
    const std::vector<UIRect> rects = tabRects();
    int64_t count = 0;
    for (size_t i = 0; i < rects.size(); ++i)
        if (tabs_[i] != excluding && rects[i].x + rects[i].width * 0.5f < x) ++count;
    return count;
}

std::optional<UIRect> TabView::closeGlyphRect(int64_t index) const {
    if (index < 0 || size_t(index) >= tabs_.size() || size_t(index) >= tabWidths_.size()) return std::nullopt;
    return closeGlyphRect(index, tabRects()[size_t(index)]);
}

std::optional<UIRect> TabView::closeGlyphRect(int64_t index, const UIRect& r) const {
    if (index < 0 || size_t(index) >= tabs_.size() || size_t(index) >= tabWidths_.size()) return std::nullopt;
    if (!tabs_[size_t(index)]->isClosable()) return std::nullopt;
    // A square of 16 that ends 6 before the tab's right edge: for an edge at 200 it spans 178 to
    // 194.
    return UIRect{r.x + r.width - 16 - 6, snap(r.y + (r.height - 16) * 0.5f), 16, 16};
}

std::optional<UIRect> TabView::closeButtonRect(int64_t index) const {
    if (index < 0 || size_t(index) >= tabs_.size() || size_t(index) >= tabWidths_.size()) return std::nullopt;
    return closeButtonRect(index, tabRects()[size_t(index)]);
}

std::optional<UIRect> TabView::closeButtonRect(int64_t index, const UIRect& r) const {
    const std::optional<UIRect> g = closeGlyphRect(index, r);
    if (!g) return std::nullopt;
    // The hit area grows to the theme's minimum but not past the tab's height, and never below the
    // glyph. With a height of 28, a minimum of 24 gives 24 and one of 44 gives 28.
    const float side = std::max(g->width, std::min(r.height, theme().minimumHitSize));
    return UIRect{snap(g->x + g->width * 0.5f - side * 0.5f), snap(r.y + (r.height - side) * 0.5f), side, side};
}

float TabView::iconSpace(const DockPanel& panel, const UITheme& theme) {
    return panel.icon() ? theme.iconSize - 2 + 6 : 0;
}

UIRect TabView::titleRect(int64_t index, const UIRect& r, bool showClose) const {
    const UITheme& t = theme();
    const DockPanel& panel = *tabs_[size_t(index)];
    const float left = r.x + t.controlPaddingX + iconSpace(panel, t);
    float right = r.x + r.width - t.controlPaddingX;
    if (showClose) {
        const std::optional<UIRect> g = closeGlyphRect(index, r);
        // The title ends 2 before the glyph: with the tab's edge at 200 the glyph starts at 178
        // and the title stops at 176.
        right = (g ? g->x : r.x + r.width) - 2;
    }
    return {left, r.y, std::max(right - left, 0.0f), r.height};
}

// Measures the same way drawTab lays out the title, with or without a context, so measured and
// drawn widths agree.
float TabView::titleWidth(const std::string& title, const UITheme& theme) const {
    if (UIContext* context = contextPointer()) return context->textLayout(title, theme.fontSize)->width();
    return TextLayout(title, theme.font, theme.fontSize, std::nullopt, TextAlignment::left, 1).width();
}

float TabView::totalTabWidth() const {
    float total = 0;
    for (float w : tabWidths_) total += w;
    return total;
}

bool TabView::captionIsShown() const {
    const std::shared_ptr<DockPanel> panel = selectedTab();
    if (!panel || !panel->caption() || panel->caption()->empty()) return false;
    const UIRect f = tabFrame();
    const float p = theme().controlPaddingX;
    return (f.x + f.width - 2 * p) - (f.x - barOffset_ + totalTabWidth()) >= 48;
}

float TabView::bottom(const Widget& widget) {
    float out = widget.frame().y + widget.frame().height;
    // These scroll their own content, so what lies below their edge does not count as overflow
    // here.
    if (dynamic_cast<const ScrollView*>(&widget) || dynamic_cast<const TabView*>(&widget)) return out;
    for (const auto& child : widget.children()) {
        if (child->isHidden() || !std::holds_alternative<FlowPosition>(child->style().position)) continue;
        out = std::max(out, bottom(*child));
    }
    return out;
}

// Takes the largest size over all panels, not just the selected one, and adds the bar's height.
Widget::Size TabView::measureContent(std::optional<float> width) {
    if (tabs_.empty()) return {0, tabBarHeight_};
    Size out{0, 0};
    for (const auto& panel : tabs_) {
        if (!panel->content()) continue;
        const Size s = panel->content()->measure(width);
        out[0] = std::max(out[0], s[0]);
        out[1] = std::max(out[1], s[1]);
    }
    out[1] += tabBarHeight_;
    return out;
}

void TabView::layoutChildren() {
    auto keep = weak_from_this().lock();
    const UITheme& t = theme();
    const UIRect f = tabFrame();
    const float w = f.width;
    const float s = scale();
    flexItems_.clear();
    titleWidths_.resize(tabs_.size());
    for (size_t i = 0; i < tabs_.size(); ++i) {
        const DockPanel* panel = tabs_[i].get();
        TitleWidth& cached = titleWidths_[i];
        // The cache goes by position, so moving tabs only costs a new measurement: a different
        // title, size, scale or font replaces the entry.
        if (cached.title != panel->title() || cached.size != t.fontSize || cached.scale != s ||
            cached.font != t.font) {
            cached = {panel->title(), t.fontSize, s, t.font, titleWidth(panel->title(), t)};
        }
        const float text = cached.width;
        // The text is rounded up to the scale's grid so it is not cut by a fraction. A text of
        // 50.3 at scale 2 becomes 50.5; with padding 8, a close button and no icon the tab is 16 +
        // 50.5 + 20 = 86.5 wide.
        const float natural = 2 * t.controlPaddingX + std::ceil(text * s) / s + (panel->isClosable() ? 20.0f : 0.0f) +
                              iconSpace(*panel, t);
        // The maximum wins if the limits cross: with minimum 300 and maximum 220 the result is
        // 220, and the second value below is lowered to match.
        const float clamped = std::min(maxTabWidth_, std::max(natural, minTabWidth_));
        flexItems_.push_back({clamped, std::min(minTabWidth_, clamped), std::numeric_limits<float>::infinity(), 0, 1});
    }
    UILayout::distribute(flexItems_, w, tabWidths_, flexFrozen_);
    const float total = totalTabWidth();
    // Tabs may have gone or the strip grown since the last layout; the inner max keeps the upper
    // bound at 0 when everything fits.
    barOffset_ = std::clamp(barOffset_, 0.0f, std::max(total - w, 0.0f));
    if (revealSelection && selectedIndex_ && size_t(*selectedIndex_) < tabWidths_.size()) {
        float start = 0;
        for (int64_t i = 0; i < *selectedIndex_; ++i) start += tabWidths_[size_t(i)];
        const float end = start + tabWidths_[size_t(*selectedIndex_)];
        // Scrolls only as far as needed: in a strip of 300 at offset 0, a tab from 280 to 380
        // gives 80.
        if (start < barOffset_) barOffset_ = start;
        else if (end > w + barOffset_) barOffset_ = end - w;
        // Cleared once done, or every later layout would pull the strip back to the selection and
        // undo the user's scrolling.
        revealSelection = false;
    }
    const float b = barHeight();
    contentOverflow_ = 0;
    for (const auto& panel : tabs_) {
        const std::shared_ptr<Widget> content = panel->content();
        if (!content || content->isHidden()) continue;
        // First laid out at the visible size, to find out how far it reaches below. If it
        // overflows, a second pass gives it the full height, moved up by the offset: an area of
        // 300 and an overflow of 120 give a height of 420.
        content->setFrame(content->snappedRect({f.x, f.y + b, f.width, f.height - b}));
        content->layoutChildren();
        const float overflow = bottom(*content) - (f.y + f.height);
        // Up to half a unit counts as rounding, and an infinite or NaN overflow is ignored.
        if (overflow > 0.5f && std::isfinite(overflow)) {
            contentOverflow_ = overflow;
            contentOffset_ = std::clamp(contentOffset_, 0.0f, overflow);
            content->setFrame(
                     content->snappedRect({f.x, f.y + b - contentOffset_, f.width, f.height - b + overflow}));
            content->layoutChildren();
        }
    }
    // Content that fits starts from the top, also after switching from a scrolled tab.
    if (contentOverflow_ == 0) contentOffset_ = 0;
}

bool TabView::scrollBy(const UIScroll& scroll) {
    const float dx = std::isfinite(scroll.delta[0]) ? scroll.delta[0] : 0;
    const float dy = std::isfinite(scroll.delta[1]) ? scroll.delta[1] : 0;
    if (contentOverflow_ > 0 && contentArea().contains(scroll.position) && dy != 0) {
        const float next = std::min(contentOverflow_, std::max(contentOffset_ - dy, 0.0f));
        // At the limit the event is reported as unhandled instead of swallowed.
        if (next == contentOffset_) return false;
        contentOffset_ = next;
        setNeedsLayout();
        return true;
    }
    if (barRect().contains(scroll.position)) {
        // A sideways delta wins; without one, a vertical wheel over the strip scrolls the tabs.
        const float step = dx != 0 ? dx : dy;
        const float next = std::min(std::max(totalTabWidth() - tabFrame().width, 0.0f), std::max(barOffset_ - step, 0.0f));
        if (next == barOffset_) return false;
        barOffset_ = next;
        setNeedsLayout();
        return true;
    }
    return false;
}

bool TabView::scrollToReveal(const UIRect& rect) {
    if (!(contentOverflow_ > 0) || !std::isfinite(rect.y) || !std::isfinite(rect.height)) return false;
    const UIRect f = tabFrame();
    const float b = barHeight();
    const float top = f.y + b, bottomEdge = top + f.height - b;
    float next = contentOffset_;
    // The smaller distance wins, so a rectangle taller than the area shows its top. For an area
    // from 100 to 300, one at 290 with height 40 scrolls by min(190, 30) = 30, and one at 150 with
    // height 400 by min(50, 250) = 50.
    if (rect.y + rect.height > bottomEdge) next = contentOffset_ + std::min(rect.y - top, rect.y + rect.height - bottomEdge);
    else if (rect.y < top) next = contentOffset_ - (top - rect.y);
    next = std::clamp(next, 0.0f, contentOverflow_);
    if (next == contentOffset_) return false;
    contentOffset_ = next;
    setNeedsLayout();
    return true;
}

} // namespace quarn

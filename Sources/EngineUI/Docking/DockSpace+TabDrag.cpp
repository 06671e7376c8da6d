/*
 * Follows a dragged tab from its start to the drop. beginTabDrag records the panel and its source
 * group, updateTabDrag stores the target under the pointer, and endTabDrag clears that state
 * before it carries out the drop. The choice of target lies in dropTarget, which weighs floating
 * windows, tab bars, the outer edges and group bodies in that order. The preview and the
 * foreground drawing only read the stored target, while a committed drop works out its target
 * again from the release point.
 */
#include "EngineUI/Containers/DockPanel.h"
#include "EngineUI/Containers/TabView.h"
#include "EngineUI/Docking/DockFloatingWindow.h"
#include "EngineUI/Docking/DockSpace.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// The strip along the top of a tab view, at most the view's height.
UIRect dragTabStrip(const TabView& v) {
    // The height is capped so that a view squeezed below its bar's height does not claim points
    // beneath its own frame.
    const UIRect& f = v.frame();
    return {f.x, f.y, f.width, std::min(f.height, v.tabBarHeight())};
}

// Tabs whose centre lies strictly left of x, counted without building the
// rectangles so a pointer move allocates nothing.
int64_t dragTabsLeftOf(const TabView& v, float x) {
    // The count serves as the insertion index. With a scale of 1, no offset, a frame at 0 and
    // three tabs 80 wide, the centres are 40, 120 and 200, so x = 130 gives 2.
    const float s = v.scale();
    // Stopping at the shorter list keeps tabWidths() from being read past its end.
    const size_t n = std::min(v.tabs().size(), v.tabWidths().size());
    const UIRect f = v.frame();
    // A NaN here would make every comparison below false, so an x that is not finite counts as 0.
    // Subtracting the bar offset follows a scrolled bar.
    float run = (std::isfinite(f.x) ? f.x : 0) - v.barOffset();
    int64_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        const float w = v.tabWidths()[i];
        // The edges are snapped one by one while run adds up the unsnapped widths, so rounding
        // errors do not grow from tab to tab.
        const float left = Widget::snapped(run, s), right = Widget::snapped(run + w, s);
        if (left + (right - left) * 0.5f < x) ++count;
        run += w;
    }
    return count;
}

template <class Visit>
void dragEachDockedGroup(const std::shared_ptr<DockNode>& node, Visit&& visit) {
    if (!node) return;
    if (node->isGroup()) {
        visit(*node);
        return;
    }
    // Passes visit on as an lvalue, so the whole walk uses one callable and whatever it captured.
    for (const auto& c : node->children) dragEachDockedGroup(c, visit);
}

// True when the group is the drag's source and holds a single panel. Dropping that panel on its
// own group would change nothing, so callers answer with no target.
bool dragIsLoneSource(const DockNode& g, const std::shared_ptr<DockNode>& source) {
    return &g == source.get() && g.panels.size() == 1;
}

} // namespace

void DockSpace::beginTabDrag(const std::shared_ptr<DockPanel>& panel, const std::shared_ptr<TabView>& from) {
    if (!panel || !from) return;
    // A tab view that belongs to no group in this dock starts no drag.
    std::shared_ptr<DockNode> s = nodeFor(*from);
    if (!s) return;
    tabDrag_ = TabDrag{panel, std::move(s), std::nullopt};
    setNeedsDisplay();
}

void DockSpace::updateTabDrag(Point at) {
    if (!tabDrag_) return;
    tabDrag_->target = dropTarget(at);
    setNeedsDisplay();
}

void DockSpace::endTabDrag(Point at, bool commit) {
    if (!tabDrag_) return;
    // Keeps this object alive until the method returns, even if move or tellLayoutChange leads to
    // the release of the last other reference.
    auto keep = shared_from_this();
    // Both dropTarget and loneSourceFloat read tabDrag_, so they must run before the reset below;
    // the panel is moved out before it for the same reason.
    const std::optional<DockDropTarget> t = commit ? dropTarget(at) : std::nullopt;
    const std::shared_ptr<DockFloat> lone = loneSourceFloat();
    const std::shared_ptr<DockPanel> panel = std::move(tabDrag_->panel);
    tabDrag_.reset();
    setNeedsDisplay();
    if (!t) return;
    // Applies when the dragged panel was the only one in its float and the drop makes a float
    // again: changing the frame is then enough, with no detach and insert.
    if (const auto* f = std::get_if<DockDropTargets::Floating>(&*t); f && lone) {
        // The window itself moves and keeps its widgets.
        lone->frame = f->frame;
        setNeedsLayout();
        setNeedsDisplay();
        tellLayoutChange();
        return;
    }
    // These shares agree with previewRect: a quarter for an outer edge, the whole area while
    // nothing is docked, and half for a split.
    const float fraction = std::holds_alternative<DockDropTargets::Edge>(*t) ? (root_ ? 0.25f : 1.0f) : 0.5f;
    move(panel->id(), *t, fraction);
    setNeedsDisplay();
    tellLayoutChange();
}

// Gives the float whose one and only panel is the one being dragged. A source group that is
// docked, or a float with more tabs, gives null.
std::shared_ptr<DockFloat> DockSpace::loneSourceFloat() const {
    if (!tabDrag_) return nullptr;
    for (const auto& f : floats_)
        if (f->group == tabDrag_->source) {
            const std::vector<std::string>& ids = f->group->panels;
            return ids.size() == 1 && ids.front() == tabDrag_->panel->id() ? f : nullptr;
        }
    return nullptr;
}

std::optional<UIRect> DockSpace::dropPreview() const {
    if (!tabDrag_ || !tabDrag_->target) return std::nullopt;
    return previewRect(*tabDrag_->target);
}

std::optional<DockDropTarget> DockSpace::dropTarget(Point p) const {
    // Coordinates that are not finite are turned away here, before they reach the distance and
    // index arithmetic.
    if (!tabDrag_ || !std::isfinite(p[0]) || !std::isfinite(p[1])) return std::nullopt;
    const UIRect c = contentRect();
    if (!c.contains(p)) return floatingTarget(p);

    const std::vector<std::shared_ptr<Widget>>& kids = children();
    // Goes from the last child to the first, so where windows overlap the later one wins, the same
    // order pointerWillPress uses.
    for (size_t i = kids.size(); i-- > 0;) {
        const auto* w = dynamic_cast<const DockFloatingWindow*>(kids[i].get());
        if (!w || !w->frame().contains(p)) continue;
        std::shared_ptr<TabView> v = w->group.lock();
        std::shared_ptr<DockNode> g = v ? nodeFor(*v) : nullptr;
        // Returning here, and not going on to the next child, stops the drop from falling through
        // the window to whatever is docked beneath it.
        if (!g || dragIsLoneSource(*g, tabDrag_->source)) return std::nullopt;
        if (dragTabStrip(*v).contains(p)) return DockDropTargets::Tab{g, dragTabsLeftOf(*v, p[0])};
        // A floating group is not offered a split: any point below its tab strip appends the panel
        // as the last tab.
        return DockDropTargets::Tab{g, int64_t(g->panels.size())};
    }

    // With nothing docked the edge carries no meaning: insert makes the panel's group the root,
    // and previewRect shows the whole content area.
    if (!root_) return DockDropTargets::Edge{DockEdge::left};

    // Tab bars come before the edge bands, the bodies after them.
    std::optional<DockDropTarget> found;
    // Kept apart from found because a group can be hit and still give no target, as the lone
    // source does. The search must then stop with an empty answer instead of trying the edges or a
    // float.
    bool decided = false;
    auto inGroups = [&](bool bars) {
        dragEachDockedGroup(root_, [&](const DockNode& n) {
            if (decided) return;
            const auto* v = dynamic_cast<const TabView*>(n.view.lock().get());
            if (!v || !(bars ? dragTabStrip(*v) : v->frame()).contains(p)) return;
            decided = true;
            found = groupTarget(*v, true, p);
        });
    };
    inGroups(true);
    if (decided) return found;

    // The order has to match allDockEdges, since nearest indexes both. On equal distances the
    // strict comparison keeps the earlier entry.
    const float distances[4] = {p[0] - c.x, c.x + c.width - p[0], p[1] - c.y, c.y + c.height - p[1]};
    size_t nearest = 0;
    for (size_t i = 1; i < 4; ++i)
        if (distances[i] < distances[nearest]) nearest = i;
    if (distances[nearest] < edgeDropBand) return DockDropTargets::Edge{allDockEdges[nearest]};

    inGroups(false);
    if (decided) return found;
    return floatingTarget(p);
}

std::optional<DockDropTarget> DockSpace::groupTarget(const TabView& v, bool allowSplit, Point p) const {
    if (!tabDrag_) return std::nullopt;
    std::shared_ptr<DockNode> g = nodeFor(v);
    if (!g || dragIsLoneSource(*g, tabDrag_->source)) return std::nullopt;
    const UIRect f = v.frame();
    const float b = std::min(f.height, v.tabBarHeight());
    if (dragTabStrip(v).contains(p)) return DockDropTargets::Tab{g, dragTabsLeftOf(v, p[0])};
    // Both extents must be positive, because the next line divides by them.
    if (allowSplit && f.width > 0 && f.height - b > 0) {
        // Position within the body as a share of its size. In a body 400 wide and 200 high, a
        // point 60 from the left and 100 down gives 0.15 and 0.5; the smallest distance is 0.15,
        // below 0.25, so the group splits at the first edge. A point at least a quarter away from
        // all sides adds a tab instead.
        const float fx = (p[0] - f.x) / f.width, fy = (p[1] - (f.y + b)) / (f.height - b);
        const float distances[4] = {fx, 1 - fx, fy, 1 - fy};
        size_t nearest = 0;
        for (size_t i = 1; i < 4; ++i)
            if (distances[i] < distances[nearest]) nearest = i;
        if (distances[nearest] < 0.25f) return DockDropTargets::Split{g, allDockEdges[nearest]};
    }
    return DockDropTargets::Tab{g, int64_t(g->panels.size())};
}

DockDropTarget DockSpace::floatingTarget(Point p) const {
    const UIRect c = contentRect();
    float width = 300, height = 220;
    if (const std::shared_ptr<DockFloat> lone = loneSourceFloat()) {
        // A window that follows its only tab keeps its own size.
        width = lone->frame.width;
        height = lone->frame.height;
    } else {
        // The new window takes the size of the view it came from, or 300 by 220 if that view is
        // gone. The limits below then apply: a view 900 wide gives a window 420 wide.
        if (std::shared_ptr<Widget> v = tabDrag_ ? tabDrag_->source->view.lock() : nullptr) {
            width = v->frame().width;
            height = v->frame().height;
        }
        width = std::min(std::max(width, minFloatingSize[0]), 420.0f);
        height = std::min(std::max(height, minFloatingSize[1]), 320.0f);
    }
    // Works relative to the content area. The pointer ends up about 40 right of and 14 below the
    // window's corner, unless clamping moves the window.
    const UIRect r = clampedFloatingFrame({snap(p[0] - 40 - c.x), snap(p[1] - 14 - c.y), width, height}, true);
    // Only the position comes from the clamped rectangle. The size stays as chosen above, so a
    // lone window keeps its stored width and height.
    return DockDropTargets::Floating{{r.x, r.y, width, height}};
}

UIRect DockSpace::previewRect(const DockDropTarget& target) const {
    const UIRect c = contentRect();
    // A group whose view no longer exists gives a zero rectangle, so callers need no null check.
    auto frameOf = [](const std::shared_ptr<DockNode>& g) {
        std::shared_ptr<Widget> v = g ? g->view.lock() : nullptr;
        return v ? v->frame() : UIRect::zero;
    };
    if (const auto* t = std::get_if<DockDropTargets::Tab>(&target)) return frameOf(t->group);
    if (const auto* t = std::get_if<DockDropTargets::Split>(&target)) {
        const UIRect f = frameOf(t->group);
        switch (t->edge) {
        case DockEdge::left: return {f.x, f.y, f.width / 2, f.height};
        case DockEdge::right: return {f.x + f.width / 2, f.y, f.width / 2, f.height};
        case DockEdge::top: return {f.x, f.y, f.width, f.height / 2};
        case DockEdge::bottom: return {f.x, f.y + f.height / 2, f.width, f.height / 2};
        }
    }
    if (const auto* t = std::get_if<DockDropTargets::Edge>(&target)) {
        if (!root_) return c;
        const float w = c.width / 4, h = c.height / 4;
        switch (t->edge) {
        case DockEdge::left: return {c.x, c.y, w, c.height};
        case DockEdge::right: return {c.x + c.width - w, c.y, w, c.height};
        case DockEdge::top: return {c.x, c.y, c.width, h};
        case DockEdge::bottom: return {c.x, c.y + c.height - h, c.width, h};
        }
    }
    // Floating frames are stored relative to the content area and are shifted back here to the
    // coordinates the other cases return.
    if (const auto* t = std::get_if<DockDropTargets::Floating>(&target)) return t->frame.offsetBy({c.x, c.y});
    return UIRect::zero;
}

void DockSpace::drawForeground(UIDrawList& list, const UITheme& theme) {
    if (!tabDrag_) return;
    if (const std::optional<DockDropTarget>& target = tabDrag_->target) {
        const UIRect r = snappedRect(previewRect(*target)).inset(2);
        const UICornerRadii radii(theme.smallCornerRadius);
        list.fillRect(r, theme.accent.withAlpha(0.22f), radii);
        list.strokeRect(r, theme.accent.withAlpha(0.85f), 2, radii);
        if (const auto* t = std::get_if<DockDropTargets::Tab>(&*target))
            if (auto v = std::dynamic_pointer_cast<TabView>(t->group ? t->group->view.lock() : nullptr)) {
                const std::vector<UIRect> tabs = v->tabRects();
                float x = v->frame().x;
                // The insertion bar stands at the left side of the tab that will be pushed along.
                // An index past the last tab puts it after that tab, and a view without tabs puts
                // it at the frame's left.
                if (t->index >= 0 && size_t(t->index) < tabs.size()) x = tabs[size_t(t->index)].x;
                else if (!tabs.empty()) x = tabs.back().maxX();
                const float bar = std::min(v->frame().height, v->tabBarHeight());
                list.fillRect({snap(x - 1), v->frame().y + 3, 2, bar - 6}, theme.accent);
            }
    }
    UIContext* context = contextPointer();
    if (!context || !tabDrag_->panel) return;
    // Holds the context for as long as the label is being laid out and drawn.
    auto keepContext = context->shared_from_this();
    const Point q = context->pointerPosition();
    const std::shared_ptr<const TextLayout> text =
        context->textLayout(tabDrag_->panel->title(), theme.fontSize, theme.font);
    const float s = context->scale();
    // Rounds the text width up to whole device pixels: 50.3 at scale 2 becomes 101 / 2 = 50.5, so
    // the box is not narrower than its text.
    const float width = std::ceil(text->width() * s) / s + 2 * theme.controlPaddingX;
    const UIRect box = snappedRect({q[0] + 10, q[1] + 8, width, theme.controlHeight});
    const UICornerRadii radii(theme.cornerRadius);
    list.fillRect(box.offsetBy({0, 2}), theme.shadow, radii);
    list.fillRect(box, theme.popupBackground, radii);
    list.strokeRect(box, theme.accent, theme.borderWidth, radii);
    if (theme.textColor.a * list.opacity() > 0 && !text->glyphs().empty())
        list.drawText(*text, theme.font,
                      {box.x + (box.width - text->width()) / 2, box.y + (box.height - text->height()) / 2},
                      theme.textColor);
}

} // namespace quarn

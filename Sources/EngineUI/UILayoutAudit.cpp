/*
 * Audits a laid-out widget tree for mistakes a user could see. `layoutAudit` checks the theme's
 * font sizes, then has an `Auditor` walk the root's children and the overlays, passing the clip
 * rectangle, scroll state and layer down the recursion. The walk reports faults of single widgets
 * at once and records each visible interactive widget or item as an `Entry`. `overlaps` compares
 * those entries in pairs, so it has to run after the whole walk. Issues therefore come out as
 * theme, walk, then overlaps.
 */
#include "EngineUI/UILayoutAudit.h"

#include "EngineCore/Text/FloatText.h"
#include "EngineUI/Controls/Button.h"
#include "EngineUI/Docking/DockFloatingWindow.h"
#include "EngineUI/Controls/Label.h"
#include "EngineUI/Lists/RowListView.h"
#include "EngineUI/Containers/ScrollView.h"
#include "EngineUI/Containers/TabView.h"
#include "EngineUI/UIContext.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>

namespace quarn {

// A new kind needs an entry here, a case in `name` and a larger `kindCount`. If the entry were
// forgotten, the array would fill the slot with value 0, which is `outsideWindow`.
const std::array<UILayoutIssue::Kind, UILayoutIssue::kindCount> allLayoutIssueKinds{
    UILayoutIssue::Kind::outsideWindow, UILayoutIssue::Kind::outsideParent,
    UILayoutIssue::Kind::clipped,       UILayoutIssue::Kind::overlap,
    UILayoutIssue::Kind::tooSmall,      UILayoutIssue::Kind::smallText,
    UILayoutIssue::Kind::truncatedWithoutTooltip};

std::string_view name(UILayoutIssue::Kind kind) {
    switch (kind) {
    case UILayoutIssue::Kind::outsideWindow: return "outsideWindow";
    case UILayoutIssue::Kind::outsideParent: return "outsideParent";
    case UILayoutIssue::Kind::clipped: return "clipped";
    case UILayoutIssue::Kind::overlap: return "overlap";
    case UILayoutIssue::Kind::tooSmall: return "tooSmall";
    case UILayoutIssue::Kind::smallText: return "smallText";
    case UILayoutIssue::Kind::truncatedWithoutTooltip: return "truncatedWithoutTooltip";
    }
    return "";
}

// Searches through `name`, so both directions share one table; the match is case-sensitive.
std::optional<UILayoutIssue::Kind> layoutIssueKindFromName(std::string_view text) {
    for (UILayoutIssue::Kind kind : allLayoutIssueKinds)
        if (name(kind) == text) return kind;
    return std::nullopt;
}

std::string UILayoutIssue::description() const {
    std::string out = std::string(name(kind)) + ": " + path;
    if (otherPath) out += " \u2229 " + *otherPath;
    return out + " " + detail;
}

namespace {

// Truncated toward zero; a value that is not finite, or too large for a
// 64-bit integer, is written as its float text ("nan", "inf").
std::string whole(float v) {
    // The bound lies just below 2^63, beyond which the conversion to `int64_t` is undefined. The
    // negated comparison also catches NaN.
    if (!(std::abs(v) < 9.2e18f)) return shortestFloatText(v);
    return std::to_string(int64_t(v));
}

std::string rectText(const UIRect& r) {
    return "[" + whole(r.x) + ", " + whole(r.y) + ", " + whole(r.width) + "x" + whole(r.height) + "]";
}

// `f` may stick out of `r` by up to `t` on each side: with t = 1 and a right edge at 100, a frame
// ending at 101 passes and one ending at 101.5 does not.
bool inside(const UIRect& f, const UIRect& r, float t) {
    return f.x >= r.x - t && f.y >= r.y - t && f.maxX() <= r.maxX() + t && f.maxY() <= r.maxY() + t;
}

struct Entry {
    /// Into the path map, a widget's name or `itemPaths`, all stable.
    std::string_view path;
    // The part left after clipping by the ancestors; overlap is judged on this, not on the full
    // frame.
    UIRect visible;
    int64_t layer;
    const Widget* widget;
    // True for an accessibility item drawn by `widget`, false for the widget itself.
    bool isItem;
};

struct Auditor {
    const UIContext& context;
    const UILayoutAuditOptions& options;
    std::unordered_map<const Widget*, std::string> paths;
    // Factor from UI points to displayed points, applied before comparing with the size limits.
    float s = 1;
    UIRect window;
    // The last layer number handed out; floating windows and overlays draw from the same counter,
    // so their numbers do not collide.
    int64_t layers = 0;
    std::vector<UILayoutIssue> issues;
    std::vector<Entry> entries;
    // A deque because `emplace_back` leaves existing strings where they are; entries hold views
    // into them.
    std::deque<std::string> itemPaths;

    void add(UILayoutIssue::Kind kind, std::string path, const UIRect& frame, std::string detail) {
        if (options.checks.contains(kind)) issues.push_back({kind, std::move(path), std::nullopt, frame, std::move(detail)});
    }
    const std::string& pathOf(const Widget& w) const {
        auto found = paths.find(&w);
        return found != paths.end() ? found->second : w.name();
    }
    std::string sizeText(float size) const {
        return shortestFloatText(size) + " pt < " + shortestFloatText(options.minTextSize) + " pt";
    }

    // `clip` is the area the ancestors leave visible and `owner` the nearest ancestor that clips,
    // null if there is none. `scrolled` means an ancestor can scroll, so lying out of view is no
    // fault and the position checks are skipped. A hidden widget ends the walk for its whole
    // subtree.
    void visit(const Widget& w, const UIRect& clip, bool scrolled, const Widget* owner, int64_t layer) {
        if (w.isHidden()) return;
        // `layer` is a by-value parameter, so the new number reaches this window's descendants but
        // not its siblings.
        if (dynamic_cast<const DockFloatingWindow*>(&w)) layer = ++layers;
        const UIRect& f = w.frame();
        const std::optional<UIRect> v = f.intersection(clip);
        const std::string& p = pathOf(w);
        const float t = options.tolerance;
        const UIAccessibilityRole role = w.accessibilityRole();
        using K = UILayoutIssue::Kind;
        const bool container = role == UIAccessibilityRole::list || role == UIAccessibilityRole::tree ||
                               role == UIAccessibilityRole::tabGroup || role == UIAccessibilityRole::scrollView ||
                               role == UIAccessibilityRole::viewport;
        auto outsideText = [&] { return rectText(f) + " vs window " + rectText(window); };
        if (container && !scrolled && !inside(f, window, t)) add(K::outsideWindow, p, f, outsideText());
        if (isInteractive(role)) {
            // The chain reports at most one position fault per widget, widest first: window, then
            // parent, then clip. A parent with neither width nor height, or one that is a floating
            // window, is not used as a bound.
            if (!scrolled) {
                const Widget* q = w.parentPointer();
                if (!inside(f, window, t))
                    add(K::outsideWindow, p, f, outsideText());
                else if (q && (q->frame().width > 0 || q->frame().height > 0) &&
                         !dynamic_cast<const DockFloatingWindow*>(q) && !inside(f, q->frame(), t))
                    add(K::outsideParent, p, f, rectText(f) + " vs parent " + rectText(q->frame()));
                else if ((!v || !inside(f, *v, t)) && owner)
                    add(K::clipped, p, f, rectText(f) + " clipped by " + pathOf(*owner));
            }
            if (v) {
                // Measures the full frame, so a button partly scrolled away is not called small.
                // At a scale of 0.5, a 20-point button counts as 10 and fails a limit of 12.
                if (s * f.width < options.minHitSize || s * f.height < options.minHitSize)
                    add(K::tooSmall, p, f, rectText(f) + " < " + shortestFloatText(options.minHitSize) + " pt");
                entries.push_back({p, *v, layer, &w, false});
            }
        }
        if (const auto* label = dynamic_cast<const Label*>(&w); label && !label->text().empty() && v) {
            const UITheme& theme = w.theme();
            // The label's own size wins, then the theme's style for this widget, then the heading
            // or caption size, and last the theme's default.
            float size = theme.fontSize;
            if (label->fontSize())
                size = *label->fontSize();
            else if (auto styled = theme.style(w).fontSize)
                size = *styled;
            else if (label->role() == LabelRole::heading)
                size = theme.headingFontSize;
            else if (label->role() == LabelRole::caption)
                size = theme.smallFontSize;
            if (s * size < options.minTextSize) add(K::smallText, p, f, sizeText(s * size));
        }
        if (const auto* button = dynamic_cast<const Button*>(&w); button && v && button->titleIsTruncated()) {
            // A shortened title is accepted if the tooltip at the button's centre has text.
            std::optional<std::string> tip = const_cast<Button*>(button)->tooltipAt(w.frame().center());
            if (!tip || tip->empty())
                add(K::truncatedWithoutTooltip, p, f, "\"" + button->title() + "\" in " + whole(f.width) + " pt");
        }
        UIRect inner = clip;
        const Widget* innerOwner = owner;
        if (w.clipsContent()) {
            // A clipping widget with no visible part passes on an empty rectangle; passing on
            // `clip` would make its descendants count as visible.
            inner = v ? *v : UIRect{f.x, f.y, 0, 0};
            innerOwner = &w;
        }
        const auto* tabs = dynamic_cast<const TabView*>(&w);
        // Stays true for all deeper descendants. A tab view counts only while its content
        // overflows.
        const bool innerScrolled = scrolled || dynamic_cast<const ScrollView*>(&w) ||
                                   dynamic_cast<const RowListView*>(&w) || (tabs && tabs->contentOverflow() > 0);
        // Items are not widgets, so they get no position checks, only the size check and an entry
        // for the overlap pass.
        for (const UIAccessibilityItem& item : w.accessibilityItems()) {
            if (!isInteractive(item.role)) continue;
            const std::optional<UIRect> i = item.frame.intersection(inner);
            if (!i) continue;
            const std::string& ip = itemPaths.emplace_back(p + "/" + item.key);
            const UIRect& g = item.frame;
            if (s * g.width < options.minHitSize || s * g.height < options.minHitSize)
                add(K::tooSmall, ip, g, rectText(g) + " < " + shortestFloatText(options.minHitSize) + " pt");
            entries.push_back({ip, *i, layer, &w, true});
        }
        for (std::size_t c = 0; c < w.children().size(); ++c) {
            std::shared_ptr<Widget> child = w.children()[c];
            visit(*child, inner, innerScrolled, innerOwner, layer);
        }
    }

    void overlaps() {
        if (!options.checks.contains(UILayoutIssue::Kind::overlap)) return;
        const float t = options.tolerance;
        // A sweep along x finds the pairs that can overlap; they are then
        // reported in entry order, earlier entry first.
        std::vector<std::size_t> byX(entries.size());
        for (std::size_t i = 0; i < byX.size(); ++i) byX[i] = i;
        std::stable_sort(byX.begin(), byX.end(),
                         [&](std::size_t a, std::size_t b) { return entries[a].visible.x < entries[b].visible.x; });
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        for (std::size_t k = 0; k < byX.size(); ++k) {
            const UIRect& first = entries[byX[k]].visible;
            // Entries are sorted by left edge, so the first one starting at or beyond
            // `first.maxX()` ends the search: no later one can reach back.
            for (std::size_t m = k + 1; m < byX.size() && entries[byX[m]].visible.x < first.maxX(); ++m) {
                const UIRect& other = entries[byX[m]].visible;
                if (other.y < first.maxY() && first.y < other.maxY())
                    pairs.emplace_back(std::min(byX[k], byX[m]), std::max(byX[k], byX[m]));
            }
        }
        // Restores walk order, which keeps the report independent of x positions.
        std::sort(pairs.begin(), pairs.end());
        for (const auto& [i, j] : pairs) {
            const Entry& a = entries[i];
            const Entry& b = entries[j];
            // Things in different layers are expected to cover each other.
            if (a.layer != b.layer) continue;
            const float x0 = std::max(a.visible.x, b.visible.x), x1 = std::min(a.visible.maxX(), b.visible.maxX());
            const float y0 = std::max(a.visible.y, b.visible.y), y1 = std::min(a.visible.maxY(), b.visible.maxY());
            // The shared area must exceed the tolerance on both axes: with t = 1, 120x4 is
            // reported and 120x1 is not.
            if (!(x0 < x1 && y0 < y1 && x1 - x0 > t && y1 - y0 > t)) continue;
            if (a.widget == b.widget) {
                // An item may lie on its own widget, and one item may nest inside another of the
                // same widget; only partly crossing items are reported.
                if (a.isItem != b.isItem) continue;
                if (inside(a.visible, b.visible, t) || inside(b.visible, a.visible, t)) continue;
            } else if (a.widget->isDescendant(*b.widget) || b.widget->isDescendant(*a.widget)) {
                continue;
            }
            issues.push_back({UILayoutIssue::Kind::overlap, std::string(a.path), std::string(b.path), a.visible,
                              "by " + rectText({x0, y0, x1 - x0, y1 - y0})});
        }
    }
};

} // namespace

std::vector<UILayoutIssue> UIContext::layoutAudit(const UILayoutAuditOptions& options) {
    // Positional initialisation: the values follow the field order of `Auditor`, so reordering its
    // fields means reordering these.
    Auditor auditor{*this, options, {}, uiScale_, viewport_, 0, {}, {}, {}};
    // Has to precede the walk, since `pathOf` falls back to the bare widget name for a widget not
    // in the map.
    for (UIAccessibilityElement& e : accessibilityElements(false))
        if (!e.itemKey) auditor.paths[e.widget.get()] = std::move(e.path);
    const std::pair<const char*, float> fonts[] = {
        {"fontSize", theme_.fontSize}, {"smallFontSize", theme_.smallFontSize}, {"tooltipFontSize", theme_.tooltipFontSize}};
    for (const auto& [field, size] : fonts)
        if (auditor.s * size < options.minTextSize)
            auditor.add(UILayoutIssue::Kind::smallText, std::string("theme.") + field, UIRect::zero,
                        auditor.sizeText(auditor.s * size));
    // The root itself is not audited; its children share layer 0.
    for (std::size_t i = 0; i < root_->children().size(); ++i) {
        std::shared_ptr<Widget> child = root_->children()[i];
        auditor.visit(*child, viewport_, false, nullptr, 0);
    }
    for (std::size_t i = 0; i < overlays_.size(); ++i) {
        std::shared_ptr<Widget> overlay = overlays_[i];
        auditor.visit(*overlay, viewport_, false, nullptr, ++auditor.layers);
    }
    auditor.overlaps();
    // A member of a local is not moved implicitly on return, so without `std::move` the vector
    // would be copied.
    return std::move(auditor.issues);
}

} // namespace quarn

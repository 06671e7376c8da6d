/*
 * Flattens the widget tree into a list of accessibility elements with unique-looking slash paths,
 * and looks up single elements in it. UIContext lays out first, then hands each top-level widget
 * to a Builder, which walks depth first: a widget, its virtual items, then its children. A clip
 * rectangle shrinks on the way down and decides what counts as on screen. Both lookups build the
 * whole list without hidden widgets and search it.
 */
#include "EngineUI/UIContext.h"

#include <algorithm>
#include <unordered_map>

namespace quarn {

namespace {

// The widget's name, or its role's name if it has none. A slash inside the name becomes a
// look-alike character, since a real one would read as another path level.
std::string segment(const Widget& w) {
    if (w.name().empty()) return std::string(name(w.accessibilityRole()));
    std::string out;
    for (char c : w.name()) {
        if (c == '/')
            out += "\u2215";
        else
            out += c;
    }
    return out;
}

/// The first occurrence stays, later ones get "[1]", "[2]", ... counted by
/// the text before numbering.
std::vector<std::string> uniqueSegments(std::vector<std::string> segments) {
    std::unordered_map<std::string, int64_t> seen;
    for (std::string& s : segments) {
        // The count is taken before s is changed, so three "Row" entries become "Row", "Row[1]"
        // and "Row[2]".
        const int64_t n = seen[s]++;
        if (n > 0) s += "[" + std::to_string(n) + "]";
    }
    return segments;
}

struct Builder {
    const UIContext& context;
    bool includeHidden;
    std::vector<UIAccessibilityElement> out;

    // An empty clip means that the ancestors' clipping left no area. The widget and its
    // descendants are still listed then, but as off screen.
    void visit(const std::shared_ptr<Widget>& w, const std::string& seg, const std::optional<std::string>& parent,
               int64_t depth, const std::optional<UIRect>& clip) {
        if (!includeHidden && w->isHidden()) return;
        const std::string path = parent ? *parent + "/" + seg : seg;
        const bool off = !clip || !w->frame().intersection(*clip).has_value();
        const bool visible = w->isEffectivelyVisible();
        UIAccessibilityElement e;
        e.path = path;
        e.parentPath = parent;
        e.depth = depth;
        e.role = w->accessibilityRole();
        e.label = w->effectiveAccessibilityLabel();
        e.value = w->accessibilityValue();
        e.frame = w->frame();
        e.isEnabled = w->isEffectivelyEnabled();
        e.isFocused = context.focusedWidget() == w;
        e.isHovered = context.hoveredWidget() == w;
        e.isOnScreen = !off && visible;
        e.tooltip = w->tooltip();
        e.command = w->effectiveCommand();
        e.widget = w;
        out.push_back(std::move(e));

        std::optional<UIRect> itemClip = clip;
        // Items are clipped to the widget's whole frame, while children further down are clipped
        // to childClipRect.
        if (clip && w->clipsContent()) itemClip = w->frame().intersection(*clip);
        const std::vector<UIAccessibilityItem> items = w->accessibilityItems();
        std::vector<std::string> keys;
        for (const auto& item : items) keys.push_back(item.key);
        keys = uniqueSegments(std::move(keys));
        for (std::size_t i = 0; i < items.size(); ++i) {
            const UIAccessibilityItem& item = items[i];
            UIAccessibilityElement ie;
            ie.path = path + "/" + keys[i];
            ie.parentPath = path;
            ie.depth = depth + 1;
            ie.role = item.role;
            ie.label = item.label;
            ie.value = item.value;
            ie.frame = item.frame;
            ie.isEnabled = item.isEnabled && w->isEffectivelyEnabled();
            ie.isSelected = item.isSelected;
            ie.isOnScreen = itemClip && item.frame.intersection(*itemClip).has_value() && visible;
            ie.tooltip = item.tooltip;
            // The item's own command wins; otherwise an item with key "row:12:3" asks the widget
            // for the command of "row".
            ie.command = item.command ? item.command : w->itemCommand(item.kind());
            ie.widget = w;
            // The key as reported, without the number that a repeated key gets in the path.
            ie.itemKey = item.key;
            out.push_back(std::move(ie));
        }

        // Hidden children are dropped before numbering, so a path can depend on includeHidden. If
        // the first of two "Row" children is hidden, the second is "Row" without hidden widgets
        // and "Row[1]" with them.
        std::vector<std::shared_ptr<Widget>> children;
        for (const auto& child : w->children())
            if (includeHidden || !child->isHidden()) children.push_back(child);
        std::vector<std::string> segments;
        for (const auto& child : children) segments.push_back(segment(*child));
        segments = uniqueSegments(std::move(segments));
        std::optional<UIRect> childClip = clip;
        // Once the clip is empty it stays empty for the whole subtree, as there is nothing left to
        // intersect with.
        if (w->clipsContent()) childClip = clip ? w->childClipRect().intersection(*clip) : std::nullopt;
        for (std::size_t i = 0; i < children.size(); ++i) visit(children[i], segments[i], path, depth + 1, childClip);
    }
};

} // namespace

std::array<float, 2> UIAccessibilityElement::clickPoint() const {
    return {frame.x + frame.width / 2, frame.y + frame.height / 2};
}

std::vector<UIAccessibilityElement> UIContext::accessibilityElements(bool includeHidden) {
    // Frames are copied into the elements, so pending layout has to be done first.
    layoutIfNeeded();
    std::vector<std::shared_ptr<Widget>> top;
    for (const auto& child : root_->children())
        if (includeHidden || !child->isHidden()) top.push_back(child);
    // Overlays follow the root's children and share their numbering. The root itself gets no
    // element, so paths start below it.
    top.insert(top.end(), overlays_.begin(), overlays_.end());
    std::vector<std::string> segments;
    for (const auto& w : top) segments.push_back(segment(*w));
    segments = uniqueSegments(std::move(segments));
    Builder builder{*this, includeHidden, {}};
    for (std::size_t i = 0; i < top.size(); ++i) builder.visit(top[i], segments[i], std::nullopt, 0, viewport_);
    return std::move(builder.out);
}

std::optional<UIAccessibilityElement> UIContext::accessibilityElement(std::string_view path) {
    for (auto& e : accessibilityElements(false))
        if (e.path == path) return std::move(e);
    return std::nullopt;
}

std::optional<UIAccessibilityElement> UIContext::accessibilityElement(const Widget& widget) {
    // Items carry the pointer of the widget that reports them, so the test for no itemKey is what
    // singles out the widget's own element.
    for (auto& e : accessibilityElements(false))
        if (e.widget.get() == &widget && !e.itemKey) return std::move(e);
    return std::nullopt;
}

} // namespace quarn

#include "EngineAssets/UIBuild/UIBuild.h"

#include "EngineAssets/UIBuild/UIBuildAncestry.h"
#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineAssets/DataTables/DataTableValues.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONCodedLevels.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace quarn {

namespace {

const std::string& noParent() {
    static const std::string empty;
    return empty;
}

} // namespace

const std::array<std::string, 4>& UIBuild::themeNames() {
    static const std::array<std::string, 4> names{"game", "dark", "light", "highContrast"};
    return names;
}

const std::array<std::string, 14>& UIBuild::themeColorNames() {
    static const std::array<std::string, 14> names{"text",    "secondaryText", "accent",        "accentText",
                                                   "panel",   "panelBorder",   "control",       "controlHover",
                                                   "barBackground", "health",  "warning",       "danger",
                                                   "hudText", "hudShadow"};
    return names;
}

const std::array<std::string, 4>& UIBuild::presetNames() {
    static const std::array<std::string, 4> names{"hud", "menu", "dialogue", "empty"};
    return names;
}

std::optional<vec4> UIBuild::hexColor(std::string_view text) {
    return DataTableValues::color(JSONValue(std::string(text)));
}

std::string UIBuild::fileData() const { return AssetJSON::encode(*this); }

// MARK: Coding

void UIBuild::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(theme, "theme");
    if (!colors.empty()) c.encode(colors, "colors");
    // By ==, so -0 is left out and NaN written.
    if (fontSize != 0) c.encode(fontSize, "fontSize");
    c.encodeIfPresent(safeArea, "safeArea");
    c.encode(size, "size");
    if (scaleMode != UIBuildScaleMode::none) c.encode(scaleMode, "scaleMode");
    c.encodeIfPresent(show, "show");
    c.encodeIfPresent(hide, "hide");
    if (!navigation.empty()) c.encode(navigation, "navigation");
    if (!focus.empty()) c.encode(focus, "focus");
    if (!values.empty()) c.encode(values, "values");
    c.encode(widgets, "widgets");
}

UIBuild UIBuild::decode(Decoder& decoder) {
    auto c = decoder.container();
    UIBuild layout;
    using componentCoding::readDefaulted;
    readDefaulted(c, "theme", layout.theme);
    readDefaulted(c, "colors", layout.colors);
    readDefaulted(c, "fontSize", layout.fontSize);
    layout.safeArea = c.decodeIfPresent<float>("safeArea");
    readDefaulted(c, "size", layout.size);
    readDefaulted(c, "scaleMode", layout.scaleMode);
    layout.show = c.decodeIfPresent<UIBuildTransition>("show");
    layout.hide = c.decodeIfPresent<UIBuildTransition>("hide");
    readDefaulted(c, "navigation", layout.navigation);
    readDefaulted(c, "focus", layout.focus);
    readDefaulted(c, "values", layout.values);
    // A value the coding layer cannot write back is refused here, so that
    // every layout that reads also writes.
    for (const auto& [key, value] : layout.values)
        requireWritesBack(value, c.codingPath(), {"values", key});
    // Each widget is read straight into its place: the records are large,
    // and the generic list coding moves each one three times.
    if (c.protocol().hasValue("widgets")) {
        auto list = c.nestedUnkeyedContainer("widgets");
        if (auto count = list.count()) layout.widgets.reserve(std::size_t(*count));
        while (!list.isAtEnd()) {
            auto element = list.superDecoder();
            layout.widgets.push_back(UIBuildWidget::decode(*element));
        }
    }
    return layout;
}

// MARK: Tree queries

UIBuildIndex::UIBuildIndex(const std::vector<UIBuildWidget>& widgets) : widgets_(widgets) {
    firstByID_.reserve(widgets.size());
    // emplace keeps the first position of a repeated id.
    for (std::size_t i = 0; i < widgets.size(); ++i) firstByID_.emplace(widgets[i].id, i);
}

std::optional<std::size_t> UIBuildIndex::index(std::string_view id) const {
    auto it = firstByID_.find(id);
    if (it == firstByID_.end()) return std::nullopt;
    return it->second;
}

const UIBuildWidget* UIBuildIndex::widget(std::string_view id) const {
    auto it = firstByID_.find(id);
    return it == firstByID_.end() ? nullptr : &widgets_[it->second];
}

std::string UIBuildIndex::uniqueID(std::string_view base) const {
    std::string name = base.empty() ? std::string("widget") : std::string(base);
    if (!contains(name)) return name;
    for (uint64_t counter = 2;; ++counter) {
        std::string candidate = name + std::to_string(counter);
        if (!contains(candidate)) return candidate;
    }
}

const std::string& UIBuildIndex::effectiveParent(const UIBuildWidget& widget) const {
    if (widget.parent.empty()) return noParent();
    const UIBuildWidget* parent = this->widget(widget.parent);
    if (!parent || !isContainer(parent->type)) return noParent();
    // Only a cycle through the widget itself sends it to the screen; one
    // higher up keeps its parent. An ancestor met twice closes such a cycle:
    // the walk would only go round it again.
    std::unordered_set<const UIBuildWidget*> seen{parent};
    for (const UIBuildWidget* current = parent; !current->parent.empty();) {
        const UIBuildWidget* next = this->widget(current->parent);
        if (!next) break;
        if (next->id == widget.id) return noParent();
        if (!seen.insert(next).second) break;
        current = next;
    }
    return widget.parent;
}

std::vector<std::size_t> UIBuildIndex::parentPositions() const {
    std::vector<std::size_t> parents(widgets_.size(), UIBuildAncestry::none);
    for (std::size_t i = 0; i < widgets_.size(); ++i)
        if (!widgets_[i].parent.empty())
            if (auto at = index(widgets_[i].parent)) parents[i] = *at;
    return parents;
}

std::vector<std::string_view> UIBuildIndex::effectiveParents() const {
    // The walk of `effectiveParent` from a widget's parent meets the widget's
    // id exactly when the first widget with that id lies on the walk.
    const UIBuildAncestry ancestry(parentPositions());
    std::vector<std::string_view> parents(widgets_.size());
    for (std::size_t i = 0; i < widgets_.size(); ++i) {
        const UIBuildWidget& w = widgets_[i];
        const std::size_t parent = ancestry.parent(i);
        if (parent == UIBuildAncestry::none || !isContainer(widgets_[parent].type)) continue;
        const std::size_t above = ancestry.parent(parent);
        const std::optional<std::size_t> own = index(w.id);
        if (above != UIBuildAncestry::none && own && ancestry.reaches(above, *own)) continue;
        parents[i] = w.parent;
    }
    return parents;
}

std::vector<std::string_view> UIBuildIndex::placedParents(std::vector<std::size_t>* tooDeep) const {
    std::vector<std::string_view> parents = effectiveParents();
    // Containers above each placed widget, known once its parent's is; the
    // walk up to a known one is kept on a list rather than the call stack.
    constexpr std::size_t unknown = std::size_t(-1);
    std::vector<std::size_t> depth(widgets_.size(), unknown);
    std::vector<std::size_t> path;
    for (std::size_t start = 0; start < widgets_.size(); ++start) {
        for (std::size_t at = start; depth[at] == unknown;) {
            path.push_back(at);
            // A placed parent is the first widget of its id and is not its
            // own ancestor, so the walk ends.
            if (parents[at].empty() || index(widgets_[at].id) != at) break;
            at = *index(parents[at]);
        }
        while (!path.empty()) {
            const std::size_t at = path.back();
            path.pop_back();
            if (parents[at].empty() || index(widgets_[at].id) != at) {
                depth[at] = 0;
                continue;
            }
            depth[at] = depth[*index(parents[at])] + 1;
            if (depth[at] > UIBuild::maxNesting) {
                parents[at] = {};
                depth[at] = 0;
                if (tooDeep) tooDeep->push_back(at);
            }
        }
    }
    if (tooDeep) std::sort(tooDeep->begin(), tooDeep->end());
    return parents;
}

std::optional<std::size_t> UIBuild::index(std::string_view id) const { return UIBuildIndex(widgets).index(id); }

std::optional<UIBuildWidget> UIBuild::widget(std::string_view id) const {
    const UIBuildWidget* found = UIBuildIndex(widgets).widget(id);
    if (!found) return std::nullopt;
    return *found;
}

std::vector<UIBuildWidget> UIBuild::children(std::string_view id) const {
    std::vector<UIBuildWidget> found;
    for (const UIBuildWidget& w : widgets)
        if (w.parent == id) found.push_back(w);
    return found;
}

std::set<std::string, std::less<>> UIBuild::subtree(std::string_view id) const {
    return subtree(std::set<std::string, std::less<>>{std::string(id)});
}

std::set<std::string, std::less<>> UIBuild::subtree(std::set<std::string, std::less<>> ids) const {
    // One walk down an index of children by written parent: the same set as
    // passes in document order until one adds nothing, in linear time.
    std::unordered_map<std::string_view, std::vector<std::size_t>> childrenOf;
    for (std::size_t i = 0; i < widgets.size(); ++i)
        if (!ids.count(widgets[i].id)) childrenOf[widgets[i].parent].push_back(i);
    std::vector<std::string> pending(ids.begin(), ids.end());
    while (!pending.empty()) {
        const std::string id = std::move(pending.back());
        pending.pop_back();
        auto found = childrenOf.find(id);
        if (found == childrenOf.end()) continue;
        for (std::size_t child : found->second)
            if (ids.insert(widgets[child].id).second) pending.push_back(widgets[child].id);
        childrenOf.erase(found);
    }
    return ids;
}

std::string UIBuild::uniqueID(std::string_view base) const { return UIBuildIndex(widgets).uniqueID(base); }

std::string UIBuild::effectiveParent(const UIBuildWidget& widget) const {
    return UIBuildIndex(widgets).effectiveParent(widget);
}

} // namespace quarn

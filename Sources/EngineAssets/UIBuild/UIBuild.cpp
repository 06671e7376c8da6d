#include "EngineAssets/UIBuild/UIBuild.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineAssets/DataTables/DataTableValues.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONCodedLevels.h"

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
        if (!writesBack(value)) throwUnwritable(c.codingPath(), {"values", key});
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
    // higher up runs out the budget and the widget keeps its parent.
    const UIBuildWidget* current = parent;
    for (std::size_t budget = widgets_.size() + 1; budget > 0; --budget) {
        if (current->parent.empty()) break;
        const UIBuildWidget* next = this->widget(current->parent);
        if (!next) break;
        if (next->id == widget.id) return noParent();
        current = next;
    }
    return widget.parent;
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
    // Passes in document order until one adds nothing: a widget listed
    // before its parent is found by a later pass.
    for (bool added = true; added;) {
        added = false;
        for (const UIBuildWidget& w : widgets)
            if (!ids.count(w.id) && ids.count(w.parent)) {
                ids.insert(w.id);
                added = true;
            }
    }
    return ids;
}

std::string UIBuild::uniqueID(std::string_view base) const { return UIBuildIndex(widgets).uniqueID(base); }

std::string UIBuild::effectiveParent(const UIBuildWidget& widget) const {
    return UIBuildIndex(widgets).effectiveParent(widget);
}

} // namespace quarn

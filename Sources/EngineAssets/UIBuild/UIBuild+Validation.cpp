#include "EngineAssets/UIBuild/UIBuild.h"

#include <algorithm>
#include <unordered_map>

namespace quarn {

namespace {

bool isThemeColorName(std::string_view name) {
    const auto& names = UIBuild::themeColorNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string typeName(UIBuildWidgetType type) { return std::string(EnumText<UIBuildWidgetType>::name(type)); }

void checkTransition(std::vector<UIBuildIssue>& issues, const std::optional<std::string>& widget,
                     const char* name, const std::optional<UIBuildTransition>& transition) {
    if (transition && (transition->duration < 0 || transition->delay < 0))
        issues.push_back({widget, std::string(name) + ": duration and delay can't be negative"});
}

} // namespace

bool UIBuild::isValidColor(std::string_view text) {
    return text.empty() || hexColor(text).has_value() || isThemeColorName(text);
}

std::vector<UIBuildIssue> UIBuild::validate(const std::function<bool(const std::string&)>& imageExists) const {
    std::vector<UIBuildIssue> issues;
    const std::optional<std::string> document;

    const auto& themes = themeNames();
    if (std::find(themes.begin(), themes.end(), theme) == themes.end()) {
        std::string list;
        for (const std::string& name : themes) list += (list.empty() ? "" : ", ") + name;
        issues.push_back({document, "unknown theme '" + theme + "' (one of " + list + "); using game"});
    }

    // A std::map walks its keys in ascending order already.
    for (const auto& [key, value] : colors) {
        if (!isThemeColorName(key)) issues.push_back({document, "colors: unknown theme color '" + key + "'"});
        if (!hexColor(value)) issues.push_back({document, "colors." + key + ": '" + value + "' isn't a #RRGGBB[AA] color"});
    }

    if (size.x < 1 || size.y < 1) issues.push_back({document, "size must be positive"});
    checkTransition(issues, document, "show", show);
    checkTransition(issues, document, "hide", hide);

    // Every lookup sees the first widget of an id.
    std::unordered_map<std::string_view, UIBuildWidgetType> types;
    types.reserve(widgets.size());
    for (const UIBuildWidget& w : widgets) types.emplace(w.id, w.type);
    auto typeOf = [&](std::string_view id) -> std::optional<UIBuildWidgetType> {
        auto it = types.find(id);
        if (it == types.end()) return std::nullopt;
        return it->second;
    };

    std::unordered_map<std::string_view, bool> seen;
    seen.reserve(widgets.size());
    for (const UIBuildWidget& w : widgets) {
        // The label is made only for an issue: most widgets have none.
        auto add = [&](std::string message) {
            issues.push_back({w.id.empty() ? std::string("(no id)") : w.id, std::move(message)});
        };

        if (w.id.empty())
            add("a widget needs an id");
        else if (!seen.emplace(w.id, true).second)
            add("duplicate id (the first one wins)");

        if (!w.parent.empty()) {
            if (std::optional<UIBuildWidgetType> parentType = typeOf(w.parent)) {
                if (!isContainer(*parentType))
                    add("parent '" + w.parent + "' is a " + typeName(*parentType) + ", which can't hold widgets");
            } else {
                add("no parent '" + w.parent + "' (shown on the screen instead)");
            }
        }

        const std::pair<const char*, const std::string*> colorFields[] = {
            {"background", &w.background}, {"borderColor", &w.borderColor}, {"color", &w.color}};
        for (const auto& [field, value] : colorFields)
            if (!isValidColor(*value))
                add(std::string(field) + " '" + *value + "' isn't a #RRGGBB[AA] color or theme color name");

        if (w.type == UIBuildWidgetType::bar && !(w.max > 0)) add("max must be above 0");
        if (w.type == UIBuildWidgetType::slider) {
            if (!(w.max > w.min)) add("max must be above min");
            if (w.step < 0) add("step can't be negative");
        }

        for (const auto& [name, transition] : {std::pair("show", &w.show), std::pair("hide", &w.hide)})
            if (*transition && ((*transition)->duration < 0 || (*transition)->delay < 0))
                add(std::string(name) + ": duration and delay can't be negative");
        if (w.tween < 0) add("tween can't be negative");

        if (w.type == UIBuildWidgetType::textField && w.maxLength < 0) add("maxLength can't be negative");
        if (w.type == UIBuildWidgetType::image) {
            if (!w.image.empty()) {
                if (imageExists && !imageExists(w.image)) add("no image asset '" + w.image + "'");
            } else if (w.bind.empty()) {
                add("no image set");
            }
        }

        if (w.width && *w.width < 0) add("width can't be negative");
        if (w.height && *w.height < 0) add("height can't be negative");
    }

    auto checkFocusable = [&](const std::string& target, const std::string& field,
                              const std::optional<std::string>& widget) {
        std::optional<UIBuildWidgetType> type = typeOf(target);
        if (!type)
            issues.push_back({widget, field + ": no widget '" + target + "'"});
        else if (!isFocusable(*type))
            issues.push_back({widget, field + ": '" + target + "' is a " + typeName(*type) + ", which can't take focus"});
    };
    for (const std::string& entry : navigation)
        if (!entry.empty()) checkFocusable(entry, "navigation", document);
    if (!focus.empty()) checkFocusable(focus, "focus", document);
    for (const UIBuildWidget& w : widgets) {
        const std::pair<const char*, const std::string*> links[] = {
            {"navUp", &w.navUp}, {"navDown", &w.navDown}, {"navLeft", &w.navLeft}, {"navRight", &w.navRight}};
        for (const auto& [field, target] : links)
            if (!target->empty()) checkFocusable(*target, field, w.id);
    }

    // Cycles: the walk from each widget follows first widgets of an id and
    // ends on a missing parent, a top-level widget or the step budget.
    UIBuildIndex index(widgets);
    for (const UIBuildWidget& w : widgets) {
        if (w.parent.empty()) continue;
        const std::string* current = &w.parent;
        for (std::size_t steps = widgets.size() + 1; steps > 0; --steps) {
            const UIBuildWidget* reached = index.widget(*current);
            // A top-level widget ends the walk before the id is compared, as
            // the placement rule has it: a repeated id below its first
            // widget is no cycle.
            if (!reached || reached->parent.empty()) break;
            if (reached->id == w.id) {
                issues.push_back({w.id, "is inside itself (parent cycle); shown on the screen instead"});
                break;
            }
            current = &reached->parent;
        }
    }
    return issues;
}

} // namespace quarn

/*
 * Checks a layout and collects what it finds as a list of sentences, leaving the layout as it is.
 * `validate` goes from the document's own fields to each widget, then to focus targets, parent
 * cycles and nesting depth, and the issues keep that order. A map from id to first position is
 * built before the widget loop and serves the later lookups. The widget loop also records parent
 * positions, which the cycle check takes over, so it has to run first.
 */
#include "EngineAssets/UIBuild/UIBuild.h"

#include "EngineAssets/UIBuild/UIBuildAncestry.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace quarn {

namespace {

bool isThemeColorName(std::string_view name) {
    const auto& names = UIBuild::themeColorNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// An absent transition passes, and so does zero. Two negative fields in one transition still give
// a single issue.
void checkTransition(std::vector<UIBuildIssue>& issues, const std::optional<std::string>& widget,
                     const char* name, const std::optional<UIBuildTransition>& transition) {
    if (transition && (transition->duration < 0 || transition->delay < 0))
        issues.push_back({widget, std::string(name) + ": duration and delay can't be negative"});
}

} // namespace

// Empty passes because it means the colour is unset. "#fff" and "accent" pass too.
bool UIBuild::isValidColor(std::string_view text) {
    return text.empty() || hexColor(text).has_value() || isThemeColorName(text);
}

std::vector<UIBuildIssue> UIBuild::validate(const std::function<bool(const std::string&)>& imageExists) const {
    std::vector<UIBuildIssue> issues;
    // Stays empty: an issue without a widget belongs to the document and is described without an
    // id prefix.
    const std::optional<std::string> document;

    const auto& themes = themeNames();
    if (std::find(themes.begin(), themes.end(), theme) == themes.end()) {
        std::string list;
        for (const std::string& name : themes) list += (list.empty() ? "" : ", ") + name;
        issues.push_back({document, "unknown theme '" + theme + "' (one of " + list + "); using game"});
    }

    // A std::map walks its keys in ascending order already.
    for (const auto& [key, value] : colors) {
        // The key and the value are judged separately, so one entry can give two issues. The value
        // must be hex: a theme colour name is not accepted here, unlike in a widget's colour
        // fields.
        if (!isThemeColorName(key)) issues.push_back({document, "colors: unknown theme color '" + key + "'"});
        if (!hexColor(value)) issues.push_back({document, "colors." + key + ": '" + value + "' isn't a #RRGGBB[AA] color"});
    }

    if (size.x < 1 || size.y < 1) issues.push_back({document, "size must be positive"});
    checkTransition(issues, document, "show", show);
    checkTransition(issues, document, "hide", hide);

    // Every lookup sees the first widget of an id; a widget whose id's first
    // position is another's is a repeat.
    constexpr std::size_t none = std::size_t(-1);
    // The keys are views into the widgets' id strings, so the widgets must stay unchanged while
    // the map is in use. `emplace` keeps an existing entry: an id at positions 0 and 2 maps to 0.
    std::unordered_map<std::string_view, std::size_t> first;
    first.reserve(widgets.size());
    for (std::size_t i = 0; i < widgets.size(); ++i) first.emplace(widgets[i].id, i);
    auto find = [&](std::string_view id) {
        auto it = first.find(id);
        return it == first.end() ? none : it->second;
    };
    auto typeOf = [&](std::string_view id) -> std::optional<UIBuildWidgetType> {
        std::size_t at = find(id);
        if (at == none) return std::nullopt;
        return widgets[at].type;
    };
    // The first widget each widget's parent names, for the cycle walk below.
    std::vector<std::size_t> parentAt(widgets.size(), none);

    for (std::size_t i = 0; i < widgets.size(); ++i) {
        const UIBuildWidget& w = widgets[i];
        // The label is made only for an issue: most widgets have none.
        auto add = [&](std::string message) {
            issues.push_back({w.id.empty() ? std::string("(no id)") : w.id, std::move(message)});
        };

        // The empty id is tested first, so several widgets without one are each told they need an
        // id instead of being called duplicates.
        if (w.id.empty())
            add("a widget needs an id");
        else if (find(w.id) != i)
            add("duplicate id (the first one wins)");

        if (!w.parent.empty()) {
            // Recorded even when the parent turns out to be no container, so the cycle walk
            // follows links as written.
            parentAt[i] = find(w.parent);
            if (parentAt[i] == none) {
                add("no parent '" + w.parent + "' (shown on the screen instead)");
            } else if (UIBuildWidgetType parentType = widgets[parentAt[i]].type; !isContainer(parentType)) {
                add("parent '" + w.parent + "' is a " + widgetTypeName(parentType) + ", which can't hold widgets");
            }
        }

        const std::pair<const char*, const std::string*> colorFields[] = {
            {"background", &w.background}, {"borderColor", &w.borderColor}, {"color", &w.color}};
        for (const auto& [field, value] : colorFields)
            if (!isValidColor(*value))
                add(std::string(field) + " '" + *value + "' isn't a #RRGGBB[AA] color or theme color name");

        // Written as a negated comparison so that NaN is reported as well; `max <= 0` would let it
        // through.
        if (w.type == UIBuildWidgetType::bar && !(w.max > 0)) add("max must be above 0");
        if (w.type == UIBuildWidgetType::slider) {
            if (!(w.max > w.min)) add("max must be above min");
            if (w.step < 0) add("step can't be negative");
        }

        // Tested in place rather than through `checkTransition`, which would need a copy of the id
        // for every widget, even one without a problem.
        for (const auto& [name, transition] : {std::pair("show", &w.show), std::pair("hide", &w.hide)})
            if (*transition && ((*transition)->duration < 0 || (*transition)->delay < 0))
                add(std::string(name) + ": duration and delay can't be negative");
        if (w.tween < 0) add("tween can't be negative");

        if (w.type == UIBuildWidgetType::textField && w.maxLength < 0) add("maxLength can't be negative");
        if (w.type == UIBuildWidgetType::image) {
            // An empty image is fine when a bind is set. A non-empty one is looked up whether or
            // not there is a bind.
            if (!w.image.empty()) {
                // The callback is optional, and calling an empty std::function throws, so it is
                // tested first.
                if (imageExists && !imageExists(w.image)) add("no image asset '" + w.image + "'");
            } else if (w.bind.empty()) {
                add("no image set");
            }
        }

        if (w.width && *w.width < 0) add("width can't be negative");
        if (w.height && *w.height < 0) add("height can't be negative");
    }

    // The target's type is that of the first widget with the id, so a later duplicate cannot make
    // a target valid.
    auto checkFocusable = [&](const std::string& target, const std::string& field,
                              const std::optional<std::string>& widget) {
        std::optional<UIBuildWidgetType> type = typeOf(target);
        if (!type)
            issues.push_back({widget, field + ": no widget '" + target + "'"});
        else if (!isFocusable(*type))
            issues.push_back({widget, field + ": '" + target + "' is a " + widgetTypeName(*type) + ", which can't take focus"});
    };
    for (const std::string& entry : navigation)
        if (!entry.empty()) checkFocusable(entry, "navigation", document);
    if (!focus.empty()) checkFocusable(focus, "focus", document);
    for (const UIBuildWidget& w : widgets) {
        const std::pair<const char*, const std::string*> links[] = {
            {"navUp", &w.navUp}, {"navDown", &w.navDown}, {"navLeft", &w.navLeft}, {"navRight", &w.navRight}};
        // An empty link means none is set, so it is skipped instead of being reported as a missing
        // widget.
        for (const auto& [field, target] : links)
            if (!target->empty()) checkFocusable(*target, field, w.id);
    }

    // Cycles: the walk from each widget follows first widgets of an id and
    // ends on a missing parent or a top-level widget. The widget reached has
    // the start's id exactly when it is that id's first; a top-level widget
    // ends the walk before the id is compared, so a repeated id below its
    // first widget is no cycle.
    const UIBuildAncestry ancestry(std::move(parentAt));
    // If a names b as parent and b names a, both are reported. A widget c placed under a is not,
    // because the walk up from a never meets c.
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        const std::size_t reached = ancestry.parent(i);
        if (reached == none) continue;
        const std::size_t own = find(widgets[i].id);
        if (own != none && !widgets[own].parent.empty() && ancestry.reaches(reached, own))
            issues.push_back({widgets[i].id, "is inside itself (parent cycle); shown on the screen instead"});
    }

    // Nesting past the limit: the view places such a widget on the screen.
    std::vector<std::size_t> tooDeep;
    // Called only for the positions it adds, which come back in ascending order; the returned
    // parents are dropped. Counting restarts at a reported widget, so in a single chain of 600
    // nested containers only positions 257 and 514 are listed, not everything below the limit.
    UIBuildIndex(widgets).placedParents(&tooDeep);
    for (std::size_t at : tooDeep)
        issues.push_back({widgets[at].id, "is nested more than " + std::to_string(maxNesting) +
                                              " containers deep; shown on the screen instead"});
    return issues;
}

} // namespace quarn

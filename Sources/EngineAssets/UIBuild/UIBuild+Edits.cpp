/*
 * Reads and writes edits as JSON and applies them to a layout. `applying` works on a copy and
 * returns it, so an edit that throws halfway leaves the layout it was called on as it was. Its
 * steps run in a fixed order (remove, add, update, move, bind, then the layout's own settings),
 * and each sees the result of the ones before. Field updates go through an updater that keeps the
 * links between widgets right when an id changes.
 */
#include "EngineAssets/UIBuild/UIBuild.h"
#include "EngineAssets/UIBuild/UIBuildEdit.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONCodedLevels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace quarn {

// MARK: Coding

void UIBuildMove::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(id, "id");
    c.encodeIfPresent(parent, "parent");
    c.encodeIfPresent(index, "index");
}

UIBuildMove UIBuildMove::decode(Decoder& decoder) {
    auto c = decoder.container();
    UIBuildMove move;
    // Only the id is required. An absent parent keeps the widget where it is, while an empty one
    // moves it to the top level, so the two must stay distinct.
    move.id = c.decode<std::string>("id");
    move.parent = c.decodeIfPresent<std::string>("parent");
    move.index = c.decodeIfPresent<int64_t>("index");
    return move;
}

// Unset parts are not written. The names here must match those in `decode`, or a part would be
// lost on the way through.
void UIBuildEdit::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent(removeWidgets, "removeWidgets");
    c.encodeIfPresent(addWidgets, "addWidgets");
    c.encodeIfPresent(updateWidgets, "updateWidgets");
    c.encodeIfPresent(moveWidgets, "moveWidgets");
    c.encodeIfPresent(bindings, "bindings");
    c.encodeIfPresent(values, "values");
    c.encodeIfPresent(theme, "theme");
    c.encodeIfPresent(colors, "colors");
    c.encodeIfPresent(fontSize, "fontSize");
    c.encodeIfPresent(safeArea, "safeArea");
    c.encodeIfPresent(size, "size");
    c.encodeIfPresent(scaleMode, "scaleMode");
    c.encodeIfPresent(show, "show");
    c.encodeIfPresent(hide, "hide");
    c.encodeIfPresent(navigation, "navigation");
    c.encodeIfPresent(focus, "focus");
}

UIBuildEdit UIBuildEdit::decode(Decoder& decoder) {
    auto c = decoder.container();
    UIBuildEdit edit;
    edit.removeWidgets = c.decodeIfPresent<std::vector<std::string>>("removeWidgets");
    edit.addWidgets = c.decodeIfPresent<std::vector<UIBuildWidget>>("addWidgets");
    edit.updateWidgets = c.decodeIfPresent<std::map<std::string, JSONValue>>("updateWidgets");
    edit.moveWidgets = c.decodeIfPresent<std::vector<UIBuildMove>>("moveWidgets");
    edit.bindings = c.decodeIfPresent<std::map<std::string, std::string>>("bindings");
    edit.values = c.decodeIfPresent<std::map<std::string, JSONValue>>("values");
    // As in a layout file: a sample value the layout could not write back is refused.
    if (edit.values)
        for (const auto& [key, value] : *edit.values)
            requireWritesBack(value, c.codingPath(), {"values", key});
    edit.theme = c.decodeIfPresent<std::string>("theme");
    edit.colors = c.decodeIfPresent<std::map<std::string, std::string>>("colors");
    edit.fontSize = c.decodeIfPresent<float>("fontSize");
    edit.safeArea = c.decodeIfPresent<float>("safeArea");
    edit.size = c.decodeIfPresent<vec2>("size");
    edit.scaleMode = c.decodeIfPresent<UIBuildScaleMode>("scaleMode");
    edit.show = c.decodeIfPresent<UIBuildTransition>("show");
    edit.hide = c.decodeIfPresent<UIBuildTransition>("hide");
    edit.navigation = c.decodeIfPresent<std::vector<std::string>>("navigation");
    edit.focus = c.decodeIfPresent<std::string>("focus");
    return edit;
}

// MARK: Editing

namespace {

using IDSet = std::set<std::string, std::less<>>;

// Spaces and tabs only: a line break is part of the text.
std::string trimmed(std::string_view text) {
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += ", ";
        text += part;
    }
    return text;
}

// The widget fields that name other widgets, rewritten on a rename.
constexpr std::array<std::string UIBuildWidget::*, 5> linkFields{
    &UIBuildWidget::parent, &UIBuildWidget::navUp, &UIBuildWidget::navDown, &UIBuildWidget::navLeft,
    &UIBuildWidget::navRight};

// Throws unless `parent` may hold the widget `id`: the top level, or a
// container that is neither the widget nor below it.
void checkParent(const UIBuild& layout, const UIBuildWidget* parentWidget, const std::string& parent,
                 const std::string& id) {
    // The top level is always allowed, which also spares the subtree walk below.
    if (parent.empty()) return;
    if (!parentWidget) throw UIBuildError(id + ": no parent widget '" + parent + "'");
    if (!isContainer(parentWidget->type))
        throw UIBuildError(id + ": '" + parent + "' is a " + widgetTypeName(parentWidget->type) +
                           ", which can't hold widgets");
    // If B sits inside A, moving A into B is refused because A's subtree contains B. Such a move
    // would make a loop that hangs off no top-level widget.
    if (layout.subtree(id).count(parent)) throw UIBuildError(id + " can't go inside itself");
}

// Field updates over one layout whose widgets keep their places. It holds,
// per name, the first widget with that id and the links and navigation
// entries that may name it, so a rename touches only those instead of the
// whole layout. Links are checked on use: one whose field changed since is
// skipped.
class WidgetUpdater {
public:
    // Names used by a link or a navigation entry get an entry even if no widget carries them;
    // their `first` then stays `none`.
    explicit WidgetUpdater(UIBuild& layout) : layout_(layout) {
        names_.reserve(layout.widgets.size() + layout.navigation.size());
        for (std::size_t i = 0; i < layout.widgets.size(); ++i) {
            Names& names = names_[layout.widgets[i].id];
            if (names.first == none)
                names.first = i;
            else
                names.repeated = true;
            noteLinks(i);
        }
        for (std::size_t i = 0; i < layout.navigation.size(); ++i) names_[layout.navigation[i]].navigation.push_back(i);
    }

    // Every check is made on a decoded copy before the widget is replaced, so an update that
    // throws leaves the layout untouched.
    void update(const std::string& id, const std::map<std::string, JSONValue>& fields) {
        const std::size_t at = first(id);
        if (at == none) throw UIBuildError("No widget " + id);
        // Unknown fields are collected first so that one error names them all.
        std::vector<std::string> unknown;
        for (const auto& [key, value] : fields)
            if (!UIBuildWidget::isFieldKey(key)) unknown.push_back(key);
        if (!unknown.empty()) throw UIBuildError(id + ": unknown field " + joined(unknown));

        UIBuildWidget& old = layout_.widgets[at];
        // Changes are merged into the widget's JSON and decoded again, so each value meets the
        // same type checks as one from a file. A null removes the member, and the decoder then
        // treats the field as absent.
        JSONValue object = AssetJSON::value(old);
        JSONObject* members = object.asObject();
        for (const auto& [key, value] : fields) {
            if (value.isNull())
                members->erase(key);
            else
                members->set(key, value);
        }
        UIBuildWidget changed;
        try {
            changed = AssetJSON::decode<UIBuildWidget>(object);
        } catch (const std::exception& error) {
            throw UIBuildError(id + ": " + UIBuild::describe(error));
        }
        const bool renamed = changed.id != id;
        // A new id must be unused, because links name widgets by id and could not tell two apart.
        if (renamed && (changed.id.empty() || first(changed.id) != none))
            throw UIBuildError(id + ": the id '" + changed.id + "' is empty or taken");
        // Only a changed parent is checked, so other fields of a widget can be edited whatever its
        // present parent is. The layout still has the old id at this point, which is why `id` is
        // passed and not the new one.
        if (changed.parent != old.parent) {
            const std::size_t parent = first(changed.parent);
            checkParent(layout_, parent == none ? nullptr : &layout_.widgets[parent], changed.parent, id);
        }

        // Nothing throws from here on.
        old = std::move(changed);
        // Notes links the update has just set; ones noted before are noted again. The repeat does
        // no harm, since a rename changes the field on the first and skips the second.
        noteLinks(at);
        if (renamed) rename(id, at);
    }

private:
    // Marks a name that no widget carries.
    static constexpr std::size_t none = SIZE_MAX;

    // A position in the widget list and an index into `linkFields`. Positions hold only while no
    // widget is added, removed or moved.
    struct Link {
        std::size_t widget;
        uint8_t field;
    };

    // What is known about one name, whether or not a widget has it as its id.
    struct Names {
        // The first widget with the name as its id.
        std::size_t first = none;
        // Whether a later widget has the same id.
        bool repeated = false;
        std::vector<Link> links;
        std::vector<std::size_t> navigation;
    };

    // Uses find and not the subscript, so that asking for an unknown name adds no entry.
    std::size_t first(const std::string& id) const {
        auto it = names_.find(id);
        return it == names_.end() ? none : it->second.first;
    }

    // Empty fields point nowhere and are skipped.
    void noteLinks(std::size_t at) {
        const UIBuildWidget& w = layout_.widgets[at];
        for (uint8_t field = 0; field < linkFields.size(); ++field)
            if (const std::string& target = w.*linkFields[field]; !target.empty())
                names_[target].links.push_back({at, field});
    }

    // The widget at `at` was the first named `from` and now carries a free id.
    void rename(const std::string& from, std::size_t at) {
        // Refers to the widget's own id, which stays put during the loops below, as they write
        // only link fields, navigation and focus.
        const std::string& to = layout_.widgets[at].id;
        // References into the map survive the insertion.
        Names& renamed = names_[to];
        Names& old = names_[from];
        renamed.first = at;
        old.first = none;
        // Another widget may share the old name, and the next one becomes its first. With "a" at 0
        // and 3, renaming the one at 0 makes 3 the first "a". The search starts after `at` because
        // nothing before it had the name.
        if (old.repeated)
            for (std::size_t i = at + 1; i < layout_.widgets.size() && old.first == none; ++i)
                if (layout_.widgets[i].id == from) old.first = i;
        for (const Link& link : old.links) {
            std::string& field = layout_.widgets[link.widget].*linkFields[link.field];
            // Passes over links that were pointed elsewhere after they were noted.
            if (field != from) continue;
            field = to;
            // Moves the link to the new name's list, so that a second rename finds it again.
            renamed.links.push_back(link);
        }
        old.links.clear();
        // No check is needed as for links: the updater changes navigation entries only here, so
        // the noted positions still hold the old name.
        for (std::size_t entry : old.navigation) layout_.navigation[entry] = to;
        renamed.navigation.insert(renamed.navigation.end(), old.navigation.begin(), old.navigation.end());
        old.navigation.clear();
        if (layout_.focus == from) layout_.focus = to;
    }

    // Must outlive the updater, and its widget list must not be changed in length or order by
    // others meanwhile.
    UIBuild& layout_;
    std::unordered_map<std::string, Names> names_;
};

void removeWidgets(UIBuild& layout, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    UIBuildIndex index(layout.widgets);
    std::vector<std::string> missing;
    for (const std::string& id : ids)
        if (!index.contains(id)) missing.push_back(id);
    // All unknown ids are reported together, before anything is removed.
    if (!missing.empty()) throw UIBuildError("No widget " + joined(missing));
    // Takes in the widgets below the named ones, so none is left with a parent that is gone.
    const IDSet removed = layout.subtree(IDSet(ids.begin(), ids.end()));
    std::erase_if(layout.widgets, [&](const UIBuildWidget& w) { return removed.count(w.id) != 0; });
    // Navigation, focus and the four direction links are cleaned as well, or they would name
    // widgets that no longer exist.
    std::erase_if(layout.navigation, [&](const std::string& id) { return removed.count(id) != 0; });
    if (removed.count(layout.focus)) layout.focus.clear();
    for (UIBuildWidget& w : layout.widgets)
        for (std::string UIBuildWidget::*field : {&UIBuildWidget::navUp, &UIBuildWidget::navDown,
                                                  &UIBuildWidget::navLeft, &UIBuildWidget::navRight})
            if (removed.count(w.*field)) (w.*field).clear();
}

void addWidgets(UIBuild& layout, const std::vector<UIBuildWidget>& added) {
    for (const UIBuildWidget& widget : added) {
        // Built anew for each widget, so that one added earlier in the list can be the parent of a
        // later one and its id counts as taken.
        UIBuildIndex index(layout.widgets);
        std::string id = index.uniqueID(widget.id.empty() ? widgetTypeName(widget.type) : widget.id);
        if (!widget.parent.empty()) {
            // Looks up the parent by the name as given. If an added "panel" got another id because
            // that one was taken, a later child naming "panel" goes into the older widget.
            const UIBuildWidget* parent = index.widget(widget.parent);
            if (!parent) throw UIBuildError(id + ": no parent widget '" + widget.parent + "'");
            if (!isContainer(parent->type))
                throw UIBuildError(id + ": '" + widget.parent + "' is a " + widgetTypeName(parent->type) +
                                   ", which can't hold widgets");
        }
        layout.widgets.push_back(widget);
        layout.widgets.back().id = std::move(id);
    }
}

} // namespace

// Builds the name table for a single update. `applying` shares one updater among all its updates
// instead.
void UIBuild::update(const std::string& id, const std::map<std::string, JSONValue>& fields) {
    WidgetUpdater(*this).update(id, fields);
}

void UIBuild::move(const std::string& id, const std::optional<std::string>& parent, std::optional<int64_t> index) {
    std::optional<std::size_t> at = this->index(id);
    if (!at) throw UIBuildError("No widget " + id);
    // A copy, since the widget that holds the string is moved out of the list further down.
    const std::string target = parent ? *parent : widgets[*at].parent;
    // Checked before the list is touched, so a refused move changes nothing.
    if (parent && *parent != widgets[*at].parent) {
        std::optional<std::size_t> parentAt = this->index(target);
        checkParent(*this, parentAt ? &widgets[*parentAt] : nullptr, target, id);
    }
    UIBuildWidget moved = std::move(widgets[*at]);
    widgets.erase(widgets.begin() + std::ptrdiff_t(*at));
    moved.parent = target;
    // Gathered after the widget is taken out, so the index counts only the other children. With a,
    // b, c under one parent, moving a to index 1 gives b, a, c.
    std::vector<std::size_t> siblings;
    for (std::size_t i = 0; i < widgets.size(); ++i)
        if (widgets[i].parent == target) siblings.push_back(i);
    std::size_t insertAt = widgets.size();
    // A missing, negative or too large index puts the widget right after its last sibling, or at
    // the end of the list if it has none. The sign is tested first because the cast would turn a
    // negative index into a huge one.
    if (index && *index >= 0 && uint64_t(*index) < siblings.size())
        insertAt = siblings[std::size_t(*index)];
    else if (!siblings.empty())
        insertAt = siblings.back() + 1;
    widgets.insert(widgets.begin() + std::ptrdiff_t(insertAt), std::move(moved));
}

UIBuild UIBuild::applying(const UIBuildEdit& edit) const {
    UIBuild layout = *this;
    if (edit.removeWidgets) removeWidgets(layout, *edit.removeWidgets);
    if (edit.addWidgets) addWidgets(layout, *edit.addWidgets);
    if (edit.updateWidgets && !edit.updateWidgets->empty()) {
        // One updater serves all entries, so a later one sees earlier renames. If "a" is to become
        // "b" and "b" to become "c", the first is refused, because "b" is still taken when "a"
        // comes up.
        WidgetUpdater updater(layout);
        // std::map walks its ids in ascending order.
        for (const auto& [id, fields] : *edit.updateWidgets) {
            const JSONObject* object = fields.asObject();
            if (!object) throw UIBuildError("updateWidgets[" + id + "] must be an object of fields");
            std::map<std::string, JSONValue> changes;
            for (const JSONMember& m : *object) changes.emplace(m.key, m.value);
            updater.update(id, changes);
        }
    }
    if (edit.moveWidgets)
        for (const UIBuildMove& move : *edit.moveWidgets) layout.move(move.id, move.parent, move.index);
    if (edit.bindings && !edit.bindings->empty()) {
        // The keys are views into the widgets' ids, which stay valid because the loop writes
        // nothing but `bind`. emplace keeps the first widget when an id is repeated.
        std::unordered_map<std::string_view, std::size_t> firstByID;
        for (std::size_t i = 0; i < layout.widgets.size(); ++i) firstByID.emplace(layout.widgets[i].id, i);
        for (const auto& [id, key] : *edit.bindings) {
            auto it = firstByID.find(id);
            if (it == firstByID.end()) throw UIBuildError("No widget " + id);
            // A blank key becomes empty and so unbinds the widget.
            layout.widgets[it->second].bind = trimmed(key);
        }
    }
    if (edit.values)
        for (const auto& [key, value] : *edit.values) {
            // Null removes the sample value; an empty string does the same for a colour further
            // down.
            if (value.isNull())
                layout.values.erase(key);
            else
                layout.values[key] = value;
        }
    if (edit.theme) layout.theme = *edit.theme;
    if (edit.colors)
        for (const auto& [name, color] : *edit.colors) {
            if (color.empty())
                layout.colors.erase(name);
            else
                layout.colors[name] = color;
        }
    // Non-finite sizes are taken as the smallest the layout allows.
    if (edit.fontSize) layout.fontSize = *edit.fontSize > 0 && std::isfinite(*edit.fontSize) ? *edit.fontSize : 0;
    if (edit.safeArea) {
        // Zero is kept as a real setting; a negative or non-finite number unsets the field.
        if (*edit.safeArea >= 0 && std::isfinite(*edit.safeArea))
            layout.safeArea = *edit.safeArea;
        else
            layout.safeArea.reset();
    }
    if (edit.size) {
        // NaN fails the comparison and infinity the finite test, so both give 1. A size of 0 by
        // 720 becomes 1 by 720.
        auto atLeastOne = [](float length) { return length > 1 && std::isfinite(length) ? length : 1.0f; };
        layout.size = vec2(atLeastOne(edit.size->x), atLeastOne(edit.size->y));
    }
    if (edit.scaleMode) layout.scaleMode = *edit.scaleMode;
    // An unset transition leaves the slot alone, and one of kind `none` empties it.
    auto setTransition = [](std::optional<UIBuildTransition>& slot, const std::optional<UIBuildTransition>& given) {
        if (!given) return;
        if (given->kind == UIBuildTransitionKind::none)
            slot.reset();
        else
            slot = given;
    };
    setTransition(layout.show, edit.show);
    setTransition(layout.hide, edit.hide);
    if (edit.navigation) {
        // The given list replaces the old one whole, so an empty list clears it. Blank entries are
        // dropped, and the ids are not looked up here.
        layout.navigation.clear();
        for (const std::string& entry : *edit.navigation)
            if (std::string id = trimmed(entry); !id.empty()) layout.navigation.push_back(std::move(id));
    }
    // A blank focus clears it. It is set last, so it wins over what removals or renames did to the
    // focus earlier in the edit.
    if (edit.focus) layout.focus = trimmed(*edit.focus);
    return layout;
}

} // namespace quarn

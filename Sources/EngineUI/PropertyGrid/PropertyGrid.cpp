/*
 * Keeps a column of component sections in step with one entity by pairing each section's flat list
 * of bindings with the field tree that reflection returns. rebuild() makes the headers with empty
 * bodies. refresh() then fills the bodies through buildSection and addRows or, where the shape
 * still matches, walks the tree in the same order with updateFields and only pushes values. Fold
 * state lives in collapsed_ as "component/path" keys, apart from the widgets, so it survives both.
 * Edits still open when their bindings are dropped are gathered by closeOpenEdits and reported
 * once the new widgets are in place.
 */
#include "EngineUI/PropertyGrid/PropertyGrid.h"

#include "EngineScene/Reflection/Reflection.h"
#include "EngineScene/World/World.h"
#include "EngineUI/Fields/FieldLabel.h"
#include "EngineUI/Fields/VectorField.h"

#include <algorithm>

namespace quarn {

namespace {

// An empty name is not a number here, although all_of alone would accept it.
bool gridNameIsDigits(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}
// These tests cover plain ASCII ranges, so they do not depend on the locale and accept a negative
// char, which std::islower does not.
bool gridIsLower(char c) { return c >= 'a' && c <= 'z'; }
bool gridIsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool gridIsDigit(char c) { return c >= '0' && c <= '9'; }

// Decides whether an existing row can still show the field. The child count is the full one, not
// cut to the array limit, so an array growing from 100 to 101 elements fails here and gets a
// header with the new count. A field without a value counts as not null, the same reading addRows
// stores in isNull.
bool gridFieldMatches(const FieldDescriptor& field, const PropertyGrid::Binding& binding) {
    if (field.path != binding.path || field.kind != binding.kind) return false;
    if (int64_t(field.children.size()) != binding.childCount) return false;
    if (!field.value) return !binding.isNull;
    return field.value->isNull() == binding.isNull;
}

} // namespace

PropertyGrid::PropertyGrid(World& world, std::string name)
    : Stack(Axis::vertical, 6, CrossAlignment::stretch, EdgeInsets::zero, std::move(name), {}), world_(&world) {}

// The cast is static because the object is known to be a PropertyGrid. If no shared_ptr owns the
// grid, the result is empty and the header callbacks that lock it do nothing.
std::weak_ptr<PropertyGrid> PropertyGrid::weakGrid() {
    std::shared_ptr<Widget> self = weak_from_this().lock();
    return std::static_pointer_cast<PropertyGrid>(self);
}

// Open edits of the previous entity still end under that entity, because each binding carries its
// own copy and rebuild reads it from there.
void PropertyGrid::setEntity(std::optional<Entity> entity) {
    if (entity == entity_) return;
    entity_ = entity;
    rebuildAndRefresh();
}

// The order matters: rebuild leaves every body empty, and refresh is what adds the rows.
void PropertyGrid::rebuildAndRefresh() {
    rebuild();
    refresh();
}

// No rebuild is needed, since each header's remove handler looks up onRemoveComponent_ when it
// runs and only the button's visibility has to follow.
void PropertyGrid::setOnRemoveComponent(RemoveCallback callback) {
    onRemoveComponent_ = std::move(callback);
    for (const auto& section : sections_) section->header->setShowsRemove(bool(onRemoveComponent_));
}

void PropertyGrid::setComponentIcon(IconCallback callback) {
    componentIcon_ = std::move(callback);
    for (const auto& section : sections_)
        section->header->setIcon(componentIcon_ ? componentIcon_(section->name) : std::nullopt);
}

// Rebuilds because refresh alone would keep the existing editors: a changed callback does not
// alter the shape that gridFieldMatches compares.
void PropertyGrid::setStringChoices(ChoicesCallback callback) {
    stringChoices_ = std::move(callback);
    rebuildAndRefresh();
}

void PropertyGrid::setStringChoiceTitle(ChoiceTitleCallback callback) {
    stringChoiceTitle_ = std::move(callback);
    rebuildAndRefresh();
}

void PropertyGrid::setComponentFilter(FilterCallback callback) {
    componentFilter_ = std::move(callback);
    rebuildAndRefresh();
}

void PropertyGrid::setShowsDerivedComponents(bool shows) {
    showsDerivedComponents_ = shows;
    rebuildAndRefresh();
}

// Reports the sections as last built, which can lag behind the world until the next refresh.
std::vector<std::string> PropertyGrid::componentNames() const {
    std::vector<std::string> names;
    names.reserve(sections_.size());
    for (const auto& section : sections_) names.push_back(section->name);
    return names;
}

// Keeps the order in which the world lists the components. refresh pairs this list with sections_
// by position, so both rebuild and refresh must get it from here.
std::vector<AnyComponent> PropertyGrid::visibleComponents() const {
    if (!entity_) return {};
    std::vector<AnyComponent> all = world_->components(*entity_);
    std::vector<AnyComponent> shown;
    shown.reserve(all.size());
    for (AnyComponent& component : all) {
        if (!component.type().isSerialized && !showsDerivedComponents_) continue;
        if (componentFilter_ && !componentFilter_(component.type().name)) continue;
        shown.push_back(std::move(component));
    }
    return shown;
}

// A set start marks an open edit. The closing report carries the value from before the edit and
// the latest known one, or the starting value twice if there is no current one. Clearing start
// keeps the same edit from being ended again. No callback runs here, so callers can finish
// changing their lists first.
void PropertyGrid::closeOpenEdits(const Bindings& bindings, std::vector<PropertyEdit>& into) {
    for (const auto& binding : bindings) {
        if (!binding->start) continue;
        into.push_back({binding->entity, binding->component, binding->path, *binding->start,
                        binding->current.value_or(*binding->start), PropertyEditPhase::ended});
        binding->start.reset();
    }
}

void PropertyGrid::report(const std::vector<PropertyEdit>& edits) {
    if (edits.empty()) return;
    // Holds the grid for the whole loop, as an owner's callback may release the last other
    // reference to it.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    for (const PropertyEdit& edit : edits) {
        // Copied for each edit, so a callback that replaces onFieldEdit does not destroy the
        // function being run, and the next edit goes to the new one.
        EditCallback callback = onFieldEdit;
        if (callback) callback(edit);
    }
}

void PropertyGrid::rebuild() {
    std::vector<PropertyEdit> dropped;
    // Must come before sections_ is cleared, since the bindings hold the open edits' starting
    // values.
    for (const auto& section : sections_) closeOpenEdits(section->bindings, dropped);
    removeAllChildren();
    sections_.clear();

    if (entity_) {
        const Entity entity = *entity_;
        // The headers belong to the grid and store these closures, so a strong pointer would form
        // a cycle and keep the grid alive.
        const std::weak_ptr<PropertyGrid> weak = weakGrid();
        for (const AnyComponent& component : visibleComponents()) {
            const std::string name = component.type().name;
            auto section = std::make_shared<Section>();
            section->name = name;
            section->header = std::make_shared<GridHeader>(name, true, "header." + name);
            section->body = std::make_shared<Stack>(Axis::vertical, 3, CrossAlignment::stretch,
                                                    EdgeInsets(6, 8, 8, 8), "body." + name,
                                                    std::vector<std::shared_ptr<Widget>>{});
            section->root = std::make_shared<Stack>(
                Axis::vertical, 0, CrossAlignment::stretch, EdgeInsets::zero, "section." + name,
                std::vector<std::shared_ptr<Widget>>{section->header, section->body});
            section->header->setShowsRemove(bool(onRemoveComponent_));
            if (componentIcon_) section->header->setIcon(componentIcon_(name));
            // The empty path gives the section's own key, for instance "Light/", the same one
            // isCollapsed(name, "") looks up.
            const bool isSectionCollapsed = collapsed_.count(name + "/") > 0;
            section->header->setCollapsed(isSectionCollapsed);
            section->body->setHidden(isSectionCollapsed);
            section->header->setOnToggle([weak, name] {
                if (auto grid = weak.lock()) grid->setCollapsed(!grid->isCollapsed(name, ""), name, "");
            });
            section->header->setOnRemove([weak, name, entity] {
                auto grid = weak.lock();
                if (!grid || !grid->onRemoveComponent_) return;
                // A copy stays valid even if the callback installs a different remove callback
                // while it runs.
                RemoveCallback callback = grid->onRemoveComponent_;
                callback(entity, name);
            });
            sections_.push_back(section);
            addChild(section->root);
        }
    }
    // Comes last because a callback may call back into the grid, which by now has its new
    // sections.
    report(dropped);
}

void PropertyGrid::refresh() {
    if (!entity_) return;
    std::vector<AnyComponent> components = visibleComponents();
    // Sections match only if the names agree position by position, so adding, removing or
    // reordering a component leads to a rebuild. Testing same first in the loop keeps the index
    // inside sections_ when the sizes differ.
    bool same = components.size() == sections_.size();
    for (std::size_t i = 0; same && i < components.size(); ++i) same = components[i].type().name == sections_[i]->name;
    if (!same) rebuild();
    // The sections as they are now; an owner's callback may replace them.
    const std::vector<std::shared_ptr<Section>> sections = sections_;
    const Entity entity = *entity_;
    std::vector<PropertyEdit> dropped;
    for (std::size_t i = 0; i < components.size() && i < sections.size(); ++i) {
        Section& section = *sections[i];
        // A folded section is not reflected at all. Its rows are built or updated by the first
        // refresh after it is unfolded.
        if (collapsed_.count(section.name + "/")) continue;
        const std::vector<FieldDescriptor> fields = quarn::fields(components[i]);
        if (section.isBuilt) {
            std::size_t index = 0;
            // Both tests are needed. With three bindings and only two fields left, every field can
            // match, yet index stops at 2 and shows that a row is left over, so the section is
            // built again.
            if (updateFields(fields, section, index) && index == section.bindings.size()) continue;
        }
        buildSection(section, fields, entity, dropped);
    }
    report(dropped);
}

// Walks the fields depth first, parent before children, with the same hidden and array limits as
// addRows; the two must stay in step, because index is all that ties a field to its binding. A
// false result may come after some bindings were already updated, which does no harm since refresh
// then builds the whole section again.
bool PropertyGrid::updateFields(const std::vector<FieldDescriptor>& fields, Section& section, std::size_t& index) {
    for (const FieldDescriptor& field : fields) {
        if (field.hints.hidden) continue;
        if (index >= section.bindings.size()) return false;
        Binding& binding = *section.bindings[index];
        if (!gridFieldMatches(field, binding)) return false;
        ++index;
        // Stored even for a hidden row, so that an edit closed later ends with the latest value.
        // The widget itself is skipped while hidden and catches up on the first refresh after it
        // shows.
        binding.current = field.value;
        if (!binding.row || !binding.row->isHidden()) binding.update(field);
        if (field.kind.kind() == FieldKind::Case::structure) {
            if (!updateFields(field.children, section, index)) return false;
        } else if (field.kind.kind() == FieldKind::Case::array) {
            const std::size_t n = std::min<std::size_t>(field.children.size(), std::size_t(arrayLimit()));
            if (n > 0) {
                const std::vector<FieldDescriptor> first(field.children.begin(), field.children.begin() + n);
                if (!updateFields(first, section, index)) return false;
            }
        }
    }
    return true;
}

// Open edits are collected before the bindings go. isBuilt also covers a component without visible
// fields: its 0 bindings match an index of 0, so later refreshes leave it alone.
void PropertyGrid::buildSection(Section& section, const std::vector<FieldDescriptor>& fields, Entity entity,
                                std::vector<PropertyEdit>& dropped) {
    closeOpenEdits(section.bindings, dropped);
    section.body->removeAllChildren();
    section.bindings.clear();
    section.isBuilt = true;
    addRows(fields, 0, false, {}, section, entity);
}

bool PropertyGrid::anyCollapsed(const std::vector<std::string>& keys) const {
    return std::any_of(keys.begin(), keys.end(), [this](const std::string& key) { return collapsed_.count(key) > 0; });
}

// Adds one binding per visible field, in the order updateFields expects. Both readOnly and
// ancestors are passed down, so a field inside a read-only structure is read-only whatever its own
// hints say.
void PropertyGrid::addRows(const std::vector<FieldDescriptor>& fields, int64_t depth, bool readOnly,
                           const std::vector<std::string>& ancestors, Section& section, Entity entity) {
    for (const FieldDescriptor& field : fields) {
        if (field.hints.hidden) continue;
        auto binding = std::make_shared<Binding>();
        binding->entity = entity;
        binding->component = section.name;
        binding->path = field.path;
        binding->kind = field.kind;
        binding->childCount = int64_t(field.children.size());
        binding->isNull = field.value && field.value->isNull();
        binding->ancestors = ancestors;
        binding->current = field.value;
        const bool rowReadOnly = field.hints.readOnly || readOnly;
        std::string rowTitle = title(field);
        const FieldKind::Case kind = field.kind.kind();
        if (kind == FieldKind::Case::structure || kind == FieldKind::Case::array) {
            const std::string key = section.name + "/" + field.path;
            const int64_t limit = arrayLimit();
            if (kind == FieldKind::Case::array) {
                const int64_t count = int64_t(field.children.size());
                // With a limit of 64, an array of 5 gets " (5)" and one of 100 gets " (100, first
                // 64)".
                rowTitle += count <= limit ? " (" + std::to_string(count) + ")"
                                           : " (" + std::to_string(count) + ", first " + std::to_string(limit) + ")";
            }
            auto header = std::make_shared<GridHeader>(rowTitle, false, "group." + section.name + "." + field.path);
            header->setDepth(depth);
            header->setIndent(indentWidth * float(depth));
            header->setCollapsed(collapsed_.count(key) > 0);
            header->setTooltip(field.hints.tooltip);
            const std::weak_ptr<PropertyGrid> weak = weakGrid();
            const std::string component = section.name, path = field.path;
            header->setOnToggle([weak, component, path] {
                if (auto grid = weak.lock()) grid->setCollapsed(!grid->isCollapsed(component, path), component, path);
            });
            binding->row = header;
            // Only the enclosing groups count here, not the group's own key, so a folded group
            // keeps its header on show.
            header->setHidden(anyCollapsed(ancestors));
            section.body->addChild(header);
            // Added before the recursion, so the group's binding precedes those of its children.
            section.bindings.push_back(binding);
            // A copy, so that the key reaches this group's children but not the siblings that
            // follow.
            std::vector<std::string> inner = ancestors;
            inner.push_back(key);
            // Array elements are always shown read-only, including the fields of structures inside
            // them.
            const bool innerReadOnly = rowReadOnly || kind == FieldKind::Case::array;
            if (kind == FieldKind::Case::array) {
                const std::size_t n = std::min<std::size_t>(field.children.size(), std::size_t(limit));
                if (n > 0) {
                    const std::vector<FieldDescriptor> first(field.children.begin(), field.children.begin() + n);
                    addRows(first, depth + 1, innerReadOnly, inner, section, entity);
                }
            } else {
                addRows(field.children, depth + 1, innerReadOnly, inner, section, entity);
            }
            continue;
        }
        std::shared_ptr<Widget> row = makeRow(field, binding, depth, rowReadOnly);
        row->setHidden(anyCollapsed(ancestors));
        binding->row = row;
        section.body->addChild(row);
        section.bindings.push_back(binding);
    }
}

// Lays out a label and an editor side by side. The caller still has to hide the row if needed and
// store it in the binding.
std::shared_ptr<Widget> PropertyGrid::makeRow(const FieldDescriptor& field, const std::shared_ptr<Binding>& binding,
                                              int64_t depth, bool readOnly) {
    const std::string editorName = binding->component + "." + field.path;
    auto [editor, stretches] = makeEditor(field, binding, editorName, readOnly);
    const std::string rowTitle = title(field);
    auto label = std::make_shared<FieldLabel>(rowTitle, field.hints.tooltip);
    label->setHitTestable(false);
    // The label gives up what the row's inset takes, which keeps the editors in one column. With
    // the defaults, depth 2 gives 140 - 28 = 112; from depth 8 on, where 28 would be left, the
    // floor of 40 applies.
    const float labelPreferred = std::max(labelWidth - indentWidth * float(depth), 40.0f);
    label->modifyStyle([&](LayoutStyle& s) { s.width = labelPreferred; });
    if (stretches) {
        label->modifyStyle([&](LayoutStyle& s) {
            s.shrink = 1;
            // Taking the smaller value keeps the minimum from exceeding the preferred width: a
            // label of 40 gets a minimum of 40, not 56.
            s.minWidth = std::min(labelPreferred, minLabelWidth);
        });
        float editorMin = editor->style().minWidth;
        // A minimum set by the editor itself wins. Otherwise a vector gets room per component, so
        // three fields need 32 * 3 + 4 * 2 = 104.
        if (!(editorMin > 0)) {
            if (auto* vector = dynamic_cast<VectorField*>(editor.get())) {
                const float n = float(vector->fields().size());
                editorMin = 32 * n + 4 * (n - 1);
            } else {
                editorMin = 72;
            }
        }
        editor->modifyStyle([&](LayoutStyle& s) {
            s.width = 0;
            s.grow = 1;
            s.minWidth = editorMin;
        });
    }
    editor->setAccessibilityLabel(rowTitle);
    // Only ever disables; an editor that is not read-only keeps the state makeEditor gave it.
    if (readOnly) editor->setEnabled(false);
    auto row = std::make_shared<Stack>(Axis::horizontal, 6, CrossAlignment::center,
                                       EdgeInsets(0, indentWidth * float(depth), 0, 0), "row." + editorName,
                                       std::vector<std::shared_ptr<Widget>>{label, editor});
    row->modifyStyle([](LayoutStyle& s) { s.minHeight = 24; });
    return row;
}

bool PropertyGrid::isCollapsed(const std::string& component, const std::string& path) const {
    return collapsed_.count(component + "/" + path) > 0;
}

// The key is changed first because anyCollapsed reads collapsed_ further down. It is kept even if
// the component is not shown now, and rebuild applies it when the component appears, also on
// another entity.
void PropertyGrid::setCollapsed(bool collapsed, const std::string& component, const std::string& path) {
    const std::string key = component + "/" + path;
    if (collapsed == (collapsed_.count(key) > 0)) return;
    if (collapsed)
        collapsed_.insert(key);
    else
        collapsed_.erase(key);
    auto found = std::find_if(sections_.begin(), sections_.end(), [&](const auto& s) { return s->name == component; });
    if (found == sections_.end()) return;
    Section& section = **found;
    if (path.empty()) {
        section.header->setCollapsed(collapsed);
        section.body->setHidden(collapsed);
        return;
    }
    for (const auto& binding : section.bindings) {
        // The cast yields null for an ordinary row, so only group headers take the fold state.
        if (binding->path == path)
            if (auto* header = dynamic_cast<GridHeader*>(binding->row.get())) header->setCollapsed(collapsed);
        // Checks all enclosing groups rather than just this one: unfolding an outer group leaves
        // the rows of a still folded inner group hidden.
        if (binding->row && std::find(binding->ancestors.begin(), binding->ancestors.end(), key) != binding->ancestors.end())
            binding->row->setHidden(anyCollapsed(binding->ancestors));
    }
}

// A display name is used exactly as given. Array elements, whose names are digits, come out like
// "[3]".
std::string PropertyGrid::title(const FieldDescriptor& field) {
    if (field.hints.displayName) return *field.hints.displayName;
    const std::string& name = field.name;
    if (gridNameIsDigits(name)) return "[" + name + "]";
    // A lowercase letter followed by two capitals, as in "dBFS", is left alone, because splitting
    // it would give "D BFS".
    if (name.size() >= 3 && gridIsLower(name[0]) && gridIsUpper(name[1]) && gridIsUpper(name[2])) return name;
    std::string out;
    out.reserve(name.size() + 4);
    // A space goes only before a capital that follows a lowercase letter or a digit: "moveSpeed"
    // becomes "Move Speed" and "layer2Mask" becomes "Layer2 Mask", while a run of capitals such as
    // "HTTPPort" stays whole.
    bool previousLowerOrDigit = false;
    for (char c : name) {
        if (gridIsUpper(c) && previousLowerOrDigit) out += ' ';
        // Only the very first character is raised, since out is empty just then.
        out += out.empty() && gridIsLower(c) ? char(c - 'a' + 'A') : c;
        previousLowerOrDigit = gridIsLower(c) || gridIsDigit(c);
    }
    return out;
}

} // namespace quarn

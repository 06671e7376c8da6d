#pragma once
#include "EngineScene/Reflection/FieldDescriptor.h"
#include "EngineScene/World/Component.h"
#include "EngineScene/World/Entity.h"
#include "EngineText/VectorIcon.h"
#include "EngineUI/PropertyGrid/GridHeader.h"
#include "EngineUI/PropertyGrid/PropertyEdit.h"
#include "EngineUI/Stack.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

class World;

/// The components of one entity as a column of collapsible sections, one
/// labelled row per reflected field, nested structures and arrays as groups.
/// Values are read through field reflection, edits are written back into
/// the world (unless the owner turns that off) and reported in the phases
/// began, changed, ended. `refresh()` pushes values into the existing rows
/// and rebuilds only what changed in structure. Main thread only; always
/// held by `std::shared_ptr`, since the editors reach it weakly.
class PropertyGrid : public Stack {
public:
    struct Binding;

    /// One shown component.
    struct Section {
        std::string name;
        std::shared_ptr<Stack> root;
        std::shared_ptr<GridHeader> header;
        std::shared_ptr<Stack> body;
        std::vector<std::shared_ptr<Binding>> bindings;
        bool isBuilt = false;
    };

    /// The link between one reflected field and the row or group header
    /// that shows it.
    struct Binding {
        Entity entity;
        std::string component;
        std::string path;
        FieldKind kind = FieldKind::simple(FieldKind::Case::unknown);
        int64_t childCount = 0;
        bool isNull = false;
        /// Collapse keys of the enclosing groups, outermost first.
        std::vector<std::string> ancestors;
        std::shared_ptr<Widget> row;
        std::optional<FieldValue> current;
        /// Set while an edit is open.
        std::optional<FieldValue> start;
        std::function<void(const FieldDescriptor&)> update = [](const FieldDescriptor&) {};
    };

    /// The values behind a choice editor.
    struct ChoiceValues {
        std::vector<std::string> values;
    };

    using EditCallback = std::function<void(const PropertyEdit&)>;
    using EditErrorCallback = std::function<void(const PropertyEdit&, std::exception_ptr)>;
    using RemoveCallback = std::function<void(Entity, const std::string&)>;
    using EntityNameCallback = std::function<std::optional<std::string>(Entity)>;
    using IconCallback = std::function<std::optional<VectorIcon>(const std::string&)>;
    using ChoicesCallback = std::function<std::optional<std::vector<std::string>>(const std::string&, const std::string&)>;
    using ChoiceTitleCallback = std::function<std::string(const std::string&, const std::string&, const std::string&)>;
    using FilterCallback = std::function<bool(const std::string&)>;

    /// The world must outlive the grid.
    PropertyGrid(World& world, std::string name);
    std::string_view className() const override { return "PropertyGrid"; }

    World& world() const { return *world_; }
    const std::optional<Entity>& entity() const { return entity_; }
    /// A different value rebuilds and refreshes.
    void setEntity(std::optional<Entity> entity);

    EditCallback onFieldEdit;
    bool appliesEditsToWorld = true;
    EditErrorCallback onEditError;
    EntityNameCallback entityName;
    bool usesSlidersForRanges = false;
    float labelWidth = 140;
    float minLabelWidth = 56;
    float indentWidth = 14;
    /// Below 0 counts as 0.
    int64_t maxArrayElements = 64;

    const RemoveCallback& onRemoveComponent() const { return onRemoveComponent_; }
    /// Shows or hides the remove button of every component header.
    void setOnRemoveComponent(RemoveCallback callback);
    const IconCallback& componentIcon() const { return componentIcon_; }
    /// Asks every header for its icon again.
    void setComponentIcon(IconCallback callback);
    const ChoicesCallback& stringChoices() const { return stringChoices_; }
    void setStringChoices(ChoicesCallback callback);
    const ChoiceTitleCallback& stringChoiceTitle() const { return stringChoiceTitle_; }
    void setStringChoiceTitle(ChoiceTitleCallback callback);
    const FilterCallback& componentFilter() const { return componentFilter_; }
    void setComponentFilter(FilterCallback callback);
    bool showsDerivedComponents() const { return showsDerivedComponents_; }
    void setShowsDerivedComponents(bool shows);

    const std::vector<std::shared_ptr<Section>>& sections() const { return sections_; }
    const std::set<std::string>& collapsed() const { return collapsed_; }
    std::vector<std::string> componentNames() const;

    std::vector<AnyComponent> visibleComponents() const;
    void rebuild();
    void refresh();
    bool isCollapsed(const std::string& component, const std::string& path) const;
    void setCollapsed(bool collapsed, const std::string& component, const std::string& path);

    /// The title of a field's row.
    static std::string title(const FieldDescriptor& field);

    // Editors and the edit protocol.
    std::pair<std::shared_ptr<Widget>, bool> makeEditor(const FieldDescriptor& field,
                                                        const std::shared_ptr<Binding>& binding,
                                                        const std::string& name, bool readOnly);
    std::shared_ptr<Widget> numberEditor(const FieldDescriptor& field, const std::shared_ptr<Binding>& binding,
                                         const std::string& name);
    std::shared_ptr<Widget> colorEditor(const FieldDescriptor& field, const std::shared_ptr<Binding>& binding,
                                        const std::string& name);
    void beginEdit(Binding& binding);
    void changeEdit(Binding& binding, const FieldValue& value);
    void endEdit(Binding& binding, const FieldValue& value);
    /// Began, changed and ended at once, when the value differs.
    void applyOneStep(Binding& binding, const FieldValue& value);
    std::string entityText(Entity entity) const;
    static std::optional<std::vector<double>> components(const FieldValue& value);
    static FieldValue vectorValue(const std::vector<double>& numbers, FieldKind::Case kind);
    /// A number as an int or float field's value. An integer rounds halves
    /// away from zero, clamped to the 64-bit range first; a number that is
    /// not finite has no value.
    static std::optional<FieldValue> numberValue(double number, bool isInteger);

private:
    using Bindings = std::vector<std::shared_ptr<Binding>>;

    int64_t arrayLimit() const { return maxArrayElements < 0 ? 0 : maxArrayElements; }
    bool updateFields(const std::vector<FieldDescriptor>& fields, Section& section, std::size_t& index);
    void buildSection(Section& section, const std::vector<FieldDescriptor>& fields, Entity entity,
                      std::vector<PropertyEdit>& dropped);
    void addRows(const std::vector<FieldDescriptor>& fields, int64_t depth, bool readOnly,
                 const std::vector<std::string>& ancestors, Section& section, Entity entity);
    std::shared_ptr<Widget> makeRow(const FieldDescriptor& field, const std::shared_ptr<Binding>& binding,
                                    int64_t depth, bool readOnly);
    bool anyCollapsed(const std::vector<std::string>& keys) const;
    /// Closes the open edits of bindings about to be dropped.
    static void closeOpenEdits(const Bindings& bindings, std::vector<PropertyEdit>& into);
    void report(const std::vector<PropertyEdit>& edits);
    void rebuildAndRefresh();
    std::weak_ptr<PropertyGrid> weakGrid();

    World* world_;
    std::optional<Entity> entity_;
    RemoveCallback onRemoveComponent_;
    IconCallback componentIcon_;
    ChoicesCallback stringChoices_;
    ChoiceTitleCallback stringChoiceTitle_;
    FilterCallback componentFilter_;
    bool showsDerivedComponents_ = false;
    std::vector<std::shared_ptr<Section>> sections_;
    std::set<std::string> collapsed_;
};

} // namespace quarn

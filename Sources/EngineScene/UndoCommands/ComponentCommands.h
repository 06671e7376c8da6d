#pragma once
#include "EngineScene/Reflection/FieldDescriptor.h"
#include "EngineScene/UndoCommands/CommandTarget.h"
#include "EngineScene/UndoCommands/HeldComponent.h"
#include "EngineScene/UndoStack/UndoCommand.h"
#include "EngineScene/UndoStack/UndoError.h"
#include "EngineScene/World/Component.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/EntityID.h"
#include "EngineScene/World/World.h"

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace quarn {

// A label of none gives the command's default label.

/// Adds a component, or replaces the entity's component of the same name;
/// undo puts back what was there (typed or raw) or removes it.
class AddComponentCommand final : public UndoCommandOf<AddComponentCommand> {
public:
    AddComponentCommand(EntityID id, AnyComponent component, std::optional<std::string> label);
    AddComponentCommand(Entity entity, AnyComponent component, World& world, std::optional<std::string> label);
    /// A value of its own type, held without an allocation when small.
    template <Component C>
        requires(!std::is_same_v<C, AnyComponent>)
    AddComponentCommand(EntityID id, C component, std::optional<std::string> label)
        : AddComponentCommand(id, HeldComponent(std::move(component)), std::move(label)) {}

    const EntityID& id() const { return id_; }
    const std::string& componentName() const { return added_.name(); }
    /// A copy of the added value; none while detached.
    std::optional<AnyComponent> component() const { return added_.value(); }

    void perform(World& world) override;
    void revert(World& world) override;
    void detachComponents(const ComponentNameSet& names) override;
    int64_t resolveDetachedComponents(const ComponentDefaults& defaults) override;

protected:
    /// "Add <component name>".
    std::string defaultLabel() const override { return "Add " + componentName(); }

private:
    AddComponentCommand(EntityID id, HeldComponent&& added, std::optional<std::string> label);

    EntityID id_;
    HeldComponent added_;
    std::optional<HeldComponent> replaced_;
};

/// Removes a component, typed or held raw; undo puts it back as it was.
class RemoveComponentCommand final : public UndoCommandOf<RemoveComponentCommand> {
public:
    RemoveComponentCommand(EntityID id, const ComponentType& type, std::optional<std::string> label);
    RemoveComponentCommand(Entity entity, const ComponentType& type, World& world, std::optional<std::string> label);

    const EntityID& id() const { return id_; }
    const std::string& componentName() const { return componentName_; }

    /// Throws `UndoError::componentNotFound` when the entity lacks it.
    void perform(World& world) override;
    /// Does nothing (and needs no entity) before the first perform.
    void revert(World& world) override;
    void detachComponents(const ComponentNameSet& names) override;
    int64_t resolveDetachedComponents(const ComponentDefaults& defaults) override;

protected:
    /// "Remove <component name>".
    std::string defaultLabel() const override { return "Remove " + componentName_; }

private:
    EntityID id_;
    std::string componentName_;
    std::optional<HeldComponent> removed_;
};

/// Writes a whole component value; undo writes the old one. Repeated edits of
/// one entity's component inside a group merge into one.
class SetComponentCommand final : public UndoCommandOf<SetComponentCommand> {
public:
    SetComponentCommand(EntityID id, AnyComponent oldValue, AnyComponent newValue, std::optional<std::string> label);
    /// Values of their own type, held without an allocation when small.
    template <Component C>
        requires(!std::is_same_v<C, AnyComponent>)
    SetComponentCommand(EntityID id, C oldValue, C newValue, std::optional<std::string> label)
        : id_(id), old_(std::move(oldValue)), new_(std::move(newValue)) {
        if (label) setLabel(std::move(*label));
    }
    /// The old value is the entity's `C`; throws `UndoError::componentNotFound`
    /// when it has none.
    template <Component C>
        requires(!std::is_same_v<C, AnyComponent>)
    SetComponentCommand(Entity entity, C newValue, World& world, std::optional<std::string> label)
        : SetComponentCommand(oldOf<C>(entity, world), std::move(newValue), std::move(label)) {}

    const EntityID& id() const { return id_; }
    const std::string& componentName() const { return new_.name(); }
    /// Copies of the values; none while detached.
    std::optional<AnyComponent> oldComponent() const { return old_.value(); }
    std::optional<AnyComponent> newComponent() const { return new_.value(); }

    void perform(World& world) override;
    void revert(World& world) override;
    /// Takes the new value of a following edit of the same entity and component.
    bool merge(const UndoCommand& other) override;
    bool absorb(UndoCommand&& other) override;
    void detachComponents(const ComponentNameSet& names) override;
    int64_t resolveDetachedComponents(const ComponentDefaults& defaults) override;

protected:
    /// "Edit <component name>".
    std::string defaultLabel() const override { return "Edit " + componentName(); }

private:
    template <Component C> static std::pair<EntityID, C> oldOf(Entity entity, World& world) {
        EntityID id = commandTargetID(world, entity);
        std::optional<C> old = world.get<C>(entity);
        if (!old) throw UndoError::componentNotFound(std::string(componentType<C>().name));
        return {id, std::move(*old)};
    }
    template <Component C>
    SetComponentCommand(std::pair<EntityID, C> old, C newValue, std::optional<std::string> label)
        : SetComponentCommand(old.first, std::move(old.second), std::move(newValue), std::move(label)) {}
    const SetComponentCommand* sameTarget(const UndoCommand& other) const;

    EntityID id_;
    HeldComponent old_;
    HeldComponent new_;
};

/// Writes one reflected field of a component by dotted path; undo writes the
/// old value. Repeated edits of one field inside a group merge into one.
class SetFieldCommand final : public UndoCommandOf<SetFieldCommand> {
public:
    SetFieldCommand(EntityID id, std::string component, std::string path, FieldValue oldValue, FieldValue newValue,
                    std::optional<std::string> label);
    /// Reads the old value; throws `SceneError::noSuchComponent` and
    /// `SceneError::noSuchField`. A field without a value of its own (a
    /// structure, a list) is recorded whole, as the component writes it (or
    /// as absent when it writes none), and undo puts exactly that back.
    SetFieldCommand(Entity entity, std::string component, std::string path, FieldValue newValue, World& world,
                    std::optional<std::string> label);

    const EntityID& id() const { return id_; }
    const std::string& component() const { return component_; }
    const std::string& path() const { return path_; }
    /// Null when the old field had no value of its own (see `oldField`).
    const FieldValue& oldValue() const { return oldValue_; }
    const FieldValue& newValue() const { return newValue_; }
    /// The old field recorded whole: present when it had no value of its
    /// own, holding its JSON, or none when the component wrote no such key.
    const std::optional<std::optional<JSONValue>>& oldField() const { return oldField_; }

    /// A component held only raw is not found; a failed write changes nothing.
    void perform(World& world) override { write(world, newValue_); }
    void revert(World& world) override;
    bool merge(const UndoCommand& other) override;

protected:
    /// "Edit <path>".
    std::string defaultLabel() const override { return "Edit " + path_; }

private:
    void write(World& world, const FieldValue& value) const;
    /// The element of a JSON array at a decimal segment, or null.
    static const JSONValue* arrayElement(const JSONValue& array, const std::string& segment);

    EntityID id_;
    std::string component_;
    std::string path_;
    FieldValue oldValue_;
    FieldValue newValue_;
    std::optional<std::optional<JSONValue>> oldField_;
};

/// Any edit given as two main-thread closures.
class ClosureCommand final : public UndoCommandOf<ClosureCommand> {
public:
    ClosureCommand(std::string label, std::function<void(World&)> perform, std::function<void(World&)> revert)
        : UndoCommandOf(std::move(label)), doIt_(std::move(perform)), undoIt_(std::move(revert)) {}

    void perform(World& world) override;
    void revert(World& world) override;

private:
    std::function<void(World&)> doIt_;
    std::function<void(World&)> undoIt_;
};

} // namespace quarn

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

namespace quarn {

// A label of none gives the command's default label.

/// Adds a component, or replaces the entity's component of the same name;
/// undo puts back what was there (typed or raw) or removes it.
class AddComponentCommand final : public UndoCommandOf<AddComponentCommand> {
public:
    AddComponentCommand(EntityID id, AnyComponent component, std::optional<std::string> label);
    AddComponentCommand(Entity entity, AnyComponent component, World& world, std::optional<std::string> label);

    const EntityID& id() const { return id_; }
    const std::string& componentName() const { return added_.name(); }
    /// The added value; null while detached.
    const AnyComponent* component() const { return added_.value(); }

    void perform(World& world) override;
    void revert(World& world) override;
    void detachComponents(const ComponentNameSet& names) override;
    int64_t resolveDetachedComponents(const ComponentDefaults& defaults) override;

private:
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
    /// The old value is the entity's `C`; throws `UndoError::componentNotFound`
    /// when it has none.
    template <Component C>
        requires(!std::is_same_v<C, AnyComponent>)
    SetComponentCommand(Entity entity, C newValue, World& world, std::optional<std::string> label)
        : SetComponentCommand(oldOf<C>(entity, world), std::move(newValue), std::move(label)) {}

    const EntityID& id() const { return id_; }
    const std::string& componentName() const { return componentName_; }
    /// Null while detached.
    const AnyComponent* oldComponent() const { return old_.value(); }
    const AnyComponent* newComponent() const { return new_.value(); }

    void perform(World& world) override;
    void revert(World& world) override;
    /// Takes the new value of a following edit of the same entity and component.
    bool merge(const UndoCommand& other) override;
    void detachComponents(const ComponentNameSet& names) override;
    int64_t resolveDetachedComponents(const ComponentDefaults& defaults) override;

private:
    template <Component C> static std::pair<EntityID, AnyComponent> oldOf(Entity entity, World& world) {
        EntityID id = commandTargetID(world, entity);
        std::optional<C> old = world.get<C>(entity);
        if (!old) throw UndoError::componentNotFound(std::string(componentType<C>().name));
        return {id, AnyComponent(std::move(*old))};
    }
    SetComponentCommand(std::pair<EntityID, AnyComponent> old, AnyComponent newValue, std::optional<std::string> label)
        : SetComponentCommand(old.first, std::move(old.second), std::move(newValue), std::move(label)) {}

    EntityID id_;
    std::string componentName_;
    HeldComponent old_;
    HeldComponent new_;
};

/// Writes one reflected field of a component by dotted path; undo writes the
/// old value. Repeated edits of one field inside a group merge into one.
class SetFieldCommand final : public UndoCommandOf<SetFieldCommand> {
public:
    SetFieldCommand(EntityID id, std::string component, std::string path, FieldValue oldValue, FieldValue newValue,
                    std::optional<std::string> label);
    /// Reads the old value (null when the field has none); throws
    /// `SceneError::noSuchComponent` and `SceneError::noSuchField`.
    SetFieldCommand(Entity entity, std::string component, std::string path, FieldValue newValue, World& world,
                    std::optional<std::string> label);

    const EntityID& id() const { return id_; }
    const std::string& component() const { return component_; }
    const std::string& path() const { return path_; }
    const FieldValue& oldValue() const { return oldValue_; }
    const FieldValue& newValue() const { return newValue_; }

    /// A component held only raw is not found; a failed write changes nothing.
    void perform(World& world) override { write(world, newValue_); }
    void revert(World& world) override { write(world, oldValue_); }
    bool merge(const UndoCommand& other) override;

private:
    void write(World& world, const FieldValue& value) const;

    EntityID id_;
    std::string component_;
    std::string path_;
    FieldValue oldValue_;
    FieldValue newValue_;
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

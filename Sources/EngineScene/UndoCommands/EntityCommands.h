#pragma once
#include "EngineScene/UndoStack/UndoCommand.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/EntityID.h"
#include "EngineScene/World/Transform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

class World;

// Subtrees travel as scene documents (`World::save` and `World::load` with
// `keepUnique`), so undo and redo bring entities back with their IDs.

/// Spawns scene data, every entity of which carries an ID, under a parent or
/// as roots; undo despawns the spawned roots.
class SpawnCommand final : public UndoCommandOf<SpawnCommand> {
public:
    /// The given data; with `regenerateIDs` every entity gets a fresh ID.
    static SpawnCommand subtree(std::string_view data, std::optional<Entity> parent, std::optional<int64_t> index,
                                bool regenerateIDs, World& world, std::string label);
    /// One entity of the components in order, with a `Name` when one is given.
    static SpawnCommand components(const std::vector<AnyComponent>& components, std::optional<std::string> name,
                                   std::optional<Entity> parent, std::optional<int64_t> index, World& world,
                                   std::string label);
    /// Copies of the entities' subtrees with fresh IDs.
    static SpawnCommand duplicating(const std::vector<Entity>& roots, std::optional<Entity> parent,
                                    std::optional<int64_t> index, World& world, std::string label);

    /// The spawned roots, in load order.
    const std::vector<EntityID>& rootIDs() const { return rootIDs_; }

    /// Loads the data; with an index the k-th root goes to sibling index + k.
    void perform(World& world) override;
    /// Checks every root first: a missing one is thrown and nothing despawned.
    void revert(World& world) override;

private:
    SpawnCommand(std::string label, std::string data, std::vector<EntityID> rootIDs, std::optional<EntityID> parent,
                 std::optional<int64_t> index);
    static SpawnCommand normalised(std::string_view data, bool regenerate, std::optional<Entity> parent,
                                   std::optional<int64_t> index, World& world, std::string label);

    std::vector<EntityID> rootIDs_;
    std::string data_;
    std::optional<EntityID> parent_;
    std::optional<int64_t> index_;
    // Set by a perform that could not give a root its stored ID.
    std::optional<EntityID> takenRootID_;
};

/// Despawns an entity with its subtree; the first perform keeps the subtree
/// with its parent and sibling index for undo.
class DespawnCommand final : public UndoCommandOf<DespawnCommand> {
public:
    DespawnCommand(EntityID id, std::string label) : UndoCommandOf(std::move(label)), id_(id) {}
    DespawnCommand(Entity entity, World& world, std::string label);

    const EntityID& id() const { return id_; }

    void perform(World& world) override;
    /// Does nothing before the first perform.
    void revert(World& world) override;

private:
    struct Captured {
        std::string data;
        std::optional<EntityID> parent;
        int64_t index = 0;
    };
    EntityID id_;
    std::optional<Captured> captured_;
};

/// Replaces an entity's subtree with other scene data, whose root must carry
/// the entity's ID (so undo finds it again).
class ReplaceSubtreeCommand final : public UndoCommandOf<ReplaceSubtreeCommand> {
public:
    /// Throws `UndoError::entityNotFound` for a stale entity (all-zero ID) and
    /// for data without a root of the entity's ID; rethrows save and load errors.
    ReplaceSubtreeCommand(Entity entity, std::string_view data, World& world, std::string label);

    const EntityID& id() const { return id_; }

    void perform(World& world) override { replace(world, after_); }
    void revert(World& world) override { replace(world, before_); }

private:
    void replace(World& world, const std::string& data) const;

    EntityID id_;
    std::string before_;
    std::string after_;
    std::optional<EntityID> parent_;
    int64_t index_ = 0;
};

/// Moves an entity under another parent (or to the roots) at a sibling index.
class ReparentCommand final : public UndoCommandOf<ReparentCommand> {
public:
    ReparentCommand(EntityID id, std::optional<EntityID> newParent, std::optional<int64_t> index,
                    bool keepWorldTransform, std::string label)
        : UndoCommandOf(std::move(label)), id_(id), newParent_(newParent), newIndex_(index),
          keepWorldTransform_(keepWorldTransform) {}
    ReparentCommand(Entity entity, std::optional<Entity> newParent, std::optional<int64_t> index,
                    bool keepWorldTransform, World& world, std::string label);

    const EntityID& id() const { return id_; }
    const std::optional<EntityID>& newParent() const { return newParent_; }
    const std::optional<int64_t>& newIndex() const { return newIndex_; }
    bool keepWorldTransform() const { return keepWorldTransform_; }

    /// A refused move (stale entity, cycle) throws `UndoError::invalidReparent`.
    /// A redo that keeps the world transform writes the local transform the
    /// first move produced.
    void perform(World& world) override;
    /// Does nothing before a successful perform.
    void revert(World& world) override;

private:
    struct State {
        std::optional<EntityID> parent;
        int64_t index = 0;
        std::optional<Transform> transform;
    };
    EntityID id_;
    std::optional<EntityID> newParent_;
    std::optional<int64_t> newIndex_;
    bool keepWorldTransform_;
    std::optional<State> before_;
    std::optional<Transform> after_;
};

/// Sets an entity's `Name`; undo removes a `Name` it did not have.
class RenameCommand final : public UndoCommandOf<RenameCommand> {
public:
    RenameCommand(EntityID id, std::optional<std::string> oldName, std::string newName)
        : UndoCommandOf("Rename"), id_(id), oldName_(std::move(oldName)), newName_(std::move(newName)) {}
    RenameCommand(Entity entity, std::string newName, World& world);

    const EntityID& id() const { return id_; }
    const std::optional<std::string>& oldName() const { return oldName_; }
    const std::string& newName() const { return newName_; }

    void perform(World& world) override;
    void revert(World& world) override;
    /// Takes the new name of a following rename of the same entity.
    bool merge(const UndoCommand& other) override;

private:
    EntityID id_;
    std::optional<std::string> oldName_;
    std::string newName_;
};

} // namespace quarn

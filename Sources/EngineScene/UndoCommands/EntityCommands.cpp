#include "EngineScene/UndoCommands/EntityCommands.h"
#include "EngineScene/UndoCommands/CommandTarget.h"
#include "EngineScene/UndoStack/UndoError.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <algorithm>

namespace quarn {

EntityID commandTargetID(World& world, Entity entity) {
    if (std::optional<EntityID> id = world.ensureID(entity)) return *id;
    throw UndoError::entityNotFound(EntityID());
}

namespace {

// The parent's ID when the entity has a live parent that already carries
// one; no ID is made for the parent.
std::optional<EntityID> undoRecordedParent(const World& world, Entity entity) {
    std::optional<Entity> parent = world.parent(entity);
    if (!parent || !world.isAlive(*parent)) return std::nullopt;
    return world.id(*parent);
}

int64_t undoRecordedIndex(const World& world, Entity entity) { return world.siblingIndex(entity).value_or(0); }

std::optional<Entity> undoResolveParent(const World& world, const std::optional<EntityID>& parent) {
    if (!parent) return std::nullopt;
    return world.resolve(*parent);
}

// Loads a subtree where it was: under the parent, each root at the index.
std::vector<Entity> undoLoadSubtree(World& world, const std::string& data, std::optional<Entity> under,
                                    int64_t index) {
    std::vector<Entity> roots = world.load(data, under, EntityIDPolicy::keepUnique());
    for (Entity root : roots) world.setParent(root, under, index, false);
    return roots;
}

} // namespace

// ---- SpawnCommand ------------------------------------------------------

SpawnCommand::SpawnCommand(std::string label, std::string data, std::vector<EntityID> rootIDs,
                           std::optional<EntityID> parent, std::optional<int64_t> index)
    : UndoCommandOf(std::move(label)), rootIDs_(std::move(rootIDs)), data_(std::move(data)), parent_(parent),
      index_(index) {}

SpawnCommand SpawnCommand::normalised(std::string_view data, bool regenerate, std::optional<Entity> parent,
                                      std::optional<int64_t> index, World& world, std::string label) {
    // A scratch load gives every entity an ID: its stored one or a fresh one.
    World scratch;
    scratch.setAssignsEntityIDs(true);
    std::vector<Entity> roots =
        scratch.load(data, std::nullopt, regenerate ? EntityIDPolicy::regenerate() : EntityIDPolicy::keepUnique());
    std::string saved = scratch.save();
    std::vector<EntityID> rootIDs;
    for (Entity root : roots)
        if (std::optional<EntityID> id = scratch.id(root)) rootIDs.push_back(*id);
    std::optional<EntityID> parentID;
    if (parent) parentID = commandTargetID(world, *parent);
    return SpawnCommand(std::move(label), std::move(saved), std::move(rootIDs), parentID, index);
}

SpawnCommand SpawnCommand::subtree(std::string_view data, std::optional<Entity> parent, std::optional<int64_t> index,
                                   bool regenerateIDs, World& world, std::string label) {
    return normalised(data, regenerateIDs, parent, index, world, std::move(label));
}

SpawnCommand SpawnCommand::components(const std::vector<AnyComponent>& components, std::optional<std::string> name,
                                      std::optional<Entity> parent, std::optional<int64_t> index, World& world,
                                      std::string label) {
    World scratch;
    Entity e = scratch.spawnEntity();
    for (const AnyComponent& component : components) scratch.add(component, e);
    if (name) scratch.add(Name(std::move(*name)), e);
    return normalised(scratch.save(), false, parent, index, world, std::move(label));
}

SpawnCommand SpawnCommand::duplicating(const std::vector<Entity>& roots, std::optional<Entity> parent,
                                       std::optional<int64_t> index, World& world, std::string label) {
    return normalised(world.save(roots), true, parent, index, world, std::move(label));
}

void SpawnCommand::perform(World& world) {
    std::optional<Entity> under = undoResolveParent(world, parent_);
    std::vector<Entity> roots = world.load(data_, under, EntityIDPolicy::keepUnique());
    // A root whose ID another entity carried came in under a fresh one; undo
    // must then not take that other entity for it.
    takenRootID_.reset();
    for (size_t k = 0; k < roots.size() && k < rootIDs_.size() && !takenRootID_; ++k)
        if (world.id(roots[k]) != rootIDs_[k]) takenRootID_ = rootIDs_[k];
    if (!index_) return;
    for (size_t k = 0; k < roots.size(); ++k) world.setParent(roots[k], under, *index_ + int64_t(k), false);
}

void SpawnCommand::revert(World& world) {
    if (takenRootID_) throw UndoError::entityNotFound(*takenRootID_);
    std::vector<Entity> roots;
    roots.reserve(rootIDs_.size());
    for (const EntityID& id : rootIDs_) roots.push_back(world.resolve(id));
    for (Entity root : roots) world.despawn(root);
}

// ---- DespawnCommand ----------------------------------------------------

DespawnCommand::DespawnCommand(Entity entity, World& world, std::string label)
    : UndoCommandOf(std::move(label)), id_(commandTargetID(world, entity)) {}

void DespawnCommand::perform(World& world) {
    Entity e = world.resolve(id_);
    if (!captured_) {
        world.ensureIDs(e);
        std::string data = world.save(std::vector<Entity>{e});
        captured_ = Captured{std::move(data), undoRecordedParent(world, e), undoRecordedIndex(world, e)};
    }
    world.despawn(e);
}

void DespawnCommand::revert(World& world) {
    if (!captured_) return;
    undoLoadSubtree(world, captured_->data, undoResolveParent(world, captured_->parent), captured_->index);
}

// ---- ReplaceSubtreeCommand ---------------------------------------------

ReplaceSubtreeCommand::ReplaceSubtreeCommand(Entity entity, std::string_view data, World& world, std::string label)
    : UndoCommandOf(std::move(label)), id_(commandTargetID(world, entity)), after_(data) {
    // Read into a scratch world first: data that does not load is refused
    // before the subtree goes, and one without the root's ID could never be
    // found again by undo.
    World scratch;
    std::vector<Entity> roots = scratch.load(after_, std::nullopt, EntityIDPolicy::keepUnique());
    if (std::none_of(roots.begin(), roots.end(), [&](Entity root) { return scratch.id(root) == id_; }))
        throw UndoError::entityNotFound(id_);
    world.ensureIDs(entity);
    before_ = world.save(std::vector<Entity>{entity});
    parent_ = undoRecordedParent(world, entity);
    index_ = undoRecordedIndex(world, entity);
}

void ReplaceSubtreeCommand::replace(World& world, const std::string& data) const {
    Entity e = world.resolve(id_);
    std::optional<Entity> under = undoResolveParent(world, parent_);
    world.despawn(e);
    undoLoadSubtree(world, data, under, index_);
}

// ---- ReparentCommand ---------------------------------------------------

ReparentCommand::ReparentCommand(Entity entity, std::optional<Entity> newParent, std::optional<int64_t> index,
                                 bool keepWorldTransform, World& world, std::string label)
    : UndoCommandOf(std::move(label)), id_(commandTargetID(world, entity)), newIndex_(index),
      keepWorldTransform_(keepWorldTransform) {
    if (newParent) newParent_ = commandTargetID(world, *newParent);
}

void ReparentCommand::perform(World& world) {
    Entity e = world.resolve(id_);
    std::optional<Entity> parent = undoResolveParent(world, newParent_);
    State state{undoRecordedParent(world, e), undoRecordedIndex(world, e), world.get<Transform>(e)};
    if (!keepWorldTransform_) {
        if (!world.setParent(e, parent, newIndex_, false)) throw UndoError::invalidReparent();
    } else if (!after_) {
        if (!world.setParent(e, parent, newIndex_, true)) throw UndoError::invalidReparent();
        after_ = world.get<Transform>(e);
    } else {
        if (!world.setParent(e, parent, newIndex_, false)) throw UndoError::invalidReparent();
        world.add(*after_, e);
    }
    before_ = std::move(state);
}

void ReparentCommand::revert(World& world) {
    if (!before_) return;
    Entity e = world.resolve(id_);
    std::optional<Entity> parent = undoResolveParent(world, before_->parent);
    if (!world.setParent(e, parent, before_->index, false)) throw UndoError::invalidReparent();
    if (keepWorldTransform_ && before_->transform) world.add(*before_->transform, e);
}

// ---- RenameCommand -----------------------------------------------------

RenameCommand::RenameCommand(Entity entity, std::string newName, World& world)
    : UndoCommandOf("Rename"), id_(commandTargetID(world, entity)), newName_(std::move(newName)) {
    if (std::optional<Name> name = world.get<Name>(entity)) oldName_ = name->value;
}

void RenameCommand::perform(World& world) { world.add(Name(newName_), world.resolve(id_)); }

void RenameCommand::revert(World& world) {
    Entity e = world.resolve(id_);
    if (oldName_)
        world.add(Name(*oldName_), e);
    else
        world.remove<Name>(e);
}

bool RenameCommand::merge(const UndoCommand& other) {
    const auto* next = dynamic_cast<const RenameCommand*>(&other);
    if (!next || next->id_ != id_) return false;
    newName_ = next->newName_;
    return true;
}

} // namespace quarn

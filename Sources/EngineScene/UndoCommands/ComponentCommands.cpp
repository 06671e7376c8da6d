#include "EngineScene/UndoCommands/ComponentCommands.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/Files/SceneError.h"
#include "EngineScene/Reflection/Reflection.h"

#include <charconv>
#include <vector>

namespace quarn {

namespace {

int64_t undoResolveHeld(std::optional<HeldComponent>& held, const ComponentDefaults& defaults) {
    return held && held->resolve(defaults) ? 1 : 0;
}

} // namespace

// Whole-component edits, the gizmo's, are kept inside their steps, unallocated.
static_assert(AnyUndoCommand::holdsInline<SetComponentCommand>);

// ---- AddComponentCommand -----------------------------------------------

AddComponentCommand::AddComponentCommand(EntityID id, AnyComponent component, std::optional<std::string> label)
    : AddComponentCommand(id, HeldComponent(std::move(component)), std::move(label)) {}

AddComponentCommand::AddComponentCommand(EntityID id, HeldComponent&& added, std::optional<std::string> label)
    : id_(id), added_(std::move(added)) {
    if (label) setLabel(std::move(*label));
}

AddComponentCommand::AddComponentCommand(Entity entity, AnyComponent component, World& world,
                                         std::optional<std::string> label)
    : AddComponentCommand(commandTargetID(world, entity), std::move(component), std::move(label)) {}

void AddComponentCommand::perform(World& world) {
    Entity e = world.resolve(id_);
    replaced_ = world.heldComponent(added_.name(), e);
    added_.add(e, world);
}

void AddComponentCommand::revert(World& world) {
    Entity e = world.resolve(id_);
    if (replaced_)
        replaced_->add(e, world);
    else
        world.removeComponent(added_.name(), e);
}

void AddComponentCommand::detachComponents(const ComponentNameSet& names) {
    added_.detach(names);
    if (replaced_) replaced_->detach(names);
}

int64_t AddComponentCommand::resolveDetachedComponents(const ComponentDefaults& defaults) {
    return (added_.resolve(defaults) ? 1 : 0) + undoResolveHeld(replaced_, defaults);
}

// ---- RemoveComponentCommand --------------------------------------------

RemoveComponentCommand::RemoveComponentCommand(EntityID id, const ComponentType& type,
                                               std::optional<std::string> label)
    : id_(id), componentName_(type.name) {
    if (label) setLabel(std::move(*label));
}

RemoveComponentCommand::RemoveComponentCommand(Entity entity, const ComponentType& type, World& world,
                                               std::optional<std::string> label)
    : RemoveComponentCommand(commandTargetID(world, entity), type, std::move(label)) {}

void RemoveComponentCommand::perform(World& world) {
    Entity e = world.resolve(id_);
    std::optional<HeldComponent> held = world.heldComponent(componentName_, e);
    if (!held) throw UndoError::componentNotFound(componentName_);
    removed_ = std::move(held);
    world.removeComponent(componentName_, e);
}

void RemoveComponentCommand::revert(World& world) {
    if (!removed_) return;
    removed_->add(world.resolve(id_), world);
}

void RemoveComponentCommand::detachComponents(const ComponentNameSet& names) {
    if (removed_) removed_->detach(names);
}

int64_t RemoveComponentCommand::resolveDetachedComponents(const ComponentDefaults& defaults) {
    return undoResolveHeld(removed_, defaults);
}

// ---- SetComponentCommand -----------------------------------------------

SetComponentCommand::SetComponentCommand(EntityID id, AnyComponent oldValue, AnyComponent newValue,
                                         std::optional<std::string> label)
    : id_(id), old_(std::move(oldValue)), new_(std::move(newValue)) {
    if (label) setLabel(std::move(*label));
}

void SetComponentCommand::perform(World& world) { new_.add(world.resolve(id_), world); }

void SetComponentCommand::revert(World& world) { old_.add(world.resolve(id_), world); }

const SetComponentCommand* SetComponentCommand::sameTarget(const UndoCommand& other) const {
    const auto* next = dynamic_cast<const SetComponentCommand*>(&other);
    return next && next->id_ == id_ && next->componentName() == componentName() ? next : nullptr;
}

bool SetComponentCommand::merge(const UndoCommand& other) {
    const SetComponentCommand* next = sameTarget(other);
    if (!next) return false;
    new_ = next->new_;
    return true;
}

bool SetComponentCommand::absorb(UndoCommand&& other) {
    if (!sameTarget(other)) return false;
    new_ = std::move(static_cast<SetComponentCommand&>(other).new_);
    return true;
}

void SetComponentCommand::detachComponents(const ComponentNameSet& names) {
    old_.detach(names);
    new_.detach(names);
}

int64_t SetComponentCommand::resolveDetachedComponents(const ComponentDefaults& defaults) {
    const int64_t old = old_.resolve(defaults) ? 1 : 0;
    return old + (new_.resolve(defaults) ? 1 : 0);
}

// ---- SetFieldCommand ---------------------------------------------------

SetFieldCommand::SetFieldCommand(EntityID id, std::string component, std::string path, FieldValue oldValue,
                                 FieldValue newValue, std::optional<std::string> label)
    : id_(id), component_(std::move(component)), path_(std::move(path)), oldValue_(std::move(oldValue)),
      newValue_(std::move(newValue)) {
    if (label) setLabel(std::move(*label));
}

SetFieldCommand::SetFieldCommand(Entity entity, std::string component, std::string path, FieldValue newValue,
                                 World& world, std::optional<std::string> label)
    : id_(commandTargetID(world, entity)), component_(std::move(component)), path_(std::move(path)),
      newValue_(std::move(newValue)) {
    if (label) setLabel(std::move(*label));
    std::optional<AnyComponent> value = world.component(component_, entity);
    if (!value) throw SceneError::noSuchComponent(component_);
    std::optional<FieldDescriptor> descriptor = field(*value, path_);
    if (!descriptor) throw SceneError::noSuchField(path_);
    oldValue_ = descriptor->value.value_or(FieldValue::null());
    // Null written back would clear a structure or a list: such a field is
    // kept as the component writes it, or as absent.
    if (!descriptor->value) {
        const JSONValue tree = World::encodeComponent(*value);
        const JSONValue* at = &tree;
        for (const std::string& segment : fieldPathSegments(path_)) {
            at = at->isArray() ? arrayElement(*at, segment) : at->member(segment);
            if (!at) break;
        }
        oldField_ = at ? std::optional<JSONValue>(*at) : std::nullopt;
    }
}

const JSONValue* SetFieldCommand::arrayElement(const JSONValue& array, const std::string& segment) {
    std::size_t index = 0;
    auto [end, error] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
    if (error != std::errc() || end != segment.data() + segment.size() || segment.empty()) return nullptr;
    return array.element(index);
}

void SetFieldCommand::revert(World& world) {
    if (!oldField_) {
        write(world, oldValue_);
        return;
    }
    Entity e = world.resolve(id_);
    std::optional<AnyComponent> current = world.component(component_, e);
    if (!current) throw SceneError::noSuchComponent(component_);
    const std::vector<std::string> segments = fieldPathSegments(path_);
    JSONValue tree = World::encodeComponent(*current);
    if (*oldField_) {
        if (!tree.replace(segments, **oldField_)) throw SceneError::noSuchField(path_);
    } else if (std::optional<JSONValue> without = tree.removing(segments)) {
        tree = std::move(*without);
    }
    world.add(World::decodeComponent(current->type(), tree), e);
}

void SetFieldCommand::write(World& world, const FieldValue& value) const {
    Entity e = world.resolve(id_);
    std::optional<AnyComponent> current = world.component(component_, e);
    if (!current) throw SceneError::noSuchComponent(component_);
    setField(*current, path_, value);
    world.add(*current, e);
}

bool SetFieldCommand::merge(const UndoCommand& other) {
    const auto* next = dynamic_cast<const SetFieldCommand*>(&other);
    if (!next || next->id_ != id_ || next->component_ != component_ || next->path_ != path_) return false;
    newValue_ = next->newValue_;
    return true;
}

// ---- ClosureCommand ----------------------------------------------------

void ClosureCommand::perform(World& world) {
    assertMainThread("ClosureCommand::perform");
    doIt_(world);
}

void ClosureCommand::revert(World& world) {
    assertMainThread("ClosureCommand::revert");
    undoIt_(world);
}

} // namespace quarn

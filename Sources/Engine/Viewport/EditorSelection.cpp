/*
 * Keeps the editor's selection as a list of entity ids without duplicates, the last one being the
 * primary. Ids are looked up in a World only when entities are asked for, so an id the world does
 * not find stays selected but yields nothing.
 */
#include "Engine/Viewport/EditorSelection.h"

#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/World.h"

#include <algorithm>

namespace quarn {

EditorSelection::EditorSelection(const std::vector<EntityID>& ids) {
    // Through add, so a repeated id keeps its last place: a, b, a becomes b, a with a as primary.
    for (const EntityID& id : ids) add(id);
}

std::optional<EntityID> EditorSelection::primary() const {
    if (ids_.empty()) return std::nullopt;
    return ids_.back();
}

void EditorSelection::add(const EntityID& id) {
    remove(id);
    ids_.push_back(id);
}

void EditorSelection::remove(const EntityID& id) { std::erase(ids_, id); }

void EditorSelection::toggle(const EntityID& id) {
    if (contains(id))
        remove(id);
    else
        add(id);
}

void EditorSelection::select(const std::optional<EntityID>& id) {
    ids_.clear();
    if (id) ids_.push_back(*id);
}

bool EditorSelection::contains(const EntityID& id) const { return std::find(ids_.begin(), ids_.end(), id) != ids_.end(); }

std::vector<Entity> EditorSelection::entities(const World& world) const {
    assertMainThread("EditorSelection.entities");
    std::vector<Entity> live;
    live.reserve(ids_.size());
    for (const EntityID& id : ids_)
        if (std::optional<Entity> entity = world.entity(id)) live.push_back(*entity);
    return live;
}

// Looks up the last id alone, with no fallback to an earlier one that is still in the world.
std::optional<Entity> EditorSelection::primaryEntity(const World& world) const {
    assertMainThread("EditorSelection.primaryEntity");
    if (ids_.empty()) return std::nullopt;
    return world.entity(ids_.back());
}

void EditorSelection::click(std::optional<Entity> entity, KeyModifiers modifiers, World& world) {
    assertMainThread("EditorSelection.click");
    std::optional<EntityID> id = entity ? world.ensureID(*entity) : std::nullopt;
    if (!modifiers.contains(KeyModifiers::shift)) {
        select(id);
        return;
    }
    // A shift-click on empty space changes nothing, while a plain one clears the selection.
    if (id) toggle(*id);
}

} // namespace quarn

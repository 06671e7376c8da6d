#pragma once
#include "EngineCore/Input/Key.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/EntityID.h"

#include <initializer_list>
#include <optional>
#include <vector>

namespace quarn {

class World;

/// What an editor viewport has selected, by stable identifier so the
/// selection survives saving, undo and respawning. In selection order without
/// duplicates; the last one is primary. Identifiers of dead entities stay
/// and are skipped when read against a world.
class EditorSelection {
public:
    EditorSelection() = default;
    /// `add` of each in order, so a duplicate keeps its last position.
    explicit EditorSelection(const std::vector<EntityID>& ids);
    EditorSelection(std::initializer_list<EntityID> ids) : EditorSelection(std::vector<EntityID>(ids)) {}

    const std::vector<EntityID>& ids() const { return ids_; }
    std::optional<EntityID> primary() const;
    bool isEmpty() const { return ids_.empty(); }

    /// Moves an already selected identifier to the end, making it primary.
    void add(const EntityID& id);
    void remove(const EntityID& id);
    void toggle(const EntityID& id);
    /// Exactly that identifier, or nothing.
    void select(const std::optional<EntityID>& id);
    void clear() { ids_.clear(); }
    bool contains(const EntityID& id) const;

    /// The live entities in selection order. Main thread only.
    std::vector<Entity> entities(const World& world) const;
    /// The primary's entity; none when it is gone, with no fallback to an
    /// earlier one. Main thread only.
    std::optional<Entity> primaryEntity(const World& world) const;
    /// A viewport click: without shift the clicked entity alone (or nothing);
    /// with shift the clicked entity toggled, and empty space changes nothing.
    /// A clicked entity without an identifier is given one. Main thread only.
    void click(std::optional<Entity> entity, KeyModifiers modifiers, World& world);

    bool operator==(const EditorSelection&) const = default;

private:
    std::vector<EntityID> ids_;
};

} // namespace quarn

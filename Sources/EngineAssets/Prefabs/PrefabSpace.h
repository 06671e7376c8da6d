#pragma once
#include "EngineAssets/Prefabs/PrefabInstance.h"
#include "EngineCore/Coding.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/EntityID.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quarn {

class World;

/// Translates entity references of one world's component JSON to and from
/// the prefab's local IDs, so that data moves between a template and its
/// instances and survives saving. Normalised JSON writes a handle as
/// {"$prefabEntity": local ID} and an `EntityRef` as {"$prefabRef": local
/// ID}. Built for one operation: the tables are copies, not live views.
/// Main thread only.
class PrefabSpace {
public:
    /// The space of a template world: every entity with an identifier is a
    /// member under its 32 digits.
    static PrefabSpace templateSpace(const World& world);
    /// The space an instance root's component names; a local ID's
    /// identifier is taken from the component whether or not an entity
    /// carries it.
    static PrefabSpace instanceSpace(const World& world, const PrefabInstance& link);
    /// The space of the given entities; those without an identifier are left out.
    static PrefabSpace entitySpace(const World& world, const std::map<std::string, Entity>& entities);

    const World& world() const { return *world_; }
    /// The local ID of the entity carrying `id`, or none outside the space.
    std::optional<std::string> localID(const EntityID& id) const;
    /// The identifier playing the part, or none.
    std::optional<EntityID> entityID(std::string_view local) const;

    /// Handles and "$ref" objects of members as local IDs; a handle to a
    /// dead entity becomes null; everything else stays.
    JSONValue normalized(const JSONValue& value) const;
    /// The reserved objects back as handles and "$ref" objects of this
    /// world; a local ID the space does not know becomes null.
    JSONValue denormalized(const JSONValue& value) const;

    /// An object with exactly one key, "$ref", "$prefabEntity" or "$prefabRef".
    static bool isReference(const JSONValue& value);

private:
    enum class Mode : uint8_t { templateWorld, tables };
    const World* world_;
    Mode mode_;
    std::unordered_map<EntityID, std::string> locals_;
    std::unordered_map<std::string, EntityID> ids_;

    PrefabSpace(const World& world, Mode mode) : world_(&world), mode_(mode) {}
};

/// Any JSON read as it is: reference objects stay objects, and no value
/// becomes an entity handle.
struct PrefabRawJSON {
    JSONValue value;

    /// Tries null, a boolean, a signed integer, a double, a string, an
    /// array, then an object; the object step's error passes on.
    static PrefabRawJSON decode(Decoder& decoder);
    /// The same straight from JSON text, strings kept as written; throws
    /// the parse error.
    static PrefabRawJSON read(std::string_view bytes);
};

} // namespace quarn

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
#include <vector>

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
    // A member: its identifier and where its local ID lies in `names_`.
    struct Member {
        EntityID id;
        std::size_t offset = 0;
        std::size_t length = 0;
    };
    const World* world_;
    Mode mode_;
    // Every local ID back to back, and the members in ascending local ID
    // order (as the tables they are copied from keep them): two
    // allocations however large the space.
    std::string names_;
    std::vector<Member> members_;
    // Positions in `members_` by ascending identifier, the first of equal
    // ones first; sorted when an identifier is first looked up.
    mutable std::vector<std::size_t> byID_;
    mutable bool byIDSorted_ = false;

    PrefabSpace(const World& world, Mode mode) : world_(&world), mode_(mode) {}
    void addMember(const std::string& local, const EntityID& id);
    std::string_view nameOf(const Member& member) const { return {names_.data() + member.offset, member.length}; }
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

#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/EntityID.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// The contexts that travel through one scene save or load, or through the
// network layer's coding of component fields, in the coder's user
// information. `Entity` handles inside components read and write themselves
// by whichever context they find.

namespace quarn {

/// The user-information keys of the three contexts.
namespace CodingUserInfoKey {
/// A `SceneEncodingContext` (shared pointer) during `World::save`.
inline constexpr std::string_view sceneEncoding = "Engine.SceneEncoding";
/// A `SceneDecodingContext` (shared pointer) during `World::load`.
inline constexpr std::string_view sceneDecoding = "Engine.SceneDecoding";
/// An `EntityIDMapping` (shared pointer) supplied by the network layer.
inline constexpr std::string_view netEntities = "Engine.NetEntities";
} // namespace CodingUserInfoKey

/// Translates between handles and stable identities for a coder that
/// writes entity handles as identities (the network layer supplies one).
class EntityIDMapping {
public:
    virtual ~EntityIDMapping() = default;
    /// The identity of the entity, or none.
    virtual std::optional<EntityID> id(Entity entity) const = 0;
    /// The entity carrying the identity.
    virtual Entity entity(const EntityID& id) const = 0;
};

/// The state of one save: each saved entity's record number.
struct SceneEncodingContext {
    std::unordered_map<Entity, int64_t> ids;

    /// The context in `userInfo`, or null.
    static const SceneEncodingContext* find(const CodingUserInfo& userInfo);
};

/// The mapping in `userInfo` under `CodingUserInfoKey::netEntities`, or null.
const EntityIDMapping* findEntityIDMapping(const CodingUserInfo& userInfo);

/// The compaction pass of engine JSON text, shared with AssetJSON: numeric
/// arrays of up to 16 numbers and record-number entity references on one
/// line. Pure; any thread.
namespace SceneCoder {
/// The text `"$entity" : ` that starts a one-line entity reference after "{ ".
inline constexpr std::string_view entityKey = "\"$entity\" : ";
/// What a compacted reference starts with.
inline constexpr std::string_view entityPrefix = "{ \"$entity\" : ";
std::string collapsingNumericArrays(std::string_view prettyText);
} // namespace SceneCoder

} // namespace quarn

#pragma once
#include "EngineScene/Files/SceneCoding.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/EntityID.h"

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <string_view>

namespace quarn {

class World;

/// Translates entity handles inside components to stable identities and
/// back for one pass of encoding or decoding, recording every identity that
/// decoding asked for. Main thread only.
class NetEntityMapping final : public EntityIDMapping {
public:
    explicit NetEntityMapping(std::shared_ptr<World> world);

    std::shared_ptr<World> world;
    /// Every identity `entity(for:)` was asked about, with the live entity
    /// it resolved to or none; a second lookup overwrites the entry.
    mutable std::map<EntityID, std::optional<Entity>> referenced;

    /// The world's `ensureID`: a live entity without an identity gets one.
    /// Not recorded.
    std::optional<EntityID> id(Entity entity) const override;
    /// The live entity carrying the identity, else `Entity::invalid`.
    Entity entity(const EntityID& id) const override;
};

/// The reserved key of an entity's parent link in its replicated component
/// map: 16 bytes, the parent identity's `high` then `low`, little-endian.
namespace NetHierarchy {
inline constexpr std::string_view parentKey = "$parent";

/// The 16-byte parent link of an identity.
std::vector<uint8_t> parentValue(const EntityID& parent);
/// The identity of a parent link; none unless it is exactly 16 bytes.
std::optional<EntityID> parentID(std::span<const uint8_t> value);
/// An entity's replicated component map: every component its `Replicated`
/// lists and has, by `NetComponentCoder` (a listed "$parent" is skipped:
/// the key is reserved), then the parent link when it has a parent with or
/// given an identity. Empty without `Replicated`. Encoding errors pass on.
std::map<std::string, std::vector<uint8_t>> capture(World& world, Entity entity, const NetEntityMapping* mapping);
} // namespace NetHierarchy

} // namespace quarn

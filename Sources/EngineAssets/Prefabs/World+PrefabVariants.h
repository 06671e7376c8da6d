#pragma once
#include "EngineAssets/Prefabs/PrefabInstance.h"
#include "EngineScene/Files/AssetID.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/World/Entity.h"

#include <span>
#include <string_view>

namespace quarn {

class World;
class AssetDatabase;

/// Applies a variant's overrides to a freshly spawned copy of its base's
/// template under `root`, whose entities are named by their identifiers;
/// overrides that no longer fit the base are dropped. Main thread only.
void applyVariantOverrides(World& world, std::span<const PrefabOverride> overrides, Entity root);

/// Writes a new variant file of `base` with the overrides at the asset path
/// through the database and answers the new asset's ID. The encoder's and
/// the database's errors pass on; on an encoding error nothing is written.
/// Main thread only.
AssetID createPrefabVariant(AssetDatabase& database, const AssetReference& base,
                            std::span<const PrefabOverride> overrides, std::string_view path);

} // namespace quarn

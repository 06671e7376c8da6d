#pragma once
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineScene/Files/AssetID.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/EntityIDPolicy.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class World;
class AssetDatabase;

/// The entity and all its descendants in pre-order (parent before its
/// children, siblings in order), walked with an explicit stack; empty for a
/// stale entity.
std::vector<Entity> subtreeOrder(const World& world, Entity entity);

/// A prefab built once into a private world, against which instances are
/// diffed and synced and from which linked instances are spawned. Its
/// entities' local IDs are their identifiers' 32 digits. Never changes once
/// made; shared by whoever holds it. Main thread only.
class PrefabTemplate {
public:
    /// Takes the world, which nothing else may hold or change afterwards.
    /// Throws the error of saving the root's subtree.
    static std::shared_ptr<const PrefabTemplate> make(std::shared_ptr<World> world, Entity root,
                                                      std::set<AssetID> nestedPrefabs = {});

    const World& world() const { return *world_; }
    Entity root() const { return root_; }
    /// `subtreeOrder` of the root when the template was made.
    const std::vector<Entity>& order() const { return order_; }
    /// The root's subtree as scene data (`World::save` of the one root).
    const std::string& data() const { return data_; }
    /// Every other prefab this one was built from: variant bases and nested
    /// instances' prefabs, at every depth.
    const std::set<AssetID>& nestedPrefabs() const { return nestedPrefabs_; }

    /// The entity's identifier as 32 lowercase digits, or none without one.
    std::optional<std::string> localID(Entity entity) const;
    /// The template entity with that identifier, or none.
    std::optional<Entity> entity(std::string_view local) const;

private:
    std::shared_ptr<World> world_;
    Entity root_ = Entity::invalid;
    std::vector<Entity> order_;
    std::string data_;
    std::set<AssetID> nestedPrefabs_;

    PrefabTemplate() = default;
};

/// Finds the prefab a reference names, or none.
using PrefabLookup = std::function<std::optional<PrefabAsset>(const AssetReference&)>;

/// The lookup through a database: the reference's asset, its object of the
/// reference's sub-asset and kind prefab, that object's prefab; any failure
/// on the way gives none. Holds the database; main thread only.
PrefabLookup prefabLookup(AssetDatabase& database);

/// The prefab an asset stands for: its main object, else the sub-asset of
/// its first prefab reference; none when neither is a prefab. The prefab
/// lives in `imported`, which this sets.
const PrefabAsset* assetPrefab(AssetDatabase& database, const AssetID& id,
                               std::shared_ptr<const ImportedAsset>& imported);

/// Builds the prefab into a template: a variant over its base's template
/// (a base already in `chain`, or needed at depth 16 or more, fails as a
/// cycle; a missing one as `missingBase`), scene data, or the node tree;
/// exactly one root, stable IDs where none were brought, no `PrefabInstance`
/// on the root, the variant's overrides applied. Up to depth 7 nested
/// instances are synced to their prefabs' templates (built once per prefab
/// and depth within one build); one whose template fails is logged and
/// keeps its data.
/// Throws `PrefabError` or the error of saving the built world. Main thread
/// only.
std::shared_ptr<const PrefabTemplate> prefabTemplate(const PrefabAsset& prefab, const PrefabLookup& prefabs,
                                                     int64_t depth = 0, const std::vector<AssetReference>& chain = {});

/// A new linked instance of the template under `parent` (a root when none):
/// its data loaded with fresh identifiers (or those `ids` gives), every
/// template entity's local ID mapped to the instance entity in the same
/// pre-order place, and a `PrefabInstance` of `reference` on the new root,
/// which is returned. Throws the load's error with the world unchanged.
/// Main thread only.
Entity instantiatePrefab(World& world, const PrefabTemplate& prefab, const AssetReference& reference,
                         std::optional<Entity> parent = std::nullopt,
                         const EntityIDPolicy& ids = EntityIDPolicy::regenerate());

} // namespace quarn

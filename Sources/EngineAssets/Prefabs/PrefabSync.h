#pragma once
#include "EngineAssets/Prefabs/PrefabInstance.h"
#include "EngineAssets/Prefabs/PrefabTemplate.h"
#include "EngineScene/Files/AssetID.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class World;
class AssetDatabase;

/// Keeps a world's prefab instances in step with their prefabs while the
/// database imports them again: one template per prefab, built again when
/// the prefab or anything it was built from has a new revision, and the
/// instances rebuilt whose template data changed since they were last
/// built. For authoring tools; main thread only.
class PrefabSync {
public:
    void reset();
    /// The prefab's newest template, built again when a revision it was
    /// built from changed; none when the prefab is missing or fails to build
    /// (logged once per failed build).
    std::shared_ptr<const PrefabTemplate> templateFor(const AssetReference& prefab, AssetDatabase& database);
    /// The template the world's instances of the prefab were last built from.
    std::shared_ptr<const PrefabTemplate> builtTemplate(const AssetReference& prefab) const;
    /// Records the template as built when the prefab has no entry yet.
    void didBuild(const AssetReference& prefab, std::shared_ptr<const PrefabTemplate> made);
    /// Rebuilds the instances whose prefab's template data changed since
    /// they were built (every instance with `force`); answers their roots in
    /// rebuild order. A failed rebuild prints one line and the others go on.
    std::vector<Entity> sync(World& world, AssetDatabase& database, bool force = false);
    /// Records every instance's current template as built.
    void markBuilt(World& world, AssetDatabase& database);
    /// The instance's overrides against its built (else current) template.
    std::optional<std::vector<PrefabOverride>> overrides(Entity root, World& world, AssetDatabase& database,
                                                         const std::optional<std::string>& only = std::nullopt);
    /// Stores fresh overrides in every instance whose stored list differs.
    void refreshOverrides(World& world, AssetDatabase& database);

    /// The line `sync` prints when an instance doesn't rebuild, with the
    /// reference and the error escaped.
    static std::string rebuildFailureLine(const AssetReference& prefab, std::string_view description);

    /// How many templates this service has built; for tests and benchmarks.
    int64_t templatesBuilt() const { return templatesBuilt_; }

private:
    struct Current {
        std::map<AssetID, int64_t> revisions;
        std::shared_ptr<const PrefabTemplate> made;
    };
    std::map<AssetReference, std::shared_ptr<const PrefabTemplate>> built_;
    std::map<AssetReference, Current> current_;
    int64_t templatesBuilt_ = 0;
};

} // namespace quarn

/*
 * Builds the timeline, sound and effect lookups as closures, either over a map held in memory or
 * over an asset database. The database closures call `assets` again at each lookup, so they follow
 * a database that is swapped or absent, and report each miss as nullopt. The timeline closure also
 * keeps a read cache behind a shared pointer, so copies of the closure fill and reuse the same
 * entries.
 */
#include "EngineRendering/TimelinePlayer/TimelineAssetSource.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Effects/VFXBuild.h"
#include "EngineAssets/Timeline/TimelineImporter.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/Files/AssetReference.h"

#include <unordered_map>

namespace quarn {

namespace {

std::optional<std::string> referenceOnly(const std::string& key) {
    if (!AssetReference::parse(key)) return std::nullopt;
    return key;
}

/// The timelines one database source has read, by asset and revision.
struct TimelineReadCache {
    // Holds one entry per asset: a newly read revision replaces the older one, so reloads don't
    // make the map grow.
    std::unordered_map<AssetID, VersionedTimeline> entries;
};

} // namespace

// An empty `sound` or `effect` is replaced here, so both can be called without a check; an empty
// `timeline` is stored as it is.
TimelineAssetSource::TimelineAssetSource(
    std::function<std::optional<VersionedTimeline>(const std::string&)> timeline,
    std::function<std::optional<std::string>(const std::string&)> sound,
    std::function<std::optional<TimelineEffect>(const std::string&)> effect)
    : timeline(std::move(timeline)), sound(sound ? std::move(sound) : referenceOnly),
      effect(effect ? std::move(effect) : [](const std::string&) -> std::optional<TimelineEffect> {
          return std::nullopt;
      }) {}

TimelineAssetSource TimelineAssetSource::fixed(std::map<std::string, Timeline, std::less<>> given) {
    std::map<std::string, std::shared_ptr<const Timeline>, std::less<>> timelines;
    // Each timeline is moved out of `given` once; lookups then share these objects instead of
    // copying them.
    for (auto& [key, timeline] : given) timelines.emplace(key, std::make_shared<const Timeline>(std::move(timeline)));
    return TimelineAssetSource([timelines = std::move(timelines)](const std::string& key)
                                   -> std::optional<VersionedTimeline> {
        assertMainThread("TimelineAssetSource.fixed");
        auto found = timelines.find(key);
        if (found == timelines.end()) return std::nullopt;
        return VersionedTimeline{found->second, 0};
    });
}

TimelineAssetSource TimelineAssetSource::database(std::function<std::shared_ptr<AssetDatabase>()> assets) {
    auto cache = std::make_shared<TimelineReadCache>();
    auto readTimeline = [assets, cache](const std::string& key) -> std::optional<VersionedTimeline> {
        std::shared_ptr<AssetDatabase> db = assets ? assets() : nullptr;
        if (!db) return std::nullopt;
        std::optional<AssetID> id = timelineID(*db, key);
        if (!id) return std::nullopt;
        // Loading (or importing) first makes the revision current.
        if (!db->pack()) (void)db->asset(*id);
        // Shifted by one so that a database revision of 0 becomes 1 and stays apart from the 0
        // that means unversioned. A pack stays at 1, so its first successful read is served from
        // then on.
        const int64_t revision = db->pack() ? 1 : db->revision(*id) + 1;
        auto found = cache->entries.find(*id);
        if (found != cache->entries.end() && found->second.revision == revision) return found->second;
        // Qualified because the plain name would find the struct's `timeline` member.
        std::optional<Timeline> read = quarn::timeline(*db, *id);
        // A failed read is not stored, so the next lookup tries again.
        if (!read) return std::nullopt;
        VersionedTimeline entry{std::make_shared<const Timeline>(std::move(*read)), revision};
        cache->entries.insert_or_assign(*id, entry);
        return entry;
    };
    auto sound = [assets](const std::string& key) -> std::optional<std::string> {
        std::shared_ptr<AssetDatabase> db = assets ? assets() : nullptr;
        if (!db) return std::nullopt;
        std::optional<AssetID> id = db->assetIDForTableValue(key);
        if (!id) return std::nullopt;
        // The answer is rebuilt from the id, so different keys that resolve to one asset give the
        // same string.
        return AssetReference(*id).description();
    };
    auto effect = [assets](const std::string& key) -> std::optional<TimelineEffect> {
        std::shared_ptr<AssetDatabase> db = assets ? assets() : nullptr;
        if (!db) return std::nullopt;
        std::optional<AssetID> id = db->assetIDForTableValue(key);
        if (!id) return std::nullopt;
        std::shared_ptr<const ImportedAsset> imported = db->asset(*id);
        if (!imported) return std::nullopt;
        const ImportedObject* object = imported->object(std::nullopt, AssetKind::prefab);
        const PrefabAsset* prefab = object ? object->value.prefab() : nullptr;
        if (!prefab) return std::nullopt;
        // A pack holds the imported prefab only, not the description.
        float duration = 4;
        if (!db->pack())
            if (std::optional<VFXBuild> build = db->vfx(*id)) duration = build->duration;
        // The prefab is copied out, so the result doesn't depend on `imported` staying alive.
        return TimelineEffect{*prefab, duration};
    };
    return TimelineAssetSource(std::move(readTimeline), std::move(sound), std::move(effect));
}

} // namespace quarn

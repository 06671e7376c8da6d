#pragma once
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineAssets/Timeline/Timeline.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quarn {

class AssetDatabase;

/// A timeline with the revision it was read at; 0 is not versioned (never
/// served from a cache). Shared, so that a lookup copies no keys.
struct VersionedTimeline {
    std::shared_ptr<const Timeline> timeline;
    int64_t revision = 0;
};

/// An effect's prefab and how long its spawn lives, in seconds.
struct TimelineEffect {
    PrefabAsset prefab;
    float duration = 4;
};

/// Where timeline players find their timelines, sounds and effects by key.
/// The closures are called on the main thread only.
struct TimelineAssetSource {
    std::function<std::optional<VersionedTimeline>(const std::string&)> timeline;
    /// The clip reference an `AudioEmitter` plays for a sound key.
    std::function<std::optional<std::string>(const std::string&)> sound;
    std::function<std::optional<TimelineEffect>(const std::string&)> effect;

    /// `sound` defaults to the key itself when it parses as an asset
    /// reference, `effect` to none.
    explicit TimelineAssetSource(std::function<std::optional<VersionedTimeline>(const std::string&)> timeline,
                                 std::function<std::optional<std::string>(const std::string&)> sound = {},
                                 std::function<std::optional<TimelineEffect>(const std::string&)> effect = {});

    /// Timelines held in memory, at revision 0.
    static TimelineAssetSource fixed(std::map<std::string, Timeline, std::less<>> timelines);
    /// Through whatever database `assets` answers at each lookup (none: a
    /// miss). Timelines are read once per revision (from a pack: once);
    /// sounds answer "asset:" and the id; effects the asset's prefab and its
    /// description's duration (4 s from a pack, or without a description).
    static TimelineAssetSource database(std::function<std::shared_ptr<AssetDatabase>()> assets);
};

} // namespace quarn

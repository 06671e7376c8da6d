/*
 * Keeps clips in a map by key and hands them out through handles. Registered clips go straight
 * into the map, while asset keys are filled by resolving them against the database, so lookup
 * itself is a plain find. Both writing methods first check that no parallel read is in progress,
 * and both raise the generation when they store.
 */
#include "EngineAssets/Animation/AnimationLibrary.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineCore/Diagnostics/EngineLog.h"

namespace quarn {

void AnimationLibrary::checkWritable(const char* what) const {
    if (isReadInParallel())
        engineFatal(std::string("AnimationLibrary.") + what + " was called while animators read the library in parallel",
                    EngineLog::Category::animation);
}

AnimationClipHandle AnimationLibrary::registerClip(AnimationClip clip, std::string key) {
    checkWritable("registerClip");
    clips_.insert_or_assign(key, std::make_shared<const AnimationClip>(std::move(clip)));
    ++generation_;
    // The key is moved only here, after the map has taken its own copy.
    return AnimationClipHandle(std::move(key));
}

const AnimationClip* AnimationLibrary::clip(const AnimationClipHandle& handle) const {
    auto found = clips_.find(handle.key);
    return found == clips_.end() ? nullptr : found->second.get();
}

std::vector<std::string> AnimationLibrary::keys() const {
    std::vector<std::string> list;
    list.reserve(clips_.size());
    for (const auto& entry : clips_) list.push_back(entry.first);
    return list;
}

std::vector<std::string> AnimationLibrary::resolveAssetClips(std::span<const AnimationClipHandle> handles) {
    checkWritable("resolveAssetClips");
    std::shared_ptr<AssetDatabase> database = assets.lock();
    if (!database) return {};
    std::vector<std::string> unresolved;
    for (const AnimationClipHandle& handle : handles) {
        const std::string& key = handle.key;
        if (!key.starts_with(AssetReference::scheme)) continue;
        std::optional<AssetReference> reference = AssetReference::parse(key);
        if (!reference) {
            unresolved.push_back(key);
            continue;
        }
        auto stored = assetRevisions_.find(key);
        // A clip loaded at revision 3 is kept while the database still reports 3; a report of 4
        // loads it again.
        bool current = stored != assetRevisions_.end() && stored->second >= 1 &&
                       database->revision(reference->asset) == stored->second;
        if (!current) {
            // The clip shares ownership with its imported asset, so a later
            // reload of the asset leaves this copy intact.
            std::shared_ptr<const AnimationClip> loaded = database->animationClip(*reference);
            if (loaded) clips_.insert_or_assign(key, std::move(loaded));
            else clips_.erase(key);
            // Raised even when the load found nothing, since an erased clip also invalidates
            // pointers that holders looked up earlier.
            ++generation_;
            assetRevisions_[key] = database->revision(reference->asset);
        }
        // Checked outside the reload branch, so a key whose failed load is still current is
        // reported again without another load.
        if (!clips_.contains(key)) unresolved.push_back(key);
    }
    return unresolved;
}

} // namespace quarn

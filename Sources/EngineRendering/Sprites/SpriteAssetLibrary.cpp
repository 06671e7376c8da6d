/*
 * Builds sprite atlases from sheet assets and caches each with its clips and its renderer key.
 * Lookups by path first resolve to an asset id, and they all end in load, which compares revisions
 * and rebuilds an entry that has fallen behind. update goes over the cached assets, gives changed
 * sources a chance to be imported again, and reloads those whose revision moved. Both load and
 * update assert the main thread, since they change the shared entries.
 */
#include "EngineRendering/Sprites/SpriteAssetLibrary.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineAssets/Sprites/SpriteSheet.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineGraphics/RenderDevice.h"
#include "EngineRendering/Sprites/SpriteRenderer.h"

namespace quarn {

SpriteAssetLibrary::SpriteAssetLibrary(std::shared_ptr<AssetDatabase> assets, std::shared_ptr<RenderDevice> device,
                                       std::shared_ptr<SpriteRenderer> renderer)
    : assets_(std::move(assets)), device_(std::move(device)), renderer_(std::move(renderer)) {}

// The result points into entries_, so the callers copy what they need from it at once. Null means
// the asset has never loaded; such a failure is not stored, so the next call tries again.
const SpriteAssetLibrary::Entry* SpriteAssetLibrary::load(const AssetID& id) {
    assertMainThread("SpriteAssetLibrary.load");
    auto found = entries_.find(id);
    Entry* existing = found == entries_.end() ? nullptr : &found->second;
    if (existing) {
        // An asset's revision only moves with the database-wide counter, so
        // an unmoved counter spares the per-asset lookup.
        const int64_t now = assets_->revision();
        if (existing->checkedAt == now) return existing;
        if (existing->revision == assets_->revision(id)) {
            // Something else in the database changed. Noting the new counter lets the next call
            // return at the shorter test above.
            existing->checkedAt = now;
            return existing;
        }
    }
    std::optional<SpriteSheet> sheet = assets_->spriteSheet(id);
    // Without a sheet the earlier entry stays in use, or null is returned on a first load.
    if (!sheet) return existing;
    std::shared_ptr<SpriteAtlas> atlas;
    try {
        atlas = std::make_shared<SpriteAtlas>(*device_, *sheet);
    } catch (const std::exception&) {
        // The last good atlas keeps drawing; the old revision makes the next
        // update try again.
        return existing;
    }
    // Filled in only once the atlas exists, so a failed build leaves the stored entry untouched.
    // revision is the asset's own count and checkedAt the database-wide one; the tests above rely
    // on not mixing them.
    Entry entry;
    entry.revision = assets_->revision(id);
    entry.checkedAt = assets_->revision();
    entry.atlas = std::move(atlas);
    entry.clips = SpriteClip::clips(*sheet);
    // An asset without a path is keyed by its id's text. handle returns this same key, so sprites
    // name the atlas exactly as it is registered with the renderer.
    entry.key = assets_->path(id).value_or(id.description());
    Entry& stored = entries_.insert_or_assign(id, std::move(entry)).first->second;
    if (renderer_) renderer_->registerAtlas(stored.atlas, stored.key);
    return &stored;
}

std::optional<AssetID> SpriteAssetLibrary::lookUp(std::string_view path) const {
    return assets_->idForPath(withoutAssetsFolder(path));
}

std::shared_ptr<SpriteAtlas> SpriteAssetLibrary::atlas(const AssetID& id) {
    const Entry* entry = load(id);
    return entry ? entry->atlas : nullptr;
}

std::vector<SpriteClip> SpriteAssetLibrary::clips(const AssetID& id) {
    const Entry* entry = load(id);
    return entry ? entry->clips : std::vector<SpriteClip>{};
}

std::shared_ptr<SpriteAtlas> SpriteAssetLibrary::atlas(std::string_view path) {
    std::optional<AssetID> id = lookUp(path);
    return id ? atlas(*id) : nullptr;
}

std::vector<SpriteClip> SpriteAssetLibrary::clips(std::string_view path) {
    std::optional<AssetID> id = lookUp(path);
    return id ? clips(*id) : std::vector<SpriteClip>{};
}

std::optional<SpriteAtlasHandle> SpriteAssetLibrary::handle(std::string_view path) {
    std::optional<AssetID> id = lookUp(path);
    if (!id) return std::nullopt;
    const Entry* entry = load(*id);
    if (!entry) return std::nullopt;
    return SpriteAtlasHandle(entry->key);
}

std::optional<SpriteAnimator> SpriteAssetLibrary::animator(std::string_view path,
                                                           const std::optional<std::string>& playing) {
    std::vector<SpriteClip> found = clips(path);
    // Covers an unknown path, a sheet that never loaded and a sheet without clips alike.
    if (found.empty()) return std::nullopt;
    return SpriteAnimator(std::move(found), playing);
}

std::vector<AssetID> SpriteAssetLibrary::update() {
    assertMainThread("SpriteAssetLibrary.update");
    std::vector<AssetID> reloaded;
    // The ids are copied out first, so the loop holds no iterator into entries_ while load writes
    // to it.
    std::vector<AssetID> ids;
    ids.reserve(entries_.size());
    for (const auto& [id, entry] : entries_) ids.push_back(id);
    for (const AssetID& id : ids) {
        // Asking imports the asset again when its source changed.
        if (!assets_->isMounted()) {
            try {
                (void)assets_->asset(id);
            } catch (const std::exception&) {
                // A failed import leaves the revision where it was, or moves
                // it; either way the comparison below decides.
            }
        }
        if (entries_.at(id).revision == assets_->revision(id)) continue;
        load(id);
        reloaded.push_back(id);
    }
    return reloaded;
}

} // namespace quarn

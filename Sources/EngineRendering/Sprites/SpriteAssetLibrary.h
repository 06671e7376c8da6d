#pragma once
#include "EngineRendering/Sprites/Sprite.h"
#include "EngineRendering/Sprites/SpriteAnimator.h"
#include "EngineRendering/Sprites/SpriteAtlas.h"
#include "EngineScene/Files/AssetID.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class AssetDatabase;
class RenderDevice;
class SpriteRenderer;

/// Atlases and clips made from the ".sprite" assets of a database, cached
/// per asset, rebuilt when the asset's load revision moves and registered
/// with a renderer under a stable key. Main thread only.
class SpriteAssetLibrary {
public:
    struct Entry {
        int64_t revision = 0;
        /// The database-wide counter when `revision` was last found current.
        int64_t checkedAt = 0;
        std::shared_ptr<SpriteAtlas> atlas;
        std::vector<SpriteClip> clips;
        /// The asset's path, else its identity's 32 hexadecimal digits.
        std::string key;
    };

    SpriteAssetLibrary(std::shared_ptr<AssetDatabase> assets, std::shared_ptr<RenderDevice> device,
                       std::shared_ptr<SpriteRenderer> renderer = nullptr);

    const std::shared_ptr<AssetDatabase>& assets() const { return assets_; }
    const std::shared_ptr<RenderDevice>& device() const { return device_; }
    const std::shared_ptr<SpriteRenderer>& renderer() const { return renderer_; }

    /// The entry for the asset, built or rebuilt when its revision moved; a
    /// rebuild that fails keeps the last good entry. Null for an asset that
    /// is no pixel sprite and was never built.
    const Entry* load(const AssetID& id);

    std::shared_ptr<SpriteAtlas> atlas(const AssetID& id);
    std::vector<SpriteClip> clips(const AssetID& id);
    /// By asset path; one leading "Assets/" is dropped, nothing else trimmed.
    std::shared_ptr<SpriteAtlas> atlas(std::string_view path);
    std::vector<SpriteClip> clips(std::string_view path);
    std::optional<SpriteAtlasHandle> handle(std::string_view path);
    /// An animator with the asset's clips playing `playing` (not checked
    /// against them), else the first; none without clips.
    std::optional<SpriteAnimator> animator(std::string_view path,
                                           const std::optional<std::string>& playing = std::nullopt);

    /// Brings every cached asset up to date, in identity order; the assets
    /// whose revision moved, whether or not their rebuild worked.
    std::vector<AssetID> update();

private:
    std::optional<AssetID> lookUp(std::string_view path) const;

    std::shared_ptr<AssetDatabase> assets_;
    std::shared_ptr<RenderDevice> device_;
    std::shared_ptr<SpriteRenderer> renderer_;
    // Ordered, so `update()` answers the same way on every run.
    std::map<AssetID, Entry> entries_;
};

} // namespace quarn

#pragma once
#include "EngineAssets/Tilemaps/Tilemap.h"
#include "EngineCore/Math/Vector.h"
#include "EngineRendering/Sprites/SpriteAnimator.h"
#include "EngineRendering/Sprites/SpriteAtlas.h"
#include "EngineScene/Files/AssetID.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

class AssetDatabase;
class RenderDevice;
class SpriteBatch;
struct SpriteCamera;

/// The clip "tile" of a tile animation: its frames and rate, "once" and
/// "pingPong" by name and every other mode looping; no events.
SpriteClip clip(const TilemapAnimation& animation);

/// Draws a tilemap as sprite quads into a batch, visiting only the chunks a
/// camera sees. Frame i of the atlas is tile i of the tile set. Main thread only.
class TilemapSpriteDrawer {
public:
    /// Keeps a normalized copy of the map.
    TilemapSpriteDrawer(Tilemap tilemap, std::shared_ptr<SpriteAtlas> atlas);

    /// The tilemap asset at the path, or at that identity, with its tile-set
    /// image as the atlas; null when the asset, its map or its tile set is
    /// missing. Throws the device's errors.
    static std::unique_ptr<TilemapSpriteDrawer> make(AssetDatabase& assets, std::string_view path,
                                                     RenderDevice& device);
    static std::unique_ptr<TilemapSpriteDrawer> make(AssetDatabase& assets, const AssetID& id, RenderDevice& device);

    const Tilemap& tilemap() const { return tilemap_; }
    void setTilemap(Tilemap tilemap);
    /// Changes the map in place; the chunk lists and clips follow.
    template <class Change>
    void modifyTilemap(Change&& change) {
        std::forward<Change>(change)(tilemap_);
        rebuild();
    }
    const SpriteAtlas& atlas() const { return *atlas_; }
    const std::shared_ptr<SpriteAtlas>& sharedAtlas() const { return atlas_; }

    /// World position of the map's bottom-left corner, before parallax.
    vec2 origin{0, 0};
    /// Added to every layer's order.
    float baseOrder = 0;

    /// Cells and non-empty chunks visited by the last draw.
    int64_t lastTileCount() const { return lastTileCount_; }
    int64_t lastChunkCount() const { return lastChunkCount_; }

    /// Adds the quads of the chunks the camera sees (every chunk without
    /// one) with animated tiles at `time`; the cells visited. A camera whose
    /// position, zoom or viewport is not finite sees nothing.
    int64_t draw(SpriteBatch& batch, const SpriteCamera* camera = nullptr, float time = 0);

    /// A layer's chunk lists, chunk by chunk row-major, for inspection.
    const std::vector<std::vector<int32_t>>& chunks(std::size_t layer) const { return chunks_.at(layer); }
    const std::map<int64_t, SpriteClip>& clips() const { return clips_; }

private:
    void rebuild();

    Tilemap tilemap_;
    std::shared_ptr<SpriteAtlas> atlas_;
    int64_t lastTileCount_ = 0;
    int64_t lastChunkCount_ = 0;
    std::vector<std::vector<std::vector<int32_t>>> chunks_;
    std::map<int64_t, SpriteClip> clips_;
    // Per draw: the frame each animated tile shows, by tile index.
    std::vector<int64_t> animatedFrame_;
    std::vector<uint8_t> isAnimated_;
};

} // namespace quarn

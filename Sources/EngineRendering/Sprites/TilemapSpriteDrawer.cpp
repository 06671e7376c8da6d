/*
 * Turns a tilemap into sprite quads for a batch, culling by chunk instead of by cell. rebuild()
 * sorts each layer's occupied cells into chunk lists and makes a clip for each animated tile;
 * draw() works out the range of chunks under the camera layer by layer, swaps animated tiles for
 * their current frame and appends the quads. draw() relies on the lists, clips and lookup arrays
 * matching the map, so a change to the map has to end in rebuild(), as setTilemap() and
 * modifyTilemap() do. The make() functions build the atlas from the map's own tile set.
 */
#include "EngineRendering/Sprites/TilemapSpriteDrawer.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Tilemaps/TilemapImporter.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineGraphics/RenderDevice.h"
#include "EngineRendering/Sprites/SpriteBatch.h"
#include "EngineRendering/Sprites/SpriteRenderer.h"

#include <algorithm>
#include <cmath>

namespace quarn {

SpriteClip clip(const TilemapAnimation& animation) {
    SpriteLoopMode mode = SpriteLoopMode::loop;
    if (animation.mode == "once") mode = SpriteLoopMode::once;
    else if (animation.mode == "pingPong") mode = SpriteLoopMode::pingPong;
    return SpriteClip("tile", animation.frames, animation.fps, mode);
}

TilemapSpriteDrawer::TilemapSpriteDrawer(Tilemap tilemap, std::shared_ptr<SpriteAtlas> atlas)
    : tilemap_(std::move(tilemap)), atlas_(std::move(atlas)) {
    // Done unconditionally here, because rebuild() normalizes only when a layer has the wrong
    // number of cells.
    tilemap_.normalize();
    rebuild();
}

std::unique_ptr<TilemapSpriteDrawer> TilemapSpriteDrawer::make(AssetDatabase& assets, std::string_view path,
                                                               RenderDevice& device) {
    std::optional<AssetID> id = assets.idForPath(TilemapImporter::normalized(path));
    if (!id) return nullptr;
    return make(assets, *id, device);
}

std::unique_ptr<TilemapSpriteDrawer> TilemapSpriteDrawer::make(AssetDatabase& assets, const AssetID& id,
                                                               RenderDevice& device) {
    std::optional<Tilemap> map = assets.tilemap(id);
    if (!map) return nullptr;
    std::optional<TilesetBuild> tileset = assets.tileset(id);
    if (!tileset) return nullptr;
    // Every filter name but "linear" samples nearest.
    const SamplerFilter filter = map->tileset.filter == "linear" ? SamplerFilter::linear : SamplerFilter::nearest;
    // Without a positive setting the tile width stands in, so a 16 pixel tile spans one unit. The
    // clamp keeps the value positive even for a tile width of 0.
    const float pixelsPerUnit =
        map->pixelsPerUnit > 0 ? map->pixelsPerUnit : float(std::clamp<int64_t>(map->tileWidth, 1, 1024));
    auto atlas = std::make_shared<SpriteAtlas>(device, tileset->image, tileset->layout, filter, pixelsPerUnit);
    return std::make_unique<TilemapSpriteDrawer>(std::move(*map), std::move(atlas));
}

void TilemapSpriteDrawer::setTilemap(Tilemap tilemap) {
    tilemap_ = std::move(tilemap);
    rebuild();
}

void TilemapSpriteDrawer::rebuild() {
    const int64_t columns = tilemap_.cols();
    const int64_t rows = tilemap_.rowCount();
    // The chunk lists store plain cell indices, which give the right row and column only if a
    // layer holds exactly columns * rows cells. One mismatch normalizes the whole map, so the
    // search stops there.
    for (const TilemapLayer& layer : tilemap_.layers)
        if (int64_t(layer.data.size()) != columns * rows) {
            tilemap_.normalize();
            break;
        }
    const int64_t side = tilemap_.chunk();
    const TilePoint counts = tilemap_.chunkCounts();
    std::vector<std::vector<std::vector<int32_t>>> chunks;
    chunks.reserve(tilemap_.layers.size());
    for (const TilemapLayer& layer : tilemap_.layers) {
        std::vector<std::vector<int32_t>> lists(std::size_t(counts.x * counts.y));
        for (std::size_t j = 0; j < layer.data.size(); ++j) {
            // A negative cell is empty and enters no list, so draw() never meets one.
            if (layer.data[j] < 0) continue;
            const int64_t row = int64_t(j) / columns, column = int64_t(j) % columns;
            // With 40 columns, a side of 16 and 3 chunks across, cell 700 is row 17, column 20, so
            // chunk row 1, chunk column 1, and goes to list 1 * 3 + 1 = 4.
            lists[std::size_t((row / side) * counts.x + column / side)].push_back(int32_t(j));
        }
        chunks.push_back(std::move(lists));
    }
    chunks_ = std::move(chunks);

    clips_.clear();
    // A later tile with the same index replaces the earlier clip. Animations without frames are
    // left out because draw() dereferences the frame a clip returns without checking it.
    for (const TilemapTile& tile : tilemap_.tileset.tiles)
        if (tile.animation && !tile.animation->frames.empty()) clips_.insert_or_assign(tile.index, clip(*tile.animation));
    // Cells carry 16 bits of tile index: no other key can match one.
    int64_t largest = -1;
    // The arrays reach just to the largest usable index: animated tiles 3 and 12 give 13 entries.
    // With no clips largest stays -1, the arrays are empty and the bounds check in draw() turns
    // every tile away.
    for (const auto& [index, c] : clips_)
        if (index >= 0 && index <= 0xFFFF) largest = std::max(largest, index);
    isAnimated_.assign(std::size_t(largest + 1), 0);
    animatedFrame_.assign(std::size_t(largest + 1), 0);
}

namespace {

// floor(value) held to lo - 1 ... hi + 1, so a huge view stays a range; none for NaN.
std::optional<int64_t> tilemapChunkFloor(float value, int64_t lo, int64_t hi) {
    if (std::isnan(value)) return std::nullopt;
    // Clamped while still a double, since converting an out-of-range value to an integer is
    // undefined. The extra step at each end keeps a miss visible: for chunks 0 to 9, a view wholly
    // to the left gives -1 for both edges, which the caller trims to first 0, last -1 and skips.
    const double held = std::clamp(double(std::floor(value)), double(lo - 1), double(hi + 1));
    return int64_t(held);
}

// An exact turn by -q quarter turns (clockwise) about z, then the move to the centre.
Mat4 tilemapCellTransform(vec2 centre, int64_t quarterTurns) {
    // Tables instead of cos and sin, whose rounding would leave small errors at right angles. One
    // turn gives c = 0 and s = -1, which sends the x axis to -y.
    static constexpr float cosines[4] = {1, 0, -1, 0};
    static constexpr float sines[4] = {0, -1, 0, 1};
    const float c = cosines[quarterTurns & 3], s = sines[quarterTurns & 3];
    return Mat4{vec4(c, s, 0, 0), vec4(-s, c, 0, 0), vec4(0, 0, 1, 0), vec4(centre.x, centre.y, 0, 1)};
}

} // namespace

int64_t TilemapSpriteDrawer::draw(SpriteBatch& batch, const SpriteCamera* camera, float time) {
    // Reset ahead of the early returns, so a draw that sees nothing reports zero rather than the
    // last counts.
    lastTileCount_ = 0;
    lastChunkCount_ = 0;
    if (tilemap_.layers.empty()) return 0;
    const int64_t columns = tilemap_.cols();
    const int64_t rows = tilemap_.rowCount();
    const int64_t side = tilemap_.chunk();
    const TilePoint counts = tilemap_.chunkCounts();
    const vec2 cell = tilemap_.cellSize();
    const float chunkWidth = float(side) * cell.x, chunkHeight = float(side) * cell.y;
    const float mapHeight = float(rows) * cell.y;

    vec2 viewMin, viewMax;
    if (camera) {
        const bool finiteCamera = std::isfinite(camera->position.x) && std::isfinite(camera->position.y) &&
                                  std::isfinite(camera->zoom) && std::isfinite(camera->viewport.x) &&
                                  std::isfinite(camera->viewport.y);
        if (!finiteCamera) return 0;
        // A zero, negative or tiny zoom is raised to 0.0001 before it divides the viewport.
        const float zoom = camera->zoom <= 0.0001f ? 0.0001f : camera->zoom;
        vec2 half(camera->viewport.x / (2 * zoom), camera->viewport.y / (2 * zoom));
        // A turned view is replaced by the square around its circumscribed circle, which covers it
        // at any angle at the price of some extra chunks: half extents 3 and 4 become 5 and 5.
        if (camera->rotation != 0) {
            const float radius = std::sqrt(half.x * half.x + half.y * half.y);
            half = vec2(radius, radius);
        }
        viewMin = camera->position - half;
        viewMax = camera->position + half;
    }

    for (const auto& [index, animation] : clips_)
        if (index >= 0 && std::size_t(index) < isAnimated_.size()) {
            // Only the frame depends on time. The flags are cleared by rebuild() alone, where the
            // set of clips changes.
            isAnimated_[std::size_t(index)] = 1;
            animatedFrame_[std::size_t(index)] = *animation.frame(time);
        }

    const std::shared_ptr<GPUTexture>& texture = atlas_->texture();
    const std::shared_ptr<GPUSampler>& sampler = atlas_->sampler();
    const std::vector<SpriteFrame>& frames = atlas_->frames();
    const int64_t frameCount = int64_t(frames.size());
    for (std::size_t i = 0; i < tilemap_.layers.size() && i < chunks_.size(); ++i) {
        const TilemapLayer& layer = tilemap_.layers[i];
        // Written as a negation so that a NaN opacity is skipped too.
        if (!layer.visible || !(layer.opacity > 0)) continue;
        vec2 offset = origin;
        int64_t firstColumn = 0, lastColumn = counts.x - 1, firstRow = 0, lastRow = counts.y - 1;
        if (camera) {
            // Parallax 1 leaves the layer fixed in the world and 0 carries it along with the
            // camera; at 0.5 a camera at x = 100 shifts the layer by 50.
            offset = vec2(origin.x + (1 - layer.parallax.x) * camera->position.x,
                          origin.y + (1 - layer.parallax.y) * camera->position.y);
            const auto left = tilemapChunkFloor((viewMin.x - offset.x) / chunkWidth, 0, counts.x - 1);
            const auto right = tilemapChunkFloor((viewMax.x - offset.x) / chunkWidth, 0, counts.x - 1);
            // Rows count down from the map's top while world y goes up, so the view's upper edge
            // yields the first row. With a map height of 100, a chunk height of 20 and an upper
            // edge at 70 above the offset, (100 - 70) / 20 = 1.5 gives chunk row 1.
            const auto top = tilemapChunkFloor((mapHeight - (viewMax.y - offset.y)) / chunkHeight, 0, counts.y - 1);
            const auto bottom =
                tilemapChunkFloor((mapHeight - (viewMin.y - offset.y)) / chunkHeight, 0, counts.y - 1);
            if (!left || !right || !top || !bottom) continue;
            firstColumn = std::max<int64_t>(*left, 0);
            lastColumn = std::min<int64_t>(*right, counts.x - 1);
            firstRow = std::max<int64_t>(*top, 0);
            lastRow = std::min<int64_t>(*bottom, counts.y - 1);
            if (firstColumn > lastColumn || firstRow > lastRow) continue;
        }
        const float order = baseOrder + tilemap_.order(i);
        const vec4 tint(1, 1, 1, std::min(layer.opacity, 1.0f));
        const std::vector<std::vector<int32_t>>& lists = chunks_[i];
        for (int64_t chunkRow = firstRow; chunkRow <= lastRow; ++chunkRow)
            for (int64_t chunkColumn = firstColumn; chunkColumn <= lastColumn; ++chunkColumn) {
                const std::vector<int32_t>& list = lists[std::size_t(chunkRow * counts.x + chunkColumn)];
                if (list.empty()) continue;
                ++lastChunkCount_;
                // The whole list is counted, including cells that add no quad because the atlas
                // has no such frame.
                lastTileCount_ += int64_t(list.size());
                for (int32_t j : list) {
                    const int64_t value = layer.data[std::size_t(j)];
                    // The low 16 bits are the tile, bits 16 and 17 the flips, bits 18 and 19 the
                    // quarter turns: 589829 = 5 + 65536 + 2 * 262144 is tile 5, flipped
                    // horizontally, turned twice.
                    int64_t tile = value & 0xFFFF;
                    const SpriteFlip flip(((value >> 16) & 1 ? SpriteFlip::horizontal.rawValue : 0) |
                                          ((value >> 17) & 1 ? SpriteFlip::vertical.rawValue : 0));
                    const int64_t quarterTurns = (value >> 18) & 3;
                    if (std::size_t(tile) < isAnimated_.size() && isAnimated_[std::size_t(tile)])
                        tile = animatedFrame_[std::size_t(tile)];
                    // Checked after the swap, since an animation can name a frame the atlas lacks.
                    if (tile < 0 || tile >= frameCount) continue;
                    const int64_t column = j % columns, row = j / columns;
                    // Cell row 0 is the top one: with 10 rows of height 1 its centre lies 9.5
                    // above the offset, and that of row 9 lies 0.5 above.
                    const vec2 centre(offset.x + cell.x * (float(column) + 0.5f),
                                      offset.y + cell.y * (float(rows - 1 - row) + 0.5f));
                    const SpriteFrame& frame = frames[std::size_t(tile)];
                    batch.draw(texture, sampler, frame.uvMin, frame.uvMax, cell, {0.5f, 0.5f},
                               tilemapCellTransform(centre, quarterTurns), tint, flip, order, SpriteBlend::alpha);
                }
            }
    }
    return lastTileCount_;
}

} // namespace quarn

/*
 * Checks a tilemap drawer through what it leaves in a sprite batch. Small maps are built by hand
 * and drawn over an atlas whose texture coordinates encode frame numbers; the batch's vertices are
 * then read back as quads, so a test can compare frame, place, corners and alpha without a GPU. A
 * draw reports two numbers: its return value counts the cells visited, and lastChunkCount() the
 * chunks visited over the layers drawn. Cells are numbered row by row from the top left while
 * world y grows upwards, which matters when working out the chunks a camera sees.
 */
#include "EngineRendering/Sprites/TilemapSpriteDrawer.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Project/Project.h"
#include "EngineAssets/Tilemaps/TilemapStarter.h"
#include "EngineCore/Images/PNGEncoder.h"
#include "EngineRendering/Sprites/SpriteBatch.h"
#include "EngineRendering/Sprites/SpriteRenderer.h"
#include "Support/RecordingRenderDevice.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using quarn::testing::RecordingRenderDevice;
using quarn::testing::RecordingTexture;

namespace {

// Frame i spans u from i/64 to (i+1)/64, so a quad's u names its frame.
std::shared_ptr<SpriteAtlas> drawerAtlas(int64_t frames = 64) {
    // Frame 63 ends at u = 1, so the default 64 frames fill the texture's width exactly and tile
    // index 64 is the first without a frame.
    std::vector<SpriteFrame> list;
    for (int64_t i = 0; i < frames; ++i)
        list.push_back({"tile" + std::to_string(i), i * 16, 0, 16, 16, {float(i) / 64, 0}, {float(i + 1) / 64, 1}, {}});
    return std::make_shared<SpriteAtlas>(std::make_shared<RecordingTexture>(), list, nullptr, 16);
}

// Cell size 1 × 1: one tile's pixels per unit.
Tilemap drawerMap(int64_t columns, int64_t rows, std::vector<std::vector<int64_t>> layers, int64_t chunkSize = 16) {
    Tilemap map;
    map.columns = columns;
    map.rows = rows;
    map.chunkSize = chunkSize;
    map.pixelsPerUnit = 16;
    // The lists move in as given, whatever their length, so a test can hand the drawer a layer too
    // short for columns × rows.
    for (auto& data : layers) {
        TilemapLayer layer;
        layer.data = std::move(data);
        map.layers.push_back(std::move(layer));
    }
    return map;
}

// One sprite read back from the batch: its frame number, the mean of its corners, the corners
// themselves in batch order, and the alpha of its first vertex.
struct DrawnQuad {
    int64_t frame;
    vec2 centre;
    std::array<SpriteVertex, 4> corners;
    float alpha;
};

// Undoes the atlas's encoding. The smallest u of four corners is the frame's left edge whether or
// not the cell is flipped or turned, so a quad spanning 23/64 to 24/64 gives frame 23. Quads come
// out in the batch's prepared order, which the layer tests rely on.
std::vector<DrawnQuad> drawnQuads(const SpriteBatch& batch) {
    const SpriteBatchData data = batch.prepare();
    std::vector<DrawnQuad> quads;
    for (std::size_t q = 0; q + 3 < data.vertices.size(); q += 4) {
        DrawnQuad quad{};
        float minU = 1;
        vec2 sum;
        for (std::size_t k = 0; k < 4; ++k) {
            quad.corners[k] = data.vertices[q + k];
            minU = std::min(minU, data.vertices[q + k].uv.x);
            sum = sum + data.vertices[q + k].position;
        }
        quad.frame = int64_t(std::lround(minU * 64));
        quad.centre = vec2(sum.x / 4, sum.y / 4);
        quad.alpha = data.vertices[q].color.w;
        quads.push_back(quad);
    }
    return quads;
}

// Draws a single cell whose tile 7 carries the animation and returns the frame seen at that time.
// The result is -1 when the batch doesn't hold exactly one quad, which is how a frame outside the
// atlas shows.
int64_t animatedFrameAt(const TilemapAnimation& animation, float time) {
    Tilemap map = drawerMap(1, 1, {{7}});
    map.tileset.tiles = {TilemapTile{.index = 7, .animation = animation}};
    TilemapSpriteDrawer drawer(map, drawerAtlas());
    SpriteBatch batch;
    drawer.draw(batch, nullptr, time);
    const std::vector<DrawnQuad> quads = drawnQuads(batch);
    return quads.size() == 1 ? quads[0].frame : -1;
}

} // namespace

TEST(TilemapSpriteDrawer, ChunksHoldTheNonEmptyCellsAndFollowTheMap) {
    TilemapSpriteDrawer drawer(drawerMap(3, 2, {{0, -1, 5, 7, -1, -1}}, 2), drawerAtlas());
    // Three columns in chunks of two need two chunks across; two rows need one. Chunk 0 covers
    // cells 0, 1, 3 and 4, chunk 1 covers 2 and 5, and the cells holding -1 are left out.
    EXPECT_EQ(drawer.tilemap().chunkCounts(), (TilePoint{2, 1}));
    EXPECT_EQ(drawer.chunks(0), (std::vector<std::vector<int32_t>>{{0, 3}, {2}}));

    // Cell 4 is column 1 of row 1, so it joins chunk 0. The edit goes through modifyTilemap so
    // that the chunk lists follow it.
    drawer.modifyTilemap([](Tilemap& map) { map.layers[0].data[4] = 1; });
    EXPECT_EQ(drawer.chunks(0), (std::vector<std::vector<int32_t>>{{0, 3, 4}, {2}}));
    // A layer of the wrong length is fitted first.
    drawer.setTilemap(drawerMap(3, 2, {{-1, 2}}, 2));
    // Two values for six cells: the missing four count as empty, so cell 1 alone is listed and
    // chunk 1 stays as an empty entry.
    EXPECT_EQ(drawer.tilemap().layers[0].data.size(), 6u);
    EXPECT_EQ(drawer.chunks(0), (std::vector<std::vector<int32_t>>{{1}, {}}));

    // Sizes outside their ranges are held, as the map holds them.
    for (auto [columns, rows, chunk] : std::vector<std::tuple<int64_t, int64_t, int64_t>>{
             {0, 0, 0}, {-5, 3, 1000000}, {5000, 1, 1}, {2, 2000, 256}}) {
        TilemapSpriteDrawer sized(drawerMap(columns, rows, {{0, 1, 2}}, chunk), drawerAtlas());
        const TilePoint counts = sized.tilemap().chunkCounts();
        // The expected sizes come from the map's own accessors, so this checks that drawer and map
        // agree on the held sizes without fixing the limits here. A map with fewer than three
        // cells can draw no more than it has.
        EXPECT_EQ(sized.chunks(0).size(), std::size_t(counts.x * counts.y));
        SpriteBatch batch;
        EXPECT_EQ(sized.draw(batch), std::min<int64_t>(3, sized.tilemap().cols() * sized.tilemap().rowCount()));
    }
}

TEST(TilemapSpriteDrawer, AnimatedTilesFollowTheClipRule) {
    const TilemapAnimation water{.frames = {22, 23, 24, 25}, .fps = 4, .mode = "loop"};
    // 0.3 s at 4 frames a second is 1.2, so index 1. At 1.0 s the index is 4, which wraps to 0 in
    // a clip of four.
    EXPECT_EQ(animatedFrameAt(water, 0.3f), 23);
    EXPECT_EQ(animatedFrameAt(water, 1.0f), 22);
    EXPECT_EQ(animatedFrameAt(water, -3), 22);

    // Three frames bounce with a period of four steps, 10 11 12 11, because neither end is shown
    // twice.
    std::vector<int64_t> bounce;
    for (int t = 0; t <= 5; ++t)
        bounce.push_back(animatedFrameAt({.frames = {10, 11, 12}, .fps = 1, .mode = "pingPong"}, float(t)));
    EXPECT_EQ(bounce, (std::vector<int64_t>{10, 11, 12, 11, 10, 11}));

    // A clip played once holds its last frame: 1.5 s is still index 1, 2 s reaches index 2, and 50
    // s stays there.
    const TilemapAnimation once{.frames = {10, 11, 12}, .fps = 1, .mode = "once"};
    EXPECT_EQ(animatedFrameAt(once, 1.5f), 11);
    EXPECT_EQ(animatedFrameAt(once, 2), 12);
    EXPECT_EQ(animatedFrameAt(once, 50), 12);
    // A rate of zero, an infinite rate and a time that isn't a number all fall back to the first
    // frame instead of producing a bad index.
    EXPECT_EQ(animatedFrameAt({.frames = {10, 11}, .fps = 0, .mode = "loop"}, 9), 10);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(animatedFrameAt({.frames = {10, 11}, .fps = inf, .mode = "loop"}, 1), 10);
    EXPECT_EQ(animatedFrameAt(water, std::numeric_limits<float>::quiet_NaN()), 22);
    // Frames past the atlas draw nothing.
    EXPECT_EQ(animatedFrameAt({.frames = {500}, .fps = 1, .mode = "loop"}, 0), -1);

    // A mode name that isn't known, here "bounce", becomes a loop.
    EXPECT_EQ(clip(TilemapAnimation{.frames = {1}, .fps = 2, .mode = "bounce"}),
              SpriteClip("tile", {1}, 2, SpriteLoopMode::loop));
    EXPECT_EQ(clip(TilemapAnimation{.frames = {1}, .fps = 2, .mode = "pingPong"}).mode, SpriteLoopMode::pingPong);
    EXPECT_EQ(clip(TilemapAnimation{.frames = {1}, .fps = 2, .mode = "once"}).mode, SpriteLoopMode::once);

    // The starter tiles' animations reach the drawer.
    Tilemap starter = drawerMap(1, 1, {{22}});
    starter.tileset = TilemapStarter::tileset("starter.png");
    TilemapSpriteDrawer drawer(starter, drawerAtlas());
    // The map uses tile 22 alone, yet two clips exist: they are made from the tile set's
    // animations, not from the cells, and are looked up by tile index.
    EXPECT_EQ(drawer.clips().size(), 2u);
    EXPECT_EQ(drawer.clips().at(26), SpriteClip("tile", {26, 27}, 6, SpriteLoopMode::loop));
}

TEST(TilemapSpriteDrawer, CellsTurnClockwiseAfterTheirFlipsAndLayersTakeOpacityAndOrder) {
    // One cell, flipped horizontally and turned once: its picture's
    // bottom-left corner (the flip's right u) lands top-left.
    const int64_t turnedFlipped = 3 | (1 << 16) | (1 << 18);
    // The low bits hold the tile index, bit 16 the horizontal flip and bit 18 one quarter turn.
    // Layer 1 sets bit 40 as well, to show that it doesn't leak into index 4.
    Tilemap map = drawerMap(2, 1, {{turnedFlipped, -1}, {int64_t(1) << 40 | 4, 5}, {6, 6}, {7, 7}});
    // Opacity 2 must come out as alpha 1.
    map.layers[1].opacity = 2;
    map.layers[1].order = 10;
    // A fully transparent layer and a hidden one are skipped before their cells are visited, so
    // they add nothing to either count below.
    map.layers[2].opacity = 0;
    map.layers[3].visible = false;
    TilemapSpriteDrawer drawer(map, drawerAtlas());
    drawer.origin = {10, 20};
    // Added to each layer's own order: 100 + 0 for the first layer and 100 + 10 for the second.
    drawer.baseOrder = 100;
    SpriteBatch batch;
    // One cell from the first layer and two from the second. Both fit in a single chunk of 16, so
    // two layers make two chunks.
    EXPECT_EQ(drawer.draw(batch), 3);
    EXPECT_EQ(drawer.lastChunkCount(), 2);
    const std::vector<DrawnQuad> quads = drawnQuads(batch);
    ASSERT_EQ(quads.size(), 3u);
    // Sorted by order: the turned cell (order 100), then layer 1 (order 110).
    EXPECT_EQ(quads[0].frame, 3);
    // Cell 0 is centred at (0.5, 0.5) in the map, and the origin (10, 20) is added. Turning about
    // the centre leaves it there.
    EXPECT_EQ(quads[0].centre, vec2(10.5f, 20.5f));
    const SpriteVertex& first = quads[0].corners[0];
    EXPECT_EQ(first.position, vec2(10, 21)) << "bottom-left turned clockwise to top-left";
    // Frame 3 spans 3/64 to 4/64. The flip gives the bottom-left corner the right edge, 4/64, and
    // the turn then moves the position while the corner keeps its u and v.
    EXPECT_FLOAT_EQ(first.uv.x, 4.0f / 64) << "flipped before the turn";
    EXPECT_FLOAT_EQ(first.uv.y, 1);
    EXPECT_EQ(quads[0].alpha, 1);
    // High bits beyond the cell fields are not part of the tile index.
    EXPECT_EQ(quads[1].frame, 4);
    EXPECT_EQ(quads[1].alpha, 1);
    EXPECT_EQ(quads[1].centre, vec2(10.5f, 20.5f));
    EXPECT_EQ(quads[2].frame, 5);
    EXPECT_EQ(quads[2].centre, vec2(11.5f, 20.5f));

    // A tile past the atlas is visited but draws nothing.
    TilemapSpriteDrawer past(drawerMap(2, 1, {{63, 64}}), drawerAtlas());
    SpriteBatch few;
    // The return value counts visited cells, so it can exceed the number of sprites added: index
    // 63 has a frame, 64 has none.
    EXPECT_EQ(past.draw(few), 2);
    EXPECT_EQ(few.count(), 1);

    TilemapSpriteDrawer none(Tilemap{}, drawerAtlas());
    EXPECT_EQ(none.draw(few), 0);
    EXPECT_EQ(none.lastChunkCount(), 0);
}

TEST(TilemapSpriteDrawer, TheCameraSeesOnlyItsChunks) {
    // 64 × 64 cells of one unit in chunks of 8; every cell painted.
    const std::vector<int64_t> full(64 * 64, 1);
    TilemapSpriteDrawer drawer(drawerMap(64, 64, {full, full}, 8), drawerAtlas());
    SpriteBatch batch;
    EXPECT_EQ(drawer.draw(batch), 2 * 64 * 64);
    // 64 cells in chunks of 8 give 8 × 8 = 64 chunks for each of the two layers.
    EXPECT_EQ(drawer.lastChunkCount(), 128);

    // A 14 × 14 view about (16, 16): chunk columns 1 and 2, chunk rows 5 and 6.
    drawer.modifyTilemap([](Tilemap& map) { map.layers.pop_back(); });
    // The view covers 9 to 23 on both axes. Rows count from the top, so chunk row 5 is y 16 to 24
    // and row 6 is y 8 to 16.
    SpriteCamera camera({16, 16}, 1, 0, {14, 14});
    batch.clear();
    EXPECT_EQ(drawer.draw(batch, &camera), 4 * 64);
    EXPECT_EQ(drawer.lastChunkCount(), 4);
    // Turned, the view grows to its circumscribed circle: 7√2 ≈ 9.9 each way.
    camera.rotation = 0.3f;
    // 16 ± 9.9 reaches from 6.1 to 25.9, which touches four chunks each way.
    drawer.draw(batch, &camera);
    EXPECT_EQ(drawer.lastChunkCount(), 16);
    camera.rotation = 0;

    // Zoom at or below 0.0001 culls as 0.0001; this map is far smaller than that view.
    TilemapSpriteDrawer wide(drawerMap(8, 1, {{1, 1, 1, 1, 1, 1, 1, 1}}, 1), drawerAtlas());
    // 16 pixels at 0.001 pixels per unit make a cell 16000 units wide. A zoom of 0.0001 sees 5000
    // units either side of the camera, so the first one-cell chunk is reached and the second
    // isn't.
    wide.modifyTilemap([](Tilemap& map) { map.pixelsPerUnit = 0.001f; });
    for (float zoom : {0.0001f, 0.0f, -4.0f}) {
        SpriteCamera far({0, 0}, zoom, 0, {1, 1});
        wide.draw(batch, &far);
        EXPECT_EQ(wide.lastChunkCount(), 1) << zoom;
    }

    // Parallax 0 moves with the camera: the map's corner sits at origin + camera.
    Tilemap fixed = drawerMap(1, 1, {{2}});
    fixed.layers[0].parallax = {0, 0};
    TilemapSpriteDrawer hud(fixed, drawerAtlas());
    hud.origin = {1, 2};
    SpriteCamera moved({100, 50}, 1, 0, {10, 10});
    SpriteBatch one;
    EXPECT_EQ(hud.draw(one, &moved), 1);
    // Origin (1, 2) plus camera (100, 50) puts the corner at (101, 52); half a cell more gives the
    // centre.
    EXPECT_EQ(drawnQuads(one).at(0).centre, vec2(101.5f, 52.5f));

    // Cameras that are not finite see nothing; huge ones see the whole map.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (SpriteCamera bad : {SpriteCamera({nan, 0}, 1, 0, {10, 10}), SpriteCamera({0, 0}, nan, 0, {10, 10}),
                             SpriteCamera({0, 0}, 1, 0, {inf, 10}), SpriteCamera({0, inf}, 1, 0, {10, 10})}) {
        EXPECT_EQ(drawer.draw(batch, &bad), 0);
        EXPECT_EQ(drawer.lastChunkCount(), 0);
    }
    // Position, zoom and viewport are finite here, but dividing by such a zoom overflows a float.
    // The chunk range must still stay within the 64 chunks of the one layer left.
    SpriteCamera huge({1e30f, -1e30f}, 1e-30f, nan, {3e38f, 3e38f});
    drawer.draw(batch, &huge);
    EXPECT_LE(drawer.lastChunkCount(), 64);
    SpriteCamera everything({32, 32}, 1, 0, {1e30f, 1e30f});
    EXPECT_EQ(drawer.draw(batch, &everything), 64 * 64);
}

TEST(TilemapSpriteDrawer, LoadsATilemapAssetWithItsTileSetAsTheAtlas) {
    const test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    const Image image = TilemapStarter::image();
    std::string png;
    // The encoder hands over its output in pieces, so they are appended in order before the file
    // is written.
    PNGEncoder::encode(image.width(), image.height(), image.pixels(),
                       [&](std::span<const uint8_t> piece) { png.append(piece.begin(), piece.end()); });
    test::writeText(project.root / "Assets/starter.png", png);
    AssetDatabase db(project, AssetImporterRegistry::builtIn());
    db.refresh();
    Tilemap map = drawerMap(2, 1, {{22, 3}});
    // With no usable value the atlas takes 16 pixels per unit, as checked below; the second map's
    // 32 is kept.
    map.pixelsPerUnit = 0;
    map.tileset = TilemapStarter::tileset("starter.png");
    db.createTilemap(map, "level.tilemap");
    map.tileset.filter = "linear";
    map.pixelsPerUnit = 32;
    db.createTilemap(map, "smooth.tilemap");

    RecordingRenderDevice device;
    // The leading space and the "Assets/" prefix are both accepted; the second asset is named
    // without them.
    std::unique_ptr<TilemapSpriteDrawer> drawer = TilemapSpriteDrawer::make(db, " Assets/level.tilemap", device);
    ASSERT_TRUE(drawer);
    EXPECT_EQ(drawer->atlas().frameCount(), 32);
    EXPECT_EQ(drawer->atlas().frames()[9].name, "tile9");
    EXPECT_EQ(drawer->atlas().pixelsPerUnit(), 16);
    EXPECT_EQ(drawer->atlas().sampler()->descriptor(),
              SamplerDescriptor(SamplerFilter::nearest, SamplerMipFilter::none, SamplerAddressMode::clampToEdge));
    EXPECT_EQ(drawer->atlas().texture()->format(), TextureFormat::rgba8Srgb);
    EXPECT_EQ(drawer->clips().size(), 2u);
    SpriteBatch batch;
    EXPECT_EQ(drawer->draw(batch, nullptr, 0.3f), 2);

    std::unique_ptr<TilemapSpriteDrawer> smooth = TilemapSpriteDrawer::make(db, "smooth.tilemap", device);
    ASSERT_TRUE(smooth);
    EXPECT_EQ(smooth->atlas().pixelsPerUnit(), 32);
    EXPECT_EQ(smooth->atlas().sampler()->descriptor().minFilter, SamplerFilter::linear);

    // A missing file, an asset of another kind and an empty path give null, whereas a device that
    // fails to make the texture throws.
    for (const char* path : {"missing.tilemap", "starter.png", ""})
        EXPECT_FALSE(TilemapSpriteDrawer::make(db, path, device)) << path;
    device.failMakeTexture = 1;
    EXPECT_ANY_THROW(TilemapSpriteDrawer::make(db, "level.tilemap", device));
}

/*
 * Pins the built-in starter tile sheet, which is painted by code, together with the tile records
 * and the terrain that refer to it. The sheet is 8 columns by 4 rows of 16-pixel tiles, and tile
 * indices run along the rows. The speckle hash is checked by itself, then feeds the expected
 * pixels of the dirt, while other tests sample colours and compare the records with the tile
 * indices of the sheet. A change to the painting or the tile order therefore has to be matched in
 * these tables.
 */
#include "EngineAssets/Tilemaps/TilemapStarter.h"
#include "EngineAssets/Tilemaps/Tilemap.h"

#include <gtest/gtest.h>

#include <array>

using namespace quarn;

namespace {

using RGBA = std::array<int, 4>;

// Turns a tile index and a pixel within that tile into a place in the sheet, with y running down.
// Tile 21 is column 5, row 2, so its corner is pixel (80, 32). Keep x and y within 0 to 15, as x =
// 16 would read the neighbouring tile. Rows are packed without padding, at four bytes per pixel.
RGBA starterPixel(const Image& image, int64_t tile, int64_t x, int64_t y) {
    const int64_t px = tile % 8 * 16 + x;
    const int64_t py = tile / 8 * 16 + y;
    const uint8_t* p = &image.pixels()[std::size_t((py * image.width() + px) * 4)];
    return {p[0], p[1], p[2], p[3]};
}

RGBA opaque(int r, int g, int b) { return {r, g, b, 255}; }
// Comparisons cover all four channels, so a transparent pixel must also have zero colour.
constexpr RGBA clear{0, 0, 0, 0};

// Painted on the first call and shared by the tests after that, so treat it as read-only.
const Image& starterImage() {
    static const Image image = TilemapStarter::image();
    return image;
}

} // namespace

TEST(TilemapStarter, TheSpeckleHashWrapsInThirtyTwoBits) {
    EXPECT_EQ(TilemapStarter::noise(0, 0, 0), 0u);
    // Each of these cases sets one argument and leaves the others 0, so an error in how one input
    // is mixed shows by itself.
    EXPECT_EQ(TilemapStarter::noise(1, 0, 0), 2182377942u);
    EXPECT_EQ(TilemapStarter::noise(0, 1, 0), 3299714085u);
    EXPECT_EQ(TilemapStarter::noise(0, 0, 7), 300173664u);
}

TEST(TilemapStarter, PaintsTheSamePixelsEveryTime) {
    const Image& image = starterImage();
    EXPECT_EQ(image.width(), 128);
    EXPECT_EQ(image.height(), 64);
    // Compares a fresh painting with the shared one, which would differ if painting used random or
    // leftover state.
    EXPECT_EQ(TilemapStarter::image().pixels(), image.pixels());
}

TEST(TilemapStarter, SamplePixelsOfTheTiles) {
    const Image& image = starterImage();
    const RGBA edge = opaque(92, 58, 34);
    struct Sample {
        // The coordinates count from the tile's own top left corner, not from the sheet's.
        int64_t tile, x, y;
        RGBA color;
    };
    // Many samples sit on both sides of a border, so a shape that shifts by one pixel fails. Along
    // row 7 of the coin, tile 28, x = 3 is clear, 4 is the rim, 6 the face and 7 the shine.
    for (const Sample& s : {
             Sample{0, 0, 8, edge}, Sample{0, 15, 8, edge}, Sample{0, 1, 4, opaque(76, 168, 64)},
             Sample{0, 5, 0, opaque(124, 210, 96)}, Sample{0, 7, 15, edge},
             Sample{16, 0, 0, opaque(176, 176, 186)}, Sample{16, 15, 0, opaque(84, 84, 92)},
             Sample{16, 0, 15, opaque(84, 84, 92)},
             Sample{17, 5, 3, opaque(200, 186, 160)}, Sample{17, 0, 1, opaque(200, 186, 160)},
             Sample{17, 4, 5, opaque(200, 186, 160)}, Sample{17, 1, 1, opaque(150, 66, 48)},
             Sample{18, 2, 5, opaque(110, 72, 38)}, Sample{18, 5, 8, clear},
             Sample{19, 0, 14, clear}, Sample{19, 0, 15, opaque(76, 168, 64)}, Sample{20, 0, 0, opaque(76, 168, 64)},
             Sample{21, 1, 8, opaque(220, 220, 230)}, Sample{21, 2, 8, opaque(150, 150, 160)},
             Sample{21, 0, 8, clear}, Sample{21, 0, 10, opaque(150, 150, 160)},
             Sample{22, 0, 2, opaque(150, 200, 255)}, Sample{22, 4, 4, opaque(150, 200, 255)},
             Sample{22, 0, 9, opaque(90, 150, 230)}, Sample{22, 9, 9, opaque(90, 150, 230)},
             Sample{22, 2, 9, opaque(44, 104, 196)},
             Sample{25, 1, 9, opaque(90, 150, 230)}, Sample{25, 10, 9, opaque(90, 150, 230)},
             Sample{25, 0, 9, opaque(44, 104, 196)},
             Sample{26, 7, 1, opaque(255, 240, 160)}, Sample{27, 8, 3, opaque(255, 240, 160)},
             Sample{27, 6, 5, clear}, Sample{26, 6, 8, opaque(80, 80, 90)},
             Sample{28, 7, 7, opaque(255, 240, 150)}, Sample{28, 4, 7, opaque(190, 140, 30)},
             Sample{28, 3, 7, clear}, Sample{28, 0, 0, clear}, Sample{28, 6, 7, opaque(250, 210, 60)},
             Sample{29, 9, 7, opaque(124, 210, 96)}, Sample{29, 9, 8, opaque(76, 168, 64)}, Sample{29, 4, 15, clear},
             Sample{30, 3, 7, opaque(44, 40, 52)}, Sample{30, 7, 3, opaque(44, 40, 52)}, Sample{30, 15, 10, opaque(44, 40, 52)},
             Sample{31, 3, 0, opaque(150, 100, 56)}, Sample{31, 5, 2, opaque(186, 132, 80)},
             Sample{31, 15, 15, clear},
         })
        EXPECT_EQ(starterPixel(image, s.tile, s.x, s.y), s.color) << "tile " << s.tile << " (" << s.x << ", " << s.y << ")";
    // The spikes fill only the lower half of their tile, so the upper eight rows must be clear.
    for (int64_t y = 0; y < 8; ++y)
        for (int64_t x = 0; x < 16; ++x) EXPECT_EQ(starterPixel(image, 21, x, y), clear);

    // Tile 15 is speckled dirt with no grass or edges.
    for (int64_t y = 0; y < 16; ++y)
        for (int64_t x = 0; x < 16; ++x) {
            // The hash takes coordinates within the tile and the tile index as third input. A
            // remainder below 12 out of 100 makes a speck, so about one pixel in eight is lighter.
            const bool speck = TilemapStarter::noise(uint32_t(x), uint32_t(y), 15) % 100 < 12;
            EXPECT_EQ(starterPixel(image, 15, x, y), speck ? opaque(160, 112, 72) : opaque(139, 92, 56));
        }
}

TEST(TilemapStarter, WaterCrestsFollowTheirSineTable) {
    // One full wave over 16 columns, as row offsets from -2 to 2.
    const std::array<int64_t, 16> crest{0, 1, 1, 1, 2, 1, 1, 1, 0, -1, -1, -1, -2, -1, -1, -1};
    const Image& image = starterImage();
    for (int64_t phase = 0; phase < 4; ++phase)
        for (int64_t x = 0; x < 16; ++x) {
            // Each phase shifts the wave by 4 columns, so four phases cover the 16 and the loop
            // closes. Phase 1 at x = 0 reads entry 4, which is 2: the light row is y = 4 and the
            // next one y = 5. Offsets of -2 to 2 keep the tested rows within 0 to 5, inside the
            // tile.
            const int64_t c = crest[std::size_t((4 * phase + x) % 16)];
            EXPECT_EQ(starterPixel(image, 22 + phase, x, c + 2), opaque(150, 200, 255)) << phase << ", " << x;
            EXPECT_EQ(starterPixel(image, 22 + phase, x, c + 3), opaque(90, 150, 230)) << phase << ", " << x;
        }
}

TEST(TilemapStarter, TheTileSetAndTerrainGoWithTheImage) {
    const std::vector<TilemapTile> tiles = TilemapStarter::tiles();
    // 16 dirt tiles and 10 named ones have records. Tiles 23 to 25, 27, 29 and 30 are painted
    // without one. The loops below index into this list, so a wrong size must stop the test here.
    ASSERT_EQ(tiles.size(), 26u);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(tiles[i].index, int64_t(i));
        EXPECT_EQ(tiles[i].collision, TileCollision::full);
        EXPECT_TRUE(tiles[i].name.empty() && tiles[i].tags.empty() && !tiles[i].animation);
    }
    struct Row {
        int64_t index;
        const char* name;
        TileCollision collision;
        bool oneWay;
        std::vector<std::string> tags;
    };
    const std::vector<Row> rows = {{16, "stone", TileCollision::full, false, {}},
                                   {17, "brick", TileCollision::full, false, {}},
                                   {18, "platform", TileCollision::top, true, {}},
                                   {19, "ramp up", TileCollision::slopeUp, false, {}},
                                   {20, "ramp down", TileCollision::slopeDown, false, {}},
                                   {21, "spikes", TileCollision::none, false, {"hazard"}},
                                   {22, "water", TileCollision::none, false, {"water"}},
                                   {26, "torch", TileCollision::none, false, {}},
                                   {28, "coin", TileCollision::none, false, {"pickup"}},
                                   {31, "ladder", TileCollision::none, false, {"ladder"}}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // List position and tile index part ways after the water: row 7 is position 23 but tile
        // 26.
        const TilemapTile& tile = tiles[16 + i];
        EXPECT_EQ(tile.index, rows[i].index);
        EXPECT_EQ(tile.name, rows[i].name);
        EXPECT_EQ(tile.collision, rows[i].collision) << tile.name;
        EXPECT_EQ(tile.oneWay, rows[i].oneWay) << tile.name;
        EXPECT_EQ(tile.tags, rows[i].tags) << tile.name;
        EXPECT_TRUE(tile.points.empty());
    }
    EXPECT_EQ(tiles[23].index, 26);
    EXPECT_EQ(tiles[24].index, 28);
    // Frames are tile indices, which is how the painted tiles without records get shown. Four
    // frames at 4 per second loop once a second.
    EXPECT_EQ(tiles[22].animation, (TilemapAnimation{.frames = {22, 23, 24, 25}, .fps = 4, .mode = "loop"}));
    EXPECT_EQ(tiles[23].animation, (TilemapAnimation{.frames = {26, 27}, .fps = 6, .mode = "loop"}));
    // These numbers are list positions: 21 is the spikes and 24 the coin, whose tile index is 28.
    for (auto [i, key] : std::vector<std::pair<std::size_t, std::string>>{{21, "damage"}, {24, "value"}}) {
        ASSERT_EQ(tiles[i].properties.size(), 1u);
        const JSONValue& value = tiles[i].properties.at(key);
        ASSERT_TRUE(value.isInt()) << key;
        EXPECT_EQ(*value.asInt(), 1);
    }
    const TilemapTileset tileset = TilemapStarter::tileset("Art/starter.png");
    EXPECT_EQ(tileset.source, TilesetSource(TilesetSource::Image{"Art/starter.png", 0, 0}));
    EXPECT_EQ(tileset.filter, "nearest");
    EXPECT_EQ(tileset.tiles, tiles);
    const TilemapTerrainSet terrain = TilemapStarter::terrain();
    EXPECT_EQ(terrain.name, "Dirt");
    EXPECT_EQ(terrain.mode, TilemapTerrainMode::edges);
    EXPECT_EQ(terrain.first, 0);
    EXPECT_TRUE(terrain.tiles.empty());
    EXPECT_EQ(terrain.fill, std::nullopt);
    EXPECT_TRUE(terrain.edgesConnect);
    // With first at 0 and no table of its own, the terrain maps a mask to the tile of the same
    // number. Mask 15 joins all four sides and gives tile 15, the dirt without edges.
    EXPECT_EQ(terrain.tile(15), 15);
    // Ties the constants to the painted sheet: 16 x 8 is its width of 128, and 32 tiles fill 4
    // rows, its height of 64.
    EXPECT_EQ(TilemapStarter::tileSize * TilemapStarter::columns, 128);
    EXPECT_EQ(TilemapStarter::count, 32);
}

/*
 * Builds a complete starter tile set in memory: the tile entries, the terrain set and the RGBA
 * picture they refer to. image() creates one Canvas and runs the painters over it; a painter first
 * calls begin() to place the origin, then draws through set() or speckled() in coordinates local
 * to its tile. Pixels that no painter touches stay transparent. tiles(), terrain() and image() are
 * tied together just by tile numbers, so moving a tile means changing them in step.
 */
#include "EngineAssets/Tilemaps/TilemapStarter.h"

#include "EngineCore/Math/Constants.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace quarn {

// Unsigned arithmetic wraps by definition, which keeps the result equal across compilers. The
// xor-shifts carry high bits down, because callers take the value modulo 100. Changing a constant
// alters the speckles of the dirt, stone, ramp and wall tiles.
uint32_t TilemapStarter::noise(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = seed * 1442695041u + y * 668265263u + x * 374761393u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

std::vector<TilemapTile> TilemapStarter::tiles() {
    std::vector<TilemapTile> entries;
    // The index doubles as the edge mask: image() paints mask 5 into tile 5, and terrain() starts
    // its run at tile 0.
    for (int64_t index = 0; index < 16; ++index)
        entries.push_back(TilemapTile{.index = index, .collision = TileCollision::full});
    entries.push_back(TilemapTile{.index = 16, .name = "stone", .collision = TileCollision::full});
    entries.push_back(TilemapTile{.index = 17, .name = "brick", .collision = TileCollision::full});
    // The top shape covers y 0.75 to 1 of the unit square, which is the upper 4 of 16 pixel rows,
    // just where platform() paints its plank.
    entries.push_back(TilemapTile{.index = 18, .name = "platform", .collision = TileCollision::top, .oneWay = true});
    entries.push_back(TilemapTile{.index = 19, .name = "ramp up", .collision = TileCollision::slopeUp});
    entries.push_back(TilemapTile{.index = 20, .name = "ramp down", .collision = TileCollision::slopeDown});
    // Integer values, so games read them back as integers.
    entries.push_back(TilemapTile{.index = 21,
                                  .name = "spikes",
                                  .tags = {"hazard"},
                                  .properties = {{"damage", JSONValue(int64_t(1))}}});
    // Frames 22 to 25 are the four phases painted by image(); at 4 fps one cycle takes a second.
    // The entry sits on 22, so that is the number to place in a map.
    entries.push_back(TilemapTile{.index = 22,
                                  .name = "water",
                                  .tags = {"water"},
                                  .animation = TilemapAnimation{.frames = {22, 23, 24, 25}, .fps = 4, .mode = "loop"}});
    entries.push_back(TilemapTile{
        .index = 26, .name = "torch", .animation = TilemapAnimation{.frames = {26, 27}, .fps = 6, .mode = "loop"}});
    entries.push_back(TilemapTile{
        .index = 28, .name = "coin", .tags = {"pickup"}, .properties = {{"value", JSONValue(int64_t(1))}}});
    entries.push_back(TilemapTile{.index = 31, .name = "ladder", .tags = {"ladder"}});
    return entries;
}

TilemapTerrainSet TilemapStarter::terrain() {
    // With first at 0, all sixteen edge masks have a tile, so a lookup succeeds directly and no
    // fill is needed.
    return TilemapTerrainSet{.name = "Dirt", .mode = TilemapTerrainMode::edges, .first = 0, .edgesConnect = true};
}

TilemapTileset TilemapStarter::tileset(const std::string& imagePath) {
    // Stores just the path and paints nothing. The zero margin and spacing match begin(), which
    // lays the tiles edge to edge.
    return TilemapTileset{.source = TilesetSource::Image{imagePath, 0, 0}, .filter = "nearest", .tiles = tiles()};
}

Image TilemapStarter::image() {
    Canvas canvas;
    for (int64_t mask = 0; mask < 16; ++mask) canvas.dirt(mask, mask);
    canvas.stone(16);
    canvas.brick(17);
    canvas.platform(18);
    canvas.ramp(19, true);
    canvas.ramp(20, false);
    canvas.spikes(21);
    // Phase and tile number must rise together, since the animation in tiles() plays 22 to 25 in
    // that order.
    for (int64_t phase = 0; phase < 4; ++phase) canvas.water(22 + phase, phase);
    canvas.torch(26, true);
    canvas.torch(27, false);
    canvas.coin(28);
    canvas.tuft(29);
    canvas.wall(30);
    canvas.ladder(31);
    return Image(canvas.width, canvas.height, std::move(canvas.pixels));
}

// MARK: Painters

void TilemapStarter::Canvas::begin(int64_t tile) {
    // Tiles run left to right, then down. Tile 19 gives 19 % 8 = 3 and 19 / 8 = 2, so its origin
    // is (48, 32).
    originX = tile % columns * tileSize;
    originY = tile / columns * tileSize;
}

void TilemapStarter::Canvas::set(int64_t x, int64_t y, RGB color) {
    const int64_t px = originX + x;
    const int64_t py = originY + y;
    // The test on the local coordinates keeps a painter inside its own tile: without it, x = 16 in
    // tile 0 would land in tile 1.
    if (x < 0 || x >= tileSize || y < 0 || y >= tileSize || px >= width || py >= height) return;
    // Four bytes per pixel, row by row. Pixel (2, 1) of tile 19 is (50, 33) in the image, so its
    // offset is (33 * 128 + 50) * 4 = 17096.
    uint8_t* pixel = &pixels[std::size_t((py * width + px) * 4)];
    pixel[0] = color.r;
    pixel[1] = color.g;
    pixel[2] = color.b;
    pixel[3] = 255;
}

// The threshold is a percentage: 12 turns roughly 12 in 100 pixels into specks. The hash takes
// tile-local coordinates, so two tiles differ in pattern just through their seed.
void TilemapStarter::Canvas::speckled(int64_t x, int64_t y, uint32_t seed, uint32_t threshold, RGB speck, RGB base) {
    set(x, y, noise(uint32_t(x), uint32_t(y), seed) % 100 < threshold ? speck : base);
}

namespace {
// Changing the tile size takes more than this constant, because the painters also use literals
// such as 15 for the last row or column.
constexpr int64_t side = TilemapStarter::tileSize;
} // namespace

// Mask bits run clockwise from the top: 1 top, 2 right, 4 bottom, 8 left. A set bit means the dirt
// continues on that side, so no border is drawn there. Mask 5 leaves top and bottom open and gets
// dark edges left and right; mask 15 is bare speckled dirt.
void TilemapStarter::Canvas::dirt(int64_t tile, int64_t mask) {
    begin(tile);
    const RGB edge{92, 58, 34};
    const RGB grass{76, 168, 64};
    for (int64_t y = 0; y < side; ++y)
        for (int64_t x = 0; x < side; ++x) speckled(x, y, uint32_t(tile), 12, {160, 112, 72}, {139, 92, 56});
    for (int64_t i = 0; i < side; ++i) {
        if (!(mask & 2)) set(15, i, edge);
        if (!(mask & 4)) set(i, 15, edge);
        if (!(mask & 8)) set(0, i, edge);
    }
    // Must come after the side edges, so that the grass covers their top four rows.
    if (!(mask & 1)) {
        for (int64_t y = 0; y < 4; ++y)
            for (int64_t x = 0; x < side; ++x) set(x, y, grass);
        for (int64_t x = 0; x < side; ++x) set(x, 0, {124, 210, 96});
        for (int64_t x : {1, 4, 7, 10, 13}) set(x, 4, grass);
    }
}

void TilemapStarter::Canvas::stone(int64_t tile) {
    begin(tile);
    const RGB light{176, 176, 186};
    const RGB dark{84, 84, 92};
    for (int64_t y = 0; y < side; ++y)
        for (int64_t x = 0; x < side; ++x) speckled(x, y, 7, 15, {118, 118, 126}, {136, 136, 146});
    for (int64_t i = 0; i < side; ++i) set(i, 0, light);
    for (int64_t i = 0; i < side; ++i) set(0, i, light);
    // The dark passes follow the light ones and so win the shared corners (0, 15) and (15, 0),
    // which completes the bevel.
    for (int64_t i = 0; i < side; ++i) set(i, 15, dark);
    for (int64_t i = 0; i < side; ++i) set(15, i, dark);
}

void TilemapStarter::Canvas::brick(int64_t tile) {
    begin(tile);
    const RGB mortar{200, 186, 160};
    for (int64_t y = 0; y < side; ++y)
        for (int64_t x = 0; x < side; ++x) set(x, y, y % 4 == 3 ? mortar : RGB{150, 66, 48});
    // A course is three brick rows and one mortar row. Upright joints sit at x 0 and 8 in even
    // courses and at 4 and 12 in odd ones, eight pixels apart, so the bond continues across
    // neighbouring tiles.
    for (int64_t course = 0; course < 4; ++course)
        for (int64_t y = 4 * course; y < 4 * course + 3; ++y)
            for (int64_t x : course % 2 == 0 ? std::array<int64_t, 2>{0, 8} : std::array<int64_t, 2>{4, 12})
                set(x, y, mortar);
}

void TilemapStarter::Canvas::platform(int64_t tile) {
    begin(tile);
    const RGB shade{110, 72, 38};
    for (int64_t y = 0; y < 4; ++y)
        for (int64_t x = 0; x < side; ++x) set(x, y, y == 0 ? RGB{206, 150, 90} : y == 3 ? shade : RGB{168, 116, 64});
    for (int64_t y = 4; y < 7; ++y)
        for (int64_t x : {2, 3, 12, 13}) set(x, y, shade);
}

void TilemapStarter::Canvas::ramp(int64_t tile, bool up) {
    begin(tile);
    for (int64_t y = 0; y < side; ++y)
        for (int64_t x = 0; x < side; ++x) {
            // The first filled row of the column. Going up it falls from 15 at x = 0 to 0 at x =
            // 15, following the slopeUp outline; rows above it stay transparent and the three from
            // it downward are grass.
            const int64_t surface = up ? 15 - x : x;
            if (y < surface) continue;
            if (y <= surface + 2) set(x, y, {76, 168, 64});
            else speckled(x, y, uint32_t(tile), 12, {160, 112, 72}, {139, 92, 56});
        }
}

// The centre of a spike lies between pixels at 4 * spike + 1.5, so both sides of the test are
// doubled to stay in integers. For spike 0, rows 8 and 9 allow a distance of 1 and fill x 1 and 2;
// from row 10 on all four columns are filled.
void TilemapStarter::Canvas::spikes(int64_t tile) {
    begin(tile);
    for (int64_t spike = 0; spike < 4; ++spike)
        for (int64_t y = 8; y < side; ++y)
            for (int64_t x = 4 * spike; x < 4 * spike + 4; ++x)
                if (std::abs(2 * x - (8 * spike + 3)) <= 2 * ((y - 8) / 2) + 1)
                    set(x, y, x == 4 * spike + 1 ? RGB{220, 220, 230} : RGB{150, 150, 160});
}

void TilemapStarter::Canvas::water(int64_t tile, int64_t phase) {
    begin(tile);
    const RGB foam{90, 150, 230};
    for (int64_t y = 0; y < side; ++y)
        for (int64_t x = 0; x < side; ++x) set(x, y, {44, 104, 196});
    for (int64_t x = 0; x < side; ++x) {
        // One wave spans 16 pixels, so it joins up between tiles side by side. A phase shifts it
        // by 4 pixels, and four phases make a full turn, which closes the loop. The crest lies
        // between -2 and 2, so the two lines stay within rows 0 to 5.
        const float turn = float(4 * phase + x) / 16.0f;
        // Single precision throughout, rounded halves away from zero.
        const int64_t crest = int64_t(std::round(std::sin(turn * 2.0f * pi) * 1.5f));
        set(x, crest + 2, {150, 200, 255});
        set(x, crest + 3, foam);
    }
    // Dashes two pixels wide, eight apart, starting at x 0, 3, 6 and 1 for phases 0 to 3.
    for (int64_t o = 3 * phase % 8; o <= 15; o += 8) {
        set(o, 9, foam);
        if (o + 1 <= 15) set(o + 1, 9, foam);
    }
}

void TilemapStarter::Canvas::torch(int64_t tile, bool tall) {
    begin(tile);
    for (int64_t y = 9; y < side; ++y)
        for (int64_t x : {7, 8}) set(x, y, {110, 72, 38});
    for (int64_t x = 6; x <= 9; ++x) set(x, 8, {80, 80, 90});
    for (int64_t y = tall ? 4 : 6; y <= 7; ++y)
        for (int64_t x = 6; x <= 9; ++x) set(x, y, {240, 140, 40});
    // Painted over the orange, and starting two rows higher, so the flame gets a bright core and a
    // narrow tip.
    for (int64_t y = tall ? 2 : 4; y <= 7; ++y)
        for (int64_t x : {7, 8}) set(x, y, {255, 210, 80});
    if (tall) set(7, 1, {255, 240, 160});
    else set(8, 3, {255, 240, 160});
}

void TilemapStarter::Canvas::coin(int64_t tile) {
    begin(tile);
    for (int64_t y = 0; y < side; ++y)
        for (int64_t x = 0; x < side; ++x) {
            const float dy = float(y) - 7.5f;
            const float dx = float(x) - 7.5f;
            // Distance in an ellipse with half-height 6 and half-width 4, centred between pixels
            // so the coin is symmetrical. In row 7, x = 5 gives about 0.63 (face), x = 4 about
            // 0.88 (rim), and x = 3 exceeds 1 and stays transparent.
            const float d = std::sqrt(dy * dy / 36.0f + dx * dx * 0.0625f);
            if (d < 0.8f) set(x, y, {250, 210, 60});
            else if (d < 1.0f) set(x, y, {190, 140, 30});
        }
    for (int64_t y = 5; y <= 10; ++y)
        for (int64_t x : {7, 8}) set(x, y, {255, 240, 150});
}

void TilemapStarter::Canvas::tuft(int64_t tile) {
    begin(tile);
    struct Blade {
        int64_t x, height;
    };
    for (Blade blade : {Blade{3, 5}, Blade{5, 8}, Blade{7, 6}, Blade{9, 9}, Blade{11, 5}, Blade{13, 7}}) {
        // Blades grow from the bottom row: height 9 fills rows 7 to 15, and the top pixel is then
        // repainted lighter.
        for (int64_t y = side - blade.height; y < side; ++y) set(blade.x, y, {76, 168, 64});
        set(blade.x, side - blade.height, {124, 210, 96});
    }
}

void TilemapStarter::Canvas::wall(int64_t tile) {
    begin(tile);
    const RGB joint{44, 40, 52};
    for (int64_t y = 0; y < side; ++y)
        for (int64_t x = 0; x < side; ++x) speckled(x, y, 30, 10, {52, 48, 60}, {64, 58, 74});
    for (int64_t x = 0; x < side; ++x) {
        set(x, 7, joint);
        set(x, 15, joint);
    }
    // The upper course has its joint at x 7 and the lower one at x 15, half a tile apart. With
    // joints on the last row and column alone, adjoining tiles do not double them.
    for (int64_t y = 0; y <= 6; ++y) set(7, y, joint);
    for (int64_t y = 8; y <= 14; ++y) set(15, y, joint);
}

void TilemapStarter::Canvas::ladder(int64_t tile) {
    begin(tile);
    for (int64_t y = 0; y < side; ++y)
        for (int64_t x : {3, 4, 11, 12}) set(x, y, {150, 100, 56});
    // Rungs are four rows apart, and from row 14 to row 2 of the tile below is four as well, so
    // stacked ladders look continuous.
    for (int64_t y : {2, 6, 10, 14})
        for (int64_t x = 5; x <= 10; ++x) set(x, y, {186, 132, 80});
}

} // namespace quarn

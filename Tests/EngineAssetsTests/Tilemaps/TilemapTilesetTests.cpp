/*
 * Checks the records that make up a tile set: where its images come from, the data of single
 * tiles, their animations and the terrain tables that choose a tile from a neighbour mask. The
 * JSON tests decode a record, write it back and compare canonical text, so key order and spacing
 * in the input do not matter. The other tests call the lookups directly with small records, mostly
 * at the points where a rule changes: the end of a cycle, the edge of 64 bits, or a mask that the
 * table lacks.
 */
#include "EngineAssets/Tilemaps/Tilemap.h"
#include "EngineAssets/Tilemaps/TilemapTileset.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

const std::filesystem::path tilesetFixtures = std::filesystem::path(QUARN_FIXTURES_DIR) / "Tilemaps";

// A first of -1 means no run of tiles, so by default only the given table and fill can answer.
TilemapTerrainSet terrainSet(TilemapTerrainMode mode, std::map<std::string, int64_t> tiles, int64_t first = -1,
                             std::optional<int64_t> fill = std::nullopt) {
    return TilemapTerrainSet{.mode = mode, .first = first, .tiles = std::move(tiles), .fill = fill};
}

} // namespace

TEST(TilemapTileset, EverySourceFormReadsAndWritesAsItsObject) {
    // The fixture pairs inputs under "read" with the expected output under "written". A case added
    // to one needs the same key in the other, because the lookup result is dereferenced unchecked.
    const JSONValue fixture = JSONValue::parse(test::readText(tilesetFixtures / "sources.json"));
    const JSONObject& read = *fixture.asObject()->find("read")->asObject();
    const JSONObject& written = *fixture.asObject()->find("written")->asObject();
    for (const JSONMember& source : read) {
        const TilesetSource decoded = AssetJSON::decode<TilesetSource>(source.value);
        EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(decoded)), AssetJSON::canonical(*written.find(source.key)))
            << source.key;
        // What was written must decode to the same value, so a short input form loses nothing when
        // saved in the long one.
        EXPECT_EQ(AssetJSON::decode<TilesetSource>(AssetJSON::value(decoded)), decoded) << source.key;
    }
    const auto kind = [&](const char* key) { return AssetJSON::decode<TilesetSource>(*read.find(key)).kind(); };
    EXPECT_EQ(kind("bare image"), "image");
    EXPECT_EQ(kind("bare sprite"), "sprite");
    EXPECT_EQ(kind("images only"), "images");
    // When an object holds both a sprite and an image, the sprite wins.
    EXPECT_EQ(kind("sprite and image"), "sprite");
    // Kinds are case-sensitive: "Image" is kept as its own kind and not folded into "image".
    EXPECT_EQ(kind("capital kind"), "Image");

    EXPECT_TRUE(TilesetSource().paths().empty());
    EXPECT_EQ(TilesetSource::fromPath("a.png").paths(), std::vector<std::string>{"a.png"});
    // An empty path keeps its place in the list.
    EXPECT_EQ(TilesetSource(TilesetSource::Images{{"a.png", ""}}).paths(), (std::vector<std::string>{"a.png", ""}));
    EXPECT_TRUE(TilesetSource(TilesetSource::Unsupported{"atlas", JSONObject{}}).paths().empty());
    // Only the end of the path decides, so ".sprite" in the middle does not count, while an
    // upper-case ".SPRITE" with nothing before it does.
    EXPECT_EQ(TilesetSource::fromPath("x.sprite.png").kind(), "image");
    EXPECT_EQ(TilesetSource::fromPath(".SPRITE").kind(), "sprite");
}

TEST(TilemapTileset, AnUnsupportedSourceIsKeptOnlyWhenItWritesBack) {
    // A kind this version does not know is kept as the file holds it, so it
    // must be no deeper than the writer goes, over a tree as off one.
    const auto source = [](std::size_t levels) {
        // Builds arrays nested to the given number of levels, inside one object that adds a level
        // of its own.
        return "{\"kind\": \"atlas\", \"extra\": " + std::string(levels, '[') + std::string(levels, ']') + "}";
    };
    // 400 levels must pass and 600 must fail, so the limit lies somewhere between them.
    const TilesetSource kept = AssetJSON::decode<TilesetSource>(JSONValue::parse(source(400)));
    EXPECT_EQ(kept.kind(), "atlas");
    EXPECT_EQ(AssetJSON::decode<TilesetSource>(AssetJSON::value(kept)), kept);
    // Caught by hand because the message matters too: the error must name the nesting, and a plain
    // throw check would accept any DecodingError.
    try {
        AssetJSON::decode<TilesetSource>(JSONValue::parse(source(600)));
        ADD_FAILURE() << "a source nested past the writer's depth was kept";
    } catch (const DecodingError& error) {
        EXPECT_NE(std::string(error.what()).find(nestingTooDeepText()), std::string::npos) << error.what();
    }
}

TEST(TilemapTileset, SetTileKeepsOneSortedEntryPerIndexAndErasesPlainTiles) {
    TilemapTileset tileset;
    // Inserted out of order, so the sorted result below comes from setTile and not from the order
    // of the calls.
    for (int64_t index : {9, 2, 5}) tileset.setTile({.index = index, .name = "t" + std::to_string(index)});
    std::vector<int64_t> order;
    for (const TilemapTile& tile : tileset.tiles) order.push_back(tile.index);
    EXPECT_EQ(order, (std::vector<int64_t>{2, 5, 9}));
    // Setting an index again replaces the entire entry: the new tile has no name, so the old "t5"
    // is gone.
    tileset.setTile({.index = 5, .collision = TileCollision::full});
    ASSERT_EQ(tileset.tiles.size(), 3u);
    EXPECT_EQ(tileset.tile(5)->collision, TileCollision::full);
    EXPECT_EQ(tileset.tile(5)->name, "");
    // A tile with nothing but an index is plain, and setting it removes the entry, which leaves 5
    // and 9.
    tileset.setTile({.index = 2});
    EXPECT_EQ(tileset.tile(2), nullptr);
    EXPECT_EQ(tileset.tiles.size(), 2u);

    // A file may repeat an index; the first entry answers.
    const Tilemap map = Tilemap::fromFileData(
        R"({"tileset": {"tiles": [{"index": 4, "name": "first"}, {"index": 4, "name": "second"}, {}]}})");
    EXPECT_EQ(map.tileInfo(4)->name, "first");
    EXPECT_EQ(map.tileInfo(0)->index, 0);
    EXPECT_TRUE(map.tileInfo(0)->isPlain());
}

TEST(TilemapTileset, TilesWriteOnlyTheKeysThatDifferFromTheDefaults) {
    // The index is written even when every other field is at its default.
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(TilemapTile{.index = 3})), R"({"index":3})");
    // Sets every key that the expected text below lists, each away from its default.
    const TilemapTile full{.index = 1,
                           .name = "ramp",
                           .collision = TileCollision::polygon,
                           .points = {{0, 0}, {1, 0.5f}},
                           .oneWay = true,
                           .tags = {"slope"},
                           .properties = {{"speed", JSONValue(2)}},
                           .animation = TilemapAnimation{.frames = {1, 2}, .fps = 4, .mode = "bounce"}};
    const std::string text = AssetJSON::canonical(AssetJSON::value(full));
    EXPECT_EQ(text, R"({"animation":{"fps":4,"frames":[1,2],"mode":"bounce"},"collision":"polygon","index":1,)"
                    R"("name":"ramp","oneWay":true,"points":[[0,0],[1,0.5]],"properties":{"speed":2},)"
                    R"("tags":["slope"]})");
    EXPECT_EQ(AssetJSON::decode<TilemapTile>(JSONValue::parse(text)), full);
    const TilemapAnimation defaults = AssetJSON::decode<TilemapAnimation>(JSONValue::parse("{}"));
    EXPECT_EQ(defaults, (TilemapAnimation{.frames = {}, .fps = 8, .mode = "loop"}));
}

TEST(TilemapTileset, CollisionOutlinesCoverTheirShareOfTheTile) {
    std::vector<std::string> names;
    // Checks the stored names along with their order in allCases.
    for (TileCollision c : EnumText<TileCollision>::allCases) names.emplace_back(EnumText<TileCollision>::name(c));
    EXPECT_EQ(names, (std::vector<std::string>{"none", "full", "top", "bottom", "slopeUp", "slopeDown", "polygon"}));
    EXPECT_EQ(EnumText<TileCollision>::fromName("Top"), std::nullopt);

    // Outlines use a unit tile with y pointing up: the top shape is the upper quarter, the bottom
    // shape the lower half.
    EXPECT_EQ(outline(TileCollision::top, {}), (std::vector<vec2>{{0, 0.75f}, {1, 0.75f}, {1, 1}, {0, 1}}));
    EXPECT_EQ(outline(TileCollision::bottom, {}), (std::vector<vec2>{{0, 0}, {1, 0}, {1, 0.5f}, {0, 0.5f}}));
    EXPECT_EQ(outline(TileCollision::slopeUp, {}), (std::vector<vec2>{{0, 0}, {1, 0}, {1, 1}}));
    EXPECT_EQ(outline(TileCollision::slopeDown, {}), (std::vector<vec2>{{0, 0}, {1, 0}, {0, 1}}));
    // Points count only for the polygon shape. There they come back as given, even a single one
    // that encloses no area.
    EXPECT_TRUE(outline(TileCollision::none, {{1, 1}}).empty());
    EXPECT_EQ(outline(TileCollision::polygon, {{0.5f, 0.5f}}), (std::vector<vec2>{{0.5f, 0.5f}}));
    EXPECT_TRUE(isRectangle(TileCollision::top));
    EXPECT_TRUE(isRectangle(TileCollision::bottom));
    EXPECT_FALSE(isRectangle(TileCollision::slopeUp));
}

TEST(TilemapTileset, AnimationStepsFollowTheirMode) {
    TilemapAnimation a{.frames = {10, 11, 12}, .fps = 8};
    struct Case {
        const char* mode;
        float at;
        int64_t frame;
    };
    // At 8 frames per second 0.375 s is step 3 and 0.5 s is step 4. Over three frames, step 3
    // loops to the first, "once" stays on the last, and ping-pong is on its way back at the
    // middle. An unknown mode such as "bounce" gives what "loop" gives, and a negative time shows
    // the first frame.
    for (const Case& c : {Case{"loop", 0.375f, 10}, Case{"once", 0.375f, 12}, Case{"pingPong", 0.375f, 11},
                          Case{"loop", 0.5f, 11}, Case{"pingPong", 0.5f, 10}, Case{"bounce", 0.5f, 11},
                          Case{"once", 100.0f, 12}, Case{"loop", -5.0f, 10}}) {
        a.mode = c.mode;
        EXPECT_EQ(a.frame(c.at), c.frame) << c.mode << " " << c.at;
    }

    a.mode = "pingPong";
    a.fps = 1;
    std::vector<int64_t> steps;
    // Ping-pong does not repeat its end frames, so three frames make a cycle of 4 steps: 0, 1, 2,
    // 1. With two frames the cycle is 2 steps, the same as a loop.
    for (int t = 0; t < 7; ++t) steps.push_back(*a.step(float(t)));
    EXPECT_EQ(steps, (std::vector<int64_t>{0, 1, 2, 1, 0, 1, 2}));
    a.frames = {1, 2};
    steps.clear();
    for (int t = 0; t < 4; ++t) steps.push_back(*a.step(float(t)));
    EXPECT_EQ(steps, (std::vector<int64_t>{0, 1, 0, 1}));

    // No frames means no step, while a single frame, or a rate of 0 or NaN, holds step 0 at any
    // time.
    EXPECT_EQ(TilemapAnimation{}.step(1), std::nullopt);
    EXPECT_EQ((TilemapAnimation{.frames = {4}}).step(99), 0);
    EXPECT_EQ((TilemapAnimation{.frames = {4, 5}, .fps = 0}).step(99), 0);
    EXPECT_EQ((TilemapAnimation{.frames = {4, 5}, .fps = std::nanf("")}).step(99), 0);
    // Times that are not finite, or past 64 bits of steps, show nothing.
    const TilemapAnimation two{.frames = {4, 5}};
    EXPECT_EQ(two.step(std::numeric_limits<float>::infinity()), std::nullopt);
    EXPECT_EQ(two.step(std::nanf("")), std::nullopt);
    // The default rate of 8 makes this 8e30 steps, far past the 64-bit range, where converting a
    // float to an integer is undefined. The range has to be checked before the conversion.
    EXPECT_EQ(two.step(1e30f), std::nullopt);
}

TEST(TilemapTileset, MaskTablesRunFromFirstAndTakeDecimalKeys) {
    TilemapTerrainSet edges = terrainSet(TilemapTerrainMode::edges, {}, 16);
    // Without an entry of its own, a mask takes first plus the mask: 16 + 5 = 21.
    EXPECT_EQ(edges.tile(5), 21);
    edges.tiles["5"] = 40;
    EXPECT_EQ(edges.tile(5), 40);
    EXPECT_EQ(edges.tile(6), 22);
    // The run 16 to 31 loses 21 and gains 40, so there are still 16 tiles.
    EXPECT_EQ(edges.members().size(), 16u);
    EXPECT_EQ(edges.fullMask(), 15);

    struct Key {
        const char* text;
        // Empty when the text must be refused as a key.
        std::optional<int64_t> mask;
    };
    // One sign and leading zeros are accepted, but the whole text must be a number: blanks, a
    // second sign or trailing letters refuse it. Both ends of the 64-bit range are valid, and a
    // larger number is refused instead of wrapping.
    for (const Key& k : {Key{"5", 5}, Key{"+5", 5}, Key{"-0", 0}, Key{"-5", -5}, Key{"007", 7},
                         Key{"1180591620717411303424", std::nullopt}, Key{"9223372036854775807", INT64_MAX},
                         Key{"-9223372036854775808", INT64_MIN}, Key{"", std::nullopt}, Key{"+", std::nullopt},
                         Key{"+-5", std::nullopt}, Key{" 5", std::nullopt}, Key{"5a", std::nullopt}})
        EXPECT_EQ(TilemapTerrainSet::maskOfKey(k.text), k.mask) << k.text;

    // The first run is for edges only; a run past 64 bits stops.
    EXPECT_TRUE(terrainSet(TilemapTerrainMode::blob, {}, 0).table().empty());
    // Masks 0 to 3 reach INT64_MAX exactly; mask 4 would overflow, so the table ends with four
    // entries.
    EXPECT_EQ(terrainSet(TilemapTerrainMode::edges, {}, INT64_MAX - 3).table().size(), 4u);

    // Keys that are not masks stay in the record and the file.
    const TilemapTerrainSet odd = terrainSet(TilemapTerrainMode::edges, {{"abc", 3}, {"2", 4}});
    // The lookup table skips "abc", but the round trip below shows that the record itself still
    // holds it.
    EXPECT_EQ(odd.table(), (std::map<int64_t, int64_t>{{2, 4}}));
    EXPECT_EQ(AssetJSON::decode<TilemapTerrainSet>(AssetJSON::value(odd)), odd);
    // An unset fill is left out, while first is written even at its default of -1.
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(TilemapTerrainSet{})),
              R"({"edgesConnect":true,"first":-1,"mode":"edges","name":"Terrain","tiles":{}})");
}

TEST(TilemapTileset, BlobMasksReduceAndTilesFallBackToEdgesFillAndTheBestScore) {
    // In a blob mask, 1, 4, 16 and 64 are sides and the bits between them corners. A corner counts
    // only when both sides next to it are set: 3 loses its corner 2 because side 4 is missing, and
    // 252 loses 128 because side 1 is missing, leaving 124.
    for (auto [mask, reduced] : {std::pair{255, 255}, {2, 0}, {7, 7}, {3, 1}, {253, 253}, {252, 124}})
        EXPECT_EQ(TilemapTerrainSet::reduced(mask, TilemapTerrainMode::blob), reduced) << mask;
    // Edge masks keep only the low four bits, so 0xF7 becomes 7.
    EXPECT_EQ(TilemapTerrainSet::reduced(0xF7, TilemapTerrainMode::edges), 7);

    const TilemapTerrainSet blob = terrainSet(TilemapTerrainMode::blob, {{"0", 1}, {"85", 2}});
    // The table has no 255, so the lookup drops the corners and finds 85, which is the four sides
    // 1 + 4 + 16 + 64.
    EXPECT_EQ(blob.tile(255), 2);
    EXPECT_EQ(blob.fullMask(), 255);
    // With neither 255 nor 85 in the table, the fill answers before any scoring; scoring could
    // only have returned tile 1.
    EXPECT_EQ(terrainSet(TilemapTerrainMode::blob, {{"0", 1}}, -1, 9).tile(255), 9);
    EXPECT_EQ(terrainSet(TilemapTerrainMode::blob, {}, -1, 9).members(), (std::set<int64_t>{9}));

    // Mask 5 scores 1 against each of 1 and 4; the smaller key wins.
    EXPECT_EQ(terrainSet(TilemapTerrainMode::edges, {{"1", 10}, {"4", 40}}).tile(5), 10);
    // Key 7 holds both bits of mask 5, which beats 1 and 4 with one bit each, although 7 is the
    // largest key and has an extra bit.
    EXPECT_EQ(terrainSet(TilemapTerrainMode::edges, {{"4", 40}, {"1", 10}, {"7", 70}}).tile(5), 70);
    EXPECT_EQ(terrainSet(TilemapTerrainMode::edges, {}).tile(5), std::nullopt);
}

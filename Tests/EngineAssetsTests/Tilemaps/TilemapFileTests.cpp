/*
 * Checks how tilemap text becomes a Tilemap and goes back to text. Literal JSON, or one fixture
 * file, goes through Tilemap::fromFileData; the tests then compare the stored fields, the values
 * that accessors such as cols() and cellSize() derive from them, and the output of fileData().
 * Written text is mostly parsed again and compared in canonical form, so those checks look at keys
 * and values, not at layout. Bad input goes through a helper that turns exceptions into strings,
 * so a test can search the message for the failing path. The tests share no mutable state.
 */
#include "EngineAssets/Tilemaps/Tilemap.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

const std::filesystem::path fileFixtures = std::filesystem::path(QUARN_FIXTURES_DIR) / "Tilemaps";

// The error of a file that must not read, or "" when it reads.
std::string tilemapReadFailure(std::string_view text) {
    try {
        Tilemap::fromFileData(text);
    } catch (const DecodingError& error) {
        // Handlers are tried from the top, so a DecodingError ends here and its text goes back
        // bare. Other Errors get the prefix below, which keeps the two kinds apart in a failed
        // check.
        return error.what();
    } catch (const Error& error) {
        return std::string("not JSON: ") + error.what();
    }
    return "";
}

JSONValue writtenTree(const Tilemap& map) { return JSONValue::parse(map.fileData()); }

} // namespace

TEST(TilemapFile, TheWorkedExampleReadsAndWritesByteForByte) {
    const std::string text = test::readText(fileFixtures / "example.tilemap");
    const Tilemap map = Tilemap::fromFileData(text);
    // The fixture has to be in the writer's own form already: a change in key order, spacing or
    // number format breaks this line even when the values stay equal.
    EXPECT_EQ(map.fileData(), text);

    EXPECT_EQ(map.cellSize(), vec2(1, 1));
    EXPECT_EQ(map.worldSize(), vec2(4, 3));
    EXPECT_EQ(map.chunkCounts(), (TilePoint{1, 1}));
    EXPECT_TRUE(map.cell(0, 0, 0).isEmpty());
    EXPECT_EQ(map.cell(0, 1, 1), TileCell(7));
    EXPECT_EQ(map.cell(0, 2, 1), TileCell(7, true));
    EXPECT_EQ(map.cell(0, 2, 2), TileCell(3, false, false, 1));
    // Rows count down from the top while y grows upward. With 3 rows, row 1 starts at y = 3 - 1 -
    // 1 = 1 and the bottom row 2 at y = 0.
    EXPECT_EQ(map.cellRect(1, 1), (TilemapRect{{1, 1}, {1, 1}}));
    EXPECT_EQ(map.cellRect(0, 2), (TilemapRect{{0, 0}, {1, 1}}));
    EXPECT_EQ(map.cellCenter(0, 2), vec2(0.5f, 0.5f));
    ASSERT_NE(map.tileInfo(7), nullptr);
    EXPECT_TRUE(map.tileInfo(7)->oneWay);
}

TEST(TilemapFile, TheEmptyObjectReadsAsTheDefaultMapAndWritesEveryKeyButTheBackground) {
    const Tilemap map = Tilemap::fromFileData("{}");
    EXPECT_EQ(map, Tilemap{});
    // The comparison with Tilemap{} would hold for whatever defaults the type had, so the numbers
    // are pinned from here on.
    EXPECT_EQ(map.cols(), 32);
    EXPECT_EQ(map.rowCount(), 18);
    EXPECT_EQ(map.tileW(), 16);
    EXPECT_EQ(map.chunk(), 16);
    EXPECT_EQ(map.tileset.source.kind(), "image");
    EXPECT_TRUE(map.tileset.source.paths().empty());
    EXPECT_EQ(map.tileset.filter, "nearest");

    const JSONValue tree = writtenTree(map);
    std::vector<std::string> keys;
    for (const JSONMember& member : *tree.asObject()) keys.push_back(member.key);
    // The vectors compare in order, so this checks sorting too: "tileSize" comes before "tileset"
    // because capital S sorts before small s.
    EXPECT_EQ(keys, (std::vector<std::string>{"chunkSize", "layers", "objects", "pixelsPerUnit", "size", "terrains",
                                              "tileSize", "tileset"}));
    EXPECT_EQ(AssetJSON::canonical(tree),
              R"({"chunkSize":16,"layers":[],"objects":[],"pixelsPerUnit":0,"size":[32,18],"terrains":[],)"
              R"("tileSize":[16,16],"tileset":{"filter":"nearest","source":{"image":"","kind":"image"},"tiles":[]}})");
}

TEST(TilemapFile, SizesReadLenientlyAndClampOnlyInDerivedValuesAndOnWriting) {
    struct Case {
        const char* text;
        int64_t width, height, columns, rows;
    };
    // One number fills both axes, an empty list or null leaves the defaults, and a third number is
    // ignored: [40] gives 40 by 40, [7, 5, 9] gives 7 by 5.
    for (const Case& c : {Case{R"({"tileSize": [24]})", 24, 24, 32, 18}, Case{R"({"tileSize": []})", 16, 16, 32, 18},
                          Case{R"({"size": [40]})", 16, 16, 40, 40}, Case{R"({"size": [7, 5, 9]})", 16, 16, 7, 5},
                          Case{R"({"size": null, "tileSize": [8, 4]})", 8, 4, 32, 18}}) {
        const Tilemap map = Tilemap::fromFileData(c.text);
        EXPECT_EQ(map.tileWidth, c.width) << c.text;
        EXPECT_EQ(map.tileHeight, c.height) << c.text;
        EXPECT_EQ(map.columns, c.columns) << c.text;
        EXPECT_EQ(map.rows, c.rows) << c.text;
    }

    Tilemap zero = Tilemap::fromFileData(R"({"size": [0, 0], "layers": [{"cells": [[1, 2], [3]]}]})");
    // The field keeps the 0 from the file while cols() and rowCount() lift it to 1. Writing uses
    // the lifted size, so just the first of the three cells survives.
    EXPECT_EQ(zero.columns, 0);
    EXPECT_EQ(zero.cols(), 1);
    EXPECT_EQ(zero.rowCount(), 1);
    JSONValue written = writtenTree(zero);
    EXPECT_EQ(AssetJSON::canonical(*written.asObject()->find("size")), "[1,1]");
    EXPECT_EQ(AssetJSON::canonical(*(*written.asObject()->find("layers")->asArray())[0].asObject()->find("cells")),
              "[[1]]");

    const Tilemap wide = Tilemap::fromFileData(R"({"size": [5000, 3], "chunkSize": 1000})");
    EXPECT_EQ(wide.cols(), 1024);
    EXPECT_EQ(wide.chunk(), 256);
    // Unlike the size, the chunk size is written as stored: chunk() caps it at 256, but the file
    // keeps 1000.
    EXPECT_EQ(*writtenTree(wide).asObject()->find("chunkSize"), JSONValue(1000));
    EXPECT_EQ(Tilemap::fromFileData(R"({"chunkSize": 0})").chunk(), 1);
    EXPECT_EQ(Tilemap::fromFileData(R"({"size": [-1, 1000000000]})").rowCount(), 1024);

    Tilemap chunks;
    chunks.columns = chunks.rows = 10;
    chunks.chunkSize = 4;
    // A partly filled chunk counts: 10 cells in chunks of 4 split into 4 + 4 + 2, so 3 per axis.
    EXPECT_EQ(chunks.chunkCounts(), (TilePoint{3, 3}));
}

TEST(TilemapFile, CellSizeFollowsPixelsPerUnitOrTheTileWidth) {
    Tilemap map;
    map.tileWidth = 16;
    map.tileHeight = 8;
    // Zero and negative values both fall back to one unit per tile width: 16 / 16 = 1 wide, 8 / 16
    // = 0.5 high.
    for (float ppu : {0.0f, -3.0f}) {
        map.pixelsPerUnit = ppu;
        EXPECT_EQ(map.cellSize(), vec2(1, 0.5f));
    }
    map.pixelsPerUnit = 32;
    EXPECT_EQ(map.cellSize(), vec2(0.5f, 0.25f));
}

TEST(TilemapFile, LayersReadCellsOrDataAndWriteOnlyWhatDiffersFromTheDefaults) {
    const Tilemap map = Tilemap::fromFileData(R"({"size": [2, 2], "format": "tilemap", "version": 3, "layers": [
        {"cells": [[1, 2], [3]], "data": [9, 9, 9, 9]},
        {"cells": null, "data": [4, 5, 6, 7, 8, 9, -7]},
        {"name": "hidden", "visible": false, "collision": false, "order": 2.5, "opacity": 0.5, "parallax": [0.5, 1]}
    ], "background": [0, 0, 0, 1]})");
    ASSERT_EQ(map.layers.size(), 3u);
    // "cells" wins when a layer has both keys, and its rows are joined without padding the short
    // one. A null "cells" counts as missing, so the next layer falls back to "data".
    EXPECT_EQ(map.layers[0].data, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(map.layers[1].data, (std::vector<int64_t>{4, 5, 6, 7, 8, 9, -7}));
    EXPECT_EQ(map.order(0), 0);
    EXPECT_EQ(map.order(2), 2.5f);

    const std::string text = map.fileData();
    // The map in memory keeps its short and long layers.
    EXPECT_EQ(map.layers[0].data.size(), 3u);
    EXPECT_EQ(map.layers[1].data.size(), 7u);
    const JSONValue tree = JSONValue::parse(text);
    const JSONObject& top = *tree.asObject();
    EXPECT_EQ(top.find("format"), nullptr);
    EXPECT_EQ(top.find("version"), nullptr);
    EXPECT_EQ(AssetJSON::canonical(*top.find("background")), "[0,0,0,1]");
    const JSONArray& layers = *top.find("layers")->asArray();
    // Writing pads three cells with -1 to the 2 by 2 grid and cuts the next layer's seven to four,
    // which drops the -7. Collision and name are written even at their defaults, while order,
    // opacity, parallax and visible are left out.
    EXPECT_EQ(AssetJSON::canonical(layers[0]), R"({"cells":[[1,2],[3,-1]],"collision":true,"name":"Layer"})");
    EXPECT_EQ(AssetJSON::canonical(layers[1]), R"({"cells":[[4,5],[6,7]],"collision":true,"name":"Layer"})");
    EXPECT_EQ(AssetJSON::canonical(layers[2]),
              R"({"cells":[[-1,-1],[-1,-1]],"collision":false,"name":"hidden","opacity":0.5,"order":2.5,)"
              R"("parallax":[0.5,1],"visible":false})");
    EXPECT_EQ(JSONValue::parse(Tilemap{}.fileData()).asObject()->find("background"), nullptr);
}

TEST(TilemapFile, ALayerAloneWritesItsCellsAsOneRow) {
    TilemapLayer layer;
    layer.data = {1, 2, 3};
    // A layer by itself doesn't know the map's column count, so it can't split its cells into
    // rows.
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(layer)), R"({"cells":[[1,2,3]],"collision":true,"name":"Layer"})");
    layer.data.clear();
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(layer)), R"({"cells":[],"collision":true,"name":"Layer"})");
}

TEST(TilemapFile, CellIntegersDecodeByTheirBitsAndEncodeTheLowSixteenBitsOfTheTile) {
    struct Case {
        int64_t encoded;
        TileCell cell;
    };
    // The low 16 bits hold the tile, bit 16 the horizontal flip, bit 17 the vertical flip, bits 18
    // and 19 the quarter turns. So 917509 is 3 * 262144 + 131072 + 5. Bits from 20 up are ignored,
    // which makes 1048576 tile 0, and a negative number decodes as empty.
    for (const Case& c : {Case{65543, TileCell(7, true)}, Case{262147, TileCell(3, false, false, 1)},
                          Case{917509, TileCell(5, false, true, 3)}, Case{1048576, TileCell(0)},
                          Case{1048575, TileCell(65535, true, true, 3)}, Case{-7, TileCell::empty()}})
        EXPECT_EQ(TileCell::fromEncoded(c.encoded), c.cell) << c.encoded;
    // An index past 16 bits is cut so that it can't spill into the flip bits: 70000 - 65536 =
    // 4464.
    EXPECT_EQ(TileCell(70000).encoded(), 4464);
    EXPECT_EQ(TileCell(-3, true, true, 2).encoded(), -1);
    EXPECT_EQ(TileCell(5, true, false, 1).encoded(), 65536 + 262144 + 5);

    const TileCell back(1, false, false, -1);
    EXPECT_EQ(back.rotation, 3);
    EXPECT_TRUE(back.isSideways());
    EXPECT_EQ(TileCell(1, false, false, 4).rotation, 0);
    EXPECT_EQ(TileCell(1, false, false, 5).rotation, 1);

    // -7 is kept as stored until the cell is edited.
    Tilemap map = Tilemap::fromFileData(R"({"size": [2, 1], "layers": [{"cells": [[-7, 1048576]]}]})");
    EXPECT_NE(map.fileData().find("[-7, 1048576]"), std::string::npos);
    map.setCell(0, 0, 0, TileCell::empty());
    EXPECT_EQ(map.layers[0].data[0], -1);

    EXPECT_NE(std::hash<TileCell>()(TileCell(1, true)), std::hash<TileCell>()(TileCell(1, false, true)));
}

TEST(TilemapFile, PlacingAPointFlipsFirstThenTurns) {
    const TileCell once(0, false, false, 1);
    // A turn goes clockwise about the middle of the unit square, with y up: (x, y) moves to (y, 1
    // - x).
    EXPECT_EQ(once.place({1, 0.5f}), vec2(0.5f, 0));
    EXPECT_EQ(once.place({0, 0}), vec2(0, 1));
    EXPECT_EQ(TileCell(0, false, false, 2).place({0.25f, 0}), vec2(0.75f, 1));
    // This case fixes the order: (0, 0.5) flips to (1, 0.5), then turns to (0.5, 0). Turning first
    // would end at (0.5, 1).
    EXPECT_EQ(TileCell(0, true, false, 1).place({0, 0.5f}), vec2(0.5f, 0));
    EXPECT_EQ(TileCell(0, false, true).place({0.25f, 0.25f}), vec2(0.25f, 0.75f));
}

TEST(TilemapFile, MalformedValuesFailNamingTheirPath) {
    struct Case {
        const char* text;
        const char* path;
    };
    for (const Case& c : {
             // Position, parallax and background need their exact count of numbers, unlike the
             // lenient map size. The 22-digit size is past the range of int64_t, so it fails
             // instead of being clamped like 1000000000.
             Case{R"({"chunkSize": "big"})", "chunkSize"},
             Case{R"({"layers": [{"cells": [[1, 2.5]]}]})", "layers.0.cells.0.1"},
             Case{R"({"layers": [{"cells": [[1, "2"]]}]})", "layers.0.cells.0.1"},
             Case{R"({"layers": [{"data": [1, 2, 3.5]}]})", "layers.0.data.2"},
             Case{R"({"layers": {}})", "layers"},
             Case{R"({"layers": [{"parallax": [1, 2, 3]}]})", "layers.0.parallax"},
             Case{R"({"objects": [{"position": [1]}]})", "objects.0.position"},
             Case{R"({"background": [0, 0, 0]})", "background"},
             Case{R"({"size": [1180591620717411303424, 2]})", "size.0"},
             Case{R"({"pixelsPerUnit": "nan"})", "pixelsPerUnit"},
             Case{R"({"layers": [{"opacity": "inf"}]})", "layers.0.opacity"},
             Case{R"({"objects": [{"size": ["-inf", 0]}]})", "objects.0.size"},
             Case{R"({"tileset": {"source": 5}})", "tileset.source"},
             Case{R"({"tileset": {"source": ["a.png"]}})", "tileset.source"},
             Case{R"({"tileset": {"tiles": [{"collision": "Full"}]}})", "tileset.tiles.0.collision"},
             Case{R"({"tileset": {"tiles": [{"animation": {"fps": "nan"}}]}})", "tileset.tiles.0.animation.fps"},
             Case{R"({"terrains": [{"mode": "corners"}]})", "terrains.0.mode"},
         }) {
        const std::string failure = tilemapReadFailure(c.text);
        // The quotes on both sides make the match exact: a message about 'layers.0.data.2' doesn't
        // satisfy a search for 'layers'.
        EXPECT_NE(failure.find(std::string("'") + c.path + "'"), std::string::npos) << c.text << ": " << failure;
    }
    EXPECT_NE(tilemapReadFailure("[]"), "");
    // A number with a zero fraction still reads as an integer, where 2.5 above fails.
    EXPECT_EQ(tilemapReadFailure(R"({"layers": [{"cells": [[3.0]]}]})"), "");
}

TEST(TilemapFile, AFileAskingForMoreCellsThanTheLimitFailsBeforeAnythingIsPadded) {
    // 5 layers over 1024 × 1024 would pad to over 5 million cells.
    std::string text = R"({"size": [1024, 1024], "layers": [{}, {}, {}, {}, {}]})";
    const std::string failure = tilemapReadFailure(text);
    // An empty layer counts as a full grid. The limit the message has to print is 4 * 1024 * 1024
    // = 4194304.
    EXPECT_NE(failure.find("4194304"), std::string::npos) << failure;
    EXPECT_NE(failure.find("'layers'"), std::string::npos) << failure;
    // Four layers are exactly the limit.
    EXPECT_EQ(tilemapReadFailure(R"({"size": [1024, 1024], "layers": [{}, {}, {}, {}]})"), "");
    // Sizes are clamped before counting: a huge size is the largest grid.
    EXPECT_NE(tilemapReadFailure(R"({"size": [1000000000, 1000000000], "layers": [{}, {}, {}, {}, {}]})"), "");
}

TEST(TilemapFile, ObjectsKeepTheirPropertiesWhole) {
    const Tilemap map = Tilemap::fromFileData(R"({"objects": [
        {"name": "door", "type": "exit", "position": [2, 3], "size": [1, 2], "trigger": true,
         "properties": {"to": "hub", "keys": [1, {"a": null}]}},
        {"type": "exit"}, {"name": "door", "type": "coin"}]})");
    ASSERT_EQ(map.objects.size(), 3u);
    EXPECT_EQ(map.objects[1].name, "Object");
    EXPECT_EQ(map.objectsOfType("exit").size(), 2u);
    ASSERT_NE(map.object("door"), nullptr);
    // Names needn't be unique: the lookup gives the first match in list order, so it finds the
    // exit and not the coin.
    EXPECT_EQ(map.object("door")->type, "exit");
    EXPECT_EQ(map.object("nobody"), nullptr);
    EXPECT_EQ(Tilemap::fromFileData(map.fileData()), map);
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(map.objects[2])),
              R"({"name":"door","position":[0,0],"properties":{},"size":[0,0],"trigger":false,"type":"coin"})");
}

TEST(TilemapFile, EditorHintsMarkTheFieldsTheyName) {
    const FieldHintTable layer = TilemapLayer::fieldHints();
    EXPECT_TRUE(layer.at("data").hidden);
    EXPECT_EQ(layer.at("opacity").range, (std::pair<double, double>{0, 1}));
    // The comparison is exact, so the step has to keep double precision; 0.05 rounded to a float
    // would differ.
    EXPECT_EQ(layer.at("parallax").step, 0.05);
    EXPECT_EQ(layer.at("parallax").tooltip, "1 moves with the world, 0 stays with the camera");
    EXPECT_EQ(layer.at("order").tooltip, "Draw order: larger is in front (blank: the list order)");
    EXPECT_EQ(layer.count("name"), 0u);
    const FieldHintTable object = TilemapObject::fieldHints();
    EXPECT_EQ(object.at("position").step, 0.25);
    EXPECT_EQ(object.at("size").tooltip, "0 for a point");
    EXPECT_TRUE(object.at("properties").hidden);
    EXPECT_EQ(object.at("trigger").tooltip, "With a size: a trigger Collider2D box in the placed prefab");
}

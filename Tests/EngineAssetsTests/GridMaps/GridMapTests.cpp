/*
 * Tests a grid map from its JSON text through to placed geometry. Text is decoded into a GridMap,
 * compared with expected fields, written back with fileData and read again to show that nothing is
 * lost. Other tests fill maps in code and call placements, which picks a piece and a number of
 * quarter turns for a cell and appends warnings for cells it cannot draw. The geometry tests then
 * check the boxes, centres and transforms made from such placements. Each test builds its own
 * maps, and the small helpers at the top hold no state, so the tests can run in any order.
 */
#include "EngineAssets/GridMaps/GridMap.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONValue.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <set>

using namespace quarn;

namespace {

// Malformed input surfaces as a DecodingError thrown from here, which the refusal tests rely on.
GridMap readMap(std::string_view json) { return AssetJSON::decodeFile<GridMap>(json); }

// The value must be a JSON object, since the result of asObject is dereferenced unchecked.
// Collecting into a set means that key order and repeated keys do not show in comparisons; only
// the fixture test pins the exact bytes.
std::set<std::string> keysOf(const JSONValue& value) {
    std::set<std::string> keys;
    for (const JSONMember& member : *value.asObject()) keys.insert(member.key);
    return keys;
}

// The tree is returned by value while arrayAt hands out a reference. Keep the tree in a named
// variable when that reference is used beyond one statement; a temporary tree lasts only to the
// end of its full expression.
JSONValue treeOf(const std::string& bytes) { return JSONValue::parse(bytes); }

// The objects of one of a tree's arrays.
const JSONArray& arrayAt(const JSONValue& tree, std::string_view key) { return *tree.member(key)->asArray(); }

// The default asset is not empty, which makes the piece drawable in its own right. Passing ""
// instead gives a piece that has nothing of its own to draw. Fields not set here keep the defaults
// of GridPiece.
GridPiece gridPiece(std::string name, std::string asset = "Models/x.glb", std::array<int64_t, 2> footprint = {1, 1}) {
    GridPiece p;
    p.name = std::move(name);
    p.asset = std::move(asset);
    p.footprint = footprint;
    return p;
}

// "Wall" with every variant named and drawable.
std::vector<GridPiece> wallKit() {
    // With no asset of its own, this piece can appear only through one of its variants, so a shape
    // whose variant is absent produces a warning and no placement.
    GridPiece wall = gridPiece("Wall", "");
    // The names go in the order single, end, straight, corner, tee, cross; the last entry is the
    // joinsWith list, empty here. Each name must match a piece below exactly.
    wall.join = GridJoin{"Wall Single", "Wall End", "Wall Straight", "Wall Corner", "Wall Tee", "Wall Cross", {}};
    // "Wall" has to stay first, because tests change its join through index 0. "Pillar" is named
    // by no variant, so it serves as the neighbour that does not join by default.
    return {wall,
            gridPiece("Wall Single"),
            gridPiece("Wall End"),
            gridPiece("Wall Straight"),
            gridPiece("Wall Corner"),
            gridPiece("Wall Tee"),
            gridPiece("Wall Cross"),
            gridPiece("Pillar")};
}

} // namespace

TEST(GridMapDocument, EmptyFileReadsDefaultsAndWritesEverySection) {
    // An empty object must decode without error, so no top-level key is required.
    const GridMap map = readMap("{}");
    EXPECT_EQ(map.cellSize, vec3(2, 3, 2));
    EXPECT_EQ(map.chunkSize, 16);
    EXPECT_TRUE(map.collider);
    EXPECT_EQ(map.layers, (std::vector<std::string>{"floor", "walls", "props"}));
    EXPECT_TRUE(map.pieces.empty());
    EXPECT_TRUE(map.cells.empty());
    // Top-level sections are written even when they hold defaults, unlike the fields of a cell.
    EXPECT_EQ(keysOf(treeOf(map.fileData())),
              (std::set<std::string>{"cellSize", "cells", "chunkSize", "collider", "layers", "pieces"}));
    // A null key reads like an absent one; unknown keys are ignored.
    EXPECT_EQ(readMap(R"({"cellSize": null, "chunkSize": null, "format": "x", "version": 3})"), GridMap());
}

TEST(GridMapDocument, CellsWriteOnlyWhatIsNotDefault) {
    GridMap map;
    // The first cell differs from the defaults only in position and piece. The second sits at the
    // origin, which shows that "at" is written even when it is all zeros, and adds flipX as its
    // single further key.
    map.cells = {GridCell({1, 2, 3}, "Floor"), GridCell({0, 0, 0}, "Floor", "", 0, true)};
    const JSONValue tree = treeOf(map.fileData());
    const JSONArray& cells = arrayAt(tree, "cells");
    EXPECT_EQ(keysOf(cells[0]), (std::set<std::string>{"at", "piece"}));
    EXPECT_EQ(keysOf(cells[1]), (std::set<std::string>{"at", "flipX", "piece"}));
    EXPECT_EQ(*cells[1].member("flipX"), JSONValue(true));
    EXPECT_EQ(readMap(map.fileData()), map);

    // Every optional field now has a value other than its default, so all six keys must appear.
    // The rotation is already a quarter turn and therefore survives the round trip unchanged.
    GridCell full({-4, 1, 9}, "Wall", "walls", 90, true, true);
    map.cells = {full};
    EXPECT_EQ(keysOf(arrayAt(treeOf(map.fileData()), "cells")[0]),
              (std::set<std::string>{"at", "flipX", "flipZ", "layer", "piece", "rotation"}));
    EXPECT_EQ(readMap(map.fileData()), map);
}

TEST(GridMapDocument, RotationsRoundToQuarterTurnsInBothInitialiserAndDecoder) {
    // Halves round away from zero before wrapping into 0 to 270: 45 is half a turn step and
    // becomes 90, -45 becomes -90 and wraps to 270, and 315 becomes 360 and wraps to 0. 450 is
    // five quarter turns, which leaves 90.
    const std::pair<int64_t, int64_t> cases[] = {{45, 90},   {-45, 270}, {135, 180}, {225, 270},
                                                 {315, 0},   {-90, 270}, {450, 90},  {0, 0}};
    for (const auto& [given, stored] : cases) {
        // Both routes are checked because a cell built in code and one decoded from text must
        // store the same rotation, or equality after a round trip would break.
        EXPECT_EQ(GridCell({}, "P", "", given).rotation, stored) << given;
        const GridMap map = readMap(R"({"cells": [{"rotation": )" + std::to_string(given) + "}]}");
        EXPECT_EQ(map.cells.at(0).rotation, stored) << given;
    }
    // The smallest int64 has no positive counterpart, so code that negates or offsets it could
    // overflow. Its neighbour one above must give the same turn.
    EXPECT_EQ(GridMap::quarterTurns(std::numeric_limits<int64_t>::min()), GridMap::quarterTurns(-9223372036854775807));
}

TEST(GridMapDocument, PiecesTakeDefaultsAndJoinsWriteAllSevenKeys) {
    // The first piece is an empty object and the second has a join with a single variant, so
    // defaults are exercised at both levels.
    const GridMap map = readMap(R"({"pieces": [{}, {"name": "Wall", "join": {"end": "Wall End"}}]})");
    const GridPiece& plain = map.pieces.at(0);
    EXPECT_EQ(plain.name, "Piece");
    EXPECT_EQ(plain.footprint, (std::array<int64_t, 2>{1, 1}));
    EXPECT_EQ(plain.scale, vec3(1, 1, 1));
    EXPECT_EQ(plain.collider, GridPieceCollider::auto_);
    // A missing join stays absent instead of becoming an empty one. The difference matters because
    // a piece with an empty join still counts as an auto piece.
    EXPECT_FALSE(plain.join);
    // ASSERT and not EXPECT, since the next lines dereference the join.
    ASSERT_TRUE(map.pieces.at(1).join);
    EXPECT_EQ(map.pieces.at(1).join->end, "Wall End");
    // Variants that have no name are left out of the list, so one name gives one entry and not
    // six.
    EXPECT_EQ(map.pieces.at(1).join->variants(), std::vector<std::string>{"Wall End"});

    const JSONValue tree = treeOf(map.fileData());
    const JSONArray& pieces = arrayAt(tree, "pieces");
    // A piece writes its ten plain keys even at their defaults, and "join" is left out when there
    // is none. A join that is present writes all of its keys, including the unnamed variants.
    EXPECT_EQ(keysOf(pieces[0]), (std::set<std::string>{"asset", "collider", "footprint", "layer", "material", "name",
                                                        "offset", "rotation", "scale", "size"}));
    EXPECT_EQ(keysOf(*pieces[1].member("join")),
              (std::set<std::string>{"corner", "cross", "end", "joinsWith", "single", "straight", "tee"}));
    EXPECT_EQ(readMap(map.fileData()), map);
}

TEST(GridMapDocument, CoordinatesAreLenientOtherVectorsExact) {
    // Missing or null components read as 0 and those past the third are ignored, even one of the
    // wrong type: [4, 1] gives (4, 1, 0), and the "x" in the last cell does no harm.
    const GridMap map = readMap(R"({"cells": [{"at": [4, 1]}, {"at": []}, {"at": [null, 2, null]},
                                               {"at": [1, 2, 3, "x"]}]})");
    EXPECT_EQ(map.cells.at(0).at, (GridCoord{4, 1, 0}));
    EXPECT_EQ(map.cells.at(1).at, GridCoord());
    EXPECT_EQ(map.cells.at(2).at, (GridCoord{0, 2, 0}));
    EXPECT_EQ(map.cells.at(3).at, (GridCoord{1, 2, 3}));
    EXPECT_EQ(GridCoord({4, 1, -2}).description(), "[4, 1, -2]");

    // Leniency covers only the length and nulls of "at"; a bare number or a text component there
    // still fails. Sizes and footprints need their exact number of components, a footprint needs
    // whole numbers, and a boolean is not interchangeable with 0 or 1.
    const char* refused[] = {
        R"({"pieces": [{"footprint": [1, 2, 3]}]})",
        R"({"pieces": [{"footprint": [1.5, 2]}]})",
        R"({"pieces": [{"collider": "glass"}]})",
        R"({"pieces": [{"size": [1, 2]}]})",
        R"({"cellSize": [1, 2, 3, 4]})",
        R"({"cells": [{"at": 3}]})",
        R"({"cells": [{"at": ["1"]}]})",
        R"({"chunkSize": "16"})",
        R"({"collider": 1})",
        R"({"layers": ["floor", 2]})",
        R"({"cells": [{"flipX": "yes"}]})",
        R"({"pieces": [{"join": {"joinsWith": "Wall"}}]})",
        R"({"cells": {}})",
    };
    for (const char* json : refused) EXPECT_THROW(readMap(json), DecodingError) << json;
}

TEST(GridMapDocument, CellsInTheirCommonFormReadAsInAnyOther) {
    // The first of each pair has only integers, texts and booleans; the
    // second spells the same cell with doubles, nulls or omissions.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"at": [1, 2, 3], "piece": "A", "layer": "walls", "rotation": 450, "flipX": true})",
         R"({"at": [1.0, 2, 3.0], "piece": "A", "layer": "walls", "rotation": 90.0, "flipX": true, "flipZ": null})"},
        {R"({"at": [0, 5, 0], "piece": "", "rotation": 0, "flipZ": false})",
         R"({"at": [null, 5], "piece": null, "layer": null, "rotation": null, "extra": {"any": 1}})"},
        {R"({"at": [-4, 0, 7], "rotation": -90, "flipZ": true})", R"({"at": [-4.0, null, 7], "rotation": 270.0, "flipZ": true})"},
    };
    for (const auto& [plain, other] : cases) {
        // Both spellings go into one map, so a single decode yields two cells that can be compared
        // directly.
        const GridMap map = readMap(std::string(R"({"cells": [)") + plain + ", " + other + "]}");
        ASSERT_EQ(map.cells.size(), 2u);
        EXPECT_EQ(map.cells[0], map.cells[1]) << plain;
    }
    // Equality between the two forms would also hold if both were read wrongly in the same way, so
    // one cell is pinned to its actual values. The 450 is stored as 90.
    const GridCell cell = readMap(R"({"cells": [{"at": [1, 2, 3], "piece": "A", "layer": "walls", "rotation": 450,
                                                 "flipX": true}]})")
                              .cells.at(0);
    EXPECT_EQ(cell, GridCell({1, 2, 3}, "A", "walls", 90, true, false));
    // A field of the wrong kind is refused whichever form the others take.
    for (const char* json : {R"({"cells": [{"at": [1, 2, 3], "piece": 5}]})",
                             R"({"cells": [{"at": [1, 2, 3], "layer": true}]})",
                             R"({"cells": [{"at": [1, 2, 3], "rotation": "90"}]})",
                             R"({"cells": [{"at": [1, 2, 3], "flipZ": 1}]})", R"({"cells": [[1, 2, 3]]})"})
        EXPECT_THROW(readMap(json), DecodingError) << json;
}

TEST(GridMapDocument, PiecesInTheirCommonFormReadAsInAnyOther) {
    // The first of each pair has only integers, finite numbers and texts;
    // the second spells the same piece with doubles where integers go,
    // nulls, "inf" or a join, which the general reading takes.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"name": "A", "asset": "m.glb", "material": "x", "footprint": [2, 3], "size": [1, 2, 3],
             "offset": [0, 1, 0], "rotation": 90, "scale": [2, 2, 2], "layer": "walls", "collider": "box"})",
         R"({"name": "A", "asset": "m.glb", "material": "x", "footprint": [2.0, 3], "size": [1.0, 2, 3],
             "offset": [0, 1, 0], "rotation": 90.0, "scale": [2, 2, 2], "layer": "walls", "collider": "box",
             "extra": [1]})"},
        {R"({"name": "B", "rotation": 0.5, "offset": [0.25, 0, -1], "collider": "none"})",
         R"({"name": "B", "rotation": 0.5, "offset": [0.25, 0, -1], "collider": "none", "material": null,
             "join": null, "size": null})"},
        {R"({"scale": [1e30, 1, 1]})", R"({"scale": [1e30, 1, 1], "join": {"end": ""}})"},
    };
    for (const auto& [plain, other] : cases) {
        GridMap map = readMap(std::string(R"({"pieces": [)") + plain + ", " + other + "]}");
        ASSERT_EQ(map.pieces.size(), 2u);
        // The third pair carries a join in its second form only, so it is dropped before
        // comparing. The other fields must still match.
        map.pieces[1].join.reset();
        EXPECT_EQ(map.pieces[0], map.pieces[1]) << plain;
    }
    // Reads the plain form alone and checks its values, as agreement between the two forms does
    // not prove either right.
    const GridPiece piece = readMap(std::string(R"({"pieces": [)") + cases[0].first + "]}").pieces.at(0);
    EXPECT_EQ(piece.footprint, (std::array<int64_t, 2>{2, 3}));
    EXPECT_EQ(piece.size, vec3(1, 2, 3));
    EXPECT_EQ(piece.rotation, 90.0f);
    EXPECT_EQ(piece.collider, GridPieceCollider::box);
    EXPECT_EQ(piece.layer, "walls");
    // The text "inf" is accepted for a float, whereas the number 1e300 below is refused because it
    // does not fit in one.
    EXPECT_TRUE(std::isinf(readMap(R"({"pieces": [{"rotation": "inf"}]})").pieces.at(0).rotation));
    // A field of the wrong kind is refused whichever form the others take.
    for (const char* json : {R"({"pieces": [{"name": 5, "size": [1, 2, 3]}]})", R"({"pieces": [{"scale": [1, "2", 3]}]})",
                             R"({"pieces": [{"rotation": 1e300}]})", R"({"pieces": [{"footprint": [1, 2], "asset": []}]})"})
        EXPECT_THROW(readMap(json), DecodingError) << json;
}

TEST(GridMapDocument, CoordinatesBeyondTwoToThe62AreRefusedAtTheirCell) {
    // The limit is inclusive on both sides: exactly 2^62 and -2^62 are accepted, and the next
    // integer is refused below.
    EXPECT_EQ(readMap(R"({"cells": [{"at": [4611686018427387904, -4611686018427387904, 0]}]})").cells.at(0).at.x,
              GridCoord::limit);
    // A try block is used so that the message can be inspected. The first cell is valid, so the
    // error has to come from the second, whose y is one past the limit.
    try {
        readMap(R"({"cells": [{}, {"at": [0, 4611686018427387905, 0]}]})");
        FAIL() << "decoded";
    } catch (const DecodingError& e) {
        EXPECT_NE(std::string(e.what()).find("at"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("2^62"), std::string::npos) << e.what();
    }
    // The smallest int64 is a separate case because its absolute value cannot be represented, so a
    // range check that takes the absolute value would go wrong on it.
    EXPECT_THROW(readMap(R"({"cells": [{"at": [-9223372036854775808]}]})"), DecodingError);
}

TEST(GridMapDocument, CoveredCellsFollowFootprintTurnsAndJoinBlock) {
    GridMap map;
    // Unturned, a 3 by 2 footprint runs x from 10 to 12 and z from 5 to 6, with x varying fastest,
    // hence 11 as the second x. One turn swaps the sides, so x ends at 11 and z at 7, while the
    // anchor remains the lowest corner.
    const GridPiece wide = gridPiece("Wide", "a", {3, 2});
    const std::vector<GridCoord> flat = map.covered(&wide, {10, 1, 5}, 0);
    ASSERT_EQ(flat.size(), 6u);
    EXPECT_EQ(flat.front(), (GridCoord{10, 1, 5}));
    EXPECT_EQ(flat[1], (GridCoord{11, 1, 5}));
    EXPECT_EQ(flat.back(), (GridCoord{12, 1, 6}));
    const std::vector<GridCoord> turned = map.covered(&wide, {10, 1, 5}, 1);
    EXPECT_EQ(turned.size(), 6u);
    EXPECT_EQ(turned.back(), (GridCoord{11, 1, 7}));
    // With no piece to ask, the area falls back to the single cell at the given coordinate.
    EXPECT_EQ(map.covered(nullptr, {1, 2, 3}, 1), std::vector<GridCoord>{GridCoord({1, 2, 3})});

    // Each footprint side is clamped to 1 to 64 on use. The stored value stays as given, so {0,
    // 70} covers 1 by 64, which is 64 cells.
    const GridPiece clamped = gridPiece("Clamped", "a", {0, 70});
    EXPECT_EQ(clamped.cells(), (std::array<int64_t, 2>{1, 64}));
    EXPECT_EQ(map.covered(&clamped, {}, 0).size(), 64u);
    EXPECT_EQ(gridPiece("Neg", "a", {-5, 1000000000}).cells(), (std::array<int64_t, 2>{1, 64}));

    GridPiece tall = gridPiece("Tall", "a", {1, 3});
    // Even an empty join makes the piece cover a square with the longer footprint side, here 3 by
    // 3. A square looks the same after any quarter turn, so all four turns must give the same
    // area.
    tall.join = GridJoin{};
    for (int64_t turns = 0; turns < 4; ++turns) {
        const std::vector<GridCoord> square = map.covered(&tall, {0, 0, 0}, turns);
        EXPECT_EQ(square.size(), 9u);
        EXPECT_EQ(square.back(), (GridCoord{2, 0, 2}));
    }
    // Through the cell: its piece looked up, its rotation's turns.
    map.pieces = {wide};
    EXPECT_EQ(map.covered(GridCell({10, 1, 5}, "Wide", "", 90)), turned);
}

TEST(GridMapDocument, BlockSidesAndJoinShapes) {
    // Sides come in the order +x, -z, -x, +z, the order of a quarter turn. Each lists the cells
    // just outside the block: for size 2 at the origin the +x side is x = 2 with z 0 and 1.
    const auto sides = GridMap::blockSides({0, 0, 0}, 2);
    EXPECT_EQ(sides[0], (std::vector<GridCoord>{{2, 0, 0}, {2, 0, 1}}));
    EXPECT_EQ(sides[1], (std::vector<GridCoord>{{0, 0, -1}, {1, 0, -1}}));
    EXPECT_EQ(sides[2], (std::vector<GridCoord>{{-1, 0, 0}, {-1, 0, 1}}));
    EXPECT_EQ(sides[3], (std::vector<GridCoord>{{0, 0, 2}, {1, 0, 2}}));
    // A block of size 0 has no edge cells, and four empty sides come back.
    for (const auto& side : GridMap::blockSides({5, 5, 5}, 0)) EXPECT_TRUE(side.empty());

    using V = GridJoinVariant;
    // Bit n of the mask stands for side n: 1 is +x, 2 is -z, 4 is -x and 8 is +z. Mask 3 is +x
    // with -z, which is the base corner (+x, +z) turned once. Mask 18 has a bit above the four
    // sides; it is ignored, leaving 2, an end turned once.
    const std::tuple<int64_t, V, int64_t> shapes[] = {{0, V::single, 0}, {3, V::corner, 1}, {7, V::tee, 2},
                                                      {10, V::straight, 1}, {14, V::tee, 3}, {18, V::end, 1}};
    for (const auto& [mask, variant, turns] : shapes)
        EXPECT_EQ(GridMap::joinShape(mask), (GridJoinShape{variant, turns})) << mask;
}

// Each base shape built as neighbours around one cell, turned geometrically
// (+x to -z to -x to +z) and resolved: the variant and its fewest turns come
// out, found through the block sides rather than the mask table.
TEST(GridMapPlacements, EveryTurnedBaseShapeResolvesToItsVariant) {
    struct Base {
        const char* piece;
        std::vector<std::pair<int64_t, int64_t>> arms;
        // The number of turns after which the shape looks the same. A straight repeats after 2 and
        // a cross after 1, so the expected turns are t modulo this.
        int64_t period;
    };
    const Base bases[] = {
        {"Wall Single", {}, 1},
        {"Wall End", {{1, 0}}, 4},
        {"Wall Straight", {{1, 0}, {-1, 0}}, 2},
        {"Wall Corner", {{1, 0}, {0, 1}}, 4},
        {"Wall Tee", {{1, 0}, {-1, 0}, {0, 1}}, 4},
        {"Wall Cross", {{1, 0}, {-1, 0}, {0, 1}, {0, -1}}, 1},
    };
    for (const Base& base : bases)
        for (int64_t t = 0; t < 4; ++t) {
            GridMap map;
            map.pieces = wallKit();
            map.cells = {GridCell({0, 0, 0}, "Wall")};
            for (auto [dx, dz] : base.arms) {
                // One step maps (dx, dz) to (dz, -dx), so (1, 0) becomes (0, -1). The loop
                // variables are copies, so the base arms stay unturned for the next value of t.
                for (int64_t i = 0; i < t; ++i) std::tie(dx, dz) = std::pair(dz, -dx);
                // Neighbours are variant pieces, which count as joining but are placed as they
                // stand, so only the centre cell is resolved from its surroundings.
                map.cells.push_back(GridCell({dx, 0, dz}, "Wall Straight"));
            }
            std::vector<std::string> warnings;
            const std::vector<GridPlacement> placed = map.placements(warnings);
            ASSERT_FALSE(placed.empty());
            // The centre cell was added first and placements keep the order of the cells, so index
            // 0 is the one under test.
            EXPECT_EQ(map.pieces.at(std::size_t(placed[0].piece)).name, base.piece) << base.piece << " " << t;
            EXPECT_EQ(placed[0].turns, t % base.period) << base.piece << " " << t;
            EXPECT_TRUE(warnings.empty());
        }
}

namespace {

// The defaults describe the usual result: not mirrored, no block, and "floor", which is where
// cells go when neither they nor their piece name a layer.
struct Expected {
    Expected(std::string piece, int64_t turns, bool mirrored = false, std::optional<int64_t> block = std::nullopt,
             std::string layer = "floor")
        : piece(std::move(piece)), turns(turns), mirrored(mirrored), block(block), layer(std::move(layer)) {}
    std::string piece;
    int64_t turns;
    bool mirrored;
    std::optional<int64_t> block;
    std::string layer;
};

// The placed list follows the order of the cells, with cells that cannot be drawn left out, so its
// indices need not match those of the cells.
struct PlacementCase {
    std::string name;
    std::vector<GridPiece> pieces;
    std::vector<GridCell> cells;
    std::vector<Expected> placed;
    std::vector<std::string> warnings;
};

} // namespace

TEST(GridMapPlacements, Cases) {
    GridPiece floorTile = gridPiece("Floor");
    std::vector<GridPiece> wallsOnly = wallKit();
    GridPiece bareWall = gridPiece("Wall", "");
    // The tee name is empty and the piece has no asset either, so a tee shape has nothing to fall
    // back on.
    bareWall.join = GridJoin{"Wall Single", "Wall End", "Wall Straight", "Wall Corner", "", "Wall Cross", {}};
    std::vector<GridPiece> noTee = wallKit();
    noTee[0] = bareWall;
    std::vector<GridPiece> missingTee = wallKit();
    // A name that matches no piece is a different failure from an empty one and has its own
    // warning, which quotes the missing name.
    missingTee[0].join->tee = "Wall T";
    // The longer side, 3, becomes the block size. Its join names no variants, but the piece has an
    // asset, so the piece itself is placed with the turns of its shape.
    GridPiece bigAuto = gridPiece("Big", "big.glb", {3, 2});
    bigAuto.join = GridJoin{};
    GridPiece oneAuto = gridPiece("One", "one.glb");
    // A 1 by 1 auto piece reports no block at all, not a block of 1.
    oneAuto.join = GridJoin{};
    std::vector<GridPiece> joinsPillar = wallKit();
    joinsPillar[0].join->joinsWith = {"Pillar"};

    // Ten cells with the same fault must yield one warning, since warnings are kept once per
    // message.
    std::vector<GridCell> ten(10, GridCell({}, "Ghost"));
    // The origin has neighbours at +x, -x and +z, mask 1 + 4 + 8 = 13, which is an unturned tee.
    // The three arms each see only the centre and become ends.
    const GridCell tee[] = {GridCell({0, 0, 0}, "Wall"), GridCell({1, 0, 0}, "Wall"), GridCell({-1, 0, 0}, "Wall"),
                            GridCell({0, 0, 1}, "Wall")};
    // A flip along z equals a flip along x plus a half turn: 90 degrees with flipZ gives 1 + 2 = 3
    // turns, mirrored, and with both flips the mirrors cancel and leave 3 turns. In the block case
    // the second piece starts at (3, 0, 2), so the first meets it only at the last of its three +x
    // edge cells.
    const std::vector<PlacementCase> cases = {
        {"no cells", wallKit(), {}, {}, {}},
        {"one missing piece warns once", wallKit(), ten, {}, {"no piece named 'Ghost' in the library"}},
        {"a run of three",
         wallKit(),
         {GridCell({0, 0, 0}, "Wall"), GridCell({1, 0, 0}, "Wall"), GridCell({2, 0, 0}, "Wall")},
         {{"Wall End", 0}, {"Wall Straight", 0}, {"Wall End", 2}},
         {}},
        {"isolated", wallKit(), {GridCell({0, 0, 0}, "Wall")}, {{"Wall Single", 0}}, {}},
        {"corner with +x and -z",
         wallKit(),
         {GridCell({0, 0, 0}, "Wall"), GridCell({1, 0, 0}, "Wall"), GridCell({0, 0, -1}, "Wall")},
         {{"Wall Corner", 1}, {"Wall End", 2}, {"Wall End", 3}},
         {}},
        {"cross",
         wallKit(),
         {GridCell({0, 0, 0}, "Wall"), GridCell({1, 0, 0}, "Floor"), GridCell({-1, 0, 0}, "Wall Straight"),
          GridCell({0, 0, 1}, "Wall Tee"), GridCell({0, 0, -1}, "Wall Cross"), GridCell({1, 0, 0}, "Wall")},
         {{"Wall Cross", 0}, {"Wall Straight", 0}, {"Wall Tee", 0}, {"Wall Cross", 0}, {"Wall End", 2}},
         {"no piece named 'Floor' in the library"}},
        {"a pillar does not join, a variant does",
         wallKit(),
         {GridCell({0, 0, 0}, "Wall"), GridCell({1, 0, 0}, "Pillar"), GridCell({-1, 0, 0}, "Wall Straight")},
         {{"Wall End", 2}, {"Pillar", 0}, {"Wall Straight", 0}},
         {}},
        {"joinsWith counts",
         joinsPillar,
         {GridCell({0, 0, 0}, "Wall"), GridCell({1, 0, 0}, "Pillar")},
         {{"Wall End", 0}, {"Pillar", 0}},
         {}},
        {"another layer never counts",
         wallKit(),
         {GridCell({0, 0, 0}, "Wall"), GridCell({1, 0, 0}, "Wall", "walls"), GridCell({0, 0, 1}, "Wall", "props")},
         {{"Wall Single", 0}, {"Wall Single", 0, false, {}, "walls"}, {"Wall Single", 0, false, {}, "props"}},
         {}},
        {"no tee and no asset",
         noTee,
         {tee[0], tee[1], tee[2], tee[3], GridCell({5, 0, 0}, "Wall"), GridCell({0, 0, 0}, "Wall")},
         {{"Wall End", 2}, {"Wall End", 0}, {"Wall End", 1}, {"Wall Single", 0}},
         {"auto piece 'Wall' has no variant for this shape and no asset of its own"}},
        {"a tee named but missing",
         missingTee,
         {tee[0], tee[1], tee[2], tee[3], GridCell({0, 0, 0}, "Wall")},
         {{"Wall End", 2}, {"Wall End", 0}, {"Wall End", 1}},
         {"auto piece 'Wall': no drawable piece named 'Wall T'"}},
        {"flips of plain pieces",
         {floorTile},
         {GridCell({0, 0, 0}, "Floor", "", 90, false, true), GridCell({0, 0, 0}, "Floor", "", 90, true, true),
          GridCell({0, 0, 0}, "Floor", "", 90, true, false)},
         {{"Floor", 3, true}, {"Floor", 3, false}, {"Floor", 1, true}},
         {}},
        {"auto pieces ignore rotation and flips; a block of 3 looks 3 cells along",
         {bigAuto, oneAuto},
         {GridCell({0, 0, 0}, "Big", "", 90, true), GridCell({3, 0, 2}, "Big"), GridCell({9, 0, 9}, "One")},
         {{"Big", 0, false, 3}, {"Big", 2, false, 3}, {"One", 0}},
         {}},
    };
    for (const PlacementCase& c : cases) {
        GridMap map;
        map.pieces = c.pieces;
        map.cells = c.cells;
        // An entry already in the list must survive, as placements appends to the caller's
        // warnings and does not clear them.
        std::vector<std::string> warnings = {"kept"};
        const std::vector<GridPlacement> placed = map.placements(warnings);
        std::vector<std::string> expectedWarnings = {"kept"};
        expectedWarnings.insert(expectedWarnings.end(), c.warnings.begin(), c.warnings.end());
        EXPECT_EQ(warnings, expectedWarnings) << c.name;
        // Stops the test on a mismatch, because the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(placed.size(), c.placed.size()) << c.name;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const Expected& e = c.placed[i];
            EXPECT_EQ(map.pieces.at(std::size_t(placed[i].piece)).name, e.piece) << c.name << " " << i;
            EXPECT_EQ(placed[i].turns, e.turns) << c.name << " " << i;
            EXPECT_EQ(placed[i].mirrored, e.mirrored) << c.name << " " << i;
            EXPECT_EQ(placed[i].block, e.block) << c.name << " " << i;
            EXPECT_EQ(placed[i].layer, e.layer) << c.name << " " << i;
        }
    }
}

TEST(GridMapGeometry, CellChunkLayersAndLookups) {
    GridMap map;
    // Zero, negative and tiny sizes are raised to 0.01 on each axis, and so are NaN and both
    // infinities below, so later geometry never sees a degenerate cell.
    map.cellSize = vec3(0, -1, 0.005f);
    EXPECT_EQ(map.cell(), vec3(0.01f, 0.01f, 0.01f));
    map.cellSize = vec3(std::nanf(""), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(map.cell(), vec3(0.01f, 0.01f, 0.01f));
    // The chunk size is clamped to 1 to 256 on use, while the field itself keeps what was given.
    for (auto [given, used] : {std::pair<int64_t, int64_t>{0, 1}, {1000, 256}, {-7, 1}, {16, 16}}) {
        map.chunkSize = given;
        EXPECT_EQ(map.chunk(), used);
    }
    map.chunkSize = 16;
    // Chunks take x and z only and round down, not towards zero: -1 belongs to chunk -1, and with
    // a size of 4 the coordinate -9 falls in chunk -3, where truncation would give -2.
    EXPECT_EQ(map.chunk({-1, 5, 16}), (std::array<int64_t, 2>{-1, 1}));
    map.chunkSize = 0;
    EXPECT_EQ(map.chunk({-1, 5, 16}), (std::array<int64_t, 2>{-1, 16}));
    map.chunkSize = 1000;
    EXPECT_EQ(map.chunk({-1, 5, 16}), (std::array<int64_t, 2>{-1, 0}));
    map.chunkSize = 4;
    EXPECT_EQ(map.chunk({-8, 0, -9}), (std::array<int64_t, 2>{-2, -3}));

    GridPiece wall = gridPiece("Wall");
    wall.layer = "walls";
    GridPiece lost = gridPiece("Lost");
    lost.layer = "nowhere";
    // Two pieces share the name "Wall", and lookup returns the first. Names are case-sensitive.
    map.pieces = {wall, gridPiece("Wall", "second"), lost};
    EXPECT_EQ(map.pieceIndex("Wall"), 0u);
    EXPECT_EQ(map.piece("Wall")->asset, "Models/x.glb");
    EXPECT_FALSE(map.pieceIndex("wall"));
    // A cell's own layer wins, even one not listed such as "attic". Otherwise the piece's layer is
    // used if the map lists it, and failing that the first layer.
    EXPECT_EQ(map.layer(GridCell({}, "Wall")), "walls");
    EXPECT_EQ(map.layer(GridCell({}, "Lost")), "floor");
    EXPECT_EQ(map.layer(GridCell({}, "Ghost")), "floor");
    EXPECT_EQ(map.layer(GridCell({}, "Wall", "attic")), "attic");
    // An empty list still yields "floor", so there is always a layer to fall back on; "walls" is
    // then unlisted and the wall lands there too.
    map.layers = {};
    EXPECT_EQ(map.layerNames(), std::vector<std::string>{"floor"});
    EXPECT_EQ(map.layer(GridCell({}, "Wall")), "floor");
    // Canonically equal names are one name: "é" composed and decomposed.
    map.pieces = {gridPiece("Caf\xC3\xA9")};
    EXPECT_EQ(map.pieceIndex("Cafe\xCC\x81"), 0u);
}

TEST(GridMapGeometry, CentresBoxesAndTransforms) {
    GridMap map;
    map.pieces = {gridPiece("One"), gridPiece("Two by one", "a", {2, 1})};
    GridPlacement one{GridCell({1, 2, 3}, "One"), 0, 0, false, "floor", std::nullopt};
    // With the default cell size (2, 3, 2) the centre of cell (1, 2, 3) is 1.5 * 2 = 3 and 3.5 * 2
    // = 7 along x and z. The height is that of the cell's floor, 2 * 3 = 6, not its middle.
    EXPECT_EQ(map.footprintCenter(one), vec3(3, 6, 7));
    GridPlacement block{GridCell({0, 0, 0}, "One"), 0, 0, false, "floor", 2};
    // A block overrides the piece's 1 by 1 footprint, so the centre is that of a 2 by 2 square.
    EXPECT_EQ(map.footprintCenter(block), vec3(2, 0, 2));

    GridPlacement wide{GridCell({0, 0, 0}, "Two by one"), 1, 0, false, "floor", std::nullopt};
    const GridBox box = map.box(wide);
    // Two cells by one span 4 by 2 units and one cell height of 3, giving half of each. Unlike
    // footprintCenter, the box centre is raised by half the height.
    EXPECT_EQ(box.halfExtent, vec3(2, 1.5f, 1));
    EXPECT_EQ(box.center, vec3(2, 1.5f, 1));
    wide.turns = 1;
    // The extents stay unturned; the rotation turns them.
    EXPECT_EQ(map.box(wide).halfExtent, vec3(2, 1.5f, 1));
    // The y part of a quarter turn's quaternion is the sine of half the angle, sin 45°. The
    // absolute value is taken because the sign depends on the direction of rotation.
    EXPECT_NEAR(std::abs(map.box(wide).rotation.vector.y), std::sqrt(0.5f), 1e-6f);

    GridPiece offset = gridPiece("Offset");
    offset.offset = vec3(0.2f, 0, 0);
    offset.rotation = 30;
    offset.scale = vec3(1, 2, 3);
    map.pieces = {offset};
    GridPlacement mirrored{GridCell({0, 0, 0}, "Offset"), 0, 0, true, "floor", std::nullopt};
    const Transform t = map.transform(mirrored);
    // Mirroring negates the x offset and the piece's own rotation. The scale stays positive, so a
    // caller must read the mirrored flag from the placement itself.
    EXPECT_NEAR(t.position.x, 1 - 0.2f, 1e-6f);
    EXPECT_EQ(t.scale, vec3(1, 2, 3));
    // The comparison below is exact, so another float value for pi or a different order of
    // operations could make it fail.
    const Quat expected(-30 * 3.1415925f / 180, vec3(0, 1, 0));
    EXPECT_EQ(t.rotation.vector, expected.vector);
    mirrored.mirrored = false;
    mirrored.turns = 1;
    // A quarter turn carries the offset from +x to -z.
    const Transform turned = map.transform(mirrored);
    EXPECT_NEAR(turned.position.z, 1 - 0.2f, 1e-6f);
    EXPECT_NEAR(turned.position.x, 1, 1e-6f);
}

TEST(GridMapGeometryDeathTest, PieceIndexOutsideTheLibraryStops) {
    GridMap map;
    map.pieces = {gridPiece("One")};
    GridPlacement stray{GridCell({}, "One"), 1, 0, false, "floor", std::nullopt};
    // A placement must carry an index into the map's own pieces. A bad one ends the process
    // instead of throwing, so callers cannot catch it; index 1 is one past the end here and -1 is
    // below the start.
    EXPECT_DEATH(map.footprintCenter(stray), "outside the library");
    EXPECT_DEATH(map.transform(stray), "outside the library");
    stray.piece = -1;
    EXPECT_DEATH(map.box(stray), "outside the library");
    EXPECT_DEATH(GridMap::blockSides({GridCoord::limit + 1, 0, 0}, 1), "beyond");
}

TEST(GridMapPlacements, OccupancyFollowsTheCellsNotTheirArea) {
    // 250,000 cells of 64 x 64 pieces cover 10^9 coordinates; only those the
    // auto cells probe are kept.
    GridMap map;
    map.pieces = wallKit();
    map.pieces.push_back(gridPiece("Slab", "slab.glb", {64, 64}));
    // Without this the slabs would not count as neighbours, and the wall would resolve to a single
    // instead of an end.
    map.pieces[0].join->joinsWith = {"Slab"};
    map.cells.reserve(250001);
    // Slabs stand edge to edge along x and cover z 0 to 63. The wall at (64, 0, 64) touches the
    // one that starts at x = 64, through the cell (64, 0, 63).
    for (int64_t i = 0; i < 250000; ++i) map.cells.push_back(GridCell({i * 64, 0, 0}, "Slab"));
    map.cells.push_back(GridCell({64, 0, 64}, "Wall"));
    const std::optional<int> growth = test::peakGrowthInChild([&] {
        std::vector<std::string> warnings;
        const std::vector<GridPlacement> placed = map.placements(warnings);
        // The slab at x = 64 lies on the wall's -z side.
        return placed.size() == 250001 && map.pieces.at(std::size_t(placed.back().piece)).name == "Wall End" &&
               placed.back().turns == 1;
    });
    // Growth is optional, so its presence is checked before it is dereferenced.
    ASSERT_TRUE(growth);
    EXPECT_LT(*growth, 200);
}

TEST(GridMapDocument, FixtureRoundTripsByteForByte) {
    const std::string bytes = test::readText(std::filesystem::path(QUARN_FIXTURES_DIR) / "GridMaps" / "Yard.gridmap");
    ASSERT_FALSE(bytes.empty());
    const GridMap map = readMap(bytes);
    // Exact equality also fixes key order, spacing and number format, which the tree comparisons
    // above do not see.
    EXPECT_EQ(map.fileData(), bytes);
    std::vector<std::string> warnings;
    // A cell whose piece is missing adds a warning but no placement, and the rest of the map is
    // still placed.
    EXPECT_EQ(map.placements(warnings).size(), 5u);
    EXPECT_EQ(warnings, std::vector<std::string>{"no piece named 'Crate' in the library"});
}

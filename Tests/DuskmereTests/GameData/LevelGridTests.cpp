/*
 * Parses small level grids from text and checks their cells, the first fault reported and the
 * search for tiles, then checks how world positions map to tiles. Grid faults are compared by
 * exact message, which carries the row or the (column,row) position counted from 0. The tile size
 * used by TileMath is shared state: its test expects 2 on entry, changes it and puts it back at
 * the end.
 */
#include "Duskmere/GameData/LevelGrid.h"
#include "Duskmere/GameData/TileMath.h"
#include "DuskmereTests/GameData/GameDataTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace duskmere {
namespace {

// The grid is built only for what its constructor throws. Text that parses gives "(nothing
// thrown)", which matches none of the expected messages.
std::string gridMessage(const std::string& text) {
    return test::thrownMessage([&] { LevelGrid("hub", text); });
}

TEST(LevelGrid, ReadsRowsWithLFOrCRLFEndsAndDropsTrailingEmptyRows) {
    LevelGrid lf("hub", "###\n#.#\n###\n");
    EXPECT_EQ(lf.name, "hub");
    EXPECT_EQ(lf.width, 3);
    EXPECT_EQ(lf.height, 3);
    // Cells are stored row by row, so tile (1,1) in a grid 3 wide is index 1 * 3 + 1 = 4, the only
    // '.'.
    EXPECT_EQ(lf.cells, (std::vector<char>{'#', '#', '#', '#', '.', '#', '#', '#', '#'}));
    EXPECT_EQ(LevelGrid("hub", "###\r\n#.#\r\n###\r\n\r\n\n"), lf);
    EXPECT_EQ(LevelGrid("hub", "###\n#.#\n###"), lf);
    EXPECT_EQ(lf.at(Tile{1, 1}), '.');
}

TEST(LevelGrid, ReportsTheFirstFaultInReadingOrder) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Rows are checked one after another, each for its length and its characters. In "#?#\n#\n"
    // the bad tile in row 0 comes before the short row 1, while in "###\n#\n#?#\n" the short row 1
    // comes first. An empty first row counts as an empty file even when full rows follow.
    for (const Case& c : std::initializer_list<Case>{
             {"", "hub.txt is empty"},
             {"\n\n\n", "hub.txt is empty"},
             {"\r\n", "hub.txt is empty"},
             {"\n###\n###\n", "hub.txt is empty"},
             {"###\n##\n", "hub.txt row 1 has 2 columns; expected 3"},
             {"###\n\n###\n", "hub.txt row 1 has 0 columns; expected 3"},
             {"#?#\n", "hub.txt (1,0): unknown tile '?'"},
             {"#?#\n#\n", "hub.txt (1,0): unknown tile '?'"},
             {"###\n#\n#?#\n", "hub.txt row 1 has 1 columns; expected 3"},
             {"##x\n", "hub.txt (2,0): unknown tile 'x'"},
             {"#K#\n", "hub.txt (1,0): unknown tile 'K'"},
             {"#\r#\n", "hub.txt (1,0): unknown tile '\r'"},
             {"# #\n", "hub.txt (1,0): unknown tile ' '"},
         })
        EXPECT_EQ(gridMessage(c.text), c.message) << c.text;
}

TEST(LevelGrid, ALongFirstRowOverManyShortRowsFailsOnItsLength) {
    // A million rows under a row as wide: nothing is set aside for the
    // million million cells the first row promises.
    std::string text(1000000, '#');
    for (int i = 0; i < 1000000; ++i) text += "\n#";
    EXPECT_EQ(gridMessage(text), "hub.txt row 1 has 1 columns; expected 1000000");
}

TEST(LevelGrid, CountsUserPerceivedCharactersNotBytes) {
    // "e" with a combining acute is one character, and so is a flag of two
    // regional indicators: both rows are three characters wide.
    const std::string accented = "#e\xCC\x81#";
    const std::string flag = "#\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7#";
    EXPECT_EQ(gridMessage("###\n" + accented + "\n"), "hub.txt (1,1): unknown tile 'e\xCC\x81'");
    // The flag is two code points of four bytes each, so the eight bytes after the first '#' are
    // the whole tile that the message must quote.
    EXPECT_EQ(gridMessage(flag + "\n###\n"), "hub.txt (1,0): unknown tile '" + flag.substr(1, 8) + "'");
    EXPECT_EQ(gridMessage("#.#\n" + accented + "#\n"), "hub.txt row 1 has 4 columns; expected 3");
    // A mark after a legend character joins it, so the tile is not "." any more.
    EXPECT_EQ(gridMessage("#.\xCC\x81#\n"), "hub.txt (1,0): unknown tile '.\xCC\x81'");
}

TEST(LevelGrid, FindListsTilesInReadingOrder) {
    LevelGrid grid("hub", "C.C\n.C.\n");
    // Row 0 is listed from left to right before row 1, and each Tile gives the column first.
    EXPECT_EQ(grid.find('C'), (std::vector<Tile>{{0, 0}, {2, 0}, {1, 1}}));
    EXPECT_TRUE(grid.find('X').empty());
    // Pins the number of legend characters, so adding or removing one has to change this line too.
    EXPECT_EQ(LevelGrid::legend.size(), 38u);
}

TEST(TileMath, TileIsTheFloorOfXAndZOverTheTileSize) {
    ASSERT_EQ(TileMath::size(), 2.0f);
    struct Case {
        quarn::vec3 position;
        std::optional<Tile> tile;
    };
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Shows floor and range at size 2: -0.1 / 2 is -0.05 and floors to -1, where truncation would
    // give 0. 4.3e9 / 2 is 2.15e9, past the largest 32-bit value, while -4294967296 / 2 is exactly
    // the smallest one and still fits. Height plays no part, however large.
    for (const Case& c : std::initializer_list<Case>{
             {{3.9f, 0, -0.1f}, Tile{1, -1}},
             {{-2, 5, 4}, Tile{-1, 2}},
             {{4, 0, 4}, Tile{2, 2}},
             {{0, 1e30f, 0}, Tile{0, 0}},
             {{std::nanf(""), 0, 0}, std::nullopt},
             {{0, 0, -inf}, std::nullopt},
             {{4.3e9f, 0, 0}, std::nullopt},
             {{-4.294967296e9f, 0, 0}, Tile{INT32_MIN, 0}},
         })
        EXPECT_EQ(TileMath::tile(c.position), c.tile) << c.position.x << " " << c.position.z;

    EXPECT_FALSE(TileMath::setSize(0));
    EXPECT_FALSE(TileMath::setSize(std::nanf("")));
    EXPECT_EQ(TileMath::size(), 2.0f);
    ASSERT_TRUE(TileMath::setSize(4));
    // 7.9 / 4 floors to 1 and 8 / 4 is exactly 2, so a position on a border belongs to the tile
    // that starts there.
    EXPECT_EQ(TileMath::tile({7.9f, 0, 8}), (Tile{1, 2}));
    // Later tests in the same process expect the size to be 2.
    TileMath::setSize(2);
}

} // namespace
} // namespace duskmere

#include "Duskmere/World/NavGrid.h"

#include "Duskmere/GameData/TileMath.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace duskmere {
namespace {

NavGrid navOf(const std::string& text) { return NavGrid(LevelGrid("nav", text)); }

TEST(NavGrid, ClassifiesTileCharacters) {
    const NavGrid nav = navOf("#*|TNCSkU_~.,P\n");
    struct Flags {
        bool solid, hazard, opaque;
    };
    const Flags expected[] = {{1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0},
                              {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    ASSERT_EQ(nav.width, 14);
    for (int x = 0; x < 14; ++x) {
        EXPECT_EQ(bool(nav.solid[std::size_t(x)]), expected[x].solid) << x;
        EXPECT_EQ(bool(nav.hazard[std::size_t(x)]), expected[x].hazard) << x;
        EXPECT_EQ(bool(nav.opaque[std::size_t(x)]), expected[x].opaque) << x;
        EXPECT_EQ(nav.isWalkable(x, 0), !expected[x].solid && !expected[x].hazard) << x;
    }
    EXPECT_FALSE(nav.isWalkable(-1, 0));
    EXPECT_FALSE(nav.isWalkable(14, 0));
    NavGrid open = navOf("...\n");
    open.setSolid(1, 0, true);
    open.setSolid(5, 5, true);  // outside: ignored
    open.setSolid(-1, 0, true);
    EXPECT_FALSE(open.isWalkable(1, 0));
    open.setSolid(1, 0, false);
    EXPECT_TRUE(open.isWalkable(1, 0));
}

TEST(NavGrid, PathsWalkDiagonalsWithoutCuttingCornersAndHonourTheCap) {
    const NavGrid open = navOf("...\n...\n...\n");
    EXPECT_EQ(open.path({0, 0}, {2, 2}, 100), (std::vector<Tile>{{1, 1}, {2, 2}}));
    EXPECT_EQ(open.path({1, 1}, {1, 1}, 0), std::vector<Tile>{});

    const NavGrid corner = navOf(".#.\n...\n...\n");
    EXPECT_EQ(corner.path({0, 0}, {1, 1}, 100), (std::vector<Tile>{{0, 1}, {1, 1}}));
    // Around the wall to the far corner, never through it.
    const auto around = corner.path({0, 0}, {2, 0}, 100);
    ASSERT_TRUE(around);
    EXPECT_EQ(around->back(), (Tile{2, 0}));
    for (Tile t : *around) EXPECT_NE(t, (Tile{1, 0}));
    EXPECT_EQ(around->size(), 4u);

    const NavGrid blocked = navOf(".#_\n.#.\n.#.\n");
    EXPECT_FALSE(blocked.path({0, 0}, {1, 0}, 100));   // a wall
    EXPECT_FALSE(blocked.path({0, 0}, {2, 0}, 100));   // a pit
    EXPECT_FALSE(blocked.path({0, 0}, {2, 2}, 100));   // cut off
    EXPECT_FALSE(blocked.path({0, 0}, {3, 0}, 100));   // outside
    EXPECT_FALSE(blocked.path({0, 0}, {0, -1}, 100));

    // Among paths of equal cost the search keeps one choice: the cell found
    // first of those with the lowest estimate is taken first.
    const NavGrid room = navOf(".....\n.....\n.....\n.....\n");
    struct TieCase {
        Tile from, to;
        std::vector<Tile> expected;
    };
    for (const TieCase& c : std::initializer_list<TieCase>{
             {{0, 0}, {4, 1}, {{1, 0}, {2, 0}, {3, 0}, {4, 1}}},
             {{4, 3}, {0, 1}, {{3, 2}, {2, 2}, {1, 1}, {0, 1}}},
             {{0, 3}, {3, 0}, {{1, 2}, {2, 1}, {3, 0}}},
             {{2, 0}, {2, 3}, {{2, 1}, {2, 2}, {2, 3}}},
         })
        EXPECT_EQ(room.path(c.from, c.to, 100), c.expected) << c.from.x << "," << c.from.y;

    EXPECT_FALSE(open.path({0, 0}, {1, 0}, 0));
    EXPECT_EQ(open.path({0, 0}, {1, 0}, 1), (std::vector<Tile>{{1, 0}}));
    EXPECT_FALSE(open.path({0, 0}, {2, 2}, 1));
}

TEST(NavGrid, SightStopsAtOpaqueCellsAndTheGridEdge) {
    // Points in half tiles, so the table holds whatever tile size is set.
    const float half = TileMath::size() / 2;
    const NavGrid nav = navOf(".#.\n.N.\n...\n");  // the NPC is solid but transparent
    struct SightCase {
        quarn::vec2 a, b;
        bool ignoreEnd, expected;
    };
    for (const SightCase& c : std::initializer_list<SightCase>{
             {{1, 1}, {5, 1}, false, false},   // through the wall
             {{1, 1}, {3, 1}, false, false},   // into the wall
             {{1, 1}, {3, 1}, true, true},     // the wall is the target
             {{1, 3}, {5, 3}, false, true},    // through the transparent solid tile
             {{1, 1}, {1, 1}, false, true},    // a point to itself
             {{3, 1}, {1, 5}, false, true},    // from inside the wall, which is never tested
             {{1, 5}, {-3, 5}, false, false},  // leaving the grid
             {{1, 5}, {5, 5}, false, true},
         })
        EXPECT_EQ(nav.lineOfSight({c.a.x * half, c.a.y * half}, {c.b.x * half, c.b.y * half}, c.ignoreEnd),
                  c.expected)
            << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y;
    // A long line within a wide open row meets the walk's budget.
    const NavGrid wide = navOf(std::string(600, '.') + "\n");
    EXPECT_TRUE(wide.lineOfSight({half, half}, {1001 * half, half}, false));
    EXPECT_FALSE(wide.lineOfSight({half, half}, {1199 * half, half}, false));
}

} // namespace
} // namespace duskmere

// The game's own data, as the default project ships it: it loads, and what
// the levels file names stands on the grid cells that carry it.
#include "Duskmere/GameData/GameData.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace duskmere {
namespace {

namespace fs = std::filesystem;

// The variable is needed only while the data loads. It is restored when this function returns, by
// which time the GameData has been built.
GameData projectData() {
    quarn::test::ScopedEnvironment folder("DUSKMERE_DATA_DIR", (fs::path(DUSKMERE_PROJECT_DIR) / "Assets" / "Data").string());
    return GameData(DataLoader{});
}

// Lists the characters that block; any other character counts as walkable, including markers such
// as 'r', 'H', 'p' and 'v'. Case matters: 'S' blocks and 's' does not.
bool walkable(char c) { return std::string_view("#_~*|TNCSkU0123456789ADX").find(c) == std::string_view::npos; }

TEST(ProjectData, LoadsAndEveryNamedTileHoldsItsCharacter) {
    const GameData data = projectData();
    // Collected over all the maps and checked after the loop, because no single map has to hold
    // every relic or kind of rule.
    std::set<std::string> ruleKinds, relics;
    std::size_t vessels = 0;
    for (std::string_view mapName : GameData::mapNames) {
        const std::string map(mapName);
        // Adds the map's name to each failure inside the loop, since the checks themselves do not
        // mention it.
        SCOPED_TRACE(map);
        const LevelGrid& grid = data.grids.at(map);
        const LevelsFile::MapInfo& info = data.levels.maps.at(map);
        // Looks up a listed tile on this map's grid. A tile off the grid gives '\0', which equals
        // none of the letters compared below.
        auto at = [&](const LevelsFile::TileList& list) {
            const Tile t = tile(list);
            return grid.contains(t) ? grid.at(t) : '\0';
        };
        EXPECT_TRUE(walkable(at(info.entry))) << "entry";
        for (const LevelsFile::Exit& exit : info.exits) {
            // Must hold before the first character is used to search the grid, so a failure ends
            // the test here.
            ASSERT_EQ(exit.char_.size(), 1u);
            EXPECT_FALSE(grid.find(exit.char_[0]).empty()) << "exit " << exit.char_;
            // The arrival tile belongs to the map the exit leads to, so it is looked up on that
            // grid. An exit to a map without a grid throws here.
            const LevelGrid& there = data.grids.at(exit.to);
            const Tile arrive = tile(exit.arriveAt);
            EXPECT_TRUE(there.contains(arrive) && walkable(there.at(arrive))) << "arrival in " << exit.to;
        }
        std::vector<Tile> shrines;
        for (const LevelsFile::TileList& c : info.checkpoints) shrines.push_back(tile(c));
        // Compares order as well as content: the file has to list its checkpoints row by row and
        // from left to right, as find() returns them.
        EXPECT_EQ(shrines, grid.find('C')) << "checkpoints";
        if (info.relic) {
            EXPECT_EQ(at(info.relic->tile), 'r') << "relic";
            // insert reports false for an id that is already in the set, so a relic placed on two
            // maps fails here.
            EXPECT_TRUE(relics.insert(info.relic->id).second) << info.relic->id;
        }
        for (const LevelsFile::TileList& h : info.heartVessels.value_or(std::vector<LevelsFile::TileList>{})) {
            EXPECT_EQ(at(h), 'H') << "heart vessel";
            ++vessels;
        }
        // The other direction of the check above: an 'H' on the grid that the file does not list
        // makes the counts differ. An absent list counts as 0.
        EXPECT_EQ(grid.find('H').size(), info.heartVessels ? info.heartVessels->size() : 0u);
        // The next check dereferences the tablet, so a map without one has to stop the test.
        ASSERT_TRUE(info.tablet) << "every map has a tablet";
        EXPECT_TRUE(walkable(at(*info.tablet))) << "tablet";
        for (const LevelsFile::Door& door : info.doors) {
            EXPECT_EQ(at(door.tile), 'D') << "door";
            ruleKinds.insert(door.opensWhen.type);
            for (const LevelsFile::TileList& s : door.opensWhen.switches.value_or(std::vector<LevelsFile::TileList>{}))
                EXPECT_EQ(at(s), 'k') << "switch";
            if (door.opensWhen.plate) {
                EXPECT_EQ(at(*door.opensWhen.plate), 'p') << "plate";
            }
        }
        // Each listed door was found on a 'D' above. Equal counts then also catch a 'D' that has
        // no entry.
        EXPECT_EQ(grid.find('D').size(), info.doors.size()) << "every door has its rule";
        std::size_t gates = 0;
        for (const LevelsFile::Arena& arena : info.arenas) {
            for (const LevelsFile::TileList& d : arena.doors) {
                EXPECT_TRUE(at(d) == 'A' || at(d) == 'D') << "arena door";
                // Adds 1 for an 'A' and 0 for a 'D'. Arenas may also use ordinary doors, and those
                // are already counted with the door rules.
                gates += at(d) == 'A';
            }
            if (arena.reward.type == "reveal_pickup") {
                EXPECT_EQ(at(*arena.reward.tile), 'v') << "revealed pickup";
            }
        }
        EXPECT_EQ(grid.find('A').size(), gates) << "every gate belongs to an arena";
        if (info.npc) {
            EXPECT_EQ(at(info.npc->tile), 'N');
        }
        if (info.shop) {
            EXPECT_EQ(at(info.shop->tile), 'S');
        }
        if (info.bossDoor) {
            EXPECT_EQ(at(info.bossDoor->tile), 'X');
            EXPECT_EQ(info.bossDoor->requiresRelics, (std::vector<std::string>{"verdant", "tide", "stone"}));
        }
    }
    // The same three names that the boss door asks for, so every relic it needs can be found on
    // some map, and there are no others.
    EXPECT_EQ(relics, (std::set<std::string>{"verdant", "tide", "stone"}));
    EXPECT_EQ(vessels, 3u);
    // Each kind of rule must be used by at least one door, and a kind not in this list fails as
    // well.
    EXPECT_EQ(ruleKinds, (std::set<std::string>{"plate_timed", "room_clear", "switch_pair_timed", "switches"}));
}

TEST(ProjectData, TheMapsHoldWhatTheirScenesAndFightsNeed) {
    const GameData data = projectData();
    // The title camera drifts around the hub's tile (15.5, 9.5).
    const LevelGrid& hub = data.grids.at("hub");
    // The tile named above is the middle of a 31 by 19 grid: 31 / 2 = 15.5 and 19 / 2 = 9.5.
    EXPECT_GE(hub.width, 31);
    EXPECT_GE(hub.height, 19);
    EXPECT_EQ(hub.find('N').size(), 1u);
    EXPECT_EQ(hub.find('S').size(), 1u);
    EXPECT_EQ(hub.find('X').size(), 1u);

    const LevelGrid& zone1 = data.grids.at("zone1");
    EXPECT_EQ(zone1.find('v').size(), 1u);
    EXPECT_GE(zone1.find('O').size(), 1u);

    std::set<char> kinds;
    for (const char* zone : {"zone1", "zone2", "zone3"})
        for (char kind : {'s', 'w', 'a', 'g'})
            if (!data.grids.at(zone).find(kind).empty()) kinds.insert(kind);
    // Each of the four kinds has to appear in at least one of the three zones, not in each of
    // them.
    EXPECT_EQ(kinds, (std::set<char>{'a', 'g', 's', 'w'}));

    const LevelGrid& boss = data.grids.at("boss");
    EXPECT_GE(boss.find('U').size(), 2u);
    EXPECT_EQ(boss.find('W').size(), 1u);
    // A death in the lair respawns beside (12, 19) when the map lists no checkpoint.
    bool standable = false;
    // One standable tile of the six is enough. contains() is asked first, so a smaller grid is
    // never read outside its bounds.
    for (Tile t : {Tile{12, 20}, Tile{11, 19}, Tile{13, 19}, Tile{12, 18}, Tile{11, 20}, Tile{13, 20}})
        standable = standable || (boss.contains(t) && walkable(boss.at(t)));
    EXPECT_TRUE(standable);
    const auto& arenas = data.levels.maps.at("boss").arenas;
    // At least one arena on this map must name a boss; with no arenas at all any_of is false and
    // the check fails.
    EXPECT_TRUE(std::any_of(arenas.begin(), arenas.end(), [](const auto& a) { return a.boss.has_value(); }));
}

} // namespace
} // namespace duskmere

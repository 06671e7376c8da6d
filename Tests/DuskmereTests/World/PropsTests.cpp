/*
 * Builds small levels from text grids or fixture maps and checks how doors, switches, plates,
 * pots, pedestals and arenas start, change and reach the save. The map name picks the rules from
 * the game data, and the grid decides which props exist for those rules to find. Progress has to
 * be filled in before the build, because props take their starting state from it. After that the
 * tests drive time themselves through stepProps in steps of 1/60 s, so expected durations are step
 * counts: the 0.6 s door swing is 36 steps.
 */
#include "Duskmere/GameData/GameData.h"
#include "Duskmere/GameData/LevelsFile.h"
#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"
#include "DuskmereTests/World/PropTestSupport.h"
#include "EngineAssets/Components/Lights.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineScene/World/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace duskmere {
namespace {

// The step counts expected below hold for this step length alone; a change here means working them
// out again.
constexpr float stepDT = 1.0f / 60.0f;

// A turn of half pi about the vertical axis. The tests compare it with exact equality, so the
// literal has to give the same floats as the rotation the level sets.
quarn::Quat quarterTurn() { return quarn::Quat(1.5707963f, quarn::vec3(0, 1, 0)); }

// Reads the navigation grid that movement uses, not the prop's own fields, so a door marked open
// can still be solid here. The tile goes to index as it is, with no range check in this helper.
bool solidAt(const Level& level, Tile t) { return level.nav.solid[level.nav.index(t.x, t.y)] != 0; }

// The position is relative to the parent: a pedestal's item reads (0, 1.4, 0) wherever the
// pedestal stands. The entity must have a Transform, since the result is dereferenced unchecked.
quarn::vec3 localPos(quarn::World& world, quarn::Entity e) { return world.get<quarn::Transform>(e)->position; }

TEST(Props, BuildFromTheMapEntryAndTheSave) {
    test::PropBench b;
    ASSERT_TRUE(b.game);
    quarn::World& world = *b.game->world;
    // Keys are the map name, a colon and the tile as x,y. This has to come before the builds,
    // which read it to decide how the doors start.
    b.game->progress.doorsOpen = {"zone1:3,4", "zone3:3,3"};

    // A door saved open stands open and walkable; the ordinary switch its
    // rule lists starts lit.
    auto zone1 = b.build("zone1", test::fixtureText("levels/zone1.txt"));
    const Door* door = zone1->props.doors.at({3, 4});
    ASSERT_TRUE(door);
    EXPECT_TRUE(door->open && door->permanent);
    // The swing runs from 0, shut, to 1, fully open. A saved door starts at its end, without
    // playing the swing.
    EXPECT_EQ(door->anim, 1);
    EXPECT_FALSE(solidAt(*zone1, {3, 4}));
    EXPECT_TRUE(door->glow.has_value());
    // The glow entity still exists on an open door; it is hidden, not removed.
    EXPECT_FALSE(world.get<quarn::MeshRenderer>(*door->glow)->isVisible);
    // Open floor west and east of it: turned a quarter.
    EXPECT_EQ(world.get<quarn::Transform>(door->frame)->rotation, quarterTurn());
    ASSERT_TRUE(zone1->props.switches.at({2, 5}));
    EXPECT_TRUE(zone1->props.switches.at({2, 5})->lit);

    // The pot at (5, 5) is turned by (5 + 35) · 0.7 and blocks its cell.
    const Pot* pot = zone1->props.pots.at({5, 5});
    ASSERT_TRUE(pot);
    EXPECT_EQ(world.get<quarn::Transform>(pot->entity)->rotation, quarn::Quat(40 * 0.7f, quarn::vec3(0, 1, 0)));
    EXPECT_TRUE(solidAt(*zone1, {5, 5}));

    // Pedestals: the relic, the heart vessel and the charm, each holder 1.4
    // up with its model 0.35 (the vessel 0.3) below it.
    ASSERT_EQ(zone1->props.pedestals.size(), 3u);
    const Pedestal* relic = zone1->props.pedestals.at({6, 4});
    const Pedestal* vessel = zone1->props.pedestals.at({7, 5});
    ASSERT_TRUE(relic && vessel);
    EXPECT_EQ(relic->kind.relic, "verdant");
    // Both pedestals go through the same checks; only the drop of the model below its holder
    // differs.
    for (const auto& [p, drop] : {std::pair{relic, -0.35f}, std::pair{vessel, -0.3f}}) {
        EXPECT_EQ(localPos(world, p->item), (quarn::vec3{0, 1.4f, 0}));
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for the prefix.
        EXPECT_EQ(world.get<quarn::Name>(p->item)->value.rfind("pick_", 0), 0u);
        // Asserted, not expected, because the next line indexes the first child.
        ASSERT_EQ(world.children(p->item).size(), 1u);
        EXPECT_EQ(localPos(world, world.children(p->item)[0]), (quarn::vec3{0, drop, 0}));
    }
    EXPECT_EQ(zone1->props.shrines.size(), 1u);
    EXPECT_EQ(zone1->props.tablet, (Tile{8, 1}));
    EXPECT_TRUE(solidAt(*zone1, {8, 1}));
    ASSERT_EQ(zone1->props.arenas.size(), 1u);
    EXPECT_FALSE(zone1->props.arenas[0]->cleared);

    // Switches of a timed pair start dark even with their door saved open.
    auto zone3 = b.build("zone3", test::fixtureText("levels/zone3.txt"));
    EXPECT_TRUE(zone3->props.doors.at({3, 3})->permanent);
    for (Tile t : {Tile{5, 1}, Tile{8, 1}}) {
        ASSERT_TRUE(zone3->props.switches.at(t));
        EXPECT_TRUE(zone3->props.switches.at(t)->timed);
        EXPECT_FALSE(zone3->props.switches.at(t)->lit);
    }
    // Minus one means no opening is running; zero or more is the time since it began, so a fresh
    // Props must not start at 0.
    EXPECT_EQ(Props().bossDoorOpening, -1);
}

TEST(Props, OrientationAndSingleShopLumenAndBossDoor) {
    test::PropBench b;
    ASSERT_TRUE(b.game);
    quarn::World& world = *b.game->world;
    // Columns are x and rows are y, counted from 0. The third row holds two S and two N, and a
    // second X stands at (0, 3), so that the choice among duplicates shows.
    auto level = b.build("hub", "D.#D.\n..D..\nSNXSN\nX....\n");
    // The grid's edge counts as a wall, as does "#"; open floor on both
    // sides turns the door.
    EXPECT_TRUE(level->alongX({0, 0}));
    // One wall beside the door is enough: (3, 0) has "#" to the west but open floor to the east.
    EXPECT_TRUE(level->alongX({3, 0}));
    EXPECT_FALSE(level->alongX({2, 1}));
    EXPECT_EQ(world.get<quarn::Transform>(level->props.doors.at({0, 0})->frame)->rotation, quarn::Quat::identity);
    EXPECT_EQ(world.get<quarn::Transform>(level->props.doors.at({2, 1})->frame)->rotation, quarterTurn());

    // Of duplicate marks the first in reading order wins. For the boss door that is (2, 2) in row
    // 2, not (0, 3) in row 3, though the latter has the smaller x.
    EXPECT_EQ(level->props.shop, (Tile{0, 2}));
    ASSERT_TRUE(level->props.npc && level->props.bossDoor);
    EXPECT_EQ(level->props.npc->tile, (Tile{1, 2}));
    EXPECT_EQ(level->props.bossDoor->tile, (Tile{2, 2}));
    EXPECT_TRUE(solidAt(*level, {2, 2}));
    EXPECT_EQ(world.get<quarn::PointLight>(level->props.npc->light)->intensity, 6);
    int64_t lumens = 0;
    // The comparison adds 1 for a matching name and 0 otherwise. A light for the second N would
    // bring the sum to 3.
    world.query<quarn::Name>([&](quarn::Entity, const quarn::Name& n) { lumens += n.value == "lumen light"; });
    EXPECT_EQ(lumens, 2);  // the backdrop's and this one
}

TEST(Props, TheVineCharmShowsOnceItsArenaIsClearedOrTheGrappleOwned) {
    struct Case {
        bool hasGrapple, arenaCleared, taken, hidden;
    };
    // With neither flag the charm waits hidden; a cleared arena shows it ready to take; an owned
    // grapple counts it as taken already, even though the arena is not cleared.
    for (const Case c : {Case{false, false, false, true}, Case{false, true, false, false}, Case{true, false, true, false}}) {
        test::PropBench b;
        ASSERT_TRUE(b.game);
        b.game->progress.hasGrapple = c.hasGrapple;
        if (c.arenaCleared) b.game->progress.arenasCleared = {"zone3_hall"};
        // The hall's reward names the tile (4, 4).
        auto level = b.build("zone3", "#########\n#.......#\n#.......#\n#.......#\n#...v...#\n#.......#\n#########\n");
        const Pedestal* charm = level->props.pedestals.at({4, 4});
        ASSERT_TRUE(charm);
        EXPECT_EQ(charm->taken, c.taken) << c.hasGrapple << c.arenaCleared;
        EXPECT_EQ(charm->hidden, c.hidden) << c.hasGrapple << c.arenaCleared;
    }
}

// A plate at (4, 1) whose zone rule opens the door at (5, 3), with the knight starting away from
// both on (1, 1). The bench is declared first so that it is destroyed last, after the level and
// the knight built from its game.
struct PlateRig {
    test::PropBench b;
    std::unique_ptr<Level> level;
    std::unique_ptr<Player> knight;
    PlateRig() {
        level = b.build("zone2", "##########\n#...p....#\n#........#\n#....D...#\n#........#\n##########\n");
        knight = std::make_unique<Player>(*b.game);
        knight->place({1, 1}, *b.game);
    }
    // Moves the level clock by hand along with the props. The knight's own step is not run, so it
    // stays where a test places it and in the state the test sets.
    void step(int count = 1) {
        for (int i = 0; i < count; ++i) {
            level->time += stepDT;
            level->stepProps(stepDT, *b.game, *knight);
        }
    }
};

TEST(Props, PlatesAreNotPressedWhileDashingOrPulled) {
    PlateRig r;
    ASSERT_TRUE(r.b.game);
    r.knight->place({4, 1}, *r.b.game);
    const Plate* plate = r.level->props.plates.at({4, 1});
    for (Player::State s : {Player::State::dash, Player::State::grapplePull}) {
        r.knight->state = s;
        r.step();
        EXPECT_FALSE(plate->pressed) << Player::stateName(s);
    }
    r.knight->state = Player::State::normal;
    // Several steps on the plate must still give a single press sound: it belongs to the moment of
    // pressing, not to each step spent standing there.
    r.step(3);
    EXPECT_TRUE(plate->pressed);
    EXPECT_EQ(r.b.played("sfx_plate_press"), 1);
    const Door* door = r.level->props.doors.at({5, 3});
    EXPECT_TRUE(door->open);
    EXPECT_FALSE(door->permanent);
    // Still the full 3 s after three steps, so the countdown does not run while the knight stands
    // on the plate.
    EXPECT_EQ(door->timer, 3);
}

TEST(Props, APlateTimedDoorCountsDownAndShutsOrStaysForGoodInItsDoorway) {
    for (bool reachDoorway : {false, true}) {
        PlateRig r;
        ASSERT_TRUE(r.b.game);
        r.knight->place({4, 1}, *r.b.game);
        // 60 steps are 1 s, longer than the 36 steps of the swing, and the knight on the plate
        // keeps the countdown from starting.
        r.step(60);  // open and swung fully
        Door* door = r.level->props.doors.at({5, 3});
        ASSERT_EQ(door->anim, 1);
        EXPECT_FALSE(solidAt(*r.level, {5, 3}));
        // Either way the knight leaves the plate, which starts the countdown; only the destination
        // differs.
        r.knight->place(reachDoorway ? Tile{5, 3} : Tile{1, 1}, *r.b.game);
        r.step();
        // The first tick sounds on the very step the knight is off the plate. The wait for the
        // next one shrinks with the time left: here 2.9833 / 3 × 0.8, about 0.796 s.
        EXPECT_EQ(r.b.played("sfx_timer_tick"), 1);
        // The next tick waits 3 − 1/60 over 3 × 0.8 seconds.
        EXPECT_NEAR(door->tickClock, (3 - stepDT) / 3 * 0.8f, 1e-5f);
        if (reachDoorway) {
            EXPECT_TRUE(door->permanent);
            // Reaching the doorway also writes the door to the save, under the same kind of key
            // the build reads.
            EXPECT_EQ(r.b.game->progress.doorsOpen, (std::vector<std::string>{"zone2:5,3"}));
            continue;
        }
        // With the step already taken this makes 179 of the 180 steps in 3 s, so the door must
        // still be open. The two steps after it reach 181, one to spare for rounding in the summed
        // floats.
        r.step(int(3 * 60) - 2);
        EXPECT_TRUE(door->open);
        r.step(2);
        EXPECT_FALSE(door->open);
        EXPECT_TRUE(r.b.game->progress.doorsOpen.empty());
        // Shut again after its 0.6 s swing.
        r.step(36);
        EXPECT_EQ(door->anim, 0);
        EXPECT_TRUE(solidAt(*r.level, {5, 3}));
    }
}

TEST(Props, ADoorSwingsInASecondsTenthsAndStaysSolidUntilPastSevenTenths) {
    test::PropBench b;
    ASSERT_TRUE(b.game);
    auto level = b.build("zone1", "#######\n#.....#\n#..D..#\n#.k...#\n#######\n");
    // The zone's door rule names (3, 4) and the switch (2, 5): this grid has
    // neither, so a door here has no rule and only the save opens it.
    Door& door = *level->props.doors.at({3, 2});
    EXPECT_FALSE(door.rule);
    Player knight(*b.game);
    knight.place({1, 1}, *b.game);
    level->openDoor(door, true, *b.game);
    EXPECT_EQ(b.session->toasts().back(), "Door opened");
    int steps = 0;
    // Solidity is checked before each step, so each swing value up to 0.7 is seen to block. The
    // step that passes 0.7 must also free the cell, as the check after the loop follows with no
    // further step.
    while (door.anim <= 0.7f) {
        EXPECT_TRUE(solidAt(*level, {3, 2})) << door.anim;
        level->stepProps(stepDT, *b.game, knight);
        ++steps;
    }
    // 25/36 is about 0.694, still under the limit; 26/36 is about 0.722, the first value past it.
    EXPECT_EQ(steps, 26);  // 26/36 of the swing
    EXPECT_FALSE(solidAt(*level, {3, 2}));
    // Sight through the door opens together with the way through it.
    EXPECT_FALSE(level->nav.opaque[level->nav.index(3, 2)]);
}

TEST(Props, ARuleNamingAMissingSwitchKeepsItsDoorShut) {
    test::PropBench b;
    ASSERT_TRUE(b.game);
    // The zone's door on (3, 4) waits for a switch on (2, 5), which this
    // grid lacks.
    auto level = b.build("zone1", "#######\n#.....#\n#.....#\n#.....#\n#..D..#\n#.....#\n#######\n");
    Player knight(*b.game);
    knight.place({1, 1}, *b.game);
    // A few steps give the rule its chance to run. A switch that cannot be found must count as
    // unlit; passing over it would leave nothing to wait for and open the door.
    for (int i = 0; i < 5; ++i) level->stepProps(stepDT, *b.game, knight);
    EXPECT_FALSE(level->props.doors.at({3, 4})->open);
}

TEST(Props, SwitchDoorsAndTimedPairs) {
    test::PropBench b;
    ASSERT_TRUE(b.game);
    Player knight(*b.game);
    knight.place({1, 2}, *b.game);

    // "switches": lighting the one switch opens the door for good.
    auto zone1 = b.build("zone1", test::fixtureText("levels/zone1.txt"));
    zone1->lightSwitch(*zone1->props.switches.at({2, 5}), *b.game);
    EXPECT_EQ(b.played("sfx_switch_on"), 1);
    // Lighting the switch is followed by one step, in which the level acts on it, opens the door
    // and saves it.
    zone1->stepProps(stepDT, *b.game, knight);
    EXPECT_TRUE(zone1->props.doors.at({3, 4})->permanent);
    EXPECT_EQ(b.game->progress.doorsOpen, (std::vector<std::string>{"zone1:3,4"}));

    // A timed switch goes dark after its window; a hit on a lit one refills
    // it without a sound.
    auto zone3 = b.build("zone3", test::fixtureText("levels/zone3.txt"));
    CrystalSwitch& a = *zone3->props.switches.at({5, 1});
    CrystalSwitch& c = *zone3->props.switches.at({8, 1});
    zone3->lightSwitch(a, *b.game);
    EXPECT_EQ(a.timer, 4);
    // One second brings the timer down to about 3, so the refill to exactly 4 can be told from a
    // timer that never moved.
    for (int i = 0; i < 60; ++i) zone3->stepProps(stepDT, *b.game, knight);
    // The session has already counted switch sounds from zone1 and from the first lighting here,
    // so the test compares with this count instead of a fixed number.
    const int64_t onBefore = b.played("sfx_switch_on");
    zone3->lightSwitch(a, *b.game);
    EXPECT_EQ(b.played("sfx_switch_on"), onBefore);
    EXPECT_EQ(a.timer, 4);
    // 4 s are 240 steps, plus one for rounding; the loop ends as soon as the switch goes dark.
    for (int i = 0; i < 241 && a.lit; ++i) zone3->stepProps(stepDT, *b.game, knight);
    EXPECT_FALSE(a.lit);
    EXPECT_EQ(b.played("sfx_switch_off"), 1);
    EXPECT_FALSE(zone3->props.doors.at({3, 3})->open);

    // Both lit at once: the door opens and the pair stays lit for good.
    zone3->lightSwitch(a, *b.game);
    zone3->lightSwitch(c, *b.game);
    zone3->stepProps(stepDT, *b.game, knight);
    EXPECT_TRUE(zone3->props.doors.at({3, 3})->permanent);
    // 300 steps are 5 s, past the 4 s window, so a switch still on its timer would have gone dark.
    for (int i = 0; i < 300; ++i) zone3->stepProps(stepDT, *b.game, knight);
    EXPECT_TRUE(a.lit && c.lit);
    EXPECT_FALSE(a.timed || c.timed);
}

TEST(Props, GatesBlockWithoutBlockingSightAndPotsBreakOpen) {
    test::PropBench b;
    ASSERT_TRUE(b.game);
    auto level = b.build("zone2", "#######\n#..A..#\n#..o..#\n#######\n");
    Gate& gate = *level->props.gates.at({3, 1});
    gate.closed = true;
    // Setting the field alone leaves the navigation grid as it was; this call writes the closed
    // gate into it.
    level->updateDoorSolidity();
    EXPECT_TRUE(solidAt(*level, {3, 1}));
    // These are ground positions, not tiles. Tiles are 2 units wide, so the line runs from the
    // centre of (1, 1) to that of (5, 1), straight through the gate at (3, 1).
    EXPECT_TRUE(level->nav.lineOfSight({3, 3}, {11, 3}, false));

    Pot& pot = *level->props.pots.at({3, 2});
    // No step follows: the cell, the model, the sound and the pickups all have to change within
    // the call.
    level->breakPot(pot, *b.game);
    EXPECT_TRUE(pot.broken);
    EXPECT_FALSE(solidAt(*level, {3, 2}));
    EXPECT_FALSE(test::shownBelow(*b.game->world, pot.entity));
    EXPECT_EQ(b.played("sfx_pot_break"), 1);
    EXPECT_FALSE(level->pickups.empty());  // the pot's one or two shards
}

TEST(Props, TheBossDoorOpensItsLeavesAndWarpsAfterOnePointEightSeconds) {
    test::PropBench b;
    ASSERT_TRUE(b.game);
    auto level = b.build("hub", "#####\n#.X.#\n#...#\n#####\n");
    Player knight(*b.game);
    knight.place({2, 2}, *b.game);
    // Starts the opening by hand, without the knight having to trigger it; the counter drops below
    // 0 again when it is over.
    level->props.bossDoorOpening = 0;
    int steps = 0;
    // The cap of 200 steps ends the loop even if the opening never finishes; the count below then
    // fails.
    while (level->props.bossDoorOpening >= 0 && steps < 200) {
        level->stepProps(stepDT, *b.game, knight);
        ++steps;
        if (steps == 96) {  // 1.6 s: the leaves stand fully apart
            EXPECT_NEAR(localPos(*b.game->world, level->props.bossDoor->left).x, -1.45f, 1e-5f);
        }
    }
    EXPECT_NEAR(steps, 108, 1);  // sums of 1/60 s land on either side
    EXPECT_NEAR(localPos(*b.game->world, level->props.bossDoor->right).x, 1.45f, 1e-5f);
    EXPECT_TRUE(b.game->transitionLock);  // the fade toward the boss map runs
}

TEST(Props, MalformedTileListsAreSkippedWithOneLogLineAtBuildTime) {
    test::PropBench b;
    ASSERT_TRUE(b.game);
    DuskmereGame& game = *b.game;
    // A reference into the live game data, so that edits made through it are what the next build
    // reads.
    LevelsFile::MapInfo& zone = game.data->levels.maps.at("zone1");
    const LevelsFile::MapInfo original = zone;
    using Edit = std::function<void(LevelsFile::MapInfo&)>;
    const std::string rule = "the door rule at (3, 4) of zone1";
    const std::string arena = "the arena zone1_glade of zone1";
    // Pairs an edit that breaks one entry with the exact line it must log. The out-of-range case
    // uses 2 to the 40th, which cut to 32 bits would turn into 0 and pass for a valid column.
    const struct {
        const char* what;
        Edit edit;
        std::string line;
    } cases[] = {
        {"arena rectangle", [](auto& m) { m.arenas[0].rect.cols = {1}; },
         "Duskmere: " + arena + " has a short rectangle; it never starts"},
        {"arena door", [](auto& m) { m.arenas[0].doors = {{3}, {3, 4}}; },
         "Duskmere: a door tile of " + arena + " is malformed; skipped"},
        {"arena door out of range", [](auto& m) { m.arenas[0].doors = {{int64_t(1) << 40, 4}}; },
         "Duskmere: a door tile of " + arena + " is malformed; skipped"},
        {"switch", [](auto& m) { m.doors[0].opensWhen.switches = {{{2}, {2, 5}}}; },
         "Duskmere: a switch tile of " + rule + " is malformed; skipped"},
        {"plate",
         [](auto& m) {
             // The rule's type has to change too, so that the plate tile is looked at in the first
             // place.
             m.doors[0].opensWhen.type = "plate_timed";
             m.doors[0].opensWhen.plate = LevelsFile::TileList{4};
         },
         "Duskmere: the plate tile of " + rule + " is malformed; skipped"},
        {"room-clear rectangle",
         [](auto& m) {
             m.doors[0].opensWhen.type = "room_clear";
             // The first list is complete and only the second is short, so checking just one of
             // them would miss this.
             m.doors[0].opensWhen.rect = LevelsFile::Rect{{1, 8}, {5}};
         },
         "Duskmere: the rectangle of " + rule + " is short; skipped"},
        {"reward",
         [](auto& m) {
             m.arenas[0].reward.type = "reveal_pickup";
             m.arenas[0].reward.tile = LevelsFile::TileList{6};
         },
         "Duskmere: the reward tile of " + arena + " is malformed; skipped"},
    };
    // Has the door at (3, 4) and the switch at (2, 5) that the zone's rule names, so the unedited
    // entries still find their props.
    const std::string grid =
        "##########\n#........#\n#........#\n#........#\n#..D.....#\n#.k......#\n#........#\n##########\n";
    auto skipLines = [&] {
        int64_t n = 0;
        for (const std::string& line : b.session->logged)
            if (line.rfind("Duskmere: ", 0) == 0 && line.find("; skipped") != std::string::npos) ++n;
        // The short arena rectangle is logged with "it never starts" in place of "; skipped", so
        // the loop above misses it and it is added here.
        return n + b.session->logCount("Duskmere: " + arena + " has a short rectangle");
    };
    // The fixture's own entries are well formed.
    const int64_t before = skipLines();
    b.build("zone1", grid);
    EXPECT_EQ(skipLines(), before);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zone = original;
        c.edit(zone);
        // Counted anew for each case, because both arena door cases log the same line and a
        // running total would mix them.
        const int64_t lines = b.session->logCount(c.line);
        auto level = b.build("zone1", grid);
        EXPECT_EQ(b.session->logCount(c.line), lines + 1);
        // Named once, not again while the level runs.
        Player knight(game);
        knight.place({4, 5}, game);
        // Runs both the door rules and the arenas, the two users of the edited entries, to show
        // that neither logs the line again.
        for (int i = 0; i < 10; ++i) {
            level->stepProps(stepDT, game, knight);
            level->stepArenas(game, knight);
        }
        EXPECT_EQ(b.session->logCount(c.line), lines + 1);
    }
    zone = original;
}

} // namespace
} // namespace duskmere

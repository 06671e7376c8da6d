/*
 * Checks the map screen and the minimap: tile colours, the list of visited maps with its paging,
 * and which tiles the fog lets through. Fog has two sources here, the running level's revealed
 * cells and, for a map that is not running, the encoded bits in the saved progress. The screen is
 * driven by setting controls by hand and calling mapFrame, while painting supplies the draw
 * commands and the arrows' click areas. A paint therefore has to come before a click on an arrow.
 */
#include "Duskmere/GameData/SaveStore.h"
#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Overlay/Overlay.h"
#include "DuskmereTests/Overlay/OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace duskmere {
namespace {

using test::Command;
using test::Draw;
using test::OverlayRig;

TEST(Maps, TileColoursGoByCharacter) {
    OverlayRig rig;
    struct Case {
        char c;
        const char* name;
    };
    // Expected colours are looked up by name, so a change to the palette's values does not break
    // the test, while a character moving to another name does.
    for (const Case& c : {Case{'#', "ui_ink"}, Case{'~', "water"}, Case{'_', "void"}, Case{'*', "stone_mid"},
                          Case{'|', "stone_mid"}, Case{'T', "stone_mid"}, Case{'.', "stone_light"}, Case{'C', "stone_light"}})
        EXPECT_EQ(rig.ui->mapColor(c.c), rig.ui->color(c.name, 1)) << c.c;
}

TEST(Maps, TheScreenListsVisitedMapsPagesWithWrapAndShowsTheSavedFog) {
    OverlayRig rig(true, {"map_exit"});
    DuskmereGame& game = *rig.game;
    Overlay& ui = *rig.ui;
    Controls& controls = game.controls;
    // The expected list leaves out "nowhere" and puts the hub first, although the visited maps do
    // not name it.
    game.progress.visitedMaps = std::vector<std::string>{"zone2", "nowhere"};
    game.state = AppState::mapScreen;
    ui.openMap();
    EXPECT_EQ(ui.mapList, (std::vector<std::string>{"hub", "zone2"}));
    EXPECT_EQ(ui.mapIndex, 0);
    controls.pressedThisFrame = {Action::uiLeft};
    ui.mapFrame();
    EXPECT_EQ(ui.mapIndex, 1);
    // With two maps, two steps from index 1 would land on 1 again, so reaching 0 shows that the
    // keys together count once.
    controls.pressedThisFrame = {Action::uiRight, Action::uiNextTab};
    ui.mapFrame();
    EXPECT_EQ(ui.mapIndex, 0);  // either key: one step
    ui.mapIndex = 1;

    // zone2 is not running: its fog is the save's bits, two cells here.
    const LevelGrid& grid = game.data->grids.at("zone2");
    std::vector<bool> bits(std::size_t(grid.width * grid.height), false);
    // Cells are stored row by row, so index width + 1 is column 1 of row 1. The revealed cells are
    // thus (0, 0) and (1, 1), as the mapRevealed checks below confirm.
    bits[0] = bits[std::size_t(grid.width) + 1] = true;
    game.progress.mapRevealed["zone2"] = SaveStore::encodeBits(bits);
    rig.paint();
    EXPECT_TRUE(rig.text("Tidewell"));
    EXPECT_TRUE(rig.text("‹") && rig.text("›"));
    EXPECT_TRUE(rig.text("Tab / Esc close   ·   A / D switch map"));
    // Drawn after the title, over the HUD.
    const auto title = std::find_if(rig.drawn.begin(), rig.drawn.end(),
                                    [](const Command& d) { return d.kind == Draw::text && d.text == "Tidewell"; });
    // Counting starts at the title to leave out the HUD's fills. Square corners and a width under
    // 200 then separate tiles from panels.
    const int64_t tiles = std::count_if(title, rig.drawn.end(), [&](const Command& d) {
        return d.kind == Draw::fill && d.radius == 0 && d.rect.width < 200;
    });
    EXPECT_EQ(tiles, 2);
    EXPECT_TRUE(ui.mapRevealed("zone2", 1, 1));
    EXPECT_FALSE(ui.mapRevealed("zone2", 2, 1));
    // A column of -1 must read as hidden and not wrap round to a cell of another row.
    EXPECT_FALSE(ui.mapRevealed("zone2", -1, 0));

    // The arrows page by click; one map alone has none.
    controls.pressedThisFrame = {};
    const Overlay::MouseRect next = *std::find_if(ui.mouseRects.begin(), ui.mouseRects.end(),
                                                  [](const Overlay::MouseRect& r) { return r.index == 101; });
    // Five units inside the arrow's registered area. From the last map, index 1, the click wraps
    // to 0.
    controls.mouse = {next.rect.x + 5, next.rect.y + 5};
    controls.mouseClicked = true;
    ui.mapFrame();
    EXPECT_EQ(ui.mapIndex, 0);
    controls.mouseClicked = false;
    game.progress.visitedMaps.reset();
    ui.openMap();
    game.controls.device = Device::gamepad;
    rig.paint();
    EXPECT_FALSE(rig.text("‹"));
    EXPECT_TRUE(rig.text("View / B close   ·   LB / RB switch map"));
    // The running hub shows its revealed exits with the destinations' names.
    EXPECT_NE(std::find(rig.images().begin(), rig.images().end(), "map_exit"), rig.images().end());
    EXPECT_TRUE(rig.text("Mossway"));

    controls.pressedThisFrame = {Action::map};
    ui.mapFrame();
    EXPECT_EQ(game.state, AppState::playing);
}

TEST(Maps, TheMinimapDrawsOnlyRevealedTilesNearTheKnight) {
    OverlayRig rig(true);
    DuskmereGame& game = *rig.game;
    Level& level = *game.level;
    // Clears whatever was revealed before, so the first count must be 0 even though the minimap's
    // backing panel is painted.
    std::fill(level.revealed.begin(), level.revealed.end(), false);
    rig.paint();
    const quarn::UIColor inkBack(rig.ui->ink.r, rig.ui->ink.g, rig.ui->ink.b, 0.72f);
    auto minimapTiles = [&] {
        return std::count_if(rig.drawn.begin(), rig.drawn.end(), [&](const Command& d) {
            // Keeps fills that start within the last 260 units of the 1920 by 1080 frame, to the
            // right and at the bottom.
            return d.kind == Draw::fill && d.radius == 0 && d.rect.x > 1920 - 260 && d.rect.y > 1080 - 260;
        });
    };
    EXPECT_EQ(minimapTiles(), 0);
    EXPECT_TRUE(std::any_of(rig.drawn.begin(), rig.drawn.end(),
                            [&](const Command& d) { return d.kind == Draw::fill && d.color == inkBack; }));
    level.reveal(TileMath::tile(game.player->position).value());
    rig.paint();
    int64_t revealed = std::count(level.revealed.begin(), level.revealed.end(), true);
    EXPECT_GT(minimapTiles(), 0);
    // An upper bound and not an equality, because revealed tiles too far from the knight are left
    // out of the minimap.
    EXPECT_LE(minimapTiles(), revealed);
}

} // namespace
} // namespace duskmere

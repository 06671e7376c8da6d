/*
 * Drives the shop through buy and through shopFrame, which reads one frame of input from the
 * game's controls. The tests set shards, upgrades and input by hand, make the call, then check
 * progress, the save file and the recorded drawing. Rows are numbered from 0, and the index after
 * the last item is Leave. Input stays set until it is replaced, so each step puts its own in place
 * first.
 */
#include "Duskmere/GameData/SaveStore.h"
#include "Duskmere/Overlay/Overlay.h"
#include "DuskmereTests/Overlay/OverlayTestSupport.h"

#include <gtest/gtest.h>

namespace duskmere {
namespace {

using test::Command;
using test::Draw;
using test::OverlayRig;

// Builds an item with just the fields that buying reads here; the others keep their defaults. The
// name is derived from the id, so the expected toast text can be too.
Tuning::ShopItem item(const char* id, int64_t cost, int64_t maxBuys) {
    Tuning::ShopItem i;
    i.id = id;
    i.name = std::string("Item ") + id;
    i.cost = cost;
    i.maxBuys = maxBuys;
    return i;
}

TEST(Shop, BuyingTakesTheExactCostRecordsTheItemAndSaves) {
    OverlayRig rig(true);
    DuskmereGame& game = *rig.game;
    Overlay& ui = *rig.ui;
    // A low cap puts both vessel cases within reach: one goes from 3 hearts to 4, the other starts
    // at 4.
    game.data->tuning.player.maxHeartsCap = 4;
    struct Case {
        const char* what;
        Tuning::ShopItem item;
        int64_t shards, hearts;
        std::vector<std::string> upgrades;
        bool bought;
        int64_t heartsAfter;
    };
    // Ownership is counted from repeated ids in the upgrades, so a vessel with a limit of 2 can
    // still be bought with one in the list, while far_throw with a limit of 1 can't. A limit of 0
    // refuses the sale even with 99 shards against a cost of 1.
    const Case cases[] = {
        {"exact cost", item("far_throw", 25, 1), 25, 3, {}, true, 3},
        {"one short", item("far_throw", 25, 1), 24, 3, {}, false, 3},
        {"sold out", item("far_throw", 25, 1), 99, 3, {"far_throw"}, false, 3},
        {"never for sale", item("keen_edge", 1, 0), 99, 3, {}, false, 3},
        {"a vessel adds a heart", item("heart_vessel", 30, 2), 30, 3, {}, true, 4},
        {"at the cap it still charges", item("heart_vessel", 30, 2), 30, 4, {"heart_vessel"}, true, 4},
    };
    for (const Case& c : cases) {
        // With the old save gone, a save found after the call can only come from this purchase,
        // and a refused one has to leave none.
        SaveStore::deleteSave();
        game.progress.shards = c.shards;
        game.progress.maxHearts = c.hearts;
        game.progress.upgrades = c.upgrades;
        // Starting at one hit point makes the refill visible: a vessel fills health to two points
        // per heart, so 8 at 4 hearts, also when the cap kept the heart count unchanged.
        game.player->health = 1;
        ui.toasts.clear();
        ui.buy(c.item);
        std::vector<std::string> expected = c.upgrades;
        if (c.bought) expected.push_back(c.item.id);
        EXPECT_EQ(game.progress.upgrades, expected) << c.what;
        EXPECT_EQ(game.progress.shards, c.bought ? c.shards - c.item.cost : c.shards) << c.what;
        EXPECT_EQ(game.progress.maxHearts, c.heartsAfter) << c.what;
        std::optional<SaveData> saved = SaveStore::load().save;
        EXPECT_EQ(saved.has_value(), c.bought) << c.what;
        if (!c.bought) continue;
        EXPECT_EQ(saved->upgrades, expected) << c.what;
        // The shown count matches at once, without an update in between.
        EXPECT_EQ(ui.shardShown, float(game.progress.shards));
        EXPECT_EQ(ui.toasts.back().text, c.item.name + " bought");
        if (c.item.id == std::string("heart_vessel")) {
            EXPECT_EQ(game.player->health, 2 * c.heartsAfter) << c.what;
        }
    }
}

TEST(Shop, RowsWrapThroughLeaveAndTheMouseHighlights) {
    OverlayRig rig(true);
    DuskmereGame& game = *rig.game;
    Overlay& ui = *rig.ui;
    Controls& controls = game.controls;
    const int64_t n = int64_t(game.data->tuning.shop.size());
    ASSERT_EQ(n, 3);
    game.state = AppState::shop;
    ui.shopIndex = 0;
    // With three items the valid indices are 0 to 3. Up from 0 wraps to 3, which is Leave, and
    // down from there returns to 0.
    controls.pressedThisFrame = {Action::uiUp};
    ui.shopFrame();
    EXPECT_EQ(ui.shopIndex, n);
    controls.pressedThisFrame = {Action::uiDown};
    ui.shopFrame();
    EXPECT_EQ(ui.shopIndex, 0);

    // Sold out and too dear are drawn as such.
    game.progress.shards = 24;
    // The owned item shows SOLD in place of its price, and 24 shards fall short of both other
    // prices, so those two are red.
    game.progress.upgrades = {"swift_step"};
    rig.paint();
    EXPECT_TRUE(rig.text("SOLD"));
    EXPECT_EQ(rig.text("25")->color, ui.heartRed);
    EXPECT_EQ(rig.text("30")->color, ui.heartRed);

    // Hover moves the highlight; a click off every row does nothing; a click on a row buys it.
    controls.pressedThisFrame = {};
    // The row's rectangle is read after the paint in the shop state, which lays out the rows. It
    // is copied, so it can be used for both the hover and the click.
    const Overlay::MouseRect row = ui.mouseRects[2];
    controls.mouse = {row.rect.x + 10, row.rect.y + 10};
    controls.mouseMoved = true;
    ui.shopFrame();
    EXPECT_EQ(ui.shopIndex, 2);
    controls.mouseMoved = false;
    controls.mouse = {1, 1};
    controls.mouseClicked = true;
    ui.shopFrame();
    EXPECT_EQ(game.progress.shards, 24);
    // Exactly the row's price, so the purchase leaves 0. The click flag is still set from the step
    // before.
    game.progress.shards = 25;
    controls.mouse = {row.rect.x + 10, row.rect.y + 10};
    ui.shopFrame();
    EXPECT_EQ(game.progress.shards, 0);
    EXPECT_EQ(game.state, AppState::shop);  // it stays open
    // The click is cleared so that only the pause key can close the shop below.
    controls.mouseClicked = false;

    controls.pressedThisFrame = {Action::pause};
    ui.shopFrame();
    EXPECT_EQ(game.state, AppState::playing);
}

TEST(Shop, WithoutItemsOnlyLeaveShowsHighlighted) {
    OverlayRig rig(true);
    DuskmereGame& game = *rig.game;
    game.data->tuning.shop.clear();
    game.state = AppState::shop;
    // With no items, index 0 is already Leave, so it is highlighted and confirm closes the shop.
    rig.ui->shopIndex = 0;
    rig.paint();
    std::vector<std::string> texts = rig.texts();
    texts.erase(texts.begin(), std::find(texts.begin(), texts.end(), "Shop Shrine"));  // the HUD's under it
    EXPECT_EQ(texts, (std::vector<std::string>{"Shop Shrine", std::to_string(game.progress.shards), "Leave"}));
    EXPECT_EQ(rig.text("Leave")->color, rig.ui->cream);
    game.controls.pressedThisFrame = {Action::uiConfirm};
    rig.ui->shopFrame();
    EXPECT_EQ(game.state, AppState::playing);
}

} // namespace
} // namespace duskmere

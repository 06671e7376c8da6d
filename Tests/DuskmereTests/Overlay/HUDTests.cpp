/*
 * Checks the in-game HUD by painting frames into a recorded list of draw commands and asserting on
 * the textures, rectangles, colours and text found in it. The tests build an OverlayRig, set
 * fields on the running game, its level or the overlay, call paint and then search rig.drawn.
 * Fields keep their values from one paint to the next, so later checks in a test build on earlier
 * assignments. World prompts are the exception: they are drawn by a direct call, with the
 * overlay's record pointer aimed at the same list.
 */
#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Overlay/Overlay.h"
#include "Duskmere/World/Boss.h"
#include "DuskmereTests/Overlay/OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace duskmere {
namespace {

using test::Command;
using test::Draw;
using test::OverlayRig;

// Holds no ui_relic_verdant_empty: the relic test expects no image command of that name, so adding
// it here would change what that test checks.
const std::vector<std::string> hudImages{"ui_heart_full", "ui_heart_half", "ui_heart_empty", "ui_shield",
                                         "ui_grapple",    "ui_shard",      "ui_relic_tide"};

// The pointers lead into rig.drawn, so they hold only until the next paint or clear. Callers fetch
// them again after painting.
std::vector<const Command*> hearts(const OverlayRig& rig) {
    std::vector<const Command*> out;
    for (const Command& c : rig.drawn)
        if (c.kind == Draw::image && c.text.starts_with("ui_heart")) out.push_back(&c);
    return out;
}

// Health counts half hearts, so three hearts hold 6. Health 5 paints full, full, half, and 9 is
// over capacity yet still paints three full hearts rather than a fourth.
TEST(HUD, HeartsReadTheHealthAndOnlyTheFirstPulsesWhenLow) {
    OverlayRig rig(true, hudImages);
    DuskmereGame& game = *rig.game;
    game.progress.maxHearts = 3;
    struct Case {
        int64_t health;
        std::vector<std::string> textures;
    };
    const Case cases[] = {
        {5, {"ui_heart_full", "ui_heart_full", "ui_heart_half"}},
        {0, {"ui_heart_empty", "ui_heart_empty", "ui_heart_empty"}},
        {9, {"ui_heart_full", "ui_heart_full", "ui_heart_full"}},
    };
    for (const Case& c : cases) {
        game.player->health = c.health;
        rig.paint();
        std::vector<std::string> got;
        for (const Command* h : hearts(rig)) got.push_back(h->text);
        EXPECT_EQ(got, c.textures) << c.health;
    }
    // 7 * 0.2 is 1.4 radians, whose sine is about 0.985, so the pulse is close to its widest and
    // shows up clearly in the width.
    rig.ui->time = 0.2f;  // sin(7t) well above -1
    for (int64_t health : {1, 2, 3}) {
        game.player->health = health;
        rig.paint();
        std::vector<const Command*> h = hearts(rig);
        ASSERT_EQ(h.size(), 3u);
        // The pulse is due at health 1 and 2 but not at 3. The extra 0.001 keeps float rounding
        // from passing as growth.
        EXPECT_EQ(h[0]->rect.width > 56.001f, health < 3) << health;
        EXPECT_FLOAT_EQ(h[1]->rect.width, 56);
        EXPECT_FLOAT_EQ(h[0]->rect.x + h[0]->rect.width / 2, 28 + 28);  // grows about its centre
    }
    // Still shaking but past the tint.
    game.player->health = 6;
    // The tint starts somewhere above 0.2 and at or below 0.3: the first value still paints white,
    // the second reddish.
    rig.ui->heartShake = 0.2f;
    rig.paint();
    EXPECT_EQ(hearts(rig)[0]->color, quarn::UIColor::white);
    rig.ui->heartShake = 0.3f;
    rig.paint();
    EXPECT_EQ(hearts(rig)[0]->color, quarn::UIColor(1, 0.7f, 0.7f, 1));
    game.progress.maxHearts = 0;
    rig.paint();
    EXPECT_TRUE(hearts(rig).empty());
}

TEST(HUD, SlotsShowTheSweepAndTheDevicesButtonLabels) {
    OverlayRig rig(true, hudImages);
    DuskmereGame& game = *rig.game;
    game.progress.hasGrapple = true;
    const float c = game.data->tuning.player.grapple.cooldownS;
    // A zero cooldown would make c / 2 equal to the ready state, and the sweep below would have
    // nothing to show.
    ASSERT_GT(c, 0);
    game.player->grappleCooldown = c / 2;
    rig.paint();
    std::vector<const Command*> spokes;
    for (const Command& d : rig.drawn)
        if (d.kind == Draw::line) spokes.push_back(&d);
    // Half of the cooldown is left, and sixteen spokes stand for it.
    ASSERT_EQ(spokes.size(), 16u);
    EXPECT_NEAR(spokes[0]->to[0], spokes[0]->from[0], 1e-4f);
    EXPECT_NEAR(spokes[0]->to[1], spokes[0]->from[1] - 30, 1e-4f);  // straight up
    // The slot's corner is at 112, 92 and its half size is 34, so the spokes start from its centre
    // at 146, 126. Screen y grows downward, which is why the first spoke ends at y - 30.
    EXPECT_EQ(spokes[0]->from, (std::array<float, 2>{112 + 34, 92 + 34}));
    // Returns a copy of the command, so the result does not depend on rig.drawn staying unchanged.
    // The named image must have been drawn in the latest paint.
    const auto icon = [&](const char* name) {
        return *std::find_if(rig.drawn.begin(), rig.drawn.end(),
                             [&](const Command& d) { return d.kind == Draw::image && d.text == name; });
    };
    EXPECT_EQ(icon("ui_grapple").color, quarn::UIColor(0.45f, 0.45f, 0.45f, 0.8f));
    EXPECT_TRUE(rig.text("RMB") && rig.text("F"));

    game.player->grappleCooldown = 0;
    game.controls.device = Device::gamepad;
    rig.paint();
    EXPECT_TRUE(std::none_of(rig.drawn.begin(), rig.drawn.end(), [](const Command& d) { return d.kind == Draw::line; }));
    EXPECT_EQ(icon("ui_grapple").color, quarn::UIColor::white);
    EXPECT_TRUE(rig.text("RT") && rig.text("LT"));
    // A chip is 24 wide unless its label needs more.
    const auto chipOf = [&](const std::string& label) {
        const Command& t = *rig.text(label);
        return *std::find_if(rig.drawn.begin(), rig.drawn.end(), [&](const Command& d) {
            // Picks out the chip by colour, by its row at y 138 and by the label's left edge
            // falling within its width, since other fills share the ink colour or the row.
            return d.kind == Draw::fill && d.color == rig.ui->ink && d.rect.y == 92 + 46 && d.rect.x <= t.rect.x &&
                   t.rect.x < d.rect.x + d.rect.width;
        });
    };
    // The label's measured width gets 12 of padding: a label 10 wide would need 22 and keep the
    // minimum 24, one 20 wide would stretch the chip to 32.
    EXPECT_FLOAT_EQ(chipOf("LT").rect.width, std::max(24.0f, rig.ui->measure("LT", 13.2f)[0] + 12));

    // The cooldown is still 0 here, so the dimmed icon comes from the pulling state alone.
    game.player->state = Player::State::grapplePull;
    rig.paint();
    EXPECT_EQ(icon("ui_grapple").color, quarn::UIColor(0.45f, 0.45f, 0.45f, 0.8f));
    game.progress.hasGrapple = false;
    rig.paint();
    EXPECT_FALSE(rig.text("LT"));
}

TEST(HUD, RelicsAndTheShardCounter) {
    OverlayRig rig(true, hudImages);
    DuskmereGame& game = *rig.game;
    game.progress.relics = {"tide"};
    // The shown count lags at 12.5 while the real one is 13. A counter that cut off the fraction
    // of the shown value would print 12 and fail the search for "13".
    rig.ui->shardShown = 12.5f;
    rig.ui->shardBump = 0.15f;
    game.progress.shards = 13;
    rig.paint();
    const std::vector<std::string> images = rig.images();
    EXPECT_NE(std::find(images.begin(), images.end(), "ui_relic_tide"), images.end());
    EXPECT_EQ(std::find(images.begin(), images.end(), "ui_relic_verdant_empty"), images.end());  // no texture
    const Command* count = rig.text("13");
    ASSERT_TRUE(count);
    EXPECT_FLOAT_EQ(count->size, 50);
    // The number is aligned by its right edge, at 1888, so extra digits extend to the left.
    EXPECT_NEAR(count->rect.x + count->rect.width, 1920 - 32, 1e-3f);
}

TEST(HUD, TheBossBarRisesOnASmoothstepAndKeepsItsTrail) {
    OverlayRig rig(true);
    DuskmereGame& game = *rig.game;
    game.level->boss = std::make_unique<Wyrm>(game, *game.level, Tile{5, 5});
    Wyrm& boss = *game.level->boss;
    // The trail width and the tick positions below are worked out from 60 hit points and change
    // with it.
    ASSERT_EQ(boss.maxHP, 60);
    rig.paint();
    EXPECT_FALSE(rig.text("ZAVOZID, THE ZIDAVIR ORIR"));  // barVisible 0

    // Smoothstep of 0.5 is 0.5 * 0.5 * (3 - 1) = 0.5, so the bar still sits 70 of its 140 below
    // its resting place: 1080 - 84 + 70 = 1066, with the title at 1024.
    boss.barVisible = 0.5f;
    boss.hp = 0;
    // The trail follows ghostHP, not hp: 30 of 60 on a bar 1100 wide is 550. With hp at 0 the
    // health fill has no width, but its command must still be recorded.
    boss.ghostHP = 30;
    rig.paint();
    const Command* title = rig.text("ZAVOZID, THE ZIDAVIR ORIR");
    ASSERT_TRUE(title);
    const float y = 1080 - 84 + 140 * 0.5f;
    EXPECT_FLOAT_EQ(title->rect.y, y - 42);
    const auto at = [&](quarn::UIColor colour) {
        return std::find_if(rig.drawn.begin(), rig.drawn.end(),
                            [&](const Command& d) { return d.kind == Draw::fill && d.color == colour; });
    };
    const auto trail = at(quarn::UIColor(1, 0.85f, 0.6f, 1));
    ASSERT_NE(trail, rig.drawn.end());
    EXPECT_FLOAT_EQ(trail->rect.width, 550);
    EXPECT_FLOAT_EQ(trail->rect.y, y);
    const auto health = at(rig.ui->heartRed);
    ASSERT_NE(health, rig.drawn.end());
    EXPECT_FLOAT_EQ(health->rect.width, 0);
    // Ticks at 40 and 20 of 60.
    std::vector<float> ticks;
    // Adding 2 to a tick's left edge gives its middle, and taking off the bar's left end at 410
    // leaves the distance along the bar, about 733.3 and 366.7.
    for (const Command& d : rig.drawn)
        if (d.kind == Draw::fill && d.color == rig.ui->gold) ticks.push_back(d.rect.x + 2 - (960 - 550));
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_NEAR(ticks[0], 1100 * 40.0f / 60, 1e-3f);
    EXPECT_NEAR(ticks[1], 1100 * 20.0f / 60, 1e-3f);
}

TEST(HUD, PromptsNameTheTargetAndNeedAProjection) {
    OverlayRig rig(true);
    DuskmereGame& game = *rig.game;
    const Tile at = TileMath::tile(game.player->position).value();
    struct Case {
        InteractTarget::Kind kind;
        const char* verb;
        float height;
    };
    // The height is the world height that the prompt is anchored to; the boss door's is 3.2 where
    // the others use 2.4.
    const Case cases[] = {{InteractTarget::Kind::shrine, "Rest", 2.4f},
                          {InteractTarget::Kind::npc, "Talk", 2.4f},
                          {InteractTarget::Kind::tablet, "Read", 2.4f},
                          {InteractTarget::Kind::shop, "Shop", 2.4f},
                          {InteractTarget::Kind::bossDoor, "Open", 3.2f}};
    for (const Case& c : cases) {
        rig.paint();
        // Emptying the list after the paint leaves just the prompt's own commands, so front()
        // below is the panel, which has to be drawn first.
        rig.drawn.clear();
        // The prompt is drawn outside paint here, so recording is switched on by hand and off
        // again afterwards.
        rig.ui->record = &rig.drawn;
        rig.ui->drawWorldPrompt(rig.list, InteractTarget{c.kind, at});
        rig.ui->record = nullptr;
        const Command* verb = rig.text(c.verb);
        ASSERT_TRUE(verb) << c.verb;
        EXPECT_TRUE(rig.text("E"));
        const float T = TileMath::size();
        const std::array<float, 2> p =
            game.camera->project({(float(at.x) + 0.5f) * T, c.height, (float(at.y) + 0.5f) * T}, rig.ui->size).value();
        // The panel's bottom edge sits on the projected point, centred on it.
        const Command& panel = rig.drawn.front();
        EXPECT_NEAR(panel.rect.y + panel.rect.height, p[1], 1e-3f) << c.verb;
        EXPECT_NEAR(panel.rect.x + panel.rect.width / 2, p[0], 1e-3f) << c.verb;
    }
    // A drawing area the camera cannot project into shows nothing.
    rig.paint(1, 1);
    rig.drawn.clear();
    rig.ui->record = &rig.drawn;
    rig.ui->drawWorldPrompt(rig.list, InteractTarget{InteractTarget::Kind::shrine, at});
    rig.ui->record = nullptr;
    EXPECT_TRUE(rig.drawn.empty());
}

} // namespace
} // namespace duskmere

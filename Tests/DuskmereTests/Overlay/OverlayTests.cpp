/*
 * Runs the overlay and reads back what it did. The tests boot a game on a fixture project, mostly
 * through OverlayRig, and set fields of the overlay or the game directly. They then call update to
 * move time on, or paint a frame through the game UI layer. While a frame is painted the overlay
 * records its drawing commands in a vector, and the checks search that vector by kind, colour,
 * text or size. The next paint clears the vector, so pointers and iterators into it hold only
 * until then.
 */
#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Overlay/Overlay.h"
#include "Duskmere/World/Enemies.h"
#include "DuskmereTests/Overlay/OverlayTestSupport.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"
#include "EngineUI/Widget.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace duskmere {
namespace {

using test::Command;
using test::Draw;
using test::OverlayRig;

TEST(Overlay, TheWidgetFillsTheLayerAtOrderHundredAndDrawsNothingOnceTheOverlayIsGone) {
    OverlayRig rig;
    quarn::GameUILayer* layer = quarn::gameUI(*rig.session().world);
    ASSERT_TRUE(layer);
    // Beside the engine's dialogue view, which scene playback adds.
    std::vector<quarn::GameUILayer::Entry> entries;
    // Entries are picked by widget identity rather than by position, so other views in the layer
    // don't affect the count of one.
    for (const auto& entry : layer->widgets())
        if (entry.widget == rig.ui->widget) entries.push_back(entry);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].widget, rig.ui->widget);
    EXPECT_EQ(entries[0].order, 100);
    EXPECT_EQ(rig.ui->widget->name(), "duskmereOverlay");
    EXPECT_FALSE(rig.ui->widget->isHitTestable());
    EXPECT_EQ(rig.ui->widget->style().position,
              quarn::Positioning(quarn::AbsolutePosition{quarn::Anchors::fill(0)}));

    auto widget = std::make_shared<OverlayWidget>("orphan");
    {
        // The only shared pointer the test holds to this overlay ends with the inner scope, so the
        // widget outlives it and its later draw has to add no items at all.
        std::shared_ptr<Overlay> shortLived = Overlay::make(*rig.game);
        widget->overlay = shortLived;
    }
    quarn::UIDrawList list;
    list.beginFrame(640, 360, 1);
    widget->setFrame(quarn::UIRect(0, 0, 640, 360));
    widget->draw(list, quarn::UITheme::game());
    EXPECT_EQ(list.stats().items, 0);
}

TEST(Overlay, ScaleFollowsTheSmallerSideAndLayoutsStayCentred) {
    OverlayRig rig;
    // The scale is the smaller of width / 1920 and height / 1080. At 3840 by 1080 that is min(2,
    // 1) = 1, so extra width adds room at the sides and doesn't enlarge the layout.
    struct Case {
        int64_t width, height;
        float scale;
    };
    for (const Case& c : {Case{1280, 720, 2.0f / 3}, Case{3840, 1080, 1}, Case{1920, 1080, 1}}) {
        rig.ui->toasts.clear();
        rig.ui->toast("Saved");
        // Sets the age by hand, so the toast is half a second old without running any frames.
        rig.ui->toasts[0].time = 0.5f;
        rig.paint(c.width, c.height);
        EXPECT_FLOAT_EQ(rig.ui->scale, c.scale) << c.width;
        EXPECT_EQ(rig.ui->size, (std::array<float, 2>{float(c.width), float(c.height)}));
        // The toast's body has no name in the recording, so it is found by its look: a rounded
        // fill with a bright green channel. Its height is 46 design units, which gives about 30.67
        // pixels at a scale of 2/3.
        const auto body = std::find_if(rig.drawn.begin(), rig.drawn.end(),
                                       [](const Command& d) { return d.kind == Draw::fill && d.radius > 0 && d.color.g > 0.8f; });
        ASSERT_NE(body, rig.drawn.end());
        EXPECT_NEAR(body->rect.x + body->rect.width / 2, float(c.width) / 2, 0.01f) << c.width;
        EXPECT_NEAR(body->rect.height, 46 * c.scale, 0.01f);
    }
    // A panel designed 760 wide, the settings, at 1280 by 720.
    rig.ui->toasts.clear();
    rig.ui->pressAnyButton = false;
    rig.ui->pushSettings();
    rig.paint(1280, 720);
    // 760 design units at a scale of 2/3 make 506.67 pixels, and the panel is recognised by an
    // outline of that width.
    const bool found = std::any_of(rig.drawn.begin(), rig.drawn.end(), [](const Command& d) {
        return d.kind == Draw::stroke && std::abs(d.rect.width - 506.6667f) < 0.01f;
    });
    EXPECT_TRUE(found);
}

TEST(Overlay, ColoursComeFromThePaletteAndAMissingNameIsMagenta) {
    OverlayRig rig;
    // The requested alpha is kept even for the fallback colour, so a missing name still respects
    // the opacity of the caller.
    const quarn::UIColor missing = rig.ui->color("no_such_colour", 0.5f);
    EXPECT_EQ(missing, quarn::UIColor(1, 0, 1, 0.5f));
    const quarn::UIColor moss = rig.ui->color("moss", 1);  // "5a8f3c", not linearised
    EXPECT_FLOAT_EQ(moss.r, 0x5a / 255.0f);
    EXPECT_FLOAT_EQ(moss.g, 0x8f / 255.0f);
    EXPECT_FLOAT_EQ(moss.b, 0x3c / 255.0f);
}

TEST(Overlay, FontsLoadFromTheDatabaseAndMissingOnesFallBack) {
    test::GameProject project;
    // Both font files have to be in the project before it is opened, since the overlay takes its
    // fonts from the asset database when the game boots. One file is a real font under the
    // expected name, one exists but can't be parsed, and the two regular fonts have no file, so
    // loaded, unreadable and absent are all covered.
    std::filesystem::create_directories(project.assets() / "Fonts");
    std::filesystem::copy_file(std::filesystem::path(QUARN_FIXTURES_DIR) / "Fonts" / "Kerned.ttf", project.assets() / "Fonts" / "Nunito-Bold.ttf");
    project.write("Fonts/Cinzel-Bold.ttf", "not a font");
    test::Session session(project.open());
    session.load("Scenes/hub.scene");
    session.frame();
    const Overlay& ui = *session.game()->ui;
    EXPECT_TRUE(ui.bodyBold);
    EXPECT_FALSE(ui.titleBold);  // unreadable: left out, silently
    EXPECT_FALSE(ui.bodyFont);
    EXPECT_FALSE(ui.titleFont);
    // Measuring without a body font uses the draw list's.
    const std::array<float, 2> size = ui.measure("Press any key", 32);
    quarn::TextLayout expected("Press any key", quarn::UIDrawList::defaultFont(), 32);
    EXPECT_FLOAT_EQ(size[0], expected.width());
    EXPECT_FLOAT_EQ(size[1], expected.height());
}

TEST(Overlay, TexturesComeFromTheLayerAndMissingOnesAreTintedSquares) {
    // The fake provider knows one name only, so each other image the HUD asks for has to take the
    // fallback path.
    OverlayRig rig(true, {"ui_heart_full"});
    rig.paint();
    EXPECT_EQ(rig.images().front(), "ui_heart_full");
    // The shield's icon has no texture: its tint at 0.6 alpha, a quarter-side radius.
    const float side = 68 - 16;
    // The side is 52, so the expected radius is 13. The left edge and the width together single
    // out this icon among the other fills.
    const auto square = std::find_if(rig.drawn.begin(), rig.drawn.end(), [&](const Command& d) {
        return d.kind == Draw::fill && d.rect.x == 36 && d.rect.width == side;
    });
    ASSERT_NE(square, rig.drawn.end());
    EXPECT_FLOAT_EQ(square->color.a, 0.6f);
    EXPECT_FLOAT_EQ(square->radius, side / 4);
    EXPECT_FALSE(rig.ui->texture("ui_shield"));
    // Without a provider even a name that resolved a moment ago has no texture, so the lookup has
    // to cope with a null function.
    quarn::gameUI(*rig.session().world)->images = nullptr;
    EXPECT_FALSE(rig.ui->texture("ui_heart_full"));
}

TEST(Overlay, TheShardCountEasesUpAndDropsAtOnce) {
    OverlayRig rig;
    Overlay& ui = *rig.ui;
    rig.game->progress.shards = 40;
    ui.shardShown = 40;
    rig.game->progress.shards = 25;
    // A fall from 40 to 25 is shown within one update, whatever the time step.
    ui.update(1.0f / 60);
    EXPECT_EQ(ui.shardShown, 25);

    rig.game->progress.shards = 40;
    ui.update(1.0f / 60);
    EXPECT_NEAR(ui.shardShown, 27, 1e-4f);  // 8 × 15 / 60
    float last = ui.shardShown;
    int frames = 0;
    // Easing by a share of the gap alone would slow down without end, so a step is also at least
    // 20 a second, or 1/3 per frame. That floor takes over once the gap is under 2.5, where 8 ×
    // 2.5 / 60 = 1/3. The last step may be shorter, so that the count lands on 40 exactly. The
    // limit of 600 frames keeps a stalled count from hanging the run.
    while (ui.shardShown < 40 && frames < 600) {
        ui.update(1.0f / 60);
        EXPECT_GE(ui.shardShown - last, std::min(1.0f / 3, 40 - last) - 1e-5f);
        last = ui.shardShown;
        ++frames;
    }
    EXPECT_EQ(ui.shardShown, 40);

    // The step is longer than the time left, so the timer has to stop at zero and not go negative.
    ui.heartShake = 0.1f;
    ui.update(0.5f);
    EXPECT_EQ(ui.heartShake, 0);
}

TEST(Overlay, ToastsKeepThreeMoveARepeatDownAndFade) {
    OverlayRig rig;
    Overlay& ui = *rig.ui;
    // The fourth toast pushes out the oldest, which leaves two, three, four.
    for (const char* t : {"one", "two", "three", "four"}) ui.toast(t);
    ASSERT_EQ(ui.toasts.size(), 3u);
    EXPECT_EQ(ui.toasts[0].text, "two");
    // Ageing the toasts first gives the later check for a time of 0 its meaning: the repeated text
    // restarts its clock as well as moving to the end, giving three, four, two.
    ui.update(0.1f);
    ui.toast("two");
    ASSERT_EQ(ui.toasts.size(), 3u);
    EXPECT_EQ(ui.toasts[2].text, "two");
    EXPECT_EQ(ui.toasts[2].time, 0);

    // Opacity by age.
    ui.toasts = {{"young", 0.1f}, {"old", 1.4f}};
    rig.paint();
    std::vector<float> opacities;
    // A pushOpacity command carries its opacity in the width field.
    for (const Command& d : rig.drawn)
        if (d.kind == Draw::pushOpacity) opacities.push_back(d.width);
    ASSERT_EQ(opacities.size(), 2u);
    // At 0.1 s the toast is still fading in. The other one has 0.1 s left of its 1.5 and is
    // already fading out.
    EXPECT_NEAR(opacities[0], 0.6f, 1e-5f);
    EXPECT_NEAR(opacities[1], 0.4f, 1e-5f);
    // Gone in the first frame past 1.5 s.
    ui.toasts = {{"edge", 1.49f}};
    // The age goes from 1.49 to 1.495, which stays, and then to 1.505, which is removed.
    ui.update(0.005f);
    EXPECT_EQ(ui.toasts.size(), 1u);
    ui.update(0.01f);
    EXPECT_TRUE(ui.toasts.empty());
}

TEST(Overlay, TheBannerFadesTimesOutAndIsDismissedOnlyAfterAMoment) {
    OverlayRig rig(true);
    Overlay& ui = *rig.ui;
    struct Case {
        float age;
        float opacity;
    };
    // One age lies in the fade-in and one in the fade-out. Each pass replaces the whole banner, so
    // no age carries over.
    for (const Case& c : {Case{0.1f, 0.5f}, Case{2.3f, 0.8f}}) {
        ui.bannerState = Overlay::Banner{"Vine Charm", "A charm", c.age};
        rig.paint();
        const auto push = std::find_if(rig.drawn.begin(), rig.drawn.end(),
                                       [](const Command& d) { return d.kind == Draw::pushOpacity; });
        ASSERT_NE(push, rig.drawn.end());
        EXPECT_NEAR(push->width, c.opacity, 1e-5f) << c.age;
        EXPECT_TRUE(rig.text("Vine Charm"));
    }
    // Confirm dismisses it past 0.4 s, not before, and not while the knight picks up.
    auto confirm = [&](float age, Player::State state) {
        ui.bannerState = Overlay::Banner{"Relic", "", age};
        rig.game->player->state = state;
        rig.game->controls.pressedThisFrame.insert(Action::uiConfirm);
        // A step of zero leaves the age exactly as given, so only the key press can remove the
        // banner. The lambda returns whether the banner is still up, which makes true mean "not
        // dismissed".
        ui.update(0.0f);
        rig.game->controls.pressedThisFrame = {};
        return ui.bannerState.has_value();
    };
    EXPECT_TRUE(confirm(0.3f, Player::State::normal));
    EXPECT_FALSE(confirm(0.5f, Player::State::normal));
    EXPECT_TRUE(confirm(0.5f, Player::State::pickup));
    rig.game->player->state = Player::State::normal;
    // The banner kept by the pickup case is 0.5 s old and no key is pressed now, so it goes by age
    // alone.
    ui.update(3);
    EXPECT_FALSE(ui.bannerState);

    // Hidden on the title, where it still ages.
    rig.game->state = AppState::title;
    ui.bannerState = Overlay::Banner{"Hidden", "", 0.5f};
    rig.paint();
    EXPECT_FALSE(rig.text("Hidden"));
}

TEST(Overlay, WithoutGameDataOnlyTheErrorScreenIsDrawn) {
    test::GameProject project;
    // Removed before the project opens, so the boot itself fails and the game enters the error
    // state.
    project.remove("Data/tuning.json");
    test::Session session(project.open());
    session.load("Scenes/hub.scene");
    session.frame();
    DuskmereGame& game = *session.game();
    ASSERT_EQ(game.state, AppState::error);
    Overlay& ui = *game.ui;
    // A toast, a banner, a full fade and the debug readout are all switched on, so the count of
    // two texts shows that the error screen leaves out the rest.
    ui.toast("A toast");
    ui.bannerState = Overlay::Banner{"Banner", "", 0.5f};
    game.fadeAlpha = 1;
    game.debugOverlay = true;

    std::vector<Command> drawn;
    quarn::UIDrawList list;
    auto paint = [&] {
        // The same steps as OverlayRig::paint, for a session that was built without the rig.
        drawn.clear();
        list.beginFrame(1920, 1080, 1);
        ui.record = &drawn;
        quarn::gameUI(*session.world)->paint(list);
        ui.record = nullptr;
    };
    paint();
    std::vector<std::string> texts;
    for (const Command& d : drawn)
        if (d.kind == Draw::text) texts.push_back(d.text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Duskmere couldn't start");
    EXPECT_EQ(texts[1], *game.bootError);
    // The background comes first and covers the frame, and the reason for the failure is the last
    // command.
    EXPECT_EQ(drawn[0].rect, quarn::UIRect(0, 0, 1920, 1080));
    EXPECT_EQ(drawn[0].color, quarn::UIColor(0.1f, 0.08f, 0.08f, 1));
    EXPECT_EQ(drawn.back().color, ui.heartRed);
    game.bootError.reset();
    paint();
    EXPECT_EQ(drawn.back().text, "Unknown error");
}

TEST(Overlay, TheDebugReadoutNamesTheGameAndMarksTheSwitchesThatAreOn) {
    OverlayRig rig;
    DuskmereGame& game = *rig.game;
    game.fps = 59.6f;
    game.frameMS = 16.74f;
    // The level is moved out only while the lines are built, then given back to the game, which
    // still owns it.
    std::unique_ptr<Level> backdrop = std::move(game.level);
    std::vector<std::string> lines = rig.ui->debugLines();
    game.level = std::move(backdrop);
    ASSERT_EQ(lines.size(), 2u);  // no level
    EXPECT_EQ(lines[0], "FPS 60   frame 16.7 ms");
    EXPECT_EQ(lines[1], "F1 overlay  F2 colliders  F3 god  F4 warp  F5 reload tuning  F6 give all");
    game.debugColliders = game.godMode = true;
    EXPECT_EQ(rig.ui->debugLines().back(),
              "F1 overlay  F2 colliders ON  F3 god ON  F4 warp  F5 reload tuning  F6 give all");

    OverlayRig playing(true);
    DuskmereGame& g = *playing.game;
    // The mouse over a point left of the map's first column.
    const Tile at = TileMath::tile(g.player->position).value();
    const float T = TileMath::size();
    // The point lies at -2.5 tiles, which has to round down to column -3; cutting off the fraction
    // would give -2. It is projected to pixels and handed over as the mouse position, so the
    // readout has to turn it back into the same tile. Outside the map the tile reads as '#'.
    const std::optional<std::array<float, 2>> off =
        g.camera->project(quarn::vec3(-2.5f * T, 0, (float(at.y) + 0.5f) * T), playing.ui->size);
    ASSERT_TRUE(off);
    g.controls.mouse = {(*off)[0], (*off)[1]};
    lines = playing.ui->debugLines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "Map: " + g.level->name);
    EXPECT_EQ(lines[2], "Player tile (" + std::to_string(at.x) + "," + std::to_string(at.y) + ")  state: normal  hp " +
                            std::to_string(g.player->health) + "/" + std::to_string(2 * g.progress.maxHearts));
    EXPECT_EQ(lines[lines.size() - 2], "Entities " + std::to_string(g.world->entityCount()));
    EXPECT_EQ(lines[3], "Mouse tile (-3," + std::to_string(at.y) + ") '#'");

    // A living enemy: the nearest one's state and hit points follow the player's line.
    auto far = std::make_shared<Enemy>(Enemy::Kind::slime, 90, g.player->position + quarn::vec3(9, 0, 0), g);
    // The farther enemy is added first, so the order in the list can't pass for nearness.
    auto near = std::make_shared<Enemy>(Enemy::Kind::slime, 91, g.player->position + quarn::vec3(2, 0, 0), g);
    near->hp = 7;
    g.level->enemies.push_back(far);
    g.level->enemies.push_back(near);
    lines = playing.ui->debugLines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[3], "Nearest enemy: " + near->stateName() + " hp 7");
    // A dead enemy is passed over even while it is still in the list, so the farther one takes its
    // place.
    near->dead = true;
    EXPECT_EQ(playing.ui->debugLines()[3], "Nearest enemy: " + far->stateName() + " hp " + std::to_string(far->hp));
    g.level->enemies.clear();

    // Drawn in a box growing upwards from 250 above the bottom, above the fade.
    g.debugOverlay = true;
    g.fadeAlpha = 1;
    playing.paint();
    // Searches from the back, because the readout is drawn late and an earlier fill could have the
    // same colour. With six lines the box is 20 + 26 × 6 = 176 high and spans 654 to 830.
    const Command& box = *std::find_if(playing.drawn.rbegin(), playing.drawn.rend(), [](const Command& d) {
        return d.kind == Draw::fill && d.color == quarn::UIColor(0, 0, 0, 0.6f);
    });
    EXPECT_FLOAT_EQ(box.rect.y + box.rect.height, 1080 - 250);
    EXPECT_FLOAT_EQ(box.rect.height, 20 + 26 * float(playing.ui->debugLines().size()));
    EXPECT_EQ(playing.drawn.back().text, playing.ui->debugLines().back());
}

} // namespace
} // namespace duskmere

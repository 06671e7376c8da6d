/*
 * Checks how a player start turns a game module and an asset pack into a running game. The first
 * tests choose the game object and prepare the engine: module entry first, then the pack, then the
 * window and its quality. The later ones run a pack's scenes on a test platform, where a start is
 * followed by single ticks, and look at scene switches, the drawing chain, failed setups and input
 * routing. Systems registered on the module record what they see in local variables, which the
 * checks compare after the ticks.
 */
#include "Engine/Engine.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/GameModule/GameModuleError.h"
#include "Engine/GamePlayer.h"
#include "Engine/GameUI/GameUILayer.h"
#include "Engine/PackSceneGame.h"
#include "Engine/ScenePlayback.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/PostProcessing/PostFX.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"
#include "EngineUI/UIContext.h"
#include "EngineTests/EngineTestSupport.h"
#include "EngineTests/PlayerTestSupport.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;
using quarn::test::CapturedStream;
using quarn::test::packWith;
using quarn::test::sceneText;
using quarn::test::ScriptedGame;
using quarn::test::TestPlatform;

namespace {

// Gives the text of the exception the body throws, or an empty string when it returns normally, so
// comparing with a non-empty message also proves that something was thrown. Anything not derived
// from std::exception passes through.
std::string messageOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

std::shared_ptr<AssetDatabase> mounted(std::shared_ptr<const AssetPack> pack) {
    return std::make_shared<AssetDatabase>(std::move(pack));
}

/// A focusable button of the game's interface that counts its clicks.
class ClickButton final : public Widget {
public:
    // Size comes from width and height, so only the first two of the four insets are set and the
    // others stay empty.
    ClickButton(std::string name, float x, float y) : Widget(std::move(name)) {
        setStyle(LayoutStyle{.width = 50, .height = 50, .position = AbsolutePosition{{x, y, std::nullopt, std::nullopt}}});
    }
    int clicks = 0;
    bool acceptsFocus() const override { return true; }
    // Press and release both return true, but only the release adds to the count, so one full
    // click counts once.
    bool handleEvent(const UIEvent& event) override {
        if (std::holds_alternative<UIPointerUp>(event)) ++clicks;
        return std::holds_alternative<UIPointerDown>(event) || std::holds_alternative<UIPointerUp>(event);
    }
};

} // namespace

TEST(GamePlayerStartup, MakeGameOutcomes) {
    auto module = std::make_shared<GameModule>();
    module->name = "Duskmere";
    auto withScenes = mounted(packWith({{"Scenes/Main.scene", sceneText({"A"})}}));
    auto empty = mounted(packWith({}));
    EXPECT_TRUE(std::dynamic_pointer_cast<PackSceneGame>(GamePlayer::makeGame(module, withScenes, std::nullopt)));
    // The scene is asked for without its folder: "Main.scene" finds "Scenes/Main.scene".
    EXPECT_TRUE(std::dynamic_pointer_cast<PackSceneGame>(GamePlayer::makeGame(module, withScenes, "Main.scene")));
    EXPECT_EQ(messageOf([&] { GamePlayer::makeGame(module, withScenes, "Other.scene"); }),
              "No scene 'Other.scene' in test.pack (it has: Scenes/Main.scene)");
    EXPECT_EQ(messageOf([&] { GamePlayer::makeGame(module, empty, std::nullopt); }),
              "test.pack has no scenes and Duskmere has no Game of its own");
    auto own = std::make_shared<ScriptedGame>();
    // From here on the module makes its own game. The same empty pack that failed above is now
    // accepted, and the result is the very object the module returned.
    module->makeGame = [own] { return own; };
    EXPECT_EQ(GamePlayer::makeGame(module, empty, std::nullopt), own);
    // A database built from a project instead of a pack is refused even though the module still
    // has its own game at this point.
    EXPECT_EQ(messageOf([&] { GamePlayer::makeGame(module, std::make_shared<AssetDatabase>(Project()), std::nullopt); }),
              GamePlayerError::noPack({}).what());
}

TEST(GamePlayerStartup, PrepareInItsOrder) {
    TestPlatform platform;
    bool opened = false;
    auto pack = packWith({{"Scenes/Main.scene", sceneText({"A"})}}, std::nullopt, "0.1.0");
    // Records that it was called, so the test can tell whether prepare got as far as asking for
    // the pack.
    GamePlayer::OpenPack open = [&] {
        opened = true;
        return pack;
    };
    // An entry of another interface version stops start-up before the pack is looked for.
    auto old = [](void*) { return int32_t(0); };
    EXPECT_EQ(messageOf([&] { GamePlayer::prepare({}, old, open, platform.platform()); }),
              GameModuleError::versionMismatch(0).what());
    EXPECT_FALSE(opened);

    // Registers with an empty name, which makes the window title below come from the fallback.
    auto entry = [](void* m) {
        return GameModule::registerModule(m, [](GameModule& module) { module.name = ""; });
    };
    // Must exist before prepare runs, because the warning is written during that call.
    CapturedStream err(stderr);
    auto [engine, game] = GamePlayer::prepare({}, entry, open, platform.platform());
    std::string printed = err.text();
    EXPECT_TRUE(opened);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the output begins with this text.
    EXPECT_EQ(printed.rfind("Warning: Test game's asset pack was cooked by engine 0.1.0", 0), 0u) << printed;
    // The database is reached through the class, not through the returned pair, and holds the same
    // pack object that the callback handed over.
    EXPECT_TRUE(GamePlayer::assets() && GamePlayer::assets()->pack() == pack);
    EXPECT_EQ(platform.windowRequest->title, "Test game");  // the module has no name
    EXPECT_TRUE(std::dynamic_pointer_cast<PackSceneGame>(game));
}

// The player on a device that runs on the CPU: the low tier unless the
// environment or the pack's window settings name a quality.
TEST(GamePlayerStartup, ADeviceOnTheCPUPlaysAtTheLowTierUnlessAQualityIsNamed) {
    auto entry = [](void* m) { return GameModule::registerModule(m, [](GameModule& module) { module.name = "Game"; }); };
    struct Case {
        const char* name;
        std::optional<std::string> environment;
        // The quality the pack's window settings name, if any.
        std::optional<RenderQuality> packQuality;
        RenderQuality quality;
    };
    // The environment wins over the pack, and the pack over the low default. In the last row
    // "HIGH" meets the pack's medium and gives high, which also shows that letter case does not
    // matter.
    const Case cases[] = {
        {"nothing named", std::nullopt, std::nullopt, RenderQuality::low},
        {"ENGINE_QUALITY=high", "high", std::nullopt, RenderQuality::high},
        {"the pack's medium", std::nullopt, RenderQuality::medium, RenderQuality::medium},
        {"ENGINE_QUALITY=high over the pack's medium", "HIGH", RenderQuality::medium, RenderQuality::high},
    };
    for (const Case& c : cases) {
        // Stays empty when the case names no pack quality, so the pack then carries no runtime
        // settings at all, rather than settings with a default quality.
        std::optional<ProjectRuntimeSettings> runtime;
        if (c.packQuality) {
            runtime.emplace().window.emplace().quality = *c.packQuality;
        }
        // Lives for one pass of the loop and is set before prepare, so each case runs under its
        // own value.
        quarn::test::ScopedEnvironment quality("ENGINE_QUALITY", c.environment);
        TestPlatform platform;
        platform.deviceOnCPU = true;
        auto pack = packWith({{"Scenes/Main.scene", sceneText({"A"})}}, runtime);
        auto [engine, game] = GamePlayer::prepare({}, entry, [&] { return pack; }, platform.platform());
        EXPECT_EQ(engine->quality(), c.quality) << c.name;
        // The sample count the device was asked for has to match too, so the quality must be
        // settled before the device is made.
        EXPECT_EQ(platform.deviceSampleCount, c.quality.sampleCount()) << c.name;
    }
}

TEST(GamePlayerStartup, PackSceneGameSwitchesScenesAtTheNextUpdate) {
    auto module = std::make_shared<GameModule>();
    // Stays at -1 if the system never asks for the switch.
    int64_t asked = -1;
    TestPlatform platform;
    auto engine = platform.make();
    Engine* running = engine.get();
    module->system("game.switch", SystemStage::update, [&](World& world, GameContext& game) {
        // The frame count is 0 in the first tick and 1 in the second, so the request comes in the
        // second. The scene check limits it to the first scene.
        if (running->frameCount() == 1 && game.scene == "Scenes/Main.scene") {
            game.loadScene("Scenes/Next.scene");
            asked = running->frameCount();
        }
        (void)world;
    });
    auto assets = mounted(packWith({{"Scenes/Main.scene", sceneText({"A"})}, {"Scenes/Next.scene", sceneText({"B"})}}));
    auto game = std::make_shared<PackSceneGame>(module, assets, std::nullopt);
    CapturedStream out(stdout);
    engine->start(game);
    ASSERT_EQ(engine->world(), game->playback()->world());
    // Pack scenes name meshes, materials and textures by asset reference.
    EXPECT_EQ(game->sceneRenderer()->assets(), assets);
    // Fetches the world from the engine on each call instead of keeping a pointer, since a switch
    // can change which world is running.
    auto names = [&] {
        std::vector<std::string> n;
        for (Entity e : engine->world()->roots()) n.push_back(engine->world()->get<Name>(e)->value);
        return n;
    };
    EXPECT_EQ(names(), std::vector<std::string>{"A"});
    engine->tick();
    engine->tick();  // frame 1: the module asks
    EXPECT_EQ(asked, 1);
    // The request alone changes nothing: the tick that made it still ends with the old scene.
    EXPECT_EQ(names(), std::vector<std::string>{"A"});
    engine->tick();  // loaded at the start of this update
    EXPECT_EQ(names(), std::vector<std::string>{"B"});
    // The match is exact and the capture began before the start, so the first scene printed
    // nothing to stdout and the switch printed one line.
    EXPECT_EQ(out.text(), "Scene: Scenes/Next.scene\n");
    CapturedStream quiet(stderr);
    engine->finish();
}

// The look is resolved before the frame's targets are chosen, so a scene
// with one runs through the chain from its first frame, also after a switch.
TEST(GamePlayerStartup, PackSceneGameDrawsALookThroughTheChainFromItsFirstFrame) {
    auto module = std::make_shared<GameModule>();
    TestPlatform platform;
    auto engine = platform.make();
    const std::string looked = R"({"entities":[{"components":{"PostProcess":{"tonemapper":"aces"}},"id":0}],)"
                               R"("format":"Quarn.Scene","version":2})";
    auto game = std::make_shared<PackSceneGame>(
        module, mounted(packWith({{"Scenes/Plain.scene", sceneText({"A"})}, {"Scenes/Looked.scene", looked}})),
        "Scenes/Looked.scene");
    CapturedStream out(stdout);
    engine->start(game);
    ASSERT_TRUE(engine->postProcessor());
    // Clears the recorded commands first, so only this tick's count. True needs both an HDR scene
    // target and a tonemap output pass in that one frame.
    auto throughChain = [&] {
        platform.device->commands.clear();
        engine->tick();
        const std::vector<std::string>& c = platform.device->commands;
        return platform.device->hdrScene() && std::find(c.begin(), c.end(), "beginSceneOutputPass tonemap") != c.end();
    };
    EXPECT_TRUE(throughChain()) << "the first frame";
    ASSERT_TRUE(engine->postProcess());
    EXPECT_EQ(engine->postProcess()->tonemapper, PostProcessSettings::Tonemapper::aces);
    // Asked for between ticks, so the next tick loads the scene at the start of its update and
    // already draws it.
    game->playback()->context()->loadScene("Scenes/Plain.scene");
    EXPECT_FALSE(throughChain()) << "the first frame without a look";
    game->playback()->context()->loadScene("Scenes/Looked.scene");
    EXPECT_TRUE(throughChain()) << "the first frame back with it";
    CapturedStream quiet(stderr);
    engine->finish();
}

TEST(GamePlayerStartup, PackSceneGameSetupFailures) {
    auto module = std::make_shared<GameModule>();
    TestPlatform platform;
    auto engine = platform.make();
    PackSceneGame unknown(module, mounted(packWith({{"Scenes/Main.scene", sceneText({"A"})}})), "Nope.scene");
    EXPECT_EQ(messageOf([&] { unknown.setup(*engine); }), "No scene 'Nope.scene' in test.pack (it has: Scenes/Main.scene)");
    // Setup threw before giving the engine a world.
    EXPECT_FALSE(engine->world());
    PackSceneGame none(module, mounted(packWith({})), std::nullopt);
    // Setup's message says nothing about a Game of the module's own, unlike the one from makeGame
    // for the same empty pack.
    EXPECT_EQ(messageOf([&] { none.setup(*engine); }), "test.pack has no scenes");
}

// The game's interface gets the engine's input every frame: a click on its
// button runs the button and never reaches the game's systems, a click on
// empty space does; the pad's d-pad moves focus between buttons. The
// "checker" material is there before any scene drew.
TEST(GamePlayerStartup, PackSceneGameRoutesInputThroughItsUI) {
    auto module = std::make_shared<GameModule>();
    std::vector<std::string> seen;
    module->system("game.pointer", SystemStage::update, [&](World&, GameContext& game) {
        const Input& input = game.input();
        // Joins the button's states into one string per frame: a fresh press gives "pressed down",
        // a release " released" with its leading space, and an idle frame an empty string.
        seen.push_back(std::string(input.wasPressed(MouseButton::left) ? "pressed" : "") +
                       (input.isDown(MouseButton::left) ? " down" : "") +
                       (input.wasReleased(MouseButton::left) ? " released" : ""));
    });
    TestPlatform platform;
    struct Step {
        vec2 pointer;
        bool button;
    };
    // Over the first button, a click; then a click on empty space.
    const std::vector<Step> steps = {{{20, 20}, false}, {{20, 20}, true}, {{20, 20}, false},
                                     {{300, 300}, true}, {{300, 300}, false}};
    platform.events = [&](Input& input, int64_t poll) {
        // Polls past the end repeat the last step: with five steps, poll 7 reads step 4, the
        // pointer on empty space with the button up.
        const Step& step = steps[size_t(std::min<int64_t>(poll, int64_t(steps.size()) - 1))];
        input.mousePosition = step.pointer;
        input.setButton(MouseButton::left, step.button);
        // The pad is connected from the start with nothing held, so the d-pad press later is a
        // change on a known pad.
        GamepadSnapshot pad;
        pad.id = 1;
        input.updateGamepads(std::span<const GamepadSnapshot>(&pad, 1));
    };
    auto engine = platform.make();
    auto game = std::make_shared<PackSceneGame>(module, mounted(packWith({{"Scenes/Main.scene", sceneText({"A"})}})),
                                                std::nullopt);
    // The first button spans 0 to 50 on both axes and so contains (20, 20). The second starts at x
    // 100, and (300, 300) misses both.
    auto first = std::make_shared<ClickButton>("first", 0, 0);
    auto second = std::make_shared<ClickButton>("second", 100, 0);
    {
        CapturedStream out(stdout);
        engine->start(game);
    }
    // The scene's game UI layer hangs under the game's UI root, so its
    // widgets get the routed input.
    GameUILayer* layer = gameUI(*engine->world());
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->root()->parentPointer(), game->ui()->root().get());
    layer->add(second, 1);
    layer->add(first, 0);
    ASSERT_TRUE(layer->images);
    // A texture the pack does not have gives null instead of throwing.
    EXPECT_EQ(layer->images("Textures/None.png"), nullptr);
    const Material* checker = game->sceneRenderer()->material(MaterialHandle("checker"));
    ASSERT_TRUE(checker);
    EXPECT_TRUE(checker->checker);
    EXPECT_EQ(checker->baseColor, (vec4{0.6f, 0.6f, 0.58f, 1}));
    EXPECT_EQ(checker->shading, ShadingModel::blinnPhong);
    EXPECT_EQ(checker->specular, 0.1f);

    for (size_t i = 0; i < steps.size(); ++i) engine->tick();
    EXPECT_EQ(first->clicks, 1);
    EXPECT_EQ(second->clicks, 0);
    // One entry per tick. The press and release over the button leave entries 1 and 2 empty, and
    // the same pair on empty space shows up in entries 3 and 4.
    EXPECT_EQ(seen, (std::vector<std::string>{"", "", "", "pressed down", " released"}))
        << ::testing::PrintToString(seen);
    EXPECT_EQ(game->ui()->focusedWidget(), nullptr) << "the press on empty space took focus away";

    // Focus on the first button, then the d-pad moves it right.
    game->ui()->focus(first, true);
    // Still runs with the old events, so the focus is in place for a frame with no pad button held
    // before the d-pad goes down.
    engine->tick();
    platform.events = [&](Input& input, int64_t) {
        GamepadSnapshot pad;
        pad.id = 1;
        pad.buttons = {GamepadButton::dpadRight};
        input.updateGamepads(std::span<const GamepadSnapshot>(&pad, 1));
    };
    engine->tick();
    EXPECT_EQ(game->ui()->focusedWidget(), second);
    CapturedStream quiet(stderr);
    engine->finish();
}

// A conversation played by the scene game on a real window and device: SDL2
// on the tests' private X server and Vulkan on the first GPU (lavapipe in
// CI), validation on; keys arrive as SDL events, as a keyboard sends them.
#include "Engine/Engine.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/GamePlayer.h"
#include "Engine/GameUI/DialogueBox.h"
#include "Engine/GameUI/DialogueView.h"
#include "Engine/GameUI/GameUILayer.h"
#include "Engine/PackSceneGame.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineRenderingTests/ReferenceImage.h"
#include "EngineUI/UIContext.h"
#include "EngineTests/EngineTestSupport.h"
#include "Support/TestDisplay.h"
#include "Support/TestSupport.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <mutex>

using namespace quarn;
using quarn::test::CapturedStream;
using quarn::test::TemporaryFolder;

#ifdef QUARN_EXPORT_PATH
namespace {

/// A project whose one scene starts a line, a two-way choice and its endings.
std::filesystem::path dialoguePack(const TemporaryFolder& folder) {
    const std::filesystem::path project = folder.path() / "Talk";
    std::filesystem::create_directories(project / "Assets" / "Scenes");
    std::filesystem::create_directories(project / "Assets" / "Dialogue");
    quarn::test::writeText(project / "Project.json",
                           R"({"format": "Quarn.Project", "name": "Talk", "version": 1,
                               "runtime": {"window": {"width": 640, "height": 360, "title": "Talk"}}})");
    quarn::test::writeText(project / "Assets" / "Dialogue" / "intro.dialogue",
                           R"({"speakers": [{"id": "ann", "name": "Ann", "color": "#E0B050FF"}],
      "nodes": [{"id": "hi", "speaker": "ann", "text": "You made it.", "next": "ask"},
                {"id": "ask", "type": "choice", "speaker": "ann", "text": "Stay or go?",
                 "choices": [{"text": "Stay", "next": "stay"}, {"text": "Go", "next": "go"}]},
                {"id": "stay", "speaker": "ann", "text": "Good."}, {"id": "go", "text": "Pity."}]})");
    quarn::test::writeText(project / "Assets" / "Scenes" / "Talk.scene",
                           R"({"format": "Quarn.Scene", "version": 2, "entities": [
      {"id": 0, "components": {"Name": {"value": "Camera"},
        "Camera": {"clearColor": [0.1, 0.12, 0.16, 1], "far": 100, "fovY": 1.0471976, "isActive": true, "near": 0.1,
                   "reversedZ": false},
        "Transform": {"position": [0, 2, 6], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}}},
      {"id": 1, "components": {"Name": {"value": "Talker"},
        "DialoguePlayer": {"dialogue": "Dialogue/intro.dialogue", "autoStart": true}}}]})");
    const std::filesystem::path pack = folder.path() / "Talk.pack";
    const std::string cook = std::string(QUARN_EXPORT_PATH) + " --cook '" + project.string() + "' --out '" +
                             folder.path().string() + "' --scene Scenes/Talk.scene > '" +
                             (folder.path() / "cook.txt").string() + "' 2>&1";
    return std::system(cook.c_str()) == 0 ? pack : std::filesystem::path();
}

void pushKey(SDL_Scancode scancode, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

/// The part of `image` under the box's frame, in the window's pixels.
Image cropped(const Image& image, const UIRect& frame, float scale) {
    const int64_t x0 = std::max<int64_t>(0, int64_t(std::floor(frame.x * scale)));
    const int64_t y0 = std::max<int64_t>(0, int64_t(std::floor(frame.y * scale)));
    const int64_t x1 = std::min<int64_t>(image.width(), int64_t(std::ceil(frame.maxX() * scale)));
    const int64_t y1 = std::min<int64_t>(image.height(), int64_t(std::ceil(frame.maxY() * scale)));
    std::vector<uint8_t> pixels;
    for (int64_t y = y0; y < y1; ++y) {
        const auto* row = image.pixels().data() + (y * image.width() + x0) * 4;
        pixels.insert(pixels.end(), row, row + (x1 - x0) * 4);
    }
    return Image(x1 - x0, y1 - y0, std::move(pixels));
}

} // namespace

// The scene's line shows in the box; Enter completes it and Enter again goes
// on to the choice, which a second Enter leaves alone; key 1 takes the first
// option. The box at the choice and at the chosen line's end is what was
// last looked at.
TEST(DialogueEndToEnd, EnterWalksTheLineToAChoiceThatKeyOneTakes) {
    if (auto reason = VulkanRenderDevice::unavailableReason()) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << *reason << " (CI installs lavapipe: mesa-vulkan-drivers)";
        GTEST_SKIP() << *reason;
    }
    // The player registers the engine's components before it reads a scene.
    GamePlayer::registerEngineComponents();
    quarn::test::startTestDisplay();
    TemporaryFolder folder;
    const std::filesystem::path packPath = dialoguePack(folder);
    ASSERT_FALSE(packPath.empty()) << quarn::test::readText(folder.path() / "cook.txt");
    auto assets = std::make_shared<AssetDatabase>(std::make_shared<const AssetPack>(packPath, true));

    std::mutex lock;
    std::vector<std::string> messages;
    VulkanDeviceOptions options;
    options.validation = true;
    options.validationHandler = [&](const std::string& message) {
        std::lock_guard<std::mutex> guard(lock);
        messages.push_back(message);
    };
    EngineConfig config;
    config.title = "Dialogue test";
    config.width = 640;
    config.height = 360;
    config.quality = RenderQuality::low;
    auto engine = std::make_shared<Engine>(config, EnginePlatform::sdlVulkan(options));
    auto game = std::make_shared<PackSceneGame>(std::make_shared<GameModule>(), assets, std::nullopt);
    {
        CapturedStream out(stdout);
        CapturedStream err(stderr);
        engine->start(game);
    }

    GameUILayer* layer = gameUI(*engine->world());
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->extras().size(), 1u);
    auto view = std::dynamic_pointer_cast<DialogueView>(layer->extras()[0].widget);
    ASSERT_NE(view, nullptr);
    const std::shared_ptr<DialogueBox> box = view->box();
    ASSERT_EQ(box->name(), "dialogueViewBox");
    // A typewriter slower than any frame, so that only Enter completes a
    // line: at the usual pace a frame slowed by a busy machine can finish it
    // between the check and the key, which then leaves the line instead.
    box->charactersPerSecond = 0.01f;
    // The scene starts its conversation once it has loaded, a few frames in.
    for (int i = 0; i < 600 && box->isHidden(); ++i) engine->tick();
    ASSERT_FALSE(box->isHidden());
    EXPECT_EQ(box->textView()->text(), "You made it.");

    auto press = [&](SDL_Scancode key) {
        pushKey(key, true);
        engine->tick();
        pushKey(key, false);
        engine->tick();
    };
    // The box's picture of the next frame drawn, cut out of the window.
    auto boxShot = [&] {
        std::optional<Image> shot;
        bool answered = false;
        engine->captureFrame([&](const std::optional<Image>& image) {
            shot = image;
            answered = true;
        });
        for (int i = 0; i < 10 && !answered; ++i) engine->tick();
        EXPECT_TRUE(shot.has_value());
        if (!shot) return Image();
        return cropped(*shot, box->frame(), float(shot->width()) / game->ui()->root()->frame().width);
    };

    // The first Enter completes the line rather than leaving it.
    ASSERT_FALSE(box->textView()->isComplete());
    press(SDL_SCANCODE_RETURN);
    EXPECT_TRUE(box->textView()->isComplete()) << "the first Enter completes the line";
    EXPECT_EQ(box->textView()->text(), "You made it.");
    EXPECT_TRUE(box->optionButtons().empty());
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(box->textView()->text(), "Stay or go?");
    ASSERT_EQ(box->optionButtons().size(), 2u);
    press(SDL_SCANCODE_RETURN);
    press(SDL_SCANCODE_RETURN);
    ASSERT_EQ(box->optionButtons().size(), 2u) << "Enter takes no option";
    Image choice = boxShot();
    ASSERT_GT(choice.width(), 0);
    quarn::test::expectMatchesReference(choice, "dialogue_box_choice");

    press(SDL_SCANCODE_1);
    EXPECT_EQ(box->textView()->text(), "Good.");
    EXPECT_TRUE(box->optionButtons().empty());
    ASSERT_FALSE(box->textView()->isComplete());
    press(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(box->textView()->isComplete());
    EXPECT_FALSE(box->isHidden()) << "completing the last line leaves it on screen";
    Image chosen = boxShot();
    ASSERT_GT(chosen.width(), 0);
    quarn::test::expectMatchesReference(chosen, "dialogue_box_chosen");

    {
        CapturedStream quiet(stderr);
        engine->finish();
    }
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& m : messages) ADD_FAILURE() << "Vulkan validation: " << m;
}
#endif

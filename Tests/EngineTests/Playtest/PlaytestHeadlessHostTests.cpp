/*
 * Runs a game module on scene files through `PlaytestHeadlessHost` and checks the session around
 * it: creation, frame and clock counts, scene switches, restart, replay and path resolution.
 * `HostFixture` builds a project on disk and registers a system that notes the root names, so
 * `seen` tells which scene a frame ran on and `logged` what was reported. A switch is asked for on
 * the game context and carried out at the start of the next frame. A successful `restart`, or a
 * `run` on a used session, brings a new world, so references must then be fetched again.
 */
#include "Engine/GameModule/GameContext.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/Playtest/PlaytestHeadlessHost.h"
#include "Engine/ScenePlayback.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Project/Project.h"
#include "EngineCore/Input/InputEvent.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"
#include "EngineTests/PlayerTestSupport.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quarn;
using quarn::test::sceneText;

namespace {

/// A project folder with two scenes and a module whose system notes the
/// roots of every frame.
struct HostFixture {
    // Comes first because `root` is built from it; as the first member it is also destroyed last.
    quarn::test::TemporaryFolder folder;
    std::filesystem::path root = folder.path() / "Game";
    std::filesystem::path sceneA = root / "Assets" / "Scenes" / "A.scene";
    std::shared_ptr<GameModule> module = std::make_shared<GameModule>();
    // One entry for each update, with the names of the roots in the order the world lists them.
    std::vector<std::vector<std::string>> seen;
    std::vector<std::string> logged;
    // Called after the frame's roots were added to `seen`, so in the first frame `seen.size()` is
    // already 1.
    std::function<void(GameContext&)> onFrame;

    // Without a step the settings stay as created, and the frame test expects 1/60 then.
    explicit HostFixture(std::optional<double> fixedStep = std::nullopt) {
        Project project = Project::create(root);
        if (fixedStep) {
            project.settings.runtime.emplace();
            project.settings.runtime->physics.emplace();
            project.settings.runtime->physics->fixedTimestep = fixedStep;
            // The host is given only the scene's path, so the step has to be on disk before `make`
            // is called.
            project.saveSettings();
        }
        quarn::test::writeText(sceneA, sceneText({"A1", "A2"}));
        quarn::test::writeText(root / "Assets" / "Scenes" / "B.scene", sceneText({"B1"}));
        // The system keeps `this`, so the fixture must stay where it is for as long as the module
        // may run.
        module->system("test.watch", SystemStage::update, [this](World& world, GameContext& context) {
            std::vector<std::string> names;
            // Roots without a `Name` are left out of the list.
            for (Entity e : world.roots())
                if (auto n = world.get<Name>(e)) names.push_back(n->value);
            seen.push_back(names);
            if (onFrame) onFrame(context);
        });
    }

    std::shared_ptr<PlaytestHeadlessHost> make() {
        return PlaytestHeadlessHost::make(module, sceneA, nullptr,
                                          [this](const std::string& line) { logged.push_back(line); });
    }
};

// With `expected` false the check passes when there is no such entity.
PlaytestStep hostExistsStep(std::string entity, bool expected = true) {
    PlaytestAssertion a;
    a.entity = std::move(entity);
    a.exists = expected;
    return PlaytestStep::assertStep(a);
}

} // namespace

TEST(PlaytestHeadlessHost, CreationNeedsASceneThatLoads) {
    HostFixture f;
    quarn::test::writeText(f.root / "Assets" / "Scenes" / "Broken.scene", "{\"entities\": [ oops");
    // A file that isn't there and one that isn't valid JSON both make the creation throw, so a
    // host that exists has a loaded scene.
    for (const char* name : {"Missing.scene", "Broken.scene"}) {
        SCOPED_TRACE(name);
        EXPECT_ANY_THROW(PlaytestHeadlessHost::make(f.module, f.root / "Assets" / "Scenes" / name));
    }
    auto host = f.make();
    EXPECT_EQ(host->frame(), 0);
    // Inside a project the path is relative to its "Assets" folder, and the recording stores it in
    // that form.
    EXPECT_EQ(host->scenePath(), "Scenes/A.scene");
    EXPECT_EQ(host->driver().recording().scene, "Scenes/A.scene");
    // The game sees the scene by its full path, so a reload finds it again.
    EXPECT_EQ(host->playback()->context()->scene, f.sceneA.string());
    EXPECT_TRUE(host->assets());

    // Outside any project there is no database and the scene is its file path.
    quarn::test::writeText(f.folder.path() / "Loose.scene", sceneText({"L"}));
    auto loose = PlaytestHeadlessHost::make(f.module, f.folder.path() / "Loose.scene");
    EXPECT_FALSE(loose->assets());
    EXPECT_EQ(loose->scenePath(), (f.folder.path() / "Loose.scene").string());
}

TEST(PlaytestHeadlessHost, FramesAdvanceByTheGivenOrTheFixedStep) {
    for (std::optional<double> step : {std::optional<double>(), std::optional<double>(0.02)}) {
        HostFixture f(step);
        auto host = f.make();
        host->runFrames(1);
        EXPECT_EQ(host->frame(), 1);
        EXPECT_DOUBLE_EQ(host->time(), step.value_or(1.0 / 60.0));
        EXPECT_DOUBLE_EQ(host->driver().target().fixedStep(), step.value_or(1.0 / 60.0));
        // A given dt replaces the step: two frames of 0.25 add 0.5 to the clock.
        host->runFrames(2, 0.25);
        EXPECT_EQ(host->frame(), 3);
        EXPECT_DOUBLE_EQ(host->time(), step.value_or(1.0 / 60.0) + 0.5);
        // A zero dt counts the frame but leaves the input player's clock.
        double clock = host->inputPlayer().time();
        host->runFrames(1, 0.0);
        EXPECT_EQ(host->frame(), 4);
        EXPECT_EQ(host->inputPlayer().time(), clock);
        // The dt is checked before anything runs, so the frame count is still 4 after both
        // refusals.
        EXPECT_THROW(host->runFrames(1, std::nan("")), PlaytestError);
        EXPECT_THROW(host->runFrames(1, -0.1), PlaytestError);
        EXPECT_EQ(host->frame(), 4);
    }
}

TEST(PlaytestHeadlessHost, ASwitchAskedInAFrameAppliesAtTheStartOfTheNext) {
    HostFixture f;
    auto host = f.make();
    f.onFrame = [&](GameContext& context) {
        // The size is 1 during the first frame only, so the switch is asked for once.
        if (f.seen.size() == 1) context.loadScene("Scenes/B.scene");
    };
    host->runFrames(1);
    // Counts of 0 or less run nothing, not even the pending switch.
    host->runFrames(0);
    host->runFrames(-5);
    EXPECT_EQ(host->frame(), 1);
    EXPECT_EQ(host->playback()->context()->pendingScene(), "Scenes/B.scene");
    host->runFrames(1);
    // The frame that asked for the switch still ran on A to its end. Two entries also show that
    // the counts 0 and -5 ran no update.
    EXPECT_EQ(f.seen, (std::vector<std::vector<std::string>>{{"A1", "A2"}, {"B1"}}));
    EXPECT_EQ(f.logged, std::vector<std::string>{"Scene: Scenes/B.scene"});
}

TEST(PlaytestHeadlessHost, ConfinedHostsRefuseSwitchesOutsideTheFolder) {
    HostFixture f;
    quarn::test::writeText(f.folder.path() / "Outside.scene", sceneText({"O"}));
    auto host = f.make();
    host->confinedTo = f.root;
    std::string outside = (f.folder.path() / "Outside.scene").string();
    // "../../../Outside.scene" leads from Game/Assets/Scenes up to the temporary folder, where the
    // file does exist, so it is refused for its place and not for being missing. B comes last so
    // that the final frame proves an allowed switch still works.
    for (std::string path : {outside, std::string("../../../Outside.scene"), std::string("Scenes/B.scene")}) {
        SCOPED_TRACE(path);
        host->playback()->context()->loadScene(path);
        host->runFrames(1);
    }
    EXPECT_EQ(f.seen.back(), std::vector<std::string>{"B1"});
    // After a refused switch the frame runs on the old scene.
    EXPECT_EQ(f.seen[1], (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(f.logged, (std::vector<std::string>{"Scene '" + outside + "' is outside the project; not loaded",
                                                  "Scene '../../../Outside.scene' is outside the project; not loaded",
                                                  "Scene: Scenes/B.scene"}));
}

TEST(PlaytestHeadlessHost, RestartStartsANewSessionOrChangesNothing) {
    HostFixture f;
    auto host = f.make();
    // Kept to compare addresses only.
    World* first = &host->world();
    host->input().inject(InputEvent::key(Key::a, true));
    host->runFrames(3);
    // Pressing with `down` true schedules one event. No frame runs after it, so it is still
    // pending when the restart fails.
    host->driver().press(PlaytestGamepadInput{GamepadButton::south, std::nullopt, std::nullopt}, true);
    InputStep tapB;
    tapB.key = Key::b;
    // The wait of 5 seconds comes first, so the queue is not empty when the restart is tried.
    host->inputPlayer().enqueue(std::vector<InputStep>{InputStep::waitFor(5), tapB});
    ASSERT_TRUE(host->input().isDown(Key::a));

    // The scene file is gone: the running session stays as it was.
    std::filesystem::rename(f.sceneA, f.sceneA.string() + ".away");
    PlaytestDriver* driver = &host->driver();
    // The new scene has to be loaded before anything of the old session is given up. The checks
    // below cover the frame count, clock, driver, world and both input queues, which a restart in
    // another order could lose.
    EXPECT_ANY_THROW(host->restart("again"));
    EXPECT_EQ(host->frame(), 3);
    EXPECT_DOUBLE_EQ(host->time(), 3.0 / 60.0);
    EXPECT_EQ(&host->driver(), driver);
    EXPECT_EQ(&host->world(), first);
    EXPECT_EQ(host->driver().pendingInput(), 1);
    EXPECT_GT(host->inputPlayer().pendingCount(), 0u);

    std::filesystem::rename(f.sceneA.string() + ".away", f.sceneA);
    host->restart("again", true, {{"jump", {"key.space"}}});
    EXPECT_NE(&host->world(), first);
    EXPECT_EQ(host->frame(), 0);
    EXPECT_EQ(host->time(), 0);
    // The key was held in the old session and must not carry over.
    EXPECT_FALSE(host->input().isDown(Key::a));
    EXPECT_EQ(host->inputPlayer().pendingCount(), 0u);
    EXPECT_EQ(host->driver().name, "again");
    EXPECT_TRUE(host->driver().isRecording());
    EXPECT_EQ(host->driver().pendingInput(), 0);
    // The new driver's target reads the new world.
    EXPECT_EQ(&host->driver().target().world(), &host->world());
    EXPECT_EQ(host->driver().sources("jump").size(), 1u);
}

TEST(PlaytestHeadlessHost, RunReplaysOnAFreshSessionOnly) {
    HostFixture f;
    auto host = f.make();
    World* first = &host->world();
    // A negative frame count makes the step fail with an error while no frame runs.
    Playtest failing("failing", std::nullopt, std::nullopt, std::nullopt, {PlaytestStep::framesStep(-1)});
    PlaytestResult result = host->run(failing);
    EXPECT_EQ(&host->world(), first);  // fresh: no reload
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.frames, 0);

    // Nothing ran a frame and no check was made, but a step was performed:
    // the next replay must not inherit its error or its name.
    Playtest good("good", std::nullopt, std::nullopt, std::nullopt,
                  {PlaytestStep::framesStep(2), hostExistsStep("A1"), hostExistsStep("B1", false)});
    result = host->run(good);
    EXPECT_NE(&host->world(), first);
    EXPECT_EQ(result.name, "good");
    EXPECT_TRUE(result.errors.empty());
    EXPECT_TRUE(result.passed);
    // Both checks pass: A1 exists, and B1 is expected to be absent.
    EXPECT_EQ(result.passedCount, 2);
    EXPECT_EQ(result.frames, 2);

    // The same replay again gives the same result.
    EXPECT_EQ(host->run(good), result);

    // With the scene gone the replay fails and nothing ran.
    std::filesystem::remove(f.sceneA);
    // Unlike `make` and `restart`, `run` doesn't throw when the scene can't be loaded; it puts the
    // reason into the result.
    result = host->run(good);
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.frames, 0);
    EXPECT_EQ(result.time, 0);
    EXPECT_TRUE(result.checks.empty());
    ASSERT_EQ(result.errors.size(), 1u);
    // `rfind` with position 0 tests that the text starts with this prefix; what follows depends on
    // the loading error.
    EXPECT_EQ(result.errors[0].rfind("The scene didn't reload: ", 0), 0u) << result.errors[0];
}

TEST(PlaytestHeadlessHost, ALogSetLaterReachesThePlaybackAfterARestart) {
    HostFixture f;
    auto host = f.make();
    std::vector<std::string> later;
    // The running playback keeps the log it was made with, so the first switch still goes to
    // `f.logged`. The playback after the restart uses this one.
    host->log = [&](const std::string& line) { later.push_back(line); };
    host->playback()->context()->loadScene("Scenes/B.scene");
    host->runFrames(1);
    host->restart();
    host->playback()->context()->loadScene("Scenes/B.scene");
    host->runFrames(1);
    EXPECT_EQ(f.logged, std::vector<std::string>{"Scene: Scenes/B.scene"});
    EXPECT_EQ(later, std::vector<std::string>{"Scene: Scenes/B.scene"});
}

TEST(PlaytestHeadlessHost, ResolveTriesTheCandidatesInOrder) {
    quarn::test::TemporaryFolder folder;
    std::filesystem::path game = folder.path() / "Game";
    std::filesystem::path from = game / "Assets" / "Scenes" / "Arena.scene";
    // The path is tried against the folder of `from` first and then against each folder above it:
    // Assets/Scenes, Assets, Game.
    std::vector<std::filesystem::path> candidates{game / "Assets/Scenes/Scenes/Cave.scene",
                                                  game / "Assets/Scenes/Cave.scene", game / "Scenes/Cave.scene"};
    // Files are added from the last candidate on; each time the earliest wins.
    EXPECT_EQ(PlaytestHeadlessHost::resolve("Scenes/Cave.scene", from), candidates[0]);
    // Counts 2, 1, 0; testing before the decrement keeps the unsigned index from wrapping.
    for (size_t i = candidates.size(); i-- > 0;) {
        quarn::test::writeText(candidates[i], "x");
        EXPECT_EQ(PlaytestHeadlessHost::resolve("Scenes/Cave.scene", from), candidates[i]);
    }

    // A project folder ends the walk with its "Assets" folder, then itself.
    std::filesystem::path project = folder.path() / "Proj";
    Project::create(project);
    std::filesystem::path deep = project / "Levels" / "One.scene";
    quarn::test::writeText(project / "Assets" / "Two.scene", "x");
    // Levels has no Two.scene, so the walk goes up to the project folder and looks in its "Assets"
    // first.
    EXPECT_EQ(PlaytestHeadlessHost::resolve("Two.scene", deep), project / "Assets" / "Two.scene");
    quarn::test::writeText(project / "Three.scene", "x");
    EXPECT_EQ(PlaytestHeadlessHost::resolve("Three.scene", deep), project / "Three.scene");

    // Absolute and home paths are taken as they are.
    EXPECT_EQ(PlaytestHeadlessHost::resolve("/nowhere/Cave.scene", from), "/nowhere/Cave.scene");
    quarn::test::ScopedEnvironment home("HOME", folder.path().string());
    EXPECT_EQ(PlaytestHeadlessHost::resolve("~/Scenes/Cave.scene", from), folder.path() / "Scenes/Cave.scene");
}

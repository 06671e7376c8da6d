/*
 * Plays steps through a PlaytestDriver on a small test game and checks the errors, checks, frame
 * counts, queued input and recording that result. Steps go in one by one through perform, which
 * throws when it refuses one, or as a whole playtest through run, which collects errors in its
 * result. The driver keeps its errors, checks, actions, frame time and recording between calls, so
 * the order of calls in a test matters, and a fresh game is made where an empty state is needed.
 * The last test joins the parts: record, save, read back and replay.
 */
#include "Engine/Playtest/PlaytestDriver.h"
#include "EngineMCP/JSONCoding.h"
#include "EngineScene/Gameplay/Health.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineTests/Playtest/PlaytestGame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace quarn;
using quarn::test::PlaytestGame;

namespace {

// Returns the message of a refused step, or an empty string when it went through. Only
// PlaytestError is caught, so another exception type still fails the test. The index, when given,
// is the step number the driver puts in its error list.
std::string failure(PlaytestDriver& driver, const PlaytestStep& step, std::optional<int64_t> index = std::nullopt) {
    try {
        driver.perform(step, index);
    } catch (const PlaytestError& e) {
        return e.what();
    }
    return "";
}

PlaytestStep noteStep(std::string note) {
    PlaytestStep step;
    step.note = std::move(note);
    return step;
}

// Sets clearInput even when the value is false, which differs from leaving it unset; the driver
// treats both as no action.
PlaytestStep clearStep(bool clear) {
    PlaytestStep step;
    step.clearInput = clear;
    return step;
}

// With no other condition set, the assertion passes when the entity is found.
PlaytestAssertion exists(std::string entity) {
    PlaytestAssertion a;
    a.entity = std::move(entity);
    return a;
}

// The driver's exact wording, kept in one place because several tests compare whole messages.
const std::string oneThing = "a step does one thing: frames, action, gamepad, input, clearInput or assert";
const std::string nothing = "the step does nothing (set frames, action, gamepad, input, clearInput, assert or note)";
const std::string framesRange = "`frames` must be between 0 and 100000";
const std::string dtRange = "`dt` must be in (0, 1] seconds";

} // namespace

TEST(PlaytestDriver, StepRules) {
    PlaytestGame game;
    PlaytestDriver& driver = game.makeDriver(false, {{"jump", {"key.space"}}});
    const double nan = std::nan("");
    PlaytestStep framesAndAction = PlaytestStep::framesStep(1), framesAndNote = PlaytestStep::framesStep(2),
                 clearAndAssert = PlaytestStep::assertStep(exists("nobody")), dtWithAction = PlaytestStep::actionStep("jump");
    framesAndAction.action = "jump";
    framesAndNote.note = "two frames";
    // A false clearInput doesn't count as a kind, so this step is a plain assertion and not a
    // clash of two.
    clearAndAssert.clearInput = false;
    dtWithAction.dt = 5; // no kind: goes with nothing here and is ignored
    struct Case {
        PlaytestStep step;
        std::string error;
        int64_t framesRun;
    };
    // Both ends of the frame range are allowed (0 and 100000), while `dt` excludes 0 and includes
    // 1. A note may go with another kind or stand alone, but an empty step is refused.
    const Case cases[] = {
        {framesAndAction, oneThing, 0},
        {framesAndNote, "", 2},
        {clearAndAssert, "", 0},
        {clearStep(false), nothing, 0},
        {PlaytestStep(), nothing, 0},
        {noteStep("just a comment"), "", 0},
        {PlaytestStep::framesStep(0), "", 0},
        {PlaytestStep::framesStep(100000), "", 100000},
        {PlaytestStep::framesStep(100001), framesRange, 0},
        {PlaytestStep::framesStep(-1), framesRange, 0},
        {PlaytestStep::framesStep(1, 1.0), "", 1},
        {PlaytestStep::framesStep(1, 0.0), dtRange, 0},
        {PlaytestStep::framesStep(1, 1.5), dtRange, 0},
        {PlaytestStep::framesStep(1, nan), dtRange, 0},
        {PlaytestStep::framesStep(1, -0.5), dtRange, 0},
        {dtWithAction, "", 0},
    };
    size_t errors = 0;
    for (const Case& c : cases) {
        // The game's frame count runs on through the whole table, so each case compares the
        // difference: a refused step must run 0 frames, not some of them.
        int64_t before = game.frames;
        EXPECT_EQ(failure(driver, c.step), c.error);
        EXPECT_EQ(game.frames - before, c.framesRun) << c.error;
        // Each refused step adds one entry to the driver's errors. The failed assertion in
        // clearAndAssert adds none, since a failed check is not an error.
        errors += c.error.empty() ? 0 : 1;
        EXPECT_EQ(driver.errors().size(), errors);
    }
    // The one check comes from clearAndAssert, which fails because no entity is called "nobody".
    EXPECT_EQ(driver.checks().size(), 1u);
    EXPECT_FALSE(driver.checks()[0].passed);
}

TEST(PlaytestDriver, StepErrorsAreNumberedWhenGivenAnIndex) {
    PlaytestGame game;
    PlaytestDriver& driver = game.makeDriver();
    // The thrown message has no step number even though index 3 was given; the number appears only
    // in the driver's list.
    EXPECT_EQ(failure(driver, PlaytestStep::actionStep("jump"), 3).substr(0, 23), "no input action 'jump' ");
    failure(driver, PlaytestStep::actionStep("jump"));
    ASSERT_EQ(driver.errors().size(), 2u);
    EXPECT_EQ(driver.errors()[0].substr(0, 32), "step 3: no input action 'jump' (");
    EXPECT_EQ(driver.errors()[1].substr(0, 24), "no input action 'jump' (");
    // No check was made here, so the errors alone are enough to fail the result.
    EXPECT_FALSE(driver.result().passed);
}

TEST(PlaytestDriver, RecordingMergesDefaultFrameRuns) {
    PlaytestGame game;
    game.run(7, 1.0 / 60); // before the driver: never recorded
    PlaytestDriver& driver = game.makeDriver(true, {{"jump", {"key.space"}}});
    driver.perform(PlaytestStep::framesStep(10));
    driver.perform(PlaytestStep::framesStep(5));
    driver.perform(PlaytestStep::framesStep(0));
    driver.perform(PlaytestStep::actionStep("jump", true));
    driver.perform(PlaytestStep::framesStep(3, 0.05));
    driver.perform(PlaytestStep::framesStep(3, 0.05));
    driver.perform(PlaytestStep::framesStep(4));
    driver.perform(PlaytestStep::framesStep(4, 1.0 / 60 + 1e-13)); // the default, within 1e-12
    driver.perform(noteStep("done"));
    game.run(2, 1.0 / 60); // run by someone else: recorded before the next step
    failure(driver, PlaytestStep::actionStep("missing")); // refused: not recorded
    // Takes in any frames not yet recorded, so the expected list can end with the 2 frames run
    // from outside.
    driver.syncFrames();

    // 10 + 5 + 0 frames merge to 15, and the action ends that run. The two runs at 0.05 stay apart
    // because only runs at the default frame time merge. 4 + 4 become 8, and the note keeps the
    // last 2 frames separate.
    const std::vector<PlaytestStep> expected{
        PlaytestStep::framesStep(15), PlaytestStep::actionStep("jump", true), PlaytestStep::framesStep(3, 0.05),
        PlaytestStep::framesStep(3, 0.05), PlaytestStep::framesStep(8), noteStep("done"), PlaytestStep::framesStep(2),
    };
    Playtest recorded = driver.finishedRecording();
    EXPECT_EQ(recorded.steps, expected);
    EXPECT_EQ(recorded.actions, (std::map<std::string, std::vector<std::string>>{{"jump", {"key.space"}}}));
    EXPECT_EQ(driver.result().recordedSteps, 7);
    EXPECT_TRUE(driver.result().recording);

    // After this, steps still run but are no longer added, and the steps recorded so far remain
    // readable.
    driver.stopRecording();
    driver.perform(PlaytestStep::framesStep(1));
    EXPECT_EQ(driver.finishedRecording().steps, expected);
    EXPECT_FALSE(driver.result().recording);
}

TEST(PlaytestDriver, ReplayingCollectsErrorsAndGoesOn) {
    PlaytestGame game;
    PlaytestDriver& driver = game.makeDriver();
    EXPECT_TRUE(driver.result().passed); // no checks and no errors

    // Step numbers count from 0, so the refused -5 frames are step 1 and the assertion is step 3.
    Playtest playtest("replay", std::nullopt, std::nullopt, std::map<std::string, std::vector<std::string>>{{"jump", {"key.space"}}},
                      {PlaytestStep::framesStep(2), PlaytestStep::framesStep(-5), PlaytestStep::actionStep("jump"),
                       PlaytestStep::assertStep(exists("nobody")), PlaytestStep::framesStep(1)});
    PlaytestResult result = driver.run(playtest);
    EXPECT_EQ(result.name, "replay");
    EXPECT_EQ(result.errors, (std::vector<std::string>{"step 1: " + framesRange}));
    ASSERT_EQ(result.checks.size(), 1u);
    EXPECT_EQ(result.checks[0].step, 3);
    // The check is made after the first 2 frames, as the refused step ran none; the last step
    // brings the total to 3.
    EXPECT_EQ(result.checks[0].frame, 2);
    EXPECT_EQ(result.frames, 3);
    EXPECT_FALSE(result.passed);
    // The playtest brought this binding with it, since the driver was made without actions.
    EXPECT_EQ(driver.actions.at("jump"), std::vector<std::string>{"key.space"});
}

// A playtest of 150 failing steps lists the first 100 errors and counts the
// rest, in the result, its JSON form and its report.
TEST(PlaytestDriver, ErrorsPastTheFirstHundredAreCounted) {
    PlaytestGame game;
    PlaytestDriver& driver = game.makeDriver();
    Playtest failing(std::nullopt);
    // Steps 0 to 99 fill the error list, and the other 50 only raise moreErrors.
    failing.steps.assign(150, PlaytestStep::framesStep(-1));
    PlaytestResult result = driver.run(failing);
    ASSERT_EQ(result.errors.size(), 100u);
    EXPECT_EQ(result.errors.back(), "step 99: " + framesRange);
    EXPECT_EQ(result.moreErrors, 50);
    EXPECT_EQ(driver.moreErrors(), 50);
    EXPECT_FALSE(result.passed);
    // The JSON form must carry moreErrors too, or the decoded result would differ from this one.
    EXPECT_EQ(jsonDecode<PlaytestResult>(jsonEncoding(result)), result);
    const std::string report = result.report();
    EXPECT_NE(report.find("ERROR step 99: " + framesRange + "\nERROR \u2026 and 50 more\nFailed: 0 of 0 assertions "
                          "passed, 150 errors in 0 frames"),
              std::string::npos)
        << report;
    // 100 listed errors and the line counting the rest end in a newline, and the closing summary
    // does not: 100 + 1 = 101.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 101);
}

TEST(PlaytestDriver, APlaytestOverTheFrameCapRunsNoStep) {
    PlaytestGame game;
    PlaytestDriver& driver = game.makeDriver();
    // Each frames step is within the limit for a single step, but together they make 60000 + 50000
    // = 110000. The total is checked before the first step, so even the assertion between them
    // isn't evaluated.
    Playtest tooLong(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                     {PlaytestStep::framesStep(60000), PlaytestStep::assertStep(exists("x")), PlaytestStep::framesStep(50000)});
    PlaytestResult result = driver.run(tooLong);
    EXPECT_EQ(result.errors, (std::vector<std::string>{"the playtest runs 110000 frames; at most 100000"}));
    EXPECT_EQ(game.frames, 0);
    EXPECT_TRUE(result.checks.empty());
    EXPECT_FALSE(result.passed);

    Playtest overflowing(std::nullopt);
    // The sum stops at the largest int64_t. If it wrapped round to a negative number, it would
    // pass as being under the cap.
    overflowing.steps = {PlaytestStep::framesStep(std::numeric_limits<int64_t>::max()), PlaytestStep::framesStep(1)};
    EXPECT_EQ(driver.run(overflowing).errors.back(),
              "the playtest runs 9223372036854775807 frames; at most 100000");
    EXPECT_EQ(game.frames, 0);
}

// A playtest's own frame time is held to a step's range before anything
// runs; a huge one would otherwise stop the world on its fixed-step backlog.
TEST(PlaytestDriver, APlaytestsFrameTimeOutsideAStepsRangeRunsNoStep) {
    PlaytestGame game;
    PlaytestDriver& driver = game.makeDriver(true);
    // The range is (0, 1], so 0 is refused. NaN needs its own case because every ordered
    // comparison with it is false, so a test for "too small or too large" alone would let it
    // through.
    for (double dt : {1.9e26, 1.5, 0.0, -0.5, std::nan(""), std::numeric_limits<double>::infinity()}) {
        Playtest odd(std::nullopt, std::nullopt, dt, std::nullopt, {PlaytestStep::framesStep(2)});
        PlaytestResult result = driver.run(odd);
        // The same driver runs each playtest in the loop, so the newest error is the one to look
        // at.
        EXPECT_EQ(result.errors.back(), dtRange) << dt;
        EXPECT_FALSE(result.passed);
        EXPECT_EQ(game.frames, 0) << dt;
    }
    // The recording's frame time is left as it was.
    driver.perform(PlaytestStep::framesStep(3));
    // 3 frames at the default 1/60 make 0.05 seconds; a frame time left over from a refused
    // playtest would show here.
    EXPECT_NEAR(game.seconds, 3.0 / 60, 1e-12);
    // An unset frame time stands for the default. The recording had no steps yet, the state in
    // which a replay that does run hands over its frame time.
    EXPECT_FALSE(driver.finishedRecording().dt.has_value());
}

TEST(PlaytestDriver, AReplayKeepsItsFrameTimeApartFromTheRecording) {
    PlaytestGame game;
    PlaytestDriver& driver = game.makeDriver(true);
    driver.perform(PlaytestStep::framesStep(10));
    Playtest slow(std::nullopt, std::nullopt, 0.05, std::nullopt, {PlaytestStep::framesStep(2)});
    PlaytestResult replay = driver.run(slow);
    // The result describes the replay, which isn't recorded, while the driver's own recording
    // stays on.
    EXPECT_FALSE(replay.recording);
    EXPECT_TRUE(driver.isRecording());
    // 10 frames at 1/60, then the replay's 2 frames at 0.05, which add 0.1.
    EXPECT_NEAR(game.seconds, 10.0 / 60 + 0.1, 1e-12);

    // The recording keeps its frame time; later steps run at the replay's
    // and are recorded with it.
    driver.perform(PlaytestStep::framesStep(3));
    // 3 more frames at 0.05 add 0.15 to the replay's 0.1.
    EXPECT_NEAR(game.seconds, 10.0 / 60 + 0.25, 1e-12);
    Playtest recorded = driver.finishedRecording();
    EXPECT_FALSE(recorded.dt);
    // The replay's own 2 frames are absent. The 3 later ones carry 0.05 explicitly, because the
    // recording's frame time is still the default.
    EXPECT_EQ(recorded.steps, (std::vector<PlaytestStep>{PlaytestStep::framesStep(10), PlaytestStep::framesStep(3, 0.05)}));

    // A recording without steps takes the replay's frame time, and then
    // merges runs at it.
    PlaytestGame fresh;
    PlaytestDriver& second = fresh.makeDriver(true);
    second.run(slow);
    second.perform(PlaytestStep::framesStep(3));
    second.perform(PlaytestStep::framesStep(4));
    recorded = second.finishedRecording();
    // With 0.05 as the recording's own frame time, the steps need no `dt` of their own, and 3 + 4
    // merge to 7.
    EXPECT_EQ(recorded.dt, 0.05);
    EXPECT_EQ(recorded.steps, std::vector<PlaytestStep>{PlaytestStep::framesStep(7)});
}

TEST(PlaytestDriver, InputScriptsGoToTheInputPlayer) {
    PlaytestGame game;
    PlaytestDriver& driver = game.makeDriver(true);
    InputStep tap;
    tap.key = Key::e;
    PlaytestStep input;
    input.input = std::vector<InputStep>{tap, tap};
    driver.perform(input);
    // Each tap takes two places in the player's queue, so two taps make 4.
    EXPECT_EQ(game.player.pendingCount(), 4u);
    EXPECT_EQ(driver.pendingInput(), 0);

    InputStep bad;
    bad.key = Key::e;
    bad.duration = -1;
    PlaytestStep refused;
    // The first entry is valid, but the script is refused as a whole, so the queue stays at 4. The
    // "step 1" in the message is the place within the script, counted from 0.
    refused.input = std::vector<InputStep>{tap, bad};
    EXPECT_EQ(failure(driver, refused), "input: step 1: times must be finite and not negative");
    EXPECT_EQ(game.player.pendingCount(), 4u);

    // Holds a key down from outside the script, to show that replacing also lets go of held keys.
    game.input.inject(InputEvent::key(Key::q, true));
    PlaytestStep replacing = input;
    replacing.replace = true;
    replacing.input = std::vector<InputStep>{tap};
    driver.perform(replacing);
    // The 4 waiting entries are gone, and the single new tap takes 2 places.
    EXPECT_EQ(game.player.pendingCount(), 2u);
    EXPECT_FALSE(game.input.isDown(Key::q));
    // The refused script is not in the recording.
    EXPECT_EQ(driver.finishedRecording().steps, (std::vector<PlaytestStep>{input, replacing}));

    // The queue has a cap; a script that would pass it queues nothing.
    PlaytestStep flood;
    // 50000 taps need 100000 places, and with the 2 already waiting that passes the cap.
    flood.input = std::vector<InputStep>(50000, tap);
    EXPECT_EQ(failure(driver, flood), "input: at most 100000 pending");
    EXPECT_EQ(game.player.pendingCount(), 2u);
    // 49999 taps need 99998 places, which with the 2 waiting reaches the cap exactly, and that is
    // allowed.
    flood.input->pop_back();
    driver.perform(flood);
    EXPECT_EQ(game.player.pendingCount(), 100000u);
}

TEST(PlaytestDriver, RecordingRefusesNumbersAFileCannotHold) {
    PlaytestGame game;
    PlaytestDriver& driver = game.makeDriver(true);
    PlaytestAssertion bad = exists("x");
    // JSON has no form for NaN or infinity, so a recording driver must refuse such a step before
    // it reaches the saved steps.
    bad.min = std::nan("");
    EXPECT_EQ(failure(driver, PlaytestStep::assertStep(bad)), "`min` is not a finite number");
    PlaytestStep stray = noteStep("n");
    // A note makes no use of a duration, but the value would still be saved with the step, so it
    // is refused as well.
    stray.duration = std::numeric_limits<double>::infinity();
    EXPECT_EQ(failure(driver, stray), "`duration` is not a finite number");
    // The refusal comes before the evaluation, so no check is left behind.
    EXPECT_TRUE(driver.checks().empty());
    // Calling record directly keeps the same rule as going through perform.
    EXPECT_THROW(driver.record(stray), PlaytestError);
    driver.perform(PlaytestStep::assertStep(exists("x")));
    Playtest recorded = driver.finishedRecording();
    EXPECT_EQ(recorded.steps.size(), 1u);
    EXPECT_NO_THROW(recorded.json());

    // Not recording, the same assertion is evaluated: a bound that is not a
    // number holds nothing.
    PlaytestGame other;
    other.world.spawn(Name("x"), Transform());
    PlaytestDriver& plain = other.makeDriver();
    // The entity exists and its position.x is 0. "0 < NaN" is false, so a test only for being
    // below the bound would pass; the assertion must fail instead.
    bad.field = "position.x";
    EXPECT_FALSE(plain.perform(PlaytestStep::assertStep(bad))->passed);
}

TEST(PlaytestDriver, ChecksAndRecordedStepsHaveCaps) {
    PlaytestGame game;
    PlaytestDriver& driver = game.makeDriver(true);
    PlaytestStep note = noteStep("n");
    // Room is kept for the frames a step brings along.
    for (int64_t i = 0; i < PlaytestDriver::maxPending - 1; ++i) driver.perform(note);
    EXPECT_EQ(failure(driver, note), "recorded steps: at most 100000 pending");
    EXPECT_EQ(driver.recording().steps.size(), 99999u);

    PlaytestGame checking;
    PlaytestDriver& checker = checking.makeDriver();
    PlaytestAssertion a;
    // A query with neither name nor component counts all entities, so this assertion needs nothing
    // in the world.
    a.count = PlaytestCountQuery();
    // check adds to the list directly. Unlike recorded steps, checks may fill all 100000 places.
    for (int64_t i = 0; i < PlaytestDriver::maxPending; ++i) checker.check(a);
    EXPECT_EQ(failure(checker, PlaytestStep::assertStep(a)), "checks: at most 100000 pending");
    EXPECT_EQ(checker.checks().size(), 100000u);
}

// A game whose system walks "Mover" along x while the key D is held, played
// through actions by a recording driver, saved, read back and replayed on a
// fresh game to the same verdict.
TEST(PlaytestDriver, ARecordedSessionReplaysToTheSameVerdict) {
    // Run on both games, so that the live session and the replay start from the same world. The
    // system keeps a reference to its game, which must outlive the world's updates.
    auto setUp = [](PlaytestGame& game) {
        game.world.spawn(Name("Mover"), Transform());
        game.world.spawn(Name("Player"), Health(100));
        game.world.addSystem("walk", SystemStage::update, [&game](World& world) {
            if (!game.input.isDown(Key::d)) return;
            // The result is dereferenced unchecked, so "Mover" has to exist before the first frame
            // with the key held.
            Entity mover = *PlaytestDriver::findEntity("Mover", world);
            // Moves by the frame's delta, which is one unit per second: 60 frames at 1/60 come to
            // about 1.
            world.modify<Transform>(mover, [&](Transform& t) { t.position.x += world.time.delta; });
        });
    };
    PlaytestGame live;
    setUp(live);
    // Built directly so that the recording gets a name and a scene path, both of which are checked
    // after the replay.
    live.driver = std::make_shared<PlaytestDriver>(live.target(), "walk right", "Scenes/Walk.scene",
                                                   std::map<std::string, std::vector<std::string>>{{"right", {"key.d"}}},
                                                   true);
    PlaytestDriver& recorder = *live.driver;
    PlaytestAssertion moved = exists("Mover");
    moved.field = "position.x";
    moved.near = std::vector<double>{1};
    // One frame moves about 0.017, so this allows for the key taking effect a frame or so early or
    // late.
    moved.tolerance = 0.05;
    PlaytestAssertion healthy = exists("Player");
    healthy.component = "Health";
    healthy.field = "current";
    healthy.equals = JSON(100);
    // The 10 frames after the release matter: a key still held would carry the mover to about 70 /
    // 60 = 1.17, outside the tolerance.
    for (const PlaytestStep& step :
         {PlaytestStep::actionStep("right", true), PlaytestStep::framesStep(60), PlaytestStep::actionStep("right", false),
          PlaytestStep::framesStep(10), PlaytestStep::assertStep(moved), PlaytestStep::assertStep(healthy)})
        recorder.perform(step);
    PlaytestResult liveResult = recorder.result();
    EXPECT_TRUE(liveResult.passed) << liveResult.report();

    // Goes through JSON, so the replay has only what the saved form keeps.
    Playtest saved = Playtest::fromJSON(recorder.finishedRecording().json());
    PlaytestGame replay;
    setUp(replay);
    // The new driver is made without actions; the binding of "right" to its key must come from the
    // saved playtest.
    PlaytestResult replayed = replay.makeDriver().run(saved);
    EXPECT_EQ(replayed.report(), liveResult.report());
    // The replay numbers its checks by step; otherwise they are the same.
    ASSERT_EQ(replayed.checks.size(), 2u);
    // The assertions follow two actions and two frame runs, so the first of them is step 4,
    // counted from 0.
    EXPECT_EQ(replayed.checks[0].step, 4);
    // The live steps were performed without an index, so their checks have no step number to
    // compare with.
    for (PlaytestCheck& check : replayed.checks) check.step.reset();
    EXPECT_EQ(replayed.checks, liveResult.checks);
    EXPECT_EQ(replayed.name, "walk right");
    EXPECT_EQ(saved.scene, "Scenes/Walk.scene");
}

/*
 * Drives TimelinePlayer components with hand-fed frame times and checks what each frame leaves in
 * the World. A typical test builds a Timeline in memory, gives it to a TimelineStage under a name
 * and spawns an entity whose player refers to that name. It then alternates modify, which leaves a
 * request such as play, seek, skip or stop on the component, with step, which moves the world
 * clock and runs the system. Requests take effect in the next step, so many tests call step(0)
 * before the frame they are about. The dialogue tests also need a director backed by a project on
 * disk.
 */
#include "EngineAssets/Animator/Animator.h"
#include "EngineAssets/Components/ScreenFade.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Dialogue/DialoguePlayer.h"
#include "EngineAudio/Components/AudioEmitter.h"
#include "EngineAudio/Components/AudioListener.h"
#include "EngineRendering/Sprites/SpriteAnimator.h"
#include "EngineRendering/TimelinePlayer/TimelinePlayer.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace timeline_player_test {

// Audio keys need a reference in this form, because the fixed source refuses plain paths. No asset
// is set up for it: the tests look at the spawned emitter component, not at any sound.
constexpr const char* soundRef = "asset:0000000000000000000000000000000a";

// Leaves the other key fields at their defaults, so a fired event carries an empty string beside
// its name, as the comparison with {"one", "", 1, "events"} expects.
TimelineKey eventKey(float time, std::string name) {
    TimelineKey key;
    key.time = time;
    key.name = std::move(name);
    return key;
}

// Sets no colour. With keys (0, 0) and (4, 1) the fade ends at amount 1, which shows up as
// ScreenFade(vec3(0, 0, 0), 1).
TimelineKey fadeKey(float time, float amount) {
    TimelineKey key;
    key.time = time;
    key.amount = amount;
    return key;
}

/// Events at 0, 1, 2 and 3 on a 4 s timeline, and a transform track moving
/// the player's entity along x at 1 unit a second.
Timeline eventTimeline(bool loop = false) {
    // The start key keeps its default time of 0, so x equals the playback time: at 0.5 s the
    // entity stands at x = 0.5. Tests use this to read the pose and the clock against each other.
    TimelineKey start;
    start.position = vec3(0, 0, 0);
    TimelineKey end;
    end.time = 4;
    end.position = vec3(4, 0, 0);
    return Timeline(4, loop, true, false,
                    {TimelineTrack("events", TimelineTrackKind::event, "", "", false,
                                   {eventKey(0, "zero"), eventKey(1, "one"), eventKey(2, "two"), eventKey(3, "three")}),
                     TimelineTrack("move", TimelineTrackKind::transform, "", "", false, {start, end})});
}

/// A project holding "Dialogue/Intro.dialogue": a line at "greet" that
/// leads to a choice of one option, which ends it.
struct DialogueProject {
    // The folder has to be declared before the project, since members are initialised in
    // declaration order and the project's path is made from tmp.path().
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    std::shared_ptr<AssetDatabase> db;

    // The file is written before refresh so that the database finds it. The node "open" comes
    // first and says "Not here" to show up a runner that ignores the requested start node "greet".
    DialogueProject() {
        test::writeText(project.root / "Assets" / "Dialogue" / "Intro.dialogue",
                        R"({"nodes": [{"id": "open", "text": "Not here"},
                                      {"id": "greet", "text": "Hello", "next": "ask"},
                                      {"id": "ask", "type": "choice", "choices": [{"text": "Bye"}]}]})");
        db = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn());
        db->refresh();
    }
    // The closure holds its own copy of the shared pointer and no reference to this struct. A test
    // may declare its stage before the project, in which case the project is destroyed first while
    // the director still holds the closure.
    DialogueDirector::Assets assets() const {
        return [db = db] { return db; };
    }
};

// A world with just the player system in it, plus a log of the event names fired in the latest
// step.
struct TimelineStage {
    World world;
    std::shared_ptr<TimelinePlayerSystem> system;
    std::vector<std::string> heard;

    // The callback captures this, so a stage must stay at the address where it was built; a moved
    // one would leave the callback writing to the old object.
    explicit TimelineStage(std::map<std::string, Timeline, std::less<>> timelines) {
        system = addTimelinePlayers(world, TimelineAssetSource::fixed(std::move(timelines)));
        // The entity is dropped, so events of several players land in one list in the order they
        // fire. To tell players apart, read the events field of the component instead.
        system->onEvent = [this](Entity, const TimelineFiredEvent& event) { heard.push_back(event.name); };
    }
    // Every player gets a Transform at the origin, which a transform track without a target then
    // moves.
    Entity player(TimelinePlayer player) { return world.spawn(Transform(), std::move(player)); }
    // Returns a copy, so the result is a snapshot: it does not follow later steps, and changing it
    // does not reach the world. Use modify for changes.
    TimelinePlayer get(Entity e) const { return world.get<TimelinePlayer>(e).value(); }
    void modify(Entity e, const std::function<void(TimelinePlayer&)>& change) {
        world.modify<TimelinePlayer>(e, change);
    }
    /// One frame of `dt` seconds for the player system only.
    std::vector<std::string> step(float dt) {
        // Clearing first makes the result hold this frame's names only. Both clocks move because
        // both are used: playback goes by delta, while the lifetime of spawned sounds is checked
        // against elapsed. A step of 0 takes up pending requests without moving the timeline.
        heard.clear();
        world.time.delta = dt;
        world.time.elapsed += dt;
        system->update();
        return heard;
    }
};

using Names = std::vector<std::string>;

} // namespace timeline_player_test

using namespace timeline_player_test;

TEST(TimelinePlayer, JSONHoldsTheFourSettingsOnly) {
    // Time and state are moved off their defaults before encoding, so the exact text below proves
    // that they stay out of the file.
    TimelinePlayer player("Cutscenes/Intro.timeline", false, 2, true);
    player.time = 3;
    player.state = TimelinePlaybackState::playing;
    const std::string json = AssetJSON::encode(player);
    // The comparison covers key order and spacing too: keys are sorted by name, there is a space
    // on both sides of the colon, and 2 is written without a decimal point.
    EXPECT_EQ(json, "{\n  \"loop\" : true,\n  \"playOnStart\" : false,\n  \"speed\" : 2,\n"
                    "  \"timeline\" : \"Cutscenes/Intro.timeline\"\n}\n");
    EXPECT_EQ(AssetJSON::decodeFile<TimelinePlayer>(json), TimelinePlayer("Cutscenes/Intro.timeline", false, 2, true));
    // Missing fields take defaults: no timeline, play on start, speed 1, no loop. A field of the
    // wrong type throws instead of falling back to its default.
    EXPECT_EQ(AssetJSON::decodeFile<TimelinePlayer>("{}"), TimelinePlayer("", true, 1, false));
    EXPECT_THROW(AssetJSON::decodeFile<TimelinePlayer>(R"({"speed": "fast"})"), std::exception);
}

TEST(TimelinePlayer, PlaysFromTheStartFromATimeAndSeeksWhileStopped) {
    TimelineStage stage({{"t", eventTimeline()}});
    const Entity e = stage.player(TimelinePlayer("t", true, 1, false));
    // The frame runs from 0 to 0.5, and the key at exactly 0 counts as passed because playback
    // begins at the very start.
    EXPECT_EQ(stage.step(0.5f), Names{"zero"});
    EXPECT_EQ(stage.get(e).state, TimelinePlaybackState::playing);
    EXPECT_EQ(stage.get(e).time, 0.5f);
    EXPECT_EQ(stage.world.get<Transform>(e)->position, vec3(0.5f, 0, 0));
    EXPECT_EQ(timelineEvents(stage.world).size(), 1u);
    // The frame from 0.5 to 1 fires the key at exactly 1, so a frame takes in the time it ends on.
    EXPECT_EQ(stage.step(0.5f), Names{"one"});
    // Index 0 now holds "one", not "zero": the list covers the latest frame and does not grow over
    // time.
    EXPECT_TRUE(timelineEvents(stage.world).at(0).second == (TimelineFiredEvent{"one", "", 1, "events"}));

    // From 2: the key at exactly 2 does not fire. Two requests: the later wins.
    stage.modify(e, [](TimelinePlayer& p) {
        p.play(0.5f);
        p.play(2);
    });
    // Takes up the play request at 2. Had the earlier request for 0.5 won, the next step of 1 s
    // would fire "one" at 1 instead of "three" at 3.
    EXPECT_EQ(stage.step(0), Names{});
    EXPECT_EQ(stage.step(1), Names{"three"});
    // Runs from 3 to 4. The key at 3 fired as the end of the previous frame and must not fire
    // again as the start of this one.
    EXPECT_EQ(stage.step(1), Names{});
    EXPECT_TRUE(stage.get(e).didFinish);
    EXPECT_EQ(stage.get(e).state, TimelinePlaybackState::finished);
    EXPECT_EQ(stage.get(e).time, 4);
    EXPECT_EQ(stage.step(1), Names{});
    // didFinish is true for the single frame that reaches the end, while the finished state stays.
    // Code that reacts to didFinish therefore runs once.
    EXPECT_FALSE(stage.get(e).didFinish);

    // Out of range times clamp; a seek while stopped pauses at the pose, firing nothing.
    stage.modify(e, [](TimelinePlayer& p) { p.stop(); });
    stage.step(0.1f);
    EXPECT_EQ(stage.get(e).state, TimelinePlaybackState::stopped);
    stage.modify(e, [](TimelinePlayer& p) { p.seek(2.5f); });
    EXPECT_EQ(stage.step(0.1f), Names{});
    EXPECT_EQ(stage.get(e).state, TimelinePlaybackState::paused);
    EXPECT_EQ(stage.get(e).time, 2.5f);
    EXPECT_EQ(stage.world.get<Transform>(e)->position, vec3(2.5f, 0, 0));
    // The range is 0 to the timeline's length of 4. NaN needs its own care because every ordered
    // comparison with it is false, so a plain clamp can let it through; it has to end up as 0.
    // These seeks start from the paused state, so seeking works there as well as while stopped.
    for (auto [requested, expected] : std::vector<std::pair<float, float>>{
             {-3, 0}, {99, 4}, {std::numeric_limits<float>::quiet_NaN(), 0}}) {
        stage.modify(e, [requested = requested](TimelinePlayer& p) { p.seek(requested); });
        stage.step(0.1f);
        EXPECT_EQ(stage.get(e).time, expected) << requested;
    }
}

TEST(TimelinePlayer, LoopsFireBothHalvesAndSpeedZeroHoldsTheClock) {
    TimelineStage stage({{"loop", eventTimeline(true)}, {"once", eventTimeline()}});
    const Entity e = stage.player(TimelinePlayer("loop", false, 1, false));
    stage.modify(e, [](TimelinePlayer& p) { p.play(2.5f); });
    EXPECT_EQ(stage.step(0), Names{});
    // 2.5 + 2 = 4.5 wraps to 0.5. The part from 2.5 to 4 fires "three", then the part from 0 to
    // 0.5 fires "zero", in that order; a plain check between the old and new time would miss both.
    EXPECT_EQ(stage.step(2), (Names{"three", "zero"}));
    EXPECT_EQ(stage.get(e).time, 0.5f);
    // Wrapping round is not finishing, so a looping player does not report didFinish.
    EXPECT_FALSE(stage.get(e).didFinish);
    EXPECT_EQ(stage.step(0.75f), Names{"one"});

    // The player's own loop wraps a timeline that does not loop.
    const Entity own = stage.player(TimelinePlayer("once", false, 1, true));
    // 3.5 + 1 = 4.5 wraps to 0.5 here as well, although this timeline has loop off: either flag is
    // enough. The first player runs along in these steps and goes from 1.25 to 2.25.
    stage.modify(own, [](TimelinePlayer& p) { p.play(3.5f); });
    stage.step(0);
    stage.step(1);
    EXPECT_EQ(stage.get(own).time, 0.5f);
    EXPECT_EQ(stage.get(own).state, TimelinePlaybackState::playing);

    const Entity still = stage.player(TimelinePlayer("once", true, 0, false));
    // The two loops fire on; the still player fires its start once.
    EXPECT_EQ(stage.step(1), (Names{"three", "one", "zero"}));
    // The clock stays on the key at 0 in every one of these frames, yet the key must not fire
    // again. The component's own events are checked because the other two players still add names
    // to the step's result.
    for (int i = 0; i < 3; ++i) {
        stage.step(1);
        EXPECT_TRUE(stage.get(still).events.empty());
    }
    EXPECT_EQ(stage.get(still).time, 0);
}

TEST(TimelinePlayer, ADialogueWaitHoldsTheClockUntilItsRunnerEnds) {
    TimelineKey talk;
    talk.time = 1;
    talk.dialogue = "Dialogue/Intro.dialogue";
    talk.node = "greet";
    talk.wait = true;
    TimelineKey sameTime = eventKey(1, "beside");
    Timeline timeline(4, false, true, false,
                      {TimelineTrack("talk", TimelineTrackKind::dialogue, "", "", false, {talk}),
                       TimelineTrack("events", TimelineTrackKind::event, "", "", false,
                                     {sameTime, eventKey(1.5f, "after")})});
    TimelineStage stage({{"t", timeline}});
    const Entity e = stage.player(TimelinePlayer("t", true, 1, false));
    // Without a director the dialogue cannot start and nothing waits.
    stage.step(0);
    // With nothing to wait for, the clock runs past the key at 1 and takes the whole 1.2 s.
    stage.step(1.2f);
    EXPECT_FALSE(stage.get(e).isWaitingForDialogue());
    EXPECT_EQ(stage.get(e).time, 1.2f);

    DialogueProject project;
    DialogueDirector& director = *addDialogueSystem(stage.world, project.assets());
    stage.modify(e, [](TimelinePlayer& p) { p.play(0.5f); });
    stage.step(0);
    // Without the wait this frame would run from 0.5 to 1.5 and fire "after" too. The clock stops
    // at the waiting key's time of 1, and the other key at that same time still fires.
    EXPECT_EQ(stage.step(1), Names{"beside"});
    const TimelinePlayer waiting = stage.get(e);
    ASSERT_TRUE(waiting.isWaitingForDialogue());
    EXPECT_EQ(waiting.time, 1);
    // The system spawns a separate entity to run the key's dialogue, and the player keeps its
    // handle until the dialogue ends.
    const Entity talker = *waiting.waitingDialogue();
    EXPECT_EQ(stage.world.get<Name>(talker), Name("Timeline Dialogue"));
    EXPECT_EQ(stage.world.get<DialoguePlayer>(talker), DialoguePlayer("Dialogue/Intro.dialogue", "greet", false, ""));
    const std::shared_ptr<DialogueRunner> runner = director.runner(talker);
    ASSERT_TRUE(runner);
    EXPECT_EQ(runner->currentNode(), "greet");
    EXPECT_EQ(director.activeEntity(), talker);
    // The held second is dropped, not saved up: once the dialogue ends, the clock goes on from 1
    // by one frame's length.
    EXPECT_EQ(stage.step(1), Names{});
    EXPECT_EQ(stage.get(e).time, 1);

    // Moves from the line "greet" to the choice "ask". A runner that is waiting for a choice has
    // not ended, so the clock must stay at 1 for another frame.
    runner->advance();
    ASSERT_TRUE(runner->choices());
    stage.step(1);
    EXPECT_EQ(stage.get(e).time, 1);
    // The option "Bye" leads to no further node, so picking it ends the dialogue.
    EXPECT_TRUE(runner->choose(0));
    EXPECT_TRUE(runner->isFinished());
    // The finished dialogue's entity goes, and the keys after the wait fire from then on.
    EXPECT_EQ(stage.step(1), Names{"after"});
    EXPECT_EQ(stage.get(e).time, 2);
    EXPECT_FALSE(stage.world.isAlive(talker));
    EXPECT_FALSE(stage.get(e).isWaitingForDialogue());
}

TEST(TimelinePlayer, AnimationKeysRestartTheFirstSpriteAnimatorBelowUnlessAnAnimatorSharesIt) {
    TimelineKey run;
    run.time = 0.5f;
    run.clip = "run";
    Timeline timeline(1, false, true, true,
                      {TimelineTrack("anim", TimelineTrackKind::animation, "", "", false, {run})});
    TimelineStage stage({{"t", timeline}});
    // Every playback field gets a value that a restart has to change, so a field left out of the
    // reset shows up below. Clips and speed are settings and must survive.
    SpriteAnimator finished({SpriteClip("idle", {0, 1}, 8, SpriteLoopMode::once), SpriteClip("run", {2, 3}, 12)},
                            "idle", 2);
    finished.time = 3;
    finished.isPlaying = false;
    finished.isFinished = finished.justFinished = true;
    finished.events = {"step"};
    finished.lastTick = 7;

    // The sprite animator sits two levels down, behind an entity with neither animator.
    const Entity spritePlayer = stage.player(TimelinePlayer("t", true, 1, false));
    const Entity between = stage.world.spawn(Transform());
    stage.world.setParent(between, spritePlayer);
    const Entity sprite = stage.world.spawn(Transform(), finished);
    stage.world.setParent(sprite, between);

    // An entity with both plays its Animator and leaves the sprite animator alone.
    const Entity bothPlayer = stage.player(TimelinePlayer("t", true, 1, false));
    AnimationStateMachine machine;
    // An animation key's clip is matched against state names here, so the machine needs a state
    // called "run".
    for (const char* name : {"idle", "run"}) {
        AnimationState state;
        state.name = name;
        machine.states.push_back(state);
    }
    stage.world.add(Animator({}, {}, machine), bothPlayer);
    stage.world.add(finished, bothPlayer);

    stage.step(0);
    // Passes the key at 0.5, with 0.1 s of the frame left over.
    stage.step(0.6f);
    const SpriteAnimator restarted = *stage.world.get<SpriteAnimator>(sprite);
    EXPECT_EQ(restarted.current, std::optional<std::string>("run"));
    // The clip restarts at 0, not at 0.1: the rest of the frame after the key is not added to it.
    EXPECT_EQ(restarted.time, 0);
    EXPECT_TRUE(restarted.isPlaying);
    EXPECT_FALSE(restarted.isFinished || restarted.justFinished);
    EXPECT_TRUE(restarted.events.empty());
    EXPECT_EQ(restarted.lastTick, -1);
    EXPECT_EQ(restarted.clips, finished.clips);
    EXPECT_EQ(restarted.speed, 2);

    EXPECT_EQ(stage.world.get<Animator>(bothPlayer)->currentState(), "run");
    // Compares the whole component, so a change to a single field of the unused sprite animator
    // would fail.
    EXPECT_EQ(*stage.world.get<SpriteAnimator>(bothPlayer), finished);
}

TEST(TimelinePlayer, SkipHeldFadeAndStopLeaveNothingBehind) {
    // One sound that loops without a duration, two animations, two events and a fade over the full
    // length, so a single skip has to settle every kind of track at once.
    TimelineKey loud;
    loud.time = 0.5f;
    loud.clip = soundRef;
    loud.loop = true;
    loud.position = vec3(0, 1, 0);
    TimelineKey wave;
    wave.time = 1;
    wave.clip = "wave";
    TimelineKey bow = wave;
    bow.time = 2;
    bow.clip = "bow";
    Timeline timeline(4, false, true, true,
                      {TimelineTrack("sfx", TimelineTrackKind::audio, "", "", false, {loud}),
                       TimelineTrack("anim", TimelineTrackKind::animation, "", "", false, {wave, bow}),
                       TimelineTrack("events", TimelineTrackKind::event, "", "", false,
                                     {eventKey(1, "one"), eventKey(3, "three")}),
                       TimelineTrack("fade", TimelineTrackKind::fade, "", "", false, {fadeKey(0, 0), fadeKey(4, 1)})});
    Timeline unskippable = timeline;
    unskippable.skippable = false;
    TimelineStage stage({{"t", timeline}, {"fixed", unskippable}});
    // Two listeners exist so that the choice between them is checked: the sound has to go under
    // the one spawned first.
    const Entity listenerLow = stage.world.spawn(Transform(vec3(5, 0, 0)), AudioListener());
    stage.world.spawn(Transform(), AudioListener());
    const Entity e = stage.player(TimelinePlayer("t", true, 1, false));
    // The Animator sits on a child of the player, so the animation keys have to search below the
    // player's entity to reach it.
    const Entity rig = stage.world.spawn(Transform());
    stage.world.setParent(rig, e);
    AnimationStateMachine machine;
    for (const char* name : {"idle", "wave", "bow"}) {
        AnimationState state;
        state.name = name;
        machine.states.push_back(state);
    }
    stage.world.add(Animator({}, {}, machine), rig);

    stage.step(0);
    stage.step(0.6f);
    const TimelinePlayer playing = stage.get(e);
    ASSERT_EQ(playing.spawned.size(), 1u);
    const Entity sound = playing.spawned[0].entity;
    // A looping sound without a duration has no end time of its own, so something else has to
    // remove it: the skip or the stop below.
    EXPECT_EQ(playing.spawned[0].until, std::numeric_limits<double>::infinity());
    EXPECT_EQ(stage.world.get<Name>(sound), Name("Timeline Sound"));
    EXPECT_EQ(stage.world.parent(sound), listenerLow);
    // The key's position is local to the listener. With the listener at (5, 0, 0) the sound is at
    // (5, 1, 0) in the world.
    EXPECT_EQ(stage.world.get<Transform>(sound)->position, vec3(0, 1, 0));
    const AudioEmitter emitter = *stage.world.get<AudioEmitter>(sound);
    EXPECT_EQ(emitter.clip, soundRef);
    EXPECT_EQ(emitter.bus, "sfx");
    EXPECT_TRUE(emitter.loop && emitter.isPlaying);
    EXPECT_EQ(emitter.reverbBus, "reverb");

    // The skip fires the events left and only the last animation, and clears the spawns.
    stage.modify(e, [](TimelinePlayer& p) { p.skip(); });
    // The skip covers everything from 0.6 to the end at 4. Events are not lost, because game logic
    // may hang on them, but of "wave" at 1 and "bow" at 2 the Animator is left in the later one.
    EXPECT_EQ(stage.step(0.1f), (Names{"one", "three"}));
    EXPECT_TRUE(stage.get(e).didFinish);
    EXPECT_EQ(stage.get(e).time, 4);
    EXPECT_FALSE(stage.world.isAlive(sound));
    EXPECT_EQ(stage.world.get<Animator>(rig)->currentState(), "bow");

    // The held fade stays at its last value until cleared.
    for (int i = 0; i < 2; ++i) {
        // Two frames, since a fade dropped one frame after the end would pass a single check.
        stage.step(0.1f);
        EXPECT_EQ(stage.world.get<ScreenFade>(e), ScreenFade(vec3(0, 0, 0), 1));
    }
    stage.modify(e, [](TimelinePlayer& p) { p.clearFade(); });
    stage.step(0.1f);
    EXPECT_FALSE(stage.world.has<ScreenFade>(e));

    // A stop despawns what playing spawned and takes the fade away.
    stage.modify(e, [](TimelinePlayer& p) { p.play(); });
    stage.step(0);
    stage.step(0.6f);
    // Playing again makes a new sound entity. Using at(0) makes the test fail with an exception if
    // nothing was spawned.
    const Entity again = stage.get(e).spawned.at(0).entity;
    EXPECT_TRUE(stage.world.has<ScreenFade>(e));
    // No clearFade is needed here: the fade is held after a finish, while a stop takes it away at
    // once.
    stage.modify(e, [](TimelinePlayer& p) { p.stop(); });
    stage.step(0.1f);
    EXPECT_FALSE(stage.world.isAlive(again));
    EXPECT_TRUE(stage.get(e).spawned.empty());
    EXPECT_FALSE(stage.world.has<ScreenFade>(e));

    // A timeline that is not skippable ignores the skip.
    const Entity fixedPlayer = stage.player(TimelinePlayer("fixed", true, 1, false));
    // The first step takes up the start, so the skip meets a player that is already playing.
    stage.step(0.1f);
    stage.modify(fixedPlayer, [](TimelinePlayer& p) { p.skip(); });
    stage.step(0.1f);
    EXPECT_EQ(stage.get(fixedPlayer).state, TimelinePlaybackState::playing);
}

TEST(TimelinePlayer, SpawnsExpireAndGoWithTheirPlayer) {
    // Four keys at time 0 cover the ways a sound can end: after a set duration, when it stops
    // playing, with its player, or by not being spawned at all.
    TimelineKey shortSound;
    shortSound.time = 0;
    shortSound.clip = soundRef;
    shortSound.duration = 2;
    TimelineKey oneShot = shortSound;
    oneShot.duration.reset();
    TimelineKey looping = oneShot;
    looping.loop = true;
    TimelineKey byPath = oneShot;
    byPath.clip = "Audio/door.wav";  // the fixed source accepts asset references only
    Timeline timeline(10, false, true, false,
                      {TimelineTrack("sfx", TimelineTrackKind::audio, "", "Nobody", false,
                                     {shortSound, oneShot, looping, byPath})});
    TimelineStage stage({{"t", timeline}});
    const Entity e = stage.player(TimelinePlayer("t", true, 1, false));
    stage.step(0.5f);
    std::vector<TimelinePlayer::Spawn> spawned = stage.get(e).spawned;
    // The path key is refused, which leaves three spawns in key order: timed, one-shot, looping.
    ASSERT_EQ(spawned.size(), 3u);
    EXPECT_EQ(stage.world.parent(spawned[0].entity), std::nullopt);  // no listener, camera or target
    // The end time is counted on the world clock from the frame that spawned the sound: elapsed
    // 0.5 plus duration 2 gives 2.5.
    EXPECT_EQ(spawned[0].until, 2.5);

    // No audio system runs in this world, so the test itself marks the one-shot as ended. The next
    // step sees the flag and removes the entity.
    stage.world.modify<AudioEmitter>(spawned[1].entity, [](AudioEmitter& a) { a.isPlaying = false; });
    stage.step(0.5f);
    EXPECT_FALSE(stage.world.isAlive(spawned[1].entity));
    stage.step(1.5f);  // now 2.5: the timed sound goes even while it plays
    EXPECT_FALSE(stage.world.isAlive(spawned[0].entity));
    ASSERT_EQ(stage.get(e).spawned.size(), 1u);

    // The player goes away: its looping sound does not play on.
    stage.world.remove<TimelinePlayer>(e);
    stage.step(0.1f);
    EXPECT_FALSE(stage.world.isAlive(spawned[2].entity));
}

TEST(TimelinePlayer, AMissingTimelineLeavesThePlayerInert) {
    TimelineStage stage({});
    const Entity e = stage.player(TimelinePlayer("Cutscenes/Gone.timeline", true, 1, false));
    // Moves the entity off the origin so that a pose written by mistake would be noticed.
    stage.world.modify<Transform>(e, [](Transform& t) { t.position = vec3(7, 0, 0); });
    stage.step(1);
    stage.step(1);
    const TimelinePlayer p = stage.get(e);
    EXPECT_EQ(p.state, TimelinePlaybackState::playing);  // the start request was still consumed
    // Without a timeline there is no clock to run, so two steps of 1 s leave the time at 0.
    EXPECT_EQ(p.time, 0);
    EXPECT_EQ(p.request, std::nullopt);
    EXPECT_EQ(stage.world.get<Transform>(e)->position, vec3(7, 0, 0));
    EXPECT_EQ(stage.system->timeline(""), nullptr);
    // The world already has a player system, so a second one is refused with a null result.
    // Callers have to check the pointer before use.
    EXPECT_EQ(addTimelinePlayers(stage.world, TimelineAssetSource::fixed({})), nullptr);
    stage.system->remove();
    // An empty stage after remove shows that the system is gone from it and had registered nothing
    // else there.
    EXPECT_TRUE(stage.world.systemNames(SystemStage::lateUpdate).empty());
}

TEST(TimelinePlayer, MissingTargetsClipsAndEffectsDoNothing) {
    TimelineKey toNobody;
    toNobody.clip = "wave";
    TimelineKey noClip;
    noClip.clip = "";
    TimelineKey spark;
    spark.effect = "Effects/spark.prefab";
    TimelineKey talk;
    talk.wait = true;  // no dialogue named and no dialogue player below the owner
    // All keys sit at the default time 0, so the first frame tries them together. The fourth track
    // argument names the target: "Nobody" matches no entity, and an empty one means the player's
    // own.
    Timeline timeline(2, false, true, false,
                      {TimelineTrack("far", TimelineTrackKind::animation, "", "Nobody", false, {toNobody}),
                       TimelineTrack("near", TimelineTrackKind::animation, "", "", false, {noClip}),
                       TimelineTrack("fx", TimelineTrackKind::particles, "", "", false, {spark}),
                       TimelineTrack("talk", TimelineTrackKind::dialogue, "", "", false, {talk}),
                       TimelineTrack("move", TimelineTrackKind::transform, "", "Nobody", false, {toNobody})});
    TimelineStage stage({{"t", timeline}});
    DialogueProject project;
    addDialogueSystem(stage.world, project.assets());
    AnimationStateMachine machine;
    AnimationState wave;
    wave.name = "wave";
    machine.states.push_back(wave);
    const Entity e = stage.player(TimelinePlayer("t", true, 1, false));
    // The Animator has a "wave" state on the player itself, so a track that fell back to the owner
    // when "Nobody" is not found would start it and fail the check below.
    stage.world.add(Animator({}, {}, machine), e);
    // Counted after the setup, so any entity made for the effect or the dialogue shows as a
    // difference.
    const int64_t before = stage.world.entityCount();
    stage.step(0.5f);
    EXPECT_EQ(stage.world.entityCount(), before);
    EXPECT_EQ(stage.world.get<Animator>(e)->currentState(), std::nullopt);
    EXPECT_TRUE(stage.get(e).spawned.empty());
    EXPECT_FALSE(stage.get(e).isWaitingForDialogue());
    // The key asked for a wait, but no dialogue started, so the clock must take the full 0.5 s
    // instead of hanging at 0.
    EXPECT_EQ(stage.get(e).time, 0.5f);
}

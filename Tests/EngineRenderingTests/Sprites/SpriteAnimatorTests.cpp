/*
 * Checks sprite playback from the clip's arithmetic up to the system that drives it. A clip turns
 * time and rate into a tick, the tick into a step by its mode, and the step into a frame number.
 * An animator holds the current clip's name, the time and the last tick examined; an advance moves
 * the time, collects events of newly reached ticks and returns the frame. The system then writes
 * that frame into the entity's Sprite and reports the events. Time and lastTick must agree for
 * events to come once, so several tests set both by hand.
 */
#include "EngineRendering/Sprites/SpriteAnimator.h"

#include "EngineAssets/Sprites/SpriteSheet.h"
#include "EngineRendering/Sprites/Sprite.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

// Starts the first clip with restart set, so the animator begins at time 0 with lastTick -1
// whatever the constructor chose. The clip must have a name that play can find again.
SpriteAnimator playing(SpriteClip clip) {
    SpriteAnimator animator({std::move(clip)});
    animator.play(animator.clips[0].name, true);
    return animator;
}

} // namespace

TEST(SpriteClip, StepsDurationsAndFramesByMode) {
    const SpriteClip loop("walk", {10, 11, 12, 13}, 10, SpriteLoopMode::loop);
    // 0.25 s at 10 frames a second is tick 2, so the third frame. 0.45 s is tick 4, which wraps to
    // step 0 in a loop of four.
    EXPECT_EQ(loop.frame(0.25f), 12);
    EXPECT_EQ(loop.frame(0.45f), 10);
    EXPECT_FLOAT_EQ(loop.duration(), 0.4f);

    const SpriteClip bounce("b", {0, 1, 2, 3}, 12, SpriteLoopMode::pingPong);
    // The end frames are not repeated at the turns, so four frames make a period of 2 · 4 - 2 = 6
    // ticks, and 6 / 12 is half a second.
    EXPECT_FLOAT_EQ(bounce.duration(), 0.5f);
    std::vector<int64_t> steps;
    for (int64_t t = 0; t < 7; ++t) steps.push_back(bounce.step(t));
    EXPECT_EQ(steps, (std::vector<int64_t>{0, 1, 2, 3, 2, 1, 0}));
    // With one frame the bounce formula 2n - 2 would give a period of 0; the clip counts one tick
    // instead, which also keeps the wrap from dividing by zero.
    const SpriteClip single("s", {7}, 8, SpriteLoopMode::pingPong);
    EXPECT_FLOAT_EQ(single.duration(), 1.0f / 8);
    EXPECT_EQ(single.frame(3.7f), 7);

    const SpriteClip once("o", {1, 2, 3}, 10, SpriteLoopMode::once);
    EXPECT_EQ(once.frame(0.2f), 3);
    // The last frame is shown for its full tick: it appears at 0.2 s, but the clip is finished
    // only at 3 / 10 = 0.3 s.
    EXPECT_FALSE(once.isFinished(0.25f));
    EXPECT_TRUE(once.isFinished(0.3f));
    EXPECT_FALSE(loop.isFinished(100));

    // A clip without frames has no frame number to give, which is told apart from frame 0 by an
    // empty optional.
    EXPECT_EQ(SpriteClip("e", {}, 10).frame(1), std::nullopt);
    // A rate of zero or below freezes the clip on its first frame. Its duration is 0, yet a once
    // clip of this kind does not count as finished, however late the time.
    for (float fps : {0.0f, -3.0f}) {
        const SpriteClip still("z", {4, 5}, fps, SpriteLoopMode::once);
        EXPECT_EQ(still.tick(50), 0);
        EXPECT_EQ(still.frame(50), 4);
        EXPECT_EQ(still.duration(), 0);
        EXPECT_FALSE(still.isFinished(50));
    }
    // Rates and times with no 64-bit step count hold the first step.
    const float inf = std::numeric_limits<float>::infinity();
    // The pairs below give an infinite product, a product far past 64 bits, and NaN from either
    // side. Casting such a value to an integer is undefined in C++, so tick has to catch it first.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (auto [fps, time] : std::vector<std::pair<float, float>>{{inf, 1}, {1e30f, 1e30f}, {10, nan}, {nan, 1}})
        EXPECT_EQ(SpriteClip("x", {1, 2}, fps).tick(time), 0) << fps << " " << time;
    // Negative times clamp rather than wrap: -4 s at 10 a second would be tick -40, and tick 0 is
    // given.
    EXPECT_EQ(SpriteClip("x", {1, 2}, 10).tick(-4), 0);
}

TEST(SpriteClip, ConvertsSheetClipsAndTagModes) {
    SpriteSheet sheet;
    // The events are listed with step 1 before step 0 on purpose: the conversion keeps the list's
    // order and does not sort by step.
    sheet.clips.push_back({"run", {3, 4}, 12, PixelSprite::TagMode::pingPong, {{1, "foot"}, {0, "start"}}});
    sheet.clips.push_back({"die", {5}, 6, PixelSprite::TagMode::once, {}});
    const std::vector<SpriteClip> clips = SpriteClip::clips(sheet);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0], SpriteClip("run", {3, 4}, 12, SpriteLoopMode::pingPong, {{1, "foot"}, {0, "start"}}));
    EXPECT_EQ(clips[1], SpriteClip("die", {5}, 6, SpriteLoopMode::once));
    EXPECT_EQ(spriteLoopMode(PixelSprite::TagMode::loop), SpriteLoopMode::loop);
}

TEST(SpriteAnimator, InitFallsBackToTheFirstClipAndPlayKeepsARunningOrPausedClip) {
    SpriteAnimator animator({SpriteClip("idle", {0}, 1), SpriteClip("walk", {1, 2}, 1)});
    EXPECT_EQ(animator.current, "idle");
    EXPECT_EQ(animator.currentClip()->name, "idle");
    EXPECT_EQ(SpriteAnimator(std::vector<SpriteClip>{}).current, std::nullopt);
    // The name is a plain field that may match no clip. Lookup then gives null and advance gives
    // no frame, instead of falling back to the first clip as the constructor does.
    animator.current = "nothing";
    EXPECT_EQ(animator.currentClip(), nullptr);
    EXPECT_EQ(animator.advance(1), std::nullopt);

    // The first four fields set up the state and the call; restarts is the expected outcome.
    struct Case {
        const char* clip;
        bool paused;
        bool finished;
        bool restart;
        bool restarts;
    };
    // A clip that is running or paused is left alone, so calling play each frame does not rewind
    // it. A finished clip, a set restart flag or another name starts over. "jump" is not among the
    // clips and still becomes current.
    for (const Case& c : std::vector<Case>{{"walk", false, false, false, false},
                                           {"walk", true, false, false, false},
                                           {"walk", false, true, false, true},
                                           {"walk", true, false, true, true},
                                           {"jump", false, false, false, true}}) {
        // Each row starts from the same used state, with time, events and lastTick away from their
        // initial values, so that a reset can be seen.
        animator.play("walk", true);
        animator.time = 0.5f;
        animator.isPlaying = !c.paused;
        animator.isFinished = c.finished;
        animator.events = {"step"};
        animator.lastTick = 3;
        const SpriteAnimator before = animator;
        animator.play(c.clip, c.restart);
        if (!c.restarts) {
            EXPECT_EQ(animator, before) << c.clip << c.paused;
            continue;
        }
        EXPECT_EQ(animator.current, std::string(c.clip));
        EXPECT_EQ(animator.time, 0);
        EXPECT_TRUE(animator.isPlaying);
        EXPECT_FALSE(animator.isFinished || animator.justFinished);
        EXPECT_TRUE(animator.events.empty());
        // -1 means that no tick has been examined yet, which leaves the events of step 0 due on
        // the next advance.
        EXPECT_EQ(animator.lastTick, -1);
    }
}

TEST(SpriteAnimator, OnceClipsFinishForExactlyOneAdvance) {
    SpriteAnimator animator = playing(SpriteClip("die", {1, 2, 3}, 10, SpriteLoopMode::once));
    EXPECT_EQ(animator.advance(0.2f), 3);
    EXPECT_FALSE(animator.isFinished);
    // The time is now about 0.25 s, still within the last frame's tick, so nothing is finished
    // although the last frame is already showing.
    EXPECT_EQ(animator.advance(0.05f), 3);
    EXPECT_FALSE(animator.justFinished);
    EXPECT_EQ(animator.advance(0.05f), 3);
    EXPECT_TRUE(animator.isFinished && animator.justFinished);
    // Once finished, the time is held: the whole second passed next does not add to it.
    const float heldAt = animator.time;
    EXPECT_EQ(animator.advance(1), 3);
    EXPECT_TRUE(animator.isFinished);
    EXPECT_FALSE(animator.justFinished);
    // Finishing does not pause. Code that waits for the end of a clip must look at isFinished, not
    // at isPlaying.
    EXPECT_TRUE(animator.isPlaying);
    EXPECT_EQ(animator.time, heldAt);
    // Finished: the same name starts over without restart.
    animator.play("die");
    // Advancing by 0 reads the frame without moving the time, which shows that play went back to
    // the start.
    EXPECT_EQ(animator.advance(0), 1);

    // At rate 0 the clip stays at tick 0. The first advance moves lastTick from -1 to 0 and raises
    // "begin"; after that no new tick is ever reached, so neither the event nor the end comes.
    SpriteAnimator still = playing(SpriteClip("still", {4, 5}, 0, SpriteLoopMode::once, {{0, "begin"}}));
    EXPECT_EQ(still.advance(0), 4);
    EXPECT_EQ(still.events, std::vector<std::string>{"begin"});
    for (int i = 0; i < 5; ++i) EXPECT_EQ(still.advance(10), 4);
    EXPECT_TRUE(still.events.empty());
    EXPECT_FALSE(still.isFinished);
}

TEST(SpriteAnimator, EventsAreRaisedOncePerTickWithinOnePeriod) {
    // Step 0 after play, even with no time passing.
    SpriteAnimator start = playing(SpriteClip("a", {0, 1, 2, 3}, 10, SpriteLoopMode::loop, {{0, "hit"}}));
    // The ticks examined are those after lastTick up to the current one: -1 to 0 on the first
    // call, none on the second.
    start.advance(0);
    EXPECT_EQ(start.events, std::vector<std::string>{"hit"});
    start.advance(0);
    EXPECT_TRUE(start.events.empty());

    // A long step from 0.35 to 0.85 examines ticks 5 to 8 only.
    SpriteAnimator longStep = start;
    // The copy is placed in the middle of a clip by setting time and its matching tick together;
    // 0.35 s at 10 a second is tick 3.
    longStep.time = 0.35f;
    longStep.lastTick = 3;
    longStep.advance(0.5f);
    EXPECT_EQ(longStep.lastTick, 8);
    // Ticks 4 and 8 both show step 0, but the window is cut to the last four ticks, one period, so
    // only tick 8 raises the event.
    EXPECT_EQ(longStep.events, std::vector<std::string>{"hit"});
    // Far longer still: one period, so the event once.
    longStep.advance(1000);
    EXPECT_EQ(longStep.events, std::vector<std::string>{"hit"});

    // One tick a second through steps 0, 1, 2, 1, 0. Step 1 is passed on the way up and on the way
    // down, so its two events come twice, each time in list order.
    SpriteAnimator bounce = playing(
        SpriteClip("b", {0, 1, 2}, 1, SpriteLoopMode::pingPong, {{1, "mid"}, {2, "top"}, {1, "mid2"}}));
    std::vector<std::string> raised;
    for (int i = 0; i < 5; ++i) {
        // The first call passes no time so that tick 0 is examined by itself; each later call
        // reaches exactly one new tick.
        bounce.advance(i == 0 ? 0 : 1);
        raised.insert(raised.end(), bounce.events.begin(), bounce.events.end());
    }
    EXPECT_EQ(raised, (std::vector<std::string>{"mid", "mid2", "top", "mid", "mid2"}));
}

TEST(SpriteAnimator, SpeedHoldsOrWalksBackWithoutEvents) {
    SpriteAnimator animator = playing(SpriteClip("a", {0, 1, 2, 3}, 10, SpriteLoopMode::loop, {{1, "e"}, {0, "z"}}));
    animator.advance(0.15f);
    // Ticks 0 and 1 are both new, and their events come in the order of the ticks, not in the
    // order of the clip's list.
    EXPECT_EQ(animator.events, (std::vector<std::string>{"z", "e"}));
    animator.speed = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(animator.advance(1), 1);
        EXPECT_TRUE(animator.events.empty());
    }
    animator.speed = -1;
    // Back from 0.15 s to about 0.05 s, which is tick 0. The next call goes below zero, where the
    // tick stays clamped at 0 while the time itself is kept negative.
    EXPECT_EQ(animator.advance(0.1f), 0);
    EXPECT_EQ(animator.advance(0.1f), 0);
    EXPECT_LT(animator.time, 0);
    EXPECT_TRUE(animator.events.empty());
    // A step that is not finite leaves time alone.
    animator.speed = 1;
    const float before = animator.time;
    animator.advance(std::numeric_limits<float>::infinity());
    animator.advance(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(animator.time, before);
    // Paused: time stands still, events of ticks not reached still come.
    animator.isPlaying = false;
    // The time is at tick 2 but only tick 0 has been examined, so ticks 1 and 2 are still due and
    // step 1 raises "e". The 5 s passed in are ignored.
    animator.time = 0.25f;
    animator.lastTick = 0;
    EXPECT_EQ(animator.advance(5), 2);
    EXPECT_EQ(animator.events, std::vector<std::string>{"e"});
    EXPECT_EQ(animator.time, 0.25f);

    // Without frames advance returns early, before the time is moved.
    SpriteAnimator empty = playing(SpriteClip("none", {}, 10));
    EXPECT_EQ(empty.advance(1), std::nullopt);
    EXPECT_EQ(empty.time, 0);
}

TEST(SpriteAnimator, JSONFormsAreLenientForTheAnimatorAndStrictForClips) {
    // Missing keys take the defaults of a default-constructed animator, so an empty object is
    // valid.
    const SpriteAnimator bare = AssetJSON::decodeFile<SpriteAnimator>("{}");
    EXPECT_EQ(bare, SpriteAnimator());
    EXPECT_TRUE(bare.isPlaying);
    EXPECT_EQ(bare.speed, 1);

    const std::string clip = R"({"name": "walk", "frames": [4, 5, 6], "fps": 10, "mode": "loop",
                                 "events": [{"step": 2, "name": "foot"}]})";
    SpriteAnimator loaded = AssetJSON::decodeFile<SpriteAnimator>(R"({"clips": [)" + clip + R"(], "time": 0.25})");
    EXPECT_EQ(loaded.current, "walk");
    // Loading sets lastTick one below the tick of the stored time: 0.25 s is tick 2, so it becomes
    // 1. The event at step 2 is therefore raised by the first advance, while those of earlier
    // ticks are not replayed.
    EXPECT_EQ(loaded.lastTick, 1);
    EXPECT_EQ(loaded.advance(0), 6);
    EXPECT_EQ(loaded.events, std::vector<std::string>{"foot"});

    // The second clip has no frames and a rate of 0, so the round trip also covers a current clip
    // that stays at tick 0.
    SpriteAnimator full({SpriteClip("a", {1}, 2, SpriteLoopMode::pingPong, {{0, "x"}}),
                         SpriteClip("b", {}, 0, SpriteLoopMode::once)},
                        "b", -0.5f, false);
    full.time = 1.5f;
    const std::string text = AssetJSON::encode(full);
    EXPECT_EQ(AssetJSON::decodeFile<SpriteAnimator>(text), full);
    // An absent current clip is left out of the text rather than written as null.
    EXPECT_EQ(AssetJSON::encode(SpriteAnimator()).find("current"), std::string::npos);
    // With no clip of that name there is no rate to compute a tick from, so lastTick stays at -1.
    EXPECT_EQ(AssetJSON::decodeFile<SpriteAnimator>(R"({"current": "ghost"})").lastTick, -1);

    // In order: no events, no mode, no name, a fractional frame, a rate given as text, an unknown
    // mode, an event without a name, one without a step, and rates spelled as text for values that
    // are not finite. Unlike the animator, a clip has no defaults for missing keys.
    for (std::string bad : {
             R"({"name": "w", "frames": [1], "fps": 1, "mode": "loop"})",
             R"({"name": "w", "frames": [1], "fps": 1, "events": []})",
             R"({"frames": [1], "fps": 1, "mode": "loop", "events": []})",
             R"({"name": "w", "frames": [1.5], "fps": 1, "mode": "loop", "events": []})",
             R"({"name": "w", "frames": [1], "fps": "1", "mode": "loop", "events": []})",
             R"({"name": "w", "frames": [1], "fps": 1, "mode": "bounce", "events": []})",
             R"({"name": "w", "frames": [1], "fps": 1, "mode": "loop", "events": [{"step": 0}]})",
             R"({"name": "w", "frames": [1], "fps": 1, "mode": "loop", "events": [{"name": "x"}]})",
             R"({"name": "w", "frames": [1], "fps": "nan", "mode": "loop", "events": []})",
             R"({"name": "w", "frames": [1], "fps": "inf", "mode": "loop", "events": []})",
         })
        EXPECT_THROW(AssetJSON::decodeFile<SpriteAnimator>(R"({"clips": [)" + bad + "]}"), DecodingError) << bad;
    // Leniency covers missing keys only: a key that is present must have the right type and a
    // finite value.
    for (const char* bad : {R"({"time": "nan"})", R"({"speed": "-inf"})", R"({"isPlaying": 1})", R"({"clips": 3})"})
        EXPECT_THROW(AssetJSON::decodeFile<SpriteAnimator>(bad), DecodingError) << bad;
    // A huge but finite rate reads, and holds its first step.
    SpriteAnimator huge = AssetJSON::decodeFile<SpriteAnimator>(
        R"({"clips": [{"name": "w", "frames": [1, 2], "fps": 1e30, "mode": "loop", "events": []}], "time": 1e30})");
    EXPECT_EQ(huge.advance(1), 1);
}

TEST(SpriteAnimationSystem, AdvancesAnimatorsWithSpritesAndReportsAfterTheWalk) {
    World world;
    const SpriteClip clip("walk", {7, 8}, 10, SpriteLoopMode::loop, {{0, "step"}});
    Entity drawn = world.spawn();
    world.add(Sprite(SpriteAtlasHandle("hero")), drawn);
    world.add(SpriteAnimator({clip}), drawn);
    Entity second = world.spawn();
    world.add(Sprite(SpriteAtlasHandle("hero")), second);
    world.add(SpriteAnimator({clip}), second);
    Entity bare = world.spawn();
    // This entity has an animator but no Sprite, so the system must skip it and leave its time and
    // lastTick untouched.
    world.add(SpriteAnimator({clip}), bare);

    std::vector<std::pair<Entity, std::string>> heard;
    addSpriteAnimationSystem(world, "sprites", [&](Entity entity, const std::string& name) {
        heard.emplace_back(entity, name);
        // Safe here: the walk is over.
        world.despawn(entity);
    });
    world.update(0.15);
    // 0.15 s reaches tick 1, so ticks 0 and 1 are examined and "step" is raised once per drawn
    // entity. The second report still arrives after the first entity was despawned.
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_FALSE(world.isAlive(drawn) || world.isAlive(second));
    EXPECT_EQ(world.get<SpriteAnimator>(bare)->time, 0);
    EXPECT_EQ(world.get<SpriteAnimator>(bare)->lastTick, -1);

    // Without a callback the names wait in the component until its next advance.
    World quiet;
    Entity e = quiet.spawn();
    quiet.add(Sprite(SpriteAtlasHandle("hero")), e);
    quiet.add(SpriteAnimator({clip}), e);
    SpriteAnimator::update(quiet, 0.1f);
    EXPECT_EQ(quiet.get<Sprite>(e)->frame, 8);
    EXPECT_EQ(quiet.get<SpriteAnimator>(e)->events, std::vector<std::string>{"step"});
    SpriteAnimator::update(quiet, 0.1f);
    // 0.2 s is tick 2, which wraps to step 0: the first frame again, and its event a second time.
    EXPECT_EQ(quiet.get<Sprite>(e)->frame, 7);
    EXPECT_EQ(quiet.get<SpriteAnimator>(e)->events, std::vector<std::string>{"step"});
    SpriteAnimator::update(quiet, 0.01f);
    // 0.21 s is still tick 2. An advance replaces the event list even when it finds none, so a
    // reader must take the names before the next update.
    EXPECT_TRUE(quiet.get<SpriteAnimator>(e)->events.empty());
}

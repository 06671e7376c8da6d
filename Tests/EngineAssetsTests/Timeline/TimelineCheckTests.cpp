/*
 * Runs one deliberately faulty timeline through TimelineCheck::problems and compares the whole
 * list of sentences, so wording and order are both fixed. Sentences about the timeline come first,
 * then those of each track in order, key by key. An optional predicate decides whether a named
 * asset exists; the second half shows what is left when it is not given.
 */
#include "EngineAssets/Timeline/TimelineCheck.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace timeline_check_test {

// Only the time is set, so a sentence about any other field comes from what the test changed or
// left unset.
TimelineKey checkedKey(float time) {
    TimelineKey key;
    key.time = time;
    return key;
}

} // namespace timeline_check_test

using namespace timeline_check_test;

TEST(TimelineCheck, OneFaultyTimelineGivesItsSentencesInOrder) {
    // The limits themselves are refused: 179 and 1 are both reported, while 178 passes.
    TimelineKey wideFov = checkedKey(1.5f), narrowFov = checkedKey(2), pathOnly = checkedKey(3), fineFov = checkedKey(4);
    wideFov.fov = 179;
    narrowFov.fov = 1;
    // Even an empty path counts as set, and it needs a position on the same key.
    pathOnly.path = std::vector<vec3>{};
    fineFov.fov = 178;
    TimelineKey late = checkedKey(10.001f), edge = checkedKey(10.0004f);
    late.name = "late";
    edge.name = "edge";
    // An unset clip and an empty one give the same sentence, and neither reaches the predicate.
    TimelineKey noClip = checkedKey(0), emptyClip = checkedKey(0), missingSound = checkedKey(0);
    emptyClip.clip = "";
    missingSound.clip = "Audio/gone.wav";
    TimelineKey effect = checkedKey(0), loud = checkedKey(0), talk = checkedKey(0), lostTalk = checkedKey(0);
    effect.effect = "Effects/spark.prefab";
    loud.amount = 1.5f;
    lostTalk.dialogue = "Dialogue/gone.dialogue";
    // NaN fails every range comparison, so it has a sentence of its own instead of the one for
    // 0...1.
    TimelineKey nanAmount = checkedKey(0);
    nanAmount.amount = std::numeric_limits<float>::quiet_NaN();

    // With a duration of 0 each key later than 0 is past the end. The unknown kind "wobble" yields
    // one sentence and its keys are not checked, so the time of -5 goes unmentioned.
    const Timeline timeline(
        0, false, true, false,
        {TimelineTrack("a", TimelineTrackKind::camera, "", "", false, {wideFov, narrowFov, pathOnly, fineFov}),
         TimelineTrack("a", std::string("wobble"), "", "", false, {checkedKey(-5)}),
         TimelineTrack("empty", TimelineTrackKind::event, "", "", true, {}),
         TimelineTrack("events", TimelineTrackKind::event, "", "", false, {edge, checkedKey(1)}),
         TimelineTrack("anim", TimelineTrackKind::animation, "", "", false, {noClip}),
         TimelineTrack("sfx", TimelineTrackKind::audio, "", "", true, {emptyClip, missingSound}),
         TimelineTrack("fx", TimelineTrackKind::particles, "", "", false, {checkedKey(0), effect}),
         TimelineTrack("fade", TimelineTrackKind::fade, "", "", false, {loud, nanAmount}),
         TimelineTrack("talk", TimelineTrackKind::dialogue, "", "", false, {talk, lostTalk})});
    std::vector<std::string> asked;
    // Answers false for each name, so every lookup becomes a sentence, and records the names to
    // show what was asked and in which order.
    auto exists = [&](const std::string& name) {
        asked.push_back(name);
        return false;
    };
    std::vector<std::string> expected = {
        "duration must be above 0",
        "some tracks share an id",
        "track 'a' key 0 (1.5 s) is after the end (0 s)",
        "track 'a' key 0 (1.5 s): fov 179.0 is outside 1...179 degrees",
        "track 'a' key 1 (2 s) is after the end (0 s)",
        "track 'a' key 1 (2 s): fov 1.0 is outside 1...179 degrees",
        "track 'a' key 2 (3 s) is after the end (0 s)",
        "track 'a' key 2 (3 s): a path needs a position to start from",
        "track 'a' key 3 (4 s) is after the end (0 s)",
        "track 'a': unknown kind 'wobble' (known: camera, transform, animation, audio, particles, fade, event, "
        "dialogue); it is skipped",
        "track 'empty' has no keys",
        "track 'events' key 0 (10.0004 s) is after the end (0 s)",
        "track 'events' key 1 (1 s) is after the end (0 s)",
        "track 'events' key 1 (1 s) is out of time order",
        "track 'events' key 1 (1 s) has no name",
        "track 'anim' key 0 (0 s) has no clip",
        "track 'sfx' key 0 (0 s) has no clip",
        "track 'sfx' key 1 (0 s): no sound 'Audio/gone.wav'",
        "track 'fx' key 0 (0 s) has no effect",
        "track 'fx' key 1 (0 s): no effect 'Effects/spark.prefab'",
        "track 'fade' key 0 (0 s): amount 1.5 is outside 0...1",
        "track 'fade' key 1 (0 s): amount nan is not finite and is left out",
        "track 'talk' key 1 (0 s): no dialogue 'Dialogue/gone.dialogue'",
    };
    EXPECT_EQ(TimelineCheck::problems(timeline, exists), expected);
    // Three lookups are enough: the dialogue key without a name is neither looked up nor reported.
    EXPECT_EQ(asked, (std::vector<std::string>{"Audio/gone.wav", "Effects/spark.prefab", "Dialogue/gone.dialogue"}));

    // Without a predicate nothing is looked up, and the end has a small tolerance.
    Timeline ten(10, false, true, false,
                 {TimelineTrack("events", TimelineTrackKind::event, "", "", false, {edge, late})});
    // 10.0004 s passes against an end of 10 s and 10.001 s does not, so the tolerance lies between
    // those two overshoots.
    EXPECT_EQ(TimelineCheck::problems(ten), std::vector<std::string>{"track 'events' key 1 (10.001 s) is after the end (10 s)"});
    Timeline sounds = timeline;
    sounds.duration = 10;
    // Track 5 is "sfx". Its missing sound file drops out without a predicate, while the empty clip
    // is still found.
    sounds.tracks = {timeline.tracks[5]};
    EXPECT_EQ(TimelineCheck::problems(sounds), std::vector<std::string>{"track 'sfx' key 0 (0 s) has no clip"});
}

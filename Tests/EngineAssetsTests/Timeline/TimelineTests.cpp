/*
 * Checks the timeline model from its file text to playing: reading and writing without loss,
 * clamping and sorting, which keys fire in a time step, and how values between keys are sampled.
 * Small builders make keys and tracks, and most tests then run a table of inputs against exact
 * results. Sampling and firing work on tracks as given, including unsorted ones, while
 * normalized() returns a cleaned copy and leaves its source alone. The fixture test depends on a
 * file under the fixtures folder.
 */
#include "EngineAssets/Timeline/Timeline.h"
#include "EngineCore/Coding.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

using namespace quarn;

namespace timeline_test {

TimelineKey keyAt(float time) {
    TimelineKey key;
    key.time = time;
    return key;
}

// cut is assigned only when asked for, so other keys keep what a default key holds and compare
// equal to it.
TimelineKey positionKey(float time, vec3 position, bool cut = false) {
    TimelineKey key = keyAt(time);
    key.position = position;
    if (cut) key.cut = true;
    return key;
}

TimelineTrack trackOf(std::string id, TimelineTrackKind kind, std::vector<TimelineKey> keys, bool muted = false) {
    return TimelineTrack(std::move(id), kind, "", "", muted, std::move(keys));
}

// Binary mode keeps line endings as they are, which the byte comparison needs. A file that can't
// be opened gives an empty string and no error, so the caller has to check for that.
std::string timelineFixture(const std::string& name) {
    std::ifstream in(std::string(QUARN_FIXTURES_DIR) + "/Timeline/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Samples the position member alone; order tells the lookup whether it may count on keys sorted by
// time.
std::optional<vec3> positionAt(const TimelineTrack& track, float t, TimelineKeyOrder order) {
    return track.vec3At(&TimelineKey::position, t, order);
}

} // namespace timeline_test

using namespace timeline_test;

TEST(TimelineModel, KindsReadExactlyAndCarryTheirTables) {
    std::vector<std::string> names;
    // Each kind must survive the trip to its name and back, and the list below also fixes the
    // order of the cases.
    for (TimelineTrackKind kind : EnumText<TimelineTrackKind>::allCases) {
        names.emplace_back(EnumText<TimelineTrackKind>::name(kind));
        EXPECT_EQ(EnumText<TimelineTrackKind>::fromName(names.back()), kind);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"camera", "transform", "animation", "audio", "particles", "fade",
                                               "event", "dialogue"}));
    // Names match exactly: neither case nor surrounding spaces are forgiven.
    for (const char* text : {"Camera", " camera", "", "fade "})
        EXPECT_EQ(EnumText<TimelineTrackKind>::fromName(text), std::nullopt) << text;
    EXPECT_EQ(title(TimelineTrackKind::fade), "Screen Fade");
    EXPECT_TRUE(isContinuous(TimelineTrackKind::transform));
    EXPECT_FALSE(isContinuous(TimelineTrackKind::dialogue));
    auto fields = keyFields(TimelineTrackKind::event);
    // The fields are copied into a vector because the returned range has no comparison with one
    // that the test relies on.
    EXPECT_EQ(std::vector<std::string_view>(fields.begin(), fields.end()),
              (std::vector<std::string_view>{"name", "value"}));
    EXPECT_EQ(keyFields(TimelineTrackKind::audio).back(), "position");

    const TimelineTrack fade("f", TimelineTrackKind::fade, "", "", false, {});
    EXPECT_EQ(fade.kind, "fade");
    EXPECT_EQ(fade.displayName(), "f");
    // A track can be built from a kind's text, so a kind the engine doesn't know keeps its name
    // and merely has no trackKind().
    const TimelineTrack odd("o", std::string("wobble"), "Wobbly", "", false, {});
    EXPECT_EQ(odd.kind, "wobble");
    EXPECT_EQ(odd.trackKind(), std::nullopt);
    EXPECT_EQ(odd.displayName(), "Wobbly");
    EXPECT_EQ(keyAt(2), keyAt(2));
    TimelineKey nan = keyAt(std::numeric_limits<float>::quiet_NaN());
    // NaN is unequal to itself, so a key holding one never equals its own copy. Tests with NaN
    // keys therefore compare single fields or indices.
    EXPECT_FALSE(nan == nan);
}

TEST(TimelineFile, FixtureRoundTripsByteForByteWithAnUnknownKind) {
    const std::string bytes = timelineFixture("cutscene.timeline");
    // An empty text here means the fixture wasn't found, and the rest would only give confusing
    // failures.
    ASSERT_FALSE(bytes.empty());
    const Timeline timeline = Timeline::decodeFile(bytes);
    // Writing must restore every byte, including the track whose kind is unknown.
    EXPECT_EQ(timeline.fileData(), bytes);
    ASSERT_EQ(timeline.tracks.size(), 5u);
    EXPECT_EQ(timeline.tracks[4].kind, "wobble");
    EXPECT_EQ(timeline.tracks[4].keys.size(), 2u);
    EXPECT_EQ(timeline.tracks[0].keys[1].easing, Easing::sineInOut);
    // An empty path is a value of its own and must not turn into an absent one, or the bytes above
    // would differ.
    EXPECT_EQ(timeline.tracks[0].keys[0].path, std::vector<vec3>{});
    EXPECT_EQ(timeline.tracks[3].keys[0].cut, false);
}

TEST(TimelineFile, MissingKeysTakeDefaultsAndWritingOmitsOnlyWhatItShould) {
    const Timeline empty = Timeline::decodeFile("{}");
    // The defaults are a duration of 10, no loop, skippable, no held fade and no tracks.
    EXPECT_EQ(empty, Timeline(10, false, true, false, {}));
    EXPECT_EQ(empty.fileData(), "{\n  \"duration\" : 10,\n  \"loop\" : false,\n  \"skippable\" : true,\n"
                                "  \"tracks\" : []\n}\n");

    // A null counts as a missing key, as for loop and time here, and keys such as format and
    // version are ignored. A track without an id takes the name of its kind, and one without a
    // kind is an event track, so {} becomes an event track with the id "event".
    const Timeline read = Timeline::decodeFile(
        R"({"format": "quarn.timeline", "version": 3, "holdFade": false, "loop": null,
            "tracks": [{"kind": "camera"}, {}, {"keys": [{"cut": false}, {"time": null}]}]})");
    ASSERT_EQ(read.tracks.size(), 3u);
    EXPECT_EQ(read.tracks[0], TimelineTrack("camera", TimelineTrackKind::camera, "", "", false, {}));
    EXPECT_EQ(read.tracks[1], TimelineTrack("event", TimelineTrackKind::event, "", "", false, {}));
    TimelineKey cutFalse;
    cutFalse.cut = false;
    EXPECT_EQ(read.tracks[2].keys, (std::vector<TimelineKey>{cutFalse, TimelineKey()}));
    const std::string written = read.fileData();
    // The search runs over the whole text, so none of these words may turn up in an id or value of
    // the input above.
    for (const char* absent : {"format", "version", "holdFade", "name", "target", "muted"})
        EXPECT_EQ(written.find(absent), std::string::npos) << absent;
    // An explicit false for cut is written out, unlike holdFade and muted, which are left out when
    // false.
    EXPECT_NE(written.find("\"cut\" : false"), std::string::npos);
    EXPECT_EQ(Timeline::decodeFile(written), read);
}

TEST(TimelineFile, WrongTypesFailTheWholeFile) {
    // A single wrong value deep in one key refuses the file instead of dropping the key or track.
    // Vectors need exactly three numbers, an unknown easing isn't replaced by a default, and 1
    // doesn't pass for true.
    for (const char* bad : {
             R"({"duration": "long"})",
             R"({"tracks": [{"keys": [{"position": [1, 2]}]}]})",
             R"({"tracks": [{"keys": [{"color": [1, 2, 3, 4]}]}]})",
             R"({"tracks": [{"keys": [{"easing": "wobbly"}]}]})",
             R"({"tracks": [{"keys": [{"path": [[1, 2, 3], [4]]}]}]})",
             R"({"tracks": [{"muted": 1}]})",
             "[]",
         })
        EXPECT_THROW(Timeline::decodeFile(bad), std::exception) << bad;
}

TEST(TimelineOperations, StarterLookupAndUniqueIDs) {
    // Durations below 0.1 are raised to 0.1: 0 and -3 both give 0.1, while 12 stays.
    for (auto [given, expected] : std::vector<std::pair<float, float>>{{0, 0.1f}, {-3, 0.1f}, {0.1f, 0.1f}, {12, 12}}) {
        const Timeline starter = Timeline::starter(given);
        EXPECT_EQ(starter.duration, expected);
        ASSERT_EQ(starter.tracks.size(), 1u);
        EXPECT_EQ(starter.tracks[0].name, "Camera");
        // The second key sits at the end of the timeline, so it has to follow the raised duration
        // and not the given one.
        EXPECT_EQ(starter.tracks[0].keys[1].time, expected);
        EXPECT_EQ(starter.tracks[0].keys[1].position, vec3(4, 2.5f, 6));
    }
    // NaN passes through the lower bound here, whereas normalized() turns it into 10.
    EXPECT_TRUE(std::isnan(Timeline::starter(std::numeric_limits<float>::quiet_NaN()).duration));

    Timeline timeline;
    EXPECT_EQ(timeline.uniqueTrackID(""), "track");
    // Ids may repeat within a timeline, so lookups must settle on one of the two "camera" tracks.
    timeline.tracks = {trackOf("camera", TimelineTrackKind::camera, {}), trackOf("camera 2", TimelineTrackKind::camera, {}),
                       trackOf("camera", TimelineTrackKind::event, {})};
    // "camera" and "camera 2" are both taken, so counting goes on to 3. A free id such as "fx"
    // comes back unchanged, and an empty one becomes "track".
    EXPECT_EQ(timeline.uniqueTrackID("camera"), "camera 3");
    EXPECT_EQ(timeline.uniqueTrackID("fx"), "fx");
    // The first track with the id wins, and case matters.
    EXPECT_EQ(timeline.trackIndex("camera"), 0u);
    EXPECT_EQ(timeline.trackIndex("Camera"), std::nullopt);
    EXPECT_EQ(timeline.track("camera")->kind, "camera");
}

TEST(TimelineOperations, NormalizedClampsSortsStablyAndBoundsTheDuration) {
    // Two keys at the same time, told apart by name, show that sorting keeps their order.
    TimelineKey first = keyAt(1), second = keyAt(1);
    first.name = "first";
    second.name = "second";
    // The times 2, -1, 1, NaN, 1 become 2, 0, 1, 0, 1 and sort to 0, 0, 1, 1, 2. The duration of 0
    // is raised to 0.1, and the flags are the opposite of the defaults so that a lost one shows.
    Timeline timeline(0, true, false, true,
                      {trackOf("e", TimelineTrackKind::event,
                               {keyAt(2), keyAt(-1), first, keyAt(std::numeric_limits<float>::quiet_NaN()), second})});
    const Timeline normal = timeline.normalized();
    std::vector<float> times;
    for (const TimelineKey& key : normal.tracks[0].keys) times.push_back(key.time);
    EXPECT_EQ(times, (std::vector<float>{0, 0, 1, 1, 2}));
    EXPECT_EQ(normal.tracks[0].keys[2].name, "first");
    EXPECT_EQ(normal.tracks[0].keys[3].name, "second");
    EXPECT_EQ(normal.duration, 0.1f);
    EXPECT_TRUE(normal.loop && !normal.skippable && normal.holdFade);
    // A duration that isn't finite becomes 10, not the lower bound of 0.1.
    for (auto [given, expected] : std::vector<std::pair<float, float>>{
             {std::numeric_limits<float>::infinity(), 10}, {std::numeric_limits<float>::quiet_NaN(), 10}, {5, 5}}) {
        timeline.duration = given;
        EXPECT_EQ(timeline.normalized().duration, expected);
    }
}

// The audio track's keys are stored in falling time order, so results must be ordered by time and
// not by position. The camera track, the muted one and the unknown kind hold keys at 1 that must
// not fire, and neither may the NaN key.
TEST(TimelineOperations, FiredKeysAreHalfOpenAndOrderedByTimeTrackAndKey) {
    TimelineKey nan = keyAt(std::numeric_limits<float>::quiet_NaN());
    const Timeline timeline(10, false, true, false,
                            {trackOf("a", TimelineTrackKind::audio, {keyAt(2), keyAt(1), keyAt(0)}),
                             trackOf("cam", TimelineTrackKind::camera, {keyAt(0), keyAt(1)}),
                             trackOf("muted", TimelineTrackKind::event, {keyAt(1)}, true),
                             TimelineTrack("w", std::string("wobble"), "", "", false, {keyAt(1)}),
                             trackOf("e", TimelineTrackKind::event, {keyAt(1), keyAt(-1), nan, keyAt(1)})});
    struct Case {
        std::optional<float> from;
        float to;
        // Each reference is a track index followed by the key's index as stored in that track.
        std::vector<TimelineKeyRef> expected;
    };
    // A key fires when from < time <= to, so stepping from 0 to 1 and then from 1 to 2 fires the
    // keys at 1 once. Without a from there is no lower bound, which lets keys at 0 and even -1
    // fire on the first step. Keys at the same time go by track and then by key, as {0, 1}, {4,
    // 0}, {4, 3} at time 1.
    for (const Case& c : std::vector<Case>{
             {std::nullopt, 0, {{4, 1}, {0, 2}}},
             {1, 2, {{0, 0}}},
             {0, 1, {{0, 1}, {4, 0}, {4, 3}}},
             {std::nullopt, 10, {{4, 1}, {0, 2}, {0, 1}, {4, 0}, {4, 3}, {0, 0}}},
             {2, 2, {}},
         }) {
        // -99 only stands for an absent from in the failure text.
        EXPECT_EQ(timeline.firedKeys(c.from, c.to), c.expected) << c.from.value_or(-99) << " " << c.to;
    }
}

TEST(TimelineOperations, SamplingHoldsInterpolatesAndCuts) {
    // The middle key has no position, so sampling has to look past it and blend the keys at 0 and
    // 2.
    const TimelineTrack plain = trackOf("t", TimelineTrackKind::transform,
                                        {positionKey(0, vec3(0, 0, 0)), keyAt(1), positionKey(2, vec3(2, 0, 0))});
    // A cut key takes effect at its own time; until then the key before it holds, so 1.99 still
    // gives 0.
    const TimelineTrack cut = trackOf("t", TimelineTrackKind::transform,
                                      {positionKey(0, vec3(0, 0, 0)), positionKey(2, vec3(2, 0, 0), true)});
    TimelineKey eased = positionKey(2, vec3(2, 0, 0));
    // The easing belongs to the key being approached. Halfway, quadIn gives 0.5 * 0.5 = 0.25, and
    // 0.25 of the way from 0 to 2 is 0.5.
    eased.easing = Easing::quadIn;
    const TimelineTrack easedTrack = trackOf("t", TimelineTrackKind::transform, {positionKey(0, vec3(0, 0, 0)), eased});
    // Same time twice: never interpolated into each other.
    const TimelineTrack twins =
        trackOf("t", TimelineTrackKind::transform,
                {positionKey(1, vec3(1, 0, 0)), positionKey(1, vec3(5, 0, 0)), positionKey(3, vec3(9, 0, 0)),
                 positionKey(3, vec3(7, 0, 0)), positionKey(4, vec3(0, 0, 0))});
    struct Case {
        // Points at the local tracks above, which outlive the table.
        const TimelineTrack* track;
        float t;
        vec3 expected;
    };
    // In twins, time 1 gives the first key of the track, 1. At 1.5 the blend starts from the later
    // twin: a quarter of the way from 5 to 9 is 6. Time 3 gives the later twin, 7, and 3.5 is
    // halfway from 7 to 0.
    for (const Case& c : std::vector<Case>{
             {&plain, -1, vec3(0, 0, 0)},   {&plain, 1, vec3(1, 0, 0)},      {&plain, 2, vec3(2, 0, 0)},
             {&plain, 5, vec3(2, 0, 0)},    {&cut, 1.99f, vec3(0, 0, 0)},    {&cut, 2, vec3(2, 0, 0)},
             {&easedTrack, 1, vec3(0.5f, 0, 0)},
             {&twins, 1, vec3(1, 0, 0)},    {&twins, 1.5f, vec3(6, 0, 0)},   {&twins, 3, vec3(7, 0, 0)},
             {&twins, 3.5f, vec3(3.5f, 0, 0)},
         }) {
        // The tracks in the table are all sorted by time, so both lookups must agree to the last
        // bit.
        for (TimelineKeyOrder order : {TimelineKeyOrder::any, TimelineKeyOrder::ascending})
            EXPECT_EQ(positionAt(*c.track, c.t, order), c.expected) << c.t << " ascending " << int(order);
    }
    // The span names the keys on either side among those the predicate accepts, with indices into
    // the full track, and how far t lies between them: (1 - 0) / (2 - 0) = 0.5.
    EXPECT_EQ(plain.span(1, [](const TimelineKey& k) { return k.position.has_value(); }),
              (TimelineSpan{0, 2, 0.5f}));
    // With a single matching key both ends are that key and the fraction is 0.
    EXPECT_EQ(plain.span(1, [](const TimelineKey& k) { return k.time == 1; }), (TimelineSpan{1, 1, 0}));
    // A field that no key sets gives no value instead of 0.
    EXPECT_EQ(plain.floatAt(&TimelineKey::fov, 1), std::nullopt);
    // The last argument is a tolerance in time: 1.05 lies within 0.05 of the key at 1, while 1.2
    // is 0.2 away from the closest one.
    EXPECT_EQ(plain.keyIndex(1.05f, 0.05f), 1u);
    EXPECT_EQ(plain.keyIndex(1.2f, 0.05f), std::nullopt);
}

TEST(TimelineOperations, RotationsAndFades) {
    const TimelineTrack none = trackOf("t", TimelineTrackKind::transform, {keyAt(0)});
    EXPECT_EQ(none.rotation(0), std::nullopt);
    TimelineKey turned = keyAt(1);
    turned.rotation = vec3(0, 90, 0);
    // The key at 0 has no rotation, so the turned key alone decides the result before, at and
    // after its time.
    const TimelineTrack single = trackOf("t", TimelineTrackKind::transform, {keyAt(0), turned});
    for (float t : {-1.0f, 1.0f, 7.0f}) EXPECT_EQ(single.rotation(t), Quat::fromEulerDegrees(vec3(0, 90, 0)));
    TimelineKey start = keyAt(0);
    start.rotation = vec3(0, 0, 0);
    const TimelineTrack pair = trackOf("t", TimelineTrackKind::transform, {start, turned});
    const Quat half = *pair.rotation(0.5f);
    // Compared with a tolerance because the angle goes through a quaternion and back in floating
    // point.
    EXPECT_NEAR(half.eulerDegrees().y, 45, 1e-3);

    TimelineKey bright = keyAt(0);
    // An amount above 1 is capped at 1.
    bright.amount = 1.5f;
    EXPECT_EQ(trackOf("f", TimelineTrackKind::fade, {bright}).fade(3)->amount, 1);
    // One key has a color and no amount, the other an amount and no color. The missing amount
    // counts as 0, so halfway to 1 gives 0.5, while the missing color doesn't count as black and
    // red holds throughout.
    TimelineKey red = keyAt(0);
    red.color = vec3(1, 0, 0);
    TimelineKey full = keyAt(2);
    full.amount = 1;
    const TimelineTrack fading = trackOf("f", TimelineTrackKind::fade, {red, full});
    EXPECT_EQ(fading.fade(1), (TimelineFade{vec3(1, 0, 0), 0.5f}));
    EXPECT_EQ(fading.fade(1, TimelineKeyOrder::ascending), (TimelineFade{vec3(1, 0, 0), 0.5f}));
    // A key with neither color nor amount gives no fade at all.
    EXPECT_EQ(trackOf("f", TimelineTrackKind::fade, {keyAt(0)}).fade(0), std::nullopt);
}

TEST(TimelineOperations, Summaries) {
    TimelineKey fade;
    fade.amount = 0.25f;
    TimelineKey talk;
    talk.wait = true;
    TimelineKey line;
    line.dialogue = "Dialogue/Intro.dialogue";
    line.node = "greet";
    TimelineKey sound;
    sound.clip = "Audio/door.wav";
    TimelineKey path;
    // An empty path still makes the key read as "path".
    path.path = std::vector<vec3>{};
    struct Case {
        TimelineKey key;
        // The kind decides which fields are shown, and an empty kind stands for a track of unknown
        // kind.
        std::optional<TimelineTrackKind> kind;
        std::string expected;
    };
    // A dialogue is shown by its file name without extension, followed by a middle dot and the
    // node, but a sound keeps its extension. A dialogue key with no file reads "talk", and waiting
    // adds "(waits)". Without a kind the text is empty even though the key has an amount.
    for (const Case& c : std::vector<Case>{
             {fade, TimelineTrackKind::fade, "25%"},
             {TimelineKey(), TimelineTrackKind::fade, "0%"},
             {TimelineKey(), TimelineTrackKind::event, "(unnamed)"},
             {talk, TimelineTrackKind::dialogue, "talk (waits)"},
             {line, TimelineTrackKind::dialogue, "Intro \u00B7 greet"},
             {sound, TimelineTrackKind::audio, "door.wav"},
             {TimelineKey(), TimelineTrackKind::audio, "(no sound)"},
             {TimelineKey(), TimelineTrackKind::animation, "(no clip)"},
             {path, TimelineTrackKind::camera, "path"},
             {fade, std::nullopt, ""},
         }) {
        EXPECT_EQ(c.key.summary(c.kind), c.expected);
    }
}

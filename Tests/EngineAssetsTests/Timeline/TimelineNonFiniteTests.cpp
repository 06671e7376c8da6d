/*
 * Puts NaN and both infinities into the numbers of a timeline and checks two things for each: the
 * exact warning the importer gives, and what normalized() leaves for playing. One test loops over
 * a table that pairs each listed optional key field with a way to write it, look for it and quote
 * it. The other takes key times, path points and the timeline's duration, which are replaced by a
 * fixed value or cost the whole path. Warnings are gathered by writing the timeline to file text
 * and importing that, so the bad numbers pass through the file format on the way.
 */
#include "EngineAssets/Timeline/TimelineImporter.h"
#include "EngineCore/Text/FloatText.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace quarn;

namespace timeline_non_finite_test {

// One optional value of a key, reached through closures so that float and vec3 members fit in the
// same table.
struct KeyNumber {
    const char* field;
    // Sets the value with the bad number in it; for a vec3 only the first lane is bad.
    std::function<void(TimelineKey&, float)> write;
    std::function<bool(const TimelineKey&)> present;
    /// How the check quotes the value with `bad` in it.
    std::function<std::string(const std::string&)> quoted;
};

std::string single(const std::string& bad) { return bad; }
// Has to agree with the vec3(bad, 0, 0) that the vector rows write, because the warning quotes all
// three lanes and not just the bad one.
std::string firstLane(const std::string& bad) { return "[" + bad + ", 0.0, 0.0]"; }

std::vector<KeyNumber> keyNumbers() {
    // The member pointer is captured by value, so the closures stay valid after keyNumbers()
    // returns.
    auto vector = [](const char* field, std::optional<vec3> TimelineKey::*member) {
        return KeyNumber{field, [member](TimelineKey& k, float bad) { k.*member = vec3(bad, 0, 0); },
                         [member](const TimelineKey& k) { return (k.*member).has_value(); }, firstLane};
    };
    auto number = [](const char* field, std::optional<float> TimelineKey::*member) {
        return KeyNumber{field, [member](TimelineKey& k, float bad) { k.*member = bad; },
                         [member](const TimelineKey& k) { return (k.*member).has_value(); }, single};
    };
    // The names are compared with the warning text letter by letter. A field missing from this
    // list isn't tested.
    return {
        vector("position", &TimelineKey::position),
        vector("rotation", &TimelineKey::rotation),
        vector("scale", &TimelineKey::scale),
        vector("lookAt", &TimelineKey::lookAt),
        vector("color", &TimelineKey::color),
        number("fov", &TimelineKey::fov),
        number("blend", &TimelineKey::blend),
        number("speed", &TimelineKey::speed),
        number("volume", &TimelineKey::volume),
        number("pitch", &TimelineKey::pitch),
        number("duration", &TimelineKey::duration),
        number("amount", &TimelineKey::amount),
    };
}

const float badNumbers[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};

/// The warnings of importing the timeline's file text.
std::vector<std::string> importWarnings(const Timeline& timeline) {
    ImportContext context;
    context.assetPath = "Cutscenes/Bad.timeline";
    // The imported asset is dropped; the warnings arrive through the context, which is new for
    // each call so nothing carries over.
    TimelineImporter::importBytes(timeline.fileData(), context);
    return context.warnings;
}

// The duration, track and name are all valid, so a warning can only come from what the caller put
// in the key. The name is overwritten here, whatever the caller set.
Timeline oneKey(TimelineKey key) {
    key.name = "hit";
    return Timeline(2, false, true, false, {TimelineTrack("t", TimelineTrackKind::event, "", "", false, {key})});
}

} // namespace timeline_non_finite_test

using namespace timeline_non_finite_test;

TEST(TimelineNonFinite, EveryKeyNumberIsReportedByKeyAndFieldAndLeftOutOfPlaying) {
    for (const KeyNumber& number : keyNumbers()) {
        for (float bad : badNumbers) {
            const std::string text = shortestFloatText(bad);
            SCOPED_TRACE(std::string(number.field) + " " + text);
            TimelineKey key;
            // A finite time other than 0 shows up as "(1 s)" in the warning and proves below that
            // normalizing keeps it.
            key.time = 1;
            number.write(key, bad);
            const Timeline timeline = oneKey(key);
            // The whole list is compared, so an extra warning fails as well as a missing one.
            EXPECT_EQ(importWarnings(timeline),
                      std::vector<std::string>{"track 't' key 0 (1 s): " + std::string(number.field) + " " +
                                               number.quoted(text) + " is not finite and is left out"});
            // Decoding keeps the bad value as it was written; only normalized() takes it out.
            const Timeline read = Timeline::decodeFile(timeline.fileData());
            EXPECT_TRUE(number.present(read.tracks[0].keys[0])) << "the file reads as written";
            const Timeline normal = read.normalized();
            const TimelineKey& played = normal.tracks[0].keys[0];
            EXPECT_FALSE(number.present(played));
            EXPECT_EQ(played.time, 1);
            EXPECT_EQ(played.name, "hit") << "the rest of the key stays";
        }
    }
}

TEST(TimelineNonFinite, TimesPathsAndTheDurationAreReportedToo) {
    for (float bad : badNumbers) {
        const std::string text = shortestFloatText(bad);
        SCOPED_TRACE(text);
        TimelineKey late;
        late.time = bad;
        // The place in the warning spells a bad time as nan, inf or -inf followed by the unit,
        // apart from the float text used later in the same message.
        const std::string at = "track 't' key 0 (" + std::string(std::isnan(bad) ? "nan" : bad > 0 ? "inf" : "-inf") + " s)";
        EXPECT_EQ(importWarnings(oneKey(late)),
                  std::vector<std::string>{at + ": time " + text + " is not finite; the key plays at 0 s"});
        EXPECT_EQ(oneKey(late).normalized().tracks[0].keys[0].time, 0);

        // Point 0 is valid and point 1 is bad in its second lane, so the warning must count points
        // from zero and quote the right lane.
        TimelineKey curved;
        curved.position = vec3(0);
        curved.path = std::vector<vec3>{vec3(1, 0, 0), vec3(0, bad, 0)};
        EXPECT_EQ(importWarnings(oneKey(curved)),
                  std::vector<std::string>{"track 't' key 0 (0 s): path point 1 [0.0, " + text +
                                           ", 0.0] is not finite; the path is left out"});
        // One bad point removes the entire path, not just that point.
        EXPECT_FALSE(oneKey(curved).normalized().tracks[0].keys[0].path);

        Timeline endless = oneKey(TimelineKey());
        endless.duration = bad;
        // Only the first warning is looked at here, so the duration must be reported before
        // anything else.
        EXPECT_EQ(importWarnings(endless).at(0), "duration " + text + " is not finite; it plays as 10 s");
    }
}

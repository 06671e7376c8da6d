/*
 * Turns a timeline into a list of sentences about what is wrong with it, without changing the
 * timeline. The duration and the track ids are looked at first, then the tracks in order, and each
 * key passes through a check of its numbers and then a check that depends on the track's kind. The
 * helpers append to one shared list, so the order of the calls is the order of the sentences. A
 * number that is not finite is reported by the number check, and the range checks leave it out so
 * that it does not show up twice.
 */
#include "EngineAssets/Timeline/TimelineCheck.h"

#include "EngineCore/Text/FloatText.h"

#include <cmath>
#include <cstdio>
#include <set>

namespace quarn {

namespace {

std::string timelineG(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

// Built from the enum's own case table, so the sentence about an unknown kind follows the enum
// when a kind is added.
std::string knownTimelineKinds() {
    std::string list;
    for (TimelineTrackKind kind : EnumText<TimelineTrackKind>::allCases) {
        if (!list.empty()) list += ", ";
        list += EnumText<TimelineTrackKind>::name(kind);
    }
    return list;
}

// Callers test this before they dereference the optional; the else branches below rely on it
// having ruled out an unset one.
bool isUnsetOrEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }

std::string timelineVectorText(const vec3& v) {
    return "[" + shortestFloatText(v.x) + ", " + shortestFloatText(v.y) + ", " + shortestFloatText(v.z) + "]";
}

// Every number of a key that is NaN or infinite, whatever its kind reads:
// playing leaves each out (`Timeline::normalized`).
void checkTimelineNumbers(const TimelineKey& key, const std::string& label, std::vector<std::string>& out) {
    // An unset field is no problem and adds nothing; only a value that is present is tested.
    auto number = [&](const char* field, const std::optional<float>& value) {
        if (value && !std::isfinite(*value))
            out.push_back(label + ": " + field + " " + shortestFloatText(*value) + " is not finite and is left out");
    };
    // One sentence per vector with all three components in it, however many of them are bad.
    auto vector = [&](const char* field, const std::optional<vec3>& value) {
        if (value && !isFinite(*value))
            out.push_back(label + ": " + field + " " + timelineVectorText(*value) + " is not finite and is left out");
    };
    // The time is not optional and can't be left out like the other fields, hence its own wording.
    if (!std::isfinite(key.time))
        out.push_back(label + ": time " + shortestFloatText(key.time) + " is not finite; the key plays at 0 s");
    vector("position", key.position);
    vector("rotation", key.rotation);
    vector("scale", key.scale);
    vector("lookAt", key.lookAt);
    number("fov", key.fov);
    // One bad point costs the whole path, so the search stops at the first and later ones add no
    // sentences.
    if (key.path)
        for (std::size_t i = 0; i < key.path->size(); ++i)
            if (!isFinite((*key.path)[i])) {
                out.push_back(label + ": path point " + std::to_string(i) + " " + timelineVectorText((*key.path)[i]) +
                              " is not finite; the path is left out");
                break;
            }
    number("blend", key.blend);
    number("speed", key.speed);
    number("volume", key.volume);
    number("pitch", key.pitch);
    number("duration", key.duration);
    number("amount", key.amount);
    vector("color", key.color);
}

// Expects `checkTimelineNumbers` to have run on the same key, because it stays silent about
// numbers that are not finite. An empty `assetExists` turns the lookups off; it is tested before
// each call since calling an empty std::function throws.
void checkTimelineKey(TimelineTrackKind kind, const TimelineKey& key, const std::string& label,
              const std::function<bool(const std::string&)>& assetExists, std::vector<std::string>& out) {
    switch (kind) {
    case TimelineTrackKind::camera:
        // Without the finite test an infinite fov would get a second sentence here, as it is also
        // above 179.
        if (key.fov && std::isfinite(*key.fov) && (*key.fov <= 1 || *key.fov >= 179))
            out.push_back(label + ": fov " + shortestFloatText(*key.fov) + " is outside 1...179 degrees");
        if (key.path && !key.position) out.push_back(label + ": a path needs a position to start from");
        break;
    // Nothing beyond the number check applies to this kind.
    case TimelineTrackKind::transform: break;
    case TimelineTrackKind::animation:
        if (isUnsetOrEmpty(key.clip)) out.push_back(label + " has no clip");
        break;
    case TimelineTrackKind::audio:
        if (isUnsetOrEmpty(key.clip))
            out.push_back(label + " has no clip");
        else if (assetExists && !assetExists(*key.clip))
            out.push_back(label + ": no sound '" + *key.clip + "'");
        break;
    case TimelineTrackKind::particles:
        if (isUnsetOrEmpty(key.effect))
            out.push_back(label + " has no effect");
        else if (assetExists && !assetExists(*key.effect))
            out.push_back(label + ": no effect '" + *key.effect + "'");
        break;
    case TimelineTrackKind::fade:
        if (key.amount && std::isfinite(*key.amount) && (*key.amount < 0 || *key.amount > 1))
            out.push_back(label + ": amount " + shortestFloatText(*key.amount) + " is outside 0...1");
        break;
    case TimelineTrackKind::event:
        if (isUnsetOrEmpty(key.name)) out.push_back(label + " has no name");
        break;
    case TimelineTrackKind::dialogue:
        // Unlike a clip or an effect, a missing dialogue is not reported; only a name that is
        // given and unknown is.
        if (!isUnsetOrEmpty(key.dialogue) && assetExists && !assetExists(*key.dialogue))
            out.push_back(label + ": no dialogue '" + *key.dialogue + "'");
        break;
    }
}

} // namespace

std::vector<std::string> TimelineCheck::problems(const Timeline& timeline,
                                                 const std::function<bool(const std::string&)>& assetExists) {
    std::vector<std::string> out;
    if (!std::isfinite(timeline.duration))
        out.push_back("duration " + shortestFloatText(timeline.duration) + " is not finite; it plays as 10 s");
    else if (!(timeline.duration > 0))
        out.push_back("duration must be above 0");
    std::set<std::string, std::less<>> ids;
    for (const TimelineTrack& track : timeline.tracks) {
        // The insert fails on the first repeated id. One sentence covers the whole timeline, so
        // the loop ends there.
        if (!ids.insert(track.id).second) {
            out.push_back("some tracks share an id");
            break;
        }
    }
    // Half a millisecond of slack for rounding: with a duration of 10, a key at 10.0004 passes and
    // one at 10.01 is reported. If the duration is NaN or positive infinity, no key compares as
    // later and none is reported.
    const float end = timeline.duration + 0.0005f;
    for (const TimelineTrack& track : timeline.tracks) {
        const std::string label = "track '" + track.id + "'";
        std::optional<TimelineTrackKind> kind = track.trackKind();
        if (!kind) {
            out.push_back(label + ": unknown kind '" + track.kind + "' (known: " + knownTimelineKinds() + "); it is skipped");
            // Without a known kind there is no rule to hold the keys against, so they are not
            // looked at.
            continue;
        }
        if (track.keys.empty()) {
            out.push_back(label + " has no keys");
            continue;
        }
        for (std::size_t i = 0; i < track.keys.size(); ++i) {
            const TimelineKey& key = track.keys[i];
            const std::string keyLabel = label + " key " + std::to_string(i) + " (" + timelineG(key.time) + " s)";
            if (key.time > end && std::isfinite(key.time))
                out.push_back(keyLabel + " is after the end (" + timelineG(timeline.duration) + " s)");
            // Compares with the key just before, not with the latest time so far: times 0, 5, 3, 4
            // report key 2 only. Equal times pass, and so does a comparison with NaN.
            if (i > 0 && key.time < track.keys[i - 1].time) out.push_back(keyLabel + " is out of time order");
            checkTimelineNumbers(key, keyLabel, out);
            checkTimelineKey(*kind, key, keyLabel, assetExists, out);
        }
    }
    return out;
}

} // namespace quarn

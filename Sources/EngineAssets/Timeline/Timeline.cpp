/*
 * Holds the behaviour of timeline data: sampling tracks at a time, listing the keys a step of
 * playback passes, cleaning values, and turning timelines into file text and back. The value
 * samplers share one routine, `selectKeys`, which finds the two keys around a time and the eased
 * fraction between them; each sampler then blends its own field. Continuous kinds are meant for
 * sampling, while `firedKeys` reports the keys of the other kinds. Decoding neither sorts nor
 * repairs, so `normalized` has to run before a caller may promise ascending key order. Sampling
 * and firing only read the tracks and keep no playback position, so the caller supplies the times.
 */
#include "EngineAssets/Timeline/Timeline.h"

#include "EngineCore/Files/PathStrings.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace quarn {

// MARK: Kinds

std::string_view EnumText<TimelineTrackKind>::name(TimelineTrackKind kind) {
    switch (kind) {
    case TimelineTrackKind::camera: return "camera";
    case TimelineTrackKind::transform: return "transform";
    case TimelineTrackKind::animation: return "animation";
    case TimelineTrackKind::audio: return "audio";
    case TimelineTrackKind::particles: return "particles";
    case TimelineTrackKind::fade: return "fade";
    case TimelineTrackKind::event: return "event";
    case TimelineTrackKind::dialogue: return "dialogue";
    }
    // Reached only by a value outside the enumerators, such as one cast from a number; the same
    // holds for the returns after the switches in `title` and `keyFields`.
    return "event";
}

// For display only: files and `TimelineTrack::kind` use the text from `EnumText::name`, so a title
// can be reworded without affecting saved timelines.
std::string_view title(TimelineTrackKind kind) {
    switch (kind) {
    case TimelineTrackKind::camera: return "Camera";
    case TimelineTrackKind::transform: return "Transform";
    case TimelineTrackKind::animation: return "Animation";
    case TimelineTrackKind::audio: return "Audio";
    case TimelineTrackKind::particles: return "Particles";
    case TimelineTrackKind::fade: return "Screen Fade";
    case TimelineTrackKind::event: return "Event";
    case TimelineTrackKind::dialogue: return "Dialogue";
    }
    return "Event";
}

// `firedKeys` skips the kinds listed here. A new kind counts as discrete until it is added, and
// its keys would then be fired instead of left to sampling.
bool isContinuous(TimelineTrackKind kind) {
    return kind == TimelineTrackKind::camera || kind == TimelineTrackKind::transform || kind == TimelineTrackKind::fade;
}

// The arrays are static, so the returned span stays valid after the call. The names are the same
// strings `TimelineKey::encode` writes, and a renamed field has to change in both places.
std::span<const std::string_view> keyFields(TimelineTrackKind kind) {
    static constexpr std::string_view camera[] = {"easing", "position", "lookAt", "lookAtEntity", "rotation",
                                                  "fov",    "cut",      "path",   "followPath"};
    static constexpr std::string_view transform[] = {"easing", "position", "rotation", "scale", "cut"};
    static constexpr std::string_view animation[] = {"clip", "blend", "speed"};
    static constexpr std::string_view audio[] = {"clip", "volume", "pitch", "loop", "duration", "position"};
    static constexpr std::string_view particles[] = {"effect", "duration", "position", "rotation"};
    static constexpr std::string_view fade[] = {"easing", "amount", "color", "cut"};
    static constexpr std::string_view event[] = {"name", "value"};
    static constexpr std::string_view dialogue[] = {"dialogue", "node", "wait"};
    switch (kind) {
    case TimelineTrackKind::camera: return camera;
    case TimelineTrackKind::transform: return transform;
    case TimelineTrackKind::animation: return animation;
    case TimelineTrackKind::audio: return audio;
    case TimelineTrackKind::particles: return particles;
    case TimelineTrackKind::fade: return fade;
    case TimelineTrackKind::event: return event;
    case TimelineTrackKind::dialogue: return dialogue;
    }
    return event;
}

// MARK: Tracks

TimelineTrack::TimelineTrack(std::string id, TimelineTrackKind kind, std::string name, std::string target, bool muted,
                             std::vector<TimelineKey> keys)
    : TimelineTrack(std::move(id), std::string(EnumText<TimelineTrackKind>::name(kind)), std::move(name),
                    std::move(target), muted, std::move(keys)) {}

// Takes the kind as free text and does not check it; the constructor with an enum kind delegates
// here with the kind's name. Inside each initialiser the parameter hides the member of the same
// name, so the moves take from the arguments.
TimelineTrack::TimelineTrack(std::string id, std::string kindName, std::string name, std::string target, bool muted,
                             std::vector<TimelineKey> keys)
    : id(std::move(id)), kind(std::move(kindName)), name(std::move(name)), target(std::move(target)), muted(muted),
      keys(std::move(keys)) {}

// Looks the text up on each call, so a later change to `kind` takes effect at once.
std::optional<TimelineTrackKind> TimelineTrack::trackKind() const {
    return EnumText<TimelineTrackKind>::fromName(kind);
}

std::optional<std::size_t> TimelineTrack::keyIndex(float time, float tolerance) const {
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (std::fabs(keys[i].time - time) <= tolerance) return i;
    return std::nullopt;
}

// MARK: Key selection

namespace {

// Finds the stretch around `t` among the keys that `has` accepts; other keys are passed over,
// along with their easing and cut. Returns none when no key qualifies. Otherwise both indices name
// accepted keys, which lets the samplers dereference the field they asked for.
template <class Has>
std::optional<TimelineSpan> selectKeys(const std::vector<TimelineKey>& keys, float t, TimelineKeyOrder order,
                                       const Has& has) {
    const std::size_t n = keys.size();
    std::size_t first = 0;
    while (first < n && !has(keys[first])) ++first;
    if (first == n) return std::nullopt;
    auto hold = [](std::size_t k) { return TimelineSpan{int64_t(k), int64_t(k), 0}; };
    // Written as a negation so that a NaN `t` also ends here and holds the first candidate. Past
    // this line `t` is later than that key, which both searches below rely on.
    if (!(t > keys[first].time)) return hold(first);

    std::size_t prev = first;
    std::size_t next = n;
    if (order == TimelineKeyOrder::ascending) {
        // The first candidate later than t, and the last candidate before it.
        auto later = std::upper_bound(keys.begin() + std::ptrdiff_t(first), keys.end(), t,
                                      [](float time, const TimelineKey& key) { return time < key.time; });
        // The bisection looks at times alone, so the key it finds may not carry the wanted value;
        // the loop moves on to one that does.
        next = std::size_t(later - keys.begin());
        while (next < n && !has(keys[next])) ++next;
        // Walking back from `next` ends at `first` at the latest, since that key is accepted.
        // Among candidates with equal times before `next`, the last in the array is chosen, as in
        // the linear search.
        std::size_t back = next;
        while (back > first) {
            --back;
            if (has(keys[back])) {
                prev = back;
                break;
            }
        }
    } else {
        // Array order decides here, not time order: the search stops at the first candidate later
        // than `t`. With times 0, 5, 3 and `t` = 4 it settles on the keys at 0 and 5 and never
        // looks at the one at 3.
        for (std::size_t c = first + 1; c < n; ++c) {
            if (!has(keys[c])) continue;
            if (t < keys[c].time) {
                next = c;
                break;
            }
            prev = c;
        }
    }
    // No later candidate exists, so the last one found holds.
    if (next == n) return hold(prev);
    const TimelineKey& to = keys[next];
    const float length = to.time - keys[prev].time;
    // A cut belongs to the key being approached, so the previous value holds until that key's
    // time. The negated comparison also catches a NaN length, keeping it out of the division
    // below.
    if (to.cut.value_or(false) || !(length > 0)) return hold(prev);
    const Easing easing = to.easing.value_or(Easing::linear);
    // With keys at 2 and 6 and `t` = 3, the easing of the key at 6 receives 0.25.
    return TimelineSpan{int64_t(prev), int64_t(next), easing((t - keys[prev].time) / length)};
}

} // namespace

// For callers with their own condition; the samplers below pass their lambdas straight to
// `selectKeys`. `where` must hold a callable, since calling an empty `std::function` throws, and
// it may run more than once for the same key.
std::optional<TimelineSpan> TimelineTrack::span(float time, const std::function<bool(const TimelineKey&)>& where,
                                                TimelineKeyOrder order) const {
    return selectKeys(keys, time, order, where);
}

std::optional<vec3> TimelineTrack::vec3At(std::optional<vec3> TimelineKey::*field, float time,
                                          TimelineKeyOrder order) const {
    std::optional<TimelineSpan> s =
        selectKeys(keys, time, order, [field](const TimelineKey& key) { return (key.*field).has_value(); });
    if (!s) return std::nullopt;
    // Both fields are set because `selectKeys` returns only keys that passed the test. For a held
    // key `a` and `b` are the same, so a finite value comes back unchanged.
    const vec3 a = *(keys[std::size_t(s->from)].*field);
    const vec3 b = *(keys[std::size_t(s->to)].*field);
    return a + (b - a) * s->progress;
}

// Keys without the field do not interrupt the blend. With `fov` 50 at time 0, a key at 1 without
// `fov`, and 30 at time 4 with linear easing, time 1 gives progress 0.25 and a value of 45.
std::optional<float> TimelineTrack::floatAt(std::optional<float> TimelineKey::*field, float time,
                                            TimelineKeyOrder order) const {
    std::optional<TimelineSpan> s =
        selectKeys(keys, time, order, [field](const TimelineKey& key) { return (key.*field).has_value(); });
    if (!s) return std::nullopt;
    const float a = *(keys[std::size_t(s->from)].*field);
    const float b = *(keys[std::size_t(s->to)].*field);
    return a + (b - a) * s->progress;
}

std::optional<Quat> TimelineTrack::rotation(float time, TimelineKeyOrder order) const {
    std::optional<TimelineSpan> s =
        selectKeys(keys, time, order, [](const TimelineKey& key) { return key.rotation.has_value(); });
    if (!s) return std::nullopt;
    const Quat a = Quat::fromEulerDegrees(*keys[std::size_t(s->from)].rotation);
    // Covers held keys and the exact start of a stretch, skipping the second conversion, the slerp
    // and the normalising.
    if (s->progress == 0) return a;
    const Quat b = Quat::fromEulerDegrees(*keys[std::size_t(s->to)].rotation);
    return Quat::slerp(a, b, s->progress).normalized();
}

// Amount and colour share one span, so a key with either ends the stretch for both. After a key
// with amount 1, a key with only a colour keeps the amount at 1 up to its time; from then on it
// starts the next stretch, and its missing amount counts as 0.
std::optional<TimelineFade> TimelineTrack::fade(float time, TimelineKeyOrder order) const {
    std::optional<TimelineSpan> s = selectKeys(
        keys, time, order, [](const TimelineKey& key) { return key.amount.has_value() || key.color.has_value(); });
    if (!s) return std::nullopt;
    const TimelineKey& from = keys[std::size_t(s->from)];
    const TimelineKey& to = keys[std::size_t(s->to)];
    const float a0 = from.amount.value_or(0);
    const float a1 = to.amount.value_or(a0);
    float amount = a0 + (a1 - a0) * s->progress;
    // Using `<=` also turns a negative zero into plain zero.
    if (amount <= 0) amount = 0;
    if (amount > 1) amount = 1;
    const vec3 c0 = from.color.value_or(vec3(0, 0, 0));
    const vec3 c1 = to.color.value_or(c0);
    return TimelineFade{c0 + (c1 - c0) * s->progress, amount};
}

// MARK: Summaries

std::string TimelineKey::summary(std::optional<TimelineTrackKind> kind) const {
    if (!kind) return "";
    switch (*kind) {
    case TimelineTrackKind::camera:
        // A cut takes precedence, so a key with both a cut and a path reads "cut".
        if (cut.value_or(false)) return "cut";
        return path ? "path" : "";
    case TimelineTrackKind::transform: return "";
    // The placeholder stands in only for an unset clip; a clip set to an empty string gives empty
    // text.
    case TimelineTrackKind::animation: return clip.value_or("(no clip)");
    case TimelineTrackKind::audio: return pathLastComponent(clip.value_or("(no sound)"));
    case TimelineTrackKind::particles: return pathLastComponent(effect.value_or("(no effect)"));
    case TimelineTrackKind::fade: {
        char text[64];
        // The amount is shown unclamped and rounded to a whole percent: 0.256 reads "26%" and 1.5
        // reads "150%", though sampling limits it to 1.
        std::snprintf(text, sizeof text, "%.0f%%", double(amount.value_or(0) * 100));
        return text;
    }
    case TimelineTrackKind::event: return name.value_or("(unnamed)");
    case TimelineTrackKind::dialogue: {
        std::string out;
        if (dialogue && !dialogue->empty()) out = pathDeletingExtension(pathLastComponent(*dialogue));
        // The separator appears only when there is text on both sides. A key with just the node
        // "intro" and `wait` set reads "intro (waits)"; with neither dialogue nor node it starts
        // with "talk".
        if (node && !node->empty()) {
            if (!out.empty()) out += " \u00B7 ";
            out += *node;
        }
        if (out.empty()) out = "talk";
        if (wait.value_or(false)) out += " (waits)";
        return out;
    }
    }
    return "";
}

// MARK: Timelines

Timeline Timeline::starter(float duration) {
    // A NaN duration stays NaN: the comparison is false for it.
    const float d = duration <= 0.1f ? 0.1f : duration;
    // Its time stays at the default 0, and it needs no easing because no stretch ends at it.
    TimelineKey first;
    first.position = vec3(0, 2, 10);
    first.lookAt = vec3(0, 1, 0);
    first.fov = 50;
    TimelineKey second;
    // Placed at the timeline's end so that the camera move fills the whole duration.
    second.time = d;
    second.easing = Easing::sineInOut;
    second.position = vec3(4, 2.5f, 6);
    second.lookAt = vec3(0, 1, 0);
    second.fov = 50;
    // The flags are, in order, not looping, skippable, and no held fade.
    return Timeline(d, false, true, false,
                    {TimelineTrack("camera", TimelineTrackKind::camera, "Camera", "", false, {first, second})});
}

// Ids are not forced to be unique; with duplicates the first track wins.
std::optional<std::size_t> Timeline::trackIndex(std::string_view id) const {
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == id) return i;
    return std::nullopt;
}

// Returns a copy, so edits to it do not reach the timeline; use `trackIndex` to change a track in
// place.
std::optional<TimelineTrack> Timeline::track(std::string_view id) const {
    std::optional<std::size_t> index = trackIndex(id);
    if (!index) return std::nullopt;
    return tracks[*index];
}

// With "camera" and "camera 2" taken, asking for "camera" gives "camera 3", while asking for
// "camera 2" gives "camera 2 2". Nothing is reserved: add the track before asking again, or the
// same id comes back.
std::string Timeline::uniqueTrackID(std::string_view wanted) const {
    const std::string base = wanted.empty() ? std::string("track") : std::string(wanted);
    std::set<std::string, std::less<>> taken;
    for (const TimelineTrack& t : tracks) taken.insert(t.id);
    if (!taken.contains(base)) return base;
    // Ends because the taken ids are finite: at least one of the first `taken.size()` numbered
    // candidates is free.
    for (uint64_t n = 2;; ++n) {
        std::string candidate = base + " " + std::to_string(n);
        if (!taken.contains(candidate)) return candidate;
    }
}

namespace {

// What playing may not meet: a value with a NaN or infinite number goes.
void timelineDropNonFinite(std::optional<float>& value) {
    if (value && !std::isfinite(*value)) value.reset();
}
void timelineDropNonFinite(std::optional<vec3>& value) {
    if (value && !isFinite(*value)) value.reset();
}

// A dropped value becomes unset rather than 0, so the key stops being a candidate for that field
// and sampling blends across it. A new numeric field has to be added to the matching list here.
void finiteTimelineKey(TimelineKey& key) {
    // The negated comparison catches NaN and negative times, the second test positive infinity.
    if (!(key.time >= 0) || !std::isfinite(key.time)) key.time = 0;
    for (std::optional<vec3> TimelineKey::*field :
         {&TimelineKey::position, &TimelineKey::rotation, &TimelineKey::scale, &TimelineKey::lookAt, &TimelineKey::color})
        timelineDropNonFinite(key.*field);
    for (std::optional<float> TimelineKey::*field : {&TimelineKey::fov, &TimelineKey::blend, &TimelineKey::speed,
                                                     &TimelineKey::volume, &TimelineKey::pitch, &TimelineKey::duration,
                                                     &TimelineKey::amount})
        timelineDropNonFinite(key.*field);
    // The path goes as a whole, since dropping single points would change its shape; an empty path
    // stays.
    if (key.path && !std::all_of(key.path->begin(), key.path->end(), [](const vec3& p) { return isFinite(p); }))
        key.path.reset();
}

} // namespace

// Works on a copy. Times are repaired before sorting because a NaN would break the ordering the
// sort requires: times 3, NaN, 1 become 3, 0, 1 and then 0, 1, 3. Keys later than the duration are
// kept.
Timeline Timeline::normalized() const {
    Timeline out = *this;
    for (TimelineTrack& t : out.tracks) {
        for (TimelineKey& key : t.keys) finiteTimelineKey(key);
        std::stable_sort(t.keys.begin(), t.keys.end(),
                         [](const TimelineKey& a, const TimelineKey& b) { return a.time < b.time; });
    }
    // Must come before the lower limit, since a NaN would pass that comparison unchanged.
    if (!std::isfinite(out.duration)) out.duration = 10;
    if (out.duration <= 0.1f) out.duration = 0.1f;
    return out;
}

std::vector<TimelineKeyRef> Timeline::firedKeys(std::optional<float> from, float to) const {
    std::vector<TimelineKeyRef> out;
    firedKeys(from, to, out);
    return out;
}

// The open lower and closed upper bound let a player pass the previous `to` as the next `from`
// without firing a key twice: a key at 1.0 fires in the step from 0.9 to 1.0 and not in the one
// from 1.0 to 1.1. Leave `from` out on the first step, or a key at 0 is missed when starting at 0.
void Timeline::firedKeys(std::optional<float> from, float to, std::vector<TimelineKeyRef>& out) const {
    out.clear();
    for (std::size_t ti = 0; ti < tracks.size(); ++ti) {
        const TimelineTrack& t = tracks[ti];
        if (t.muted) continue;
        std::optional<TimelineTrackKind> kind = t.trackKind();
        // A track whose kind text is unknown is skipped as well.
        if (!kind || isContinuous(*kind)) continue;
        for (std::size_t ki = 0; ki < t.keys.size(); ++ki) {
            const float time = t.keys[ki].time;
            // All keys are checked without stopping early, so the track need not be sorted. The
            // stored indices hold only until tracks or keys are added, removed or reordered.
            if (time <= to && (!from || time > *from)) out.push_back({int64_t(ti), int64_t(ki)});
        }
    }
    // Collected by track, then key: a stable sort by time keeps that order for ties.
    std::stable_sort(out.begin(), out.end(), [this](const TimelineKeyRef& a, const TimelineKeyRef& b) {
        return tracks[std::size_t(a.track)].keys[std::size_t(a.key)].time <
               tracks[std::size_t(b.track)].keys[std::size_t(b.key)].time;
    });
}

// MARK: Coding

namespace {

// Leaves the field as it was when there is no value, so the defaults in the struct declarations
// are also the defaults for files.
template <class T>
void readTimelineField(KeyedDecodingContainer& c, const char* key, T& field) {
    if (std::optional<T> value = c.decodeIfPresent<T>(key)) field = std::move(*value);
}

// Here absence is itself the result: the field becomes unset.
template <class T>
void readTimelineOptional(KeyedDecodingContainer& c, const char* key, std::optional<T>& field) {
    field = c.decodeIfPresent<T>(key);
}

} // namespace

// A key does not know its track's kind, so every set field is written, including those the kind
// does not use. A new field needs a line here and one in `decode` with the same name, or it is
// lost on saving.
void TimelineKey::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(time, "time");
    c.encodeIfPresent(easing, "easing");
    c.encodeIfPresent(position, "position");
    c.encodeIfPresent(rotation, "rotation");
    c.encodeIfPresent(scale, "scale");
    c.encodeIfPresent(lookAt, "lookAt");
    c.encodeIfPresent(lookAtEntity, "lookAtEntity");
    c.encodeIfPresent(fov, "fov");
    c.encodeIfPresent(cut, "cut");
    c.encodeIfPresent(path, "path");
    c.encodeIfPresent(followPath, "followPath");
    c.encodeIfPresent(clip, "clip");
    c.encodeIfPresent(blend, "blend");
    c.encodeIfPresent(speed, "speed");
    c.encodeIfPresent(volume, "volume");
    c.encodeIfPresent(pitch, "pitch");
    c.encodeIfPresent(loop, "loop");
    c.encodeIfPresent(duration, "duration");
    c.encodeIfPresent(effect, "effect");
    c.encodeIfPresent(amount, "amount");
    c.encodeIfPresent(color, "color");
    c.encodeIfPresent(name, "name");
    c.encodeIfPresent(value, "value");
    c.encodeIfPresent(dialogue, "dialogue");
    c.encodeIfPresent(node, "node");
    c.encodeIfPresent(wait, "wait");
}

TimelineKey TimelineKey::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    TimelineKey k;
    readTimelineField(c, "time", k.time);
    readTimelineOptional(c, "easing", k.easing);
    readTimelineOptional(c, "position", k.position);
    readTimelineOptional(c, "rotation", k.rotation);
    readTimelineOptional(c, "scale", k.scale);
    readTimelineOptional(c, "lookAt", k.lookAt);
    readTimelineOptional(c, "lookAtEntity", k.lookAtEntity);
    readTimelineOptional(c, "fov", k.fov);
    readTimelineOptional(c, "cut", k.cut);
    readTimelineOptional(c, "path", k.path);
    readTimelineOptional(c, "followPath", k.followPath);
    readTimelineOptional(c, "clip", k.clip);
    readTimelineOptional(c, "blend", k.blend);
    readTimelineOptional(c, "speed", k.speed);
    readTimelineOptional(c, "volume", k.volume);
    readTimelineOptional(c, "pitch", k.pitch);
    readTimelineOptional(c, "loop", k.loop);
    readTimelineOptional(c, "duration", k.duration);
    readTimelineOptional(c, "effect", k.effect);
    readTimelineOptional(c, "amount", k.amount);
    readTimelineOptional(c, "color", k.color);
    readTimelineOptional(c, "name", k.name);
    readTimelineOptional(c, "value", k.value);
    readTimelineOptional(c, "dialogue", k.dialogue);
    readTimelineOptional(c, "node", k.node);
    readTimelineOptional(c, "wait", k.wait);
    return k;
}

// The parts left out when empty or false match the defaults `decode` starts from, so they read
// back the same. The kind is written as stored, known or not.
void TimelineTrack::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(id, "id");
    c.encode(kind, "kind");
    if (!name.empty()) c.encode(name, "name");
    if (!target.empty()) c.encode(target, "target");
    if (muted) c.encode(muted, "muted");
    c.encode(keys, "keys");
}

TimelineTrack TimelineTrack::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    TimelineTrack t;
    // The kind first: a missing id takes the kind's text.
    readTimelineField(c, "kind", t.kind);
    // Set before the id is read, so that a present id replaces it. A track with neither entry gets
    // "event" for both, and several tracks of one kind without ids end up sharing an id.
    t.id = t.kind;
    readTimelineField(c, "id", t.id);
    readTimelineField(c, "name", t.name);
    readTimelineField(c, "target", t.target);
    readTimelineField(c, "muted", t.muted);
    readTimelineField(c, "keys", t.keys);
    return t;
}

void Timeline::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(duration, "duration");
    c.encode(loop, "loop");
    c.encode(skippable, "skippable");
    if (holdFade) c.encode(holdFade, "holdFade");
    c.encode(tracks, "tracks");
}

// Values are taken as read: times may be negative and keys out of order. Call `normalized` before
// sampling with `TimelineKeyOrder::ascending`.
Timeline Timeline::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Timeline t;
    readTimelineField(c, "duration", t.duration);
    readTimelineField(c, "loop", t.loop);
    readTimelineField(c, "skippable", t.skippable);
    readTimelineField(c, "holdFade", t.holdFade);
    readTimelineField(c, "tracks", t.tracks);
    return t;
}

std::string Timeline::fileData() const { return AssetJSON::encode(*this); }

Timeline Timeline::decodeFile(std::string_view bytes) { return AssetJSON::decodeFile<Timeline>(bytes); }

} // namespace quarn

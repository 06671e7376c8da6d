#pragma once
#include "EngineAssets/Animation/Easing.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Timelines, kept as ".timeline" assets: a duration and tracks of timed keys
// that move cameras and entities, play animations, sounds and effects, start
// dialogues, fade the screen and fire events. Plain values; one key type
// serves every kind of track, and each kind reads only its own fields
// (`keyFields`). Nothing here validates (see TimelineCheck).

namespace quarn {

enum class TimelineTrackKind : uint8_t { camera, transform, animation, audio, particles, fade, event, dialogue };

template <>
struct EnumText<TimelineTrackKind> : EnumTextFromCases<TimelineTrackKind> {
    static constexpr std::array<TimelineTrackKind, 8> allCases = {
        TimelineTrackKind::camera,    TimelineTrackKind::transform, TimelineTrackKind::animation,
        TimelineTrackKind::audio,     TimelineTrackKind::particles, TimelineTrackKind::fade,
        TimelineTrackKind::event,     TimelineTrackKind::dialogue};
    /// The raw value ("camera" ... "dialogue"); reading is exact.
    static std::string_view name(TimelineTrackKind kind);
};

/// The kind's display title ("Screen Fade" for a fade).
std::string_view title(TimelineTrackKind kind);
/// Camera, transform and fade tracks are sampled at every moment; the other
/// kinds fire their keys once when playback passes them.
bool isContinuous(TimelineTrackKind kind);
/// The names of the key fields a key of this kind uses, in a fixed order.
std::span<const std::string_view> keyFields(TimelineTrackKind kind);

struct TimelineKey {
    float time = 0;
    /// The curve of the stretch that ends at this key; none is linear.
    std::optional<Easing> easing;
    std::optional<vec3> position;
    /// Euler angles in degrees.
    std::optional<vec3> rotation;
    std::optional<vec3> scale;
    std::optional<vec3> lookAt;
    std::optional<std::string> lookAtEntity;
    /// Degrees.
    std::optional<float> fov;
    /// The value jumps to this key at its time; before it the previous key holds.
    std::optional<bool> cut;
    /// Points passed on the way from this key's position to the next key's.
    std::optional<std::vector<vec3>> path;
    std::optional<bool> followPath;
    std::optional<std::string> clip;
    std::optional<float> blend;
    std::optional<float> speed;
    std::optional<float> volume;
    std::optional<float> pitch;
    std::optional<bool> loop;
    std::optional<float> duration;
    std::optional<std::string> effect;
    std::optional<float> amount;
    std::optional<vec3> color;
    std::optional<std::string> name;
    std::optional<std::string> value;
    std::optional<std::string> dialogue;
    std::optional<std::string> node;
    std::optional<bool> wait;

    friend bool operator==(const TimelineKey&, const TimelineKey&) = default;

    /// A short text for lists of keys; empty for no kind.
    std::string summary(std::optional<TimelineTrackKind> kind) const;

    /// "time" always, every other field only when set.
    void encode(Encoder& encoder) const;
    static TimelineKey decode(Decoder& decoder);
};

/// Where a time falls among one track's keys: the value comes from key
/// `from` and goes to key `to` by the eased fraction `progress`; a key that
/// holds has `from == to` and progress 0.
struct TimelineSpan {
    int64_t from = 0;
    int64_t to = 0;
    float progress = 0;

    friend bool operator==(const TimelineSpan&, const TimelineSpan&) = default;
};

/// How a sampler may look for keys: `any` follows the array order as it
/// is; `ascending` is the caller's promise that key times never decrease
/// (what `Timeline::normalized` gives) and finds the stretch by bisection,
/// with the same result.
enum class TimelineKeyOrder : uint8_t { any, ascending };

struct TimelineFade {
    vec3 color{0, 0, 0};
    float amount = 0;

    friend bool operator==(const TimelineFade&, const TimelineFade&) = default;
};

struct TimelineTrack {
    std::string id;
    /// The raw value of a TimelineTrackKind, kept as text so that a kind this
    /// engine does not know reads and writes back unchanged.
    std::string kind;
    std::string name;
    /// The entity the track acts on, resolved by the player.
    std::string target;
    bool muted = false;
    std::vector<TimelineKey> keys;

    TimelineTrack() : kind("event") {}
    TimelineTrack(std::string id, TimelineTrackKind kind, std::string name, std::string target, bool muted,
                  std::vector<TimelineKey> keys);
    TimelineTrack(std::string id, std::string kindName, std::string name, std::string target, bool muted,
                  std::vector<TimelineKey> keys);

    friend bool operator==(const TimelineTrack&, const TimelineTrack&) = default;

    /// None for a kind text that names no kind.
    std::optional<TimelineTrackKind> trackKind() const;
    /// `name`, or `id` when the name is empty.
    const std::string& displayName() const { return name.empty() ? id : name; }

    /// The first key within `tolerance` of the time (inclusive).
    std::optional<std::size_t> keyIndex(float time, float tolerance) const;

    // Sampling. The candidates are the keys that carry the wanted value; at
    // exactly a key's time its own value applies, and a key's easing and cut
    // govern the stretch that ends at it. Before the first candidate the
    // first holds, after the last the last.

    std::optional<TimelineSpan> span(float time, const std::function<bool(const TimelineKey&)>& where,
                                     TimelineKeyOrder order = TimelineKeyOrder::any) const;
    std::optional<vec3> vec3At(std::optional<vec3> TimelineKey::*field, float time,
                               TimelineKeyOrder order = TimelineKeyOrder::any) const;
    std::optional<float> floatAt(std::optional<float> TimelineKey::*field, float time,
                                 TimelineKeyOrder order = TimelineKeyOrder::any) const;
    /// Slerped between the keys' Euler rotations, normalised; a holding key's
    /// rotation as made.
    std::optional<Quat> rotation(float time, TimelineKeyOrder order = TimelineKeyOrder::any) const;
    /// Keys with an amount or a colour: the amount clamped to 0...1 (a missing
    /// one is 0 at the start of a stretch and the start's at its end), the
    /// colour unclamped (black, then the start's colour, when missing).
    std::optional<TimelineFade> fade(float time, TimelineKeyOrder order = TimelineKeyOrder::any) const;

    void encode(Encoder& encoder) const;
    static TimelineTrack decode(Decoder& decoder);
};

/// A fired key: indices into `tracks` and into that track's `keys`.
struct TimelineKeyRef {
    int64_t track = 0;
    int64_t key = 0;

    friend bool operator==(const TimelineKeyRef&, const TimelineKeyRef&) = default;
};

struct Timeline {
    float duration = 10;
    bool loop = false;
    bool skippable = true;
    /// The screen fade stays after the timeline finishes.
    bool holdFade = false;
    std::vector<TimelineTrack> tracks;

    Timeline() = default;
    Timeline(float duration, bool loop, bool skippable, bool holdFade, std::vector<TimelineTrack> tracks)
        : duration(duration), loop(loop), skippable(skippable), holdFade(holdFade), tracks(std::move(tracks)) {}

    friend bool operator==(const Timeline&, const Timeline&) = default;

    /// A new asset's timeline: one camera track moving between two keys.
    static Timeline starter(float duration);
    std::optional<std::size_t> trackIndex(std::string_view id) const;
    std::optional<TimelineTrack> track(std::string_view id) const;
    /// The wanted id ("track" when empty) when free, else "<id> 2", "<id> 3", ...
    std::string uniqueTrackID(std::string_view wanted) const;
    /// Key times below 0 (and those not finite) become 0, key values with a
    /// number that is not finite are left out (a path with one such point
    /// whole), each track's keys sorted stably by time, the duration made
    /// finite (10) and at least 0.1.
    Timeline normalized() const;
    /// The keys of unmuted discrete tracks with `from < time <= to` (no lower
    /// bound without `from`), by time, then track, then key index. Knows
    /// nothing of looping.
    std::vector<TimelineKeyRef> firedKeys(std::optional<float> from, float to) const;
    /// The same into a caller's list (cleared first), so that a player
    /// stepping every frame allocates nothing once the list has grown.
    void firedKeys(std::optional<float> from, float to, std::vector<TimelineKeyRef>& out) const;

    // MARK: File

    /// Keys sorted, no format tag or version; "holdFade" only when true.
    void encode(Encoder& encoder) const;
    /// Every key optional (missing or null takes the default); a wrong type,
    /// a vector of other than three numbers or an unknown easing fails the
    /// whole read. Unknown keys are ignored.
    static Timeline decode(Decoder& decoder);
    /// The ".timeline" file text.
    std::string fileData() const;
    /// Reads file bytes; JSON and decoding errors pass through.
    static Timeline decodeFile(std::string_view bytes);
};

} // namespace quarn

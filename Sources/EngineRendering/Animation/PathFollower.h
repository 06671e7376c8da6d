#pragma once
#include "EngineAssets/Paths/PathBuild.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"
#include "EngineScene/World/Entity.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

class AssetDatabase;
class World;

/// What a path follower does at an end of its path.
enum class PathFollowMode : uint8_t { once, loop, pingPong };
/// How a path follower turns to face along its path.
enum class PathFollowOrient : uint8_t { none, heading, full };
enum class PathFollowState : uint8_t { stopped, playing, paused, finished };

/// Something that happened to a follower during a step, at its distance.
struct PathFollowerEvent {
    enum class Kind : uint8_t { reachedEnd, reachedStart, looped, finished };
    Kind kind = Kind::reachedEnd;
    float distance = 0;

    PathFollowerEvent() = default;
    PathFollowerEvent(Kind kind, float distance) : kind(kind), distance(distance) {}

    friend bool operator==(const PathFollowerEvent&, const PathFollowerEvent&) = default;
};

template <>
struct EnumText<PathFollowMode> {
    static constexpr std::array<PathFollowMode, 3> allCases = {PathFollowMode::once, PathFollowMode::loop,
                                                               PathFollowMode::pingPong};
    static std::string_view name(PathFollowMode mode);
    static std::optional<PathFollowMode> fromName(std::string_view text);
};

template <>
struct EnumText<PathFollowOrient> {
    static constexpr std::array<PathFollowOrient, 3> allCases = {PathFollowOrient::none, PathFollowOrient::heading,
                                                                 PathFollowOrient::full};
    static std::string_view name(PathFollowOrient orient);
    static std::optional<PathFollowOrient> fromName(std::string_view text);
};

template <>
struct EnumText<PathFollowState> {
    static constexpr std::array<PathFollowState, 4> allCases = {PathFollowState::stopped, PathFollowState::playing,
                                                                PathFollowState::paused, PathFollowState::finished};
    static std::string_view name(PathFollowState state);
    static std::optional<PathFollowState> fromName(std::string_view text);
};

template <>
struct EnumText<PathFollowerEvent::Kind> {
    using Kind = PathFollowerEvent::Kind;
    static constexpr std::array<Kind, 4> allCases = {Kind::reachedEnd, Kind::reachedStart, Kind::looped,
                                                     Kind::finished};
    static std::string_view name(Kind kind);
    static std::optional<Kind> fromName(std::string_view text);
};

/// Moves its entity along a path asset at a set speed, stopping, starting
/// over or turning around at the ends, optionally facing along the path.
/// The nine settings are saved; the run-time state after them is kept by
/// the path follower system. Requests only store themselves: the system
/// carries out the latest at its next step.
struct PathFollower {
    static constexpr std::string_view componentName = "PathFollower";
    static FieldHintTable fieldHints();

    struct Request {
        enum class Kind : uint8_t { play, seek, pause, resume, stop };
        Kind kind = Kind::play;
        /// The distance of a play (none: the start, or where it is) or of a seek.
        std::optional<float> distance;

        friend bool operator==(const Request&, const Request&) = default;
    };

    /// The path asset's key: a path under Assets/ or "asset:<id>".
    std::string path;
    /// Metres a second; below 0 (or not finite) counts as 0.
    float speed = 5;
    PathFollowMode mode = PathFollowMode::loop;
    PathFollowOrient orient = PathFollowOrient::heading;
    /// Metres along the path to start at, from the end when `reverse`.
    float startOffset = 0;
    /// Right, up and forward metres from the centre line, in the sample's frame.
    vec3 offset{0, 0, 0};
    /// The name (or name path) of the entity whose space the path is in;
    /// blank: the follower's parent space.
    std::string placedAt;
    bool playOnStart = true;
    /// Start at the end and travel towards the start.
    bool reverse = false;

    /// Arc length from the first sample, within 0...length after a step.
    float distance = 0;
    /// +1 or -1.
    float direction = 1;
    PathFollowState state = PathFollowState::stopped;
    /// The path's length at the last step that found a usable path.
    float length = 0;
    /// The events of the last step, in order.
    std::vector<PathFollowerEvent> events;
    /// Only after the step in which the follower finished.
    bool didFinish = false;

    PathFollower() = default;
    PathFollower(std::string path, float speed, PathFollowMode mode, PathFollowOrient orient, float startOffset,
                 vec3 offset, std::string placedAt, bool playOnStart, bool reverse)
        : path(std::move(path)), speed(speed), mode(mode), orient(orient), startOffset(startOffset), offset(offset),
          placedAt(std::move(placedAt)), playOnStart(playOnStart), reverse(reverse) {}

    friend bool operator==(const PathFollower&, const PathFollower&) = default;

    void play(std::optional<float> from = std::nullopt) { request_ = Request{Request::Kind::play, from}; }
    void pause() { request_ = Request{Request::Kind::pause, std::nullopt}; }
    void resume() { request_ = Request{Request::Kind::resume, std::nullopt}; }
    void stop() { request_ = Request{Request::Kind::stop, std::nullopt}; }
    void seek(float to) { request_ = Request{Request::Kind::seek, to}; }

    bool isPlaying() const { return state == PathFollowState::playing; }
    /// The request the next usable step carries out.
    const std::optional<Request>& pendingRequest() const { return request_; }
    /// Whether a usable step has set the start distance and direction.
    bool hasStarted() const { return started_; }

    /// Moves `d` metres in the travel direction, handling the ends by
    /// `mode` and recording their events; after 64 end crossings the rest
    /// is dropped. Nothing for a path of no length or a `d` not above 0.
    void advance(float d);

    /// The nine settings, always all nine; each optional on read. Run-time
    /// state is never written, and a decoded follower starts afresh.
    void encode(Encoder& encoder) const;
    static PathFollower decode(Decoder& decoder);

private:
    friend class PathFollowerSystem;

    bool started_ = false;
    std::optional<Request> request_;
};

/// A path's samples as a source hands them out: shared, so a lookup copies
/// none of them.
struct PathCurve {
    std::shared_ptr<const std::vector<PathSample>> samples;
    bool closed = false;
    int64_t revision = 0;
};

/// Where path followers find their paths by key. Called on the main thread.
struct PathFollowerSource {
    std::function<std::optional<PathCurve>(const std::string&)> curve;

    explicit PathFollowerSource(std::function<std::optional<PathCurve>(const std::string&)> curve)
        : curve(std::move(curve)) {}

    /// Sample lists held in memory (open paths), at revision 1.
    static PathFollowerSource fixed(std::map<std::string, std::vector<PathSample>, std::less<>> paths);
    /// Through whatever database `assets` answers at each lookup (none: a
    /// miss): path assets by key, their samples kept per asset and revision
    /// (from a pack: read once).
    static PathFollowerSource database(std::function<std::shared_ptr<AssetDatabase>()> assets);
};

/// Steps every `PathFollower` of its world once a frame ("builtin.pathFollower"
/// at update): requests, travel by the frame time, the ends' events, and
/// the entity's `Transform` set from the path. Main thread only.
class PathFollowerSystem {
public:
    static constexpr std::string_view systemName = "builtin.pathFollower";

    PathFollowerSystem(World& world, PathFollowerSource source) : world(world), source(std::move(source)) {}

    World& world;
    PathFollowerSource source;
    /// Called once per event, after all followers have stepped.
    std::function<void(Entity, const PathFollowerEvent&)> onEvent;

    void update();
    /// Takes the system out of its world; followers stay where they are.
    void remove();

private:
    /// One follower's step on its usable samples.
    void step(PathFollower& follower, Entity entity, const std::vector<PathSample>& samples, std::size_t& hint);
    const std::optional<PathCurve>& curve(const std::string& key, bool first);
    void place(const PathFollower& follower, Entity entity, const std::vector<PathSample>& samples,
               std::size_t& hint);

    std::vector<Entity> followers_;
    /// Per place in the snapshot, the sample stretch its follower was last
    /// placed on: where the next lookup looks first.
    std::vector<std::size_t> hints_;
    std::vector<std::pair<Entity, PathFollowerEvent>> frameEvents_;
    /// The source's answer for the last key asked this frame, shared by the
    /// followers after it on the same path.
    std::string lastKey_;
    std::optional<PathCurve> lastCurve_;
};

/// Adds the path follower system with the source; null when the world
/// already has a system of that name at update.
std::shared_ptr<PathFollowerSystem> addPathFollowers(World& world, PathFollowerSource source);
/// The same over whatever database `assets` answers at each lookup.
std::shared_ptr<PathFollowerSystem> addPathFollowers(World& world,
                                                     std::function<std::shared_ptr<AssetDatabase>()> assets);
/// Every follower's events of its last step, followers in store order.
std::vector<std::pair<Entity, PathFollowerEvent>> pathFollowerEvents(const World& world);

} // namespace quarn

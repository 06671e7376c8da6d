/*
 * Moves entities along sampled paths and turns them to face the way they go. Each frame
 * PathFollowerSystem::update looks up every follower's curve, then step() carries out a pending
 * request, travels by speed and frame time, and hands over to place(), which writes the Transform.
 * Curves come from a source, either a fixed map or an asset database with a cache per asset.
 * Events gather on the follower during the step and reach the onEvent callback after all followers
 * have moved. Everything runs on the main thread, and a follower without a usable path keeps its
 * request until one is found.
 */
#include "EngineRendering/Animation/PathFollower.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineCore/CodingDefaults.h"
#include "EngineCore/Math/Finite.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineRendering/TimelinePlayer/TimelineEvaluator.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace quarn {

namespace {

// Searches the cases by their own name(), so reading and writing share one table of names. The
// match is exact, and unknown text gives nullopt.
template <class E>
std::optional<E> enumFromName(std::string_view text) {
    for (E value : EnumText<E>::allCases)
        if (EnumText<E>::name(value) == text) return value;
    return std::nullopt;
}

/// How many end crossings one advance follows before dropping the rest.
constexpr int maxEndCrossings = 64;

/// A distance on a path of length `length`; NaN counts as 0.
float onPath(float distance, float length) {
    // Tested apart because std::max and std::min with these argument orders would let a NaN
    // through. An infinite distance is simply clamped to an end.
    if (std::isnan(distance)) return 0;
    return std::min(std::max(distance, 0.0f), length);
}

/// Normalised when longer than 1e-6, as path samples renormalise.
vec3 unitIfLong(const vec3& v) {
    // A shorter vector is returned as it is, which avoids dividing by zero.
    const float l = length(v);
    return l > 1e-6f ? v / l : v;
}

bool finiteQuat(const Quat& q) {
    return std::isfinite(q.vector.x) && std::isfinite(q.vector.y) && std::isfinite(q.vector.z) &&
           std::isfinite(q.vector.w);
}

/// The paths one database source has read, by asset and revision.
struct PathReadCache {
    // The revision sits inside PathCurve, so one entry is held per asset and a newer read replaces
    // it.
    std::unordered_map<AssetID, PathCurve> entries;
};

} // namespace

std::string_view EnumText<PathFollowMode>::name(PathFollowMode mode) {
    switch (mode) {
    case PathFollowMode::once: return "once";
    case PathFollowMode::loop: return "loop";
    case PathFollowMode::pingPong: return "pingPong";
    }
    // Reached only by a value outside the enum; it falls back to the component's default mode.
    return "loop";
}
std::optional<PathFollowMode> EnumText<PathFollowMode>::fromName(std::string_view text) {
    return enumFromName<PathFollowMode>(text);
}

std::string_view EnumText<PathFollowOrient>::name(PathFollowOrient orient) {
    switch (orient) {
    case PathFollowOrient::none: return "none";
    case PathFollowOrient::heading: return "heading";
    case PathFollowOrient::full: return "full";
    }
    return "heading";
}
std::optional<PathFollowOrient> EnumText<PathFollowOrient>::fromName(std::string_view text) {
    return enumFromName<PathFollowOrient>(text);
}

std::string_view EnumText<PathFollowState>::name(PathFollowState state) {
    switch (state) {
    case PathFollowState::stopped: return "stopped";
    case PathFollowState::playing: return "playing";
    case PathFollowState::paused: return "paused";
    case PathFollowState::finished: return "finished";
    }
    return "stopped";
}
std::optional<PathFollowState> EnumText<PathFollowState>::fromName(std::string_view text) {
    return enumFromName<PathFollowState>(text);
}

std::string_view EnumText<PathFollowerEvent::Kind>::name(Kind kind) {
    switch (kind) {
    case Kind::reachedEnd: return "reachedEnd";
    case Kind::reachedStart: return "reachedStart";
    case Kind::looped: return "looped";
    case Kind::finished: return "finished";
    }
    return "reachedEnd";
}
std::optional<PathFollowerEvent::Kind> EnumText<PathFollowerEvent::Kind>::fromName(std::string_view text) {
    return enumFromName<Kind>(text);
}

// MARK: Component

FieldHintTable PathFollower::fieldHints() {
    // The ranges are hints for editing. A file or script may set other values, so step() itself
    // bounds the speed and the start offset.
    return {
        {"path", FieldHints{.tooltip = "The .path asset: a path under Assets/ or asset:<id>"}},
        {"speed",
         FieldHints{.range = std::pair(0.0, 1000.0), .step = 0.1, .tooltip = "Meters per second along the path"}},
        {"mode", FieldHints{.tooltip = "At the end: stop (once), start over (loop) or turn around (pingPong)"}},
        {"orient", FieldHints{.tooltip = "Turn to face along the path: not at all, heading only, or tilting with "
                                         "slope and bank"}},
        {"startOffset",
         FieldHints{.range = std::pair(0.0, 100000.0), .step = 0.1, .tooltip = "Meters along the path to start at"}},
        {"offset",
         FieldHints{.step = 0.05, .tooltip = "[right, up, forward] meters from the centerline, in the path's frame"}},
        {"placedAt", FieldHints{.tooltip = "The entity that places the path (its name); blank: the path is in this "
                                           "entity's parent space"}},
        {"playOnStart", FieldHints{.tooltip = "Start moving as soon as the scene runs"}},
        {"reverse", FieldHints{.tooltip = "Travel from the end toward the start"}},
    };
}

void PathFollower::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(path, "path");
    c.encode(speed, "speed");
    c.encode(mode, "mode");
    c.encode(orient, "orient");
    c.encode(startOffset, "startOffset");
    c.encode(offset, "offset");
    c.encode(placedAt, "placedAt");
    c.encode(playOnStart, "playOnStart");
    c.encode(reverse, "reverse");
}

PathFollower PathFollower::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    // Starts from the member defaults with no request and not yet started, so the first usable
    // step places the follower at its start again.
    PathFollower f;
    readDefaulted(c, "path", f.path);
    readDefaulted(c, "speed", f.speed);
    readDefaulted(c, "mode", f.mode);
    readDefaulted(c, "orient", f.orient);
    readDefaulted(c, "startOffset", f.startOffset);
    readDefaulted(c, "offset", f.offset);
    readDefaulted(c, "placedAt", f.placedAt);
    readDefaulted(c, "playOnStart", f.playOnStart);
    readDefaulted(c, "reverse", f.reverse);
    return f;
}

// Each pass either ends inside the path or uses up the way to one end and carries the overshoot
// on. On a path of 10 at distance 8, moving 5 gives candidate 13 and leaves 3: loop ends at
// distance 3, pingPong at 7 heading back.
void PathFollower::advance(float d) {
    // Written as a negation so that a NaN length returns too.
    if (!(length > 0)) return;
    if (!(d > 0) || !std::isfinite(d)) return;
    float remaining = d;
    // Bounds the work and the number of events when a large step meets a very short path.
    for (int pass = 0; pass < maxEndCrossings; ++pass) {
        const float candidate = distance + remaining * direction;
        // Landing exactly on the end counts as reaching it: from 8, a move of 2 on a path of 10
        // records reachedEnd, and loop goes straight on to distance 0.
        if (direction > 0 && candidate >= length) {
            distance = length;
            events.emplace_back(PathFollowerEvent::Kind::reachedEnd, length);
            remaining = candidate - length;
            switch (mode) {
            case PathFollowMode::loop:
                distance = 0;
                events.emplace_back(PathFollowerEvent::Kind::looped, 0.0f);
                break;
            case PathFollowMode::pingPong: direction = -1; break;
            case PathFollowMode::once:
                state = PathFollowState::finished;
                // Stays set until the next update clears it, while the finished state lasts until
                // a request changes it.
                didFinish = true;
                events.emplace_back(PathFollowerEvent::Kind::finished, length);
                return;
            }
        } else if (direction < 0 && candidate <= 0) {
            distance = 0;
            events.emplace_back(PathFollowerEvent::Kind::reachedStart, 0.0f);
            // The overshoot past the start: from distance 2, a move of 5 gives candidate -3 and
            // leaves 3 to travel.
            remaining = -candidate;
            switch (mode) {
            case PathFollowMode::loop:
                distance = length;
                events.emplace_back(PathFollowerEvent::Kind::looped, length);
                break;
            case PathFollowMode::pingPong: direction = 1; break;
            case PathFollowMode::once:
                state = PathFollowState::finished;
                didFinish = true;
                events.emplace_back(PathFollowerEvent::Kind::finished, 0.0f);
                return;
            }
        } else {
            distance = candidate;
            return;
        }
        // Nothing is left after an exact landing. Another pass would see the follower still on an
        // end and could record a second crossing.
        if (!(remaining > 0)) return;
    }
}

// MARK: Sources

PathFollowerSource PathFollowerSource::fixed(std::map<std::string, std::vector<PathSample>, std::less<>> given) {
    std::map<std::string, std::shared_ptr<const std::vector<PathSample>>, std::less<>> paths;
    // The samples are moved into shared, constant vectors once, so a lookup hands out a pointer.
    for (auto& [key, samples] : given)
        paths.emplace(key, std::make_shared<const std::vector<PathSample>>(std::move(samples)));
    return PathFollowerSource([paths = std::move(paths)](const std::string& key) -> std::optional<PathCurve> {
        assertMainThread("PathFollowerSource.fixed");
        auto found = paths.find(key);
        if (found == paths.end()) return std::nullopt;
        return PathCurve{found->second, false, 1};
    });
}

PathFollowerSource PathFollowerSource::database(std::function<std::shared_ptr<AssetDatabase>()> assets) {
    // Held by shared pointer because std::function copies its callable: copies of the source then
    // use the same cache.
    auto cache = std::make_shared<PathReadCache>();
    return PathFollowerSource([assets = std::move(assets), cache](const std::string& key) -> std::optional<PathCurve> {
        // Asked again at every lookup, so the database may appear or be replaced while the world
        // runs.
        std::shared_ptr<AssetDatabase> db = assets ? assets() : nullptr;
        if (!db) return std::nullopt;
        std::optional<AssetID> id = db->pathBuildID(key);
        if (!id) return std::nullopt;
        // Loading (or importing) first makes the revision current.
        if (!db->pack()) (void)db->asset(*id);
        // A pack uses the constant 1, so its cached curve keeps matching. Otherwise the number
        // follows the asset's revision, and a changed asset misses the cache and is read again.
        const int64_t revision = db->pack() ? 1 : db->revision(*id) + 1;
        auto found = cache->entries.find(*id);
        if (found != cache->entries.end() && found->second.revision == revision) return found->second;
        std::optional<PathSampleList> read = pathSamples(*db, *id);
        // A failed read stores nothing, so the next lookup tries again.
        if (!read) return std::nullopt;
        PathCurve entry{std::make_shared<const std::vector<PathSample>>(std::move(read->samples)), read->closed,
                        revision};
        cache->entries.insert_or_assign(*id, entry);
        return entry;
    });
}

// MARK: System

void PathFollowerSystem::remove() { world.removeSystem(systemName); }

// Works from a snapshot of the entities and looks each follower up again before using it. Events
// and didFinish are cleared even without a usable path, so they never outlast one update.
void PathFollowerSystem::update() {
    assertMainThread("PathFollowerSystem.update");
    const ComponentStore<PathFollower>* store = world.existingStore<PathFollower>();
    if (!store || store->count() == 0) return;
    const EntityList entities = store->entities();
    followers_.assign(entities.begin(), entities.end());
    // Kept between frames: resizing leaves existing hints alone and starts added places at 0.
    hints_.resize(followers_.size());
    frameEvents_.clear();
    // Makes the first lookup of each frame go to the source, so a curve from the last frame is not
    // reused after its path changed.
    bool first = true;
    for (std::size_t i = 0; i < followers_.size(); ++i) {
        const Entity entity = followers_[i];
        const PathFollower* present = world.find<PathFollower>(entity);
        if (!present) continue;
        // The source is asked before the follower is touched: it may call out.
        const std::optional<PathCurve>& found = curve(present->path, first);
        first = false;
        // Borrowed from lastCurve_, which owns the samples until the next curve() call replaces
        // it.
        const std::vector<PathSample>* samples = found && found->samples ? found->samples.get() : nullptr;
        // Stepped where it is stored: nothing below changes the world's structure.
        world.modifyInPlace<PathFollower>(entity, [&](PathFollower& follower) {
            follower.events.clear();
            follower.didFinish = false;
            if (samples && !samples->empty()) {
                // The last sample's distance is the path's length; zero, negative or non-finite
                // lengths are not stepped.
                const float l = samples->back().distance;
                if (l > 0 && std::isfinite(l)) step(follower, entity, *samples, hints_[i]);
            }
            for (const PathFollowerEvent& event : follower.events) frameEvents_.emplace_back(entity, event);
        });
    }
    // Handlers run after the loop, when no follower is being modified in place.
    if (onEvent)
        for (const auto& [entity, event] : frameEvents_) onEvent(entity, event);
}

// Remembers just one key, so only neighbours in the list share an answer: paths A, A, B, A ask the
// source three times. Misses are remembered too. The reference returned is valid until the next
// call.
const std::optional<PathCurve>& PathFollowerSystem::curve(const std::string& key, bool first) {
    if (first || key != lastKey_) {
        lastCurve_ = source.curve ? source.curve(key) : std::nullopt;
        lastKey_ = key;
    }
    return lastCurve_;
}

// The order matters: the start position is set first so that a request can override it, the
// request comes before travel so that it acts in this frame, and placing comes last to show the
// result.
void PathFollowerSystem::step(PathFollower& f, Entity entity, const std::vector<PathSample>& samples,
                              std::size_t& hint) {
    using Kind = PathFollower::Request::Kind;
    const float l = samples.back().distance;
    f.length = l;
    const float offset = finiteOrZero(f.startOffset);
    // An offset of 2 on a path of 10 starts at 2, or at 8 in reverse. Offsets beyond the path end
    // up on one of its ends.
    const float start = onPath(f.reverse ? l - offset : offset, l);
    const float initialDirection = f.reverse ? -1.0f : 1.0f;
    if (!f.started_) {
        f.started_ = true;
        f.distance = start;
        f.direction = initialDirection;
        // A request made before the first step wins over playOnStart: an early seek, for instance,
        // leaves the follower paused at the chosen distance.
        if (f.playOnStart && !f.request_) f.state = PathFollowState::playing;
    }
    if (f.request_) {
        const PathFollower::Request request = *f.request_;
        // Cleared before it is carried out, so each request acts once.
        f.request_.reset();
        const bool idle = f.state == PathFollowState::stopped || f.state == PathFollowState::finished;
        switch (request.kind) {
        case Kind::play:
            // An explicit distance keeps the current direction. Without one, a stopped or finished
            // follower restarts from its start, while a paused or playing one carries on from
            // where it is.
            if (request.distance) {
                f.distance = onPath(*request.distance, l);
            } else if (idle) {
                f.distance = start;
                f.direction = initialDirection;
            }
            f.state = PathFollowState::playing;
            break;
        case Kind::seek:
            f.distance = onPath(request.distance.value_or(0), l);
            // Paused rather than stopped, so that resume() continues from the new place. A playing
            // follower keeps playing.
            if (idle) f.state = PathFollowState::paused;
            break;
        case Kind::pause:
            if (f.state == PathFollowState::playing) f.state = PathFollowState::paused;
            break;
        case Kind::resume:
            if (f.state == PathFollowState::paused) f.state = PathFollowState::playing;
            break;
        case Kind::stop:
            f.state = PathFollowState::stopped;
            f.distance = start;
            f.direction = initialDirection;
            break;
        }
    }
    // The distance is a public field and the path may have become shorter since the last step, so
    // it is clamped again before use.
    f.distance = onPath(f.distance, l);
    if (f.state == PathFollowState::playing) {
        // A negative speed stands still rather than running backwards; the direction alone decides
        // which way to go.
        const float speed = std::isfinite(f.speed) ? std::max(f.speed, 0.0f) : 0.0f;
        f.advance(world.time.delta * speed);
    }
    // Done in every state, so a paused or stopped follower still follows edits to its path and
    // movements of the entity that places it.
    place(f, entity, samples, hint);
}

// Finds the two samples around the distance, blends them, adds the offset and works out a rotation
// in path space, then converts both to the entity's parent space. The rotation stays empty when no
// facing can be formed, and the entity then keeps the one it has.
void PathFollowerSystem::place(const PathFollower& f, Entity entity, const std::vector<PathSample>& samples,
                               std::size_t& hint) {
    if (!world.has<Transform>(entity)) return;
    const std::optional<PathBuild::Span> at = PathBuild::span(samples, f.distance, false, hint);
    if (!at) return;
    // Remembered for the next frame's search, which usually begins close to the same stretch.
    hint = at->from;
    const vec3 offset = finiteOrZero(f.offset);
    // What `PathBuild::sample` interpolates, for the lanes this placement reads.
    const PathSample& a = samples[at->from];
    const PathSample& b = samples[at->to];
    // The right and up lanes are blended only when a sideways or upward offset or full orientation
    // needs them.
    const bool sides = offset.x != 0 || offset.y != 0 || f.orient == PathFollowOrient::full;
    auto lerp = [&](vec3 PathSample::*lane) {
        // Directions are renormalised because a straight blend of two unit vectors is shorter than
        // 1 wherever they differ.
        return at->first ? a.*lane : unitIfLong(a.*lane + (b.*lane - a.*lane) * at->t);
    };
    const vec3 position = at->first ? a.position : a.position + (b.position - a.position) * at->t;
    const vec3 forward = lerp(&PathSample::forward);
    const vec3 right = sides ? lerp(&PathSample::right) : vec3(0, 0, 0);
    const vec3 up = sides ? lerp(&PathSample::up) : vec3(0, 0, 0);
    // Uses the path's own forward, not the direction of travel, so an offset to the right stays on
    // the same side of the path on the way back.
    vec3 p = position + right * offset.x + up * offset.y + forward * offset.z;
    const vec3 travel = forward * (f.direction < 0 ? -1.0f : 1.0f);
    std::optional<Quat> rotation;
    switch (f.orient) {
    case PathFollowOrient::none: break;
    case PathFollowOrient::heading: {
        // lookRotation normalises the direction itself.
        const vec3 h(travel.x, 0, travel.z);
        // On a vertical stretch the flattened direction has almost no length, so no heading is
        // set.
        if (length(h) > 1e-5f) rotation = Quat::lookRotation(h, vec3(0, 1, 0));
        break;
    }
    case PathFollowOrient::full: {
        // Travel along the sample's up has no side axis: keep the rotation.
        const vec3 side = cross(travel, up);
        const float l = length(side);
        if (l > 1e-6f)
            rotation = Quat(Mat4(vec4(side / l, 0), vec4(up, 0), vec4(-travel, 0), vec4(0, 0, 0, 1))).normalized();
        break;
    }
    }
    const std::string_view name = f.placedAt.empty() ? std::string_view() : utf8::trimmingWhiteSpace(f.placedAt);
    if (!name.empty()) {
        std::optional<Entity> placer = TimelineEvaluator::find(name, world);
        // An entity cannot place its own path. In that case, or when the name isn't found, the
        // path stays in the parent's space.
        if (placer && *placer != entity) {
            Mat4 m = world.worldMatrix(*placer);
            // The Transform is relative to the parent, so the parent's world matrix is taken out.
            // With the placer at x = 10 and an unrotated, unscaled parent at x = 4, a path point
            // at x = 1 lands at 7.
            if (std::optional<Entity> parent = world.parent(entity)) m = world.worldMatrix(*parent).inverse() * m;
            p = (m * vec4(p.x, p.y, p.z, 1)).xyz();
            const vec3 x = m.c0.xyz(), y = m.c1.xyz(), z = m.c2.xyz();
            // The axes are normalised to drop the placer's scale from the rotation. If one has
            // collapsed to nearly zero, the rotation is left in path space, though the position is
            // still converted.
            if (rotation && length(x) > 1e-6f && length(y) > 1e-6f && length(z) > 1e-6f) {
                const Quat axes(Mat4(vec4(normalize(x), 0), vec4(normalize(y), 0), vec4(normalize(z), 0),
                                     vec4(0, 0, 0, 1)));
                rotation = (axes * *rotation).normalized();
            }
        }
    }
    // A singular parent or a path with non-finite samples places nothing.
    if (!quarn::isFinite(p) || (rotation && !finiteQuat(*rotation))) return;
    world.modifyInPlace<Transform>(entity, [&](Transform& t) {
        t.position = p;
        if (rotation) t.rotation = *rotation;
    });
}

// MARK: World

std::shared_ptr<PathFollowerSystem> addPathFollowers(World& world, PathFollowerSource source) {
    assertMainThread("addPathFollowers");
    // Checked first, since a second system would step every follower twice in a frame.
    for (const std::string& name : world.systemNames(SystemStage::update))
        if (name == PathFollowerSystem::systemName) return nullptr;
    auto system = std::make_shared<PathFollowerSystem>(world, std::move(source));
    // The callback holds a shared pointer, so the system lives on in the world even if the caller
    // drops the result. The system holds only a reference to the world and must not be used after
    // it is gone.
    world.addSystem(std::string(PathFollowerSystem::systemName), SystemStage::update,
                    [system](World&) { system->update(); });
    return system;
}

std::shared_ptr<PathFollowerSystem> addPathFollowers(World& world,
                                                     std::function<std::shared_ptr<AssetDatabase>()> assets) {
    return addPathFollowers(world, PathFollowerSource::database(std::move(assets)));
}

// Reads what the last update left on the followers, so it must be called before the next update
// clears it. The result is a copy that the caller may keep.
std::vector<std::pair<Entity, PathFollowerEvent>> pathFollowerEvents(const World& world) {
    assertMainThread("pathFollowerEvents");
    std::vector<std::pair<Entity, PathFollowerEvent>> out;
    const ComponentStore<PathFollower>* store = world.existingStore<PathFollower>();
    if (!store) return out;
    for (Entity e : store->entities())
        if (const PathFollower* f = world.find<PathFollower>(e))
            for (const PathFollowerEvent& event : f->events) out.emplace_back(e, event);
    return out;
}

} // namespace quarn

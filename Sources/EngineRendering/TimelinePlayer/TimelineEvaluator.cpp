/*
 * Samples a timeline at one time and writes the result into the world: camera and object
 * transforms, fields of view and a screen fade. `pose` walks the unmuted tracks in order, resolves
 * each target to an entity and drops non-finite values before writing. Camera tracks go through
 * `cameraPose`, which works in world space, and then `localized`, which converts to the camera's
 * parent space. Fade tracks are combined over the whole walk and written once at the end, on the
 * owner. Entity names are resolved by `find` when the caller's resolver is absent, and for look-at
 * targets also when it finds nothing.
 */
#include "EngineRendering/TimelinePlayer/TimelineEvaluator.h"

#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Components/ScreenFade.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineRendering/Animation/CameraPath.h"
#include "EngineRendering/Prep/RenderPrep.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <cmath>

namespace quarn {

namespace {

constexpr TimelineKeyOrder ascendingKeys = TimelineKeyOrder::ascending;

// Ties between equal names go to the lowest index, so the result doesn't depend on store or child
// order.
bool lowerSlot(Entity a, Entity b) { return a.index < b.index; }

bool timelineFiniteRotation(const Quat& q) { return isFinite(q.vector.xyz()) && std::isfinite(q.vector.w); }

// Gives no rotation without a position, when the point is within 1e-5 of it, or when the direction
// is almost vertical, where the fixed up axis leaves the roll undefined. The negated comparisons
// make NaN fail too.
std::optional<Quat> aimFrom(const std::optional<vec3>& position, const vec3& point) {
    if (!position) return std::nullopt;
    const vec3 d = point - *position;
    if (!(length(d) > 1e-5f)) return std::nullopt;
    const vec3 n = normalize(d);
    if (!(std::fabs(n.y) < 0.9999f)) return std::nullopt;
    return Quat::lookRotation(n, vec3(0, 1, 0));
}

vec3 worldPosition(const World& world, Entity entity) {
    if (const GlobalTransform* global = world.find<GlobalTransform>(entity)) return global->matrix.c3.xyz();
    return world.worldMatrix(entity).c3.xyz();
}

// Tries the look-at entity, then the look-at point, then the Euler angles. An aim that can't be
// formed falls through: a key whose target sits exactly at the camera uses its `lookAt` or
// `rotation` instead, if it has one.
std::optional<Quat> keyRotation(const TimelineKey& key, const std::optional<vec3>& position, const World* world,
                                const TimelineResolver& resolve) {
    if (key.lookAtEntity && !key.lookAtEntity->empty() && world) {
        std::optional<Entity> target = resolve ? resolve(*key.lookAtEntity) : std::nullopt;
        if (!target) target = TimelineEvaluator::find(*key.lookAtEntity, *world);
        if (target)
            if (std::optional<Quat> aim = aimFrom(position, worldPosition(*world, *target))) return aim;
    }
    if (key.lookAt)
        if (std::optional<Quat> aim = aimFrom(position, *key.lookAt)) return aim;
    if (key.rotation) return Quat::fromEulerDegrees(*key.rotation);
    return std::nullopt;
}

/// The camera path sampler over `points`, once through in one second at an
/// even pace, with nothing aimed or shaken.
std::optional<CameraPath::Sample> alongPath(const std::vector<vec3>& points, float progress) {
    const CameraPath path({}, {}, 1, 0, AnimationLoop::once, Easing::linear, false, true, EntityRef(), std::nullopt,
                          false, 0, 0, 1.5f, 0, true);
    return path.sample(progress, points);
}

} // namespace

// A plain name matches an entity at any depth, while a name with a slash is followed from the
// roots: "Rig/Arm" needs a root "Rig" with a child "Arm". Empty pieces are skipped, so "/Rig"
// matches roots only and "/" matches nothing.
std::optional<Entity> TimelineEvaluator::find(std::string_view name, const World& world) {
    assertMainThread("TimelineEvaluator.find");
    const std::string_view trimmed = utf8::trimmingSpacesAndTabs(name);
    if (trimmed.empty()) return std::nullopt;
    auto named = [&](Entity e, std::string_view wanted) {
        const Name* n = world.find<Name>(e);
        return n && n->value == wanted;
    };
    std::optional<Entity> best;
    auto consider = [&](Entity e) {
        if (!best || lowerSlot(e, *best)) best = e;
    };
    if (trimmed.find('/') == std::string_view::npos) {
        const ComponentStore<Name>* store = world.existingStore<Name>();
        if (!store) return std::nullopt;
        // Straight over the packed names: players ask this for every track
        // every frame. Names of one pattern ("Part 0", "Part 1") differ at
        // the end, so that byte goes first.
        const EntityList entities = store->entities();
        const Name* names = store->values();
        for (std::size_t d = 0; d < entities.size(); ++d) {
            const std::string& v = names[d].value;
            // `back()` is valid here: `trimmed` is not empty and the sizes are already known to be
            // equal.
            if (v.size() == trimmed.size() && v.back() == trimmed.back() && v == trimmed) consider(entities[d]);
        }
        return best;
    }
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The last piece ends at the string's size, which sets `start` one past it and ends the loop.
    while (start <= trimmed.size()) {
        std::size_t slash = trimmed.find('/', start);
        if (slash == std::string_view::npos) slash = trimmed.size();
        if (slash > start) pieces.push_back(trimmed.substr(start, slash - start));
        start = slash + 1;
    }
    if (pieces.empty()) return std::nullopt;
    std::vector<Entity> candidates;
    for (Entity root : world.roots())
        if (named(root, pieces[0])) candidates.push_back(root);
    // Every match is carried to the next level, so with two roots named "Rig" the path still
    // resolves if only the second has the wanted child.
    for (std::size_t p = 1; p < pieces.size() && !candidates.empty(); ++p) {
        std::vector<Entity> next;
        for (Entity c : candidates)
            for (Entity child : world.children(c))
                if (named(child, pieces[p])) next.push_back(child);
        candidates = std::move(next);
    }
    for (Entity c : candidates) consider(c);
    return best;
}

float TimelineEvaluator::fovRadians(float degrees) { return degrees * 3.1415925f / 180.0f; }

// The position is worked out first because look-at aims are measured from it. Parts of the pose
// with no usable keys stay empty, and `pose` then leaves those values alone.
TimelineCameraPose TimelineEvaluator::cameraPose(const TimelineTrack& track, float time, const World* world,
                                                 const TimelineResolver& resolve) {
    TimelineCameraPose pose;
    std::optional<vec3> pathDirection;
    // Only keys with a position bound the span, so a key that sets just the field of view doesn't
    // interrupt the movement.
    std::optional<TimelineSpan> positions =
        track.span(time, [](const TimelineKey& k) { return k.position.has_value(); }, ascendingKeys);
    if (positions) {
        const TimelineKey& a = track.keys[std::size_t(positions->from)];
        const TimelineKey& b = track.keys[std::size_t(positions->to)];
        if (positions->from == positions->to) {
            pose.position = a.position;
        } else if (!a.path || a.path->empty()) {
            // From x = 0 to x = 10 at progress 0.25 this gives x = 2.5.
            pose.position = *a.position + (*b.position - *a.position) * positions->progress;
        } else {
            // The inner points belong to the key that starts the span; the two key positions are
            // added as the ends of the curve.
            std::vector<vec3> points;
            points.reserve(a.path->size() + 2);
            points.push_back(*a.position);
            points.insert(points.end(), a.path->begin(), a.path->end());
            points.push_back(*b.position);
            if (std::optional<CameraPath::Sample> sample = alongPath(points, positions->progress)) {
                pose.position = sample->position;
                if (a.followPath.value_or(false)) pathDirection = sample->forward;
            }
        }
    }
    pose.fovDegrees = track.floatAt(&TimelineKey::fov, time, ascendingKeys);

    std::optional<TimelineSpan> aims = track.span(
        time,
        [](const TimelineKey& k) {
            return k.rotation || k.lookAt || (k.lookAtEntity && !k.lookAtEntity->empty());
        },
        ascendingKeys);
    if (aims) {
        // Both ends are aimed from the current position, not from where their keys stand, so a
        // moving camera keeps facing a look-at target.
        std::optional<Quat> ra = keyRotation(track.keys[std::size_t(aims->from)], pose.position, world, resolve);
        if (ra && aims->from != aims->to) {
            std::optional<Quat> rb = keyRotation(track.keys[std::size_t(aims->to)], pose.position, world, resolve);
            // If the later key gives no rotation, the earlier one is held. If the earlier gives
            // none, the result is empty even when the later could aim.
            pose.rotation = rb ? Quat::slerp(*ra, *rb, aims->progress).normalized() : *ra;
        } else {
            pose.rotation = ra;
        }
    }
    // Following the path replaces the rotation found above, including one from Euler keys, unless
    // the key starting the span has a look-at of its own. `positions` is set whenever
    // `pathDirection` is, so it can be dereferenced.
    if (pathDirection && length(*pathDirection) > 1e-5f) {
        const vec3 n = normalize(*pathDirection);
        const TimelineKey& a = track.keys[std::size_t(positions->from)];
        const bool aimed = a.lookAt || (a.lookAtEntity && !a.lookAtEntity->empty());
        if (std::fabs(n.y) < 0.9999f && !aimed) pose.rotation = Quat::lookRotation(n, vec3(0, 1, 0));
    }
    return pose;
}

// Transforms are stored relative to the parent, so a world pose must be converted before it is
// written. A camera without a parent takes the pose unchanged.
TimelineCameraPose TimelineEvaluator::localized(const TimelineCameraPose& pose, Entity camera, const World& world) {
    std::optional<Entity> parent = world.parent(camera);
    if (!parent) return pose;
    const Mat4 m = world.worldMatrix(*parent);
    TimelineCameraPose out = pose;
    if (pose.position) {
        const vec4 local = m.inverse() * vec4(pose.position->x, pose.position->y, pose.position->z, 1);
        if (std::isfinite(local.x) && std::isfinite(local.y) && std::isfinite(local.z)) out.position = local.xyz();
    }
    // Removes the parent's rotation: with the parent and the pose both turned 90° about y, the
    // local rotation is the identity.
    if (pose.rotation) out.rotation = (Transform(m).rotation.inverse() * *pose.rotation).normalized();
    return out;
}

// Later tracks overwrite earlier ones that write the same value on the same entity. A track whose
// target isn't found or has no Transform is skipped, and the others still run.
void TimelineEvaluator::pose(const Timeline& timeline, float time, World& world, std::optional<Entity> owner,
                             const TimelineResolver& resolve, bool fades) {
    assertMainThread("TimelineEvaluator.pose");
    TimelineResolver lookup = resolve;
    if (!lookup) lookup = [&world](const std::string& name) { return find(name, world); };
    bool sawFade = false;
    std::optional<TimelineFade> best;
    for (const TimelineTrack& track : timeline.tracks) {
        if (track.muted) continue;
        std::optional<TimelineTrackKind> kind = track.trackKind();
        if (kind == TimelineTrackKind::camera) {
            std::optional<Entity> camera;
            if (!track.target.empty()) {
                // A named camera that isn't found stays empty; only an empty target falls back to
                // the camera that `findCamera` picks.
                camera = lookup(track.target);
            } else if (std::optional<RenderPrep::FoundCamera> found = RenderPrep::findCamera(world, std::nullopt)) {
                camera = found->entity;
            }
            if (!camera || !world.has<Transform>(*camera)) continue;
            TimelineCameraPose p = localized(cameraPose(track, time, &world, lookup), *camera, world);
            // Keys are finite (the player plays normalised timelines), but
            // blending far-apart ones can still overflow.
            if (p.position && !isFinite(*p.position)) p.position.reset();
            if (p.rotation && !timelineFiniteRotation(*p.rotation)) p.rotation.reset();
            if (p.fovDegrees && !std::isfinite(*p.fovDegrees)) p.fovDegrees.reset();
            world.modifyInPlace<Transform>(*camera, [&](Transform& t) {
                if (p.position) t.position = *p.position;
                if (p.rotation) t.rotation = *p.rotation;
            });
            if (p.fovDegrees)
                world.modifyInPlace<Camera>(*camera, [&](Camera& c) {
                    // The clamp keeps the angle strictly between 0° and 180°: a keyed 200 becomes
                    // 179.
                    c.fovY = fovRadians(std::clamp(*p.fovDegrees, 1.0f, 179.0f));
                });
        } else if (kind == TimelineTrackKind::transform) {
            // An empty target means the owner. Unlike camera poses, these values are written as
            // they are, so they are relative to the target's parent.
            std::optional<Entity> target = track.target.empty() ? owner : lookup(track.target);
            if (!target || !world.has<Transform>(*target)) continue;
            std::optional<vec3> position = track.vec3At(&TimelineKey::position, time, ascendingKeys);
            std::optional<Quat> rotation = track.rotation(time, ascendingKeys);
            std::optional<vec3> scale = track.vec3At(&TimelineKey::scale, time, ascendingKeys);
            if (position && !isFinite(*position)) position.reset();
            if (rotation && !timelineFiniteRotation(*rotation)) rotation.reset();
            if (scale && !isFinite(*scale)) scale.reset();
            world.modifyInPlace<Transform>(*target, [&](Transform& t) {
                if (position) t.position = *position;
                if (rotation) t.rotation = *rotation;
                if (scale) t.scale = *scale;
            });
        } else if (kind == TimelineTrackKind::fade) {
            // Set before sampling, so a fade track with no usable sample still causes a default
            // fade to be written below.
            sawFade = true;
            std::optional<TimelineFade> sample = track.fade(time, ascendingKeys);
            if (!sample || !std::isfinite(sample->amount) || !isFinite(sample->color)) continue;
            // The strongest fade wins and a tie goes to the later track: amounts 0.3, 0.7 and 0.7
            // pick the third. A negative amount is never picked.
            if (!best ? sample->amount >= 0 : sample->amount >= best->amount) best = sample;
        }
    }
    // Without an unmuted fade track the owner's `ScreenFade` is not touched.
    if (owner && sawFade && fades) {
        const TimelineFade f = best.value_or(TimelineFade{});
        world.add(ScreenFade(f.color, f.amount), *owner);
    }
}

} // namespace quarn

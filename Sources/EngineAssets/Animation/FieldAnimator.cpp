#include "EngineAssets/Animation/FieldAnimator.h"

#include "EngineAssets/Animation/FieldLanes.h"
#include "EngineAssets/AnimationIK/AnimationNoise.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <cmath>

namespace quarn {

namespace {
// The animators' entity list of one frame, kept so that it is not made anew
// every frame.
struct FieldAnimatorFrame {
    std::vector<Entity> entities;
};
} // namespace

FieldHintTable FieldAnimator::fieldHints() {
    return {
        {"speed", rangeHints(0, 20, 0.05, "Multiplies the animator's clock")},
        {"tracks.*.target", tipHints("Component.field[.lane], e.g. Transform.position.y or PointLight.color.r")},
        {"tracks.*.amplitude", FieldHints{.step = 0.01}},
        {"tracks.*.frequency", FieldHints{.step = 0.05, .tooltip = "Cycles per second"}},
        {"tracks.*.phase", FieldHints{.step = 0.01, .tooltip = "Cycles"}},
        {"tracks.*.speed", FieldHints{.step = 0.05}},
        {"tracks.*.duration", rangeHints(0.001, 3600, 0.05)},
        {"tracks.*.delay", rangeHints(0, 3600, 0.05)},
    };
}

void FieldAnimator::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(tracks, "tracks");
    c.encode(enabled, "enabled");
    c.encode(speed, "speed");
}

FieldAnimator FieldAnimator::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    FieldAnimator a;
    a.tracks = c.decodeIfPresent<std::vector<AnimationTrack>>("tracks").value_or(std::vector<AnimationTrack>{});
    a.enabled = c.decodeIfPresent<bool>("enabled").value_or(true);
    a.speed = c.decodeIfPresent<float>("speed").value_or(1);
    return a;
}

const FieldLane* FieldAnimator::laneFor(size_t track) {
    if (lanes.size() != tracks.size()) lanes.resize(tracks.size());
    LaneCache& cached = lanes[track];
    const std::string& target = tracks[track].target;
    // A cached answer holds while no registration has happened since and the
    // target is still the name it was resolved for.
    if (cached.name && cached.generation == FieldLanes::generation() && *cached.name == target) return cached.lane;
    FieldLanes::Resolved r = FieldLanes::resolve(target);
    cached = LaneCache{r.lane, r.name, FieldLanes::generation()};
    return r.lane;
}

void FieldAnimator::step(World& world, Entity e, float dt) {
    if (!enabled) return;
    const float rate = std::isnan(speed) ? 0.0f : speed;
    // A clock that would leave the finite numbers stands still instead.
    double next = time + double(dt * rate);
    if (std::isfinite(next)) time = next;
    if (applied.size() != tracks.size()) applied.assign(tracks.size(), 0.0f);
    if (tracks.empty()) return;

    const float t = float(time);
    vec3 rotation{0, 0, 0};
    bool rotated = false;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const FieldLane* lane = laneFor(i);
        if (!lane) continue;
        const AnimationTrack& track = tracks[i];
        const float v = track.value(t, AnimationNoise::seed(track.seed, e));
        // Settings from files may make a track give NaN or infinity; such a
        // frame writes nothing, so no field takes the value.
        if (!std::isfinite(v)) continue;
        if (lane->rotationAxis) {
            int64_t axis = *lane->rotationAxis;
            if (axis < 0 || axis > 2)
                engineFatal("A field lane's rotation axis must be 0, 1 or 2, not " + std::to_string(axis));
            rotation[int(axis)] += v;
            rotated = true;
        } else if (track.additive) {
            float delta = v - applied[i];
            applied[i] = v;
            if (delta != 0) {
                if (std::optional<float> current = lane->get(world, e)) lane->set(world, e, *current + delta);
            }
        } else {
            lane->set(world, e, v);
        }
    }
    if (!rotated) return;
    const vec3 old = rotationApplied;
    rotationApplied = rotation;
    if (old == rotation) return;
    const Quat undo = Quat::fromEulerDegrees(old).inverse(), apply = Quat::fromEulerDegrees(rotation);
    world.modifyInPlace<Transform>(e, [&](Transform& transform) {
        transform.rotation = (transform.rotation * undo * apply).normalized();
    });
}

void runFieldAnimators(World& world) {
    assertMainThread("runFieldAnimators");
    ComponentStore<FieldAnimator>* store = world.existingStore<FieldAnimator>();
    if (!store || store->count() == 0) return;
    const float dt = world.time.delta;

    std::vector<Entity>& entities = world.state<FieldAnimatorFrame>().entities;
    world.beginIteration();
    entities.assign(store->entities().begin(), store->entities().end());
    world.endIteration();

    for (Entity e : entities) {
        store = world.existingStore<FieldAnimator>();
        FieldAnimator* present = store ? store->get(e) : nullptr;
        if (!present) continue;
        // Moved out rather than copied: the tracks are not copied every frame,
        // and lanes that add or remove components may move the store's values
        // meanwhile. The step's result goes back only if the entity still
        // has an animator.
        FieldAnimator animator = std::move(*present);
        animator.step(world, e, dt);
        store = world.existingStore<FieldAnimator>();
        if (FieldAnimator* now = store ? store->get(e) : nullptr) *now = std::move(animator);
    }
}

} // namespace quarn

#include "EngineAssets/Animation/FieldAnimator.h"

#include "EngineAssets/Animation/FieldLanes.h"
#include "EngineAssets/AnimationIK/AnimationNoise.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <cmath>
#include <cstring>

namespace quarn {

namespace {
// Whether two names are equal, compared eight bytes at a time in line: the
// steady path compares every track's target with the name its lane was
// found under.
bool sameName(const std::string& a, const std::string& b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n < 8) {
        for (size_t i = 0; i < n; ++i)
            if (p[i] != q[i]) return false;
        return true;
    }
    auto word = [](const char* at) {
        uint64_t x;
        std::memcpy(&x, at, 8);
        return x;
    };
    // Whole words, then the last eight bytes, which may overlap the words
    // already compared.
    uint64_t differ = 0;
    for (size_t i = 0; i + 8 < n; i += 8) differ |= word(p + i) ^ word(q + i);
    return (differ | (word(p + n - 8) ^ word(q + n - 8))) == 0;
}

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

namespace {

// One frame of animator `a` of entity e. Run on a value in the store, it
// moves the value out into `evacuated` before it calls a lane's own reader or
// writer, which may change the world (and so the store) in any way; the
// caller stores it back afterwards.
void stepAnimator(World& world, Entity e, float dt, FieldAnimator* a, std::optional<FieldAnimator>* evacuated) {
    if (!a->enabled) return;
    const float rate = std::isnan(a->speed) ? 0.0f : a->speed;
    // A clock that would leave the finite numbers stands still instead.
    double next = a->time + double(dt * rate);
    if (std::isfinite(next)) a->time = next;
    const size_t count = a->tracks.size();
    if (a->applied.size() != count) a->applied.assign(count, 0.0f);
    if (count == 0) return;
    if (a->lanes.size() != count) a->lanes.resize(count);

    const float t = float(a->time);
    vec3 rotation{0, 0, 0};
    bool rotated = false;
    const uint64_t generation = FieldLanes::generation();
    // Lanes over a component's own floats are reached in the store directly,
    // with the effect of their reader and writer, unless a query is walking
    // the stores (then writes must go where the world puts them). The last
    // component reached is kept, so tracks on one component look it up once;
    // calling a lane's own functions forgets it.
    const bool direct = !world.isIterating();
    const ComponentType* animators = &componentType<FieldAnimator>();
    const ComponentType* lastType = nullptr;
    char* lastValue = nullptr;
    auto fieldOf = [&](const FieldLane::Direct& d) -> float* {
        if (d.type != lastType) {
            lastType = d.type;
            AnyComponentStore* store = world.existingStore(*d.type);
            lastValue = static_cast<char*>(store ? store->find(e) : nullptr);
        }
        return lastValue ? reinterpret_cast<float*>(lastValue + d.offset) : nullptr;
    };
    auto beforeCall = [&] {
        lastType = nullptr;
        if (evacuated && !*evacuated) {
            // The vectors' buffers move with the value, so references into
            // the tracks stay valid.
            evacuated->emplace(std::move(*a));
            a = &**evacuated;
        }
    };

    for (size_t i = 0; i < count; ++i) {
        FieldAnimator::LaneCache& cached = a->lanes[i];
        const AnimationTrack& track = a->tracks[i];
        // A cached answer holds while no registration has happened since and
        // the target is still the name it was resolved for.
        if (!(cached.name && cached.generation == generation && sameName(*cached.name, track.target))) {
            FieldLanes::Resolved r = FieldLanes::resolve(track.target);
            cached = FieldAnimator::LaneCache{r.lane, r.name, FieldLanes::generation()};
        }
        const FieldLane* lane = cached.lane;
        if (!lane) continue;
        const bool noisy = track.mode == TrackMode::wave && track.wave == AnimationWave::noise;
        const float v = track.value(t, noisy ? AnimationNoise::seed(track.seed, e) : 0);
        // Settings from files may make a track give NaN or infinity; such a
        // frame writes nothing, so no field takes the value.
        if (!std::isfinite(v)) continue;
        if (lane->rotationAxis) {
            int64_t axis = *lane->rotationAxis;
            if (axis < 0 || axis > 2)
                engineFatal("A field lane's rotation axis must be 0, 1 or 2, not " + std::to_string(axis));
            rotation[int(axis)] += v;
            rotated = true;
        } else if (direct && lane->direct && lane->direct->type != animators) {
            if (!track.additive) {
                if (float* field = fieldOf(*lane->direct)) *field = v;
                continue;
            }
            float delta = v - a->applied[i];
            if (delta == 0) continue;
            if (float* field = fieldOf(*lane->direct)) {
                float sum = *field + delta;
                if (!std::isfinite(sum)) continue;
                *field = sum;
            }
            a->applied[i] = v;
        } else if (track.additive) {
            float delta = v - a->applied[i];
            if (delta == 0) continue;
            beforeCall();
            std::optional<float> current = lane->get(world, e);
            if (current) {
                // A sum past the float range is not written, and the track
                // keeps its old contribution so that nothing drifts.
                float sum = *current + delta;
                if (!std::isfinite(sum)) continue;
                lane->set(world, e, sum);
            }
            a->applied[i] = v;
        } else {
            beforeCall();
            lane->set(world, e, v);
        }
    }
    if (!rotated || !isFinite(rotation)) return;
    const vec3 old = a->rotationApplied;
    a->rotationApplied = rotation;
    if (old == rotation) return;
    const Quat undo = Quat::fromEulerDegrees(old).inverse(), apply = Quat::fromEulerDegrees(rotation);
    world.modifyInPlace<Transform>(e, [&](Transform& transform) {
        transform.rotation = (transform.rotation * undo * apply).normalized();
    });
}

} // namespace

void FieldAnimator::step(World& world, Entity e, float dt) { stepAnimator(world, e, dt, this, nullptr); }

void runFieldAnimators(World& world) {
    assertMainThread("runFieldAnimators");
    const ComponentType& type = componentType<FieldAnimator>();
    auto storeOf = [&] { return static_cast<ComponentStore<FieldAnimator>*>(world.existingStore(type)); };
    ComponentStore<FieldAnimator>* store = storeOf();
    if (!store || store->count() == 0) return;
    const float dt = world.time.delta;

    std::vector<Entity>& entities = world.state<FieldAnimatorFrame>().entities;
    world.beginIteration();
    entities.assign(store->entities().begin(), store->entities().end());
    world.endIteration();

    std::optional<FieldAnimator> evacuated;
    for (Entity e : entities) {
        store = storeOf();
        FieldAnimator* present = store ? store->get(e) : nullptr;
        if (!present) continue;
        // Stepped in place while only the animator's own writes happen; a
        // lane that may change the world finds the animator moved out, and
        // the result goes back only if the entity still has an animator.
        stepAnimator(world, e, dt, present, &evacuated);
        if (evacuated) {
            store = storeOf();
            if (FieldAnimator* now = store ? store->get(e) : nullptr) *now = std::move(*evacuated);
            evacuated.reset();
        }
    }
}

} // namespace quarn

/*
 * Records the compute work that moves particles, feeds sub-emitters and builds the lists that
 * drawing reads. `simulate` runs the steps queued by `prepare`: an emitter that no other drives
 * advances one step, then its linked children receive the events of that step and advance by the
 * same step. Once all steps are recorded, every emitter's live particles are compacted into a draw
 * list, and lists with sort buffers are sorted by camera position. `simulationUniforms` packs one
 * emitter for all these kernels; the live counts return later through a readback and serve only
 * the statistics.
 */
#include "EngineRendering/Effects/ParticleSystem.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/LogText.h"
#include "EngineCore/Threads/MainThread.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

namespace quarn {

// These offsets are shared with the kernels, so a change here needs the same change there.
// `colliders` runs from byte 432 to 560, which is 128 bytes or eight vec4; at two per collider
// that is room for four, and `ParticleEmitter::maxColliders` must not go above it.
static_assert(sizeof(ParticleSystem::SimulationUniforms) == 560);
static_assert(offsetof(ParticleSystem::SimulationUniforms, shape) == 64);
static_assert(offsetof(ParticleSystem::SimulationUniforms, direction) == 80);
static_assert(offsetof(ParticleSystem::SimulationUniforms, forces) == 128);
static_assert(offsetof(ParticleSystem::SimulationUniforms, spawn) == 192);
static_assert(offsetof(ParticleSystem::SimulationUniforms, info) == 208);
static_assert(offsetof(ParticleSystem::SimulationUniforms, arms) == 224);
static_assert(offsetof(ParticleSystem::SimulationUniforms, collision) == 240);
static_assert(offsetof(ParticleSystem::SimulationUniforms, depthParams) == 256);
static_assert(offsetof(ParticleSystem::SimulationUniforms, camera) == 288);
static_assert(offsetof(ParticleSystem::SimulationUniforms, viewProj) == 304);
static_assert(offsetof(ParticleSystem::SimulationUniforms, inverseViewProj) == 368);
static_assert(offsetof(ParticleSystem::SimulationUniforms, colliders) == 432);
static_assert(sizeof(ParticleSystem::EventPush) == 32);
static_assert(offsetof(ParticleSystem::EventPush, child) == 16);
static_assert(sizeof(ParticleSystem::SpawnPush) == 8);
static_assert(offsetof(ParticleSystem::SpawnPush, inheritVelocity) == 4);

namespace {

// Indexes `kernels_`, which `make` fills in the order of `kernelNames`. Both lists must keep the
// same order, or a dispatch would run the wrong kernel.
enum KernelSlot : size_t {
    kernelSimulate,
    kernelCompact,
    kernelEvents,
    kernelSpawn,
    kernelSortArgs,
    kernelSortKeys,
    kernelSortLocal,
    kernelSortGlobal,
    kernelSortWrite
};

// Length of the run that one local sort pass handles. It has to equal `minimumSortCapacity` in
// ParticleSystem.cpp, and it is the 2^11 behind the 11 subtracted when sort levels are counted.
constexpr int64_t sortBlock = 2048;

// Emitter floats come from files and setters; a non-finite one reaches the
// kernels as 0 so no particle turns NaN.
float simFinite(float value) { return std::isfinite(value) ? value : 0.0f; }
vec4 simFinite4(float x, float y, float z, float w) { return {simFinite(x), simFinite(y), simFinite(z), simFinite(w)}; }
Mat4 simFiniteMatrix(const Mat4& m) {
    Mat4 out = m;
    for (vec4* c : {&out.c0, &out.c1, &out.c2, &out.c3}) *c = simFinite4(c->x, c->y, c->z, c->w);
    return out;
}

// Mask that selects one kind of event in a particle's flag word. Each trigger has a bit of its
// own, so one particle can report several kinds in the same step.
uint32_t eventBit(ParticleSubEmitterTrigger trigger) {
    switch (trigger) {
    case ParticleSubEmitterTrigger::birth: return 4;
    case ParticleSubEmitterTrigger::collision: return 2;
    case ParticleSubEmitterTrigger::death: break;
    }
    return 1;
}

// Which of the per-group arrays in the parent's state buffer belongs to the trigger. Those arrays
// follow a four-word head and hold one word per group of 256 particles; `spawnSubEmitter` turns
// the number into a word offset.
uint32_t eventArray(ParticleSubEmitterTrigger trigger) {
    switch (trigger) {
    case ParticleSubEmitterTrigger::birth: return 3;
    case ParticleSubEmitterTrigger::collision: return 2;
    case ParticleSubEmitterTrigger::death: break;
    }
    return 1;
}

// `prepare` applies the same clamp when it sizes `maxEvents`. The two must agree, or the events
// let through could spawn more particles than the child has room for.
uint32_t perEventCount(const ParticleSubEmitter& sub) {
    return uint32_t(std::clamp<int64_t>(sub.count, 1, ParticleEmitter::maxSubEmitterCount));
}

} // namespace

// With a null `step` the spawn count and time are zero, which suits passes that only need the
// emitter's constants. With a null `depth` the depth flag stays clear and the camera fields are
// not written.
ParticleSystem::SimulationUniforms ParticleSystem::simulationUniforms(const EmitterState& state, const Step* step,
                                                                      const ParticleSceneDepth* depth) const {
    const ParticleEmitter& e = state.emitter;
    SimulationUniforms u;
    u.transform = simFiniteMatrix(state.transform);
    u.shape = simFinite4(float(int(e.shape)), e.shapeSize.x, e.shapeSize.y, e.shapeSize.z);
    vec3 dir = vec3{simFinite(e.direction.x), simFinite(e.direction.y), simFinite(e.direction.z)};
    const float dirLength = length(dir);
    // A direction too short to normalise falls back to straight up instead of dividing by almost
    // zero.
    dir = dirLength > 1e-6f ? dir / dirLength : vec3{0, 1, 0};
    const float spread = std::clamp(simFinite(e.spread), 0.0f, 3.1415925f);
    // The cosine is sent in place of the angle: 1 for no spread, 0 for a quarter turn, and about
    // -1 at the upper clamp, where every direction is allowed.
    u.direction = {dir.x, dir.y, dir.z, std::cos(spread)};
    u.speedLife = simFinite4(e.speed.x, e.speed.y, e.lifetime.x, e.lifetime.y);
    u.sizeSpin = simFinite4(e.size.x, e.size.y, e.spin, e.orbit);
    u.forces = simFinite4(e.gravity.x, e.gravity.y, e.gravity.z, std::max(simFinite(e.drag), 0.0f));
    const double time = step ? step->time : 0.0;
    // The remainder is taken in double before narrowing. A float holding hours of elapsed time
    // would be too coarse to tell neighbouring steps apart.
    u.turbulence = simFinite4(e.turbulence, e.turbulenceFrequency, float(std::fmod(time, 1000.0)), e.attraction);
    u.ground = simFinite4(e.collidesWithGround ? 1.0f : 0.0f, e.groundHeight, e.bounce, e.friction);
    u.disc = simFinite4(float(std::max<int64_t>(e.spiralArms, 0)), e.spiralTwist, e.armWidth, float(fixedTimestep));
    const uint32_t seed = state.key.seed;
    if (step) u.spawn = {uint32_t(step->firstSlot), uint32_t(step->count), step->firstIndex, seed};
    else u.spawn = {0, 0, 0, seed};
    u.info = {uint32_t(state.capacity), uint32_t(state.capacity / 256), 0, 0};
    if (e.attraction > 0) {
        // The turn is also reduced in double, to keep the angle precise late in a run. At time 100
        // with orbit 2 and attraction 4 it is 400 radians, which is sent as about 4.159.
        const double turn = time * double(e.orbit) * std::sqrt(double(e.attraction));
        u.arms.x = simFinite(float(std::fmod(turn, 2 * std::numbers::pi)));
    }
    const size_t colliders = std::min(e.colliders.size(), ParticleEmitter::maxColliders);
    uint32_t flags = 0;
    if (depth) flags |= 1;
    if (e.killOnCollision) flags |= 2;
    // Event writing is enabled only if the flag buffer exists. Without it a 16-byte placeholder is
    // bound in its place, far too small for one word per particle.
    if (!state.links.empty() && state.eventFlags) flags |= 4;
    u.collision = {flags, uint32_t(colliders), 0, 0};
    u.depthParams = {std::max(simFinite(e.depthThickness), 0.0f), 1, 1, 0};
    if (depth) {
        if (depth->texture) {
            u.depthParams.y = float(depth->texture->width());
            u.depthParams.z = float(depth->texture->height());
        }
        u.depthLinear = simFinite4(depth->linear.x, depth->linear.y, 0, 0);
        u.camera = simFinite4(depth->cameraPosition.x, depth->cameraPosition.y, depth->cameraPosition.z, 0);
        u.viewProj = simFiniteMatrix(depth->viewProjection);
        u.inverseViewProj = simFiniteMatrix(depth->viewProjection.inverse());
    }
    for (size_t i = 0; i < colliders; ++i) {
        const ParticleCollider& c = e.colliders[i];
        float kind = float(int(c.kind));
        // The inside option shares a float with the kind, as 4 added to it. A plane ignores the
        // option.
        if (c.kind != ParticleCollider::Kind::plane && c.inside) kind += 4;
        u.colliders[2 * i] = simFinite4(c.center.x, c.center.y, c.center.z, kind);
        vec3 size{simFinite(c.size.x), simFinite(c.size.y), simFinite(c.size.z)};
        // For a plane `size` carries the normal, so it is brought to unit length, with up as the
        // fallback for a zero vector.
        if (c.kind == ParticleCollider::Kind::plane) {
            const float n = length(size);
            size = n > 1e-6f ? size / n : vec3{0, 1, 0};
        }
        u.colliders[2 * i + 1] = {size.x, size.y, size.z, 0};
    }
    return u;
}

void ParticleSystem::simulate(Frame& frame) {
    assertMainThread("ParticleSystem::simulate");
    if (order_.empty()) return;
    ++frameCount_;
    frame.computePass("particles", [&](ComputePass& pass) {
        for (Entity entity : order_) {
            auto found = emitters_.find(entity);
            if (found == emitters_.end() || found->second->driven) continue;
            EmitterState& state = *found->second;
            // Steps of parent and child interleave: with two steps queued, the parent's first, the
            // child's first, the parent's second, the child's second. Running all the parent's
            // steps first would overwrite the flags and state that the child's spawns are read
            // from.
            for (size_t j = 0; j < state.steps.size(); ++j) {
                simulateStep(state, state.steps[j], pass);
                for (size_t k = 0; k < state.links.size(); ++k) {
                    auto child = emitters_.find(state.links[k].child);
                    if (child == emitters_.end() || j >= child->second->steps.size()) continue;
                    spawnSubEmitter(state.links[k], k, state, *child->second, pass);
                    simulateStep(*child->second, child->second->steps[j], pass);
                }
            }
        }
        // Driven emitters take part here although the loop above skips them, because they are
        // drawn like the others. This follows all the steps so that the lists reflect the final
        // particles.
        for (Entity entity : order_) {
            auto found = emitters_.find(entity);
            if (found != emitters_.end()) buildDrawList(*found->second, pass);
        }
    });

    const int64_t interval = countReadbackInterval;
    // An interval of 3 reads back on frames 1, 4 and 7. Interval 1 needs its own test since a
    // remainder by 1 is never 1, and zero or less turns readback off.
    if (interval <= 0 || (interval != 1 && frameCount_ % interval != 1)) return;
    const std::weak_ptr<ParticleSystem*> system = alive_;
    for (Entity entity : order_) {
        auto found = emitters_.find(entity);
        if (found == emitters_.end()) continue;
        const std::weak_ptr<EmitterState> weakState = found->second;
        // The callback may arrive after the system or the emitter's state is gone, so it holds
        // both weakly and does nothing if either has expired. Only the second word is used; the
        // total is then rebuilt from the latest count known for each emitter.
        frame.readBack(found->second->state, 0, 8, [system, weakState](std::vector<uint8_t> bytes) {
            const std::shared_ptr<ParticleSystem*> owner = system.lock();
            const std::shared_ptr<EmitterState> state = weakState.lock();
            if (!owner || !state || bytes.size() < 8) return;
            uint32_t alive = 0;
            std::memcpy(&alive, bytes.data() + 4, 4);
            state->alive = int64_t(alive);
            int64_t sum = 0;
            for (const auto& entry : (*owner)->emitters_) sum += entry.second->alive;
            (*owner)->stats_.aliveParticles = sum;
        });
    }
}

void ParticleSystem::simulateStep(EmitterState& state, const Step& step, ComputePass& pass) {
    pass.setPipeline(kernels_[kernelSimulate]);
    pass.setStorageBuffer(state.particles, 0);
    pass.setStorageBuffer(state.state, 1);
    // The flag buffer, one word per particle, is made when an emitter first has links, so emitters
    // without children don't pay for it. This must precede `simulationUniforms`, which looks at
    // the buffer to set the event flag. After a failure the particles still move, and the next
    // step tries again.
    if (!state.links.empty() && !state.eventFlags) {
        try {
            state.eventFlags = device_->makeBuffer(4 * state.capacity, BufferUsage::storage);
        } catch (const std::exception& error) {
            EngineLog::warning("sub-emitter events unavailable: " + loggable(error.what()),
                               EngineLog::Category::particles);
        }
    }
    pass.setStorageBuffer(state.eventFlags ? state.eventFlags : placeholderBuffer_, 3);
    const ParticleSceneDepth* depth = state.emitter.collidesWithDepth && sceneDepth ? &*sceneDepth : nullptr;
    pass.setTexture(depth && depth->texture ? depth->texture : whiteTexture_, 1);
    pass.setSampler(sampler_, 1);
    pass.setUniformData(simulationUniforms(state, &step, depth), 2);
    // One group covers 256 particles, so `capacity` has to be a multiple of 256 for the last ones
    // to be reached.
    pass.dispatch(ComputeSize{state.capacity / 256, 1, 1});
}

// Two dispatches connect parent to child: the first gathers the parent's flagged particles into an
// event list and fills the child's `spawner`, the second spawns from that list with its group
// count read from `spawner`. It must run between the parent's step and the child's.
void ParticleSystem::spawnSubEmitter(const Link& link, size_t index, EmitterState& parent, EmitterState& child,
                                     ComputePass& pass) {
    if (!parent.eventFlags) return;
    EventList* list = nullptr;
    try {
        if (!child.spawner) child.spawner = device_->makeBuffer(48, BufferUsage::storage);
        EventList& slot = parent.eventLists[int64_t(index)];
        if (!slot.buffer || slot.events != link.maxEvents) {
            // The old list is released before the new one is made, so the two don't occupy memory
            // together.
            slot.buffer.reset();
            slot.buffer = device_->makeBuffer(32 * link.maxEvents, BufferUsage::storage);
            slot.events = link.maxEvents;
        }
        list = &slot;
    } catch (const std::exception& error) {
        // Removes an entry that may have lost its buffer, so that the next step starts from a
        // fresh one.
        parent.eventLists.erase(int64_t(index));
        EngineLog::warning("sub-emitter buffers unavailable: " + loggable(error.what()),
                           EngineLog::Category::particles);
        return;
    }
    const uint32_t groups = uint32_t(parent.capacity / 256);
    const uint32_t perEvent = perEventCount(link.sub);
    EventPush events;
    // The last value is a word offset into the parent's state buffer. A parent of 1024 particles
    // has 4 groups, so birth events start at 4 + 4 * 3 = 16 and end at word 19, the last of that
    // 80-byte buffer.
    events.parent = {uint32_t(parent.capacity), groups, eventBit(link.sub.trigger),
                     4 + groups * eventArray(link.sub.trigger)};
    events.child = {uint32_t(link.maxEvents), perEvent, uint32_t(child.capacity), 0};
    pass.setPipeline(kernels_[kernelEvents]);
    pass.setStorageBuffer(parent.particles, 0);
    pass.setStorageBuffer(parent.state, 1);
    pass.setStorageBuffer(parent.eventFlags, 3);
    pass.setStorageBuffer(list->buffer, 4);
    pass.setStorageBuffer(child.spawner, 5);
    pass.setPushConstants(events);
    pass.dispatch(ComputeSize{int64_t(groups), 1, 1});

    pass.setPipeline(kernels_[kernelSpawn]);
    // Only slot 0 moves to the child. The event list and `spawner` in slots 4 and 5 are not set
    // again, so they must stay bound from the dispatch above.
    pass.setStorageBuffer(child.particles, 0);
    SimulationUniforms uniforms = simulationUniforms(child, nullptr, nullptr);
    // Takes out the child's own translation while its rotation and scale stay, so where the child
    // entity stands doesn't shift particles born at the parent's events.
    uniforms.transform.c3 = {0, 0, 0, 1};
    pass.setUniformData(uniforms, 2);
    pass.setPushConstants(SpawnPush{perEvent, simFinite(link.sub.inheritVelocity)});
    pass.dispatchIndirect(child.spawner, 0);
}

void ParticleSystem::buildDrawList(EmitterState& state, ComputePass& pass) {
    pass.setPipeline(kernels_[kernelCompact]);
    pass.setStorageBuffer(state.particles, 0);
    pass.setStorageBuffer(state.state, 1);
    pass.setStorageBuffer(state.drawList, 2);
    pass.setUniformData(simulationUniforms(state, nullptr, nullptr), 2);
    pass.dispatch(ComputeSize{state.capacity / 256, 1, 1});
    // Only alpha emitters get sort buffers from `makeState`; for the others the compacted order is
    // final.
    if (!state.sortArgs || !state.sortKeys) return;

    // Number of doublings from one 2048 block to the full sort size: 2048 gives 0, 4096 gives 1
    // and 8192 gives 2.
    const uint32_t levels = uint32_t(std::countr_zero(uint64_t(state.sortCapacity)) - 11);
    pass.setStorageBuffer(state.sortArgs, 6);
    pass.setStorageBuffer(state.sortKeys, 7);
    pass.setPipeline(kernels_[kernelSortArgs]);
    pass.setPushConstants(std::array<uint32_t, 4>{uint32_t(state.sortCapacity), levels, 0, 0});
    pass.dispatch(ComputeSize{1, 1, 1});
    pass.setPipeline(kernels_[kernelSortKeys]);
    pass.setUniformData(vec4{simFinite(cameraPosition_.x), simFinite(cameraPosition_.y), simFinite(cameraPosition_.z), 0},
                        2);
    // `sortArgs` holds 12-byte dispatch arguments after a 16-byte head: keys at 16, the first
    // local sort at 28, then 24 bytes per level for its global and local passes, and the final
    // write. The offsets below and the size in `makeState` follow this one layout.
    pass.dispatchIndirect(state.sortArgs, 16);
    pass.setPipeline(kernels_[kernelSortLocal]);
    pass.setPushConstants(std::array<uint32_t, 4>{0, 0, 0, 0});
    pass.dispatchIndirect(state.sortArgs, 28);
    // Each level doubles the sorted length. Strides of a block or more need global passes, and the
    // local pass finishes the shorter ones. For 8192 entries, size 4096 takes stride 2048, then
    // size 8192 takes strides 4096 and 2048.
    for (uint32_t i = 0; i < levels; ++i) {
        const uint32_t size = uint32_t(2 * sortBlock) << i;
        pass.setPipeline(kernels_[kernelSortGlobal]);
        for (uint32_t stride = size / 2; stride >= uint32_t(sortBlock); stride /= 2) {
            pass.setPushConstants(std::array<uint32_t, 4>{size, stride, 0, 0});
            pass.dispatchIndirect(state.sortArgs, 40 + 24 * int64_t(i));
        }
        pass.setPipeline(kernels_[kernelSortLocal]);
        pass.setPushConstants(std::array<uint32_t, 4>{size, 0, 0, 0});
        pass.dispatchIndirect(state.sortArgs, 52 + 24 * int64_t(i));
    }
    pass.setPipeline(kernels_[kernelSortWrite]);
    pass.dispatchIndirect(state.sortArgs, 40 + 24 * int64_t(levels));
}

} // namespace quarn

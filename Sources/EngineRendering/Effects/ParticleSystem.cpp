/*
 * Owns the emitters' GPU state and decides on the CPU, once per frame, what the compute and draw
 * passes will do. `prepare` gathers the emitters from the world, finds which of them are driven by
 * a parent, makes or reuses their buffers, turns elapsed time into fixed steps, links parents to
 * children and settles the draw order. `simulate` and `draw` then consume those steps, links and
 * `order_`, so `prepare` must come first. Most lists are members that are cleared and refilled,
 * which spares a steady scene new allocations.
 */
#include "EngineRendering/Effects/ParticleSystem.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/FloatText.h"
#include "EngineCore/Text/LogText.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

namespace quarn {

namespace {

constexpr int64_t particleBytes = 48;
// 2048 is 2^11, the block length of the local sort in the simulation code. A smaller sort size
// would make the level count, taken as the exponent minus 11, negative.
constexpr int64_t minimumSortCapacity = 2048;

// The sort passes halve and double their lengths, so the size must be a power of two: 100 becomes
// 2048, 3000 becomes 4096, and 4096 stays.
int64_t sortCapacityFor(int64_t capacity) {
    return int64_t(std::bit_ceil(uint64_t(std::max(capacity, minimumSortCapacity))));
}

// A strict order over index and generation. The sorted lists and their binary searches all have to
// use this same order.
bool entityLess(Entity a, Entity b) {
    return a.index != b.index ? a.index < b.index : a.generation < b.generation;
}

} // namespace

// The order must match `KernelSlot` in the simulation code, whose values index the pipelines that
// `make` builds from these names.
const std::array<const char*, 9>& ParticleSystem::kernelNames() {
    static const std::array<const char*, 9> names{
        "particle_simulate",  "particle_compact",   "particle_events",     "particle_spawn",     "particle_sort_args",
        "particle_sort_keys", "particle_sort_local", "particle_sort_global", "particle_sort_write"};
    return names;
}

std::unique_ptr<ParticleSystem> ParticleSystem::make(std::shared_ptr<RenderDevice> device,
                                                     const ResourceBundle& bundle) {
    std::unique_ptr<ParticleSystem> system(new ParticleSystem(std::move(device)));
    RenderDevice& d = *system->device_;
    for (size_t i = 0; i < kernelNames().size(); ++i) {
        ComputePipelineDescriptor descriptor;
        descriptor.shader = ShaderSource::loadCompute(kernelNames()[i], bundle);
        system->kernels_[i] = d.makeComputePipeline(descriptor);
    }
    system->shader_ = ShaderSource::load("particle", bundle);
    // Kept because `pipeline` loads the lit shader from it later, when the first lit emitter is
    // drawn.
    system->bundle_ = bundle;
    system->whiteTexture_ = d.makeTexture({TextureMipLevel{1, 1, {255, 255, 255, 255}}}, TextureFormat::rgba8Unorm);
    system->sampler_ = d.makeSampler(
        SamplerDescriptor(SamplerFilter::linear, SamplerMipFilter::linear, SamplerAddressMode::clampToEdge));
    // Bound in the event flag slot when an emitter has no flag buffer, so the simulate kernel
    // always finds something there.
    system->placeholderBuffer_ = d.makeBuffer(16, BufferUsage::storage);
    return system;
}

void ParticleSystem::registerComponents() { ComponentRegistry::registerTypes<ParticleEmitter>(); }

// Adds to the emitter's pending burst, to be spawned by a later step. An entity without state yet,
// such as one that has not been through `prepare`, is ignored. The sum stops at INT64_MAX instead
// of overflowing.
void ParticleSystem::burst(int64_t count, Entity entity) {
    auto it = emitters_.find(entity);
    if (it == emitters_.end() || count <= 0) return;
    int64_t& pending = it->second->schedule.pendingBurst;
    pending = pending > INT64_MAX - count ? INT64_MAX : pending + count;
}

// Makes the buffers for one emitter, all sized from the key. Any failure leaves as an exception,
// which `prepare` catches.
std::shared_ptr<ParticleSystem::EmitterState> ParticleSystem::makeState(const RestartKey& key,
                                                                        const ParticleEmitter& emitter) {
    // Buffers already made are released with the state when a later one fails.
    auto state = std::make_shared<EmitterState>();
    state->key = key;
    state->capacity = key.capacity;
    state->emitter = emitter;
    // Room for a capped frame's steps and both links, so running emitters
    // allocate nothing per frame.
    state->steps.reserve(size_t(std::clamp<int64_t>(maxStepsPerFrame, 1, 64)));
    state->links.reserve(ParticleEmitter::maxSubEmitters);
    RenderDevice& d = *device_;
    state->particles = d.makeBuffer(key.capacity * particleBytes, BufferUsage::storage);
    // A 16-byte head with the draw arguments, then four words for each group of 256 particles. A
    // capacity of 1024 takes 16 + 16 * 4 = 80 bytes.
    state->state = d.makeBuffer(16 + 16 * (key.capacity / 256), BufferUsage::storage);
    state->drawList = d.makeBuffer(key.capacity * 4, BufferUsage::storage);
    if (key.blend == ParticleBlend::alpha) {
        state->sortCapacity = sortCapacityFor(key.capacity);
        state->sortKeys = d.makeBuffer(state->sortCapacity * 8, BufferUsage::storage);
        const int64_t levels = std::countr_zero(uint64_t(state->sortCapacity)) - 11;
        // Exactly fits the arguments `buildDrawList` uses: its final write starts at 40 + 24 *
        // levels and takes 12 bytes. For a sort size of 8192 there are 2 levels and 100 bytes.
        state->sortArgs = d.makeBuffer(52 + 24 * levels, BufferUsage::storage);
    }
    return state;
}

std::unordered_map<Entity, Entity>
ParticleSystem::subEmitterDrivers(std::span<const std::pair<Entity, const ParticleEmitter*>> emitters,
                                  const Resolve& resolve) {
    std::unordered_map<Entity, bool> present;
    for (const auto& [entity, emitter] : emitters) present[entity] = true;
    std::vector<std::pair<Entity, Entity>> candidates;
    for (const auto& [entity, emitter] : emitters) {
        const size_t n = std::min(emitter->subEmitters.size(), ParticleEmitter::maxSubEmitters);
        for (size_t i = 0; i < n; ++i) {
            const EntityRef& ref = emitter->subEmitters[i].emitter;
            if (ref.isNone()) continue;
            std::optional<Entity> child = resolve(ref);
            if (child && *child != entity && present.count(*child)) candidates.emplace_back(entity, *child);
        }
    }
    std::unordered_map<Entity, bool> children;
    // All children must be known before any driver is chosen, since an emitter that is a child
    // itself may not drive others. With A to B and B to C, A drives B while C runs on its own;
    // with A and B naming each other, neither is driven.
    for (const auto& candidate : candidates) children[candidate.second] = true;
    std::unordered_map<Entity, Entity> drivers;
    for (const auto& [parent, child] : candidates)
        if (!children.count(parent)) drivers.try_emplace(child, parent);
    return drivers;
}

void ParticleSystem::findDrivers(World& world) {
    // The same rule as `subEmitterDrivers`, over reused lists: sorted
    // entities and binary searches instead of hash maps.
    candidates_.clear();
    candidateChildren_.clear();
    drivers_.clear();
    bool any = false;
    for (const auto& pair : gathered_)
        if (!pair.second->subEmitters.empty()) any = true;
    // Without sub-emitters the cleared `drivers_` stays empty, so `driverOf` answers null for
    // everyone and the sorting is saved.
    if (!any) return;

    // `collected_` serves as scratch here, with null states. `prepare` clears it before filling in
    // the real ones.
    collected_.clear();
    for (const auto& pair : gathered_) collected_.push_back({pair.first, nullptr});
    std::sort(collected_.begin(), collected_.end(),
              [](const Collected& a, const Collected& b) { return entityLess(a.entity, b.entity); });
    auto isGathered = [&](Entity e) {
        auto it = std::lower_bound(collected_.begin(), collected_.end(), e,
                                   [](const Collected& a, Entity b) { return entityLess(a.entity, b); });
        return it != collected_.end() && it->entity == e;
    };
    for (const auto& [entity, emitter] : gathered_) {
        const size_t n = std::min(emitter->subEmitters.size(), ParticleEmitter::maxSubEmitters);
        for (size_t i = 0; i < n; ++i) {
            const EntityRef& ref = emitter->subEmitters[i].emitter;
            if (ref.isNone()) continue;
            std::optional<Entity> child = world.resolve(ref);
            if (child && *child != entity && isGathered(*child)) {
                candidates_.emplace_back(entity, *child);
                candidateChildren_.push_back(*child);
            }
        }
    }
    std::sort(candidateChildren_.begin(), candidateChildren_.end(), entityLess);
    for (const auto& [parent, child] : candidates_) {
        if (std::binary_search(candidateChildren_.begin(), candidateChildren_.end(), parent, entityLess)) continue;
        bool driven = false;
        for (const auto& d : drivers_)
            if (d.first == child) driven = true;
        if (!driven) drivers_.emplace_back(child, parent);
    }
    // Sorted by child at the end because `driverOf` searches by halves. Until then the order is
    // that of discovery, which lets the first parent win.
    std::sort(drivers_.begin(), drivers_.end(), [](const auto& a, const auto& b) { return entityLess(a.first, b.first); });
}

const Entity* ParticleSystem::driverOf(Entity child) const {
    auto it = std::lower_bound(drivers_.begin(), drivers_.end(), child,
                               [](const std::pair<Entity, Entity>& a, Entity b) { return entityLess(a.first, b); });
    return it != drivers_.end() && it->first == child ? &it->second : nullptr;
}

// Converts the time since the last call into whole steps of `fixedTimestep` and carries the rest
// over. With a step of 0.02 s and 0.05 s gone by, it queues two steps and keeps 0.01 s. The first
// call for a state has no earlier time to compare with and runs the prewarm instead.
void ParticleSystem::schedule(EmitterState& state, double elapsed) {
    const double dt = fixedTimestep;
    int64_t limit = INT64_MAX;
    const bool prewarming = !state.lastElapsed;
    if (prewarming) {
        state.pendingTime = state.emitter.prewarm > 0 ? double(state.emitter.prewarm) : 0;
        limit = maxPrewarmSteps;
    } else {
        const double advance = elapsed - *state.lastElapsed;
        // If the clock stands still or goes back, no time is added; steps resume from the new
        // reading.
        if (advance > 0) state.pendingTime += advance;
        limit = maxStepsPerFrame;
    }
    state.lastElapsed = elapsed;
    state.steps.clear();
    // A step that is not positive and finite would never use up the time.
    if (!(dt > 0) || !std::isfinite(dt) || !std::isfinite(state.pendingTime)) {
        state.pendingTime = 0;
        return;
    }
    if (prewarming) {
        // A prewarm of more steps than the cap runs only its last ones: the
        // steps it asks for, counted in double, may exceed any integer.
        const double asked = std::floor((state.pendingTime + 1e-9) / dt);
        if (asked > double(maxPrewarmSteps)) {
            const double beyond = asked - double(maxPrewarmSteps);
            // 9.2e18 lies just under the largest int64_t, so the conversion stays within range. If
            // 700 steps were asked for under a cap of 600, 100 would count as skipped.
            const int64_t skipped = beyond < 9.2e18 ? int64_t(beyond) : INT64_MAX;
            stats_.prewarmStepsSkipped =
                stats_.prewarmStepsSkipped > INT64_MAX - skipped ? INT64_MAX : stats_.prewarmStepsSkipped + skipped;
            state.pendingTime = double(maxPrewarmSteps) * dt;
            EngineLog::warning("emitter prewarm of " + shortestDoubleText(double(state.emitter.prewarm)) +
                                   " s at steps of " + shortestDoubleText(dt) + " s runs its last " +
                                   std::to_string(maxPrewarmSteps) + " steps; " + std::to_string(skipped) +
                                   " earlier steps are skipped",
                               EngineLog::Category::particles);
        }
    }

    const ParticleEmitter& emitter = state.emitter;
    const bool delayed = emitter.startDelay > 0;
    std::span<const ParticleBurst> bursts = emitter.bursts;
    if (delayed) {
        delayedBursts_.assign(emitter.bursts.begin(), emitter.bursts.end());
        // The delay is added to a reused copy, so the emitter's own burst times stay as they were
        // set.
        for (ParticleBurst& b : delayedBursts_) b.time += emitter.startDelay;
        bursts = delayedBursts_;
    }
    int64_t count = 0;
    // The small tolerance keeps a step that rounding has left a hair short of complete from
    // slipping to the next frame.
    while (dt <= state.pendingTime + 1e-9 && count < limit) {
        state.pendingTime -= dt;
        const double t0 = state.schedule.time();
        const uint64_t s0 = state.schedule.spawned();
        // A step emits if it ends after the delay. With a delay of 1 s and steps of 0.25 s, the
        // one starting at 0.75 ends exactly at 1 and stays silent; the next one emits.
        const bool emitting = emitter.isEmitting && (!delayed || t0 + dt > double(emitter.startDelay));
        const int64_t n = state.schedule.step(dt, emitter.rate, bursts, emitting);
        // One step can't fill more slots than exist. With capacity 1024, 1500 due and 2000 spawned
        // before, 1024 are kept and the first index becomes 2000 + 476 = 2476.
        const int64_t kept = std::min(n, state.capacity);
        // Those that do not fit are the oldest of the step.
        state.steps.push_back({state.cursor, kept, uint32_t(s0 + uint64_t(n - kept)), t0});
        // Slots are handed out as a ring, so new particles take over the slots used longest ago.
        // With capacity 1024, a cursor at 1000 and 100 kept, the next step starts at slot 76. The
        // capacity must not be zero.
        state.cursor = (state.cursor + kept) % state.capacity;
        stats_.spawned = stats_.spawned > INT64_MAX - kept ? INT64_MAX : stats_.spawned + kept;
        ++count;
    }
    // After a long stall the backlog is cut to a single step, so that later frames don't each run
    // at the limit to catch up.
    if (count >= limit && state.pendingTime > dt) state.pendingTime = dt;
    stats_.steps += count;
}

// Must run on the main thread before `simulate` and `draw`. The phases build on each other:
// drivers are found before scheduling, all states and parent steps exist before linking, and links
// are complete before leftover steps are cleared.
void ParticleSystem::prepare(World& world, const vec3& cameraPosition) {
    assertMainThread("ParticleSystem::prepare");
    ++preparation_;
    cameraPosition_ = cameraPosition;
    const double elapsed = world.time.elapsed;

    gathered_.clear();
    gatheredMatrices_.clear();
    world.query<ParticleEmitter, GlobalTransform>(
        [&](Entity entity, const ParticleEmitter& emitter, const GlobalTransform& transform) {
            // The pointers aim at the components themselves and are used only within this call, so
            // the world must not move or remove emitters until the gathering loop below is done.
            gathered_.emplace_back(entity, &emitter);
            gatheredMatrices_.push_back(transform.matrix);
        });
    findDrivers(world);

    stats_.steps = stats_.spawned = stats_.subEmitterLinks = stats_.prewarmStepsSkipped = 0;
    alpha_.clear();
    additive_.clear();
    collected_.clear();
    for (size_t i = 0; i < gathered_.size(); ++i) {
        const Entity entity = gathered_[i].first;
        const ParticleEmitter& emitter = *gathered_[i].second;
        // Only a change of capacity, blend or seed restarts an emitter with new buffers. Its other
        // settings are copied every frame and take effect on the running particles.
        const RestartKey key{emitter.effectiveCapacity(), emitter.blend, emitter.seed};
        // The slot table gives a lookup by index without hashing. Comparing the whole entity
        // rejects a state left by an earlier generation at the same index.
        EmitterState* kept = entity.index < bySlot_.size() && bySlot_[entity.index].entity == entity
                                 ? bySlot_[entity.index].state
                                 : nullptr;
        if (!kept || kept->key != key) {
            try {
                std::shared_ptr<EmitterState> made = makeState(key, emitter);
                kept = made.get();
                emitters_.insert_or_assign(entity, std::move(made));
            } catch (const std::exception& error) {
                EngineLog::warning("emitter of " + std::to_string(key.capacity) +
                                       " particles unavailable: " + loggable(error.what()),
                                   EngineLog::Category::particles);
                // The emitter is left out for this frame. Any older state it had counts as unseen
                // and is erased below, and the next call tries again.
                continue;
            }
            if (bySlot_.size() <= entity.index) bySlot_.resize(std::size_t(entity.index) + 1);
            bySlot_[entity.index] = {entity, kept};
        }
        EmitterState& state = *kept;
        state.seenInPreparation_ = preparation_;
        state.emitter = emitter;
        state.transform = gatheredMatrices_[i];
        collected_.push_back({entity, &state});
        // A driven emitter gets no schedule of its own; its steps are copied from the parent once
        // all parents have theirs.
        if (driverOf(entity)) {
            state.driven = true;
        } else {
            state.driven = false;
            schedule(state, elapsed);
        }
        if (emitter.blend == ParticleBlend::alpha) {
            const vec3 p = state.transform.c3.xyz();
            float distance = length(p - cameraPosition);
            // A matrix that is not finite must not break the sort's ordering.
            if (std::isnan(distance)) distance = std::numeric_limits<float>::infinity();
            // The position is the list size before the insertion, so it counts up in collection
            // order.
            alpha_.push_back({entity, distance, alpha_.size()});
        } else {
            additive_.push_back(entity);
        }
    }
    // Every emitter seen is in the map: equal counts leave none stale.
    if (collected_.size() != emitters_.size())
        std::erase_if(emitters_, [&](const auto& entry) {
            if (entry.second->seenInPreparation_ == preparation_) return false;
            SlotState& slot = bySlot_[entry.first.index];
            // The slot holds a plain pointer to the state being erased, so it is cleared. If a
            // newer entity has already taken the index, the slot is no longer this entry's and is
            // left alone.
            if (slot.entity == entry.first) slot = {};
            return true;
        });

    for (const Collected& c : collected_) {
        EmitterState& parent = *c.state;
        parent.links.clear();
        if (parent.driven) continue;
        const size_t n = std::min(parent.emitter.subEmitters.size(), ParticleEmitter::maxSubEmitters);
        for (size_t i = 0; i < n; ++i) {
            const ParticleSubEmitter& sub = parent.emitter.subEmitters[i];
            if (sub.emitter.isNone()) continue;
            std::optional<Entity> child = world.resolve(sub.emitter);
            if (!child) continue;
            const Entity* driver = driverOf(*child);
            // Only the parent chosen by `findDrivers` may link, so a child named by two parents
            // isn't advanced by both.
            if (!driver || *driver != c.entity) continue;
            auto childState = emitters_.find(*child);
            if (childState == emitters_.end()) continue;
            EmitterState& target = *childState->second;
            const int64_t perEvent = std::clamp<int64_t>(sub.count, 1, ParticleEmitter::maxSubEmitterCount);
            // Limits events so that their spawns fit the child. A child of 1024 at 10 per event
            // takes 102 events, or fewer if the parent has fewer particles; at least one is kept
            // even if a single event exceeds the capacity.
            const int64_t maxEvents = std::min(std::max<int64_t>(target.capacity / perEvent, 1), parent.capacity);
            parent.links.push_back({*child, sub, maxEvents});
            target.steps.clear();
            // The child follows the parent's step times but spawns nothing by itself, hence the
            // zero slot, count and index.
            for (const Step& step : parent.steps) target.steps.push_back({0, 0, 0, step.time});
            // Keeps the child's clock current while it is driven. If it is released later, its own
            // schedule continues from here, without a prewarm or a jump over the time it was
            // driven.
            target.lastElapsed = elapsed;
        }
        stats_.subEmitterLinks += int64_t(parent.links.size());
    }

    // Far to near, ties in collection order; a plain sort with the position
    // as tie-break needs no temporary buffer.
    std::sort(alpha_.begin(), alpha_.end(), [](const AlphaEntry& a, const AlphaEntry& b) {
        return a.distance != b.distance ? a.distance > b.distance : a.position < b.position;
    });
    order_.clear();
    for (const AlphaEntry& entry : alpha_) order_.push_back(entry.entity);
    // Emitters of the other blends come last, in the order they were gathered; only alpha ones are
    // sorted by distance.
    order_.insert(order_.end(), additive_.begin(), additive_.end());

    stats_.emitters = int64_t(order_.size());
    stats_.capacity = 0;
    needsSceneDepth_ = hasLitEmitters_ = false;
    for (const Collected& c : collected_) {
        EmitterState& state = *c.state;
        if (state.driven) {
            // When the parent's state couldn't be made there is no link, and the child would still
            // hold steps copied in an earlier frame. They are cleared so none of them stays
            // queued.
            bool linked = false;
            for (const Collected& other : collected_)
                for (const Link& link : other.state->links)
                    if (link.child == c.entity) linked = true;
            if (!linked) state.steps.clear();
        }
        stats_.capacity += state.capacity;
        needsSceneDepth_ = needsSceneDepth_ || state.emitter.needsSceneDepth();
        hasLitEmitters_ = hasLitEmitters_ || state.emitter.lit;
    }
}

} // namespace quarn

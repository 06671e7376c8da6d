#include "EngineAssets/Animator/AnimationSystem.h"

#include "EngineAssets/Animation/AnimationLibrary.h"
#include "EngineAssets/Animation/AnimationSkeleton.h"
#include "EngineAssets/AnimationIK/AnimationIKState.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/LogText.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quarn {

namespace {

// Each thread of the loop keeps its own working poses from run to run.
thread_local AnimatorWorkspace animationSystemWorkspace;

struct AnimationSystemState {
    std::shared_ptr<const AnimationLibrary> library;
    JobSystem* jobs = nullptr;
    AnimationEventCallback onEvent;
    std::unordered_set<std::string> warnedKeys;
    // Grown, never shrunk, so steady runs reuse every buffer.
    std::vector<Animator> copies;
    std::vector<AnimationPose> poses;
    std::vector<std::vector<std::string>> missingKeys;
    AnimationIKState ik;
    std::vector<Entity> ikEntities;
    std::vector<std::pair<Entity, FiredAnimationEvent>> events;
    // Each store position's targets as last bound, with their `Transform`
    // store positions (-1 for none), while the store keeps its identity and
    // shape; and whether no store position was bound twice.
    std::vector<std::vector<Entity>> boundTargets;
    std::vector<std::vector<int32_t>> transformAt;
    uint64_t boundStore = 0;
    uint64_t boundShape = 0;
    std::size_t boundCount = 0;
    bool disjoint = false;
    std::vector<uint8_t> claimed;

    /// The store positions to write to straight from the workers, or null
    /// when this run writes through the store after the loop: with IK to
    /// run in between, within the store's write log, or with a target
    /// shared by two animators.
    Transform* directWrites(ComponentStore<Transform>* transforms, std::size_t n);
    void run(World& world);
};

Transform* AnimationSystemState::directWrites(ComponentStore<Transform>* transforms, std::size_t n) {
    if (!transforms) return nullptr;
    std::size_t writes = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Animator& animator = copies[i];
        if (animator.ik && !animator.ik->empty() && !animator.targets.empty()) return nullptr;
        writes += animator.targets.size();
    }
    if (writes <= ComponentStore<Transform>::writeLogLimit) return nullptr;
    const bool sameStore = boundStore == transforms->identity() && boundShape == transforms->shapeCount();
    bool rebound = !sameStore || n != boundCount;
    if (boundTargets.size() < n) {
        boundTargets.resize(n);
        transformAt.resize(n);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::vector<Entity>& targets = copies[i].targets;
        if (sameStore && boundTargets[i] == targets) continue;
        boundTargets[i] = targets;
        std::vector<int32_t>& at = transformAt[i];
        at.resize(targets.size());
        for (std::size_t j = 0; j < targets.size(); ++j) {
            const std::optional<size_t> d = transforms->denseIndex(targets[j]);
            at[j] = d ? int32_t(*d) : -1;
        }
        rebound = true;
    }
    if (rebound) {
        boundStore = transforms->identity();
        boundShape = transforms->shapeCount();
        boundCount = n;
        claimed.assign(std::size_t(transforms->count()), 0);
        disjoint = true;
        for (std::size_t i = 0; i < n && disjoint; ++i)
            for (int32_t at : transformAt[i]) {
                if (at < 0) continue;
                if (claimed[std::size_t(at)]) {
                    disjoint = false;
                    break;
                }
                claimed[std::size_t(at)] = 1;
            }
    }
    return disjoint ? transforms->view().values : nullptr;
}

/// The animated part of `pose` into the bound store positions. Member by
/// member: a whole Transform built aside and copied stalls on its
/// overlapping loads.
void writeBound(Transform* values, const std::vector<int32_t>& at, const AnimationPose& pose) {
    const int64_t written = std::min(int64_t(at.size()), pose.count());
    for (int64_t j = 0; j < written; ++j) {
        if (!pose.isAnimated(j) || at[std::size_t(j)] < 0) continue;
        Transform& t = values[at[std::size_t(j)]];
        t.position = pose.position(j);
        t.rotation = pose.rotation(j);
        t.scale = pose.scale(j);
    }
}

void AnimationSystemState::run(World& world) {
    assertMainThread("the animation system");
    const float dt = world.time.delta;
    std::size_t n = 0;
    ComponentStore<Animator>* animators = world.existingStore<Animator>();
    if (animators) {
        // The animators are swapped out of the store rather than copied: nothing
        // reads the store until they are swapped back below, and the buffers
        // that come out with them are the previous run's, reused.
        world.beginIteration();
        ComponentStore<Animator>::View stored = animators->view();
        n = stored.count;
        if (copies.size() < n) copies.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            Animator& copy = copies[i];
            std::swap(copy, stored.values[i]);
            if (copy.needsLayerMasks()) copy.resolveLayerMasks(animationSkeleton(world, copy.targets));
        }
        world.endIteration();
    }
    if (poses.size() < n) poses.resize(n);
    if (missingKeys.size() < n) missingKeys.resize(n);
    for (std::size_t i = 0; i < n; ++i) missingKeys[i].clear();

    // Past the store's write log, without IK and with every target its own
    // animator's, each animator writes its transforms on its worker right
    // after its update: the serial write-back was what kept eight threads
    // from scaling.
    ComponentStore<Transform>* transforms = world.existingStore<Transform>();
    Transform* direct = directWrites(transforms, n);
    {
        AnimationLibrary::ParallelReads reading(*library);
        const AnimationLibrary& clips = *library;
        jobs->parallelFor(0, int64_t(n), 8, "animators", [&](int64_t from, int64_t to) {
            AnimatorWorkspace& workspace = animationSystemWorkspace;
            for (int64_t i = from; i < to; ++i) {
                std::vector<std::string>& missing = missingKeys[std::size_t(i)];
                auto lookup = [&](const AnimationClipHandle& handle) -> const AnimationClip* {
                    const AnimationClip* clip = clips.clip(handle);
                    if (!clip) missing.push_back(handle.key);
                    return clip;
                };
                copies[std::size_t(i)].update(dt, lookup, poses[std::size_t(i)], workspace);
                if (direct) writeBound(direct, transformAt[std::size_t(i)], poses[std::size_t(i)]);
            }
        });
    }

    events.clear();
    ikEntities.clear();
    if (animators) {
        // A walk over the store's own values (a mutating query would copy
        // each animator aside); nothing here adds or removes components.
        world.beginIteration();
        ComponentStore<Animator>::View stored = animators->view();
        const std::size_t count = std::min(n, stored.count);
        for (std::size_t i = 0; i < count; ++i) {
            const Entity entity = stored.entities[i];
            Animator& copy = copies[i];
            AnimationPose& pose = poses[i];
            if (copy.ik) {
                applyIK(world, copy, entity, pose, ik);
                ikEntities.push_back(entity);
            }
            for (const std::string& key : missingKeys[i])
                if (warnedKeys.insert(key).second)
                    EngineLog::warning("no animation clip registered as '" + loggable(key) + "'",
                                       EngineLog::Category::animation);
            if (transforms && !direct) {
                const int64_t written = std::min(int64_t(copy.targets.size()), pose.count());
                for (int64_t j = 0; j < written; ++j) {
                    if (!pose.isAnimated(j)) continue;
                    // Member by member: a whole Transform built aside and
                    // copied stalls on its overlapping loads.
                    if (Transform* t = transforms->get(copy.targets[std::size_t(j)])) {
                        t->position = pose.position(j);
                        t->rotation = pose.rotation(j);
                        t->scale = pose.scale(j);
                    }
                }
            }
            for (const FiredAnimationEvent& event : copy.events) events.emplace_back(entity, event);
            std::swap(stored.values[i], copy);
        }
        world.endIteration();
    }
    ik.keepOnly(ikEntities);
    if (onEvent)
        for (const auto& [entity, event] : events) onEvent(entity, event);
}

} // namespace

void addAnimationSystem(World& world, std::shared_ptr<const AnimationLibrary> library, std::string name,
                        SystemStage stage, JobSystem& jobs, AnimationEventCallback onEvent) {
    assertMainThread("addAnimationSystem");
    auto state = std::make_shared<AnimationSystemState>();
    state->library = std::move(library);
    state->jobs = &jobs;
    state->onEvent = std::move(onEvent);
    world.addSystem(std::move(name), stage, [state](World& w) { state->run(w); });
}

} // namespace quarn

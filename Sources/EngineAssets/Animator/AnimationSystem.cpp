#include "EngineAssets/Animator/AnimationSystem.h"

#include "EngineAssets/Animation/AnimationLibrary.h"
#include "EngineAssets/Animation/AnimationSkeleton.h"
#include "EngineAssets/AnimationIK/AnimationIKState.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/LogText.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/Jobs/JobSystem.h"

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

    void run(World& world);
};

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
            }
        });
    }

    events.clear();
    ikEntities.clear();
    if (animators) {
        ComponentStore<Transform>* transforms = world.existingStore<Transform>();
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
            if (transforms) {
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

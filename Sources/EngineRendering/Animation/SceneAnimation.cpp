#include "EngineRendering/Animation/SceneAnimation.h"

#include "EngineAssets/Animation/AnimationLibrary.h"
#include "EngineAssets/Animation/AnimationSkeleton.h"
#include "EngineAssets/AnimationIK/AnimationIKState.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/LogText.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineRendering/Animation/AnimatorClips.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quarn {

// MARK: Graphs to animators

namespace {

AnimationState graphState(const AnimationGraphState& s) {
    AnimationMotion motion;
    if (s.blend && s.blend->parameterY) {
        std::vector<BlendSpace2DEntry> entries;
        entries.reserve(s.blend->clips.size());
        for (const AnimationGraphBlendClip& point : s.blend->clips)
            entries.emplace_back(AnimationClipHandle(point.clip), point.position, point.y.value_or(0));
        motion = AnimationMotion::blend2D(s.blend->parameter, *s.blend->parameterY, std::move(entries));
    } else if (s.blend) {
        std::vector<BlendSpaceEntry> entries;
        entries.reserve(s.blend->clips.size());
        for (const AnimationGraphBlendClip& point : s.blend->clips)
            entries.emplace_back(AnimationClipHandle(point.clip), point.position);
        motion = AnimationMotion::blend1D(s.blend->parameter, std::move(entries));
    } else {
        motion = AnimationMotion::clip(AnimationClipHandle(s.clip.value_or("")));
    }
    return AnimationState(s.name, std::move(motion), s.speed, s.speedParameter, s.loops);
}

AnimationTransition graphTransition(const AnimationGraphTransition& t) {
    std::vector<AnimationCondition> conditions;
    conditions.reserve(t.conditions.size());
    for (const AnimationGraphCondition& c : t.conditions) conditions.push_back(animationCondition(c));
    // NaN passes through: it is neither above nor at or below 0.
    const float duration = std::isnan(t.duration) ? t.duration : (t.duration > 0 ? t.duration : 0.0f);
    return AnimationTransition(t.from, t.to, std::move(conditions), t.exitTime, duration, t.canTransitionToSelf);
}

} // namespace

AnimationCondition animationCondition(const AnimationGraphCondition& condition) {
    switch (condition.test) {
    case AnimationGraphTest::greater: return AnimationCondition::greater(condition.parameter, condition.value);
    case AnimationGraphTest::less: return AnimationCondition::less(condition.parameter, condition.value);
    case AnimationGraphTest::isTrue: return AnimationCondition::isTrue(condition.parameter);
    case AnimationGraphTest::isFalse: return AnimationCondition::isFalse(condition.parameter);
    case AnimationGraphTest::triggered: return AnimationCondition::triggered(condition.parameter);
    }
    return AnimationCondition::greater(condition.parameter, condition.value);
}

AnimationStateMachine animationStateMachine(const AnimationGraph& graph) {
    if (graph.hasMachines()) return animationStateMachine(graph.flattened());
    AnimationStateMachine machine;
    machine.states.reserve(graph.states.size());
    for (const AnimationGraphState& s : graph.states) machine.states.push_back(graphState(s));
    machine.transitions.reserve(graph.transitions.size());
    for (const AnimationGraphTransition& t : graph.transitions) machine.transitions.push_back(graphTransition(t));
    machine.initialState = graph.initialState;
    return machine;
}

AnimationParameters animationParameterDefaults(const AnimationGraph& graph) {
    AnimationParameters values;
    for (const AnimationGraphParameter& p : graph.parameters) {
        switch (p.type) {
        case AnimationGraphParameterType::floatValue:
            values.insert_or_assign(p.name, AnimationParameter::makeFloat(p.defaultValue));
            break;
        case AnimationGraphParameterType::boolValue:
            values.insert_or_assign(p.name, AnimationParameter::makeBool(!(p.defaultValue == 0)));
            break;
        case AnimationGraphParameterType::trigger:
            values.insert_or_assign(p.name, AnimationParameter::makeTrigger(false));
            break;
        }
    }
    return values;
}

std::vector<AdditiveAnimationLayer> animationLayers(const AnimationGraph& graph) {
    std::vector<AdditiveAnimationLayer> layers;
    layers.reserve(graph.layers.size());
    for (const AnimationGraphLayer& l : graph.layers)
        layers.emplace_back(AnimationClipHandle(l.clip), l.weight, l.speed, 0.0f, l.referenceTime,
                            l.isOverride() ? std::optional(AnimationLayerBlend::override) : std::nullopt, l.mask);
    return layers;
}

void apply(Animator& animator, const AnimationGraph& graph) {
    animator.replaceGraph(animationStateMachine(graph), animationParameterDefaults(graph), animationLayers(graph));
    animator.retarget = graph.retarget;
    animator.replaceIK(graph.ik);
    if (!graph.hitboxes.empty()) animator.hitboxes = graph.hitboxes;
}

Animator makeAnimator(const AnimationGraph& graph, std::optional<AssetReference> reference, Entity rigRoot,
                      const World& world) {
    AnimationRig rig = animationRig(world, rigRoot);
    Animator animator(std::move(rig.targets), std::move(rig.restPose), animationStateMachine(graph),
                      animationParameterDefaults(graph), animationLayers(graph), 1, true);
    animator.graph = std::move(reference);
    animator.retarget = graph.retarget;
    if (!graph.ik.empty()) animator.ik = graph.ik;
    if (!graph.hitboxes.empty()) animator.hitboxes = graph.hitboxes;
    return animator;
}

// MARK: Scene animation

AnimationRig animationRig(const World& world, Entity root) {
    AnimationRig rig;
    if (!world.isAlive(root)) return rig;
    const ComponentStore<Transform>* transforms = world.existingStore<Transform>();
    // An explicit stack: a deep hierarchy must not exhaust the call stack.
    std::vector<Entity> open = {root};
    while (!open.empty()) {
        const Entity entity = open.back();
        open.pop_back();
        rig.targets.push_back(entity);
        const Transform* local = transforms ? transforms->get(entity) : nullptr;
        rig.restPose.push_back(local ? *local : Transform());
        const std::vector<Entity>& children = world.children(entity);
        for (auto child = children.rbegin(); child != children.rend(); ++child) open.push_back(*child);
    }
    return rig;
}

bool isSceneDriven(const Animator& animator) {
    if (animator.graph) return true;
    for (const AnimationState& state : animator.stateMachine().states) {
        bool found = false;
        std::visit(
            [&](const auto& motion) {
                using M = std::decay_t<decltype(motion)>;
                if constexpr (std::is_same_v<M, AnimationMotion::Clip>) {
                    found = motion.clip.key.starts_with(AssetReference::scheme);
                } else {
                    for (const auto& entry : motion.entries)
                        found = found || entry.clip.key.starts_with(AssetReference::scheme);
                }
            },
            state.motion.value);
        if (found) return true;
    }
    for (const AdditiveAnimationLayer& layer : animator.layers)
        if (layer.clip.key.starts_with(AssetReference::scheme)) return true;
    return false;
}

namespace {

// Each thread of the loop keeps its own working poses from frame to frame.
thread_local AnimatorWorkspace sceneAnimationWorkspace;

/// What the system keeps for one place in its gathered list from frame to
/// frame, used while the same entity is gathered there.
struct SceneAnimationSlot {
    Entity entity = Entity::invalid;
    AnimatorClipCache::Entry* clips = nullptr;
    /// The position of each of the entry's targets, as of its build
    /// `boundBuild`, in the `Transform` store `boundStore` (0 for none) at
    /// shape `boundShape`, or -1 for a target that was dead or had no
    /// `Transform`. A store keeps its positions while its shape stays, and a
    /// despawn changes it.
    std::vector<int32_t> transformAt;
    uint64_t boundStore = 0;
    uint64_t boundShape = 0;
    int64_t boundBuild = 0;
};

struct SceneAnimationState {
    std::shared_ptr<AnimationLibrary> library = std::make_shared<AnimationLibrary>();
    AnimatorClipCache clipCache;
    AnimationIKState ikState;
    std::unordered_map<Entity, std::pair<AssetReference, int64_t>> loadedGraphs;
    std::unordered_set<std::string> warnedKeys;
    // The frame lists keep their storage; `slots` and `framePoses` only grow,
    // and their first `frameEntities.size()` entries are this frame's.
    std::vector<Entity> frameEntities;
    std::vector<Animator*> frameAnimators;
    std::vector<const AnimatorClipMap*> frameClips;
    std::vector<SceneAnimationSlot> slots;
    std::vector<AnimationPose> framePoses;
    std::vector<AnimationClipHandle> handles;
    std::vector<std::pair<Entity, FiredAnimationEvent>> events;
    std::function<std::shared_ptr<AssetDatabase>()> assets;
    JobSystem* jobs = nullptr;
    SceneAnimationEventHandler onEvent;

    void warnOnce(const std::string& key, const char* what) {
        if (warnedKeys.insert(key).second)
            EngineLog::warning(std::string("no animation ") + what + " '" + loggable(key) + "'",
                               EngineLog::Category::animation);
    }

    void loadGraph(Entity entity, Animator& animator, AssetDatabase& database);
    /// Binds the slot's targets to their `Transform` store positions unless
    /// they still are; true when it bound them anew.
    bool bind(World& world, const ComponentStore<Transform>& transforms, SceneAnimationSlot& slot,
              const Animator& animator);
    /// Whether no store position is bound by two of the first `n` slots.
    bool targetsDisjoint(std::size_t n, std::size_t storeCount);
    // Whether the bound slots were disjoint when last bound, and for how many.
    bool disjoint = false;
    std::size_t disjointCount = 0;
    std::vector<uint8_t> claimed;
    void run(World& world);
};

void SceneAnimationState::loadGraph(Entity entity, Animator& animator, AssetDatabase& database) {
    const AssetReference reference = *animator.graph;
    const int64_t revision = database.revision(reference.asset);
    auto loaded = loadedGraphs.find(entity);
    if (loaded != loadedGraphs.end() && loaded->second.first == reference && loaded->second.second == revision) return;
    std::shared_ptr<const ImportedAsset> asset = database.asset(reference.asset);
    const ImportedObject* object = asset ? asset->object(reference.subAsset, AssetKind::animationGraph) : nullptr;
    if (const AnimationGraph* graph = object ? object->value.animationGraph() : nullptr)
        apply(animator, *graph);
    else
        warnOnce(reference.description(), "graph");
    // Read again: loading may have imported the asset and stamped a new revision.
    loadedGraphs.insert_or_assign(entity, std::pair(reference, database.revision(reference.asset)));
}

namespace {

void writeEach(World& world, ComponentStore<Transform>& transforms, const Animator& animator,
               const AnimationPose& pose) {
    const int64_t written = std::min(pose.count(), int64_t(animator.targets.size()));
    const Entity* targets = animator.targets.data();
    for (int64_t j = 0; j < written; ++j) {
        if (!pose.isAnimated(j) || !world.isAlive(targets[j])) continue;
        if (Transform* t = transforms.get(targets[j])) {
            t->position = pose.position(j);
            t->rotation = pose.rotation(j);
            t->scale = pose.scale(j);
        }
    }
}

void writeBound(Transform* values, const SceneAnimationSlot& slot, const Animator& animator,
                const AnimationPose& pose) {
    const int64_t written = std::min(pose.count(), int64_t(animator.targets.size()));
    const int32_t* at = slot.transformAt.data();
    for (int64_t j = 0; j < written; ++j) {
        if (!pose.isAnimated(j) || at[j] < 0) continue;
        // Member by member: a whole Transform built aside and copied stalls
        // on its overlapping loads.
        Transform& t = values[at[j]];
        t.position = pose.position(j);
        t.rotation = pose.rotation(j);
        t.scale = pose.scale(j);
    }
}

} // namespace

bool SceneAnimationState::bind(World& world, const ComponentStore<Transform>& transforms, SceneAnimationSlot& slot,
                               const Animator& animator) {
    // The entry was checked against the animator's targets this frame, so
    // the same build means the same targets.
    if (slot.boundStore == transforms.identity() && slot.boundShape == transforms.shapeCount() &&
        slot.boundBuild == slot.clips->builds)
        return false;
    slot.transformAt.resize(animator.targets.size());
    for (std::size_t j = 0; j < animator.targets.size(); ++j) {
        const Entity target = animator.targets[j];
        std::optional<size_t> at = world.isAlive(target) ? transforms.denseIndex(target) : std::nullopt;
        slot.transformAt[j] = at ? int32_t(*at) : -1;
    }
    slot.boundStore = transforms.identity();
    slot.boundShape = transforms.shapeCount();
    slot.boundBuild = slot.clips->builds;
    return true;
}

bool SceneAnimationState::targetsDisjoint(std::size_t n, std::size_t storeCount) {
    claimed.assign(storeCount, 0);
    for (std::size_t i = 0; i < n; ++i)
        for (int32_t at : slots[i].transformAt) {
            if (at < 0) continue;
            if (claimed[std::size_t(at)]) return false;
            claimed[std::size_t(at)] = 1;
        }
    return true;
}

void SceneAnimationState::run(World& world) {
    assertMainThread("the scene animation system");
    ComponentStore<Animator>* store = world.existingStore<Animator>();
    if (!store || store->view().count == 0) return;
    library->assets = assets ? assets() : nullptr;
    frameEntities.clear();
    frameAnimators.clear();
    frameClips.clear();

    // The gathered animators are updated where they are stored. The world
    // counts as iterated until every transform is written, so no change
    // requested meanwhile moves a stored animator: such changes wait.
    struct Iterating {
        World& world;
        explicit Iterating(World& w) : world(w) { world.beginIteration(); }
        ~Iterating() { world.endIteration(); }
    };
    std::optional<Iterating> iterating(std::in_place, world);
    {
        ComponentStore<Animator>::View stored = store->view();
        for (std::size_t i = 0; i < stored.count; ++i) {
            if (!isSceneDriven(stored.values[i])) continue;
            frameEntities.push_back(stored.entities[i]);
            frameAnimators.push_back(&stored.values[i]);
        }
    }
    const std::size_t n = frameEntities.size();
    if (n == 0) return;
    if (slots.size() < n) slots.resize(n);

    const float dt = world.time.delta;
    std::shared_ptr<AssetDatabase> database = library->assets.lock();
    for (std::size_t i = 0; i < n; ++i) {
        const Entity entity = frameEntities[i];
        Animator& animator = *frameAnimators[i];
        if (animator.graph && database) loadGraph(entity, animator, *database);
        if (animator.targets.empty()) {
            AnimationRig rig = animationRig(world, entity);
            animator.targets = std::move(rig.targets);
            animator.restPose = std::move(rig.restPose);
        }
        if (animator.needsLayerMasks())
            animator.resolveLayerMasks(animationSkeleton(world, animator.targets, animator.restPose));
        // The slot keeps the entity's cache entry, so a steady frame looks
        // nothing up; the entry's handles, when still the animator's, spare
        // a copy of the list.
        SceneAnimationSlot& slot = slots[i];
        if (slot.entity != entity || !slot.clips) {
            slot.entity = entity;
            slot.clips = &clipCache.entry(entity);
            slot.boundStore = 0;
        }
        std::span<const AnimationClipHandle> current;
        if (slot.clips->clips && hasClipHandles(animator, slot.clips->handles)) {
            current = slot.clips->handles;
        } else {
            handles.clear();
            appendClipHandles(animator, handles);
            current = handles;
        }
        for (const std::string& key : library->resolveAssetClips(current)) warnOnce(key, "clip");
    }
    // Clip sets only once every asset clip is resolved: the library changes
    // no clip after this, so the sets' clips stay put through the loop. The
    // entries hold the sets until the loop is done.
    for (std::size_t i = 0; i < n; ++i)
        frameClips.push_back(clipCache.clips(*slots[i].clips, *frameAnimators[i], world, *library).get());

    if (framePoses.size() < n) framePoses.resize(n);
    // Past the store's write log, writes go straight to the values by
    // positions bound once per rig: the store's own lookups and write notes
    // for every target were most of the system's time. Without IK to run in
    // between and with no store position bound twice, each animator writes
    // its transforms right after its update, on its worker.
    ComponentStore<Transform>* transforms = world.existingStore<Transform>();
    Transform* values = nullptr;
    bool writesInLoop = false;
    if (transforms) {
        std::size_t writes = 0;
        bool ik = false;
        for (std::size_t i = 0; i < n; ++i) {
            const Animator& animator = *frameAnimators[i];
            writes += animator.targets.size();
            ik = ik || (animator.ik && !animator.ik->empty() && !animator.targets.empty());
        }
        if (writes > ComponentStore<Transform>::writeLogLimit) {
            bool rebound = n != disjointCount;
            for (std::size_t i = 0; i < n; ++i)
                if (bind(world, *transforms, slots[i], *frameAnimators[i])) rebound = true;
            if (rebound) {
                disjoint = targetsDisjoint(n, std::size_t(transforms->count()));
                disjointCount = n;
            }
            values = transforms->view().values;
            writesInLoop = !ik && disjoint;
        }
    }
    jobs->parallelFor(0, int64_t(n), 4, "sceneAnimators", [&](int64_t from, int64_t to) {
        AnimatorWorkspace& workspace = sceneAnimationWorkspace;
        for (int64_t i = from; i < to; ++i) {
            const std::size_t k = std::size_t(i);
            const AnimatorClipMap& clips = *frameClips[k];
            auto lookup = [&clips](const AnimationClipHandle& handle) { return clips.find(handle); };
            frameAnimators[k]->update(dt, lookup, framePoses[k], workspace);
            if (writesInLoop) writeBound(values, slots[k], *frameAnimators[k], framePoses[k]);
        }
    });

    events.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const Entity entity = frameEntities[i];
        Animator& animator = *frameAnimators[i];
        AnimationPose& pose = framePoses[i];
        if (!writesInLoop) {
            if (animator.ik) applyIK(world, animator, entity, pose, ikState);
            if (values)
                writeBound(values, slots[i], animator, pose);
            else if (transforms)
                writeEach(world, *transforms, animator, pose);
        }
        if (onEvent)
            for (const FiredAnimationEvent& event : animator.events) events.emplace_back(entity, event);
    }
    iterating.reset();
    // Every gathered entity has an entry by now: as many entries as entities
    // means there is no other. Slots past this frame's may hold dropped ones.
    if (clipCache.entries.size() != n) {
        clipCache.keepOnly(std::span<const Entity>(frameEntities.data(), n));
        for (std::size_t k = n; k < slots.size(); ++k) slots[k].clips = nullptr;
    }
    ikState.keepOnly(std::span<const Entity>(frameEntities.data(), n));
    if (onEvent)
        for (const auto& [entity, event] : events) onEvent(entity, event);
}

} // namespace

std::shared_ptr<AnimationLibrary> addSceneAnimationSystem(World& world,
                                                          std::function<std::shared_ptr<AssetDatabase>()> assets,
                                                          std::string name, SystemStage stage, JobSystem& jobs,
                                                          SceneAnimationEventHandler onEvent) {
    assertMainThread("addSceneAnimationSystem");
    auto state = std::make_shared<SceneAnimationState>();
    state->assets = std::move(assets);
    state->jobs = &jobs;
    state->onEvent = std::move(onEvent);
    std::shared_ptr<AnimationLibrary> library = state->library;
    world.addSystem(std::move(name), stage, [state](World& w) { state->run(w); });
    return library;
}

} // namespace quarn

#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/Animation/AnimationLibrary.h"
#include "EngineAssets/Animator/AnimationSystem.h"
#include "EngineCore/FNV1a.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"
#include "EngineTests/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace quarn;

namespace {

// Target 0 slides from the origin to `end` over one second, with events.
AnimationClip slideClip(const std::string& name, vec3 end, std::vector<AnimationEvent> events = {}) {
    return AnimationClip(name,
                         {AnimationChannel(0, AnimationPath::translation,
                                           AnimationSampler(SamplerInterpolation::linear, {0, 1},
                                                            {0, 0, 0, end.x, end.y, end.z}))},
                         1.0f, std::move(events));
}

/// A world with an animation system on its own job system; the job system
/// outlives the world that holds the system.
struct SystemScene {
    JobSystem jobs;
    std::shared_ptr<AnimationLibrary> library = std::make_shared<AnimationLibrary>();
    World world;
    std::vector<std::pair<Entity, std::string>> fired;
    std::function<void(Entity, const FiredAnimationEvent&)> onEvent;

    explicit SystemScene(int64_t threads = 1) : jobs(threads) {
        library->registerClip(slideClip("slide", vec3(1, 0, 0), {{0.25f, "step"}}), "slide");
        addAnimationSystem(world, library, "animation", SystemStage::update, jobs,
                           [this](Entity e, const FiredAnimationEvent& event) {
                               fired.emplace_back(e, event.name);
                               if (onEvent) onEvent(e, event);
                           });
    }
    /// An animator on `clip` driving new entities, one per rest transform.
    Entity animated(const std::string& clip, int64_t targets = 1, std::vector<Entity>* out = nullptr) {
        std::vector<Entity> ts;
        for (int64_t i = 0; i < targets; ++i) ts.push_back(world.spawn(Transform(vec3(0, 9, 0))));
        if (out) *out = ts;
        return world.spawn(Animator(ts, std::vector<Transform>(std::size_t(targets)), AnimationClipHandle(clip)));
    }
    void frame(double dt = 0.5) { world.update(dt); }
};

} // namespace

TEST(AnimationSystem, WritesEveryAnimatorBeforeAnyEventIsHandedOn) {
    SystemScene scene;
    std::vector<Entity> first, second;
    Entity a = scene.animated("slide", 1, &first);
    Entity b = scene.animated("slide", 1, &second);
    scene.onEvent = [&](Entity, const FiredAnimationEvent&) {
        // Both animators' targets and components are already written.
        EXPECT_EQ(scene.world.get<Transform>(first[0])->position, vec3(0.5f, 0, 0));
        EXPECT_EQ(scene.world.get<Transform>(second[0])->position, vec3(0.5f, 0, 0));
        EXPECT_FLOAT_EQ(scene.world.get<Animator>(b)->normalizedTime(), 0.5f);
    };
    scene.frame();
    EXPECT_EQ(scene.fired, (std::vector<std::pair<Entity, std::string>>{{a, "step"}, {b, "step"}}));
    EXPECT_EQ(scene.world.get<Animator>(a)->events.size(), 1u);
    // A paused animator keeps its pose, still written every run.
    scene.world.modify<Animator>(a, [](Animator& animator) { animator.isPlaying = false; });
    scene.world.add(Transform(vec3(7, 7, 7)), first[0]);
    scene.fired.clear();
    scene.onEvent = nullptr;
    scene.frame(0.25);
    EXPECT_EQ(scene.world.get<Transform>(first[0])->position, vec3(0.5f, 0, 0));
    EXPECT_EQ(scene.world.get<Transform>(second[0])->position, vec3(0.75f, 0, 0));
}

TEST(AnimationSystem, SkipsTargetsItCannotWriteAndAnimatorsWithoutTargets) {
    SystemScene scene;
    std::vector<AnimationChannel> channels;
    for (int64_t i = 0; i < 4; ++i) {
        float v = float(i + 1);
        channels.emplace_back(i, AnimationPath::translation,
                              AnimationSampler(SamplerInterpolation::step, {0}, {v, v, v}));
    }
    scene.library->registerClip(AnimationClip("four", std::move(channels), 1.0f, {{0.1f, "tick"}}), "four");
    Entity stale = scene.world.spawn(Transform());
    scene.world.despawn(stale);
    Entity reused = scene.world.spawn(Transform(vec3(9, 9, 9)));
    ASSERT_EQ(reused.index, stale.index);
    Entity bare = scene.world.spawn();
    Entity good = scene.world.spawn(Transform(vec3(9, 9, 9)));
    Entity beyond = scene.world.spawn(Transform(vec3(9, 9, 9)));
    // Four targets and a rest pose of three: the fourth is never written.
    Entity e = scene.world.spawn(Animator({stale, bare, good, beyond}, std::vector<Transform>(3), AnimationClipHandle("four")));
    Entity lone = scene.world.spawn(Animator({}, {}, AnimationClipHandle("slide")));
    scene.frame(0.2);
    EXPECT_EQ(scene.world.get<Transform>(reused)->position, vec3(9, 9, 9)); // the stale handle's slot
    EXPECT_FALSE(scene.world.has<Transform>(bare));
    EXPECT_EQ(scene.world.get<Transform>(good)->position, vec3(3, 3, 3));
    EXPECT_EQ(scene.world.get<Transform>(beyond)->position, vec3(9, 9, 9));
    // The animator without targets still plays and fires.
    EXPECT_EQ(scene.fired, (std::vector<std::pair<Entity, std::string>>{{e, "tick"}}));
    scene.frame(0.1);
    EXPECT_EQ(scene.fired.back(), std::pair(lone, std::string("step")));
}

TEST(AnimationSystem, WarnsOncePerMissingClipKeyAndResolvesMasksOnce) {
    SystemScene scene;
    test::LogCapture log;
    scene.animated("gone");
    scene.animated("gone");
    scene.frame();
    scene.animated("gone");
    scene.frame();
    EXPECT_EQ(log.entries("warning: "), std::vector<std::string>{"warning: no animation clip registered as 'gone'"});

    std::vector<Entity> targets;
    Entity e = scene.animated("slide", 2, &targets);
    scene.world.add(Name("root"), targets[0]);
    scene.world.add(Name("arm"), targets[1]);
    scene.world.setParent(targets[1], targets[0]);
    scene.world.modify<Animator>(e, [](Animator& a) {
        a.layers = {AdditiveAnimationLayer(AnimationClipHandle("slide"), 1, 1, 0, 0, std::nullopt, std::vector<std::string>{"arm"})};
    });
    scene.frame();
    EXPECT_EQ(scene.world.get<Animator>(e)->layers[0].maskTargets, (std::vector<int64_t>{1}));
    EXPECT_FALSE(scene.world.get<Animator>(e)->needsLayerMasks());
}

TEST(AnimationSystem, TheLibraryStaysUnchangedWhileAnimatorsReadIt) {
    AnimationLibrary library;
    EXPECT_DEATH(
        {
            AnimationLibrary::ParallelReads reading(library);
            library.registerClip(slideClip("late", vec3(1, 1, 1)), "late");
        },
        "registerClip was called while animators read the library");
    EXPECT_DEATH(
        {
            AnimationLibrary::ParallelReads reading(library);
            library.resolveAssetClips({});
        },
        "resolveAssetClips was called");
    // After the loop the library may change again, even from an event handler.
    SystemScene scene(8);
    for (int i = 0; i < 40; ++i) scene.animated("slide");
    scene.onEvent = [&](Entity, const FiredAnimationEvent&) {
        EXPECT_FALSE(scene.library->isReadInParallel());
        scene.library->registerClip(slideClip("late", vec3(1, 1, 1)), "late");
    };
    scene.frame();
    EXPECT_EQ(scene.fired.size(), 40u);
}

namespace {

/// 250 animators of four bones on one clip with an event, each at its own
/// phase, reaching with two-bone IK and aiming, for 300 frames: a hash of
/// every target's transform bits after every frame and of every fired event.
/// (The animation benchmarks hold the same for 1,000 animators of 60 bones.)
uint64_t crowdStateHash(int64_t threads) {
    SystemScene scene(threads);
    std::vector<AnimationChannel> channels;
    for (int64_t b = 0; b < 4; ++b) {
        channels.emplace_back(b, AnimationPath::rotation,
                              AnimationSampler(SamplerInterpolation::linear, {0, 0.5f, 1},
                                               {0, 0, 0, 1, 0, 0.2f * float(b + 1), 0, 0.98f, 0, 0, 0, 1}));
        channels.emplace_back(b, AnimationPath::translation,
                              AnimationSampler(SamplerInterpolation::linear, {0, 1},
                                               {0, b == 0 ? 0.0f : 1.0f, 0, 0.1f, b == 0 ? 0.0f : 1.0f, 0}));
    }
    scene.library->registerClip(AnimationClip("wave", std::move(channels), 1.0f, {{0.5f, "half"}}), "wave");
    FNV1a64 hash;
    scene.onEvent = [&](Entity e, const FiredAnimationEvent& event) {
        hash.add(reinterpret_cast<const uint8_t*>(&e.index), sizeof e.index);
        hash.add(event.name);
    };
    std::vector<Entity> all;
    scene.world.spawn(Transform(vec3(0, 3, 2)), Name("goal"));
    for (int64_t i = 0; i < 250; ++i) {
        Entity root = scene.world.spawn(Transform(vec3(float(i % 40), 0, float(i / 40))));
        std::vector<Entity> bones;
        for (int64_t b = 0; b < 4; ++b) {
            Entity bone = scene.world.spawn(Transform(), Name("b" + std::to_string(b)));
            scene.world.setParent(bone, b == 0 ? root : bones.back());
            bones.push_back(bone);
            all.push_back(bone);
        }
        Animator a(bones, std::vector<Transform>(4, Transform(vec3(0, 1, 0))), AnimationClipHandle("wave"), true,
                   1.0f + float(i % 7) * 0.1f, float(i % 13) / 13.0f);
        AnimationIKNode reach;
        reach.name = "reach";
        reach.bones = {"b1", "b2", "b3"};
        reach.target = vec3(float(i % 40) + 1, 1.5f, float(i / 40));
        reach.weightParameter = "reach";
        AnimationIKNode look;
        look.name = "look";
        look.type = AnimationIKType::aim;
        look.bones = {"b0", "b1"};
        look.targetEntity = "goal";
        look.weight = 0.5f;
        a.ik = std::vector<AnimationIKNode>{reach, look};
        a.setFloat("reach", float(i % 5) / 4);
        scene.world.spawn(a);
    }
    for (int frame = 0; frame < 300; ++frame) {
        scene.frame(1.0 / 60);
        for (Entity e : all) {
            // The ten floats' bits; the struct's padding is not part of the state.
            const Transform& t = *scene.world.find<Transform>(e);
            const float lanes[10] = {t.position.x, t.position.y, t.position.z, t.rotation.x(), t.rotation.y(),
                                     t.rotation.z(), t.rotation.w(), t.scale.x, t.scale.y, t.scale.z};
            hash.add(reinterpret_cast<const uint8_t*>(lanes), sizeof lanes);
        }
    }
    return hash.value;
}

} // namespace

TEST(AnimationSystem, TheStateIsTheSameOnOneAndEightThreadsAndAcrossRuns) {
    const uint64_t one = crowdStateHash(1);
    EXPECT_EQ(crowdStateHash(8), one);
    EXPECT_EQ(crowdStateHash(8), one);
}

// Past the store's write log and without IK, animators write from the
// workers through positions bound once: after traded targets, a despawn
// that moves store positions and a target two animators share, every
// target holds what the store's own writes would give it.
TEST(AnimationSystem, WritesFromTheWorkersFollowChangedTargetsAndStorePositions) {
    for (int64_t threads : {1, 8}) {
        SCOPED_TRACE(threads);
        SystemScene scene(threads);
        // Animator i holds target b at (i, b, 0): whatever writes a target
        // names the animator that wrote it.
        constexpr int64_t animators = 1100, bones = 4;
        std::vector<Entity> owners;
        std::vector<std::vector<Entity>> targets(animators);
        for (int64_t i = 0; i < animators; ++i) {
            std::vector<AnimationChannel> channels;
            for (int64_t b = 0; b < bones; ++b)
                channels.emplace_back(b, AnimationPath::translation,
                                      AnimationSampler(SamplerInterpolation::step, {0}, {float(i), float(b), 0}));
            const std::string key = "hold" + std::to_string(i);
            scene.library->registerClip(AnimationClip(key, std::move(channels), 1.0f, {}), key);
            owners.push_back(scene.animated(key, bones, &targets[std::size_t(i)]));
        }
        auto expectEveryTarget = [&](const char* step) {
            SCOPED_TRACE(step);
            int64_t wrong = 0;
            for (int64_t i = 0; i < animators; ++i)
                for (int64_t b = 0; b < bones; ++b) {
                    const Transform* t = scene.world.find<Transform>(targets[std::size_t(i)][std::size_t(b)]);
                    if (t && t->position != vec3(float(i), float(b), 0)) ++wrong;
                }
            EXPECT_EQ(wrong, 0);
        };
        auto setTargets = [&](int64_t i) {
            scene.world.modify<Animator>(owners[std::size_t(i)],
                                         [&](Animator& a) { a.targets = targets[std::size_t(i)]; });
        };
        scene.frame(0.1);
        expectEveryTarget("first frame");

        std::swap(targets[3], targets[900]);
        setTargets(3);
        setTargets(900);
        scene.frame(0.1);
        expectEveryTarget("traded targets");

        // The store moves its last value into the hole.
        scene.world.despawn(targets[10][2]);
        const Entity fresh = scene.world.spawn(Transform(vec3(5, 5, 5)));
        scene.frame(0.1);
        expectEveryTarget("despawn");
        EXPECT_EQ(scene.world.get<Transform>(fresh)->position, vec3(5, 5, 5));

        // Shared: the later animator in the store's order writes last, also
        // when the workers would reach it first (near the start of a later
        // share of the loop, the other near the end of an earlier one).
        targets[130][0] = targets[963][0];
        setTargets(130);
        const uint64_t writesBefore = scene.world.existingStore<Transform>()->writeCount();
        scene.frame(0.1);
        // So that frame wrote one target at a time through the store.
        EXPECT_GT(scene.world.existingStore<Transform>()->writeCount() - writesBefore, uint64_t(animators));
        EXPECT_EQ(scene.world.get<Transform>(targets[963][0])->position, vec3(963, 0, 0));
        // Neither is checked again: an entity without a Transform.
        targets[130][0] = targets[963][0] = scene.world.spawn();
        expectEveryTarget("shared target");
    }
}

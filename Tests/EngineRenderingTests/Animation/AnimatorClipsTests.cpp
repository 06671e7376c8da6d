/*
 * Checks how an animator's clip handles become a map of clips, when that map is shared or built
 * anew, and which clips get retargeted. Each test registers clips in a library, builds an animator
 * that names them, and asks the cache for the map of one entity. Map identity is compared through
 * shared pointers, while clips are compared by value or by address. The tests run as sequences:
 * later checks rely on the library registrations and cache entries left by earlier ones.
 */
#include "EngineAssets/Animation/AnimationLibrary.h"
#include "EngineRendering/Animation/AnimatorClips.h"
#include "EngineRendering/Animation/SceneAnimation.h"
#include "EngineScene/World/Name.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

// Makes a one-second clip with a single linear channel: the six values are two keys of three, so
// target 0 goes from the origin to (x, 0, 0). Different x values make clips that differ in
// content. Without a skeleton the clip carries no rest pose to retarget from.
AnimationClip moveClip(const std::string& name, float x, std::optional<AnimationSkeleton> skeleton = std::nullopt) {
    return AnimationClip(name,
                         {AnimationChannel(0, AnimationPath::translation,
                                           AnimationSampler(SamplerInterpolation::linear, {0, 1}, {0, 0, 0, x, 0, 0}))},
                         1.0f, {}, std::move(skeleton));
}

// Member order matters here: root is spawned by its initializer, so world has to be declared, and
// thus constructed, before it.
struct CacheScene {
    World world;
    AnimationLibrary library;
    AnimatorClipCache cache;
    Entity root = world.spawn(Transform(), Name("root"));

    // Adds one state per name and keeps duplicates and unknown names, so the cache has to deal
    // with both. The root is the only joint.
    Animator animator(std::vector<std::string> clips) {
        AnimationStateMachine machine;
        for (const std::string& clip : clips)
            machine.states.emplace_back(clip, AnimationMotion::clip(AnimationClipHandle(clip)));
        return Animator({root}, {Transform()}, machine);
    }
};

} // namespace

TEST(AnimatorClipCache, RebuildsOnlyWhenWhatItDependsOnChanges) {
    CacheScene s;
    s.library.registerClip(moveClip("walk", 1), "walk");
    s.library.registerClip(moveClip("run", 2), "run");
    Animator animator = s.animator({"walk", "run", "walk", "missing"});

    std::shared_ptr<const AnimatorClipMap> first = s.cache.clips(s.root, animator, s.world, s.library);
    EXPECT_EQ(first->size(), 2u); // repeats once, unknown handles absent
    EXPECT_EQ(first->find(AnimationClipHandle("missing")), nullptr);
    // Clips used as they are stay the library's own.
    EXPECT_EQ(first->find(AnimationClipHandle("walk")), s.library.clip(AnimationClipHandle("walk")));
    // Compares shared pointers, so an equal but newly built map would fail.
    EXPECT_EQ(s.cache.clips(s.root, animator, s.world, s.library), first);
    // Another entity on the same handles reads the same set.
    const Entity twin = s.world.spawn(Transform());
    EXPECT_EQ(s.cache.clips(twin, animator, s.world, s.library), first);

    // No state uses "other", yet registering it makes the next request return a new map. The
    // content of "run" is still equal.
    s.library.registerClip(moveClip("other", 3), "other");
    std::shared_ptr<const AnimatorClipMap> second = s.cache.clips(s.root, animator, s.world, s.library);
    EXPECT_NE(second, first);
    EXPECT_EQ(*second->find(AnimationClipHandle("run")), *first->find(AnimationClipHandle("run")));

    // The same handles in another order count as a change, even though the clips they resolve to
    // are the same.
    Animator reordered = s.animator({"run", "walk", "walk", "missing"});
    EXPECT_NE(s.cache.clips(s.root, reordered, s.world, s.library), second);
    reordered.retarget = AnimationRetargetOptions();
    std::shared_ptr<const AnimatorClipMap> third = s.cache.clips(s.root, reordered, s.world, s.library);
    EXPECT_EQ(s.cache.clips(s.root, reordered, s.world, s.library), third);
    Animator relayered = reordered;
    // "walk" is already used by the states, but the extra layer still lengthens the handle list,
    // and that alone leads to a new map.
    relayered.layers.emplace_back(AnimationClipHandle("walk"), 1.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_NE(s.cache.clips(s.root, relayered, s.world, s.library), third);

    EXPECT_EQ(AnimationClipHandle("walk"), clipHandles(relayered).back());
    // The root has since asked for other maps, yet the twin gets the very one that was built for
    // the root with these handles.
    EXPECT_EQ(s.cache.clips(twin, animator, s.world, s.library), second); // at the new generation
    // Root and twin have an entry each by now, so keeping the root leaves one.
    s.cache.keepOnly(std::vector<Entity>{s.root});
    EXPECT_EQ(s.cache.entries.size(), 1u);
    s.cache.keepOnly({});
    EXPECT_TRUE(s.cache.entries.empty());
}

TEST(AnimatorClipCache, RetargetsOnlyClipsThatNeedIt) {
    CacheScene s;
    // This skeleton is taken from the animator's own joint, while the other one has a joint named
    // "pelvis" that no joint name here matches.
    AnimationSkeleton same = animationSkeleton(s.world, std::vector<Entity>{s.root});
    World other;
    Entity otherRoot = other.spawn(Transform(), Name("pelvis"));
    AnimationSkeleton different = animationSkeleton(other, std::vector<Entity>{otherRoot});
    s.library.registerClip(moveClip("same", 1, same), "same");
    s.library.registerClip(moveClip("different", 1, different), "different");
    s.library.registerClip(moveClip("bare", 1), "bare");
    const AnimationClip* sameClip = s.library.clip(AnimationClipHandle("same"));
    const AnimationClip* differentClip = s.library.clip(AnimationClipHandle("different"));
    const AnimationClip* bareClip = s.library.clip(AnimationClipHandle("bare"));

    Animator plain = s.animator({"same", "different", "bare"});
    // With no retarget options set, even the clip with the foreign skeleton passes through
    // unchanged and no skeleton is stored for the entity.
    std::shared_ptr<const AnimatorClipMap> unchanged = s.cache.clips(s.root, plain, s.world, s.library);
    EXPECT_EQ(*unchanged->find(AnimationClipHandle("different")), *differentClip);
    EXPECT_EQ(s.cache.skeleton(s.root), nullptr);

    Animator retargeting = plain;
    retargeting.retarget = AnimationRetargetOptions();
    std::shared_ptr<const AnimatorClipMap> byNames = s.cache.clips(s.root, retargeting, s.world, s.library);
    EXPECT_EQ(*byNames->find(AnimationClipHandle("same")), *sameClip);
    EXPECT_NE(*byNames->find(AnimationClipHandle("different")), *differentClip);
    EXPECT_EQ(*byNames->find(AnimationClipHandle("bare")), *bareClip);
    ASSERT_NE(s.cache.skeleton(s.root), nullptr);

    // A bone map sends even the clip with the matching skeleton through retargeting, because the
    // map may redirect bones whose names already agree. The bare clip has no source skeleton, so
    // it stays as it is.
    retargeting.retarget->boneMap = {{"pelvis", "root"}};
    std::shared_ptr<const AnimatorClipMap> mapped = s.cache.clips(s.root, retargeting, s.world, s.library);
    EXPECT_EQ(*mapped->find(AnimationClipHandle("same")), sameClip->retargeted(same, same, *retargeting.retarget));
    EXPECT_EQ(*mapped->find(AnimationClipHandle("bare")), *bareClip);
    EXPECT_TRUE(AnimatorClipCache::needsRetarget(same, same, *retargeting.retarget));
    EXPECT_FALSE(AnimatorClipCache::needsRetarget(same, same, AnimationRetargetOptions()));
}

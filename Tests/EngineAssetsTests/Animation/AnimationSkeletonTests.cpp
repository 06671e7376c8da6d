/*
 * Checks how a skeleton is built from imported model nodes, from a prefab tree and from entities
 * in a world, and how its walks, transforms, name lookup and JSON behave. Bones lie in one flat
 * list and name their parent by index, so the tests compare lists of parent indexes. One
 * deliberately broken hierarchy is shared by the import test and the walk test, to show that
 * cycles and bad indexes neither hang a walk nor lose a bone.
 */
#include "EngineAssets/Animation/AnimationSkeleton.h"
#include "EngineAssets/Models/ImportedModel.h"
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineAssetsTests/RenderComponentTestSupport.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

using namespace quarn;

namespace {

using Bone = AnimationSkeleton::Bone;
using Parents = std::vector<std::optional<int64_t>>;

// Passes the parents on as they are, including ones that are out of range or form a cycle, and
// names the bones b0, b1 and so on.
AnimationSkeleton skeletonOf(const Parents& parents) {
    std::vector<Bone> bones;
    for (std::size_t i = 0; i < parents.size(); ++i) bones.emplace_back("b" + std::to_string(i), parents[i]);
    return AnimationSkeleton(std::move(bones));
}

// Gathers the parents into one list so that a whole hierarchy can be compared in a single check.
Parents parentsOf(const AnimationSkeleton& skeleton) {
    Parents list;
    for (const Bone& bone : skeleton.bones) list.push_back(bone.parent);
    return list;
}

// The malformed hierarchy every walk must survive: a tree (0 with children
// 1 and 2, 1 with child 3), a bone naming itself (4), two bones naming each
// other (5 and 6), and a parent far out of range (7).
const Parents malformedParents = {std::nullopt, 0, 0, 1, 4, 6, 5, 99};

void expectBoneNear(const vec3& a, const vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

} // namespace

TEST(AnimationSkeleton, ModelNodesBecomeBonesInNodeOrderWithDefaultNames) {
    ImportedModel model;
    for (std::size_t i = 0; i < malformedParents.size(); ++i) {
        std::optional<std::string> name = "n" + std::to_string(i);
        // A missing name and an empty one are kept apart: node 3 has none and gets the default
        // "node3", while node 4 has an empty name and keeps it.
        if (i == 3) name = std::nullopt;
        if (i == 4) name = "";
        ImportedNode node;
        node.name = name;
        node.transform = Transform(vec3(float(i), 0, 0));
        node.parent = malformedParents[i];
        model.nodes.push_back(node);
    }
    AnimationSkeleton skeleton(model);
    ASSERT_EQ(skeleton.count(), int64_t(malformedParents.size()));
    EXPECT_EQ(skeleton.bones[3].name, "node3");
    EXPECT_EQ(skeleton.bones[4].name, "");
    EXPECT_EQ(skeleton.bones[5].name, "n5");
    // Nodes and bones share the same indexes, so parents carry over unchanged, even the 99 that
    // names no node.
    EXPECT_EQ(parentsOf(skeleton), malformedParents);
    EXPECT_EQ(skeleton.bones[6].rest.position, vec3(6, 0, 0));
    // The cycle and the self-parent still give a full, finite walk.
    EXPECT_EQ(skeleton.parentFirstOrder().size(), malformedParents.size());
}

TEST(AnimationSkeleton, PrefabTreesAreWalkedDepthFirstBeforeChildren) {
    PrefabNode a("A", Transform(vec3(1, 0, 0)));
    a.children = {PrefabNode("B", Transform()), PrefabNode("C", Transform())};
    a.children[0].children = {PrefabNode("B1", Transform(vec3(0, 2, 0)))};
    PrefabAsset prefab({a, PrefabNode("D", Transform())});
    AnimationSkeleton skeleton(prefab);
    // B1 comes before its uncle C because a node's whole subtree is listed before its next
    // sibling. Its parent is therefore index 1, and C's is 0 again.
    EXPECT_EQ(skeleton.names(), (std::vector<std::string>{"A", "B", "B1", "C", "D"}));
    EXPECT_EQ(parentsOf(skeleton), (Parents{std::nullopt, 0, 1, 0, std::nullopt}));
    EXPECT_EQ(skeleton.bones[2].rest.position, vec3(0, 2, 0));
    EXPECT_TRUE(AnimationSkeleton(PrefabAsset()).isEmpty());

    // A long chain keeps its order and depths. (Prefab nodes copy and free
    // themselves recursively, so the chain stays short enough for them.)
    PrefabNode deep("leaf", Transform());
    // Builds the chain from the leaf up: each round wraps what exists in a new parent. After 1000
    // rounds there are 1001 nodes, so the leaf is bone 1000 with parent 999 and depth 1000.
    for (int i = 0; i < 1000; ++i) {
        PrefabNode up("n", Transform());
        up.children.push_back(std::move(deep));
        deep = std::move(up);
    }
    PrefabAsset tall;
    tall.roots.push_back(std::move(deep));
    AnimationSkeleton chain(tall);
    EXPECT_EQ(chain.count(), 1001);
    EXPECT_EQ(chain.bones.back().parent, 999);
    EXPECT_EQ(chain.depths().back(), 1000);
}

TEST(AnimationSkeleton, WorldTargetsFindTheirNearestTargetAncestor) {
    World world;
    Entity hips = world.spawn(Transform(vec3(0, 1, 0)), Name("hips"));
    Entity between = world.spawn(Transform());
    Entity spine = world.spawn(Transform(vec3(0, 0.2f, 0)), Name("spine"));
    // Has neither a Transform nor a Name, so its bone must fall back to the identity rest and an
    // empty name.
    Entity bare = world.spawn();
    Entity dead = world.spawn(Name("gone"));
    world.setParent(between, hips);
    world.setParent(spine, between);
    world.setParent(bare, spine);
    // The dead entity stays in the target list. It must still take up a place there, with no name
    // and no parent, so that bone indexes keep matching target indexes.
    world.despawn(dead);

    // hips twice: the child points at the first occurrence.
    std::vector<Entity> targets{hips, spine, hips, bare, dead};
    // Only the first target gets a rest here. The list may be shorter than the targets, and the
    // others then take theirs from the world.
    std::vector<Transform> rest{Transform(vec3(5, 5, 5))};
    AnimationSkeleton skeleton = animationSkeleton(world, targets, rest);
    EXPECT_EQ(skeleton.names(), (std::vector<std::string>{"hips", "spine", "hips", "", ""}));
    // The spine's direct parent is not a target, so the search goes on up to the hips and gives 0.
    // The bare entity stops at the spine, which is bone 1.
    EXPECT_EQ(parentsOf(skeleton), (Parents{std::nullopt, 0, std::nullopt, 1, std::nullopt}));
    EXPECT_EQ(skeleton.bones[0].rest.position, vec3(5, 5, 5));  // the given rest wins
    EXPECT_EQ(skeleton.bones[1].rest.position, vec3(0, 0.2f, 0));  // else the entity's Transform
    EXPECT_EQ(skeleton.bones[3].rest, Transform());  // else the identity
    EXPECT_EQ(skeleton.bones[4].rest, Transform());
}

TEST(AnimationSkeleton, WorldWalksLookAtMostFourThousandNinetySixAncestors) {
    for (int between : {4095, 4096}) {
        World world;
        Entity top = world.spawn(Transform());
        Entity at = top;
        // Each round hangs one more entity below the last. With 4095 of them the top is the 4096th
        // ancestor of the bottom entity, with 4096 it is the 4097th.
        for (int i = 0; i < between; ++i) {
            Entity next = world.spawn(Transform());
            world.setParent(next, at);
            at = next;
        }
        Entity bottom = world.spawn(Transform());
        world.setParent(bottom, at);
        std::vector<Entity> targets{top, bottom};
        AnimationSkeleton skeleton = animationSkeleton(world, targets);
        // The target itself sits after `between` non-targets: the 4096th
        // ancestor is still looked at, the 4097th is not.
        EXPECT_EQ(skeleton.bones[1].parent, between < 4096 ? std::optional<int64_t>(0) : std::nullopt) << between;
    }
}

TEST(AnimationSkeleton, WalksOverTheHierarchy) {
    struct Case {
        Parents parents;
        std::vector<int64_t> depths;
        std::vector<int64_t> order;
        // Each pair holds the bone to start from and the bones expected in its subtree, in order.
        std::vector<std::pair<int64_t, std::vector<int64_t>>> subtrees;
    };
    // In the first case parentFirstOrder goes level by level (0, 1, 2, 3), while subtree goes
    // depth first (0, 1, 3, 2). Starting at 4, one past the last bone, or at -1 gives an empty
    // list. On the cycle, a subtree ends when it would return to a bone it already holds: 5 leads
    // to 6 and stops.
    const Case cases[] = {
        {{std::nullopt, 0, 0, 1}, {0, 1, 1, 2}, {0, 1, 2, 3}, {{0, {0, 1, 3, 2}}, {1, {1, 3}}, {4, {}}, {-1, {}}}},
        // Children listed before their parents still come out parents first.
        {{2, std::nullopt, 1}, {2, 0, 1}, {1, 2, 0}, {{1, {1, 2, 0}}}},
        // Self-parent 4 is a root without itself as child; 5 and 6 end; 7 is a root.
        {malformedParents,
         {0, 1, 1, 2, 0, 1, 2, 0},
         {},
         {{4, {4}}, {5, {5, 6}}, {6, {6, 5}}, {7, {7}}}},
    };
    for (const Case& c : cases) {
        AnimationSkeleton skeleton = skeletonOf(c.parents);
        std::vector<int64_t> depths = skeleton.depths();
        std::vector<int64_t> order = skeleton.parentFirstOrder();
        // The malformed case leaves its order list empty and its depths for bones 5 and 6 are not
        // compared exactly, so it needs checks of its own.
        if (c.parents == malformedParents) {
            // On the cycle only termination and bounded depths are promised;
            // the tree around it keeps its order.
            for (int64_t i : {0, 1, 2, 3, 4, 7}) EXPECT_EQ(depths[std::size_t(i)], c.depths[std::size_t(i)]) << i;
            EXPECT_LE(depths[5], skeleton.count());
            EXPECT_LE(depths[6], skeleton.count());
            // Has to hold before the next check, which reads the first three entries.
            ASSERT_EQ(order.size(), malformedParents.size());
            // The roots come first, by rising index. Bone 4, its own parent, and bone 7, whose
            // parent does not exist, both count as roots.
            EXPECT_EQ(std::vector<int64_t>(order.begin(), order.begin() + 3), (std::vector<int64_t>{0, 4, 7}));
            auto position = [&](int64_t bone) { return std::find(order.begin(), order.end(), bone) - order.begin(); };
            EXPECT_LT(position(1), position(3));
        } else {
            EXPECT_EQ(depths, c.depths);
            EXPECT_EQ(order, c.order);
        }
        for (const auto& [root, expected] : c.subtrees) EXPECT_EQ(skeleton.subtree(root), expected) << root;
    }
}

TEST(AnimationSkeleton, ModelTransformsComposePositionsRotationsAndScales) {
    Quat quarter(std::bit_cast<float>(0x3FC90FDBu), vec3(0, 0, 1));  // a quarter turn about z
    std::vector<Bone> bones{Bone("root", std::nullopt, Transform(vec3(1, 0, 0), quarter, vec3(2, 2, 2))),
                            Bone("child", 0, Transform(vec3(1, 0, 0))), Bone("self", 2, Transform(vec3(0, 3, 0)))};
    AnimationSkeleton skeleton(bones);
    // The child's offset of 1 along x is scaled to 2, turned to (0, 2, 0) and then moved by the
    // root's (1, 0, 0), which gives (1, 2, 0). Another order of these steps would give another
    // point.
    std::vector<Transform> model = skeleton.modelTransforms();
    // The child's x offset is doubled, then turned onto +y.
    expectBoneNear(model[1].position, vec3(1, 2, 0));
    expectBoneNear(model[1].scale, vec3(2, 2, 2));
    // The quaternion of a quarter turn has the sine of half the angle, √0.5, in z; its sign may be
    // either.
    EXPECT_NEAR(std::fabs(model[1].rotation.z()), std::sqrt(0.5f), 1e-6f);
    // A self-parented bone keeps its local transform.
    EXPECT_EQ(model[2].position, vec3(0, 3, 0));

    // A short list is completed from the rest pose rather than read past.
    std::vector<Transform> local{Transform(vec3(0, 0, 0))};
    // Only the root's transform is given, and it is the identity, so the child's rest offset must
    // come out as it is.
    std::vector<Transform> partial = skeleton.modelTransforms(local);
    ASSERT_EQ(partial.size(), 3u);
    expectBoneNear(partial[1].position, vec3(1, 0, 0));
}

TEST(AnimationSkeleton, LocalPointLeavesZeroScaleComponentsUndivided) {
    Transform t(vec3(1, 1, 1), Quat::identity, vec3(2, 0, 1));
    // Undoes the transform for each axis: x is (5 − 1) / 2 = 2 and z is (4 − 1) / 1 = 3. The y
    // scale is 0, so y stays at 3 − 1 = 2 and does not become infinite.
    EXPECT_EQ(AnimationSkeleton::localPoint(vec3(5, 3, 4), t), vec3(2, 2, 3));
    Transform turned(vec3(0, 0, 0), Quat(std::bit_cast<float>(0x3FC90FDBu), vec3(0, 0, 1)));
    expectBoneNear(AnimationSkeleton::localPoint(vec3(0, 1, 0), turned), vec3(1, 0, 0));
}

// Unlike the name pairing used for retargeting, case and spaces count here. Of two bones with the
// same name the first is found.
TEST(AnimationSkeleton, LookupsMatchNamesExactly) {
    AnimationSkeleton skeleton({Bone("Hips"), Bone("hips"), Bone("Hips")});
    EXPECT_EQ(skeleton.index("Hips"), 0);
    EXPECT_EQ(skeleton.index("hips"), 1);
    EXPECT_EQ(skeleton.index(" hips"), std::nullopt);
}

TEST(AnimationSkeleton, JSONWritesParentsOnlyWhenPresentAndNeedsNameAndRest) {
    AnimationSkeleton skeleton({Bone("root", std::nullopt, Transform(vec3(0, 1, 0))), Bone("arm", 0)});
    EXPECT_EQ(test::roundTrip(skeleton), skeleton);
    JSONValue tree = AssetJSON::value(skeleton);
    // This refers into the tree, so the tree has to stay alive while the bones are read.
    const JSONArray& bones = *tree.asObject()->find("bones")->asArray();
    EXPECT_EQ(bones[0].asObject()->find("parent"), nullptr);
    EXPECT_NE(bones[1].asObject()->find("parent"), nullptr);

    // A complete rest, spliced into the JSON texts below so that each fails only for the reason
    // under test.
    std::string rest = R"({"position": [0, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]})";
    auto only = test::fromJSON<AnimationSkeleton>(R"({"bones": [{"name": "a", "rest": )" + rest + "}]}");
    EXPECT_EQ(only.bones[0].parent, std::nullopt);

    using Kind = DecodingError::Kind;
    EXPECT_EQ(test::decodingFailure<AnimationSkeleton>("{}"), std::pair(Kind::keyNotFound, std::string("bones")));
    // The path to the fault includes the index in the array, so "bones.0.rest" names the rest of
    // the first bone.
    EXPECT_EQ(test::decodingFailure<AnimationSkeleton>(R"({"bones": [{"name": "a"}]})"),
              std::pair(Kind::keyNotFound, std::string("bones.0.rest")));
    EXPECT_EQ(test::decodingFailure<AnimationSkeleton>(R"({"bones": [{"name": 3, "rest": )" + rest + "}]}").first,
              Kind::typeMismatch);
    // A parent may be left out, but if it is there it must be a number; a string is an error and
    // is not treated as no parent.
    EXPECT_EQ(
        test::decodingFailure<AnimationSkeleton>(R"({"bones": [{"name": "a", "parent": "x", "rest": )" + rest + "}]}"),
        std::pair(Kind::typeMismatch, std::string("bones.0.parent")));
}

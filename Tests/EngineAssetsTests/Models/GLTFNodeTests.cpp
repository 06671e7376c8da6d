/*
 * Checks how the reader turns glTF nodes, scenes, skins and animations into an ImportedModel.
 * Builder helpers produce a small document, nodeModel reads it with an optional scene choice, and
 * nodeFailure reduces the outcome to "ok" or the error text. Node, mesh, joint and accessor
 * numbers in the JSON are positions in the builder's lists, so adding something in the middle
 * shifts the references after it. Several tests hold two faults at once to fix which is reported
 * first. One test also calls GLTFParser::flipMirroredMeshes directly on a model made by hand.
 */
#include "EngineAssets/Models/GLTFParser.h"
#include "EngineAssets/Models/GLTFReader.h"
#include "Support/GLTFGenerator.h"

#include <gtest/gtest.h>

#include <limits>

namespace quarn {
namespace {

ImportedModel nodeModel(const test::GLTFBuilder& b, std::optional<int64_t> scene = std::nullopt) {
    std::vector<uint8_t> bytes = test::bytesOf(b.json());
    return GLTFReader::read(bytes, std::nullopt, GLTFReader::Options(GLTFReader::NormalGeneration::flat, scene));
}

std::string nodeFailure(const test::GLTFBuilder& b, std::optional<int64_t> scene = std::nullopt) {
    try {
        nodeModel(b, scene);
        return "ok";
    } catch (const GLTFError& error) {
        // Cuts off the length of the common prefix, 19 characters, so the tables below list only
        // the part that differs.
        return std::string(error.what()).substr(std::string("Invalid glTF data: ").size());
    }
}

// A triangle mesh (mesh 0) with `indexCount` indices over three positions.
test::GLTFBuilder triangleModel(std::vector<uint32_t> indices = {0, 1, 2}) {
    test::GLTFBuilder b;
    int p = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    // The indices follow the positions, so a default model has positions in accessor 0 and indices
    // in accessor 1.
    int i = b.indices(indices);
    b.meshes.push_back(R"({"name": "tri", "primitives": [{"attributes": {"POSITION": )" + std::to_string(p) +
                       R"(}, "indices": )" + std::to_string(i) + "}]}");
    return b;
}

// Two nodes and an animation over them whose samplers are `samplers` and
// channels `channels`; keyframe accessors: 0 times (0, 1), 1 VEC3 x2,
// 2 VEC4 x2, 3 times (0, 0), 4 one time, 5 VEC3 x3, 6 VEC3 x1.
test::GLTFBuilder animatedModel(std::vector<std::string> samplers, std::vector<std::string> channels,
                                std::string name = "") {
    test::GLTFBuilder b;
    // The order of these calls assigns the accessor numbers that the sampler texts use. A new
    // accessor has to go at the end, or the existing cases would read other data.
    b.floats({0, 1}, "SCALAR", 1);
    b.floats({0, 0, 0, 1, 2, 3}, "VEC3", 3);
    b.floats({0, 0, 0, 1, 0, 0, 0, 1}, "VEC4", 4);
    b.floats({0, 0}, "SCALAR", 1);
    b.floats({2}, "SCALAR", 1);
    b.floats({1, 1, 1, 2, 2, 2, 3, 3, 3}, "VEC3", 3);
    b.floats({4, 5, 6}, "VEC3", 3);
    // Node 0 is the parent of node 1, and there are no others, so a channel that targets node 2
    // names a missing node.
    b.node(R"("children": [1])");
    b.node(R"("name": "arm")");
    // The name argument is raw JSON placed before "samplers", so it must bring its own key and
    // trailing comma, as in "name": "idle", with a space after it. Left empty, the animation has
    // no name.
    b.animations.push_back("{" + name + "\"samplers\": " + test::GLTFBuilder::list(samplers) +
                           ", \"channels\": " + test::GLTFBuilder::list(channels) + "}");
    return b;
}

TEST(GLTFNodes, TransformsFromMatricesAndTRS) {
    test::GLTFBuilder b = triangleModel();
    // Matrices are column by column: the last four values hold the translation (4, 5, 6), and the
    // -1 in the first column makes the determinant negative. It must come out as scale (-1, 1, 1),
    // not as a rotation.
    b.node(R"("matrix": [-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1], "mesh": 0)");
    // A quaternion of length 0 can't be normalised. The result has to equal a transform built from
    // the position alone, with no NaN in it.
    b.node(R"("rotation": [0, 0, 0, 0], "translation": [1, 2, 3])");
    // Length 2 instead of 1: dividing by the length gives (0, 0, 0, 1), the identity.
    b.node(R"("rotation": [0, 0, 0, 2], "scale": [-1, 2, 3])");
    ImportedModel model = nodeModel(b);
    ASSERT_EQ(model.nodes.size(), 3u);
    EXPECT_EQ(model.nodes[0].transform.position, vec3(4, 5, 6));
    EXPECT_EQ(model.nodes[0].transform.scale, vec3(-1, 1, 1));
    EXPECT_EQ(model.nodes[1].transform, Transform(vec3(1, 2, 3)));
    EXPECT_EQ(model.nodes[2].transform, Transform(vec3(0), Quat::identity, vec3(-1, 2, 3)));
    // The mirrored node draws a copy with its winding turned.
    EXPECT_EQ(model.nodes[0].mesh, 1);
    ASSERT_EQ(model.meshes.size(), 2u);
    EXPECT_EQ(model.meshes[1].name, "tri (mirrored)");
    // Swapping the last two corners of a triangle reverses its winding: 0, 1, 2 becomes 0, 2, 1.
    EXPECT_EQ(model.meshes[1].primitives[0].geometry.indices, (std::vector<uint32_t>{0, 2, 1}));
    EXPECT_EQ(model.meshes[0].primitives[0].geometry.indices, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(GLTFNodes, MirroredCopiesAreSharedAndOnlyForMirroredNodes) {
    test::GLTFBuilder b = triangleModel({0, 1, 2, 0, 2, 1});
    // Mirroring is a matter of the whole chain of parents. Node 0 has one negative axis; node 1
    // adds none and stays mirrored, while node 2 adds another and the two cancel out.
    b.node(R"("scale": [1, -1, 1], "children": [1, 2])");
    b.node(R"("mesh": 0)");
    b.node(R"("mesh": 0, "scale": [-1, 1, 1])");
    b.node(R"("mesh": 0, "scale": [1, 1, -1])");
    b.node(R"("mesh": 0, "scale": [1, 1, -1])");
    // Only nodes 0 and 3 are roots, so node 4, with the same scale as node 3, isn't reached from
    // the scene.
    b.scenes.push_back("{\"nodes\": [0, 3]}");
    ImportedModel model = nodeModel(b);
    // Node 1 is mirrored through its parent, node 2 twice (so plain), node 3
    // once; node 4 is outside the scene and keeps the original mesh.
    EXPECT_EQ(model.nodes[1].mesh, 1);
    EXPECT_EQ(model.nodes[2].mesh, 0);
    EXPECT_EQ(model.nodes[3].mesh, 1);
    EXPECT_EQ(model.nodes[4].mesh, 0);
    // Nodes 1 and 3 share a single copy of mesh 0; one copy per node would give three meshes.
    ASSERT_EQ(model.meshes.size(), 2u);
    // Flat normals unweld the corners, so the copy rewinds 0..5.
    EXPECT_EQ(model.meshes[1].primitives[0].geometry.indices, (std::vector<uint32_t>{0, 2, 1, 3, 5, 4}));

    // A trailing partial triangle stays as it is.
    ImportedModel loose;
    ImportedPrimitive primitive;
    // Seven indices make two triangles and one index left over. The swap turns 0 to 5 into 0, 2,
    // 1, 3, 5, 4 and must leave the 6 alone instead of reaching past the end.
    primitive.geometry.indices = {0, 1, 2, 3, 4, 5, 6};
    loose.meshes.push_back(ImportedMesh{std::nullopt, {primitive}});
    ImportedNode node;
    node.mesh = 0;
    node.transform.scale = vec3(-1, 1, 1);
    loose.nodes = {node};
    // A node counts as mirrored only when reached from the roots, as node 4 showed above, so the
    // hand-made model has to list its node here.
    loose.roots = {0};
    GLTFParser::flipMirroredMeshes(loose);
    // A mesh without a name gives a copy without one; the "(mirrored)" suffix is added only to an
    // existing name.
    EXPECT_EQ(loose.meshes[1].name, std::nullopt);
    EXPECT_EQ(loose.meshes[1].primitives[0].geometry.indices, (std::vector<uint32_t>{0, 2, 1, 3, 5, 4, 6}));
}

TEST(GLTFNodes, ParentsWhetherListedBeforeOrAfterTheirChildren) {
    test::GLTFBuilder b;
    // Node 0 lists a child that comes after it and node 3 one that comes before it. Parents
    // therefore can't be settled in a single look at each node as it is read.
    b.node(R"("children": [2])");
    b.node("");
    b.node("");
    b.node(R"("children": [1])");
    ImportedModel model = nodeModel(b);
    std::vector<std::optional<int64_t>> parents;
    for (const ImportedNode& node : model.nodes) parents.push_back(node.parent);
    EXPECT_EQ(parents, (std::vector<std::optional<int64_t>>{std::nullopt, 3, 0, std::nullopt}));
    // With no scenes, the parentless nodes become the roots, in index order.
    EXPECT_EQ(model.roots, (std::vector<int64_t>{0, 3}));
}

TEST(GLTFNodes, ScenesAndTheSceneChoice) {
    test::GLTFBuilder b;
    b.node(R"("children": [2])");
    b.node("");
    b.node("");
    // Without scenes: every parentless node, no scene index.
    ImportedModel loose = nodeModel(b);
    EXPECT_EQ(loose.roots, (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(loose.sceneIndex, std::nullopt);
    // Asking for a scene by number fails when there are none; the choice doesn't fall back to the
    // parentless nodes.
    EXPECT_EQ(nodeFailure(b, 0), "scene 0 doesn't exist (0 scenes)");

    b.scenes = {R"({"name": "one", "nodes": [1, 2, 1]})", R"({"nodes": [0]})"};
    // With neither a caller's choice nor a "scene" entry in the document, scene 0 is used.
    ImportedModel first = nodeModel(b);
    EXPECT_EQ(first.sceneIndex, 0);
    // Node 2 is dropped because node 0 is its parent, and drawing it as a root too would repeat
    // it. Node 1, listed twice, is kept twice.
    EXPECT_EQ(first.roots, (std::vector<int64_t>{1, 1}));
    EXPECT_EQ(first.scenes[0].name, "one");
    EXPECT_EQ(first.warnings, std::vector<std::string>{"Scene 0 lists node 2, which isn't a root node; it was skipped"});
    EXPECT_EQ(nodeModel(b, 1).roots, std::vector<int64_t>{0});
    // The document's own default now applies when the caller gives no choice. The next failure
    // shows that a caller's choice goes before it: 2 is refused although scene 1 exists.
    b.root.push_back("\"scene\": 1");
    EXPECT_EQ(nodeModel(b).roots, std::vector<int64_t>{0});
    EXPECT_EQ(nodeFailure(b, 2), "scene 2 doesn't exist (2 scenes)");
    // Scene 1 is still the one selected, yet the read fails on scene 2, so scenes are checked
    // whether or not they are used.
    b.scenes.push_back(R"({"nodes": [2, 99]})");
    EXPECT_EQ(nodeFailure(b), "scene 2 lists node 99, which doesn't exist");
}

TEST(GLTFNodes, HierarchyFaultsNameTheirNodes) {
    // Each text is the inside of one node's JSON object. The triangle model supplies mesh 0 and
    // nothing more, so mesh 1 and skin 0 are missing references.
    auto nodes = [](std::vector<std::string> members) {
        test::GLTFBuilder b = triangleModel();
        for (std::string& m : members) b.node(m);
        return b;
    };
    // A matrix of the wrong length is reported before its clash with TRS properties. A node that
    // lists itself as a child gets the "more than one parent" message rather than the cycle one.
    // Since no node may have two parents, following parents from a node either ends at a root or
    // runs into a cycle.
    const std::vector<std::pair<test::GLTFBuilder, std::string>> cases = {
        {nodes({R"("matrix": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1], "scale": [1, 1, 1])"}),
         "node 0 has both a matrix and TRS properties"},
        {nodes({R"("matrix": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0], "scale": [1, 1, 1])"}),
         "node 0 matrix has 12 values, expected 16"},
        {nodes({"", R"("translation": [1, 2])"}), "node 1 translation has 2 values, expected 3"},
        {nodes({R"("rotation": [0, 0, 1])"}), "node 0 rotation has 3 values, expected 4"},
        {nodes({R"("scale": [1])"}), "node 0 scale has 1 values, expected 3"},
        {nodes({R"("mesh": 1)"}), "node 0 uses mesh 1, which doesn't exist"},
        {nodes({R"("skin": 0)"}), "node 0 uses skin 0, which doesn't exist"},
        {nodes({R"("children": [3])"}), "node 0 has child 3, which doesn't exist"},
        {nodes({"", R"("children": [1])"}), "node 1 has more than one parent"},
        {nodes({R"("children": [2])", R"("children": [2])", ""}), "node 2 has more than one parent"},
        {nodes({R"("children": [1])", R"("children": [0])"}), "the node hierarchy has a cycle through node 0"},
        // Node 0 is not on the cycle but its chain of parents runs into it.
        {nodes({"", R"("children": [0, 2])", R"("children": [1])"}), "the node hierarchy has a cycle through node 0"},
        // Every node's own faults come before any child list's, wherever they are.
        {nodes({R"("children": [5])", R"("mesh": 1)"}), "node 1 uses mesh 1, which doesn't exist"},
        {nodes({R"("children": [1, 1])", R"("scale": [1])"}), "node 1 scale has 1 values, expected 3"},
        {nodes({"", R"("children": [0])", R"("children": [0])"}), "node 0 has more than one parent"},
    };
    for (const auto& [builder, text] : cases) EXPECT_EQ(nodeFailure(builder), text);
}

TEST(GLTFNodes, SkinsCountTheirMatricesAndJoints) {
    ImportedModel grid = nodeModel(test::skinnedGrid(2, 4));
    ASSERT_EQ(grid.skins.size(), 1u);
    // Joints are node indices. A vertex's joint number is instead a position in this list, so
    // joint 3 means node 4 here.
    EXPECT_EQ(grid.skins[0].joints, (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(grid.skins[0].inverseBindMatrices[3], Mat4::translation(vec3(0, -3, 0)));

    // Four matrices for three joints: the first three are used.
    test::GLTFBuilder extra = test::skinnedGrid(1, 4);
    // Accessor 7 holds the grid's four matrices. The mesh still weights joint 3, and with three
    // joints only 0 to 2 are valid, so this skin fails on node 0 first.
    extra.skins[0] = R"({"inverseBindMatrices": 7, "joints": [1, 2, 3]})";
    std::string failure = nodeFailure(extra);
    EXPECT_EQ(failure, "node 0: mesh 0 uses joint 3, but skin 0 has 3 joints");
    // Taking the skin away from node 0 removes that conflict and leaves a mesh with joints but no
    // skin, which is only a warning. The added node has a skin but no mesh, so there is no joint
    // to check against it.
    extra.nodes[0] = R"({"name": "grid", "mesh": 0, "children": [1]})";
    extra.nodes.push_back(R"({"skin": 0})");
    ImportedModel model = nodeModel(extra);
    // The surplus matrix is dropped, which keeps one matrix per joint.
    EXPECT_EQ(model.skins[0].inverseBindMatrices.size(), 3u);
    EXPECT_EQ(model.warnings,
              std::vector<std::string>{"Node 0 draws a mesh with joints but has no skin; it is drawn in its bind pose"});

    auto skin = [](std::string text) {
        test::GLTFBuilder b = test::skinnedGrid(1, 4);
        b.skins[0] = std::move(text);
        return b;
    };
    // Too few matrices are an error, unlike too many: five joints with four matrices would leave
    // the last joint without one.
    const std::vector<std::pair<test::GLTFBuilder, std::string>> cases = {
        {skin(R"({"joints": []})"), "skin 0 has no joints"},
        {skin(R"({"joints": [1, 9]})"), "skin 0 uses joint node 9, which doesn't exist"},
        {skin(R"({"joints": [1], "skeleton": 5})"), "skin 0 has skeleton node 5, which doesn't exist"},
        {skin(R"({"joints": [1, 2, 3, 4, 0], "inverseBindMatrices": 7})"),
         "skin 0 has 4 inverse bind matrices for 5 joints"},
        {skin(R"({"joints": [1, 2, 3, 4], "inverseBindMatrices": 0})"),
         "skin 0 inverseBindMatrices (accessor 0) has type VEC3, expected MAT4"},
    };
    for (const auto& [builder, text] : cases) EXPECT_EQ(nodeFailure(builder), text);

    // Only the last vertex of a large primitive gives joint 2 a weight: the
    // largest weighted joint is found across every batch of the read, and
    // a joint without weight is not counted.
    for (float weight : {0.5f, 0.0f}) {
        // 12,294 vertices, a multiple of three, so the primitive without indices forms whole
        // triangles. The last vertex lies past three full runs of 4096, where a scan that stopped
        // early would miss it.
        const int count = 3 * 4096 + 6;
        std::vector<float> positions, weights;
        std::vector<uint16_t> joints(4 * std::size_t(count), 0);
        for (int i = 0; i < count; ++i) {
            positions.insert(positions.end(), {float(i), 0, 0});
            weights.insert(weights.end(), {1, 0, 0, 0});
        }
        // Four lanes per vertex, so this is the fourth lane of vertex 12,293. Its first lane keeps
        // weight 1 on joint 0, so with weight 0 in the fourth the vertex is still a valid one.
        joints[4 * std::size_t(count - 1) + 3] = 2;
        weights[4 * std::size_t(count - 1) + 3] = weight;
        test::GLTFBuilder b;
        const int p = b.floats(positions, "VEC3", 3);
        // 5123 is glTF's code for unsigned 16-bit components, and the view takes its size in
        // bytes, hence the factor 2.
        const int j = b.accessor(b.view(joints.data(), joints.size() * 2), 5123, count, "VEC4");
        const int w = b.floats(weights, "VEC4", 4);
        b.mesh("\"POSITION\": " + std::to_string(p) + ", \"JOINTS_0\": " + std::to_string(j) +
               ", \"WEIGHTS_0\": " + std::to_string(w));
        // Two joints make 0 and 1 the valid numbers, so joint 2 is the first that doesn't fit.
        // Both joint nodes must exist, or the skin itself would fail.
        b.nodes = {R"({"mesh": 0, "skin": 0})", "{}", "{}"};
        b.skins = {R"({"joints": [1, 2]})"};
        EXPECT_EQ(nodeFailure(b), weight > 0 ? "node 0: mesh 0 uses joint 2, but skin 0 has 2 joints" : "ok") << weight;
    }

    test::GLTFBuilder notFinite = test::skinnedGrid(1, 4);
    std::vector<float> matrices(64, 0.0f);
    // Element 5 of the second matrix. The message has to name matrix 1, not the position 21 in the
    // flat array.
    matrices[16 + 5] = std::numeric_limits<float>::infinity();
    const int accessor = notFinite.floats(matrices, "MAT4", 16);
    notFinite.skins[0] = R"({"joints": [1, 2, 3, 4], "inverseBindMatrices": )" + std::to_string(accessor) + "}";
    EXPECT_EQ(nodeFailure(notFinite), "skin 0 inverse bind matrix 1 is not finite");
}

TEST(GLTFNodes, OnlyWeightedLanesMustFitTheSkin) {
    // The weights belong to vertex 0, whose second lane names joint 7. With weight 0 that number
    // is ignored; with 0.5 it must fit the skin's four joints.
    for (auto [weights, expected] : {std::pair<std::vector<float>, std::string>{{1, 0, 0, 0}, "ok"},
                                     {{0.5f, 0.5f, 0, 0}, "node 0: mesh 0 uses joint 7, but skin 0 has 4 joints"}}) {
        test::GLTFBuilder b;
        int p = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
        std::vector<uint16_t> joints = {0, 7, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0};
        int jv = b.view(joints.data(), joints.size() * 2);
        int j = b.accessor(jv, 5123, 3, "VEC4");
        std::vector<float> w = weights;
        w.insert(w.end(), {1, 0, 0, 0, 1, 0, 0, 0});
        int wa = b.floats(w, "VEC4", 4);
        b.mesh("\"POSITION\": " + std::to_string(p) + ", \"JOINTS_0\": " + std::to_string(j) +
               ", \"WEIGHTS_0\": " + std::to_string(wa));
        // Accessors 0, 1 and 2 are the positions, joints and weights added above. One primitive
        // has joints and the other doesn't, and the missing ones in a single primitive are enough
        // for the warning.
        b.meshes.push_back(R"({"primitives": [{"attributes": {"POSITION": 0}}, {"attributes": {"POSITION": 0, "JOINTS_0": 1, "WEIGHTS_0": 2}}]})");
        b.node(R"("mesh": 0, "skin": 0)");
        b.node(R"("mesh": 1, "skin": 0)");
        // Nodes 2 to 5, the joints of the skin below.
        for (int k = 0; k < 4; ++k) b.node("");
        b.skins.push_back(R"({"joints": [2, 3, 4, 5]})");
        EXPECT_EQ(nodeFailure(b), expected);
        // In the other case the read throws, so there are no warnings to look at.
        if (expected == "ok") {
            EXPECT_EQ(nodeModel(b).warnings,
                      std::vector<std::string>{
                          "Node 1 has a skin, but its mesh 1 has primitives without JOINTS_0 / WEIGHTS_0"});
        }
    }
}

TEST(GLTFNodes, AnimationsShareSamplersAndCheckTheirKeys) {
    // Sampler 2 has an unknown interpolation, but only a channel without a target node uses it.
    // That channel is skipped before its sampler is read, and its "bogus" path gives no warning
    // either. Paths "weights" and "bend" do have a node, and each leaves a warning.
    test::GLTFBuilder b = animatedModel(
        {R"({"input": 0, "output": 1})", R"({"input": 0, "output": 2, "interpolation": "STEP"})",
         R"({"input": 4, "output": 0, "interpolation": "nonsense"})"},
        {R"({"sampler": 0, "target": {"node": 1, "path": "translation"}})",
         R"({"sampler": 1, "target": {"node": 0, "path": "rotation"}})",
         R"({"sampler": 0, "target": {"node": 0, "path": "scale"}})",
         R"({"sampler": 2, "target": {"path": "bogus"}})",
         R"({"sampler": 1, "target": {"node": 1, "path": "weights"}})",
         R"({"sampler": 1, "target": {"node": 1, "path": "bend"}})"});
    ImportedModel model = nodeModel(b);
    ASSERT_EQ(model.animations.size(), 1u);
    const AnimationClip& clip = model.animations[0];
    EXPECT_EQ(clip.name, "Animation 0");
    // The last key of the channels that were kept, at time 1. Sampler 2 has a key at time 2, which
    // must not lengthen the clip.
    EXPECT_EQ(clip.duration, 1);
    ASSERT_EQ(clip.channels().size(), 3u);
    EXPECT_EQ(clip.channels()[0], AnimationChannel(1, AnimationPath::translation,
                                                   AnimationSampler(SamplerInterpolation::linear, {0, 1}, {0, 0, 0, 1, 2, 3})));
    EXPECT_EQ(clip.channels()[1].sampler.interpolation, SamplerInterpolation::step);
    // Translation and scale both take three values per key, so sampler 0 serves both channels
    // unchanged.
    EXPECT_EQ(clip.channels()[2].sampler, clip.channels()[0].sampler);
    EXPECT_EQ(model.warnings, (std::vector<std::string>{"Morph target weight animations are not supported and were ignored",
                                                        "animation 0: unknown channel path bend was ignored"}));

    // Every channel skipped: no channels, duration 0, the name kept.
    ImportedModel empty = nodeModel(animatedModel({R"({"input": 0, "output": 1})"},
                                                  {R"({"sampler": 0, "target": {"path": "translation"}})"},
                                                  R"("name": "idle", )"));
    EXPECT_EQ(empty.animations[0].name, "idle");
    EXPECT_EQ(empty.animations[0].duration, 0);
    EXPECT_TRUE(empty.animations[0].channels().empty());

    auto one = [](std::string sampler, std::string path = "translation") {
        return animatedModel({std::move(sampler)},
                             {R"({"sampler": 0, "target": {"node": 1, "path": ")" + path + "\"}}"});
    };
    // The sampler index is checked even for a channel without a target node. Equal times, as in
    // accessor 3, count as not increasing. Accessor 5 gives one cubic key its three vectors, so
    // only the number of keys is wrong there. In the last case two keys hold 6 floats, right for
    // translation, while a rotation needs 8.
    const std::vector<std::pair<test::GLTFBuilder, std::string>> cases = {
        {animatedModel({}, {R"({"sampler": 0, "target": {"path": "translation"}})"}),
         "animation 0 channel 0 uses sampler 0, which doesn't exist"},
        {animatedModel({R"({"input": 0, "output": 1})"}, {R"({"sampler": 0, "target": {"node": 2, "path": "scale"}})"}),
         "animation 0 channel 0 targets node 2, which doesn't exist"},
        {one(R"({"input": 0, "output": 1, "interpolation": "linear"})"),
         "animation 0 sampler 0 has unknown interpolation linear"},
        {one(R"({"input": 3, "output": 1})"), "animation 0 sampler 0: keyframe times must increase"},
        {one(R"({"input": 4, "output": 5, "interpolation": "CUBICSPLINE"})"),
         "animation 0 sampler 0: a cubic spline needs at least two keyframes"},
        {one(R"({"input": 4, "output": 1})"), "animation 0 channel 0: its sampler's output doesn't match a translation channel"},
        {one(R"({"input": 0, "output": 1})", "rotation"), "animation 0 sampler 0 output (accessor 1) has type VEC3, expected VEC4"},
        {one(R"({"input": 1, "output": 1})"), "animation 0 sampler 0 input (accessor 1) has type VEC3, expected SCALAR"},
        // Read for the translation channel, the shared sampler then fails the rotation's count.
        {animatedModel({R"({"input": 0, "output": 1})"},
                       {R"({"sampler": 0, "target": {"node": 1, "path": "translation"}})",
                        R"({"sampler": 0, "target": {"node": 0, "path": "rotation"}})"}),
         "animation 0 channel 1: its sampler's output doesn't match a rotation channel"},
    };
    for (const auto& [builder, text] : cases) EXPECT_EQ(nodeFailure(builder), text);
    // A step sampler with one keyframe is fine.
    EXPECT_EQ(nodeFailure(one(R"({"input": 4, "output": 6, "interpolation": "STEP"})")), "ok");
    // The same holds for linear, the interpolation used when none is named; only the cubic spline
    // needs two keys.
    EXPECT_EQ(nodeFailure(one(R"({"input": 4, "output": 6})")), "ok");
}

} // namespace
} // namespace quarn

// Fur on the recording device: groom meshes built per pair and rebuilt only
// for a new fur tag, the fur block's values, the fur programs and pipelines,
// and the fur batch of a frame.
#include "EngineRendering/SceneRenderer/SceneRenderer.h"

#include "EngineAssets/Components/SceneEnvironment.h"
#include "EngineAssets/Meshes/GroomGeometry.h"
#include "EngineAssets/Meshes/MaterialFur.h"
#include "EngineAssets/Meshes/Skin.h"
#include "EngineRenderingTests/RecordingSceneTest.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

using namespace quarn;
using namespace quarn::test;
using namespace quarn::testing;

namespace {

// Exercises the renderer's fur support on a recording device, from the generated meshes and
// uniform data to the recorded draw commands. A groom lives inside a material, and its tag
// identifies the generated meshes: an unchanged tag means no work, while a new one means new keys.
// The tests call the single stages directly, syncing meshes, filling the fur block and making
// pipelines, or run whole frames and count recorded commands. The fur block is a scratch vector
// that the caller passes in and the renderer resizes, so several tests reuse one to show that no
// old values remain.
Material furMaterial(GroomBuild groom) {
    Material m;
    m.fur = MaterialFur(std::move(groom));
    return m;
}

// Three card levels make the renderer build four meshes for this groom: the shell and cards0 to
// cards2.
GroomBuild cardGroom() {
    GroomBuild g;
    g.style = GroomStyle::cards;
    g.density = 4;
    g.lod.cards = {1, 0.5f, 0.25f};
    return g;
}

class SceneFurTest : public RecordingSceneTest {
protected:
    // The bundle can be replaced so that a test can run with shader files absent.
    std::shared_ptr<SceneRenderer> make(const ResourceBundle& bundle = ResourceBundle::engineResources()) {
        auto renderer = std::make_shared<SceneRenderer>(device, RenderQuality::low, bundle);
        renderer->messageSink = [this](const std::string& line) { lines.push_back(line); };
        return renderer;
    }
    // The cast relies on the fixture's recording device having made the pipeline.
    static const PipelineDescriptor& descriptor(const std::shared_ptr<RenderPipeline>& pipeline) {
        return static_cast<RecordingPipeline&>(*pipeline).descriptor;
    }
    // The tag is part of the key, so a changed groom gets new keys and never reuses the name of an
    // outdated mesh.
    static std::string key(const std::string& kind, const Material& fur) {
        return GroomRenderer::meshKey(kind, fur.fur->tag(), MeshHandle::sphere.key);
    }
    /// Index of a registered mesh's slot.
    static size_t slot(SceneRenderer& renderer, const std::string& key) {
        // Subtracting the array's start from the mesh's address gives its index. It has to be
        // taken while the key is registered and before further registrations can move the array.
        return size_t(renderer.geometry(MeshHandle(key)) - renderer.geometries().data());
    }

};

// One set of meshes per pair of groom and base mesh; hidden renderers and
// empty keys build nothing; a card groom adds a mesh per card level; an
// unchanged tag builds nothing; a new tag empties the old slots.
TEST_F(SceneFurTest, GroomMeshesPerPairRebuiltOnANewTag) {
    auto renderer = make();
    Material shell = furMaterial(GroomBuild{});
    Material cards = furMaterial(cardGroom());
    renderer->registerMaterial(shell, "shell fur");
    renderer->registerMaterial(cards, "card fur");
    World world;
    MeshRenderer sphere(MeshHandle::sphere, MaterialHandle::default_);
    world.spawn(Transform(), sphere, GroomRenderer(MaterialHandle("shell fur")));
    // A second entity with the same groom and base mesh, which must not lead to a second set.
    world.spawn(Transform({1, 0, 0}), sphere, GroomRenderer(MaterialHandle("shell fur")));
    // This groom renderer starts out invisible, so the first sync builds the shell pair alone.
    world.spawn(Transform(), sphere, GroomRenderer(MaterialHandle("card fur"), vec3(1), true, false));
    MeshRenderer hidden = sphere;
    hidden.isVisible = false;
    // Here the groom is visible but the mesh renderer is hidden; the missing card pair after the
    // first sync shows that this is enough to skip it.
    world.spawn(Transform(), hidden, GroomRenderer(MaterialHandle("card fur")));
    world.spawn(Transform(), sphere, GroomRenderer(MaterialHandle("")));
    world.spawn(Transform(), sphere);

    renderer->syncGroomMeshes(world);
    const std::string shellPair = "shell fur|" + MeshHandle::sphere.key;
    // Comparing the whole map also proves that the hidden, empty and groomless entities left no
    // entry behind.
    EXPECT_EQ(renderer->furMeshes(),
              (std::map<std::string, SceneRenderer::FurMeshes>{{shellPair, {shell.fur->tag(), {key("shell", shell)}}}}));
    EXPECT_TRUE(renderer->prep().meshes.contains(key("shell", shell)));

    // Makes the card groom visible without touching its tag, so the next sync meets that pair for
    // the first time.
    world.queryMutating<GroomRenderer>([](Entity, GroomRenderer& g) { g.isVisible = true; });
    renderer->syncGroomMeshes(world);
    const std::vector<std::string> cardKeys{key("shell", cards), key("cards0", cards), key("cards1", cards),
                                            key("cards2", cards)};
    EXPECT_EQ(renderer->furMeshes().at("card fur|" + MeshHandle::sphere.key).keys, cardKeys);
    for (const std::string& k : cardKeys) EXPECT_TRUE(renderer->prep().meshes.contains(k)) << k;

    // Removing the mesh behind the renderer's back exposes a rebuild: if the sync did any work for
    // the unchanged tag, the key would return.
    renderer->unregisterMesh(key("shell", shell));
    renderer->syncGroomMeshes(world);
    EXPECT_FALSE(renderer->prep().meshes.contains(key("shell", shell))) << "an unchanged tag is not rebuilt";

    // The indices are noted now, because the old keys no longer lead to them after the rebuild.
    std::vector<size_t> oldSlots;
    for (const std::string& k : cardKeys) oldSlots.push_back(slot(*renderer, k));
    GroomBuild longer = cardGroom();
    longer.length = 0.05f;
    Material relengthened = furMaterial(longer);
    // The test depends on the length being part of the tag; with equal tags the sync below would
    // do nothing.
    ASSERT_NE(relengthened.fur->tag(), cards.fur->tag());
    renderer->registerMaterial(relengthened, "card fur");
    renderer->syncGroomMeshes(world);
    for (size_t i = 0; i < cardKeys.size(); ++i) {
        EXPECT_FALSE(renderer->prep().meshes.contains(cardKeys[i]));
        // Old slots are emptied and not erased, so the indices of the other meshes stay valid.
        EXPECT_TRUE(renderer->geometries()[oldSlots[i]].indices.empty());
        EXPECT_EQ(renderer->meshes()[oldSlots[i]].indexCount, 0) << "the slot draws the empty mesh";
    }
    EXPECT_EQ(renderer->furMeshes().at("card fur|" + MeshHandle::sphere.key).tag, relengthened.fur->tag());
    EXPECT_TRUE(renderer->prep().meshes.contains(key("cards2", relengthened)));
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

// A refused registration prints once per tag and keeps the tag, so it is
// not tried every frame.
TEST_F(SceneFurTest, FailedFurMeshIsPrintedOncePerTag) {
    auto renderer = make();
    Material shell = furMaterial(GroomBuild{});
    renderer->registerMaterial(shell, "fur");
    World world;
    world.spawn(Transform(), MeshRenderer(MeshHandle::sphere, MaterialHandle::default_),
                GroomRenderer(MaterialHandle("fur")));
    device->failMakeBuffer = 1;
    // The first sync meets the injected failure; the second finds the tag already recorded and
    // neither tries nor prints again.
    renderer->syncGroomMeshes(world);
    renderer->syncGroomMeshes(world);
    EXPECT_EQ(lines, (std::vector<std::string>{"SceneRenderer: fur mesh '" + key("shell", shell) +
                                               "' failed: injected makeBuffer failure"}));
    // The entry keeps the tag with an empty key list, which means tried without result. A new tag
    // would start another attempt.
    EXPECT_EQ(renderer->furMeshes().at("fur|" + MeshHandle::sphere.key),
              (SceneRenderer::FurMeshes{shell.fur->tag(), {}}));
}

// The groom's values, limited; the scene wind and its clock; 16 vectors
// unskinned and 912 skinned, the scratch reallocated zero-filled between.
TEST_F(SceneFurTest, FurBlockValues) {
    auto renderer = make();
    World world;
    SceneEnvironment environment;
    // Strength 25 is above the limit of 10, so the block is expected to hold 10 × 0.5 = 5, the
    // second factor being the groom's own wind.
    environment.wind = Wind({0, 0, 1}, 25, 0.25f);
    world.spawn(environment);
    renderer->windClock = 12.5f;
    // The fur block takes the wind and its clock from the gathered frame, so both have to be set
    // before this call.
    renderer->gather(world);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float length, stiffness, gravity;
        int64_t strandsPerCard;
        float writtenLength, softness, droop, strands;
    };
    // Length is limited to 0.0005 to 2, with NaN giving 0.03, and strands per card to 1 to 32.
    // Softness fits 1 - 0.8 × stiffness, with NaN counted as 0: 0.5 gives 0.6 and 3, limited to 1,
    // gives 0.2. Droop fits 1.2 × gravity × softness with gravity limited to 0 to 1: 1.2 × 1 × 0.6
    // = 0.72.
    for (const Case& c : {Case{5, 0.5f, 1, 0, 2, 0.6f, 0.72f, 1}, Case{-1, nan, 2, 100, 0.0005f, 1, 1.2f, 32},
                          Case{nan, 3, -1, 8, 0.03f, 0.2f, 0, 8}}) {
        SCOPED_TRACE(c.length);
        GroomBuild g;
        g.length = c.length;
        g.stiffness = c.stiffness;
        g.gravity = c.gravity;
        g.strandsPerCard = c.strandsPerCard;
        g.wind = 0.5f;
        g.mask.invert = true;
        g.thickness = {2, nan};
        Material m = furMaterial(g);
        m.baseColor = {0.25f, 0.5f, 0.75f, 1};
        std::vector<vec4> block;
        // Skin index -1 stands for unskinned fur, and the empty vector shows that the call sizes
        // the block itself.
        renderer->furBlock(m, -1, block);
        ASSERT_EQ(block.size(), 16u);
        MaterialUniforms u(m, false);
        // The block opens with the material's ordinary uniforms at their usual places, and the fur
        // values follow from vector 8 on.
        EXPECT_EQ(block[0], u.baseColor);
        EXPECT_EQ(block[6], u.flags);
        EXPECT_EQ(block[7], vec4(0, 0, 0, 0));
        EXPECT_EQ(block[8], vec4(c.writtenLength, g.strandSpacing(), 1, 0));
        EXPECT_FLOAT_EQ(block[9].w, c.droop);
        EXPECT_FLOAT_EQ(block[10].x, c.softness);
        vec3 root = g.linearRootColor(), tip = g.linearTipColor();
        EXPECT_EQ(block[11], vec4(root.x, root.y, root.z, 0));
        EXPECT_EQ(block[12], vec4(tip.x, tip.y, tip.z, c.strands));
        vec2 d = environment.wind.horizontalDirection();
        EXPECT_EQ(block[13], vec4(d.x, d.y, 5, 0.25f)) << "strength 10 × fur wind 0.5";
        EXPECT_EQ(block[14], vec4(12.5f, 12.5f, 0, 1));
        EXPECT_EQ(block[15], vec4(0, 0, 0, 0));
    }

    // A material without fur must leave the caller's vector as it was, in size as well as content.
    Material plain;
    std::vector<vec4> untouched(3, vec4(7, 7, 7, 7));
    renderer->furBlock(plain, -1, untouched);
    EXPECT_EQ(untouched, std::vector<vec4>(3, vec4(7, 7, 7, 7)));

    Material cards = furMaterial(cardGroom());
    // Filled with nines so that anything the call fails to write shows. The frame has no skin 2,
    // so springs must become zero and joint matrices identity.
    std::vector<vec4> block(16, vec4(9, 9, 9, 9));
    renderer->furBlock(cards, 2, block);
    // 16 fur vectors, 128 springs, then two palettes of 128 joints at three rows each: 16 + 128 +
    // 384 + 384 = 912. The springs start at 16, the palettes at 144 and 528.
    ASSERT_EQ(block.size(), 912u);
    EXPECT_EQ(block[11].w, 1) << "cards";
    EXPECT_EQ(block[16], vec4(0, 0, 0, 0)) << "no springs for this skin";
    EXPECT_EQ(block[144], vec4(1, 0, 0, 0));
    EXPECT_EQ(block[146], vec4(0, 0, 1, 0));
    EXPECT_EQ(block[911], vec4(0, 0, 1, 0));
    block.back() = vec4(9, 9, 9, 9);
    renderer->furBlock(cards, -1, block);
    ASSERT_EQ(block.size(), 16u);
    EXPECT_EQ(block[15], vec4(0, 0, 0, 0));
}

// Shell fur culls back faces; card and strand fur draw both sides with
// alpha to coverage; all draw with the fur programs, skinned fur with its
// posing vertex program.
TEST_F(SceneFurTest, FurPipelines) {
    auto renderer = make();
    ShaderSource fur = ShaderSource::load("mesh_fur", "mesh_fur", ResourceBundle::engineResources());
    struct Case {
        GroomStyle style;
        CullMode cull;
        bool coverage;
    };
    // Shells are closed layers seen from outside, while cards and strands are thin and visible
    // from both sides.
    for (const Case& c : {Case{GroomStyle::shell, CullMode::back, false}, Case{GroomStyle::cards, CullMode::none, true},
                          Case{GroomStyle::strands, CullMode::none, true}}) {
        SceneRenderer::PipelineKey key;
        key.fur = c.style;
        auto made = renderer->pipeline(key);
        ASSERT_TRUE(made);
        const PipelineDescriptor& d = descriptor(made);
        EXPECT_EQ(d.shader.spirvVertex, fur.spirvVertex);
        EXPECT_EQ(d.shader.spirvFragment, fur.spirvFragment);
        EXPECT_EQ(d.cullMode, c.cull);
        EXPECT_EQ(d.alphaToCoverage, c.coverage);
        EXPECT_TRUE(d.depthWrite);
    }
    SceneRenderer::PipelineKey skinned;
    skinned.fur = GroomStyle::shell;
    skinned.skinned = true;
    auto made = renderer->pipeline(skinned);
    ASSERT_TRUE(made);
    // The skinned variant pairs its own vertex program with the common fur fragment program.
    ShaderSource posed = ShaderSource::load("mesh_fur_skinned", "mesh_fur", ResourceBundle::engineResources());
    EXPECT_EQ(descriptor(made).shader.spirvVertex, posed.spirvVertex);
    EXPECT_EQ(descriptor(made).vertexLayout, SkinnedMeshVertex::layout());
}

// Without the fur programs every request prints and fails; once they are
// there the next request finds them.
TEST_F(SceneFurTest, MissingFurShaderIsPrintedAndRetried) {
    TemporaryFolder scratch;
    const std::filesystem::path from = ResourceBundle::engineResources().root() / "Shaders";
    const std::filesystem::path to = scratch.path() / "Shaders";
    std::filesystem::create_directories(to);
    // A result of 0 from rfind at position 0 means that the name starts with mesh_fur. Those files
    // are left out and the other shaders copied, so fur alone is unavailable.
    for (const auto& entry : std::filesystem::directory_iterator(from))
        if (entry.path().filename().string().rfind("mesh_fur", 0) != 0) std::filesystem::copy(entry.path(), to);
    auto renderer = make(ResourceBundle(scratch.path()));
    SceneRenderer::PipelineKey key;
    key.fur = GroomStyle::shell;
    EXPECT_FALSE(renderer->furShader(false));
    EXPECT_EQ(renderer->pipeline(key), nullptr);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("SceneRenderer: fur shader unavailable: ", 0), 0u) << lines[0];
    // The direct request and the one made by the pipeline each print the same line, which shows
    // that the failure is not remembered.
    EXPECT_EQ(lines[1], lines[0]);
    // Just the two unskinned programs are supplied, enough for the requests that follow.
    for (const char* file : {"mesh_fur.vert.spv", "mesh_fur.frag.spv"}) std::filesystem::copy(from / file, to / file);
    EXPECT_TRUE(renderer->furShader(false));
    EXPECT_NE(renderer->pipeline(key), nullptr);
    EXPECT_EQ(lines.size(), 2u);
}

// A furred sphere draws its base, then its shells and base layer as one
// instanced batch bound with the 256-byte fur block; fur stays out of the
// depth batches.
TEST_F(SceneFurTest, FurDrawsAsOneInstancedBatch) {
    auto renderer = make();
    Material fur = furMaterial(GroomBuild{});
    renderer->registerMaterial(fur, "fur");
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    std::vector<Entity> spheres;
    world.query<MeshRenderer>([&](Entity e, const MeshRenderer& r) {
        if (r.mesh == MeshHandle::sphere) spheres.push_back(e);
    });
    // The spheres are collected first because adding a component changes the world that the query
    // is walking.
    for (Entity e : spheres) world.add(GroomRenderer(MaterialHandle("fur")), e);
    TestSceneHost host(device, {64, 36});
    const std::vector<std::string> commands = frame(*renderer, world, host);

    // One instance per shell of the nearest level plus one for the base layer.
    const int64_t layers = fur.fur->traits().shellLevels[0] + 1;
    const auto& opaque = renderer->list().opaque();
    const std::vector<std::string> materialKeys = renderer->prep().materials.keys();
    // A batch stores its material as an index, and the list of keys in registration order turns
    // that back into a name.
    auto furBatch = std::find_if(opaque.begin(), opaque.end(), [&](const RenderBatch& b) {
        return materialKeys[size_t(b.material)] == "fur";
    });
    ASSERT_NE(furBatch, opaque.end());
    EXPECT_EQ(furBatch->count, layers);
    // 256 bytes are the 16 vectors of 16 bytes of an unskinned fur block.
    EXPECT_EQ(count(commands, "setUniformData 256 2 all"), 1);
    // The index count is worked out from a sphere that has to match the built-in one in radius and
    // segments, otherwise the draw command would not be found.
    const int64_t shellIndices = int64_t(GroomGeometry::shells(MeshGeometry::sphere(0.5f, 32, 16), *fur.fur)->indices.size());
    EXPECT_EQ(count(commands, "drawIndexed " + std::to_string(shellIndices) + " " + std::to_string(layers) + " 0"), 1)
        << ::testing::PrintToString(commands);
    // The furred sphere's base mesh may still appear in the depth batches; the generated shell
    // mesh may not.
    for (const RenderBatch& b : renderer->depthBatches(renderer->list())) EXPECT_NE(b.mesh, furBatch->mesh);
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

// Skinned fur carries its pose and its joints' springs: the 912-vector block
// holds the springs of the skin, this frame's and last frame's palettes
// (identity past the pose, and for a skin the frame does not have), and the
// fur draws as one batch bound with that block.
TEST_F(SceneFurTest, SkinnedFurBlockCarriesPoseAndSprings) {
    auto renderer = make();
    renderer->registerMesh(skinnedBar(), "bar");
    GroomBuild groom;
    groom.length = 0.1f;
    Material fur = furMaterial(groom);
    renderer->registerMaterial(fur, "fur");
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    Entity shoulder = world.spawn(Transform());
    Entity elbow = world.spawn(Transform({0, 1, 0}));
    Entity bar = world.spawn(Transform(), MeshRenderer(MeshHandle("bar"), MaterialHandle::default_),
                             GroomRenderer(MaterialHandle("fur")));
    // The elbow's bind matrix undoes its position: moving by (0, 1, 0) after (0, -1, 0) gives
    // identity. The skin is therefore at rest until the elbow turns.
    world.add(Skin({shoulder, elbow}, {Mat4::identity, Mat4::translation({0, -1, 0})}), bar);
    TestSceneHost host(device, {64, 36});
    std::vector<std::string> commands;
    // Two frames are needed, since the previous pose and the springs depend on a change between
    // them. The commands kept are those of the second frame.
    for (int step = 0; step < 2; ++step) {
        // The elbow bends between the frames, so only joint 1's spring moves.
        world.modify<Transform>(elbow, [&](Transform& t) { t.rotation = Quat(0.5f * float(step), {0, 0, 1}); });
        world.propagateTransforms(JobSystem::shared());
        // The clock advances by 0.05 between the frames, so the springs have a time step to move
        // in.
        renderer->windClock = 1 + 0.05f * float(step);
        commands = frame(*renderer, world, host);
    }
    const RenderPrep& prep = renderer->prep();
    ASSERT_EQ(prep.skins.size(), 1u);
    const SkinPose& pose = prep.skins[0];
    ASSERT_EQ(pose.joints.size(), 2u);
    EXPECT_NE(pose.joints[1], pose.previousJoints[1]);
    const std::vector<vec4>& springs = prep.furSkinSprings.at(0);
    ASSERT_EQ(springs.size(), 2u);
    // The shoulder never moves, so its spring has to be exactly zero.
    EXPECT_EQ(springs[0], vec4(0, 0, 0, 0));
    EXPECT_GT(std::abs(springs[1].x) + std::abs(springs[1].y), 0.001f) << "the bending joint trails";

    const int64_t layers = fur.fur->traits().shellLevels[0] + 1;
    // 912 vectors of 16 bytes make 14592 bytes.
    EXPECT_EQ(count(commands, "setUniformData 14592 2 all"), 1) << ::testing::PrintToString(commands);
    const int64_t shellIndices = int64_t(GroomGeometry::shells(skinnedBar(), *fur.fur)->indices.size());
    EXPECT_EQ(count(commands, "drawIndexed " + std::to_string(shellIndices) + " " + std::to_string(layers) + " 0"), 1);

    std::vector<vec4> block;
    renderer->furBlock(fur, 0, block);
    ASSERT_EQ(block.size(), 912u);
    // Walks the whole palette, because the entries past the skin's two joints must hold defaults
    // and not whatever the vector held before.
    for (size_t j = 0; j < 128; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(block[16 + j], j < 2 ? springs[j] : vec4(0, 0, 0, 0));
        const Mat4& now = j < 2 ? pose.joints[j] : Mat4::identity;
        const Mat4& before = j < 2 ? pose.previousJoints[j] : Mat4::identity;
        for (int row = 0; row < 3; ++row) {
            // Three rows per joint are enough, as the last row of an affine matrix is 0, 0, 0, 1.
            // Joint 1 therefore starts at 147 in this palette and at 531 in the previous one.
            EXPECT_EQ(block[144 + 3 * j + size_t(row)], now.row(row));
            EXPECT_EQ(block[528 + 3 * j + size_t(row)], before.row(row));
        }
    }
    // The same vector is passed again, still full of skin 0's data. Joint 1 is checked because its
    // values were not defaults, so anything left over would show.
    renderer->furBlock(fur, 1, block);
    EXPECT_EQ(block[16 + 1], vec4(0, 0, 0, 0)) << "a skin this frame does not have";
    EXPECT_EQ(block[144 + 3], vec4(1, 0, 0, 0));
    EXPECT_EQ(block[528 + 5], vec4(0, 0, 1, 0));
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

} // namespace

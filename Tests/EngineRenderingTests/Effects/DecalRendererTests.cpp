// Decals on the recording device: gathering and order, the per-decal
// constants, the draw's bindings and pipeline caches, and the renderer's
// decal steps (creation, scene depth, main pass).
#include "EngineRendering/Effects/DecalRenderer.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineRenderingTests/RecordingSceneTest.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "Support/NullRenderPass.h"
#include "Support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>

using namespace quarn;
using namespace quarn::test;
using namespace quarn::testing;

namespace {

// Comparisons with NaN are false, so a clamp or a skip test written the wrong way round lets it
// through. The cases below feed it in to pin down the result.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

/// Keeps what a decal draw binds: the decal constants of each draw, the
/// textures by slot at each draw, pipelines and flags.
class SpyPass final : public quarn::testing::NullRenderPass {
public:
    // A snapshot of the bindings in force at one draw. The setters only update the pass's current
    // state and draw() copies it, so a texture bound once shows up in the snapshot of every later
    // draw until its slot is bound again.
    struct Draw {
        DecalRenderer::Uniforms uniforms;
        std::map<int64_t, std::shared_ptr<GPUTexture>> textures;
        std::shared_ptr<RenderPipeline> pipeline;
    };
    std::vector<Draw> draws;
    // The order of calls as short strings, for example "texture 2" or "push 32". Uniform uploads
    // are checked and kept but not logged, so they are absent from the expected sequences.
    std::vector<std::string> calls;

    void setPipeline(const std::shared_ptr<RenderPipeline>& p) override {
        pipeline = p;
        calls.push_back("pipeline");
    }
    void setVertexBuffer(const std::shared_ptr<GPUBuffer>&, int64_t, int64_t) override { calls.push_back("vertex"); }
    void setVertexData(ByteSpan, int64_t) override { calls.push_back("vertex"); }
    // Checks the slot, the stages and the size on each upload, then keeps the bytes as a struct so
    // that tests can read single fields.
    void setUniformData(ByteSpan bytes, int64_t index, ShaderStage stage) override {
        EXPECT_EQ(index, 2);
        EXPECT_EQ(stage, ShaderStage::all);
        EXPECT_EQ(bytes.size(), sizeof(DecalRenderer::Uniforms));
        std::memcpy(&uniforms, bytes.data(), sizeof uniforms);
    }
    void setTexture(const std::shared_ptr<GPUTexture>& texture, int64_t index, ShaderStage) override {
        textures[index] = texture;
        calls.push_back("texture " + std::to_string(index));
    }
    void setSampler(const std::shared_ptr<GPUSampler>&, int64_t index, ShaderStage) override {
        calls.push_back("sampler " + std::to_string(index));
    }
    void setPushConstants(ByteSpan bytes) override { calls.push_back("push " + std::to_string(bytes.size())); }
    void setStorageBuffer(const std::shared_ptr<GPUBuffer>&, int64_t, int64_t index, ShaderStage) override {
        calls.push_back("storage " + std::to_string(index));
    }
    // A decal is drawn as a box: 6 faces of 2 triangles make 36 vertices, one instance per decal.
    void draw(int64_t vertexCount, int64_t instanceCount, int64_t) override {
        EXPECT_EQ(vertexCount, 36);
        EXPECT_EQ(instanceCount, 1);
        draws.push_back({uniforms, textures, pipeline});
        calls.push_back("draw");
    }
    // Decals use plain draws only, so the other kinds fail the test at once.
    void drawIndexed(int64_t, int64_t, int64_t) override { ADD_FAILURE() << "indexed draw"; }
    void drawIndirect(const std::shared_ptr<GPUBuffer>&, int64_t) override { ADD_FAILURE() << "indirect draw"; }
    void drawIndexedIndirect(const std::shared_ptr<GPUBuffer>&, int64_t) override { ADD_FAILURE() << "indirect"; }

private:
    DecalRenderer::Uniforms uniforms{};
    std::map<int64_t, std::shared_ptr<GPUTexture>> textures;
    std::shared_ptr<RenderPipeline> pipeline;
};

Entity spawnDecal(World& world, const Decal& decal, const Mat4& world_ = Mat4::identity) {
    return world.spawn(Transform(world_), decal);
}

Decal ordered(int64_t order) {
    Decal d;
    d.sortOrder = order;
    return d;
}

/// A camera at (0, 0, 5) looking at the origin.
Mat4 viewProjection() {
    // With the eye at z = 5 looking down -Z, a near plane of 0.1 and a far plane of 50, the view
    // covers z from 4.9 down to -45. Anything at a larger z is behind the camera.
    return Mat4::perspective(1.0f, 1.0f, 0.1f, 50.0f) * Mat4::lookAt({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
}

// Builds a stand-alone program without running the graph compiler. With decalFragment false the
// optional decal shader stays unset, which is how a material that cannot be used on decals looks.
MaterialGraphProgram program(const std::string& key, bool decalFragment = true) {
    MaterialGraphProgram p;
    p.key = key;
    p.spirvFragment = {1, 2, 3, 4};
    // The last byte is the key's length, so "wet" ends in 3. Keys of equal length share the same
    // bytes, and only the key tells such programs apart.
    if (decalFragment) p.spirvDecalFragment = std::vector<uint8_t>{5, 6, 7, 8, uint8_t(key.size())};
    p.values = {{0, 0, 0, 0}};
    return p;
}

class DecalRendererTest : public ::testing::Test {
protected:
    DecalRenderer::Drawn draw(DecalRenderer& decals, SpyPass& pass, const DecalRenderer::TextureLookup& texture = {},
                              const DecalRenderer::GraphLookup& graph = {}) {
        // Both lookups default to empty functions, so a test may leave out the textures or graphs
        // it has no use for.
        return decals.draw(pass, viewProjection(), false, depth, 12.5f, texture, graph);
    }
    // Each renderer made here prints into the same `lines`, so a test that checks messages in
    // several steps clears it in between. The callback captures the fixture, which outlives the
    // renderers local to a test.
    std::shared_ptr<DecalRenderer> make() {
        auto decals = std::make_shared<DecalRenderer>(device);
        decals->print = [this](const std::string& line) { lines.push_back(line); };
        return decals;
    }

    std::shared_ptr<RecordingRenderDevice> device = std::make_shared<RecordingRenderDevice>();
    ParticleSceneDepth depth{device->makeTexture(TextureDescriptor{8, 8, TextureFormat::depth32Float, false}),
                             viewProjection()};
    std::vector<std::string> lines;
};

} // namespace

TEST(DecalSortKey, PacksTheClampedOrderAboveTheEntityIndex) {
    // The key is order * 2^32 + index, so comparing keys compares the order first and the index
    // second. Order 2 with index 7 gives 8589934599. The largest order with the largest index
    // lands exactly on the int64 maximum, so the packing fills the range without overflow.
    constexpr int64_t shift = int64_t(1) << 32;
    constexpr int64_t int32Max = std::numeric_limits<int32_t>::max();
    constexpr int64_t int32Min = std::numeric_limits<int32_t>::min();
    struct Case {
        int64_t order;
        uint32_t index;
        int64_t key;
    };
    const Case cases[] = {
        {0, 5, 5},
        {-1, 0, -shift},
        {2, 7, 2 * shift + 7},
        {int32Max, 0xFFFFFFFFu, std::numeric_limits<int64_t>::max()},
        {int32Min, 0, std::numeric_limits<int64_t>::min()},
        // Beyond 32 bits the order is clamped instead of wrapping.
        {int64_t(1) << 31, 3, int32Max * shift + 3},
        {int64_t(1) << 32, 3, int32Max * shift + 3},
        {std::numeric_limits<int64_t>::min(), 1, int32Min * shift + 1},
    };
    for (const Case& c : cases) EXPECT_EQ(DecalRenderer::sortKey(c.order, c.index), c.key) << c.order;
}

TEST_F(DecalRendererTest, GatherSkipsHiddenTransparentAndFlattenedDecalsAndSortsByOrderThenEntity) {
    World world;
    // Spawned out of order on purpose: the result must come from the sort and not from the spawn
    // sequence. The two decals of order 0 tie, and the lower entity index goes first.
    Entity two = spawnDecal(world, ordered(2));
    Entity minusOne = spawnDecal(world, ordered(-1));
    Entity zeroA = spawnDecal(world, ordered(0));
    Entity zeroB = spawnDecal(world, ordered(0));
    // Clamped to the largest 32-bit order, so it still sorts last; the int64 minimum below is
    // clamped to the smallest and sorts first. Wrapping would have turned 2^31 into a negative
    // order and put it in front.
    Entity huge = spawnDecal(world, ordered(int64_t(1) << 31));
    Entity lowest = spawnDecal(world, ordered(std::numeric_limits<int64_t>::min()));
    Decal hidden;
    hidden.isVisible = false;
    spawnDecal(world, hidden);
    // NaN is the case to watch: a test for `opacity <= 0` is false for it and would keep the
    // decal.
    for (float opacity : {0.0f, -1.0f, notANumber}) {
        Decal clear;
        clear.opacity = opacity;
        spawnDecal(world, clear);
    }
    // A box flattened along an axis has no usable inverse model matrix, which the decal constants
    // need. The second one is not exactly zero, so the skip has to work with a tolerance.
    spawnDecal(world, Decal(), Mat4::scale({1, 0, 1}));
    spawnDecal(world, Decal(), Mat4::scale({1, 1, 1e-7f}));
    // An infinite position is skipped as well, but it is also reported. The flattened and
    // transparent decals above are dropped silently, so this entity is the only one expected in
    // `reported`.
    Entity moved = spawnDecal(world, Decal(), Mat4::translation({0, 0, std::numeric_limits<float>::infinity()}));
    world.propagateTransforms(JobSystem::shared());

    auto decals = make();
    std::vector<Entity> reported;
    decals->reportNonFinite = [&](Entity e) { reported.push_back(e); };
    decals->gather(world);
    std::vector<uint32_t> order;
    // The low 32 bits give back the entity index for negative orders too: order -1 with index 1 is
    // -2^32 + 1, whose low half is still 1.
    for (const DecalRenderer::Item& item : decals->items()) order.push_back(uint32_t(item.sortKey & 0xFFFFFFFF));
    EXPECT_EQ(order, (std::vector<uint32_t>{lowest.index, minusOne.index, zeroA.index, zeroB.index, two.index,
                                             huge.index}));
    EXPECT_EQ(reported, std::vector<Entity>{moved});

    // Gathering again refills rather than appends.
    decals->gather(world);
    EXPECT_EQ(decals->items().size(), 6u);
}

TEST(DecalUniforms, ClampWhatTheComponentKeeps) {
    // The colour's w carries the opacity. `params` holds emissive, roughness, angle fade and a
    // flag for a bound texture, in that order.
    struct Case {
        float opacity, emissive, roughness, angleFade;
        vec4 color, params;
    };
    // Opacity is held to 0..1 and roughness to 0.045..1, while emissive and angle fade only have a
    // floor of 0: 100 and 7 pass through unchanged. NaN ends at the lower bound of each field, so
    // a broken value makes a decal invisible or unlit and never reaches the shader.
    const Case cases[] = {
        {0.5f, 2, 0.3f, 0.25f, {1, 0.5f, 0.25f, 0.5f}, {2, 0.3f, 0.25f, 1}},
        {5, -1, 0, -0.5f, {1, 0.5f, 0.25f, 1}, {0, 0.045f, 0, 1}},
        {notANumber, notANumber, 3, notANumber, {1, 0.5f, 0.25f, 0}, {0, 1, 0, 1}},
        {-2, 100, notANumber, 7, {1, 0.5f, 0.25f, 0}, {100, 0.045f, 7, 1}},
    };
    // Applied from right to left: scale, then turn by 0.5 radians about Y, then move. The uneven
    // scale makes a missing normalisation of the axis visible.
    Mat4 model = Mat4::translation({1, 2, 3}) * Mat4::rotation(0.5f, {0, 1, 0}) * Mat4::scale({2, 3, 4});
    Mat4 inverseViewProj = viewProjection().inverse();
    for (const Case& c : cases) {
        Decal d({}, {1, 0.5f, 0.25f}, c.opacity, c.emissive, c.roughness, c.angleFade, 0, true, {});
        DecalRenderer::Uniforms u = DecalRenderer::uniforms(d, model, inverseViewProj, true);
        EXPECT_EQ(u.color, c.color) << c.opacity;
        EXPECT_EQ(u.params, c.params) << c.roughness;
    }
    DecalRenderer::Uniforms u = DecalRenderer::uniforms(Decal(), model, inverseViewProj, false);
    EXPECT_EQ(u.params.w, 0);
    EXPECT_EQ(u.model, model);
    EXPECT_EQ(u.inverseViewProj, inverseViewProj);
    // The model matrix is passed through and compared exactly, whereas the inverse is computed, so
    // its product with the model only has to be the identity within rounding.
    Mat4 product = u.inverseModel * model;
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) EXPECT_NEAR(product[col][row], col == row ? 1 : 0, 1e-5f);
    // The unit −Z axis of the scaled, turned box.
    EXPECT_NEAR(u.axis.x, -std::sin(0.5f), 1e-6f);
    EXPECT_NEAR(u.axis.y, 0, 1e-6f);
    EXPECT_NEAR(u.axis.z, -std::cos(0.5f), 1e-6f);
    EXPECT_EQ(u.axis.w, 0);
}

TEST_F(DecalRendererTest, PlainDecalsBindTheirTextureOrWhiteAndCullOutsideTheView) {
    World world;
    Decal textured;
    textured.texture = TextureHandle("paint");
    Decal missing;
    missing.texture = TextureHandle("nowhere");
    // Distinct orders fix the draw sequence, so that the draws can be checked by index below.
    missing.sortOrder = 1;
    Decal plain;
    plain.sortOrder = 2;
    Decal behind;
    behind.sortOrder = 3;
    spawnDecal(world, textured);
    spawnDecal(world, missing);
    spawnDecal(world, plain);
    // Gathering keeps this decal and drawing culls it: z = 40 is behind the eye at z = 5. Hence
    // four decals and three draws.
    spawnDecal(world, behind, Mat4::translation({0, 0, 40}));
    world.propagateTransforms(JobSystem::shared());

    auto decals = make();
    // Before the first gather there are no items, and the draw must leave the pass untouched,
    // without even setting a pipeline.
    SpyPass empty;
    EXPECT_TRUE(draw(*decals, empty).empty());
    EXPECT_TRUE(empty.calls.empty());

    decals->gather(world);
    auto paint = device->makeTexture(TextureDescriptor{4, 4, TextureFormat::rgba8Unorm, false});
    std::vector<std::string> asked;
    SpyPass pass;
    DecalRenderer::Drawn drawn = draw(*decals, pass, [&](const TextureHandle& handle) {
        asked.push_back(handle.key);
        return handle.key == "paint" ? paint : nullptr;
    });
    EXPECT_EQ(drawn.rawValue, DecalRenderer::Drawn::boundPipeline);
    // The lookup runs once per decal that names a texture, in draw order. The plain decal names
    // none and is not asked about, nor is the culled one.
    EXPECT_EQ(asked, (std::vector<std::string>{"paint", "nowhere"}));
    ASSERT_EQ(pass.draws.size(), 3u);
    EXPECT_EQ(pass.draws[0].textures.at(1), paint);
    EXPECT_EQ(pass.draws[0].uniforms.params.w, 1);
    for (size_t i : {1u, 2u}) {
        // A texture that does not resolve is treated like no texture: slot 1 gets white, so the
        // binding is never left empty, and the flag in params.w is 0.
        EXPECT_EQ(pass.draws[i].textures.at(1), decals->whiteTexture()) << i;
        EXPECT_EQ(pass.draws[i].uniforms.params.w, 0) << i;
    }
    EXPECT_EQ(pass.draws[0].textures.at(2), depth.texture);
    // One pipeline and one set of per-pipeline bindings for the run of plain decals.
    EXPECT_EQ(std::count(pass.calls.begin(), pass.calls.end(), "pipeline"), 1);
    EXPECT_EQ(std::count(pass.calls.begin(), pass.calls.end(), "sampler 1"), 1);
    EXPECT_EQ(std::count(pass.calls.begin(), pass.calls.end(), "texture 2"), 1);
    const auto& descriptor = static_cast<RecordingPipeline&>(*pass.draws[0].pipeline).descriptor;
    // With front faces culled, the far side of the box is what gets drawn, so a decal still shows
    // when the camera is inside its box.
    EXPECT_EQ(descriptor.cullMode, CullMode::front);
    EXPECT_FALSE(descriptor.depthTest || descriptor.depthWrite || descriptor.writesMotionVectors);
    EXPECT_EQ(descriptor.blendMode, BlendMode::alpha);
    // No vertex attributes or instance data: the vertex shader has to make the box corners from
    // the vertex index.
    EXPECT_TRUE(descriptor.vertexLayout.attributes.empty());
    EXPECT_FALSE(descriptor.instanceLayout);
}

TEST_F(DecalRendererTest, GraphDecalsBindTheGraphAndFallBackToPlain) {
    World world;
    Decal graphed;
    graphed.material = MaterialHandle("wet");
    // The texture is set to show that the graph takes precedence: the texture lookup must not run
    // for this decal, and its params.w stays 0.
    graphed.texture = TextureHandle("paint");
    Decal unresolved;
    unresolved.material = MaterialHandle("nothing");
    unresolved.sortOrder = 1;
    Decal noFragment;
    noFragment.material = MaterialHandle("flat");
    noFragment.sortOrder = 2;
    for (const Decal& d : {graphed, unresolved, noFragment}) spawnDecal(world, d);
    world.propagateTransforms(JobSystem::shared());

    auto decals = make();
    decals->gather(world);
    auto values = device->makeBuffer(std::vector<float>(4, 0), BufferUsage::storage);
    auto sampler = device->makeSampler(SamplerDescriptor());
    auto normal = device->makeTexture(TextureDescriptor{2, 2, TextureFormat::rgba8Unorm, false});
    auto wet = std::make_shared<const MaterialGraphProgram>(program("wet"));
    auto flat = std::make_shared<const MaterialGraphProgram>(program("flat", false));
    bool textureAsked = false;
    SpyPass pass;
    DecalRenderer::Drawn drawn = draw(
        *decals, pass,
        [&](const TextureHandle&) {
            textureAsked = true;
            return nullptr;
        },
        [&](const MaterialHandle& handle) -> std::optional<DecalRenderer::Graph> {
            // The graph's textures go to slots 1 to 5 in order, so the third entry lands in slot
            // 3. Null and absent entries are filled with white.
            if (handle.key == "wet") return DecalRenderer::Graph{wet, values, sampler, {nullptr, nullptr, normal}};
            if (handle.key == "flat") return DecalRenderer::Graph{flat, values, sampler, {}};
            return std::nullopt;
        });
    EXPECT_EQ(drawn.rawValue, DecalRenderer::Drawn::boundPipeline | DecalRenderer::Drawn::boundGraph);
    EXPECT_FALSE(textureAsked);
    ASSERT_EQ(pass.draws.size(), 2u);
    const SpyPass::Draw& graph = pass.draws[0];
    // Graph decals read the scene depth from slot 7, as slots 1 to 5 belong to the graph; plain
    // decals read it from slot 2.
    EXPECT_EQ(graph.textures.at(7), depth.texture);
    EXPECT_EQ(graph.textures.at(3), normal);
    for (int64_t slot : {1, 2, 4, 5}) EXPECT_EQ(graph.textures.at(slot), decals->whiteTexture()) << slot;
    EXPECT_EQ(graph.uniforms.params.w, 0);
    const auto& descriptor = static_cast<RecordingPipeline&>(*graph.pipeline).descriptor;
    EXPECT_EQ(descriptor.shader.spirvFragment, wet->spirvDecalFragment);
    EXPECT_EQ(descriptor.cullMode, CullMode::front);
    EXPECT_EQ(decals->graphPipelineCount(), 1u);
    // The unresolved and fragment-less materials draw as one run of plain decals.
    EXPECT_EQ(pass.draws[1].textures.at(2), depth.texture);
    EXPECT_NE(pass.draws[1].pipeline, graph.pipeline);
    // The graph draw has overwritten texture slots 1 and 2 and sampler 1, so switching to the
    // plain pipeline has to bind all three again before drawing.
    std::vector<std::string> expected{"pipeline", "texture 7", "storage 0", "push 32", "texture 1", "texture 2",
                                      "texture 3", "texture 4", "texture 5", "sampler 1", "draw",
                                      "pipeline", "sampler 1", "texture 2", "texture 1", "draw"};
    EXPECT_EQ(pass.calls, expected);
}

TEST_F(DecalRendererTest, TheGraphPipelineCacheIsEmptiedWhenThe65thIsStored) {
    World world;
    std::vector<std::shared_ptr<const MaterialGraphProgram>> programs;
    for (int i = 0; i < 65; ++i) {
        Decal d;
        d.material = MaterialHandle(std::to_string(i));
        // Keeps the materials in numeric order, so the one named "64" is looked up last in both
        // passes.
        d.sortOrder = i;
        spawnDecal(world, d);
        programs.push_back(std::make_shared<const MaterialGraphProgram>(program("graph" + std::to_string(i))));
    }
    world.propagateTransforms(JobSystem::shared());
    auto decals = make();
    decals->gather(world);
    auto values = device->makeBuffer(std::vector<float>(4, 0), BufferUsage::storage);
    auto sampler = device->makeSampler(SamplerDescriptor());
    // Captured by reference, so raising it between the passes changes what the lookup resolves. In
    // the first pass material 64 finds no graph and exactly 64 pipelines are stored.
    int64_t limit = 64;
    std::vector<size_t> sizes;
    auto lookup = [&](const MaterialHandle& handle) -> std::optional<DecalRenderer::Graph> {
        int64_t i = std::stoll(handle.key);
        if (i >= limit) return std::nullopt;
        sizes.push_back(decals->graphPipelineCount());
        return DecalRenderer::Graph{programs[size_t(i)], values, sampler, {}};
    };
    SpyPass first;
    draw(*decals, first, {}, lookup);
    EXPECT_EQ(decals->graphPipelineCount(), 64u);
    limit = 65;
    SpyPass second;
    // The first 64 programs are cache hits. The 65th finds the cache full, which empties it before
    // the new pipeline is stored, so one is left. The programs differ by key even where their
    // shader bytes are equal, and none of the 65 draws is lost.
    draw(*decals, second, {}, lookup);
    EXPECT_EQ(decals->graphPipelineCount(), 1u);
    EXPECT_EQ(second.draws.size(), 65u);
    EXPECT_TRUE(lines.empty());
}

TEST_F(DecalRendererTest, AFailingProgramPrintsForEachDecalAndIsTriedAgain) {
    World world;
    Decal graphed;
    graphed.material = MaterialHandle("wet");
    spawnDecal(world, graphed);
    spawnDecal(world, ordered(1));
    spawnDecal(world, ordered(2));
    world.propagateTransforms(JobSystem::shared());
    auto decals = make();
    decals->gather(world);
    // Affects the plain pipeline only. The graph decal still draws, and both plain decals try to
    // create their pipeline and print, which gives one draw and two equal lines.
    device->failPipelinesOf("decal");
    auto wet = std::make_shared<const MaterialGraphProgram>(program("wet"));
    auto values = device->makeBuffer(std::vector<float>(4, 0), BufferUsage::storage);
    auto lookup = [&](const MaterialHandle&) -> std::optional<DecalRenderer::Graph> {
        return DecalRenderer::Graph{wet, values, device->makeSampler(SamplerDescriptor()), {}};
    };
    SpyPass pass;
    draw(*decals, pass, {}, lookup);
    EXPECT_EQ(pass.draws.size(), 1u);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "SceneRenderer: decal pipeline creation failed: injected makePipeline failure for 'decal'");
    EXPECT_EQ(lines[1], lines[0]);

    // A single failure, aimed at the graph pipeline. This needs a fresh renderer, because the
    // first one already has the pipeline for "wet" in its cache, and a world with nothing but the
    // graph decal, so that no other creation uses the failure up.
    device->failMakePipeline = 1;
    lines.clear();
    SpyPass graphFails;
    World onlyGraph;
    spawnDecal(onlyGraph, graphed);
    onlyGraph.propagateTransforms(JobSystem::shared());
    auto fresh = make();
    fresh->gather(onlyGraph);
    draw(*fresh, graphFails, {}, lookup);
    // A graph decal whose pipeline fails is left out and does not fall back to the plain one. That
    // pipeline is still set to fail, so an attempt would have added a second line.
    EXPECT_TRUE(graphFails.draws.empty());
    EXPECT_EQ(lines, std::vector<std::string>{
                         "SceneRenderer: material graph decal pipeline creation failed: injected makePipeline failure"});
    // A failure leaves no entry behind, so a later draw can try again.
    EXPECT_EQ(fresh->graphPipelineCount(), 0u);

    device->clearShaderFailures();
    lines.clear();
    SpyPass healed;
    // Uses the items from the first gather; drawing does not consume them. With the failures
    // cleared, all three decals draw and nothing is printed.
    draw(*decals, healed, {}, lookup);
    EXPECT_EQ(healed.draws.size(), 3u);
    EXPECT_TRUE(lines.empty());
}

namespace {

class SceneDecalTest : public RecordingSceneTest {
protected:
    std::shared_ptr<SceneRenderer> make() { return RecordingSceneTest::make(RenderQuality::low); }
    std::vector<std::string> frame(SceneRenderer& renderer, World& world) {
        return RecordingSceneTest::frame(renderer, world, host);
    }
    // The logged command contains the target size, so this only counts passes while the host is 64
    // by 36.
    int64_t depthPasses() const { return count(offscreen, "beginDepthPass 64x36"); }

    TestSceneHost host{device, {64, 36}};
};

/// A decal on the lit scene's floor, with a transparent sphere after it.
Entity addDecal(World& world, const Decal& decal) {
    Entity e = world.spawn(Transform({0, 0, 0}, Quat::identity, vec3(2)), decal);
    world.propagateTransforms(JobSystem::shared());
    return e;
}

} // namespace

TEST_F(SceneDecalTest, TheDecalRendererAndSceneDepthExistOnlyForDecals) {
    auto renderer = make();
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    std::vector<std::string> main = frame(*renderer, world);
    EXPECT_FALSE(renderer->decals());
    EXPECT_FALSE(renderer->particleDepth());
    EXPECT_EQ(depthPasses(), 0);

    // A hidden decal is enough to create the decal renderer, but with no items there is no depth
    // pass and the main pass stays command for command the same.
    Decal hidden;
    hidden.isVisible = false;
    Entity decal = addDecal(world, hidden);
    std::vector<std::string> withHidden = frame(*renderer, world);
    ASSERT_TRUE(renderer->decals());
    EXPECT_TRUE(renderer->decals()->items().empty());
    EXPECT_FALSE(renderer->particleDepth());
    EXPECT_EQ(withHidden, main);

    // Replaces the hidden component on the same entity with a visible one.
    world.add(Decal(), decal);
    std::vector<std::string> drawn = frame(*renderer, world);
    EXPECT_EQ(depthPasses(), 1);
    ASSERT_TRUE(renderer->particleDepth());
    EXPECT_EQ(renderer->particleDepth()->texture->width(), 64);
    // The decals rebuild positions from this depth, so it must have been rendered with the same
    // matrix as the main pass.
    EXPECT_EQ(renderer->particleDepth()->viewProjection, renderer->uniforms()->viewProj);
    // Opaque batches, then the decal with its own bindings, then nothing else.
    auto at = std::find(drawn.begin(), drawn.end(), "draw 36 1 0");
    ASSERT_NE(at, drawn.end());
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "draw 36 1 0"), 1);
    EXPECT_GT(std::count(drawn.begin(), at, std::string("drawIndexed 36 1 0")), 0);
    std::vector<std::string> decalCommands(at - 5, at + 1);
    // The 240 bytes are the decal constants: three matrices of 64 bytes and three vectors of 16.
    EXPECT_EQ(decalCommands, (std::vector<std::string>{"setPipeline", "setSampler 1 fragment", "setTexture 2 fragment",
                                                       "setUniformData 240 2 all", "setTexture 1 fragment",
                                                       "draw 36 1 0"}));
    EXPECT_TRUE(lines.empty());
}

TEST_F(SceneDecalTest, GraphDecalsUseRegisteredGraphsAndRebindTheEnvironment) {
    auto renderer = make();
    MaterialGraphCompilation compilation = MaterialGraphCompiler::compile(*MaterialGraph::preset("basic"));
    ASSERT_TRUE(compilation.program);
    Material wet;
    wet.graph = std::make_shared<const MaterialGraphProgram>(*compilation.program);
    renderer->registerMaterial(wet, "wet");
    Material plain;
    renderer->registerMaterial(plain, "plain");

    std::optional<DecalRenderer::Graph> graph = renderer->decalGraph("wet");
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->program->key, compilation.program->key);
    // One entry for each of the texture slots 1 to 5.
    EXPECT_EQ(graph->textures.size(), 5u);
    // A material without a graph and a name that was never registered give the same answer, and
    // decals then draw as plain ones.
    EXPECT_FALSE(renderer->decalGraph("plain"));
    EXPECT_FALSE(renderer->decalGraph("unknown"));
    Material noDecal = wet;
    // Works on a copy, because the registered program is shared and const. It also gets its own
    // key, so that it cannot be taken for the full program.
    MaterialGraphProgram stripped = *compilation.program;
    stripped.spirvDecalFragment.reset();
    stripped.key = "stripped";
    noDecal.graph = std::make_shared<const MaterialGraphProgram>(stripped);
    renderer->registerMaterial(noDecal, "stripped");
    EXPECT_FALSE(renderer->decalGraph("stripped"));

    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    Decal decal;
    decal.material = MaterialHandle("wet");
    addDecal(world, decal);
    std::vector<std::string> main = frame(*renderer, world);
    auto at = std::find(main.begin(), main.end(), "draw 36 1 0");
    ASSERT_NE(at, main.end());
    EXPECT_EQ(*(at - 1), "setSampler 1 fragment");
    // Counting back from the draw: the sampler, textures 5 to 1, the push constants, then the
    // storage buffer with the graph's values, eight commands before it.
    EXPECT_EQ(*(at - 8), "setStorageBuffer 0 0 fragment");
    // The graph decal put the scene depth into slot 7, so the bindings of slots 6 and 7 are
    // restored for whatever draws next in the pass. Plain decals do not touch these slots.
    std::vector<std::string> after(at + 1, at + 4);
    EXPECT_EQ(after, (std::vector<std::string>{"setTexture 6 fragment", "setTexture 7 fragment",
                                               "setSampler 7 fragment"}));
    EXPECT_TRUE(lines.empty());
}

TEST_F(SceneDecalTest, ACreationFailurePrintsAndIsTriedOnTheNextFrame) {
    auto renderer = make();
    World world;
    buildLitScene(world, false, MaterialHandle::default_);
    addDecal(world, Decal());
    // Fails one sampler creation, so the first frame has no decal renderer and goes on without it,
    // while the next frame creates it and draws the decal.
    device->failMakeSampler = 1;
    frame(*renderer, world);
    EXPECT_FALSE(renderer->decals());
    EXPECT_EQ(lines, std::vector<std::string>{"SceneRenderer: decals unavailable: injected makeSampler failure"});
    std::vector<std::string> main = frame(*renderer, world);
    EXPECT_TRUE(renderer->decals());
    EXPECT_EQ(std::count(main.begin(), main.end(), "draw 36 1 0"), 1);

    // Without a scene depth texture the decals skip the frame.
    lines.clear();
    // The new size makes the 64 by 36 depth texture unusable, so the next frame must create
    // another, and that creation is made to fail. The old texture is not kept as a substitute.
    host.size_ = {32, 20};
    device->failMakeTexture = 1;
    main = frame(*renderer, world);
    EXPECT_FALSE(renderer->particleDepth());
    EXPECT_EQ(std::count(main.begin(), main.end(), "draw 36 1 0"), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "SceneRenderer: particle depth texture of 32x20 unavailable: injected makeTexture failure");
}

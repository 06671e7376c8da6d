/*
 * Draws sprites against a recording device and checks what comes out: pipelines, bindings, draw
 * calls and quad vertices, and also how the camera maps between pixels and the world. The renderer
 * tests mostly follow one path: register an atlas under a key, spawn sprites and propagate their
 * transforms, call draw to fill the batch from the world, then render to issue the draws and empty
 * the batch. Results are read from SpriteSpyPass, which keeps the bindings of each draw, or from
 * the device's list of command strings. Textures and samplers are compared by address, so the
 * tests hold on to the atlases they expect to see.
 */
#include "EngineRendering/Sprites/SpriteRenderer.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Project/Project.h"
#include "EngineAssets/Sprites/SpriteSheet.h"
#include "EngineGraphics/GraphicsError.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "Support/NullRenderPass.h"
#include "Support/RecordingRenderDevice.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

using namespace quarn;
using quarn::testing::RecordingPipeline;
using quarn::testing::RecordingRenderDevice;
using quarn::testing::RecordingTexture;
using quarn::testing::windowPassCommands;

namespace {

// Notes which texture, sampler and pipeline each draw used; everything else
// is accepted and forgotten.
class SpriteSpyPass final : public quarn::testing::NullRenderPass {
public:
    // The pointers are borrowed and serve for identity checks, so the atlases and the renderer
    // must outlive the pass that noted them.
    struct Use {
        const GPUTexture* texture;
        const GPUSampler* sampler;
        BlendMode blend;
    };
    std::vector<Use> draws;
    std::vector<uint8_t> pushConstants;
    // The last pipeline set, borrowed from the caller's shared pointer; it is valid only while the
    // renderer that owns it lives.
    const RecordingPipeline* pipeline = nullptr;

    void setPipeline(const std::shared_ptr<RenderPipeline>& p) override {
        // Gives null for a pipeline that is not a RecordingPipeline, and drawIndexed then notes a
        // default BlendMode.
        pipeline = dynamic_cast<RecordingPipeline*>(p.get());
    }
    // Slot and stage are dropped here; the test that compares command strings is the one that
    // checks them.
    void setTexture(const std::shared_ptr<GPUTexture>& t, int64_t, ShaderStage) override { texture = t.get(); }
    void setSampler(const std::shared_ptr<GPUSampler>& s, int64_t, ShaderStage) override { sampler = s.get(); }
    // Replaces the earlier bytes, so after several pushes only the last one can be read.
    void setPushConstants(ByteSpan bytes) override { pushConstants.assign(bytes.begin(), bytes.end()); }
    void drawIndexed(int64_t, int64_t, int64_t) override {
        // Bindings stay in force from draw to draw, as the renderer sets only what changed. Each
        // draw therefore copies the current state instead of expecting fresh calls before it.
        draws.push_back({texture, sampler, pipeline ? pipeline->descriptor.blendMode : BlendMode()});
    }

private:
    const GPUTexture* texture = nullptr;
    const GPUSampler* sampler = nullptr;
};

class SpriteRendererTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingRenderDevice> device = std::make_shared<RecordingRenderDevice>();

    // Frames of 16 × 16 pixels lie side by side, so frame 2 starts at x = 32, and at 16 pixels per
    // unit each covers 1 × 1 world units. Each call makes a new texture, which lets a test tell
    // atlases apart by address. Without a sampler the renderer's own default applies.
    std::shared_ptr<SpriteAtlas> atlasOf(int64_t frames, std::shared_ptr<GPUSampler> sampler = nullptr) {
        std::vector<SpriteFrame> list;
        for (int64_t i = 0; i < frames; ++i) list.push_back({"f" + std::to_string(i), i * 16, 0, 16, 16, {}, {}, {}});
        return std::make_shared<SpriteAtlas>(std::make_shared<RecordingTexture>(), list, sampler, 16);
    }
    // Propagation must follow the spawn: the renderer places a sprite by its global transform and
    // skips an entity that has none.
    static Entity spawnSprite(World& world, Sprite sprite, vec3 at = {0, 0, 0}) {
        Entity e = world.spawn(Transform(at), std::move(sprite));
        world.propagateTransforms(JobSystem::shared());
        return e;
    }
};

} // namespace

TEST_F(SpriteRendererTest, PipelinesFollowTheDepthModeAndBlendAndNeverWriteDepth) {
    struct Case {
        SpriteRenderer::DepthMode mode;
        bool test;
        CompareFunction compare;
    };
    // Without a depth test the comparison is expected to stay at whatever a fresh
    // PipelineDescriptor holds.
    for (const Case& c : {Case{SpriteRenderer::DepthMode::tested(true), true, CompareFunction::greaterEqual},
                          Case{SpriteRenderer::DepthMode::tested(false), true, CompareFunction::lessEqual},
                          Case{SpriteRenderer::DepthMode::none(), false, PipelineDescriptor().depthCompare}}) {
        SpriteRenderer renderer(device, c.mode);
        EXPECT_EQ(renderer.depthMode(), c.mode);
        EXPECT_EQ(renderer.stats(), SpriteBatchStats());
        World world;
        renderer.registerAtlas(atlasOf(1), "a");
        // The sprites differ only in blend, so none can share a draw and they come out in spawn
        // order. The expected list below thus also fixes the order of allCases.
        for (SpriteBlend blend : EnumText<SpriteBlend>::allCases) {
            Sprite sprite(SpriteAtlasHandle("a"));
            sprite.blend = blend;
            spawnSprite(world, sprite);
        }
        renderer.draw(world);
        SpriteSpyPass pass;
        renderer.render(pass, Mat4::identity);
        std::vector<BlendMode> blends;
        for (const auto& use : pass.draws) blends.push_back(use.blend);
        EXPECT_EQ(blends, (std::vector<BlendMode>{BlendMode::alpha, BlendMode::opaque, BlendMode::additive}));
        // The spy keeps the last pipeline set, so the fields below are read from the additive one.
        const RecordingPipeline* pipeline = pass.pipeline;
        ASSERT_NE(pipeline, nullptr);
        EXPECT_EQ(pipeline->descriptor.depthTest, c.test);
        EXPECT_FALSE(pipeline->descriptor.depthWrite);
        EXPECT_EQ(pipeline->descriptor.depthCompare, c.compare);
        EXPECT_EQ(pipeline->descriptor.cullMode, CullMode::none);
        EXPECT_EQ(pipeline->descriptor.vertexLayout, SpriteVertex::layout());
        // Each sprite is written out as four whole vertices, so nothing is read per instance.
        EXPECT_FALSE(pipeline->descriptor.instanceLayout);
    }
}

TEST_F(SpriteRendererTest, AnEmptyBatchTouchesNothingAndBindingsChangeOnlyWhenTheyDiffer) {
    SpriteRenderer renderer(device, SpriteRenderer::DepthMode::tested(true));
    // Starts at values other than zero, so that the comparison below proves render returned empty
    // stats and did not just leave these alone.
    SpriteBatchStats stats{1, 1, 1};
    EXPECT_TRUE(windowPassCommands(*device, {64, 64}, [&](RenderPass& pass) {
                    stats = renderer.render(pass, Mat4::identity);
                }).empty());
    EXPECT_EQ(stats, SpriteBatchStats());

    auto atlas = atlasOf(1);
    renderer.registerAtlas(atlas, "a");
    World world;
    // Both sprites share an atlas and differ in order and blend, so the second draw needs a new
    // pipeline but no new texture or sampler.
    spawnSprite(world, Sprite(SpriteAtlasHandle("a"), 0, {1, 1, 1, 1}, false, false, 0, SpriteBlend::alpha));
    spawnSprite(world, Sprite(SpriteAtlasHandle("a"), 0, {1, 1, 1, 1}, false, false, 1, SpriteBlend::additive));
    renderer.draw(world);
    const std::vector<std::string> commands = windowPassCommands(*device, {64, 64}, [&](RenderPass& pass) {
        stats = renderer.render(pass, Mat4::identity);
    });
    // Two sprites make 8 vertices, and 384 bytes are 48 for each. Their 12 indices of 4 bytes make
    // 48 bytes, and the pushed matrix is 16 floats, or 64 bytes. The buffers are set once for both
    // draws; the second one starts at index 6, just after the first quad.
    EXPECT_EQ(commands, (std::vector<std::string>{"setPipeline", "setPushConstants 64", "setVertexData 384 0",
                                                  "setIndexData 48 uint32", "setTexture 1 fragment",
                                                  "setSampler 1 fragment", "drawIndexed 6 1 0", "setPipeline",
                                                  "drawIndexed 6 1 6"}));
    EXPECT_EQ(stats, (SpriteBatchStats{2, 2, 8}));
    EXPECT_EQ(renderer.stats(), stats);
    EXPECT_EQ(renderer.batch().count(), 0) << "render empties the batch";
}

TEST_F(SpriteRendererTest, SkipsInvisibleUnknownAndOutOfRangeSpritesAndUsesEachAtlasSampler) {
    // The renderer makes its default sampler itself, so comparing with these by address relies on
    // the device handing out the same object for equal descriptors.
    auto own = device->makeSampler(SamplerDescriptor(SamplerFilter::nearest, SamplerMipFilter::none,
                                                     SamplerAddressMode::clampToEdge));
    auto linear = device->makeSampler(SamplerDescriptor(SamplerFilter::linear, SamplerMipFilter::none,
                                                        SamplerAddressMode::clampToEdge));
    SpriteRenderer renderer(device, SpriteRenderer::DepthMode::none());
    auto plain = atlasOf(2), sampled = atlasOf(1, own);
    renderer.registerAtlas(atlasOf(5), "plain");
    renderer.registerAtlas(plain, "plain"); // replaces
    renderer.registerAtlas(sampled, "sampled");
    EXPECT_EQ(renderer.atlas(SpriteAtlasHandle("plain")), plain);
    // An unknown key gives null and does not throw.
    EXPECT_EQ(renderer.atlas(SpriteAtlasHandle("missing")), nullptr);

    World world;
    Sprite hidden(SpriteAtlasHandle("plain"));
    hidden.visible = false;
    spawnSprite(world, hidden);
    spawnSprite(world, Sprite(SpriteAtlasHandle("missing")));
    // Frame 2 is one past the end of the two-frame atlas, yet it would be valid in the five-frame
    // one registered first. Skipping it also shows that the replacement took effect.
    spawnSprite(world, Sprite(SpriteAtlasHandle("plain"), 2));
    spawnSprite(world, Sprite(SpriteAtlasHandle("plain"), -1));
    // Spawned without a Transform, so the propagation run by the later spawns does not place it
    // either.
    world.spawn(Sprite(SpriteAtlasHandle("plain"))); // no global transform
    spawnSprite(world, Sprite(SpriteAtlasHandle("plain"), 1, {1, 1, 1, 1}, false, false, 0));
    spawnSprite(world, Sprite(SpriteAtlasHandle("sampled"), 0, {1, 1, 1, 1}, false, false, 1));
    renderer.draw(world);
    // Seven sprites were spawned and five are skipped: hidden, missing atlas, frame 2, frame -1
    // and no transform.
    EXPECT_EQ(renderer.batch().count(), 2);
    SpriteSpyPass pass;
    const SpriteBatchStats stats = renderer.render(pass, Mat4::translation({1, 2, 3}));
    EXPECT_EQ(stats.sprites, 2);
    ASSERT_EQ(pass.draws.size(), 2u);
    EXPECT_EQ(pass.draws[0].texture, plain->texture().get());
    EXPECT_EQ(pass.draws[0].sampler, linear.get()) << "the linear default";
    EXPECT_EQ(pass.draws[1].sampler, own.get());
    ASSERT_EQ(pass.pushConstants.size(), 64u);
    const Mat4 matrix = Mat4::translation({1, 2, 3});
    // The matrix must arrive byte for byte, neither transposed nor combined with anything else.
    EXPECT_EQ(std::memcmp(pass.pushConstants.data(), &matrix, 64), 0);
}

// More atlases interleaved than the renderer keeps at hand: every sprite
// still gets its own atlas's texture as the kept ones are replaced.
TEST_F(SpriteRendererTest, ManyInterleavedAtlasesEachDrawTheirOwnTexture) {
    SpriteRenderer renderer(device, SpriteRenderer::DepthMode::none());
    std::vector<std::shared_ptr<SpriteAtlas>> atlases;
    for (int i = 0; i < 7; ++i) {
        atlases.push_back(atlasOf(1));
        renderer.registerAtlas(atlases.back(), "atlas" + std::to_string(i));
    }
    World world;
    // Spawned as 0, 3, 6, 1, 4, 2, 5 in each round, but the order value equals the atlas number.
    // Sorting brings the three sprites of an atlas together, so 21 sprites become 7 draws, in the
    // sequence 0 to 6.
    for (int round = 0; round < 3; ++round)
        for (int i : {0, 3, 6, 1, 4, 2, 5})
            spawnSprite(world, Sprite(SpriteAtlasHandle("atlas" + std::to_string(i)), 0, {1, 1, 1, 1}, false, false,
                                      float(i)));
    renderer.draw(world);
    SpriteSpyPass pass;
    renderer.render(pass, Mat4::identity);
    ASSERT_EQ(pass.draws.size(), 7u);
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(pass.draws[i].texture, atlases[i]->texture().get()) << i;
    EXPECT_EQ(renderer.stats().sprites, 21);
}

TEST_F(SpriteRendererTest, TheWorldsTransformSizePivotTintAndFlipsReachTheQuad) {
    SpriteRenderer renderer(device, SpriteRenderer::DepthMode::none());
    // The frame is 32 × 16 pixels, or 2 × 1 units at 16 pixels per unit. It covers the left half
    // of the texture and its pivot is the bottom-left corner.
    std::vector<SpriteFrame> frames = {{"a", 0, 0, 32, 16, {0, 0}, {0.5f, 1}, {0, 0}}};
    renderer.registerAtlas(std::make_shared<SpriteAtlas>(std::make_shared<RecordingTexture>(), frames, nullptr, 16),
                           "a");
    World world;
    spawnSprite(world, Sprite(SpriteAtlasHandle("a"), 0, {0.5f, 1, 1, 1}, true, false, 0), {10, 0, 2});
    // Size and pivot given on the sprite win over those of the frame.
    spawnSprite(world, Sprite(SpriteAtlasHandle("a"), 0, {1, 1, 1, 1}, false, true, 1, SpriteBlend::alpha,
                              vec2(4, 4), vec2(0.5f, 0.5f)));
    renderer.draw(world);
    // Prepares the batch directly, without a pass, to look at the vertices. Order 0 fills vertices
    // 0 to 3 and order 1 fills 4 to 7.
    const SpriteBatchData data = renderer.batch().prepare();
    ASSERT_EQ(data.vertices.size(), 8u);
    // With the pivot at the bottom-left, the opposite corner is (10 + 2, 0 + 1).
    EXPECT_EQ(data.vertices[2].position, vec2(12, 1)) << "2 × 1 units from the frame, at (10, 0)";
    EXPECT_EQ(data.vertices[2].z, 2);
    // The bottom-left corner would have u = 0 unflipped; the flip gives it the frame's right edge,
    // 0.5. v is 1 at the bottom.
    EXPECT_EQ(data.vertices[0].uv, vec2(0.5f, 1)) << "mirrored in u";
    EXPECT_EQ(data.vertices[0].color, vec4(0.5f, 1, 1, 1));
    // A 4 × 4 quad centred on the origin starts at 0 - 0.5 × 4 = -2 on both axes.
    EXPECT_EQ(data.vertices[4].position, vec2(-2, -2));
    EXPECT_EQ(data.vertices[4].uv, vec2(0, 0)) << "mirrored in v";
}

TEST_F(SpriteRendererTest, CreationFailuresPassTheErrorOn) {
    device->failMakePipeline = 2;
    EXPECT_THROW(SpriteRenderer(device, SpriteRenderer::DepthMode::none()), GraphicsError);
    device->failMakeSampler = 1;
    EXPECT_THROW(SpriteRenderer(device, SpriteRenderer::DepthMode::none()), GraphicsError);
    device->failPipelinesOf("sprite");
    // EXPECT_THROW cannot look at the message, so the error is caught by hand, and ADD_FAILURE
    // covers the case where nothing is thrown.
    try {
        SpriteRenderer renderer(device, SpriteRenderer::DepthMode::none());
        ADD_FAILURE() << "made";
    } catch (const GraphicsError& error) {
        EXPECT_NE(std::string(error.what()).find("'sprite'"), std::string::npos) << error.what();
    }
    // Needed before the last case: any exception passes there, so a leftover shader failure would
    // hide whether the empty bundle is what stops construction.
    device->clearShaderFailures();
    const test::TemporaryFolder empty;
    EXPECT_ANY_THROW(SpriteRenderer(device, SpriteRenderer::DepthMode::none(), ResourceBundle(empty.path())));
}

TEST_F(SpriteRendererTest, ASheetAtlasFromASpriteAssetBringsItsNearestSampler) {
    const test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    test::writeText(project.root / "Assets/run.sprite",
                    test::readText(std::filesystem::path(QUARN_FIXTURES_DIR) / "Sprites/run.sprite"));
    AssetDatabase db(project, AssetImporterRegistry::builtIn());
    // The refresh has to run after the file is written and before the lookup, since it is what
    // brings the sheet into the database.
    db.refresh();
    const std::optional<SpriteSheet> sheet = db.spriteSheet(std::string_view("run.sprite"));
    ASSERT_TRUE(sheet);
    auto atlas = std::make_shared<SpriteAtlas>(*device, *sheet);
    ASSERT_EQ(atlas->frameCount(), int64_t(sheet->frames.size()));
    EXPECT_EQ(atlas->pixelsPerUnit(), sheet->pixelsPerUnit);
    EXPECT_EQ(atlas->frames()[1].x, sheet->frames[1].x);
    // The sheet has a single pivot, which the atlas hands on to its frames.
    EXPECT_EQ(atlas->frames()[1].pivot, sheet->pivot);
    // The right edge in pixels over the image width: a frame at x = 16 that is 16 wide would end
    // at 0.5 in a 64-pixel image.
    EXPECT_FLOAT_EQ(atlas->frames()[1].uvMax.x,
                    float(sheet->frames[1].x + sheet->frames[1].width) / float(sheet->image.width()));
    EXPECT_EQ(atlas->texture()->format(), TextureFormat::rgba8Srgb);
    EXPECT_EQ(atlas->sampler()->descriptor(),
              SamplerDescriptor(SamplerFilter::nearest, SamplerMipFilter::none, SamplerAddressMode::clampToEdge));

    SpriteRenderer renderer(device, SpriteRenderer::DepthMode::none());
    renderer.registerAtlas(atlas, "run");
    World world;
    spawnSprite(world, Sprite(SpriteAtlasHandle("run"), 1));
    renderer.draw(world);
    SpriteSpyPass pass;
    renderer.render(pass, Mat4::identity);
    ASSERT_EQ(pass.draws.size(), 1u);
    // The sampler that came with the atlas is used instead of the renderer's linear default.
    EXPECT_EQ(pass.draws[0].sampler, atlas->sampler().get());
}

TEST(SpriteCamera, MapsWorldToClipAndPixelsBackToTheWorld) {
    // At 2 pixels per unit, 800 × 600 pixels show 400 × 300 units, so the top-right corner lies at
    // (200, 150).
    const SpriteCamera camera({0, 0}, 2, 0, {800, 600});
    const vec4 corner = camera.viewProjection() * vec4(200, 150, 0, 1);
    EXPECT_NEAR(corner.x / corner.w, 1, 1e-6);
    EXPECT_NEAR(corner.y / corner.w, 1, 1e-6);
    // Pixel y grows downwards while world y grows upwards, so pixel row 0 is the top edge, y =
    // 150.
    EXPECT_EQ(camera.worldPosition({800, 0}), vec2(200, 150));
    EXPECT_EQ(camera.worldPosition({400, 300}), vec2(0, 0));

    // Turned and moved: a pixel's world point goes back to that pixel.
    for (float rotation : {0.7f, -2.1f}) {
        const SpriteCamera turned({5, -3}, 4, rotation, {640, 480});
        for (vec2 pixel : {vec2(0, 0), vec2(600, 100), vec2(320, 470)}) {
            const vec2 world = turned.worldPosition(pixel);
            const vec4 clip = turned.viewProjection() * vec4(world.x, world.y, 0, 1);
            // Turns clip space back into pixels: -1...1 becomes 0...640 across, and y is flipped
            // for 480 rows. The tolerance is a hundredth of a pixel, to allow for float rounding.
            EXPECT_NEAR((clip.x / clip.w + 1) * 0.5f * 640, pixel.x, 1e-2) << rotation;
            EXPECT_NEAR((1 - clip.y / clip.w) * 0.5f * 480, pixel.y, 1e-2) << rotation;
        }
    }
    // A quarter turn: the right of the screen shows the world's up.
    const SpriteCamera quarter({0, 0}, 1, float(std::numbers::pi / 2), {100, 100});
    // The pixel is 50 to the right of the centre, which is 50 units at this scale; the turn
    // carries (50, 0) to (0, 50).
    const vec2 right = quarter.worldPosition({100, 50});
    EXPECT_NEAR(right.x, 0, 1e-4);
    EXPECT_NEAR(right.y, 50, 1e-4);
}

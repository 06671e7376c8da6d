// The post-processing chain on the recording device: its targets, their
// make and drop rules, the exposure history, the output pass's bindings and
// the bytes of every push record.
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/PostProcessing/PostProcessing.h"
#include "Support/TestSupport.h"
#include "EngineGraphics/GraphicsError.h"
#include "Support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace quarn;
using quarn::testing::RecordingRenderDevice;

namespace {

struct ChainFixture {
    std::shared_ptr<RecordingRenderDevice> device = std::make_shared<RecordingRenderDevice>();
    std::shared_ptr<PostProcessor> chain = PostProcessor::make(device);

    std::shared_ptr<GPUTexture> scene(int64_t width, int64_t height) {
        return device->makeTexture(TextureDescriptor{width, height, TextureFormat::rgba16Float, false});
    }
    /// A scene depth of the size, under a perspective of the aspect.
    void depth(int64_t width, int64_t height, float aspect) {
        chain->sceneDepth = PostProcessor::Depth{
            device->makeTexture(TextureDescriptor{width, height, TextureFormat::depth32Float, false}),
            Mat4::perspective(1, aspect, 0.1f, 100)};
    }
    /// One frame: the chain's passes and the output into a target.
    PostProcessor::Inputs frame(const std::shared_ptr<GPUTexture>& image, const PostProcessSettings& settings,
                                float dt = 1.0f / 60.0f) {
        device->beginFrame({image->width(), image->height()});
        PostProcessor::Inputs inputs = chain->render(image, settings, dt);
        auto target = device->makeRenderTarget(
            RenderTargetDescriptor::color(image->width(), image->height(), TextureFormat::rgba8Srgb));
        auto pass = device->beginPass(target, {0, 0, 0, 0}, 1, "output");
        chain->drawOutput(*pass, image, settings, inputs);
        device->endPass();
        device->endFrame();
        return inputs;
    }
};

template <class T>
std::vector<uint8_t> bytes(const T& value) {
    std::vector<uint8_t> out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

template <class... Lanes>
std::vector<uint8_t> packed(Lanes... lanes) {
    std::vector<uint8_t> out;
    auto add = [&](auto lane) {
        uint8_t b[4];
        std::memcpy(b, &lane, 4);
        out.insert(out.end(), b, b + 4);
    };
    (add(lanes), ...);
    return out;
}

template <class T>
std::vector<std::string> sizes(const std::vector<std::shared_ptr<T>>& targets) {
    std::vector<std::string> out;
    for (const auto& t : targets) out.push_back(std::to_string(t->width()) + "x" + std::to_string(t->height()));
    return out;
}

PostProcessSettings bloomOn() {
    PostProcessSettings s = PostProcessSettings::passthrough();
    s.bloom = true;
    s.bloomIntensity = 0.5f;
    return s;
}

} // namespace

TEST(PostProcessor, BloomChainsBySceneSize) {
    struct Case {
        int64_t width, height;
        std::vector<std::string> down, up;
        /// The last levels one dispatch makes, the others a pass each; with
        /// `spread` the first of them is made by many groups and its step
        /// up is a pass.
        size_t small;
        bool spread;
        /// The switch.
        bool spreadOn = true;
    };
    const std::vector<Case> cases = {
        {1920, 1080, {"960x540", "480x270", "240x135", "120x68", "60x34", "30x17", "15x9"},
         {"960x540", "480x270", "240x135", "120x68", "60x34", "30x17"}, 4, true},
        {3840, 2160, {"1920x1080", "960x540", "480x270", "240x135", "120x68", "60x34", "30x17", "15x9"},
         {"1920x1080", "960x540", "480x270", "240x135", "120x68", "60x34", "30x17"}, 4, true},
        {1280, 720, {"640x360", "320x180", "160x90", "80x45", "40x23", "20x12"},
         {"640x360", "320x180", "160x90", "80x45", "40x23"}, 4, true},
        {1280, 720, {"640x360", "320x180", "160x90", "80x45", "40x23", "20x12"},
         {"640x360", "320x180", "160x90", "80x45", "40x23"}, 3, false, false},
        {322, 182, {"161x91", "81x46", "41x23", "21x12"}, {"161x91", "81x46", "41x23"}, 4, true},
        {8, 8, {"4x4"}, {}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.spreadOn ? "" : ", spread off"));
        ChainFixture f;
        f.chain->spreadBloomLevel = c.spreadOn;
        PostProcessor::Inputs inputs = f.frame(f.scene(c.width, c.height), bloomOn());
        ASSERT_TRUE(f.chain->bloomChain());
        const auto& chain = *f.chain->bloomChain();
        EXPECT_EQ(sizes(chain.downTextures), c.down);
        EXPECT_EQ(sizes(chain.upTextures), c.up);
        EXPECT_EQ(size_t(chain.small.levels), c.small);
        EXPECT_EQ(chain.small.spread != 0, c.spread);
        // The larger levels are drawn into targets, the small ones written
        // as storage; a spread level's step up is drawn, and the level is
        // made a share of 2,048 texels a group.
        const size_t drawn = c.down.size() - c.small;
        const size_t upDrawn = std::min(drawn + (c.spread ? 1 : 0), c.up.size());
        ASSERT_EQ(chain.down.size(), drawn);
        ASSERT_EQ(chain.up.size(), upDrawn);
        const int64_t texels = int64_t(chain.small.sizes[0][0]) * chain.small.sizes[0][1];
        EXPECT_EQ(chain.smallGroups, c.spread ? (texels + 2047) / 2048 : 1);
        for (size_t i = 0; i < drawn; ++i) EXPECT_EQ(chain.down[i]->texture(), chain.downTextures[i]);
        for (size_t i = 0; i < chain.up.size(); ++i) EXPECT_EQ(chain.up[i]->texture(), chain.upTextures[i]);
        const auto storage = [](const std::shared_ptr<GPUTexture>& t) {
            auto recorded = std::dynamic_pointer_cast<quarn::testing::RecordingTexture>(t);
            return recorded && recorded->storage;
        };
        for (size_t i = drawn; i < c.down.size(); ++i) EXPECT_TRUE(storage(chain.downTextures[i]));
        for (size_t i = upDrawn; i < c.up.size(); ++i) EXPECT_TRUE(storage(chain.upTextures[i]));
        // The result is the first up texture, or the single down one.
        EXPECT_EQ(inputs.bloom, chain.upTextures.empty() ? chain.downTextures[0] : chain.upTextures[0]);
        const auto count = [&](const std::string& line) {
            return std::count(f.device->commands.begin(), f.device->commands.end(), line);
        };
        EXPECT_EQ(count("beginPass bloom"), int64_t(drawn + chain.up.size()));
        EXPECT_EQ(count("beginComputePass bloom"), 1);
    }
}

// Steady frames make nothing; a resize remakes the chain and the depth of
// field target; a feature turned off drops its targets.
TEST(PostProcessor, TargetsPersistUntilTheSizeOrTheSettingsChange) {
    ChainFixture f;
    PostProcessSettings s = bloomOn();
    s.depthOfField = true;
    s.maxBlur = 5;
    s.autoExposure = true;
    auto image = f.scene(320, 180);
    auto depth = f.device->makeTexture(TextureDescriptor{320, 180, TextureFormat::depth32Float, false});
    f.chain->sceneDepth = PostProcessor::Depth{depth, Mat4::perspective(1, 16.0f / 9, 0.1f, 100)};
    PostProcessor::Inputs first = f.frame(image, s);
    EXPECT_TRUE(first.before && first.scene && first.bloom && first.exposure);
    auto dofTarget = f.chain->depthOfFieldTarget();
    auto bloomDown = f.chain->bloomChain()->downTextures[0];
    int64_t made = f.device->renderTargetsMade;
    for (int i = 0; i < 3; ++i) f.frame(image, s);
    EXPECT_EQ(f.device->renderTargetsMade, made + 3) << "only the test's own output targets";
    EXPECT_EQ(f.chain->depthOfFieldTarget(), dofTarget);
    EXPECT_EQ(f.chain->bloomChain()->downTextures[0], bloomDown);

    auto larger = f.scene(640, 360);
    f.depth(640, 360, 16.0f / 9);
    f.frame(larger, s);
    ASSERT_TRUE(f.chain->depthOfFieldTarget());
    EXPECT_EQ(f.chain->depthOfFieldTarget()->width(), 640);
    EXPECT_EQ(f.chain->bloomChain()->width, 640);
    EXPECT_EQ(f.chain->bloomChain()->downTextures[0]->width(), 320);

    s.bloom = false;
    s.depthOfField = false;
    PostProcessor::Inputs off = f.frame(larger, s);
    EXPECT_FALSE(f.chain->bloomChain());
    EXPECT_FALSE(f.chain->depthOfFieldTarget());
    EXPECT_FALSE(off.bloom || off.before || off.scene);
    s.bloom = true;
    s.bloomIntensity = 0;
    f.frame(larger, s);
    EXPECT_FALSE(f.chain->bloomChain()) << "no intensity is no bloom";
}

// Depth of field needs a depth of the scene's size and a blur of half a
// pixel at least; otherwise the scene effect's output goes on as the scene.
TEST(PostProcessor, DepthOfFieldSkips) {
    ChainFixture f;
    auto image = f.scene(64, 48);
    auto effected = f.scene(64, 48);
    f.chain->sceneEffect = [&](const std::shared_ptr<GPUTexture>&) { return effected; };
    PostProcessSettings s = PostProcessSettings::passthrough();
    s.depthOfField = true;
    s.maxBlur = 5;
    struct Case {
        const char* name;
        int64_t depthWidth;
        float maxBlur;
        bool runs;
    };
    for (const Case& c : std::vector<Case>{{"another size", 32, 5, false},
                                           {"under half a pixel", 64, 1, false},
                                           {"matching", 64, 5, true}}) {
        SCOPED_TRACE(c.name);
        f.depth(c.depthWidth, 48, 4.0f / 3);
        s.maxBlur = c.maxBlur;
        PostProcessor::Inputs inputs = f.frame(image, s);
        if (c.runs) {
            EXPECT_EQ(inputs.before, effected);
            EXPECT_EQ(inputs.scene, f.chain->depthOfFieldTarget()->texture());
        } else {
            EXPECT_EQ(inputs.scene, effected);
            EXPECT_FALSE(inputs.before);
        }
    }
}

// At the low tier the output draws depth of field's full-resolution blend
// itself (two passes before it, no full-resolution target, the depth, the
// reduced blur and the record bound to the output), unless another pass
// reads the blurred image, the fold is off, or the output cannot be made
// with the blend: then its own pass draws it, as at the high tier. Folded,
// it is drawn as the tiles' quads, over both programs, after a dispatch that
// finds the tiles, unless the tiles are off or the program without the
// blend cannot be made: then as one triangle.
TEST(PostProcessor, TheLowTierFoldsDepthOfFieldIntoTheOutput) {
    PostProcessSettings plain = PostProcessSettings::passthrough();
    plain.depthOfField = true;
    plain.maxBlur = 5;
    PostProcessSettings bloomed = bloomOn();
    bloomed.depthOfField = true;
    bloomed.maxBlur = 5;
    PostProcessSettings aberrated = plain;
    aberrated.chromaticAberration = 0.5f;
    struct Case {
        const char* name;
        RenderQuality quality;
        PostProcessSettings settings;
        bool foldOn, tilesOn;
        // The first frame's pipeline to fail: 1 the output's, 2 the one without the blend.
        int64_t failPipeline;
        bool folds, tiled;
        /// The blend's own pass is drawn tile by tile, its tiles found with
        /// the reduced image by a dispatch in place of the first step's pass.
        bool blendTiled = false;
        /// That dispatch finds the gather's tiles too.
        bool gatherWithFirstStep = true;
    };
    const Case cases[] = {
        {"low", RenderQuality::low, plain, true, true, 0, true, true},
        {"high", RenderQuality::high, plain, true, true, 0, false, false, true},
        {"high, gather tiles apart", RenderQuality::high, plain, true, true, 0, false, false, true, false},
        {"high, tiles off", RenderQuality::high, plain, true, false, 0, false, false},
        {"low with bloom", RenderQuality::low, bloomed, true, true, 0, false, false},
        {"low with aberration", RenderQuality::low, aberrated, true, true, 0, false, false},
        {"low, fold off", RenderQuality::low, plain, false, true, 0, false, false},
        {"low, no output variant", RenderQuality::low, plain, true, true, 1, false, false},
        {"low, tiles off", RenderQuality::low, plain, true, false, 0, true, false},
        {"low, no variant without the blend", RenderQuality::low, plain, true, true, 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainFixture f;
        f.chain->quality = c.quality;
        f.chain->foldedDepthOfField = c.foldOn;
        f.chain->tiledDepthOfField = c.tilesOn;
        f.chain->gatherTilesWithFirstStep = c.gatherWithFirstStep;
        auto image = f.scene(64, 48);
        f.depth(64, 48, 4.0f / 3);
        if (c.failPipeline > 0) {
            // The first frame's variant fails: its line, and from the next
            // frame on the blend back in its pass or over the whole frame.
            f.device->failMakePipeline = c.failPipeline;
            ::testing::internal::CaptureStdout();
            f.frame(image, c.settings);
            EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                      "PostProcessor: output variant unavailable: injected makePipeline failure\n");
        }
        f.device->commands.clear();
        PostProcessor::Inputs inputs = f.frame(image, c.settings);
        int64_t passes = std::count(f.device->commands.begin(), f.device->commands.end(), "beginPass depth of field");
        const int64_t drawnFirstStep = c.blendTiled ? 0 : 1;
        EXPECT_EQ(passes, drawnFirstStep + (c.folds ? 1 : 2));
        EXPECT_EQ(!f.chain->depthOfFieldTarget(), c.folds);
        EXPECT_EQ(inputs.before, image);
        EXPECT_EQ(bool(inputs.gathered), c.folds);
        if (c.folds) {
            EXPECT_FALSE(inputs.scene) << "the output reads the sharp scene";
            EXPECT_EQ(inputs.gathered, f.chain->depthOfFieldGathered()->texture());
        } else if (f.chain->depthOfFieldTarget()) {
            EXPECT_EQ(inputs.scene, f.chain->depthOfFieldTarget()->texture());
        }
        // The high tier's gather takes its tiles from the first step's
        // dispatch, or where there is none from a dispatch of its own.
        const bool gatherTiled = c.quality == RenderQuality::high;
        const bool gatherApart = gatherTiled && !(c.blendTiled && c.gatherWithFirstStep);
        EXPECT_EQ(std::count(f.device->commands.begin(), f.device->commands.end(), "beginComputePass depth of field"),
                  (c.tiled || c.blendTiled ? 1 : 0) + (gatherApart ? 1 : 0));
        std::vector<std::string> bound, draws, blendDraws, gatherDraws;
        bool inOutput = false, inBlend = false, inGather = false;
        int64_t depthOfFieldPasses = 0;
        for (const auto& line : f.device->commands) {
            if (line == "beginPass output") inOutput = true;
            else if (line == "beginPass depth of field") {
                inBlend = ++depthOfFieldPasses == drawnFirstStep + 2;
                inGather = depthOfFieldPasses == drawnFirstStep + 1;
            } else if (line == "endPass") inOutput = inBlend = inGather = false;
            else if (inBlend && line.rfind("draw", 0) == 0)
                blendDraws.push_back(line);
            else if (inGather && line.rfind("draw", 0) == 0)
                gatherDraws.push_back(line);
            else if (inOutput && (line.rfind("setTexture 6", 0) == 0 || line.rfind("setTexture 7", 0) == 0 ||
                                  line.rfind("setUniformData", 0) == 0))
                bound.push_back(line);
            else if (inOutput && line.rfind("draw", 0) == 0)
                draws.push_back(line);
        }
        // 64x48: 2x2 tiles, one quad of six vertices.
        const std::vector<std::string> tiledDraws = {"draw 6 1 3", "draw 6 1 9"};
        EXPECT_EQ(draws, c.tiled ? tiledDraws : std::vector<std::string>{"draw 3 1 0"});
        // The blend's pass numbers its quads from vertex 0.
        const std::vector<std::string> tiledBlend = {"draw 6 1 0", "draw 6 1 6"};
        // The reduced image's one tile: the spiral's quad, then every tap's, then no tap's.
        const std::vector<std::string> tiledGather = {"draw 6 1 0", "draw 6 1 6", "draw 6 1 12"};
        EXPECT_EQ(gatherDraws, gatherTiled ? tiledGather : std::vector<std::string>{"draw 3 1 0"});
        EXPECT_EQ(blendDraws, c.folds ? std::vector<std::string>{}
                              : c.blendTiled ? tiledBlend
                                             : std::vector<std::string>{"draw 3 1 0"});
        const std::vector<std::string> expected = {"setTexture 6 fragment", "setTexture 7 fragment",
                                                   "setUniformData 48 2 fragment"};
        EXPECT_EQ(bound, c.folds ? expected : std::vector<std::string>{});
    }
}

// The first adaptation after creation or a reset jumps (rate 1); later ones
// fade; the two history targets take turns.
TEST(PostProcessor, ExposureHistoryAlternates) {
    ChainFixture f;
    PostProcessSettings s = PostProcessSettings::passthrough();
    s.autoExposure = true;
    s.adaptationSpeed = 2;
    auto image = f.scene(32, 32);
    std::vector<int> current;
    std::vector<std::shared_ptr<GPUTexture>> outputs;
    for (int i = 0; i < 3; ++i) {
        bool wasValid = f.chain->exposureValid();
        EXPECT_EQ(wasValid, i > 0);
        outputs.push_back(f.frame(image, s).exposure);
        current.push_back(f.chain->exposureCurrent());
    }
    EXPECT_EQ(current, (std::vector<int>{1, 0, 1}));
    EXPECT_NE(outputs[0], outputs[1]);
    EXPECT_EQ(outputs[0], outputs[2]);
    EXPECT_EQ(outputs[0], f.chain->exposureTargets()->historyTextures[1]);
    f.chain->resetExposure();
    EXPECT_FALSE(f.chain->exposureValid());
    s.autoExposure = false;
    f.frame(image, s);
    EXPECT_FALSE(f.chain->exposureValid()) << "a frame without auto exposure starts the next one afresh";
    EXPECT_TRUE(f.chain->exposureTargets()) << "made once, kept";
    // The rates the adapt pass gets: 1 on a fresh start, the fade otherwise.
    EXPECT_EQ(PostProcessor::exposureAdaptConstants(s, 1).rate, 1);
    EXPECT_FLOAT_EQ(PostProcessMath::adaptationRate(0.5f, 2), 1 - std::exp(-1.0f));
}

// Slot 1 the scene (or the chain's output), 2 to 5 bloom, exposure, table
// and the image before depth of field, each `black` when missing; the
// exposure, the same for every pixel, to the vertex stage.
TEST(PostProcessor, OutputBindsItsSlotsWithBlackFallbacks) {
    ChainFixture f;
    auto image = f.scene(16, 16);
    f.device->commands.clear();
    f.frame(image, PostProcessSettings::passthrough());
    std::vector<std::string> output;
    bool inOutput = false;
    for (const auto& line : f.device->commands) {
        if (line == "beginPass output") inOutput = true;
        else if (line == "endPass") inOutput = false;
        else if (inOutput) output.push_back(line);
    }
    EXPECT_EQ(output, (std::vector<std::string>{"setPipeline", "setTexture 1 fragment", "setTexture 2 fragment",
                                                "setTexture 3 vertex", "setTexture 4 fragment",
                                                "setTexture 5 fragment", "setSampler 1 fragment", "setSampler 2 fragment",
                                                "setPushConstants 128", "draw 3 1 0"}));
    EXPECT_EQ(f.chain->black()->width(), 1);
    EXPECT_EQ(f.chain->black()->format(), TextureFormat::rgba16Float);
}

// The output draws with a pipeline made for the steps its record runs and
// its tone curve, once per set; a variant that cannot be made leaves the
// full program, after one line.
TEST(PostProcessor, TheOutputPipelineIsMadeForTheStepsItsRecordRuns) {
    auto constantsOf = [](const RecordingRenderDevice& device) {
        auto pipeline = std::dynamic_pointer_cast<quarn::testing::RecordingPipeline>(device.lastPipeline);
        return pipeline ? pipeline->descriptor.fragmentConstants : std::vector<uint32_t>{99};
    };
    PostProcessSettings graded = PostProcessSettings::passthrough();
    graded.tonemapper = PostProcessSettings::Tonemapper::neutral;
    graded.contrast = 1.05f;
    graded.vignette = 0.2f;
    PostProcessSettings grainy = bloomOn();
    grainy.tonemapper = PostProcessSettings::Tonemapper::aces;
    grainy.filmGrain = 0.1f;
    grainy.chromaticAberration = 0.5f;
    struct Case {
        const char* name;
        PostProcessSettings settings;
        std::vector<uint32_t> constants;
    };
    const Case cases[] = {
        {"passthrough", PostProcessSettings::passthrough(), {1024, 0}},
        {"neutral, graded, vignetted", graded, {4 | 16 | 1024, 2}},
        {"aces, bloom, grain, aberration", grainy, {1 | 32 | 64 | 1024, 3}},
    };
    ChainFixture f;
    auto image = f.scene(32, 32);
    for (const Case& c : cases) {
        f.frame(image, c.settings);
        EXPECT_EQ(constantsOf(*f.device), c.constants) << c.name;
        std::shared_ptr<RenderPipeline> first = f.device->lastPipeline;
        f.frame(image, c.settings);
        EXPECT_EQ(f.device->lastPipeline, first) << c.name << ": made again";
    }
    f.chain->splitPreview = 0.5f;
    f.frame(image, graded);
    EXPECT_EQ(constantsOf(*f.device), (std::vector<uint32_t>{4 | 16 | 128 | 1024, 2}));
    f.chain->specialisedOutput = false;
    f.frame(image, graded);
    EXPECT_EQ(constantsOf(*f.device), std::vector<uint32_t>{}) << "the full program";

    ChainFixture failing;
    failing.device->failMakePipeline = 1;
    ::testing::internal::CaptureStdout();
    failing.frame(image, graded);
    failing.frame(image, graded);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "PostProcessor: output variant unavailable: injected makePipeline failure\n");
    EXPECT_EQ(constantsOf(*failing.device), std::vector<uint32_t>{});
}

// The grain clock moves 1/60 per output draw, whatever the frame rate.
TEST(PostProcessor, GrainTimeStepsPerDraw) {
    ChainFixture f;
    auto image = f.scene(8, 8);
    for (int i = 0; i < 144; ++i) f.frame(image, PostProcessSettings::passthrough(), 1.0f / 144);
    EXPECT_NEAR(f.chain->grainTime(), 144.0f / 60.0f, 1e-4f);
}

TEST(PostProcessor, RecordBytes) {
    PostProcessSettings s = PostProcessSettings::passthrough();
    s.maxBlur = 10;
    s.focusDistance = 5;
    s.focusRange = 1;
    Mat4 projection = Mat4::perspective(1, 2, 0.5f, 50);
    auto dof = PostProcessor::depthOfFieldConstants(s, projection, 200, 100);
    ASSERT_TRUE(dof);
    Mat4 inverse = projection.inverse();
    PostProcessMath::DepthOfFieldLens lens = PostProcessMath::depthOfFieldLens(s);
    EXPECT_EQ(bytes(*dof), packed(inverse.c2.z, inverse.c3.z, inverse.c2.w, inverse.c3.w, lens.focus, lens.halfRange,
                                  lens.scale * 100.0f, 10.0f, int32_t(199), int32_t(99),
                                  PostProcessMath::depthOfFieldStep(10), 0.0f));
    EXPECT_EQ(bytes(PostProcessor::bloomDownConstants(1920, 1080, true)),
              packed(int32_t(1919), int32_t(1079), 1.0f, 65000.0f));
    EXPECT_EQ(bytes(PostProcessor::bloomDownConstants(960, 540, false)),
              packed(int32_t(959), int32_t(539), 0.0f, 65000.0f));
    EXPECT_EQ(bytes(PostProcessor::bloomUpConstants(15, 9)), packed(int32_t(14), int32_t(8)));
    EXPECT_EQ(bytes(PostProcessor::exposureReduceConstants(640, 360)),
              packed(int32_t(640), int32_t(360), int32_t(16), int32_t(16)));
    s.autoExposureMin = 3;
    s.autoExposureMax = 1;
    EXPECT_EQ(bytes(PostProcessor::exposureAdaptConstants(s, 0.25f)),
              packed(int32_t(16), int32_t(16), 0.25f, -2.473931f, 1.0f, 1.0f));

    PostProcessSettings t = PostProcessSettings::passthrough();
    t.tonemapper = PostProcessSettings::Tonemapper::aces;
    t.exposure = 1;
    t.bloomIntensity = 2;
    t.gamma = {2, 0.001f, 1};
    t.saturation = -1;
    t.contrast = 1.2f;
    t.vignette = 3;
    t.vignetteSoftness = 0;
    t.chromaticAberration = -1;
    t.filmGrain = 0.3f;
    t.lutIntensity = 0.5f;
    TonemapConstants c =
        PostProcessor::tonemapConstants(t, PostProcessMath::MipSize{960, 540}, true, 16, 0.5f, 2);
    std::vector<uint8_t> expected = packed(2.0f, 1.0f, int32_t(3), 1.0f, int32_t(959), int32_t(539));
    expected.resize(32, 0);
    std::vector<uint8_t> rest = packed(0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 100.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f,
                                       1.2f, 1.0f, 0.01f, 0.0f, 0.3f, 0.5f, 1.0f, 0.5f, 16.0f, 0.0f, 0.0f);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(bytes(c), expected);

    // The grading flag: 0 for the neutral grade, 1 when any part moves.
    auto flag = [](const PostProcessSettings& g) {
        return PostProcessor::tonemapConstants(g, std::nullopt, false, 0, 0, 0).lift[3];
    };
    EXPECT_EQ(flag(PostProcessSettings::passthrough()), 0);
    for (int part = 0; part < 5; ++part) {
        PostProcessSettings g = PostProcessSettings::passthrough();
        if (part == 0) g.lift = {0.1f, 0, 0};
        if (part == 1) g.gamma = {1, 1.1f, 1};
        if (part == 2) g.gain = {1, 1, 0.9f};
        if (part == 3) g.saturation = 0.5f;
        if (part == 4) g.contrast = 1.1f;
        EXPECT_EQ(flag(g), 1) << part;
    }
    // Without bloom or exposure inputs their lanes are off.
    TonemapConstants bare = PostProcessor::tonemapConstants(t, std::nullopt, false, 0, 0, 0);
    EXPECT_EQ(bare.bloomIntensity, 0);
    EXPECT_EQ(bare.bloomMax, (std::array<int32_t, 2>{0, 0}));
    EXPECT_EQ(bare.autoExposure, 0);
}

// NaN and infinite settings reach the GPU only clamped: no lane of any
// record is non-finite.
TEST(PostProcessor, NonFiniteSettingsAreClamped) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (float bad : {nan, inf, -inf}) {
        PostProcessSettings s = PostProcessSettings::passthrough();
        s.exposure = bad;
        s.bloomIntensity = bad;
        s.lift = {bad, bad, bad};
        s.gamma = {bad, bad, bad};
        s.gain = {bad, bad, bad};
        s.saturation = s.contrast = s.vignette = s.vignetteSoftness = bad;
        s.chromaticAberration = s.filmGrain = s.lutIntensity = bad;
        s.autoExposureMin = s.autoExposureMax = bad;
        s.maxBlur = 5;
        s.focusDistance = s.focusRange = s.aperture = s.focalLength = bad;
        TonemapConstants t = PostProcessor::tonemapConstants(s, PostProcessMath::MipSize{4, 4}, true, 8, 0, bad);
        ExposureAdaptConstants a = PostProcessor::exposureAdaptConstants(s, 1);
        auto dof = PostProcessor::depthOfFieldConstants(s, Mat4::perspective(1, 1, 0.1f, 10), 100, 100);
        std::vector<float> lanes = {t.exposure, t.bloomIntensity, t.autoExposure, a.rate, a.minEV, a.maxEV};
        for (const auto* v : {&t.lift, &t.gamma, &t.gain, &t.look, &t.fx, &t.lut}) lanes.insert(lanes.end(), v->begin(), v->end());
        if (dof) {
            lanes.insert(lanes.end(), dof->lens.begin(), dof->lens.end());
            lanes.push_back(dof->step);
        }
        for (size_t i = 0; i < lanes.size(); ++i) EXPECT_TRUE(std::isfinite(lanes[i])) << "lane " << i << " of " << bad;
    }
}

// The high tier's gather builds its step into its tiles' program only at
// the least step: a lens whose radius changes past it makes no program a
// frame (a failing one would print its line), while at the least step a
// change in the count of taps makes one.
TEST(PostProcessor, AChangingWideLensMakesNoGatherProgramAFrame) {
    struct Case {
        const char* name;
        float first, second;
        bool makes;
    };
    for (const Case& c : {Case{"wide step", 6, 7, false}, Case{"least step", 3, 3.5f, true}}) {
        SCOPED_TRACE(c.name);
        ChainFixture f;
        f.chain->quality = RenderQuality::high;
        PostProcessSettings s = PostProcessSettings::passthrough();
        s.depthOfField = true;
        s.maxBlur = c.first;
        auto image = f.scene(640, 400);
        f.depth(640, 400, 1.6f);
        f.frame(image, s);
        s.maxBlur = c.second;
        f.device->failMakePipeline = 1;
        ::testing::internal::CaptureStdout();
        f.frame(image, s);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  c.makes ? "PostProcessor: depth of field gather tiles unavailable: injected makePipeline failure\n" : "");
        f.device->failMakePipeline = 0;
    }
}

// Automatic exposure is metered by a group of a dispatch the chain runs
// anyway once the image it meters is made: bloom's small levels' (a second
// group) or the low tier's folded depth-of-field tiles' (a first group, the
// tiles' after it); elsewhere, or with the sharing off, by a dispatch of its
// own. Either way it binds the image the output exposes and the history it
// adapts from, and the history turns once a frame.
TEST(PostProcessor, AutomaticExposureTakesAGroupOfADispatchTheChainRuns) {
    PostProcessSettings bloomed = bloomOn();
    bloomed.autoExposure = true;
    bloomed.depthOfField = true;
    bloomed.maxBlur = 5;
    PostProcessSettings blurred = PostProcessSettings::passthrough();
    blurred.autoExposure = true;
    blurred.depthOfField = true;
    blurred.maxBlur = 5;
    PostProcessSettings plain = PostProcessSettings::passthrough();
    plain.autoExposure = true;
    struct Case {
        const char* name;
        RenderQuality quality;
        PostProcessSettings settings;
        bool shared;
        /// The pass that meters it, its dispatch and the adapted
        /// exposure's storage slot; no host: a dispatch of its own.
        const char* host;
        const char* dispatch;
        const char* adapted;
    };
    // 64x48: bloom's levels are all small ones; 2x2 tiles, one group.
    const Case cases[] = {
        {"bloom's small levels", RenderQuality::high, bloomed, true, "bloom", "dispatch 2x1x1", "setStorageTexture 7"},
        {"the folded tiles", RenderQuality::low, blurred, true, "depth of field", "dispatch 2x1x1",
         "setStorageTexture 1"},
        {"no dispatch to share", RenderQuality::high, plain, true, "", "", ""},
        {"blurred at high", RenderQuality::high, blurred, true, "", "", ""},
        {"sharing off", RenderQuality::high, bloomed, false, "", "", ""},
        {"sharing off, low", RenderQuality::low, blurred, false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainFixture f;
        f.chain->quality = c.quality;
        f.chain->sharedExposureDispatch = c.shared;
        auto image = f.scene(64, 48);
        f.depth(64, 48, 4.0f / 3);
        for (int frame = 0; frame < 2; ++frame) {
            f.device->commands.clear();
            const int before = f.chain->exposureCurrent();
            PostProcessor::Inputs inputs = f.frame(image, c.settings);
            ASSERT_TRUE(f.chain->exposureTargets());
            const auto& history = f.chain->exposureTargets()->historyTextures;
            EXPECT_EQ(f.chain->exposureCurrent(), 1 - before);
            EXPECT_EQ(inputs.exposure, history[size_t(f.chain->exposureCurrent())]);
            const auto& lines = f.device->commands;
            const bool own = c.host[0] == 0;
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "beginComputePass exposure"), own ? 1 : 0);
            if (own) continue;
            // The host's pass: the exposure's slots and one group more.
            auto at = std::find(lines.begin(), lines.end(), std::string("beginComputePass ") + c.host);
            ASSERT_NE(at, lines.end());
            const std::vector<std::string> pass(at, std::find(at, lines.end(), "endPass"));
            for (const char* line : {c.dispatch, "setTexture 3", "setTexture 4", c.adapted})
                EXPECT_EQ(std::count(pass.begin(), pass.end(), line), 1) << line << ::testing::PrintToString(pass);
        }
    }
}

// Each target failure prints its line and the frame goes on without it; a
// missing shader makes creation throw.
TEST(PostProcessor, FailuresPrintAndTheFrameGoesOn) {
    enum class Feature { depthOfField, gatherTiles, tiles, bloom, exposure };
    enum class Fails { renderTarget, texture, pipeline };
    struct Case {
        const char* name;
        int64_t failAt;
        const char* line;
        Feature feature;
        Fails fails = Fails::renderTarget;
    };
    // Render targets are made in the order depth of field (full, gathered);
    // the blend's tiles, the half-resolution image its first step stores
    // with them, the gather's tiles, bloom's small levels' storage textures
    // (here all of its levels) and then the exposure's are the frame's only
    // textures. The gather's program for its tiles is the frame's first
    // pipeline (its largest radius, under one texel, takes no tap: every
    // tap's program is no tap's).
    for (const Case& c : std::vector<Case>{
             {"depth of field", 1, "PostProcessor: depth of field unavailable: ", Feature::depthOfField},
             {"depth of field gathered", 2, "PostProcessor: depth of field unavailable: ", Feature::depthOfField},
             {"depth of field at half", 2, "PostProcessor: depth of field unavailable: ", Feature::depthOfField,
              Fails::texture},
             {"gather tiles", 3, "PostProcessor: depth of field gather tiles unavailable: ", Feature::gatherTiles,
              Fails::texture},
             {"gather tiles' program", 1, "PostProcessor: depth of field gather tiles unavailable: ",
              Feature::gatherTiles, Fails::pipeline},
             {"depth of field tiles", 1, "PostProcessor: depth of field tiles unavailable: ", Feature::tiles, Fails::texture},
             {"bloom", 4, "PostProcessor: bloom unavailable: ", Feature::bloom, Fails::texture},
             {"exposure", 5, "PostProcessor: auto exposure unavailable: ", Feature::exposure, Fails::texture}}) {
        SCOPED_TRACE(c.name);
        ChainFixture f;
        PostProcessSettings s = bloomOn();
        s.depthOfField = true;
        s.maxBlur = 5;
        s.autoExposure = true;
        auto image = f.scene(16, 16);
        f.depth(16, 16, 1);
        (c.fails == Fails::texture    ? f.device->failMakeTexture
         : c.fails == Fails::pipeline ? f.device->failMakePipeline
                                      : f.device->failMakeRenderTarget) = c.failAt;
        ::testing::internal::CaptureStdout();
        PostProcessor::Inputs inputs = f.frame(image, s);
        std::string text = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(text, std::string(c.line) + (c.fails == Fails::texture    ? "injected makeTexture failure\n"
                                               : c.fails == Fails::pipeline ? "injected makePipeline failure\n"
                                                                            : "injected makeRenderTarget failure\n"));
        EXPECT_EQ(f.device->commands.back(), "endFrame");
        switch (c.feature) {
        case Feature::depthOfField:
            EXPECT_FALSE(inputs.before);
            EXPECT_FALSE(f.chain->depthOfFieldTarget() || f.chain->depthOfFieldHalf() || f.chain->depthOfFieldGathered());
            break;
        case Feature::gatherTiles: {
            // The gather covers the reduced image in one draw, and keeps to
            // it in the next frame without a second line.
            const int64_t third = std::count(f.device->commands.begin(), f.device->commands.end(), "draw 6 1 12");
            EXPECT_EQ(third, 0);
            EXPECT_TRUE(f.chain->depthOfFieldTarget());
            EXPECT_TRUE(inputs.bloom && inputs.exposure);
            f.device->commands.clear();
            ::testing::internal::CaptureStdout();
            f.frame(image, s);
            EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
            EXPECT_EQ(std::count(f.device->commands.begin(), f.device->commands.end(), "draw 6 1 12"), 0);
            break;
        }
        case Feature::tiles:
            // The blend covers the whole frame in one draw; the gather's
            // tiles draw their first quads from vertex 0 alone.
            EXPECT_TRUE(f.chain->depthOfFieldTarget());
            EXPECT_EQ(std::count(f.device->commands.begin(), f.device->commands.end(), "draw 6 1 0"), 1);
            EXPECT_TRUE(inputs.bloom && inputs.exposure);
            break;
        case Feature::bloom:
            EXPECT_FALSE(inputs.bloom || f.chain->bloomChain());
            EXPECT_TRUE(inputs.exposure);
            break;
        case Feature::exposure:
            EXPECT_TRUE(inputs.bloom);
            EXPECT_FALSE(inputs.exposure);
            break;
        }
    }
    auto device = std::make_shared<RecordingRenderDevice>();
    device->failPipelinesOf("tonemap");
    EXPECT_THROW(PostProcessor::make(device), GraphicsError);
}

// Scenes whose sizes do not fit 32 bits run no pass and write no record.
TEST(PostProcessor, RefusesScenesBeyond32Bits) {
    ChainFixture f;
    auto huge = std::make_shared<quarn::testing::RecordingTexture>();
    huge->w = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    huge->h = 4;
    huge->f = TextureFormat::rgba16Float;
    f.device->beginFrame({4, 4});
    f.device->commands.clear();
    PostProcessor::Inputs inputs = f.chain->render(huge, bloomOn(), 0.1f);
    auto target = f.device->makeRenderTarget(RenderTargetDescriptor::color(4, 4, TextureFormat::rgba8Srgb));
    auto pass = f.device->beginPass(target, {0, 0, 0, 0}, 1, "output");
    f.chain->drawOutput(*pass, huge, bloomOn(), inputs);
    f.device->endPass();
    f.device->endFrame();
    EXPECT_EQ(f.device->commands, (std::vector<std::string>{"beginPass output", "endPass", "endFrame"}));
}

// Tables resolve by reference or by path with or without "Assets/"; the one
// cache entry holds the last name and revision, failures included; a table
// that is missing, no texture or no strip binds nothing.
TEST(PostProcessor, LookupTableCache) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    auto db = std::make_shared<AssetDatabase>(project);
    test::writeText(project.root / "Assets/Grading/warm.cube", "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    test::writeText(project.root / "Assets/Grading/look.postfx", "{}");
    db->refresh();
    ChainFixture f;
    EXPECT_EQ(f.chain->lutTexture("Grading/warm.cube"), nullptr) << "no database yet";
    f.chain->assets = db;
    std::shared_ptr<GPUTexture> warm = f.chain->lutTexture(" Assets/Grading/warm.cube ");
    ASSERT_TRUE(warm);
    // The output pass's strip: the table resampled at 33 nodes a side.
    EXPECT_EQ(warm->width(), 33 * 33);
    EXPECT_EQ(warm->height(), 33);
    EXPECT_EQ(f.chain->lutCache()->key, "Assets/Grading/warm.cube");
    EXPECT_EQ(f.chain->lutTexture("Assets/Grading/warm.cube"), warm) << "cached";
    AssetID id = db->idForPath("Grading/warm.cube").value();
    EXPECT_EQ(f.chain->lutTexture(AssetReference(id).description()), f.chain->lutCache()->texture);
    EXPECT_NE(f.chain->lutTexture("Grading/warm.cube"), nullptr) << "the same table by its bare path";
    EXPECT_EQ(f.chain->lutTexture("Grading/missing.cube"), nullptr);
    EXPECT_EQ(f.chain->lutCache()->key, "Grading/warm.cube") << "a missing name leaves the cache";
    EXPECT_EQ(f.chain->lutTexture("Grading/look.postfx"), nullptr);
    ASSERT_TRUE(f.chain->lutCache());
    EXPECT_EQ(f.chain->lutCache()->key, "Grading/look.postfx");
    EXPECT_EQ(f.chain->lutCache()->texture, nullptr) << "a failure is cached too";

    // The output pass asks only with a name and an intensity above 0.
    f.chain->lutTexture("Grading/warm.cube");
    auto image = f.scene(8, 8);
    PostProcessSettings s = PostProcessSettings::passthrough();
    s.lut = "Grading/look.postfx";
    s.lutIntensity = 0;
    f.frame(image, s);
    EXPECT_EQ(f.chain->lutCache()->key, "Grading/warm.cube");
    s.lutIntensity = 1;
    f.frame(image, s);
    EXPECT_EQ(f.chain->lutCache()->key, "Grading/look.postfx");
}

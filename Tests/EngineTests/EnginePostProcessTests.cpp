// The engine's frame through the post-processing chain on the recording
// device: the HDR scene exactly while a look is set, the chain and its
// "tonemap" output pass after the main pass, and a run without the chain
// when it cannot be made.
#include "Engine/Engine.h"
#include "EngineAssets/PostProcessing/PostProcessMath.h"
#include "EngineAssets/PostProcessing/PostProcessing.h"
#include "EngineTests/EngineTestSupport.h"
#include "EngineTests/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quarn;
using quarn::test::CapturedStream;
using quarn::test::LogCapture;
using quarn::test::ScriptedGame;
using quarn::test::TestPlatform;

namespace {

struct PostRun {
    TestPlatform platform;
    std::shared_ptr<Engine> engine;
    LogCapture log;

    explicit PostRun(bool failChain = false) {
        if (failChain) platform.device->failPipelinesOf("tonemap");
        engine = platform.make();
        engine->start(std::make_shared<ScriptedGame>());
    }
    ~PostRun() {
        CapturedStream quiet(stderr);
        engine->finish();
    }
    /// The commands of one frame.
    std::vector<std::string> tick() {
        platform.device->commands.clear();
        engine->tick();
        return platform.device->commands;
    }
};

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST(EnginePostProcess, FramesRunThroughTheChainWhileALookIsSet) {
    PostRun r;
    ASSERT_TRUE(r.engine->postProcessor());
    const std::array<float, 4> clear{0.3f, 0.2f, 0.1f, 1};
    r.engine->setClearColor(clear);
    std::vector<std::string> plain = r.tick();
    EXPECT_FALSE(has(plain, "beginSceneOutputPass tonemap"));
    EXPECT_FALSE(r.platform.device->hdrScene());
    EXPECT_EQ(r.platform.device->lastScreenClear, PostProcessMath::snappedToSRGB8(clear));

    r.engine->setPostProcess(PostProcessSettings::passthrough());
    std::vector<std::string> post = r.tick();
    EXPECT_TRUE(r.platform.device->hdrScene());
    // The float scene keeps the clear as asked.
    EXPECT_EQ(r.platform.device->lastScreenClear, clear);
    auto at = [&](const std::string& prefix) {
        return std::find_if(post.begin(), post.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }) -
               post.begin();
    };
    ASSERT_TRUE(has(post, "beginSceneOutputPass tonemap")) << ::testing::PrintToString(post);
    EXPECT_LT(at("beginScreenPass "), at("beginSceneOutputPass tonemap"));
    EXPECT_LT(at("beginSceneOutputPass tonemap"), at("beginWindowPass "));
    EXPECT_LT(at("beginWindowPass "), std::ptrdiff_t(post.size()));
    EXPECT_EQ(post[size_t(at("beginSceneOutputPass tonemap") + 1)], "setPipeline");

    // Bloom runs at high quality and is switched off at low.
    PostProcessSettings bloom = PostProcessSettings::passthrough();
    bloom.bloom = true;
    bloom.bloomIntensity = 0.3f;
    r.engine->setPostProcess(bloom);
    // A small frame's levels are all made by the one dispatch.
    const auto bloomed = [](const std::vector<std::string>& lines) {
        return has(lines, "beginPass bloom") || has(lines, "beginComputePass bloom");
    };
    EXPECT_TRUE(bloomed(r.tick()));
    r.engine->setQuality(RenderQuality::low);
    EXPECT_FALSE(bloomed(r.tick()));
    EXPECT_EQ(r.engine->postProcess()->bloom, true) << "only the frame's copy loses it";

    r.engine->setPostProcess(std::nullopt);
    r.tick();
    EXPECT_FALSE(r.platform.device->hdrScene());
}

// Automatic exposure starts afresh when it is turned on and when temporal
// history is reset; other changes keep the adapted value.
TEST(EnginePostProcess, ExposureResets) {
    PostRun r;
    std::shared_ptr<PostProcessor> chain = r.engine->postProcessor();
    ASSERT_TRUE(chain);
    PostProcessSettings automatic = PostProcessSettings::passthrough();
    automatic.autoExposure = true;
    r.engine->setPostProcess(automatic);
    r.tick();
    EXPECT_TRUE(chain->exposureValid());
    automatic.exposure = 1;
    r.engine->setPostProcess(automatic);
    EXPECT_TRUE(chain->exposureValid()) << "still on: no reset";
    r.engine->resetTemporalHistory();
    EXPECT_FALSE(chain->exposureValid());
    r.tick();
    EXPECT_TRUE(chain->exposureValid());
    PostProcessSettings manual = automatic;
    manual.autoExposure = false;
    r.engine->setPostProcess(manual);
    r.engine->setPostProcess(automatic);
    EXPECT_FALSE(chain->exposureValid()) << "off then on again";
}

TEST(EnginePostProcess, WithoutAChainFramesDrawAsBefore) {
    PostRun r(true);
    EXPECT_FALSE(r.engine->postProcessor());
    EXPECT_EQ(r.log.entries("warning: Post-processing unavailable: "),
              std::vector<std::string>{"warning: Post-processing unavailable: injected makePipeline failure for 'tonemap'"});
    r.engine->setPostProcess(PostProcessSettings::passthrough());
    std::vector<std::string> frame = r.tick();
    EXPECT_FALSE(r.platform.device->hdrScene());
    EXPECT_FALSE(has(frame, "beginSceneOutputPass tonemap"));
    EXPECT_TRUE(has(frame, "endFrame"));
}

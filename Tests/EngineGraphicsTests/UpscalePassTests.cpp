#include "EngineGraphics/UpscalePass.h"

#include "EngineGraphics/GraphicsError.h"
#include "Support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace quarn;
using namespace quarn::testing;

namespace {

class FailingDevice final : public RecordingRenderDevice {
public:
    using RenderDevice::makeComputePipeline;
    bool pipelinesFail = false;
    std::shared_ptr<ComputePipeline> makeComputePipeline(const ComputePipelineDescriptor& d) override {
        if (pipelinesFail) throw GraphicsError("Compute pipeline refused");
        return RecordingRenderDevice::makeComputePipeline(d);
    }
};

// Draws nothing: writes what each pass would bind, by texture name.
class FakeBackend final : public UpscaleBackend {
public:
    FailingDevice recording;
    std::vector<std::string> log;
    std::map<const GPUTexture*, std::string> names;
    std::vector<TaauConstants> taau;
    int64_t outputsMade = 0;
    int64_t outputsAllowed = 1000;
    bool drawsSucceed = true;

    RenderDevice& device() override { return recording; }
    std::shared_ptr<GPUTexture> makeUpscaleOutput(UpscalerStage stage, PixelSize size) override {
        if (outputsMade >= outputsAllowed) return nullptr;
        auto t = recording.makeTexture(TextureDescriptor{
            size.width, size.height, stage == UpscalerStage::taau ? TextureFormat::rgba16Float : TextureFormat::rgba8Unorm,
            false});
        names[t.get()] = "out" + std::to_string(outputsMade++);
        return t;
    }
    bool drawEasu(const std::shared_ptr<GPUTexture>& input, const std::shared_ptr<GPUTexture>& output,
                  const EasuConstants&) override {
        log.push_back("easu " + name(input) + " -> " + name(output));
        return drawsSucceed;
    }
    bool drawTaau(const UpscaleScene& scene, const std::shared_ptr<GPUTexture>& previous,
                  const std::shared_ptr<GPUTexture>& output, const TaauConstants& constants) override {
        log.push_back("taau " + name(scene.resolvedUnorm) + " " + name(scene.depth) + " " + name(scene.motion) + " " +
                      name(previous) + " -> " + name(output));
        taau.push_back(constants);
        return drawsSucceed;
    }
    std::string name(const std::shared_ptr<GPUTexture>& t) const {
        auto it = names.find(t.get());
        return it == names.end() ? "?" : it->second;
    }
    UpscaleScene scene(int64_t w, int64_t h, bool motion = true) {
        UpscaleScene s;
        auto make = [&](const char* n, TextureFormat f) {
            auto t = recording.makeTexture(TextureDescriptor{w, h, f, false});
            names[t.get()] = n;
            return t;
        };
        s.resolved = make("resolved", TextureFormat::rgba8Srgb);
        s.resolvedUnorm = make("unorm", TextureFormat::rgba8Unorm);
        s.depth = make("depth", TextureFormat::depth32Float);
        if (motion) s.motion = make("motion", TextureFormat::rg16Float);
        return s;
    }
};

struct LoggingScaler final : PlatformScaler {
    std::vector<PlatformScalerFrame>& frames;
    explicit LoggingScaler(std::vector<PlatformScalerFrame>& f) : frames(f) {}
    void encode(const PlatformScalerFrame& frame) override { frames.push_back(frame); }
};

// A platform with scalers, standing in where one exists.
struct TestScalers final : PlatformScalers {
    std::vector<PlatformScalerFrame>& frames;
    explicit TestScalers(std::vector<PlatformScalerFrame>& f) : frames(f) {}
    bool supportsSpatial() const override { return true; }
    bool supportsTemporal() const override { return true; }
    std::unique_ptr<PlatformScaler> makeSpatial(PixelSize, PixelSize) override {
        return std::make_unique<LoggingScaler>(frames);
    }
    std::unique_ptr<PlatformScaler> makeTemporal(PixelSize, PixelSize) override {
        return std::make_unique<LoggingScaler>(frames);
    }
};

} // namespace

TEST(UpscalePass, TAAUPingPongsAndResetsWithNewTargets) {
    FakeBackend backend;
    UpscalePass pass(backend);
    backend.recording.setUpscaler(Upscaler::taau());
    UpscaleScene scene = backend.scene(64, 36);
    PixelSize output{128, 72};

    EXPECT_EQ(backend.name(pass.upscale(scene, output)), "out1");
    EXPECT_EQ(backend.name(pass.upscale(scene, output)), "out0");
    TemporalInputs asked;
    asked.resetHistory = true;
    backend.recording.setTemporalInputs(asked);
    EXPECT_EQ(backend.name(pass.upscale(scene, output)), "out1");
    backend.recording.setTemporalInputs(TemporalInputs());
    // A new output size rebuilds both targets and starts over.
    EXPECT_EQ(backend.name(pass.upscale(scene, {100, 60})), "out3");

    EXPECT_EQ(backend.log, (std::vector<std::string>{"taau unorm depth motion out0 -> out1",
                                                     "taau unorm depth motion out1 -> out0",
                                                     "taau unorm depth motion out0 -> out1",
                                                     "taau unorm depth motion out2 -> out3"}));
    std::vector<float> resets;
    for (const TaauConstants& c : backend.taau) resets.push_back(c.reset);
    EXPECT_EQ(resets, (std::vector<float>{1, 0, 1, 1}));
    EXPECT_EQ(backend.taau[3].outputMax[0], 99);
    EXPECT_EQ(pass.targets()->outputs[0]->format(), TextureFormat::rgba16Float);

    // Without motion nothing is drawn and the window blits.
    EXPECT_EQ(pass.upscale(backend.scene(64, 36, false), {100, 60}), nullptr);
    EXPECT_EQ(backend.log.size(), 4u);
    EXPECT_EQ(backend.recording.upscaler(), Upscaler::taau());
}

TEST(UpscalePass, SwitchingMethodsRebuildsTargetsByStage) {
    FakeBackend backend;
    UpscalePass pass(backend);
    UpscaleScene scene = backend.scene(64, 36);
    backend.recording.setUpscaler(Upscaler::taau());
    pass.upscale(scene, {128, 72});
    backend.recording.setUpscaler(Upscaler::fsr1());
    EXPECT_EQ(backend.name(pass.upscale(scene, {128, 72})), "out2");
    EXPECT_EQ(pass.targets()->stage, UpscalerStage::easu);
    EXPECT_EQ(pass.targets()->outputs.size(), 1u);
    EXPECT_EQ(pass.targets()->outputs[0]->format(), TextureFormat::rgba8Unorm);
    EXPECT_EQ(backend.name(pass.upscale(scene, {128, 72})), "out2");
    EXPECT_EQ(backend.log.back(), "easu unorm -> out2");

    // The temporal upscaler drops the targets, and stays made across switches.
    backend.recording.setUpscaler(Upscaler::fsr3());
    ASSERT_TRUE(backend.recording.beginFrame(PixelSize{128, 72}));
    auto out = pass.upscale(scene, {128, 72});
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->format(), TextureFormat::rgba16Float);
    EXPECT_FALSE(pass.targets().has_value());
    const FSR3Upscaler* made = pass.fsr3();
    backend.recording.setUpscaler(Upscaler::taau());
    pass.upscale(scene, {128, 72});
    backend.recording.setUpscaler(Upscaler::fsr3());
    pass.upscale(scene, {128, 72});
    EXPECT_EQ(pass.fsr3(), made);
    EXPECT_EQ(pass.fsr3()->constants()->frameIndex, 1);
    backend.recording.endFrame();

    // A pass that cannot be recorded answers nothing, without a message.
    backend.recording.setUpscaler(Upscaler::fsr1());
    backend.drawsSucceed = false;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(pass.upscale(scene, {128, 72}), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(backend.recording.upscaler(), Upscaler::fsr1());
}

TEST(UpscalePass, MethodsThatCannotRunFallBackToBilinearOnce) {
    struct Case {
        Upscaler upscaler;
        int64_t outputsAllowed;
        bool pipelinesFail;
        int64_t maxSize;
        const char* line;
    };
    const Case cases[] = {
        {Upscaler::metalFXSpatial(), 1000, false, 16384,
         "MetalFX spatial unavailable, using bilinear: Failed to create a MetalFX spatial scaler\n"},
        {Upscaler::metalFXTemporal(), 1000, false, 16384,
         "MetalFX temporal unavailable, using bilinear: Failed to create a MetalFX temporal scaler\n"},
        {Upscaler::fsr1(), 0, false, 16384,
         "FSR 1 (sharpness 0.2) unavailable, using bilinear: Failed to create 300x200 upscale target\n"},
        {Upscaler::taau(), 1, false, 16384,
         "TAAU (sharpness 0.5) unavailable, using bilinear: Failed to create 300x200 upscale target\n"},
        {Upscaler::fsr3(), 1000, true, 16384,
         "FSR 3 (sharpness 0.4) unavailable, using bilinear: Compute pipeline refused\n"},
        {Upscaler::fsr3(), 1000, false, 256,
         "FSR 3 (sharpness 0.4) unavailable, using bilinear: Storage texture of 300x200 is outside 1...256\n"},
    };
    for (const Case& c : cases) {
        FakeBackend backend;
        backend.outputsAllowed = c.outputsAllowed;
        backend.recording.pipelinesFail = c.pipelinesFail;
        backend.recording.maxSize = c.maxSize;
        UpscalePass pass(backend);
        backend.recording.setUpscaler(c.upscaler);
        UpscaleScene scene = backend.scene(150, 100);
        ASSERT_TRUE(backend.recording.beginFrame(PixelSize{300, 200}));
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(pass.upscale(scene, {300, 200}), nullptr);
        EXPECT_EQ(pass.upscale(scene, {300, 200}), nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line) << c.upscaler.description();
        EXPECT_EQ(backend.recording.upscaler(), Upscaler::bilinear());
        EXPECT_FALSE(backend.recording.isPassOpen());
        EXPECT_TRUE(backend.log.empty());
        backend.recording.endFrame();
    }
}

TEST(UpscalePass, PlatformScalersGetTheFrameThroughTheSeam) {
    std::vector<PlatformScalerFrame> frames;
    FakeBackend backend;
    UpscalePass pass(backend, std::make_unique<TestScalers>(frames));
    UpscaleScene scene = backend.scene(80, 40);
    TemporalInputs t;
    t.jitter = vec2(0.25f, -0.5f);
    t.reversedDepth = true;
    backend.recording.setTemporalInputs(t);

    backend.recording.setUpscaler(Upscaler::metalFXTemporal());
    EXPECT_EQ(backend.name(pass.upscale(scene, {160, 80})), "out0");
    EXPECT_EQ(backend.name(pass.upscale(scene, {160, 80})), "out0");
    backend.recording.setUpscaler(Upscaler::metalFXSpatial());
    EXPECT_EQ(backend.name(pass.upscale(scene, {160, 80})), "out1");
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(frames[0].reset);
    EXPECT_FALSE(frames[1].reset);
    EXPECT_EQ(frames[0].motionVectorScale, vec2(80, 40));
    EXPECT_EQ(frames[0].jitter, t.jitter);
    EXPECT_TRUE(frames[0].reversedDepth);
    EXPECT_EQ(backend.name(frames[1].motion), "motion");
    EXPECT_EQ(frames[2].motion, nullptr);
    EXPECT_EQ(backend.name(frames[2].color), "unorm");

    // Bilinear does nothing at all.
    backend.recording.setUpscaler(Upscaler::bilinear());
    EXPECT_EQ(pass.upscale(scene, {160, 80}), nullptr);
    EXPECT_EQ(frames.size(), 3u);
    EXPECT_FALSE(PlatformScalers().supportsSpatial());
    EXPECT_EQ(PlatformScalers().makeTemporal({80, 40}, {160, 80}), nullptr);
}

TEST(DeviceUpscaleBackend, DrawsIntoItsOwnTargetsWhichGoWithTheirTextures) {
    RecordingRenderDevice device;
    DeviceUpscaleBackend backend(device);
    UpscalePass pass(backend);
    FakeBackend scenes;
    UpscaleScene scene = scenes.scene(32, 16);
    device.setUpscaler(Upscaler::taau());
    ASSERT_TRUE(device.beginFrame(PixelSize{64, 32}));
    size_t mark = device.commands.size();
    auto out = pass.upscale(scene, {64, 32});
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width(), 64);
    EXPECT_EQ(out->format(), TextureFormat::rgba16Float);
    std::vector<std::string> drawn(device.commands.begin() + long(mark), device.commands.end());
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front(), "beginPass upscale");
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "draw 3 1 0"), drawn.end());

    std::weak_ptr<GPUTexture> first = out;
    out.reset();
    pass.upscale(scene, {48, 24});
    EXPECT_TRUE(first.expired());
    device.setUpscaler(Upscaler::fsr1());
    EXPECT_EQ(pass.upscale(scene, {48, 24})->width(), 48);
    device.endFrame();
}

// Probe bakes on the recording device: which requests a bake serves, the
// checks and their warnings, the passes and constants it encodes, the
// read-back into bakes and the cache, and a renderer gone before it.
#include "EngineRendering/Probes/LightProbeBakeCache.h"
#include "EngineRendering/Probes/ProbeCapture.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineRenderingTests/RecordingSceneTest.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "EngineScene/World/Name.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

using namespace quarn;
using namespace quarn::test;

namespace {

// A bake has two halves here: run() encodes its passes, and device->waitIdle() delivers the
// read-back that fills the bakes and answers the requests. Tests that look at a bake under way
// check `offscreen` and the probe state between the two. The cache writes to a temporary folder,
// declared first among the members so that it is destroyed after the renderer and the cache.
class SceneProbeBakeTest : public RecordingSceneTest {
protected:
    SceneProbeBakeTest() {
        renderer = make();
        cache = std::make_shared<LightProbeBakeCache>(folder.path() / "Lighting");
        renderer->setProbeBakeCache(cache);
        // With automatic bakes on, a spawned probe would start a bake by itself and add its passes
        // to the counts; tests about them turn them on again.
        renderer->setBakesProbesAutomatically(false);
        buildOneCubeScene(world);
    }

    // Transforms are propagated at once, so the next bake or bakeKey lookup sees the probe where
    // it was put.
    Entity reflection(const char* name, vec3 at, vec3 size = {10, 5, 10}) {
        ReflectionProbe probe;
        probe.size = size;
        Entity e = world.spawn(Transform(at), probe, Name(name));
        world.propagateTransforms(JobSystem::shared());
        return e;
    }
    // One bounce by default, so that each usable cell costs one capture.
    Entity volume(const char* name, vec3 at, ProbeCounts counts, vec3 size = {10, 4, 10}, int64_t bounces = 1) {
        IrradianceVolume v;
        v.countX = counts[0];
        v.countY = counts[1];
        v.countZ = counts[2];
        v.size = size;
        v.bounces = bounces;
        Entity e = world.spawn(Transform(at), v, Name(name));
        world.propagateTransforms(JobSystem::shared());
        return e;
    }
    std::vector<std::string> run() { return frame(*renderer, world, host); }
    /// Bakes the world with one request and delivers the read-back.
    LightProbeBakeReport bake() {
        // The callback writes to this local, so it must run before the function returns: either in
        // run(), when there is nothing to bake, or in waitIdle().
        std::optional<LightProbeBakeReport> got;
        renderer->bakeProbes(&world, [&](const LightProbeBakeReport& r) { got = r; });
        run();
        device->waitIdle();
        EXPECT_TRUE(got);
        // An unanswered request fails the test but still gives the caller an empty report to go on
        // with.
        return got.value_or(LightProbeBakeReport{});
    }
    /// The compute passes' constants of a type's size, in order.
    template <class Constants>
    std::vector<Constants> computeConstants() const {
        std::vector<Constants> out;
        for (const auto& bytes : device->computePushConstants) {
            // Size is the only thing that tells the constants apart, so two types of equal size
            // both match the same entries.
            if (bytes.size() != sizeof(Constants)) continue;
            Constants c;
            std::memcpy(&c, bytes.data(), sizeof c);
            out.push_back(c);
        }
        return out;
    }
    ProbeState& state() { return renderer->probeState(); }

    TemporaryFolder folder;
    std::shared_ptr<SceneRenderer> renderer;
    std::shared_ptr<LightProbeBakeCache> cache;
    World world;
    TestSceneHost host{device, {64, 36}};
};

TEST_F(SceneProbeBakeTest, RequestsAreServedForTheirWorldInOrder) {
    World other;
    std::vector<std::string> heard;
    renderer->bakeProbes(&other, [&](const LightProbeBakeReport&) { heard.push_back("other"); });
    // This request and the null one below are both answered by rendering `world`: a null world
    // takes whichever world is drawn. The request for `other` stays queued, since that world is
    // never drawn.
    renderer->bakeProbes(&world, [&](const LightProbeBakeReport& r) {
        heard.push_back("first " + r.warnings.at(0));
        // Checking the sum covers four counts at once, as none of them goes below zero.
        EXPECT_EQ(r.reflectionProbes + r.irradianceVolumes + r.irradianceProbes + r.bounces, 0);
        EXPECT_EQ(r.milliseconds, 0);
    });
    renderer->bakeProbes(nullptr, [&](const LightProbeBakeReport&) { heard.push_back("second"); });
    run();
    // No probes: answered at once, nothing encoded.
    EXPECT_EQ(heard, (std::vector<std::string>{
                         "first Nothing to bake: the world has no enabled ReflectionProbe or IrradianceVolume",
                         "second"}));
    EXPECT_EQ(count(offscreen, "beginComputePass probe prefilter"), 0);
    ASSERT_EQ(state().requests.size(), 1u);
    EXPECT_EQ(state().requests[0].world, other.instanceNumber());

    // Two requests with probes share one bake and one report.
    reflection("R", {0, 3, 0});
    std::vector<LightProbeBakeReport> copies;
    renderer->bakeProbes(&world, [&](const LightProbeBakeReport& r) { copies.push_back(r); });
    renderer->bakeProbes(&world, [&](const LightProbeBakeReport& r) { copies.push_back(r); });
    run();
    EXPECT_EQ(count(offscreen, "beginComputePass probe prefilter"), 1);
    // The passes are encoded, but reports wait for the read-back; `baking` counts the one shared
    // bake, not the two requests.
    EXPECT_TRUE(copies.empty());
    EXPECT_EQ(state().baking, 1);
    device->waitIdle();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0], copies[1]);
    EXPECT_EQ(copies[0].reflectionProbes, 1);
    EXPECT_EQ(state().baking, 0);
}

TEST_F(SceneProbeBakeTest, AutomaticBakesStartOncePerNewKey) {
    renderer->setBakesProbesAutomatically(true);
    reflection("R", {0, 3, 0});
    // Every read-back comes back short, so the key stays unbaked.
    device->shortBufferReadbacks = 0;
    run();
    EXPECT_EQ(count(offscreen, "beginComputePass probe prefilter"), 1);
    run();
    EXPECT_EQ(count(offscreen, "beginComputePass probe prefilter"), 0) << "waits for the outstanding bake";
    device->waitIdle();
    EXPECT_EQ(state().baking, 0);
    EXPECT_FALSE(state().pending);
    for (int i = 0; i < 3; ++i) {
        run();
        // The key is remembered from when its bake started, not from when it succeeded. Otherwise
        // a bake that keeps failing would be encoded again every frame.
        EXPECT_EQ(count(offscreen, "beginComputePass probe prefilter"), 0) << "an unbaked key is not retried";
    }
    // R never got its bake, so the new key takes both probes along, hence two passes and not one.
    reflection("S", {2, 3, 0});
    run();
    // Both probes: one prefilter pass each.
    EXPECT_EQ(count(offscreen, "beginComputePass probe prefilter"), 2) << "a new probe bakes by itself";
    device->waitIdle();
    renderer->discardProbeBakes();
    run();
    EXPECT_EQ(count(offscreen, "beginComputePass probe prefilter"), 2) << "discarding forgets the automatic bakes";
    device->waitIdle();
}

TEST_F(SceneProbeBakeTest, ChecksWarnInOrderAndFillTheReport) {
    // Each probe trips a different check. R has a negative side and also stands inside the cube, A
    // has a zero count, B a negative side, C lies wholly inside the cube, and D has only its
    // middle probe there.
    reflection("R", {0, 0.5f, 0}, {2, 0.5f, -1});
    volume("A", {0, 3, 0}, {0, 4, 4});
    volume("B", {0, 3, 0}, {4, 4, 4}, {10, -4, 10});
    volume("C", {0, 0.5f, 0}, {2, 1, 1}, {0.4f, 0.4f, 0.4f});
    volume("D", {0, 0.5f, 0}, {3, 1, 1}, {3, 0.2f, 0.2f}, 7);
    const LightProbeBakeReport report = bake();
    // Box and count checks come first, then the volumes' inside-geometry checks, then the
    // reflection probes', which is why R appears both first and last.
    EXPECT_EQ(report.warnings,
              (std::vector<std::string>{
                  "ReflectionProbe 'R' has an empty box (size vec3(2.0, 0.5, -1.0)); it reflects nothing",
                  "IrradianceVolume 'A' has no probes (counts 0 x 4 x 4)",
                  "IrradianceVolume 'B' has an empty box (size vec3(10.0, -4.0, 10.0))",
                  "IrradianceVolume 'C': all 2 probes are inside geometry, so it has no probes to light with",
                  "IrradianceVolume 'D': 1 of 3 probes are inside geometry (turned off)",
                  "ReflectionProbe 'R' captures from inside geometry; move it (or its captureOffset) into open space",
              }));
    // An empty box earns a warning but R is still captured and counted.
    EXPECT_EQ(report.reflectionProbes, 1);
    // A and B are rejected, which leaves C and D: 2 + 3 = 5 probes, of which 2 + 1 = 3 are inside
    // geometry.
    EXPECT_EQ(report.irradianceVolumes, 2);
    EXPECT_EQ(report.irradianceProbes, 5);
    EXPECT_EQ(report.probesInsideGeometry, 3);
    // D asks for seven bounces and gets four, the most a bake does.
    EXPECT_EQ(report.bounces, 4);
    // Only D's two usable cells are captured, four bounces each, then R; a pass each.
    EXPECT_EQ(count(offscreen, "beginPass probe capture"), 2 * 4 + 1);
    // C is stored too, although none of its probes is usable.
    EXPECT_EQ(state().volumeBakes.size(), 2u);
}

TEST_F(SceneProbeBakeTest, PassesConstantsAndDispatchSizes) {
    reflection("R", {0, 3, 0});
    volume("V", {0, 3, 0}, {2, 1, 1}, {4, 2, 4}, 1);
    volume("W", {0, 3, 4}, {1, 1, 1}, {2, 2, 2}, 3);
    device->computePushConstants.clear();
    const LightProbeBakeReport report = bake();
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(report.warnings.empty()) << report.warnings.front();
    // V's two cells once, W's cell three times, then the reflection probe.
    const int64_t captures = 2 * 1 + 1 * 3;
    // Each capture's six faces side by side in one pass.
    EXPECT_EQ(count(offscreen, "beginPass probe capture"), captures + 1);
    // Each capture's lat-long image and its coefficients are two dispatches of
    // one pass; the reflection probe's image and its five prefiltered levels
    // are dispatches of another, which store the chain as they go.
    EXPECT_EQ(count(offscreen, "beginPass probe filter"), 0);
    EXPECT_EQ(count(offscreen, "beginComputePass probe prefilter"), 1);
    EXPECT_EQ(count(offscreen, "beginComputePass probe store"), captures);
    // Each capture's coefficients, and level 5 of the chain (8 × 4).
    EXPECT_EQ(count(offscreen, "dispatch 1x1x1"), captures + 1);
    // Each capture's 64 × 32 image, and level 2 of the chain (64 × 32).
    EXPECT_EQ(count(offscreen, "dispatch 8x4x1"), captures + 1);
    // The reflection probe's 256 × 128 image.
    EXPECT_EQ(count(offscreen, "dispatch 32x16x1"), 1);
    // A group covers 8 × 8 texels, rounded up. Levels 1, 3 and 4 are 128 × 64, 32 × 16 and 16 × 8,
    // which gives these three sizes; level 5 at 8 × 4 rounds up to a single group.
    for (const char* size : {"dispatch 16x8x1", "dispatch 4x2x1", "dispatch 2x1x1"})
        EXPECT_EQ(count(offscreen, size), 1) << size;

    ASSERT_TRUE(state().layout);
    const ProbeBufferLayout& layout = *state().layout;
    // Both kinds are 32 bytes: the captures' stores come first, then the levels.
    static_assert(sizeof(ProbeStoreConstants) == sizeof(ProbePrefilterConstants));
    // Both calls return the same ten entries, read as one type or the other. Only the first five
    // mean anything as stores, and only the last five as levels.
    const std::vector<ProbeStoreConstants> stores = computeConstants<ProbeStoreConstants>();
    const std::vector<ProbePrefilterConstants> levels = computeConstants<ProbePrefilterConstants>();
    ASSERT_EQ(stores.size(), size_t(captures + 5));
    // The target word of cell k in volume v. A cell takes four entries of four words, so V's
    // second cell starts 4 * 4 = 16 words after its first.
    auto cell = [&](size_t v, int32_t k) {
        return ProbeStoreConstants{{int32_t(IrradianceProbeCapture::equirectWidth),
                                    int32_t(IrradianceProbeCapture::equirectHeight),
                                    int32_t(4 * (layout.shFirst[v] + 4 * k)), 0},
                                   {1, 0, 0, 0}};
    };
    EXPECT_EQ(stores[0], cell(0, 0));
    EXPECT_EQ(stores[1], cell(0, 1));
    // W's three bounces write to the same place, so the last one is what the read-back finds.
    EXPECT_EQ(stores[2], cell(1, 0));
    EXPECT_EQ(stores[3], cell(1, 0));
    EXPECT_EQ(stores[4], cell(1, 0));
    // Each level is filtered from the one above it. Offsets count texels of two words each, hence
    // the factor 2. The level 1 dispatch alone also gets the place of level 0; the others get -1.
    for (size_t l = 1; l < 6; ++l) {
        const auto& source = ReflectionProbeImage::levels[l - 1];
        const auto& level = ReflectionProbeImage::levels[l];
        const ProbePrefilterConstants expected{
            {int32_t(source.width), int32_t(source.height), float(level.width), float(level.height),
             EnvironmentAtlas::incrementalAlpha(int(l)), int32_t(ProbeCapture::prefilterSamples)},
            int32_t(layout.imageFirstWord[0] + 2 * level.offset),
            l == 1 ? int32_t(layout.imageFirstWord[0]) : -1};
        EXPECT_EQ(levels[captures + l - 1], expected) << "level " << l;
    }
}

TEST_F(SceneProbeBakeTest, ReadBackStoresBakesAndCachesThem) {
    const Entity r = reflection("R", {0, 3, 0});
    // A request with no callback shares the bake and must be passed over when the reports go out,
    // since calling an empty std::function throws.
    renderer->bakeProbes(&world, {});
    std::optional<LightProbeBakeReport> got;
    renderer->bakeProbes(&world, [&](const LightProbeBakeReport& report) { got = report; });
    run();
    ASSERT_TRUE(state().pending);
    // The buffer is filled by hand between encoding and read-back. With every word holding its own
    // index, a stored word tells where in the buffer it came from.
    auto* buffer = dynamic_cast<quarn::testing::RecordingBuffer*>(state().pending->buffer.get());
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer->bytes.size(), 87392u * 4);
    for (uint32_t i = 0; i < 87392; ++i) std::memcpy(buffer->bytes.data() + 4 * i, &i, 4);
    device->waitIdle();
    ASSERT_TRUE(got);
    const std::string key = world.find<ReflectionProbe>(r)->bakeKey(LightProbeFrame(world.find<GlobalTransform>(r)->matrix));
    ASSERT_TRUE(state().reflectionBakes.contains(key));
    const auto& words = state().reflectionBakes.at(key).bake.words;
    // The six levels hold 32768 + 8192 + 2048 + 512 + 128 + 32 = 43680 texels of two words, so
    // 87360 words. They start at word 32 and end at 32 + 87360 - 1 = 87391.
    ASSERT_EQ(words.size(), 87360u);
    EXPECT_EQ(words.front(), 32u);
    EXPECT_EQ(words.back(), 87391u);
    EXPECT_EQ(got->cacheFiles.size(), 1u);
    EXPECT_TRUE(cache->loadReflection(key));
    EXPECT_FALSE(state().pending);
    // Milliseconds are rounded to one decimal.
    EXPECT_EQ(std::round(got->milliseconds * 10), got->milliseconds * 10);
    EXPECT_GE(got->milliseconds, 0);

    // A short read-back keeps the bakes there are and still clears `pending`.
    state().storeReflection({key, std::vector<uint32_t>(87360, 7)});
    // 400 bytes are 100 words. The sevens stored just before would be overwritten if any of the
    // short data were taken.
    device->shortBufferReadbacks = 400;
    const LightProbeBakeReport short_ = bake();
    EXPECT_EQ(short_.warnings, (std::vector<std::string>{"The bake couldn't be read back (100 of 87392 words)"}));
    EXPECT_EQ(state().reflectionBakes.at(key).bake.words.front(), 7u);
    EXPECT_FALSE(state().pending);
    EXPECT_TRUE(short_.cacheFiles.empty());
}

TEST_F(SceneProbeBakeTest, ARendererReleasedBeforeItsReadBackStillAnswers) {
    reflection("R", {0, 3, 0});
    std::vector<LightProbeBakeReport> heard;
    renderer->bakeProbes(&world, [&](const LightProbeBakeReport& r) { heard.push_back(r); });
    run();
    // Released after encoding but before delivery. The device still completes the read-back, so
    // the callback has to work without the renderer.
    renderer.reset();
    device->waitIdle();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].warnings,
              (std::vector<std::string>{"The bake was abandoned: the renderer was released before its read-back"}));
    EXPECT_TRUE(heard[0].cacheFiles.empty());
    // The folder is made only when a bake is saved, so its absence shows that nothing was written.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Lighting"));
}

TEST_F(SceneProbeBakeTest, FailuresAreReported) {
    reflection("R", {0, 3, 0});
    // The first of the bake's images can't be made.
    device->failMakeTexture = 1;
    const LightProbeBakeReport unavailable = bake();
    ASSERT_EQ(unavailable.warnings.size(), 1u);
    // rfind with position 0 tests for a prefix; what follows is the device's own error text.
    EXPECT_EQ(unavailable.warnings[0].rfind("Light probe baking is unavailable: ", 0), 0u) << unavailable.warnings[0];
    EXPECT_TRUE(state().failed);
    renderer->setBakesProbesAutomatically(true);
    run();
    EXPECT_EQ(count(offscreen, "beginComputePass probe store"), 0) << "no automatic bake after a failure";
    // A request tries the resources again.
    EXPECT_TRUE(bake().warnings.empty());

    // The next buffer made is the one that fails, and the expected warning needs that to be the
    // probe buffer, so a plain frame runs first.
    run();
    device->failMakeBuffer = 1;
    const LightProbeBakeReport refused = bake();
    ASSERT_EQ(refused.warnings.size(), 1u);
    EXPECT_EQ(refused.warnings[0].rfind("No memory for the probe buffer: ", 0), 0u) << refused.warnings[0];
}

TEST(ProbeCaptureTest, ClearsLightsAndFarPlanes) {
    EXPECT_EQ(ProbeCapture::encodedClear({1, 1, 1, 1}), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0}));
    EXPECT_EQ(ProbeCapture::encodedClear({0, 0, 0, 1}), (std::array<float, 4>{0, 0, 0, 0}));

    DirectionalLight sun;
    const Bounds focus({1, 2, 3}, {30, 40, 0});
    EXPECT_FALSE(ProbeCapture::shadowedSun(sun, 0, focus));
    EXPECT_FALSE(ProbeCapture::shadowedSun(std::nullopt, 1, focus));
    const auto shadowed = ProbeCapture::shadowedSun(sun, 1, focus);
    ASSERT_TRUE(shadowed);
    // The length of the bounds' extents: sqrt(30² + 40² + 0²) = 50. For bounds of no size the
    // extent is held at 1, as checked below.
    EXPECT_EQ(shadowed->shadowExtent, 50);
    EXPECT_EQ(shadowed->shadowCenter, (vec3{1, 2, 3}));
    EXPECT_GE(shadowed->shadowDistance, 100);
    EXPECT_EQ(ProbeCapture::shadowedSun(sun, 1, Bounds({0, 0, 0}, {0, 0, 0}))->shadowExtent, 1);

    EXPECT_EQ(ProbeCapture::irradianceFar({1, 1, 1}, {2, 1, 1}), 50);
    EXPECT_FLOAT_EQ(ProbeCapture::irradianceFar({10, 0, 0}, {1, 1, 1}), 80);
    EXPECT_EQ(ProbeCapture::vectorText({2, 0.5f, -1}), "vec3(2.0, 0.5, -1.0)");

    // The bits of a corner's index choose its signs, bit 0 being x. Corner 0 is the centre minus
    // the half size, (1 - 1, -2, -3); corner 1 flips x alone to 1 + 1 = 2; corner 7 flips all
    // three.
    const auto corners = ProbeCapture::boxCorners(LightProbeFrame({1, 0, 0}, Quat::identity), {1, 2, 3});
    EXPECT_EQ(corners[0], (vec3{0, -2, -3}));
    EXPECT_EQ(corners[7], (vec3{2, 2, 3}));
    EXPECT_EQ(corners[1], (vec3{2, -2, -3}));
}

TEST_F(SceneProbeBakeTest, CapturesWithoutAFrameLightAreDarkAndUnshadowed) {
    World dark;
    dark.spawn(Transform::looking({0, 1.6f, 3.4f}, {0, 0.3f, 0}, {0, 1, 0}), Camera());
    dark.spawn(Transform({0, 0.5f, 0}), MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
    dark.propagateTransforms(JobSystem::shared());
    // A frame of the unlit world goes first, because captureLight is given no world and works from
    // what the renderer last drew.
    frame(*renderer, dark, host);
    std::vector<PunctualLight> none;
    const auto light = renderer->captureLight(Bounds({0, 0, 0}, {1, 1, 1}), none);
    // The direction stays a unit vector even without a sun; darkness comes from the zero colour
    // and intensity.
    EXPECT_EQ(light.toLight, normalize(vec3{0.5f, 0.75f, 0.35f}));
    EXPECT_EQ(light.color, (vec3{0, 0, 0}));
    EXPECT_EQ(light.intensity, 0);
    EXPECT_FALSE(light.shadows);
}

} // namespace

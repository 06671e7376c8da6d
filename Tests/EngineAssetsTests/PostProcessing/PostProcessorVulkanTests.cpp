// The post-processing chain on the Vulkan device (lavapipe in CI) with
// validation: HDR images through the whole chain into an sRGB target, read
// back. A mismatch writes the frame as PNG into the working folder.
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/PostProcessing/PostFXLUT.h"
#include "EngineAssets/PostProcessing/PostProcessing.h"
#include "Support/TestSupport.h"
#include "EngineBackendsTests/VulkanTestSupport.h"
#include "EngineGraphics/RenderDevice+Textures.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <tuple>
#include <utility>

using namespace quarn;
using namespace quarn::test;

namespace {

int srgbByte(float linear) {
    double x = std::clamp(double(linear), 0.0, 1.0);
    double s = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
    return int(std::lround(s * 255));
}

FloatImage flat(int64_t size, float r, float g, float b) {
    std::vector<float> pixels;
    for (int64_t i = 0; i < size * size; ++i) pixels.insert(pixels.end(), {r, g, b, 1});
    return FloatImage(size, size, std::move(pixels));
}

/// A ".cube" table of size n mapping (r, g, b) through `map`, red fastest.
template <class Map>
std::string cubeText(int n, Map map) {
    std::string text = "LUT_3D_SIZE " + std::to_string(n) + "\n";
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                std::array<float, 3> out = map(float(r) / float(n - 1), float(g) / float(n - 1), float(b) / float(n - 1));
                text += std::to_string(out[0]) + " " + std::to_string(out[1]) + " " + std::to_string(out[2]) + "\n";
            }
    return text;
}

/// A project's database holding "Grading/identity.cube" and
/// "Grading/swap.cube", which swaps red and blue.
std::shared_ptr<AssetDatabase> gradingDatabase(const test::TemporaryFolder& tmp) {
    Project project = Project::create(tmp.path() / "Game");
    auto db = std::make_shared<AssetDatabase>(project);
    test::writeText(project.root / "Assets/Grading/identity.cube",
                    cubeText(8, [](float r, float g, float b) { return std::array<float, 3>{r, g, b}; }));
    test::writeText(project.root / "Assets/Grading/swap.cube",
                    cubeText(8, [](float r, float g, float b) { return std::array<float, 3>{b, g, r}; }));
    db->refresh();
    return db;
}

class PostProcessorVulkanTest : public VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        if (!device) return;
        shared = std::shared_ptr<RenderDevice>(device.get(), [](RenderDevice*) {});
        chain = PostProcessor::make(shared);
    }
    void TearDown() override {
        chain.reset();
        VulkanTest::TearDown();
    }

    /// The chain over the image for `frames` frames; the last one read back.
    Image run(const FloatImage& image, const PostProcessSettings& settings, int frames = 1, const char* name = "post") {
        auto scene = makeTexture(*shared, image, false);
        auto target =
            device->makeRenderTarget(RenderTargetDescriptor::color(image.width(), image.height(), TextureFormat::rgba8Srgb));
        std::optional<Image> result;
        for (int i = 0; i < frames; ++i) {
            if (i + 1 == frames) device->readBack(target, [&](Image read) { result = std::move(read); });
            EXPECT_TRUE(device->beginFrame({image.width(), image.height()}));
            chain->renderPreview(scene, settings, target, 1.0f / 60, std::nullopt);
            device->endFrame();
        }
        if (!result) {
            ADD_FAILURE() << "no read-back";
            return Image();
        }
        written = std::string(name) + ".png";
        return *result;
    }
    /// Keeps the frame for a look when the test failed.
    void keepOnFailure(const Image& image) {
        if (HasFailure() && image.width() > 0) image.writePNG(written);
    }

    std::shared_ptr<RenderDevice> shared;
    std::shared_ptr<PostProcessor> chain;
    std::string written;
};

} // namespace

// Passthrough leaves a 64×64 HDR gradient as it was, after sRGB encoding;
// Reinhard maps flat 1.0 to 0.5.
TEST_F(PostProcessorVulkanTest, PassthroughAndReinhard) {
    std::vector<float> pixels;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) pixels.insert(pixels.end(), {float(x) / 63, float(y) / 63, 0.25f, 1});
    Image same = run(FloatImage(64, 64, pixels), PostProcessSettings::passthrough(), 1, "passthrough");
    ASSERT_EQ(same.width(), 64);
    int worst = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            auto p = pixel(same, x, y);
            worst = std::max({worst, std::abs(p[0] - srgbByte(float(x) / 63)), std::abs(p[1] - srgbByte(float(y) / 63)),
                              std::abs(p[2] - srgbByte(0.25f))});
        }
    EXPECT_LE(worst, 1);
    keepOnFailure(same);

    PostProcessSettings reinhard = PostProcessSettings::passthrough();
    reinhard.tonemapper = PostProcessSettings::Tonemapper::reinhard;
    Image half = run(flat(16, 1, 1, 1), reinhard, 1, "reinhard");
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel(half, 8, 8)[size_t(c)], srgbByte(0.5f), 1) << c;
    keepOnFailure(half);
}

// The output pipeline made for a look's steps draws exactly what the full
// program draws for it.
TEST_F(PostProcessorVulkanTest, EveryOutputVariantDrawsTheFullProgramsImage) {
    test::TemporaryFolder tmp;
    auto db = gradingDatabase(tmp);
    std::vector<float> pixels;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            pixels.insert(pixels.end(), {float(x) / 12, float(y) / 30, float((x * 7 + y * 3) % 11) / 4, 1});
    const FloatImage image(48, 48, pixels);

    PostProcessSettings hub = PostProcessSettings::passthrough();
    hub.tonemapper = PostProcessSettings::Tonemapper::neutral;
    hub.bloom = true;
    hub.bloomIntensity = 0.25f;
    hub.vignette = 0.2f;
    hub.vignetteSoftness = 0.6f;
    hub.contrast = 1.05f;
    hub.saturation = 1.05f;
    PostProcessSettings everything = hub;
    everything.tonemapper = PostProcessSettings::Tonemapper::aces;
    everything.autoExposure = true;
    everything.lut = "Grading/swap.cube";
    everything.lutIntensity = 0.7f;
    everything.chromaticAberration = 0.5f;
    everything.filmGrain = 0.2f;
    PostProcessSettings reinhard = PostProcessSettings::passthrough();
    reinhard.tonemapper = PostProcessSettings::Tonemapper::reinhard;
    reinhard.exposure = 1;
    struct Case {
        const char* name;
        PostProcessSettings settings;
        float split;
    };
    for (const Case& c : {Case{"passthrough", PostProcessSettings::passthrough(), 0}, Case{"the hub's look", hub, 0},
                          Case{"every step", everything, 0}, Case{"reinhard with a split", reinhard, 0.4f}}) {
        std::array<Image, 2> drawn;
        for (bool specialised : {true, false}) {
            // A fresh chain each time: the grain clock and the exposure start alike.
            chain = PostProcessor::make(shared);
            chain->assets = db;
            chain->splitPreview = c.split;
            chain->specialisedOutput = specialised;
            drawn[specialised ? 0 : 1] = run(image, c.settings, 2, c.name);
        }
        ASSERT_EQ(drawn[0].width(), 48) << c.name;
        EXPECT_EQ(drawn[0].pixels(), drawn[1].pixels()) << c.name;
        keepOnFailure(drawn[0]);
    }
}

// One hot pixel spreads into its neighbours with bloom and not without.
TEST_F(PostProcessorVulkanTest, BloomSpreadsAHotPixel) {
    FloatImage image = flat(64, 0, 0, 0);
    std::vector<float> pixels = image.pixels();
    size_t at = size_t((32 * 64 + 32) * 4);
    pixels[at] = pixels[at + 1] = pixels[at + 2] = 500;
    FloatImage hot(64, 64, pixels);
    PostProcessSettings settings = PostProcessSettings::passthrough();
    Image plain = run(hot, settings, 1, "bloom_off");
    settings.bloom = true;
    settings.bloomIntensity = 0.5f;
    Image bloomed = run(hot, settings, 1, "bloom_on");
    EXPECT_EQ(pixel(plain, 36, 32)[0], 0);
    EXPECT_GE(pixel(bloomed, 36, 32)[0], 2);
    EXPECT_GE(pixel(bloomed, 32, 27)[1], 2);
    EXPECT_GT(pixel(bloomed, 33, 32)[0], pixel(bloomed, 36, 32)[0]) << "brighter nearer the pixel";
    EXPECT_EQ(pixel(bloomed, 2, 2)[0], pixel(bloomed, 61, 61)[0]) << "symmetric far from the pixel";
    keepOnFailure(bloomed);
}

// Automatic exposure jumps to the key on its first frame and then fades
// towards the new key when the scene darkens.
TEST_F(PostProcessorVulkanTest, AutoExposureConvergesTowardsTheKey) {
    PostProcessSettings settings = PostProcessSettings::passthrough();
    settings.autoExposure = true;
    settings.adaptationSpeed = 3;
    Image first = run(flat(32, 2, 2, 2), settings, 1, "exposure_first");
    int key = srgbByte(0.18f);
    EXPECT_NEAR(pixel(first, 16, 16)[0], key, 2);
    // A darker scene: the exposure climbs back over some frames.
    std::vector<int> seen;
    auto dark = makeTexture(*shared, flat(32, 0.25f, 0.25f, 0.25f), false);
    auto target = device->makeRenderTarget(RenderTargetDescriptor::color(32, 32, TextureFormat::rgba8Srgb));
    for (int i = 0; i < 90; ++i) {
        std::optional<Image> read;
        device->readBack(target, [&](Image image) { read = std::move(image); });
        ASSERT_TRUE(device->beginFrame({32, 32}));
        chain->renderPreview(dark, settings, target, 1.0f / 60, std::nullopt);
        device->endFrame();
        ASSERT_TRUE(read);
        seen.push_back(pixel(*read, 16, 16)[0]);
    }
    EXPECT_LT(seen.front(), key - 20) << "the first darker frame still has the bright exposure";
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]) << i;
    EXPECT_NEAR(seen.back(), key, 6) << ::testing::PrintToString(seen);
}

// The exposure averages the log luminance over the whole frame: four
// quadrants a stop apart each map to the key scaled by its distance from
// their mean, whichever corner it lies in.
TEST_F(PostProcessorVulkanTest, AutoExposureAveragesEveryPartOfTheFrame) {
    PostProcessSettings settings = PostProcessSettings::passthrough();
    settings.autoExposure = true;
    const int64_t size = 64;
    // Top left, top right, bottom left, bottom right: log2 -1, 0, 1, 2.
    const std::array<float, 4> grey = {0.5f, 1, 2, 4};
    std::vector<float> pixels;
    for (int64_t y = 0; y < size; ++y)
        for (int64_t x = 0; x < size; ++x) {
            float g = grey[size_t((y >= size / 2 ? 2 : 0) + (x >= size / 2 ? 1 : 0))];
            pixels.insert(pixels.end(), {g, g, g, 1});
        }
    Image image = run(FloatImage(size, size, std::move(pixels)), settings, 1, "exposure_quadrants");
    const float scale = 0.18f / std::sqrt(2.0f);
    for (const auto& [x, y, g] : std::vector<std::tuple<int, int, float>>{
             {8, 8, grey[0]}, {56, 8, grey[1]}, {8, 56, grey[2]}, {56, 56, grey[3]}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_NEAR(pixel(image, x, y)[0], srgbByte(g * scale), 2);
    }
    keepOnFailure(image);
}

// A lookup table from a project: the identity changes nothing, a table that
// swaps red and blue swaps them.
TEST_F(PostProcessorVulkanTest, LookupTablesFromTheDatabase) {
    test::TemporaryFolder tmp;
    auto db = gradingDatabase(tmp);
    chain->assets = db;
    const float r = 0.8f, g = 0.3f, b = 0.1f;
    PostProcessSettings settings = PostProcessSettings::passthrough();
    Image plain = run(flat(16, r, g, b), settings, 1, "lut_none");
    settings.lut = "Assets/Grading/identity.cube";
    Image same = run(flat(16, r, g, b), settings, 1, "lut_identity");
    settings.lut = "Grading/swap.cube";
    Image swapped = run(flat(16, r, g, b), settings, 1, "lut_swap");
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(pixel(same, 8, 8)[size_t(c)], pixel(plain, 8, 8)[size_t(c)], 1) << c;
        EXPECT_NEAR(pixel(swapped, 8, 8)[size_t(c)], pixel(plain, 8, 8)[size_t(2 - c)], 2) << c;
    }
    keepOnFailure(swapped);
}

// The output pass blends a table as the table's own blend in the encoded
// domain does, colour by colour, for coarse and fine tables with curved
// and crossing channels: every pixel of a ramp over the whole range, dark
// end included, within one 8-bit step of that blend (two for a table of
// three nodes a side, whose sharp bends fall between the pass's nodes).
TEST_F(PostProcessorVulkanTest, LookupTablesBlendAsTheTableDoesOverTheWholeRange) {
    std::vector<float> pixels;
    const int w = 96, h = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float t = float(x) / float(w - 1);
            pixels.insert(pixels.end(), {t * t * t, float(y) / float(h - 1), float((x * 5 + y * 11) % 17) / 16, 1});
        }
    const FloatImage image(w, h, pixels);
    const auto curved = [](float r, float g, float b) {
        return std::array<float, 3>{r * r, std::sqrt(g) * 0.7f + b * 0.3f, 0.9f - 0.8f * r * b};
    };
    for (auto [n, steps] : {std::pair{3, 2}, std::pair{8, 1}, std::pair{17, 1}, std::pair{40, 1}}) {
        test::TemporaryFolder tmp;
        Project project = Project::create(tmp.path() / "Game");
        const std::string text = cubeText(n, curved);
        test::writeText(project.root / "Assets/Grading/curved.cube", text);
        auto db = std::make_shared<AssetDatabase>(project);
        db->refresh();
        chain = PostProcessor::make(shared);
        chain->assets = db;
        PostProcessSettings settings = PostProcessSettings::passthrough();
        settings.lut = "Grading/curved.cube";
        Image drawn = run(image, settings, 1, "lut_curved");
        ASSERT_EQ(drawn.width(), w);
        const FloatImage strip = PostFXLUT::parseCube(text).strip;
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float* in = &pixels[size_t(y * w + x) * 4];
                const vec3 expected = PostFXLUT::apply({in[0], in[1], in[2]}, strip, 1);
                auto p = pixel(drawn, x, y);
                worst = std::max({worst, std::abs(p[0] - srgbByte(expected.x)), std::abs(p[1] - srgbByte(expected.y)),
                                  std::abs(p[2] - srgbByte(expected.z))});
            }
        EXPECT_LE(worst, steps) << "size " << n;
        keepOnFailure(drawn);
    }
}

namespace {

/// A program's words from the test bundle, `file` being its name and stage.
std::vector<uint8_t> testProgram(const std::string& file) {
    std::ifstream in(std::filesystem::path(QUARN_TEST_SHADER_BUNDLE) / "Shaders" / (file + ".spv"), std::ios::binary);
    EXPECT_TRUE(in) << file;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

/// The engine's "post" vertex program with a fragment program of the test bundle.
ShaderSource testFragment(const char* name) {
    ShaderSource source = ShaderSource::load("post", ResourceBundle::engineResources());
    source.spirvFragment = testProgram(std::string(name) + ".frag");
    return source;
}

/// The test bundle's depth pattern, written into a depth target alone.
PipelineDescriptor depthPattern() {
    PipelineDescriptor pattern(testFragment("depth_pattern"), VertexLayout::none());
    pattern.target = PipelineTarget::depthOnly();
    pattern.depthOnlyFragment = true;
    pattern.cullMode = CullMode::none;
    pattern.depthCompare = CompareFunction::always;
    return pattern;
}

/// The depth pattern drawn into `depth` in a pass of its own, its bands at
/// near, focus and far metres under `projection`.
void drawDepthPattern(RenderDevice& device, const std::shared_ptr<RenderPipeline>& pattern,
                      const std::shared_ptr<GPUTexture>& depth, const Mat4& projection, int64_t width, int64_t height,
                      float near = 0.5f, float focus = 3.0f, float far = 40.0f) {
    auto pass = device.beginDepthPass(depth, 1);
    pass->setPipeline(pattern);
    struct {
        float a, b, width, height;
        float near, focus, far, pad;
    } push{projection.c2.z, projection.c3.z, float(width), float(height), near, focus, far, 0};
    pass->setPushConstants(push);
    pass->draw(3, 1);
    device.endPass();
}

/// A test bundle program over the whole of a half-float colour target,
/// without depth.
PipelineDescriptor halfFloatPass(const char* name) {
    PipelineDescriptor d(testFragment(name), VertexLayout::none());
    d.target = PipelineTarget::color(TextureFormat::rgba16Float);
    d.cullMode = CullMode::none;
    d.depthTest = false;
    d.depthWrite = false;
    return d;
}

/// Reads a half-float texture's bits back, in the frame being recorded,
/// through the half_bits program (two texels of `into` a texel).
void readHalfFloatBits(RenderDevice& device, const std::shared_ptr<RenderPipeline>& bits,
                       const std::shared_ptr<GPUTexture>& texture, std::optional<Image>& into) {
    auto target = device.makeRenderTarget(
        RenderTargetDescriptor::color(texture->width() * 2, texture->height(), TextureFormat::rgba16Float));
    auto pass = device.beginPass(target, {0, 0, 0, 0}, 1, "bits");
    pass->setPipeline(bits);
    pass->setTexture(texture, 1, ShaderStage::fragment);
    pass->draw(3, 1);
    device.endPass();
    device.readBack(target, [&into](Image image) { into = std::move(image); });
}

/// Depth of field alone, focused at 3 m over half a metre, as the depth of
/// field picture tests take it.
PostProcessSettings focusedAtThree() {
    PostProcessSettings settings = PostProcessSettings::passthrough();
    settings.depthOfField = true;
    settings.focusDistance = 3;
    settings.focusRange = 0.5f;
    settings.aperture = 1.4f;
    settings.focalLength = 50;
    return settings;
}

struct ImageError {
    /// Per channel, red, green and blue, in 8-bit steps.
    std::array<double, 3> meanError{0, 0, 0};
    /// Of the pixels, those with a channel off by more than 16.
    double shareOff = 0;
};

ImageError compared(const Image& a, const Image& b) {
    ImageError e;
    const auto& x = a.pixels();
    const auto& y = b.pixels();
    int64_t off = 0;
    for (size_t p = 0; p + 3 < x.size(); p += 4) {
        int largest = 0;
        for (size_t c = 0; c < 3; ++c) {
            int d = std::abs(int(x[p + c]) - int(y[p + c]));
            e.meanError[c] += d;
            largest = std::max(largest, d);
        }
        off += largest > 16;
    }
    const double pixels = double(x.size() / 4);
    for (double& m : e.meanError) m /= pixels;
    e.shareOff = double(off) / pixels;
    return e;
}

} // namespace

// Depth of field gathered at half resolution keeps the look of the
// full-resolution gather it replaced, which the test draws with that
// program as the reference: over a depth pattern of bands, a ramp and edges
// between near, focused and far, at two largest blurs, the mean error of
// each channel stays within 3.5 (of 255) and the pixels with a channel off
// by more than 16 within 6 % at the high tier; gathered at a quarter of the
// resolution at the low tier, within 7 and 18 % (its 4x4 blocks soften the
// 16-pixel tiles' edges a little more). Pixels blurred less than two pixels are the
// reference's own. The blurs stay under nine pixels, within the 80 or so
// taps the reference's unrolled spiral can take on lavapipe, which runs out
// of branch nesting past them and draws black; the largest blur, which
// takes every tap, must draw no black pixel. The blend is drawn in its own
// pass here; the low tier's output pass, which draws it itself, must draw
// the image the output draws over that pass's, within one 8-bit step, with
// its specialised program and with the full one.
TEST_F(PostProcessorVulkanTest, DepthOfFieldKeepsTheLookOfTheFullResolutionGather) {
    const int64_t w = 320, h = 180;
    std::vector<float> pixels;
    // Surfaces as a scene shows them: tiles, gradients, thin lines and a few
    // hot points.
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            const float tile = ((x / 16 + y / 16) % 2) ? 0.8f : 0.2f;
            const float wave = 0.5f + 0.4f * std::sin(float(x) * 0.09f) * std::cos(float(y) * 0.13f);
            const float line = (x % 29 == 0 || y % 31 == 0) ? 1.0f : 0.3f;
            const float hot = (x % 37 == 0 && y % 23 == 0) ? 6.0f : 0.0f;
            pixels.insert(pixels.end(), {wave + hot, tile, line * float(y) / float(h) + 0.1f, 1});
        }
    auto scene = makeTexture(*shared, FloatImage(w, h, pixels), false);
    auto depth = device->makeTexture(TextureDescriptor{w, h, TextureFormat::depth32Float, false});
    const Mat4 projection = Mat4::perspective(1, float(w) / float(h), 0.1f, 100);

    auto patternPipeline = device->makePipeline(depthPattern());
    auto referencePipeline = device->makePipeline(halfFloatPass("dof_reference"));
    auto referenceTarget = device->makeRenderTarget(RenderTargetDescriptor::color(w, h, TextureFormat::rgba16Float));
    auto outputTarget = device->makeRenderTarget(RenderTargetDescriptor::color(w, h, TextureFormat::rgba8Srgb));
    // The whole chain's output at the case's tier, the blend folded or not.
    auto output = [&](const PostProcessSettings& settings, bool folded, bool specialised) {
        chain->foldedDepthOfField = folded;
        chain->specialisedOutput = specialised;
        std::optional<Image> read;
        device->readBack(outputTarget, [&](Image image) { read = std::move(image); });
        EXPECT_TRUE(device->beginFrame({w, h}));
        chain->renderPreview(scene, settings, outputTarget, 1.0f / 60, PostProcessor::Depth{depth, projection});
        device->endFrame();
        EXPECT_EQ(!chain->depthOfFieldTarget(), folded && chain->quality == RenderQuality::low);
        chain->foldedDepthOfField = false;
        chain->specialisedOutput = true;
        return read ? *read : Image();
    };
    chain->foldedDepthOfField = false;

    struct Case {
        float maxBlur;
        RenderQuality quality;
        double meanError, shareOff;
    };
    for (const Case& c : {Case{3, RenderQuality::high, 3.5, 0.06}, Case{4.5f, RenderQuality::high, 3.5, 0.06},
                          Case{3, RenderQuality::low, 7, 0.18}, Case{4.5f, RenderQuality::low, 7, 0.18},
                          Case{10, RenderQuality::high, 0, 0}}) {
        PostProcessSettings settings = focusedAtThree();
        settings.maxBlur = c.maxBlur;
        std::optional<DepthOfFieldConstants> record =
            PostProcessor::depthOfFieldConstants(settings, projection, w, h);
        ASSERT_TRUE(record.has_value());
        chain->quality = c.quality;
        std::optional<Image> expected, actual;
        device->readBack(referenceTarget, [&](Image image) { expected = std::move(image); });
        ASSERT_TRUE(device->beginFrame({w, h}));
        drawDepthPattern(*device, patternPipeline, depth, projection, w, h);
        {
            auto pass = device->beginPass(referenceTarget, {0, 0, 0, 0}, 1, "reference");
            pass->setPipeline(referencePipeline);
            pass->setTexture(scene, 1, ShaderStage::fragment);
            pass->setTexture(depth, 2, ShaderStage::fragment);
            pass->setSampler(chain->pointSampler(), 1, ShaderStage::fragment);
            pass->setPushConstants(*record);
            pass->draw(3, 1);
            device->endPass();
        }
        chain->sceneDepth = PostProcessor::Depth{depth, projection};
        PostProcessor::Inputs inputs = chain->render(scene, settings, 1.0f / 60);
        ASSERT_TRUE(chain->depthOfFieldTarget());
        EXPECT_EQ(inputs.scene, chain->depthOfFieldTarget()->texture());
        device->readBack(chain->depthOfFieldTarget(), [&](Image image) { actual = std::move(image); });
        device->endFrame();
        ASSERT_TRUE(expected && actual);
        const std::string name = "dof_" + std::string(c.quality.name()) + "_" + std::to_string(int(c.maxBlur * 10));
        if (c.meanError == 0) {
            int64_t black = 0;
            for (size_t p = 0; p + 3 < actual->pixels().size(); p += 4)
                black += actual->pixels()[p] + actual->pixels()[p + 1] + actual->pixels()[p + 2] == 0;
            EXPECT_EQ(black, 0) << name;
            continue;
        }
        const ImageError e = compared(*actual, *expected);
        for (size_t channel = 0; channel < 3; ++channel)
            EXPECT_LE(e.meanError[channel], c.meanError) << name << " channel " << channel;
        EXPECT_LE(e.shareOff, c.shareOff) << name;
        if (HasFailure()) {
            actual->writePNG(name + ".png");
            expected->writePNG(name + ".reference.png");
        }
        if (c.quality != RenderQuality::low) continue;
        // A look whose output runs a tone curve, grading and a vignette.
        settings.tonemapper = PostProcessSettings::Tonemapper::aces;
        settings.contrast = 1.1f;
        settings.vignette = 0.3f;
        const Image apart = output(settings, false, true);
        for (bool specialised : {true, false}) {
            const Image folded = output(settings, true, specialised);
            ASSERT_EQ(folded.pixels().size(), apart.pixels().size()) << name;
            int largest = 0;
            for (size_t i = 0; i < folded.pixels().size(); ++i)
                largest = std::max(largest, std::abs(int(folded.pixels()[i]) - int(apart.pixels()[i])));
            EXPECT_LE(largest, 1) << name << (specialised ? " specialised" : " full program");
            if (HasFailure()) folded.writePNG(name + ".folded.png");
        }
    }
}

// The low tier's output and the high tier's blend pass, drawn tile by tile
// with the tiles that take only the reduced blur on a program without the
// blend, draw byte for byte the image of the one program over the whole
// frame: over near, focused and far
// bands, a ramp and a focused disc inside the far band, at frame sizes with
// partial tiles, one pixel wide and a single row of tiles, and with
// 128x128 blocks of one kind drawn as one quad beside mixed ones. At
// 587x370 the far square ends a pixel past the 64x64 quad at (64, 64), so
// only the quarter texels just right of and below that quad keep its tiles
// from the plain read. A largest blur of 2.3 pixels leaves every tile to
// the near gather, and a frame blurred throughout every tile to the plain
// read: at the high tier each is drawn as one triangle; a frame blurred but
// for its near band is not, though its first tiles take the plain read. The
// high tier's tiles come with its reduced image from one dispatch, whose
// half floats are those the drawn first step makes.
TEST_F(PostProcessorVulkanTest, TiledDepthOfFieldDrawsTheWholeFramesImage) {
    auto patternPipeline = device->makePipeline(depthPattern());
    auto bits = device->makePipeline(halfFloatPass("half_bits"));
    PostProcessSettings settings = focusedAtThree();
    settings.tonemapper = PostProcessSettings::Tonemapper::aces;
    settings.contrast = 1.1f;
    settings.vignette = 0.3f;
    struct Case {
        int64_t width, height;
        float maxBlur;
        // The depth pattern's distances.
        float near = 0.5f, focus = 3, far = 40;
    };
    for (const RenderQuality quality : {RenderQuality::low, RenderQuality::high})
    for (const Case& c : {Case{203, 131, 4.5f}, Case{203, 131, 10}, Case{300, 260, 10}, Case{37, 29, 10}, Case{1, 40, 10},
                          Case{300, 20, 10}, Case{587, 370, 10}, Case{203, 131, 1.75f}, Case{300, 260, 10, 0.4f, 0.4f, 0.4f},
                          Case{300, 260, 10, 3, 0.4f, 0.4f}}) {
        chain->quality = quality;
        std::vector<float> pixels;
        for (int64_t y = 0; y < c.height; ++y)
            for (int64_t x = 0; x < c.width; ++x) {
                const float tile = ((x / 5 + y / 7) % 2) ? 0.9f : 0.1f;
                pixels.insert(pixels.end(), {tile, 0.5f + 0.4f * std::sin(float(x + 3 * y) * 0.3f), float(x % 11) / 5, 1});
            }
        auto scene = makeTexture(*shared, FloatImage(c.width, c.height, pixels), false);
        auto depth = device->makeTexture(TextureDescriptor{c.width, c.height, TextureFormat::depth32Float, false});
        auto target = device->makeRenderTarget(RenderTargetDescriptor::color(c.width, c.height, TextureFormat::rgba8Srgb));
        const Mat4 projection = Mat4::perspective(1, float(c.width) / float(c.height), 0.1f, 100);
        settings.maxBlur = c.maxBlur;
        std::array<Image, 2> drawn;
        std::array<std::optional<Image>, 2> halved;
        for (bool tiled : {false, true}) {
            chain->tiledDepthOfField = tiled;
            std::optional<Image> read;
            device->readBack(target, [&](Image image) { read = std::move(image); });
            ASSERT_TRUE(device->beginFrame({c.width, c.height}));
            drawDepthPattern(*device, patternPipeline, depth, projection, c.width, c.height, c.near, c.focus, c.far);
            chain->renderPreview(scene, settings, target, 1.0f / 60, PostProcessor::Depth{depth, projection});
            if (quality == RenderQuality::high) {
                ASSERT_TRUE(chain->depthOfFieldHalfTexture());
                readHalfFloatBits(*device, bits, chain->depthOfFieldHalfTexture(), halved[tiled]);
            }
            device->endFrame();
            device->waitIdle();
            ASSERT_TRUE(read);
            // The low tier folds the blend into the output; the high tier
            // keeps its pass.
            EXPECT_EQ(bool(chain->depthOfFieldTarget()), quality == RenderQuality::high);
            drawn[tiled] = *read;
        }
        const std::string name = std::string(quality == RenderQuality::low ? "low" : "high") + "_dof_tiles_" + std::to_string(c.width) + "x" + std::to_string(c.height) + "_" +
                                 std::to_string(int(c.maxBlur * 10)) + "_" + std::to_string(int(c.near * 10)) + "_" +
                                 std::to_string(int(c.focus * 10));
        EXPECT_TRUE(drawn[0].pixels() == drawn[1].pixels()) << name;
        if (quality == RenderQuality::high) {
            ASSERT_TRUE(halved[0] && halved[1]) << name;
            EXPECT_TRUE(halved[0]->pixels() == halved[1]->pixels()) << name;
        }
        if (HasFailure()) {
            drawn[1].writePNG(name + ".png");
            drawn[0].writePNG(name + ".whole.png");
        }
    }
}

// The high tier's gather, drawn tile by tile with the tiles whose texels
// take every tap at full weight, or none, on programs without the spiral's
// tests, holds the very half floats of the spiral over the whole image:
// over bands, a ramp and a focused disc, the same with the far parts close
// enough to take the largest blur, a frame blurred throughout and one in
// focus throughout, one in focus but for its near band (its first tiles,
// taking none, do not stand for the frame), at sizes with partial tiles,
// one texel wide and a single row of tiles, with blurs whose spiral steps
// by its least step and by a wider one, up to its last tap. At 1180x740 the
// 64x64 quad of tiles at (64, 64) of the reduced image lies wholly in the
// far square, its edge two texels on, inside the last tap's reach. The
// tiles found by a dispatch of their own and by the first step's hold the
// same.
TEST_F(PostProcessorVulkanTest, TiledGatherHoldsTheWholeImagesHalfFloats) {
    auto patternPipeline = device->makePipeline(depthPattern());
    auto bits = device->makePipeline(halfFloatPass("half_bits"));
    PostProcessSettings settings = focusedAtThree();
    chain->quality = RenderQuality::high;
    struct Look {
        const char* name;
        float near, focus, far;
    };
    for (auto [w, h] :
         std::vector<std::pair<int64_t, int64_t>>{{203, 131}, {300, 260}, {37, 29}, {1, 40}, {300, 20}, {1180, 740}})
    for (const float maxBlur : {4.5f, 7.0f, 10.0f})
    for (const Look& look : {Look{"bands", 0.5f, 3, 40}, Look{"close", 3, 3, 0.4f}, Look{"blurred", 0.4f, 0.4f, 0.4f},
                             Look{"focused", 3, 3, 3}, Look{"near", 0.4f, 3, 3}}) {
        const std::string name = std::to_string(w) + "x" + std::to_string(h) + "_" + std::to_string(int(maxBlur * 10)) +
                                 "_" + look.name;
        SCOPED_TRACE(name);
        std::vector<float> pixels;
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) {
                const float tile = ((x / 5 + y / 7) % 2) ? 0.9f : 0.1f;
                pixels.insert(pixels.end(), {tile, 0.5f + 0.4f * std::sin(float(x + 3 * y) * 0.3f), float(x % 11) / 5, 1});
            }
        auto scene = makeTexture(*shared, FloatImage(w, h, pixels), false);
        auto depth = device->makeTexture(TextureDescriptor{w, h, TextureFormat::depth32Float, false});
        const Mat4 projection = Mat4::perspective(1, float(w) / float(h), 0.1f, 100);
        settings.maxBlur = maxBlur;
        // Tiles found with the first step (first, so that no other frame of
        // this look leaves them), the whole image, tiles found apart.
        std::array<std::optional<Image>, 3> read;
        for (int tiled : {2, 0, 1}) {
            chain->tiledDepthOfFieldGather = tiled > 0;
            chain->gatherTilesWithFirstStep = tiled == 2;
            ASSERT_TRUE(device->beginFrame({w, h}));
            drawDepthPattern(*device, patternPipeline, depth, projection, w, h, look.near, look.focus, look.far);
            chain->sceneDepth = PostProcessor::Depth{depth, projection};
            chain->render(scene, settings, 1.0f / 60);
            ASSERT_TRUE(chain->depthOfFieldGathered());
            readHalfFloatBits(*device, bits, chain->depthOfFieldGathered()->texture(), read[tiled]);
            device->endFrame();
            device->waitIdle();
        }
        chain->tiledDepthOfFieldGather = true;
        chain->gatherTilesWithFirstStep = true;
        ASSERT_TRUE(read[0] && read[1] && read[2]);
        EXPECT_TRUE(read[0]->pixels() == read[1]->pixels());
        EXPECT_TRUE(read[0]->pixels() == read[2]->pixels());
    }
}

// The gather's tiles take every tap only where every colour a tap can read
// is finite, as those taps are summed untested: over a reduced image blurred
// throughout, the tile holding an infinity is left to the spiral, which reads
// it as black, and one beyond the last tap's reach is not.
TEST_F(PostProcessorVulkanTest, GatherTilesLeaveAnInfiniteColourToTheSpiral) {
    const int64_t w = 100, h = 70;
    ShaderSource fillSource;
    fillSource.spirvCompute = testProgram("infinite_texel.comp");
    ASSERT_FALSE(fillSource.spirvCompute->empty());
    auto fill = device->makeComputePipeline({fillSource});
    auto classify =
        device->makeComputePipeline({ShaderSource::loadCompute("dof_gather_tiles", ResourceBundle::engineResources())});
    auto bits = device->makePipeline(halfFloatPass("half_bits"));
    auto halved = device->makeTexture(TextureDescriptor{w, h, TextureFormat::rgba16Float, true});
    auto tiles = device->makeTexture(TextureDescriptor{4, 3, TextureFormat::rgba16Float, true});
    auto point = device->makeSampler(
        SamplerDescriptor(SamplerFilter::nearest, SamplerMipFilter::none, SamplerAddressMode::clampToEdge));
    // At half resolution, a largest radius of 8 texels at the least step.
    DepthOfFieldConstants record;
    record.lens = {0, 0, 0, 8};
    record.maxTexel = {int32_t(w - 1), int32_t(h - 1)};
    record.step = 0.5f;
    record.pad = 2;
    std::optional<Image> read;
    ASSERT_TRUE(device->beginFrame({w, h}));
    {
        auto pass = device->beginComputePass("fill");
        pass->setPipeline(fill);
        pass->setStorageTexture(halved, 0);
        pass->dispatch(ComputeSize((w + 7) / 8, (h + 7) / 8, 1));
        device->endPass();
    }
    {
        auto pass = device->beginComputePass("tiles");
        pass->setPipeline(classify);
        pass->setTexture(halved, 1);
        pass->setSampler(point, 1);
        pass->setStorageTexture(tiles, 0);
        pass->setPushConstants(bytesOfValue(record));
        // Twelve tiles, eight a group.
        pass->dispatch(ComputeSize(2, 1, 1));
        device->endPass();
    }
    readHalfFloatBits(*device, bits, tiles, read);
    device->endFrame();
    device->waitIdle();
    ASSERT_TRUE(read);
    // Red's half-float bits, in the bytes of the read's even texels.
    auto red = [&](int64_t x, int64_t y) {
        const size_t at = size_t((y * tiles->width() * 2 + x * 2) * 4);
        return int(read->pixels()[at]) | int(read->pixels()[at + 1]) << 8;
    };
    EXPECT_EQ(red(1, 1), 0) << "the tile of the infinity";
    EXPECT_EQ(red(3, 2), 0x3C00) << "a tile out of its reach";
}

// The chain keeps a steady frame's depth-of-field record: moving the focus
// onto the scene's depth between frames must sharpen the next frame.
TEST_F(PostProcessorVulkanTest, DepthOfFieldFollowsAFocusChange) {
    std::vector<float> pixels;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            float v = (x / 2 + y / 2) % 2 ? 1.0f : 0.0f;
            pixels.insert(pixels.end(), {v, v, v, 1});
        }
    auto scene = makeTexture(*shared, FloatImage(64, 64, pixels), false);
    auto depth = device->makeTexture(TextureDescriptor{64, 64, TextureFormat::depth32Float, false});
    auto target = device->makeRenderTarget(RenderTargetDescriptor::color(64, 64, TextureFormat::rgba8Srgb));
    // A depth cleared to 0.5 lies about 0.2 m away with this projection.
    const Mat4 projection = Mat4::perspective(1, 1, 0.1f, 100);
    PostProcessSettings settings = PostProcessSettings::passthrough();
    settings.depthOfField = true;
    settings.maxBlur = 10;
    settings.focusRange = 1;
    auto frame = [&](float focus) {
        settings.focusDistance = focus;
        std::optional<Image> read;
        device->readBack(target, [&](Image image) { read = std::move(image); });
        EXPECT_TRUE(device->beginFrame({64, 64}));
        device->beginDepthPass(depth, 0.5f);
        device->endPass();
        chain->renderPreview(scene, settings, target, 1.0f / 60, PostProcessor::Depth{depth, projection});
        device->endFrame();
        EXPECT_TRUE(read);
        return read ? *read : Image();
    };
    // The largest step between neighbours: 255 on the sharp checker.
    auto contrast = [](const Image& image) {
        int most = 0;
        for (int y = 8; y < 56; ++y)
            for (int x = 8; x < 56; ++x) most = std::max(most, std::abs(pixel(image, x + 1, y)[0] - pixel(image, x, y)[0]));
        return most;
    };
    Image blurred = frame(50);
    Image again = frame(50);
    Image sharp = frame(0.2f);
    EXPECT_LT(contrast(blurred), 128);
    EXPECT_EQ(contrast(again), contrast(blurred));
    EXPECT_EQ(contrast(sharp), 255);
    written = "dof_focus.png";
    keepOnFailure(sharp);
}

// The bloom steps read their tents as filtered pairs and draw what reading
// every texel on its own drew (the test draws that with the earlier
// programs): the first step down from the scene, with its luminance
// weights, and the last step up, each from the chain's own inputs, within
// one 8-bit step on every channel of every texel, the edges included.
TEST_F(PostProcessorVulkanTest, BloomStepsMatchTheirTexelByTexelReference) {
    const int64_t w = 322, h = 181;
    std::vector<float> pixels;
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            const float tile = ((x / 7 + y / 5) % 2) ? 0.7f : 0.1f;
            const float wave = 0.5f + 0.45f * std::sin(float(x) * 0.31f) * std::cos(float(y) * 0.17f);
            const float line = (x % 13 == 0 || y % 11 == 0) ? 0.9f : 0.2f;
            pixels.insert(pixels.end(), {wave, tile, line, 1});
        }
    auto scene = makeTexture(*shared, FloatImage(w, h, pixels), false);
    auto referencePipeline = [&](const char* name) { return device->makePipeline(halfFloatPass(name)); };
    auto down = referencePipeline("bloom_down_reference");
    auto up = referencePipeline("bloom_up_reference");
    PostProcessSettings settings = PostProcessSettings::passthrough();
    settings.bloom = true;
    settings.bloomIntensity = 0.5f;
    // The first level drawn as a pass, not spread over the small levels' dispatch.
    chain->spreadBloomLevel = false;

    ASSERT_TRUE(device->beginFrame({w, h}));
    chain->render(scene, settings, 1.0f / 60);
    ASSERT_TRUE(chain->bloomChain());
    const PostProcessor::BloomChain& bloom = *chain->bloomChain();
    ASSERT_GE(bloom.upTextures.size(), 2u);
    const auto& first = bloom.downTextures[0];
    const auto& lower = bloom.upTextures[1];
    auto downTarget = device->makeRenderTarget(
        RenderTargetDescriptor::color(first->width(), first->height(), TextureFormat::rgba16Float));
    auto upTarget = device->makeRenderTarget(
        RenderTargetDescriptor::color(first->width(), first->height(), TextureFormat::rgba16Float));
    {
        auto pass = device->beginPass(downTarget, {0, 0, 0, 0}, 1, "reference down");
        pass->setPipeline(down);
        pass->setTexture(scene, 1, ShaderStage::fragment);
        pass->setSampler(chain->pointSampler(), 1, ShaderStage::fragment);
        pass->setPushConstants(PostProcessor::bloomDownConstants(w, h, true));
        pass->draw(3, 1);
        device->endPass();
    }
    {
        auto pass = device->beginPass(upTarget, {0, 0, 0, 0}, 1, "reference up");
        pass->setPipeline(up);
        pass->setTexture(lower, 1, ShaderStage::fragment);
        pass->setTexture(first, 2, ShaderStage::fragment);
        pass->setSampler(chain->pointSampler(), 1, ShaderStage::fragment);
        pass->setPushConstants(PostProcessor::bloomUpConstants(lower->width(), lower->height()));
        pass->draw(3, 1);
        device->endPass();
    }
    std::optional<Image> expectedDown, expectedUp, actualDown, actualUp;
    device->readBack(downTarget, [&](Image image) { expectedDown = std::move(image); });
    device->readBack(upTarget, [&](Image image) { expectedUp = std::move(image); });
    device->readBack(bloom.down[0], [&](Image image) { actualDown = std::move(image); });
    device->readBack(bloom.up[0], [&](Image image) { actualUp = std::move(image); });
    device->endFrame();
    ASSERT_TRUE(expectedDown && expectedUp && actualDown && actualUp);
    for (const auto& [actual, expected, name] :
         {std::tuple{&*actualDown, &*expectedDown, "bloom_down"}, std::tuple{&*actualUp, &*expectedUp, "bloom_up"}}) {
        ASSERT_EQ(actual->pixels().size(), expected->pixels().size()) << name;
        int largest = 0;
        for (size_t i = 0; i < actual->pixels().size(); ++i)
            largest = std::max(largest, std::abs(int(actual->pixels()[i]) - int(expected->pixels()[i])));
        EXPECT_LE(largest, 1) << name;
        if (HasFailure()) {
            actual->writePNG(std::string(name) + ".png");
            expected->writePNG(std::string(name) + ".reference.png");
        }
    }
}

// The small levels the one dispatch makes hold the very half floats the
// engine's own steps down and up draw from the same inputs as passes, at
// sizes whose levels are odd, reach one texel, or start from the scene.
TEST_F(PostProcessorVulkanTest, BloomSmallLevelsMatchTheirPassesBitForBit) {
    auto pipeline = [&](const ShaderSource& source) {
        PipelineDescriptor d(source, VertexLayout::none());
        d.target = PipelineTarget::color(TextureFormat::rgba16Float);
        d.cullMode = CullMode::none;
        d.depthTest = false;
        d.depthWrite = false;
        return device->makePipeline(d);
    };
    auto down = pipeline(ShaderSource::load("post", "bloom_down", ResourceBundle::engineResources()));
    auto up = pipeline(ShaderSource::load("post", "bloom_up", ResourceBundle::engineResources()));
    auto bits = pipeline(testFragment("half_bits"));
    PostProcessSettings settings = PostProcessSettings::passthrough();
    settings.bloom = true;
    settings.bloomIntensity = 0.5f;
    for (auto [w, h] : std::vector<std::pair<int64_t, int64_t>>{{322, 182}, {1280, 720}, {7, 5}, {1, 1}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // Hot texels on a striped ground, some past the half-float range.
        std::vector<float> pixels;
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) {
                float v = (x * 7 + y * 13) % 29 == 0 ? 300.0f : ((x / 5 + y / 3) % 4 == 0 ? 2.5f : 0.05f * float((x + y) % 7));
                if ((x * 3 + y) % 97 == 0) v = 70000;
                pixels.insert(pixels.end(), {v, v * 0.5f + float(x % 3), v * 0.25f + 0.01f * float(y % 11), 1});
            }
        auto scene = makeTexture(*shared, FloatImage(w, h, pixels), false);
        ASSERT_TRUE(device->beginFrame({w, h}));
        chain->render(scene, settings, 1.0f / 60);
        ASSERT_TRUE(chain->bloomChain());
        const PostProcessor::BloomChain& bloom = *chain->bloomChain();
        const size_t levels = bloom.downTextures.size(), drawn = bloom.down.size();
        ASSERT_GT(bloom.small.levels, 0);
        ASSERT_EQ(drawn + size_t(bloom.small.levels), levels);
        // Each step again as a pass, from the chain's own input to it.
        auto draw = [&](const std::shared_ptr<RenderPipeline>& program, const std::shared_ptr<GPUTexture>& first,
                        const std::shared_ptr<GPUTexture>& second, const std::shared_ptr<GPUTexture>& like,
                        auto record) {
            auto target = device->makeRenderTarget(
                RenderTargetDescriptor::color(like->width(), like->height(), TextureFormat::rgba16Float));
            auto pass = device->beginPass(target, {0, 0, 0, 0}, 1, "reference");
            pass->setPipeline(program);
            pass->setTexture(first, 1, ShaderStage::fragment);
            if (second) pass->setTexture(second, 2, ShaderStage::fragment);
            pass->setSampler(chain->pointSampler(), 1, ShaderStage::fragment);
            pass->setSampler(chain->linearSampler(), 2, ShaderStage::fragment);
            pass->setPushConstants(record);
            pass->draw(3, 1);
            device->endPass();
            return target->texture();
        };
        std::vector<std::pair<std::shared_ptr<GPUTexture>, std::shared_ptr<GPUTexture>>> compared;
        for (size_t i = drawn; i < levels; ++i) {
            const auto& source = i == 0 ? scene : bloom.downTextures[i - 1];
            compared.push_back({bloom.downTextures[i],
                                draw(down, source, nullptr, bloom.downTextures[i],
                                     PostProcessor::bloomDownConstants(source->width(), source->height(), i == 0))});
        }
        for (size_t i = drawn; i + 1 < levels; ++i) {
            const auto& lower = i + 2 == levels ? bloom.downTextures[i + 1] : bloom.upTextures[i + 1];
            compared.push_back({bloom.upTextures[i],
                                draw(up, lower, bloom.downTextures[i], bloom.upTextures[i],
                                     PostProcessor::bloomUpConstants(lower->width(), lower->height()))});
        }
        // Both sides' bits, read back as bytes.
        std::vector<std::array<std::optional<Image>, 2>> reads(compared.size());
        for (size_t i = 0; i < compared.size(); ++i) {
            for (size_t side = 0; side < 2; ++side) {
                readHalfFloatBits(*device, bits, side == 0 ? compared[i].first : compared[i].second, reads[i][side]);
            }
        }
        device->endFrame();
        device->waitIdle();
        for (size_t i = 0; i < compared.size(); ++i) {
            SCOPED_TRACE(i < levels - drawn ? "down " + std::to_string(drawn + i)
                                            : "up " + std::to_string(drawn + i - (levels - drawn)));
            ASSERT_TRUE(reads[i][0] && reads[i][1]);
            EXPECT_EQ(reads[i][0]->pixels(), reads[i][1]->pixels());
        }
    }
}

// An exposure metered by a group of another dispatch (bloom's small levels
// at high, the folded depth-of-field tiles at the low tier) holds the half
// float its own dispatch writes, frame after frame as it adapts over scenes
// of changing brightness, and the output is the same image: over sizes with
// partial tiles and cells, and one pixel.
TEST_F(PostProcessorVulkanTest, AnExposureMeteredBesideOtherWorkKeepsItsOwnDispatchsBits) {
    auto own = PostProcessor::make(shared);
    own->sharedExposureDispatch = false;
    auto patternPipeline = device->makePipeline(depthPattern());
    auto bits = device->makePipeline(halfFloatPass("half_bits"));
    PostProcessSettings settings = focusedAtThree();
    settings.autoExposure = true;
    settings.adaptationSpeed = 3;
    settings.maxBlur = 6;
    for (const RenderQuality quality : {RenderQuality::high, RenderQuality::low})
    for (auto [w, h] : std::vector<std::pair<int64_t, int64_t>>{{203, 131}, {1, 1}}) {
        SCOPED_TRACE(std::string(quality == RenderQuality::low ? "low " : "high ") + std::to_string(w) + "x" +
                     std::to_string(h));
        // Bloom at high, whose small levels host the exposure; none at the
        // low tier, where the blend is folded and its tiles host it.
        settings.bloom = quality == RenderQuality::high;
        settings.bloomIntensity = 0.3f;
        auto depth = device->makeTexture(TextureDescriptor{w, h, TextureFormat::depth32Float, false});
        const Mat4 projection = Mat4::perspective(1, float(w) / float(h), 0.1f, 100);
        std::array<std::shared_ptr<GPURenderTarget>, 2> targets;
        for (auto& target : targets)
            target = device->makeRenderTarget(RenderTargetDescriptor::color(w, h, TextureFormat::rgba8Srgb));
        for (PostProcessor* side : {chain.get(), own.get()}) {
            side->quality = quality;
            side->resetExposure();
        }
        for (int frame = 0; frame < 4; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            const float gain = frame == 0 ? 4.0f : 0.25f * float(frame);
            std::vector<float> pixels;
            for (int64_t y = 0; y < h; ++y)
                for (int64_t x = 0; x < w; ++x) {
                    const float v = gain * (((x / 7 + y / 5) % 3) ? 0.8f : 0.05f) + 0.01f * float((x * 3 + y) % 13);
                    pixels.insert(pixels.end(), {v, v * 0.7f, v * 1.3f, 1});
                }
            auto scene = makeTexture(*shared, FloatImage(w, h, pixels), false);
            std::array<std::optional<Image>, 2> drawn, exposure;
            ASSERT_TRUE(device->beginFrame({w, h}));
            drawDepthPattern(*device, patternPipeline, depth, projection, w, h);
            for (size_t i = 0; i < 2; ++i) {
                PostProcessor& side = i == 0 ? *chain : *own;
                side.renderPreview(scene, settings, targets[i], 1.0f / 60, PostProcessor::Depth{depth, projection});
                ASSERT_TRUE(side.exposureTargets());
                readHalfFloatBits(*device, bits, side.exposureTargets()->historyTextures[size_t(side.exposureCurrent())],
                                  exposure[i]);
                device->readBack(targets[i], [&drawn, i](Image image) { drawn[i] = std::move(image); });
            }
            device->endFrame();
            device->waitIdle();
            ASSERT_TRUE(drawn[0] && drawn[1] && exposure[0] && exposure[1]);
            EXPECT_EQ(exposure[0]->pixels(), exposure[1]->pixels());
            EXPECT_TRUE(drawn[0]->pixels() == drawn[1]->pixels());
        }
    }
}

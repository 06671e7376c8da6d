/*
 * Checks GPU upscaling by comparing its output with a picture the CPU computes from the same
 * formula. The scene function feeds both the small jittered frames that are uploaded and the
 * supersampled reference, and PSNR and edge steepness then rank the result against a CPU bilinear
 * enlargement. The fixture drives an upscale pass directly: it sets the temporal inputs, runs a
 * frame, then copies the output to a buffer in a second frame. The last two tests use the plain
 * device fixture instead and check the device's own window pass and the pipelines drawn into
 * temporal scene passes. Methods the platform lacks must print one line and leave the device on
 * bilinear.
 */
#include "VulkanTestSupport.h"

#include "EngineGraphics/UpscalePass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace quarn;
using namespace quarn::test;

namespace {

// Upscaling doubles each axis, so one rendered pixel covers four output pixels.
constexpr int64_t renderSide = 48, outputSide = 96;

struct Rgb {
    float r, g, b;
};

// A test scene in texture coordinates: a gradient, a disk with an edge about
// one output pixel wide, and a band of vertical stripes.
Rgb scene(float u, float v) {
    Rgb c{0.2f + 0.6f * u, 0.3f + 0.4f * v, 0.5f};
    // Twelve periods across the picture make a stripe 8 output pixels or 4 rendered pixels long.
    // Stripes change blue alone, which keeps them out of the red that edgeStep measures.
    if (u > 0.05f && u < 0.3f) c.b = 0.5f + 0.4f * std::sin(2 * 3.14159265f * u * 12);
    float d = std::hypot(u - 0.6f, v - 0.55f);
    // Coverage ramps from 0 to 1 over one output pixel centred on the radius: at d = 0.3 it is
    // 0.5, and half an output pixel further in it reaches 1. The ramp is tied to outputSide, so
    // the edge is narrower than a pixel of the small frame.
    float inside = std::clamp((0.3f - d) * outputSide + 0.5f, 0.0f, 1.0f);
    c.r += (0.95f - c.r) * inside;
    c.g += (0.85f - c.g) * inside;
    c.b += (0.15f - c.b) * inside;
    return c;
}

/// The frame rendered at w x h whose content is shifted by the jitter in pixels.
std::vector<uint8_t> renderFrame(int64_t w, int64_t h, vec2 jitter) {
    std::vector<uint8_t> pixels(size_t(w * h * 4));
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            // Subtracting the jitter from the sample position moves the content by plus the
            // jitter: with jitter.x = 0.25, pixel 0 samples at 0.25 instead of 0.5, so a feature
            // appears a quarter pixel further right.
            Rgb c = scene((float(x) + 0.5f - jitter.x) / float(w), (float(y) + 0.5f - jitter.y) / float(h));
            uint8_t* p = &pixels[size_t((y * w + x) * 4)];
            // The scene's channels stay between 0 and 1, so the rounded value fits a byte without
            // a clamp. A scene with brighter colours would need one here.
            p[0] = uint8_t(std::lround(c.r * 255));
            p[1] = uint8_t(std::lround(c.g * 255));
            p[2] = uint8_t(std::lround(c.b * 255));
            p[3] = 255;
        }
    return pixels;
}

/// The full-resolution render: 4x4 samples per pixel, box filtered.
std::vector<Rgb> reference(int64_t side) {
    std::vector<Rgb> out(size_t(side * side));
    for (int64_t y = 0; y < side; ++y)
        for (int64_t x = 0; x < side; ++x) {
            Rgb sum{0, 0, 0};
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel on each axis,
                    // symmetric about its centre, so the reference is not shifted against an
                    // unjittered frame.
                    Rgb c = scene((float(x) + (float(i) + 0.5f) / 4) / float(side),
                                  (float(y) + (float(j) + 0.5f) / 4) / float(side));
                    sum = {sum.r + c.r / 16, sum.g + c.g / 16, sum.b + c.b / 16};
                }
            out[size_t(y * side + x)] = sum;
        }
    return out;
}

// Peak signal-to-noise ratio in decibels for a peak of 1, over the three channels together: a mean
// squared error of 0.001 gives 30 dB. It divides by the size of a and indexes b by it, so a must
// not be empty and b must be at least as long; the tests assert the sizes first.
double psnr(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        double dr = a[i].r - b[i].r, dg = a[i].g - b[i].g, db = a[i].b - b[i].b;
        sum += dr * dr + dg * dg + db * db;
    }
    double mse = sum / double(a.size() * 3);
    // The floor keeps identical pictures finite, at 120 dB, where a zero error would divide by
    // zero.
    return 10 * std::log10(1 / std::max(mse, 1e-12));
}

/// Bilinear enlargement of an 8-bit frame on the CPU, the baseline.
std::vector<Rgb> bilinear(const std::vector<uint8_t>& pixels, int64_t w, int64_t side) {
    std::vector<Rgb> out(size_t(side * side));
    // Clamping repeats the border pixels for neighbours that fall outside. The height is taken to
    // be w as well, so the frame must be square.
    auto at = [&](int64_t x, int64_t y, int k) {
        x = std::clamp<int64_t>(x, 0, w - 1);
        y = std::clamp<int64_t>(y, 0, w - 1);
        return float(pixels[size_t((y * w + x) * 4 + k)]) / 255;
    };
    for (int64_t y = 0; y < side; ++y)
        for (int64_t x = 0; x < side; ++x) {
            // Maps output pixel centres to input pixel centres. From 48 to 96, x = 0 gives -0.25
            // and x = 1 gives 0.25.
            float px = (float(x) + 0.5f) * float(w) / float(side) - 0.5f;
            float py = (float(y) + 0.5f) * float(w) / float(side) - 0.5f;
            // Floor, not a plain cast, is needed for the negative positions at the border: -0.25
            // must give x0 = -1 and fx = 0.75, while truncation would give 0 and a negative
            // weight.
            int64_t x0 = int64_t(std::floor(px)), y0 = int64_t(std::floor(py));
            float fx = px - float(x0), fy = py - float(y0);
            float c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = (at(x0, y0, k) * (1 - fx) + at(x0 + 1, y0, k) * fx) * (1 - fy) +
                       (at(x0, y0 + 1, k) * (1 - fx) + at(x0 + 1, y0 + 1, k) * fx) * fy;
            out[size_t(y * side + x)] = {c[0], c[1], c[2]};
        }
    return out;
}

/// The sharpest step between horizontal neighbours along the middle row
/// crossing the disk's left edge: an edge kept sharp keeps a large step.
float edgeStep(const std::vector<Rgb>& image, int64_t side) {
    float best = 0;
    // For a side of 96 this is row 52, close to the disk's centre height, where its left edge runs
    // nearly vertical. The columns searched, 19 to 37, bracket that edge at about 28.8. The
    // background gradient adds only about 0.006 of red per pixel, so the largest step comes from
    // the edge.
    int64_t y = side * 55 / 100;
    for (int64_t x = side * 20 / 100; x < side * 40 / 100; ++x)
        best = std::max(best, std::abs(image[size_t(y * side + x + 1)].r - image[size_t(y * side + x)].r));
    return best;
}

// Fixture owning an upscale pass on top of the base class's device, with the inputs it needs and
// the reference picture. Destruction order matters: the pass goes before its backend, and both
// before the device shuts down.
class VulkanUpscalingTest : public VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        // A skip or failure in the base SetUp returns from that function alone, so control still
        // arrives here without a device.
        if (!device) return;
        backend = std::make_unique<DeviceUpscaleBackend>(*device);
        pass = std::make_unique<UpscalePass>(*backend);
        readback = device->makeComputePipeline(ShaderSource::loadCompute("upscale_readback", bundle()));
        depth = device->makeTexture(TextureDescriptor{renderSide, renderSide, TextureFormat::depth32Float, false});
        motion = device->makeTexture(TextureDescriptor{renderSide, renderSide, TextureFormat::rg16Float, true});
        truth = reference(outputSide);
    }
    void TearDown() override {
        pass.reset();
        backend.reset();
        VulkanTest::TearDown();
    }

    /// The texture's pixels, through a copy into a buffer.
    std::vector<Rgb> read(const std::shared_ptr<GPUTexture>& texture) {
        // Sixteen bytes per pixel hold four 32-bit floats, so values outside 0 to 1 survive the
        // copy. The copy runs in a frame of its own, so this must not be called while another
        // frame is open.
        auto buffer = device->makeBuffer(texture->width() * texture->height() * 16, BufferUsage::storage);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(device->beginFrame({outputSide, outputSide}));
        auto copy = device->beginComputePass("readback");
        copy->setPipeline(readback);
        copy->setTexture(texture, 1);
        copy->setStorageBuffer(buffer, 0);
        copy->setPushConstants(std::array<int32_t, 2>{int32_t(texture->width()), int32_t(texture->height())});
        copy->dispatch(ComputeSize{texture->width(), texture->height(), 1}, *readback);
        device->endPass();
        // The callback writes to a local by reference, which is why the wait below has to come
        // before bytes is used. If nothing arrives the returned picture is empty, and the callers'
        // size checks fail.
        device->readBack(buffer, 0, buffer->length(), [&](std::vector<uint8_t> b) { bytes = std::move(b); });
        device->endFrame();
        device->waitIdle();
        std::vector<Rgb> image;
        for (size_t i = 0; i + 16 <= bytes.size(); i += 16) {
            float v[4];
            std::memcpy(v, &bytes[i], 16);
            image.push_back({v[0], v[1], v[2]});
        }
        return image;
    }

    /// Upscales one frame rendered with the jitter and reads the result back
    /// (empty when the pass answered nothing).
    std::vector<Rgb> upscaleFrame(vec2 jitter, bool reset = false) {
        auto color = device->makeTexture({TextureMipLevel{renderSide, renderSide, renderFrame(renderSide, renderSide, jitter)}},
                                         TextureFormat::rgba8Unorm);
        TemporalInputs t;
        t.jitter = jitter;
        t.resetHistory = reset;
        // The jitter given here must be the one the frame was rendered with, and it is set before
        // the frame begins.
        device->setTemporalInputs(t);
        EXPECT_TRUE(device->beginFrame({outputSide, outputSide}));
        // A depth pass with no draws, so the depth handed to the upscaler contains no geometry.
        device->beginDepthPass(depth, 1);
        device->endPass();
        auto out = pass->upscale(UpscaleScene{color, color, depth, motion}, {outputSide, outputSide});
        device->endFrame();
        // Tested after endFrame, so the frame is closed even when the pass gives no result.
        if (!out) return {};
        EXPECT_EQ(out->width(), outputSide);
        return read(out);
    }

    // Guards the other measures: std::max in edgeStep silently drops a NaN, because comparisons
    // with NaN are false. An empty picture counts as finite, so the size has to be checked first.
    static bool finite(const std::vector<Rgb>& image) {
        return std::all_of(image.begin(), image.end(),
                           [](const Rgb& c) { return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b); });
    }

    std::unique_ptr<DeviceUpscaleBackend> backend;
    std::unique_ptr<UpscalePass> pass;
    std::shared_ptr<ComputePipeline> readback;
    std::shared_ptr<GPUTexture> depth, motion;
    // The supersampled reference at output size, which the measured pictures are compared with.
    std::vector<Rgb> truth;
};

} // namespace

// One still frame through the spatial method: close to the full-resolution
// render, at least as good as bilinear, with the disk's edge kept sharp.
TEST_F(VulkanUpscalingTest, SpatialUpscalingKeepsEdges) {
    device->setUpscaler(Upscaler::fsr1());
    std::vector<Rgb> image = upscaleFrame(vec2(0, 0));
    ASSERT_EQ(image.size(), truth.size());
    EXPECT_TRUE(finite(image));
    std::vector<Rgb> baseline = bilinear(renderFrame(renderSide, renderSide, vec2(0, 0)), renderSide, outputSide);
    double spatial = psnr(image, truth), plain = psnr(baseline, truth);
    std::printf("FSR 1: %.2f dB, bilinear %.2f dB; edge step %.3f, bilinear %.3f\n", spatial, plain,
                edgeStep(image, outputSide), edgeStep(baseline, outputSide));
    EXPECT_GT(spatial, 28.0);
    // Overall error may be up to 1 dB worse than bilinear; the edge step below must be strictly
    // better.
    EXPECT_GT(spatial, plain - 1.0);
    EXPECT_GT(edgeStep(image, outputSide), edgeStep(baseline, outputSide));
    EXPECT_EQ(device->upscaler(), Upscaler::fsr1());

    // The sharpening draw into the window's rectangle: a copy at factor 0,
    // steeper edges within the neighbourhood's range at factor 1.
    for (float factor : {0.0f, 1.0f}) {
        // A float target keeps overshoot from sharpening visible to the range checks below, where
        // an 8-bit one would clamp it away.
        auto target = device->makeRenderTarget(RenderTargetDescriptor::color(outputSide, outputSide, TextureFormat::rgba16Float));
        ASSERT_TRUE(device->beginFrame({outputSide, outputSide}));
        auto draw = device->beginPass(target, {0, 0, 0, 0}, 1, "sharpen");
        draw->setPipeline(backend->rcasPipeline());
        // Must still hold the picture read into image above, as no upscale has run since; the
        // comparison at factor 0 relies on that.
        draw->setTexture(pass->targets()->outputs[0]);
        draw->setPushConstants(RcasConstants(PixelRect{0, 0, outputSide, outputSide}, factor));
        draw->draw(3, 1);
        device->endPass();
        device->endFrame();
        std::vector<Rgb> sharpened = read(target->texture());
        ASSERT_EQ(sharpened.size(), image.size());
        float largest = 0, smallest = 1;
        double difference = 0;
        for (size_t i = 0; i < image.size(); ++i) {
            largest = std::max({largest, sharpened[i].r, sharpened[i].g, sharpened[i].b});
            smallest = std::min({smallest, sharpened[i].r, sharpened[i].g, sharpened[i].b});
            difference = std::max<double>(difference, std::abs(sharpened[i].g - image[i].g));
        }
        if (factor == 0) {
            EXPECT_LT(difference, 1e-3);
        } else {
            EXPECT_GT(edgeStep(sharpened, outputSide), edgeStep(image, outputSide));
        }
        EXPECT_LE(largest, 1.001f);
        EXPECT_GE(smallest, -0.001f);
    }
}

// A static scene over a jitter sequence: both temporal methods converge to
// within a small error of the full-resolution render, well past one frame.
TEST_F(VulkanUpscalingTest, TemporalMethodsConvergeOverJitteredFrames) {
    int64_t phases = TemporalJitter::phaseCount(renderSide, outputSide);
    std::vector<Rgb> baseline = bilinear(renderFrame(renderSide, renderSide, vec2(0, 0)), renderSide, outputSide);
    for (Upscaler method : {Upscaler::taau(), Upscaler::fsr3()}) {
        SCOPED_TRACE(method.description());
        device->setUpscaler(method);
        std::vector<Rgb> first, last;
        for (int64_t frame = 0; frame < phases; ++frame) {
            // Resetting on frame 0 keeps the history of the method tested before out of this one's
            // first picture, which serves as the starting score.
            last = upscaleFrame(TemporalJitter::offset(frame, phases), frame == 0);
            ASSERT_EQ(last.size(), truth.size());
            ASSERT_TRUE(finite(last)) << frame;
            if (frame == 0) first = last;
        }
        double start = psnr(first, truth), end = psnr(last, truth);
        std::printf("%s: first frame %.2f dB, after %lld frames %.2f dB, bilinear %.2f dB\n",
                    method.description().c_str(), start, (long long)phases, end, psnr(baseline, truth));
        EXPECT_GT(end, 30.0);
        // A gain of 1 dB means the mean squared error fell by a factor of about 1.26, so
        // accumulation must have helped beyond the first frame.
        EXPECT_GT(end, start + 1.0);
        EXPECT_GT(end, psnr(baseline, truth) + 1.0);
        EXPECT_EQ(device->upscaler(), method);
    }
}

// History restarts with new sizes mid-sequence, and a method the platform
// lacks prints the fallback line once and leaves the device on bilinear.
TEST_F(VulkanUpscalingTest, ResizeMidSequenceAndFallback) {
    device->setUpscaler(Upscaler::fsr3());
    // Two frames at 48 to 96 build up a history, the second without a reset, before the sizes
    // change.
    upscaleFrame(vec2(0.25f, -0.25f), true);
    upscaleFrame(vec2(-0.25f, 0.25f));
    auto color = device->makeTexture({TextureMipLevel{renderSide / 2, renderSide / 2,
                                                      renderFrame(renderSide / 2, renderSide / 2, vec2(0, 0))}},
                                     TextureFormat::rgba8Unorm);
    auto smallDepth = device->makeTexture(TextureDescriptor{renderSide / 2, renderSide / 2, TextureFormat::depth32Float, false});
    auto smallMotion = device->makeTexture(TextureDescriptor{renderSide / 2, renderSide / 2, TextureFormat::rg16Float, true});
    for (Upscaler method : {Upscaler::fsr3(), Upscaler::taau()}) {
        device->setUpscaler(method);
        ASSERT_TRUE(device->beginFrame({64, 64}));
        device->beginDepthPass(smallDepth, 1);
        device->endPass();
        // Now 24 to 64 through the same pass. No reset is requested here, so the change of size
        // alone has to restart the history.
        EXPECT_NE(pass->upscale(UpscaleScene{color, color, smallDepth, smallMotion}, {64, 64}), nullptr);
        device->endFrame();
    }
    // The fsr3 frame in the loop was the first at the new size. Had the sequence carried on from
    // the two earlier frames, the index would be past 0.
    EXPECT_EQ(pass->fsr3()->constants()->frameIndex, 0);
    // Returns to 48 to 96 with the loop's last method, so growing back must work as well.
    EXPECT_FALSE(upscaleFrame(vec2(0, 0)).empty());

    device->setUpscaler(Upscaler::metalFXTemporal());
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(upscaleFrame(vec2(0, 0)).empty());
    // The second call shows that the line is not repeated: the captured text must hold it exactly
    // once.
    EXPECT_TRUE(upscaleFrame(vec2(0, 0)).empty());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "MetalFX temporal unavailable, using bilinear: Failed to create a MetalFX temporal scaler\n");
    EXPECT_EQ(device->upscaler(), Upscaler::bilinear());
}

// The device's own window pass: a scene rendered at half the window size is
// enlarged by each method and sharpened into its letterbox rectangle; a
// method the platform lacks falls back to the blit with its line.
TEST_F(VulkanTest, WindowPassShowsTheEnlargedScene) {
    EXPECT_TRUE(device->supports(Upscaler::fsr3()));
    EXPECT_TRUE(device->supports(Upscaler::taau()));
    EXPECT_FALSE(device->supports(Upscaler::metalFXSpatial()));
    EXPECT_FALSE(device->supports(Upscaler::metalFXTemporal()));
    // One method with the exact standard output its frames must produce, empty where the method
    // runs.
    struct Case {
        Upscaler method;
        const char* line;
    };
    // The unsupported method comes last because the final check expects the device to have ended
    // on bilinear.
    const Case cases[] = {{Upscaler::fsr1(), ""},
                          {Upscaler::taau(), ""},
                          {Upscaler::fsr3(), ""},
                          {Upscaler::metalFXSpatial(),
                           "MetalFX spatial unavailable, using bilinear: Failed to create a MetalFX spatial scaler\n"}};
    device->setCaptureWindow(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.description());
        device->setUpscaler(c.method);
        ::testing::internal::CaptureStdout();
        std::optional<Image> image;
        bool timed = false;
        for (int frame = 0; frame < 4; ++frame) {
            // The last of four frames is the one captured, leaving the earlier ones to build
            // history and let pass times arrive.
            device->setCaptureNextFrame(frame == 3);
            // Window and scene are both 3:2, so the letterbox rectangle fills the window and the
            // corner pixels sampled below show the scene, not bars.
            ASSERT_TRUE(device->beginFrame({48, 32}, PixelSize{24, 16}));
            device->beginScreenPass({1.0f, 0.5f, 0.0f, 1.0f}, 1);
            device->beginWindowPass();
            image = device->endFrame();
            for (const GPUPassTime& p : device->gpuPassTimes()) timed = timed || p.name == "upscale";
        }
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
        // Pass times arrive frames later, so only a method that ran is checked.
        if (c.method.kind != Upscaler::Kind::metalFXSpatial) {
            EXPECT_TRUE(timed);
        }
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(image->width(), 48);
        for (auto [x, y] : {std::pair{0, 0}, {47, 31}, {24, 16}}) {
            auto p = pixel(*image, x, y);
            EXPECT_NEAR(p[0], 255, 1);
            // Linear 0.5 encodes to 188 in sRGB; a value near 128 would mean the encoding was
            // missed.
            EXPECT_NEAR(p[1], 188, 2);
            EXPECT_NEAR(p[2], 0, 1);
        }
    }
    EXPECT_EQ(device->upscaler(), Upscaler::bilinear());
}

// Scene passes of temporal frames carry a motion attachment beside the
// colour one: a pipeline drawn there, opaque or blended, with or without
// motion output, builds a variant the validation layer accepts and draws.
TEST_F(VulkanTest, PipelinesDrawIntoEveryTemporalScenePass) {
    PipelineDescriptor opaque(shader("colored", "colored"), coloredLayout());
    opaque.cullMode = CullMode::none;
    PipelineDescriptor blended = opaque;
    blended.blendMode = BlendMode::alpha;
    PipelineDescriptor motion = opaque;
    motion.writesMotionVectors = true;
    // One oversized triangle covering the whole clip square, so the centre pixel is drawn whatever
    // the viewport size. Its alpha is 1, so the blended pipeline must give the same solid red as
    // the opaque one.
    const std::vector<ColoredVertex> triangle = {{-1, -1, 1, 0, 0, 1}, {3, -1, 1, 0, 0, 1}, {-1, 3, 1, 0, 0, 1}};
    for (Upscaler method : {Upscaler::taau(), Upscaler::fsr3()}) {
        device->setUpscaler(method);
        for (const PipelineDescriptor* d : {&opaque, &blended, &motion}) {
            SCOPED_TRACE(method.description() + (d == &opaque ? " opaque" : d == &blended ? " blended" : " motion"));
            // Made afresh for each method and descriptor, so no variant is carried over from an
            // earlier combination.
            auto pipeline = device->makePipeline(*d);
            device->setCaptureNextFrame(true);
            ASSERT_TRUE(device->beginFrame({64, 64}, PixelSize{32, 32}));
            auto pass = device->beginScreenPass({0, 0, 1, 1}, 1);
            pass->setPipeline(pipeline);
            pass->setVertexData(triangle, 0);
            pass->draw(3, 1);
            device->beginWindowPass();
            auto scene = device->endFrame();
            ASSERT_TRUE(scene.has_value());
            // Window capture is not turned on here, so the image is the 32-pixel scene and not the
            // 64-pixel window.
            EXPECT_EQ(scene->width(), 32);
            // Exact equality works because 0 and 255 are unchanged by sRGB encoding.
            EXPECT_EQ(pixel(*scene, 16, 16), (std::array<int, 4>{255, 0, 0, 255}));
            // The validation handler takes this same mutex, so it must not be held across device
            // calls that may report a message. Being declared last in the loop body, the guard is
            // released before the pipeline and pass are destroyed. Checking here, and not just in
            // TearDown, ties a message to the traced combination.
            std::lock_guard<std::mutex> guard(lock);
            EXPECT_TRUE(messages.empty());
        }
    }
}

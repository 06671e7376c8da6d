/*
 * Turns a rendered scene into the final image: an optional scene effect, depth of field, bloom and
 * auto exposure run as GPU passes, then one output step applies tone mapping, grading, a colour
 * table and lens effects. PostProcessor::make builds the programs and lets some of them fail, in
 * which case a plainer path is taken. In a frame, render records its own passes first, and the
 * Inputs it returns go to drawOutput inside the caller's pass, as renderPreview shows. Targets,
 * records, pipeline variants and the exposure history live on between frames and are rebuilt when
 * sizes, settings or revisions change.
 */
#include "EngineAssets/PostProcessing/PostProcessing.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/PostProcessing/PostFXLUT.h"
#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineGraphics/GraphicsError.h"
#include "EngineGraphics/RenderDevice+Textures.h"
#include "EngineGraphics/RenderDevice.h"
#include "EngineGraphics/ShaderSource.h"
#include "EngineScene/Files/AssetReference.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace quarn {

namespace {

// "Clamped to lo...hi" with NaN taking the lower bound.
float postUnit(float x) { return x > 0 ? (x < 1 ? x : 1.0f) : 0.0f; }
float postClamped(float x, float lo, float hi) { return x > lo ? (x < hi ? x : hi) : lo; }

// Zero passes this test, so render adds its own check for sizes below one before it divides or
// allocates by them.
bool fitsInt32(int64_t value) { return value >= 0 && value <= std::numeric_limits<int32_t>::max(); }

// Gives the highest valid texel index on each axis: 1920 by 1080 becomes {1919, 1079}. A zero size
// gives 0 rather than -1. The casts narrow to 32 bits, so sizes from outside go through fitsInt32
// first.
std::array<int32_t, 2> lastTexel(int64_t width, int64_t height) {
    return {int32_t(width > 0 ? width - 1 : 0), int32_t(height > 0 ? height - 1 : 0)};
}

void postPrint(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Text of nothing but white space comes back empty. The same characters are looked for from both
// ends, so once a first one is found a last one exists too.
std::string trimmedName(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

bool sameSize(const GPUTexture& a, const GPUTexture& b) { return a.width() == b.width() && a.height() == b.height(); }

// The passes below record through the untyped forms: `render` and
// `drawOutput` check the main thread once, not once per command.
constexpr ShaderStage fragment = ShaderStage::fragment;

// The record is sent as the bytes it has in memory, so the order and padding of its fields are
// part of the contract with the shader that reads it.
template <class Pass, class T>
void pushRecord(Pass& pass, const T& record) {
    pass.setPushConstants(bytesOfValue(record));
}

// The common state of the image passes: no vertex buffer, no culling and no depth. The vertex
// stage has only the vertex index to work from, which is why the callers draw three vertices for a
// whole image and pass a first vertex to choose among tiled quads.
PipelineDescriptor fullScreenPipeline(ShaderSource source, TextureFormat format) {
    PipelineDescriptor d(std::move(source), VertexLayout::none());
    d.target = PipelineTarget::color(format);
    d.cullMode = CullMode::none;
    d.depthTest = false;
    d.depthWrite = false;
    return d;
}

/// The strip the output pass reads: the table's own blend resampled, with
/// the decode of its result, at nodes evenly spaced in the fourth root of
/// the linear colour, so the pass finds a pixel's node with two square
/// roots and reads a linear colour, in place of encoding before the read
/// and decoding after it. That root spaces the nodes much as the encoding
/// does, finest near black; at 33 nodes or the table's own count, if more,
/// the linear blend between them stays within an 8-bit step of the table's
/// for tables of eight nodes or more.
FloatImage outputStrip(const FloatImage& strip) {
    // A strip whose dimensions do not describe a table is passed through unchanged; lutSize then
    // finds no size for it either and reports 0, which switches the table's step off.
    const std::optional<int> tableSize = PostFXLUT::size(strip.width(), strip.height());
    if (!tableSize) return strip;
    // Small tables are resampled upwards and large ones keep their count: 16 nodes become 33, a
    // strip of 1089 by 33 texels, while 64 nodes stay 64, a strip of 4096 by 64.
    const int m = std::max(*tableSize, 33);
    std::vector<float> axis(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) {
        const float u = float(i) / float(m - 1);
        // The fourth power undoes the fourth root by which the output pass finds a node. With 33
        // nodes, node 16 has u = 0.5 and stands for the linear value 0.0625, so half of the nodes
        // lie below that.
        axis[size_t(i)] = (u * u) * (u * u);
    }
    std::vector<float> pixels(size_t(m) * size_t(m) * size_t(m) * 4);
    for (int g = 0; g < m; ++g)
        for (int b = 0; b < m; ++b)
            for (int r = 0; r < m; ++r) {
                const vec3 c = PostFXLUT::apply(vec3{axis[size_t(r)], axis[size_t(g)], axis[size_t(b)]}, strip, 1);
                // Green picks the row, blue the square slice along the row and red the column in
                // the slice. With m = 33, r = 1, g = 2 and b = 3 give row 2, column 3 * 33 + 1 =
                // 100, which is texel 2278 and float 9112.
                const size_t o = ((size_t(g) * size_t(m) + size_t(b)) * size_t(m) + size_t(r)) * 4;
                pixels[o] = c.x;
                pixels[o + 1] = c.y;
                pixels[o + 2] = c.z;
                pixels[o + 3] = 1;
            }
    return FloatImage(int64_t(m) * m, m, std::move(pixels));
}

/// The output's steps a record runs, as the output program numbers them,
/// each by the program's own test on the record, which a program made for
/// them leaves out.
uint32_t outputSteps(const TonemapConstants& t) {
    // Bits combine freely: bloom with a vignette gives 1 + 16 = 17. The values 1, 2, 4 and so on
    // are shared with the output program through its fragment constants, so a bit changed here has
    // to change there too. The grain time in fx[2] has no bit, as it is an input of the grain step
    // and not a switch.
    uint32_t steps = 0;
    if (t.bloomIntensity > 0) steps |= 1u;
    if (t.autoExposure > 0.5f) steps |= 2u;
    if (t.lift[3] > 0.5f) steps |= 4u;
    // A table needs at least two nodes an axis to blend between, so a size of 0 or 1 leaves the
    // step out whatever the intensity.
    if (t.lut[1] >= 2 && t.lut[0] > 0) steps |= 8u;
    if (t.look[2] > 0) steps |= 16u;
    if (t.fx[0] > 0) steps |= 32u;
    if (t.fx[1] > 0) steps |= 64u;
    if (t.fx[3] > 0) steps |= 128u;
    return steps;
}

} // namespace

std::shared_ptr<PostProcessor> PostProcessor::make(std::shared_ptr<RenderDevice> device, const ResourceBundle& bundle) {
    // Programs made outside a try block are required, and their exceptions leave this function.
    // Those made inside one are optional: a failure is printed, and a null pointer or a flag sends
    // later frames down another path.
    assertMainThread("PostProcessor.make");
    if (!device) throw GraphicsError("PostProcessor needs a render device");
    auto chain = std::make_shared<PostProcessor>();
    chain->device_ = device;
    // The parameter named fragment hides the file's shader stage constant of the same name within
    // this lambda.
    auto pipeline = [&](const char* fragment, TextureFormat format) {
        return device->makePipeline(fullScreenPipeline(ShaderSource::load("post", fragment, bundle), format));
    };
    chain->bloomDown_ = pipeline("bloom_down", TextureFormat::rgba16Float);
    chain->bloomUp_ = pipeline("bloom_up", TextureFormat::rgba16Float);
    chain->exposure_ = device->makeComputePipeline({ShaderSource::loadCompute("exposure", bundle)});
    chain->bloomSmall_ = device->makeComputePipeline({ShaderSource::loadCompute("bloom_small", bundle)});
    // The count starts at zero; the last group with a spread level leaves it there.
    chain->bloomGroups_ = device->makeBuffer(std::vector<uint32_t>(4, 0u), BufferUsage::storage);
    try {
        chain->depthOfFieldTiles_ = device->makeComputePipeline({ShaderSource::loadCompute("dof_tiles", bundle)});
    } catch (const std::exception& error) {
        // The folded blend then covers the whole frame, the same image.
        postPrint(std::string("PostProcessor: depth of field tiles unavailable: ") + error.what());
        // The flag covers the blend tiles as a whole: render, runDepthOfField and drawOutput test
        // it before they ask for tiles. It is also raised later when the tile texture or a tiled
        // output program cannot be made.
        chain->tilesUnavailable_ = true;
    }
    if (chain->depthOfFieldTiles_) {
        try {
            chain->depthOfFieldPrefilterTiles_ =
                device->makeComputePipeline({ShaderSource::loadCompute("dof_prefilter_tiles", bundle)});
        } catch (const std::exception& error) {
            // The first step is then drawn and the tiles found by their own dispatch.
            postPrint(std::string("PostProcessor: depth of field first step's tiles unavailable: ") + error.what());
        }
    }
    // The source is kept besides the pipeline because outputPipeline builds its variants from it
    // on demand, long after the bundle has been left.
    chain->tonemapSource_ = ShaderSource::load("tonemap", bundle);
    chain->tonemap_ = device->makePipeline(fullScreenPipeline(*chain->tonemapSource_, TextureFormat::rgba8Srgb));
    {
        PipelineDescriptor blend = fullScreenPipeline(ShaderSource::load("post", "dof", bundle), TextureFormat::rgba16Float);
        chain->depthOfFieldPipeline_ = device->makePipeline(blend);
        // The blend over a quarter-resolution blur keeps only that read.
        blend.fragmentConstants = {1};
        // The descriptor is reused with one constant changed, so the two blends differ in nothing
        // else. The quarter variant is picked when the reduction is 4.
        chain->depthOfFieldQuarterPipeline_ = device->makePipeline(blend);
        try {
            PipelineDescriptor tiled = fullScreenPipeline(ShaderSource::load("dof", bundle), TextureFormat::rgba16Float);
            auto whole = device->makePipeline(tiled);
            tiled.fragmentConstants = {0, 1};
            chain->depthOfFieldFarPipeline_ = device->makePipeline(tiled);
            // Assigned last, after both programs exist. runDepthOfField tests this pointer alone
            // before it draws with the far pipeline too, so a tiled pipeline that is set has to
            // imply a far one that is set.
            chain->depthOfFieldTiledPipeline_ = std::move(whole);
        } catch (const std::exception& error) {
            // The blend then covers the whole frame in one draw, the same image.
            postPrint(std::string("PostProcessor: depth of field tiles unavailable: ") + error.what());
            chain->depthOfFieldFarPipeline_.reset();
        }
    }
    chain->depthOfFieldPrefilter_ = pipeline("dof_prefilter", TextureFormat::rgba16Float);
    chain->depthOfFieldQuarterPrefilter_ = pipeline("dof_prefilter_quarter", TextureFormat::rgba16Float);
    chain->depthOfFieldGather_ = pipeline("dof_gather", TextureFormat::rgba16Float);
    try {
        chain->gatherTiles_ = device->makeComputePipeline({ShaderSource::loadCompute("dof_gather_tiles", bundle)});
        // Kept for fixedGatherPipeline, which makes further programs from the same source with the
        // tap count and spacing built in.
        chain->gatherTiledSource_ = ShaderSource::load("dof_gather", bundle);
        chain->gatherTiledPipeline_ =
            device->makePipeline(fullScreenPipeline(*chain->gatherTiledSource_, TextureFormat::rgba16Float));
    } catch (const std::exception& error) {
        // The gather then covers the whole image in one draw, the same image.
        postPrint(std::string("PostProcessor: depth of field gather tiles unavailable: ") + error.what());
        chain->gatherTilesUnavailable_ = true;
    }
    // This program does the work of two others in one dispatch, so it is tried only when both the
    // first step's tiles and the gather's tiles can be had.
    if (chain->depthOfFieldPrefilterTiles_ && !chain->gatherTilesUnavailable_) {
        try {
            chain->depthOfFieldPrefilterGatherTiles_ =
                device->makeComputePipeline({ShaderSource::loadCompute("dof_prefilter_gather_tiles", bundle)});
        } catch (const std::exception& error) {
            // The gather's tiles then keep their own dispatch, the same tiles.
            postPrint(std::string("PostProcessor: depth of field gather tiles with the first step unavailable: ") +
                      error.what());
        }
    }
    chain->pointSampler_ = device->makeSampler(
        SamplerDescriptor(SamplerFilter::nearest, SamplerMipFilter::none, SamplerAddressMode::clampToEdge));
    chain->linearSampler_ = device->makeSampler(
        SamplerDescriptor(SamplerFilter::linear, SamplerMipFilter::none, SamplerAddressMode::clampToEdge));
    // Eight zero bytes are one texel of four 16-bit floats. The output pass binds this texture
    // wherever bloom, exposure or the colour table is absent, so those slots are filled on each
    // draw.
    const std::array<uint8_t, 8> zero{};
    chain->black_ = makeTexture(*device, std::span<const uint8_t>(zero), 1, 1, TextureFormat::rgba16Float, false);
    // Without one the exposure keeps its own dispatch there, the same exposure.
    const auto withExposure = [&](const char* name) -> std::shared_ptr<ComputePipeline> {
        // Returning null rather than throwing lets make go on. The users test the pointer before
        // calling prepareExposure, and finishExposure then does the metering.
        try {
            return device->makeComputePipeline({ShaderSource::loadCompute(name, bundle)});
        } catch (const std::exception& error) {
            postPrint(std::string("PostProcessor: shared exposure dispatch unavailable: ") + error.what());
            return nullptr;
        }
    };
    chain->bloomSmallExposure_ = withExposure("bloom_small_exposure");
    if (chain->depthOfFieldTiles_) chain->depthOfFieldTilesExposure_ = withExposure("dof_tiles_exposure");
    return chain;
}

// MARK: Records

std::optional<DepthOfFieldConstants> PostProcessor::depthOfFieldConstants(const PostProcessSettings& settings,
                                                                          const Mat4& projection, int64_t width,
                                                                          int64_t height) {
    // The lens works in fractions of the image height, so the same settings blur the same share of
    // the picture at any resolution. A largest fraction of 0.01 gives a radius of 10.8 pixels at a
    // height of 1080.
    PostProcessMath::DepthOfFieldLens lens = PostProcessMath::depthOfFieldLens(settings);
    float heightPixels = float(height);
    float radius = lens.maxFraction * heightPixels;
    // A blur under half a pixel is not worth a pass, and the caller goes on with the sharp scene.
    // The test is negated so that a NaN radius is turned away as well.
    if (!(radius >= 0.5f)) return std::nullopt;
    Mat4 inverse = projection.inverse();
    DepthOfFieldConstants c;
    // These are the inverse's terms that carry depth into view z and w: for a depth d, z is c2.z *
    // d + c3.z and w is c2.w * d + c3.w, and their quotient is the view distance along z. The x
    // and y columns are left out, which holds for projections where they add nothing to z and w.
    c.linearize = {inverse.c2.z, inverse.c3.z, inverse.c2.w, inverse.c3.w};
    // An infinite focus or range (the lens passes them on) would make the
    // shader's defocus inf − inf: both stay within the distances it reads.
    c.lens = {postClamped(lens.focus, 0, 1e6f), postClamped(lens.halfRange, 0, 1e6f),
              postClamped(lens.scale * heightPixels, 0, 1e12f), radius};
    c.maxTexel = lastTexel(width, height);
    c.step = PostProcessMath::depthOfFieldStep(radius);
    c.pad = 0;
    return c;
}

// Derives the record for the reduced image from the full-size one. The radius and the last texel
// are scaled, the tap spacing is worked out again from the smaller radius, and the reduction
// travels in pad. The defocus scale in lens[2] stays in full-size pixels.
DepthOfFieldConstants PostProcessor::depthOfFieldGatherConstants(const DepthOfFieldConstants& scene,
                                                                  RenderQuality quality) {
    DepthOfFieldConstants c = scene;
    const int32_t n = depthOfFieldReduction(quality);
    // Must agree with the rounded-up size runDepthOfField allocates. A width of 1921 has last
    // texel 1920, and with n = 2 this gives 1922 / 2 - 1 = 960, the last texel of a 961-wide
    // image.
    c.maxTexel = {(scene.maxTexel[0] + n) / n - 1, (scene.maxTexel[1] + n) / n - 1};
    c.lens[3] = scene.lens[3] / float(n);
    c.step = PostProcessMath::depthOfFieldStep(c.lens[3]);
    c.pad = float(n);
    return c;
}

BloomDownConstants PostProcessor::bloomDownConstants(int64_t sourceWidth, int64_t sourceHeight, bool first) {
    BloomDownConstants c;
    c.sourceMax = lastTexel(sourceWidth, sourceHeight);
    // Set for the step that reads the scene itself; the later ones read a level that has already
    // been through it.
    c.karis = first ? 1.0f : 0.0f;
    // Lies below 65504, the largest finite value of the 16-bit floats the levels are stored in.
    c.maxValue = 65000;
    return c;
}

// The size is that of the smaller image being read, not of the level being drawn, as runBloom
// passes sizes[i + 1] for step i.
BloomUpConstants PostProcessor::bloomUpConstants(int64_t width, int64_t height) {
    return BloomUpConstants{lastTexel(width, height)};
}

// Chooses how many of the smallest levels one compute dispatch makes, and describes them. Zero
// levels is a valid result and tells runBloom to draw the whole chain as passes.
BloomSmallConstants PostProcessor::bloomSmallConstants(const std::vector<PostProcessMath::MipSize>& sizes,
                                                      int64_t sceneWidth, int64_t sceneHeight, bool spread) {
    BloomSmallConstants c;
    // Walks back from the smallest level while the next larger one still fits the texel limit and
    // the level count. Testing first > 0 ahead of the index keeps sizes[first - 1] in range, and
    // the 64-bit product keeps large levels from overflowing.
    size_t first = sizes.size();
    while (first > 0 && sizes.size() - first < size_t(bloomSmallLevels) &&
           int64_t(sizes[first - 1].width) * sizes[first - 1].height <= bloomSmallTexels)
        --first;
    // One more level may be taken under the higher limit, to be shared out over several groups.
    // The level count is tested again because the walk above may have stopped for that reason.
    if (spread && first > 0 && sizes.size() - first < size_t(bloomSmallLevels) &&
        int64_t(sizes[first - 1].width) * sizes[first - 1].height <= bloomSpreadTexels) {
        --first;
        c.spread = 1;
    }
    c.levels = int32_t(sizes.size() - first);
    if (c.levels == 0) return c;
    c.karis = first == 0 ? 1.0f : 0.0f;
    // The first small level reads the level before it, or the scene when there is none. With five
    // levels and first = 3, the dispatch makes levels 3 and 4, reads level 2, and sizes[0] in the
    // record is level 3.
    c.sourceMax = first == 0 ? lastTexel(sceneWidth, sceneHeight) : lastTexel(sizes[first - 1].width, sizes[first - 1].height);
    for (size_t i = first; i < sizes.size(); ++i) c.sizes[i - first] = {int32_t(sizes[i].width), int32_t(sizes[i].height)};
    return c;
}

ExposureReduceConstants PostProcessor::exposureReduceConstants(int64_t width, int64_t height) {
    return ExposureReduceConstants{{int32_t(width), int32_t(height)}, {gridSize, gridSize}};
}

// The rate comes from prepareExposure, which decides whether there is a history to adapt from.
ExposureAdaptConstants PostProcessor::exposureAdaptConstants(const PostProcessSettings& settings, float rate) {
    ExposureAdaptConstants c;
    c.gridSize = {gridSize, gridSize};
    c.rate = rate;
    c.key = -2.473931f;
    // Non-finite bounds would make every frame's exposure NaN: they read as 0.
    float lo = std::isfinite(settings.autoExposureMin) ? settings.autoExposureMin : 0.0f;
    float hi = std::isfinite(settings.autoExposureMax) ? settings.autoExposureMax : 0.0f;
    // Keeps the range in order by pulling the lower bound down to the upper one: 4 to 2 becomes 2
    // to 2. An infinite maximum has already become 0 here, so a minimum of 4 then gives 0 to 0.
    c.minEV = lo < hi ? lo : hi;
    c.maxEV = hi;
    return c;
}

// Packs the settings into the output program's record and cleans them on the way, since a single
// NaN in a push constant would reach all pixels. Parts that are off are written as 0, the value by
// which outputSteps and the program leave a step out.
TonemapConstants PostProcessor::tonemapConstants(const PostProcessSettings& s, std::optional<PostProcessMath::MipSize> bloom,
                                                 bool exposure, int lutSize, float grainTime, float split) {
    TonemapConstants c;
    // A NaN or infinite exposure would blank the frame: it counts as 0 EV.
    float ev = std::isfinite(s.exposure) ? postClamped(s.exposure, -64, 64) : 0.0f;
    // One stop doubles the light: 1 EV gives 2 and -1 EV gives 0.5. The clamp to 64 stops either
    // way keeps the power finite and above zero in a float.
    c.exposure = std::exp2(ev);
    // Without a bloom image the intensity is 0 whatever the settings say, so the step is skipped
    // and the black texture in its slot has no effect.
    c.bloomIntensity = bloom ? postUnit(s.bloomIntensity) : 0.0f;
    c.tonemapper = int32_t(s.tonemapper);
    c.autoExposure = exposure ? 1.0f : 0.0f;
    c.bloomMax = bloom ? lastTexel(bloom->width, bloom->height) : std::array<int32_t, 2>{0, 0};
    auto finiteOr = [](float x, float fallback) { return std::isfinite(x) ? x : fallback; };
    vec3 lift{finiteOr(s.lift.x, 0), finiteOr(s.lift.y, 0), finiteOr(s.lift.z, 0)};
    vec3 gain{finiteOr(s.gain.x, 1), finiteOr(s.gain.y, 1), finiteOr(s.gain.z, 1)};
    // Judged on the settings as given, before the fallbacks. A NaN compares unequal and so counts
    // as not neutral; the grading step then runs with the fallback value in its place.
    bool neutral = s.lift == vec3{0, 0, 0} && s.gamma == vec3{1, 1, 1} && s.gain == vec3{1, 1, 1} &&
                   s.saturation == 1 && s.contrast == 1;
    c.lift = {lift.x, lift.y, lift.z, neutral ? 0.0f : 1.0f};
    // The shader gets the exponent ready made: a gamma of 2 becomes 0.5. Zero, a negative value
    // and NaN are raised to 0.01, which caps the exponent at about 100 and avoids a division by
    // zero.
    auto inverseGamma = [&](float g) { return 1.0f / postClamped(g, 0.01f, 1e6f); };
    c.gamma = {inverseGamma(s.gamma.x), inverseGamma(s.gamma.y), inverseGamma(s.gamma.z), 0};
    c.gain = {gain.x, gain.y, gain.z, 0};
    // The softness is held at 0.01 or more, so it cannot reach zero, while an amount of 0 for the
    // vignette removes the step through outputSteps.
    c.look = {postClamped(s.saturation, 0, 1e6f), postClamped(s.contrast, 0, 1e6f), postUnit(s.vignette),
              postClamped(s.vignetteSoftness, 0.01f, 1)};
    c.fx = {postClamped(s.chromaticAberration, 0, 1e6f), postClamped(s.filmGrain, 0, 1e6f), grainTime,
            postUnit(split)};
    // The second value is the node count of the texture that is bound, which outputStrip may have
    // made larger than the asset's own table.
    c.lut = {postUnit(s.lutIntensity), float(lutSize > 0 ? lutSize : 0), 0, 0};
    return c;
}

// MARK: Frame

PostProcessor::Inputs PostProcessor::render(const std::shared_ptr<GPUTexture>& sceneTexture,
                                            const PostProcessSettings& settings, float dt) {
    // The order matters: the scene effect comes first, depth of field reads its result, and bloom
    // and exposure read the blurred image. The Inputs hold what drawOutput needs, and a null entry
    // means that part did not run or could not.
    assertMainThread("PostProcessor.render");
    Inputs inputs;
    if (!device_ || !sceneTexture) return inputs;
    if (!fitsInt32(sceneTexture->width()) || !fitsInt32(sceneTexture->height()) || sceneTexture->width() < 1 ||
        sceneTexture->height() < 1)
        return inputs;
    std::shared_ptr<GPUTexture> scene = sceneTexture;
    if (sceneEffect) {
        // A null result leaves the scene as it was. Otherwise the new image replaces it for the
        // later steps here and, through inputs.scene, for the output.
        if (std::shared_ptr<GPUTexture> effected = sceneEffect(scene)) {
            scene = effected;
            inputs.scene = effected;
        }
    }
    // A zero, negative or NaN intensity counts as off, so no levels are made for an image that
    // would add nothing.
    const bool bloomRuns = settings.bloom && settings.bloomIntensity > 0;
    // Carries the frame's metering between the passes. Whichever dispatch takes it along sets
    // metered, and finishExposure looks at that before adding a dispatch of its own.
    PendingExposure exposure;
    exposure.settings = &settings;
    exposure.dt = dt;
    // Null here keeps the other dispatches from touching the exposure. When it is shared, at most
    // one of the two takes it, because a folded blend is ruled out whenever bloom runs.
    PendingExposure* sharing = settings.autoExposure && sharedExposureDispatch ? &exposure : nullptr;
    if (settings.depthOfField) {
        // Folded only where nothing but the output reads the blurred image.
        const bool folded = foldedDepthOfField && quality == RenderQuality::low && !foldUnavailable_ && !bloomRuns &&
                            !(settings.chromaticAberration > 0);
        // Null covers a missing or wrongly sized depth image, a blur too small to see and a failed
        // allocation. The frame then goes on sharp, with no depth of field entries in the Inputs.
        if (std::shared_ptr<GPUTexture> blurred = runDepthOfField(scene, settings, folded)) {
            inputs.before = scene;
            if (folded) {
                // In the folded case inputs.scene is not replaced: the output reads the sharp
                // image and lays the gathered blur over it with the depth and the record, which
                // saves a full-resolution target and a pass.
                inputs.gathered = blurred;
                inputs.depth = sceneDepth->texture;
                inputs.depthOfField = depthOfFieldRecord_;
                // The folded blend leaves the scene as the output exposes it.
                exposure.scene = scene;
                // The exposure's scene has to be set before this call, since prepareExposure works
                // once a frame and would otherwise settle on having no record.
                if (tiledDepthOfField && !tilesUnavailable_)
                    inputs.tiles = runDepthOfFieldTiles(*scene, *depthOfFieldRecord_, sharing);
            } else {
                inputs.scene = blurred;
                scene = blurred;
            }
        }
    } else {
        // Switching the effect off gives its images back. The pipelines stay, so switching it on
        // again costs new textures but no new programs.
        depthOfFieldTarget_.reset();
        depthOfFieldTexture_.reset();
        depthOfFieldHalf_.reset();
        depthOfFieldGathered_.reset();
        depthOfFieldHalfTexture_.reset();
        depthOfFieldGatheredTexture_.reset();
        gatherTilesTexture_.reset();
        depthOfFieldTilesTexture_.reset();
    }
    // After an unfolded blend this is the blurred image. In the folded case it is the scene set
    // above, so a record already prepared from it still has the right size.
    exposure.scene = scene;
    if (bloomRuns) {
        inputs.bloom = runBloom(scene, sharing);
    } else {
        bloomChain_.reset();
    }
    if (settings.autoExposure) {
        // Runs even if the metering was done in a shared dispatch, as it also swaps the two
        // history textures and hands back the one just written.
        inputs.exposure = finishExposure(exposure);
    } else {
        // Forgets the history, so the first frame after auto exposure returns takes a rate of 1
        // instead of adapting from a stale value.
        exposureValid_ = false;
    }
    return inputs;
}

std::shared_ptr<GPUTexture> PostProcessor::runDepthOfField(const std::shared_ptr<GPUTexture>& scene,
                                                           const PostProcessSettings& settings, bool folded) {
    // The blur's passes read colour and depth through one record of the image size, so a depth
    // image of another size is refused.
    if (!sceneDepth || !sceneDepth->texture || !sameSize(*sceneDepth->texture, *scene)) return nullptr;
    // A reference into the cached member rather than a copy. Nothing called from here on
    // recomputes the cache, so it holds to the end of the method.
    const std::optional<DepthOfFieldConstants>& constants =
        cachedDepthOfFieldConstants(settings, sceneDepth->projection, scene->width(), scene->height());
    if (!constants) return nullptr;
    const int64_t n = depthOfFieldReduction(quality);
    // Rounded up so that the last partial block of pixels has a texel: a height of 1081 at a
    // reduction of 4 gives 271. depthOfFieldGatherConstants rounds the same way.
    const int64_t halfWidth = (scene->width() + n - 1) / n, halfHeight = (scene->height() + n - 1) / n;
    // A change of tier changes the reduced images' size too. A folded blend
    // needs no full-resolution target.
    if (folded) {
        depthOfFieldTarget_.reset();
        depthOfFieldTexture_.reset();
    }
    // The high tier's tiled blend takes its tiles from the first step's
    // dispatch, which stores the half-resolution image.
    const bool stored = n == 2 && !folded && tiledDepthOfField && !tilesUnavailable_ && depthOfFieldTiledPipeline_ &&
                        depthOfFieldPrefilterTiles_ && makeDepthOfFieldTilesTexture(*scene);
    // The reduced image is either a plain texture written by compute or the texture of a render
    // target, and a null depthOfFieldHalf_ marks the first kind. The comparison with stored
    // rebuilds when the kind has to change, even at the same size. The full-size texture is
    // dereferenced only after its target is known to exist, and the two are set together.
    if ((!folded && (!depthOfFieldTarget_ || !sameSize(*depthOfFieldTexture_, *scene))) || !depthOfFieldHalfTexture_ ||
        !depthOfFieldHalf_ != stored || depthOfFieldHalfTexture_->width() != halfWidth ||
        depthOfFieldHalfTexture_->height() != halfHeight) {
        try {
            depthOfFieldTexture_.reset();
            depthOfFieldHalfTexture_.reset();
            depthOfFieldGatheredTexture_.reset();
            // Cleared even when no new target follows, because a null pointer is what tells the
            // test above that the stored kind is in place.
            depthOfFieldHalf_.reset();
            if (!folded)
                depthOfFieldTarget_ = device_->makeRenderTarget(
                    RenderTargetDescriptor::color(scene->width(), scene->height(), TextureFormat::rgba16Float));
            if (stored)
                depthOfFieldHalfTexture_ =
                    device_->makeTexture(TextureDescriptor{halfWidth, halfHeight, TextureFormat::rgba16Float, true});
            else
                depthOfFieldHalf_ = device_->makeRenderTarget(
                    RenderTargetDescriptor::color(halfWidth, halfHeight, TextureFormat::rgba16Float));
            depthOfFieldGathered_ =
                device_->makeRenderTarget(RenderTargetDescriptor::color(halfWidth, halfHeight, TextureFormat::rgba16Float));
            if (!folded) depthOfFieldTexture_ = depthOfFieldTarget_->texture();
            if (!stored) depthOfFieldHalfTexture_ = depthOfFieldHalf_->texture();
            depthOfFieldGatheredTexture_ = depthOfFieldGathered_->texture();
        } catch (const std::exception& error) {
            postPrint(std::string("PostProcessor: depth of field unavailable: ") + error.what());
            // The target is dropped along with the rest so that it cannot be left without its
            // texture. With the reduced image null, the next frame enters the block again and
            // tries afresh.
            depthOfFieldTarget_.reset();
            depthOfFieldHalf_.reset();
            depthOfFieldHalfTexture_.reset();
            depthOfFieldGathered_.reset();
            return nullptr;
        }
    }
    // The blur is gathered at reduced resolution, where a quarter (or a
    // sixteenth) of the pixels reach as far with as few of the taps, and laid
    // over the sharp scene at full resolution as far as each pixel's own blur
    // reaches.
    static const std::string label = "depth of field";
    const DepthOfFieldConstants gatherRecord = depthOfFieldGatherConstants(*constants, quality);
    // At half resolution, the tiles that take every tap or none are drawn
    // by programs without the spiral's tests.
    std::shared_ptr<RenderPipeline> every, none;
    std::shared_ptr<GPUTexture> gatherTiles;
    // Sets every and none along with the tiles. A null result means the gather is drawn in one
    // piece, and the two pipelines are then not used.
    if (n == 2 && tiledDepthOfFieldGather) gatherTiles = gatherTilesFor(gatherRecord, every, none);
    std::shared_ptr<GPUTexture> blendTiles;
    bool gatherTilesFound = false;
    if (stored) {
        const int64_t count = depthOfFieldTilesTexture_->width() * depthOfFieldTilesTexture_->height();
        // The buffer is asked for last, once all the rest is there. If it fails, the first step
        // keeps its own program and the gather tiles get a separate dispatch below.
        gatherTilesFound =
            gatherTiles && gatherTilesWithFirstStep && depthOfFieldPrefilterGatherTiles_ && makeGatherBits(count);
        // Eight tiles a group.
        auto pass = device_->beginComputePass(label);
        pass->setPipeline(gatherTilesFound ? depthOfFieldPrefilterGatherTiles_ : depthOfFieldPrefilterTiles_);
        pass->setTexture(scene, 1);
        pass->setTexture(sceneDepth->texture, 2);
        pass->setStorageTexture(depthOfFieldHalfTexture_, 0);
        pass->setStorageTexture(depthOfFieldTilesTexture_, 1);
        pass->setSampler(pointSampler_, 1);
        pass->setSampler(linearSampler_, 2);
        // The combined program needs one more image, the buffer and the gather's own radius, step
        // and reduction, which follow the full-size record.
        if (gatherTilesFound) {
            pass->setStorageTexture(gatherTiles, 2);
            pass->setStorageBuffer(gatherBits_, 0);
            pushRecord(*pass, DepthOfFieldGatherTilesConstants{
                                  *constants, {gatherRecord.lens[3], gatherRecord.step, gatherRecord.pad, 0}});
        } else {
            pushRecord(*pass, *constants);
        }
        // Rounds up to whole groups. A scene of 1920 by 1080 has 60 by 34 tiles, 2040 in all,
        // which makes 255 groups.
        pass->dispatch(ComputeSize((count + 7) / 8, 1, 1));
        device_->endPass();
        blendTiles = depthOfFieldTilesTexture_;
    } else {
        auto pass = device_->beginPass(depthOfFieldHalf_, {0, 0, 0, 0}, 1, label);
        pass->setPipeline(n == 4 ? depthOfFieldQuarterPrefilter_ : depthOfFieldPrefilter_);
        pass->setTexture(scene, 1, fragment);
        pass->setTexture(sceneDepth->texture, 2, fragment);
        pass->setSampler(pointSampler_, 1, fragment);
        pass->setSampler(linearSampler_, 2, fragment);
        pushRecord(*pass, *constants);
        pass->draw(3, 1, 0);
        device_->endPass();
    }
    {
        // Has to come after the reduced image is written, which it reads, and before the gather's
        // pass begins, as it records a compute pass of its own.
        if (gatherTiles && !gatherTilesFound) runGatherTiles(gatherRecord);
        auto pass = device_->beginPass(depthOfFieldGathered_, {0, 0, 0, 0}, 1, label);
        pass->setPipeline(gatherTiles ? gatherTiledPipeline_ : depthOfFieldGather_);
        pass->setTexture(depthOfFieldHalfTexture_, 1, fragment);
        pass->setSampler(pointSampler_, 1, fragment);
        pushRecord(*pass, gatherRecord);
        if (!gatherTiles) {
            pass->draw(3, 1, 0);
        } else {
            // Six vertices a quad: those left to the spiral, those that take
            // every tap, those that take none; the programs keep the bindings.
            pass->setTexture(gatherTiles, 4, ShaderStage::vertex);
            pass->setTexture(depthOfFieldHalfTexture_, 5, ShaderStage::vertex);
            // One quad for each two-by-two block of the tile image, rounded up. A gather image of
            // 960 by 540 has 30 by 17 tiles, so 15 * 9 = 135 quads and 810 vertices. The three
            // draws start at vertices 0, 810 and 1620, and the start tells the vertex stage which
            // kind of tile to place.
            const int64_t vertices = 6 * ((gatherTiles->width() + 1) / 2) * ((gatherTiles->height() + 1) / 2);
            pass->draw(vertices, 1, 0);
            pass->setPipeline(every);
            pass->draw(vertices, 1, vertices);
            pass->setPipeline(none);
            pass->draw(vertices, 1, 2 * vertices);
        }
        device_->endPass();
    }
    // Leaves before the full-size target is touched, since a folded frame has released it.
    if (folded) return depthOfFieldGatheredTexture_;
    // Over a half-resolution blur, the tiles whose pixels take only that
    // blur are drawn by a program without the blend.
    if (!blendTiles && n == 2 && tiledDepthOfField && !tilesUnavailable_ && depthOfFieldTiledPipeline_)
        blendTiles = runDepthOfFieldTiles(*scene, *constants);
    auto pass = device_->beginPass(depthOfFieldTarget_, {0, 0, 0, 0}, 1, label);
    // Tiles win where they were found, which needs a reduction of 2. Otherwise the reduction picks
    // the blend made for that blur. The full-size record is pushed here, not the gather's.
    pass->setPipeline(blendTiles ? depthOfFieldTiledPipeline_ : n == 4 ? depthOfFieldQuarterPipeline_ : depthOfFieldPipeline_);
    pass->setTexture(scene, 1, fragment);
    pass->setTexture(sceneDepth->texture, 2, fragment);
    pass->setTexture(depthOfFieldGatheredTexture_, 3, fragment);
    pass->setSampler(pointSampler_, 1, fragment);
    pass->setSampler(linearSampler_, 2, fragment);
    pushRecord(*pass, *constants);
    if (!blendTiles) {
        pass->draw(3, 1, 0);
    } else {
        // Six vertices a quad: those left to the blend, then the others, on
        // the second program, which keeps the bindings.
        pass->setTexture(blendTiles, 4, ShaderStage::vertex);
        pass->setTexture(scene, 5, ShaderStage::vertex);
        // Counted as for the gather: 60 by 34 tiles give 30 * 17 = 510 quads and 3060 vertices,
        // and the second draw starts at vertex 3060. Both draws cover all the quads, and the first
        // vertex says which kind is wanted.
        const int64_t vertices = 6 * ((blendTiles->width() + 1) / 2) * ((blendTiles->height() + 1) / 2);
        pass->draw(vertices, 1, 0);
        pass->setPipeline(depthOfFieldFarPipeline_);
        pass->draw(vertices, 1, vertices);
    }
    device_->endPass();
    return depthOfFieldTexture_;
}

// One texel stands for a block of 32 by 32 scene pixels, rounded up, so a height of 1080 needs 34
// rows. The texture is kept while the size holds. A failure sets the flag that ends tiling for
// this object, so it is not tried on later frames.
bool PostProcessor::makeDepthOfFieldTilesTexture(const GPUTexture& scene) {
    const int64_t width = (scene.width() + 31) / 32, height = (scene.height() + 31) / 32;
    if (!depthOfFieldTilesTexture_ || depthOfFieldTilesTexture_->width() != width ||
        depthOfFieldTilesTexture_->height() != height) {
        try {
            depthOfFieldTilesTexture_.reset();
            depthOfFieldTilesTexture_ =
                device_->makeTexture(TextureDescriptor{width, height, TextureFormat::rgba16Float, true});
        } catch (const std::exception& error) {
            postPrint(std::string("PostProcessor: depth of field tiles unavailable: ") + error.what());
            tilesUnavailable_ = true;
            return false;
        }
    }
    return true;
}

// Finds the blend tiles from the depth and the gathered blur, so the gather must have run. Without
// an exposure to share, or if its record cannot be made, the plain program runs and the exposure
// is left to finishExposure.
std::shared_ptr<GPUTexture> PostProcessor::runDepthOfFieldTiles(const GPUTexture& scene,
                                                                 const DepthOfFieldConstants& record,
                                                                 PendingExposure* exposure) {
    if (!makeDepthOfFieldTilesTexture(scene)) return nullptr;
    const int64_t width = depthOfFieldTilesTexture_->width(), height = depthOfFieldTilesTexture_->height();
    const ExposureConstants* metered =
        exposure && depthOfFieldTilesExposure_ ? prepareExposure(*exposure) : nullptr;
    // Eight tiles a group, after the exposure's; timed with the rest of depth of field.
    static const std::string label = "depth of field";
    auto pass = device_->beginComputePass(label);
    pass->setPipeline(metered ? depthOfFieldTilesExposure_ : depthOfFieldTiles_);
    pass->setTexture(sceneDepth->texture, 2);
    pass->setTexture(depthOfFieldGatheredTexture_, 7);
    pass->setStorageTexture(depthOfFieldTilesTexture_, 0);
    pass->setSampler(pointSampler_, 1);
    const int64_t groups = (width * height + 7) / 8;
    if (metered) {
        bindExposure(*pass, *exposure, 3, 4, 1);
        pushRecord(*pass, DepthOfFieldExposureConstants{record, *metered});
        // The extra group does the exposure's work; with 2040 tiles the dispatch grows from 255
        // groups to 256.
        pass->dispatch(ComputeSize(groups + 1, 1, 1));
        // Without this flag finishExposure would meter the frame a second time.
        exposure->metered = true;
    } else {
        pushRecord(*pass, record);
        pass->dispatch(ComputeSize(groups, 1, 1));
    }
    device_->endPass();
    return depthOfFieldTilesTexture_;
}

// Hands out the tile texture together with two gather programs of fixed tap count, through the
// reference parameters. Null asks the caller for the undivided gather. The texture's contents are
// not filled here: that takes runGatherTiles or the combined first step.
std::shared_ptr<GPUTexture> PostProcessor::gatherTilesFor(const DepthOfFieldConstants& record,
                                                          std::shared_ptr<RenderPipeline>& every,
                                                          std::shared_ptr<RenderPipeline>& none) {
    if (gatherTilesUnavailable_ || !gatherTiledPipeline_) return nullptr;
    // The taps inside the largest radius, worked out as the spiral does.
    const float unit = std::sqrt(record.step);
    // Tap k lies at sqrt(2k) * unit, and the loop counts those within the radius, up to 95. With a
    // step of 0.5 the distance is sqrt(k), so a radius of 5.4 takes 29 taps: sqrt(29) is 5.39 and
    // sqrt(30) is 5.48.
    int32_t taps = 0;
    while (taps + 1 < 96 && !(std::sqrt(float(2 * (taps + 1))) * unit > record.lens[3])) ++taps;
    // Only the least step, which every radius up to some ten texels takes,
    // is built into the program: a wider one follows the radius, and a
    // program per radius would be made on every frame of a changing lens.
    every = fixedGatherPipeline(taps, taps > 0 && record.step == 0.5f ? unit : 0.0f);
    // When the radius is too small for a single tap, the other program has the same key, and both
    // pointers come from one cache entry.
    none = fixedGatherPipeline(0, 0.0f);
    if (!every || !none) return nullptr;
    const int64_t width = (depthOfFieldHalfTexture_->width() + 31) / 32;
    const int64_t height = (depthOfFieldHalfTexture_->height() + 31) / 32;
    if (!gatherTilesTexture_ || gatherTilesTexture_->width() != width || gatherTilesTexture_->height() != height) {
        try {
            gatherTilesTexture_.reset();
            gatherTilesTexture_ = device_->makeTexture(TextureDescriptor{width, height, TextureFormat::rgba16Float, true});
        } catch (const std::exception& error) {
            postPrint(std::string("PostProcessor: depth of field gather tiles unavailable: ") + error.what());
            gatherTilesUnavailable_ = true;
            return nullptr;
        }
    }
    return gatherTilesTexture_;
}

// The separate way to fill gatherTilesTexture_. It relies on gatherTilesFor having made the
// texture in this frame and on the reduced image being complete.
void PostProcessor::runGatherTiles(const DepthOfFieldConstants& record) {
    // Eight tiles a group; timed with the rest of depth of field.
    static const std::string label = "depth of field";
    auto pass = device_->beginComputePass(label);
    pass->setPipeline(gatherTiles_);
    pass->setTexture(depthOfFieldHalfTexture_, 1);
    pass->setStorageTexture(gatherTilesTexture_, 0);
    pass->setSampler(pointSampler_, 1);
    pushRecord(*pass, record);
    pass->dispatch(ComputeSize((gatherTilesTexture_->width() * gatherTilesTexture_->height() + 7) / 8, 1, 1));
    device_->endPass();
}

// Grows the buffer when more tiles are needed and otherwise keeps it, so a smaller frame reuses a
// larger one. For 2040 tiles it holds 2 + 3 * 2040 = 6122 words.
bool PostProcessor::makeGatherBits(int64_t tiles) {
    if (gatherBits_ && gatherBitsTiles_ >= tiles) return true;
    try {
        gatherBits_.reset();
        // Zeroed along with the buffer, so a failure below cannot leave a tile count that belongs
        // to no buffer.
        gatherBitsTiles_ = 0;
        // The group count and the blend tiles' kinds start at zero; the last
        // group leaves them there.
        gatherBits_ = device_->makeBuffer(std::vector<uint32_t>(size_t(2 + 3 * tiles), 0u), BufferUsage::storage);
        gatherBitsTiles_ = tiles;
        return true;
    } catch (const std::exception& error) {
        postPrint(std::string("PostProcessor: depth of field gather tiles with the first step unavailable: ") +
                  error.what());
        // Dropping the program stops later frames from asking again, since the caller tests it
        // before coming here. The first step and the gather's tiles then run as two dispatches.
        depthOfFieldPrefilterGatherTiles_.reset();
        return false;
    }
}

// Looks up or makes the gather program for a tap count and spacing. A failed attempt is stored as
// null, so it is tried once for a given pair and gatherTilesFor falls back when it sees the null.
const std::shared_ptr<RenderPipeline>& PostProcessor::fixedGatherPipeline(int32_t taps, float unit) {
    uint32_t unitBits = 0;
    std::memcpy(&unitBits, &unit, sizeof unitBits);
    // The tap count fills the upper half and the bits of the float the lower, so pairs cannot
    // collide. Bits are compared rather than values, and they are also the form in which the
    // shader constant is passed.
    const uint64_t key = (uint64_t(uint32_t(taps)) << 32) | unitBits;
    auto found = fixedGatherPipelines_.find(key);
    if (found != fixedGatherPipelines_.end()) return found->second;
    std::shared_ptr<RenderPipeline> made;
    try {
        PipelineDescriptor d = fullScreenPipeline(*gatherTiledSource_, TextureFormat::rgba16Float);
        d.fragmentConstants = {uint32_t(taps), unitBits};
        made = device_->makePipeline(d);
    } catch (const std::exception& error) {
        postPrint(std::string("PostProcessor: depth of field gather tiles unavailable: ") + error.what());
    }
    return fixedGatherPipelines_.emplace(key, std::move(made)).first->second;
}

const std::optional<DepthOfFieldConstants>& PostProcessor::cachedDepthOfFieldConstants(
    const PostProcessSettings& settings, const Mat4& projection, int64_t width, int64_t height) {
    // A steady frame has the same lens, projection and size: the record, and
    // the projection's inverse inside it, are made once.
    DepthOfFieldKey key;
    // These are the settings the record is taken to depend on. If depthOfFieldLens comes to read
    // another one, it has to be added here, or a change to it would leave the old record in use.
    key.lens = {settings.focalLength, settings.focusDistance, settings.focusRange, settings.aperture, settings.maxBlur};
    key.projection = projection;
    key.width = width;
    key.height = height;
    // Compares bytes, so a NaN setting equals itself and does not force new work on each frame.
    // Zero and minus zero count as different, which costs no more than one recomputation.
    auto same = [](const DepthOfFieldKey& a, const DepthOfFieldKey& b) {
        return std::memcmp(a.lens.data(), b.lens.data(), sizeof(a.lens)) == 0 &&
               std::memcmp(&a.projection, &b.projection, sizeof(Mat4)) == 0 && a.width == b.width &&
               a.height == b.height;
    };
    // An empty record is cached as well: a lens whose blur is too small is not worked out again
    // until something in the key changes.
    if (!depthOfFieldKey_ || !same(*depthOfFieldKey_, key)) {
        depthOfFieldRecord_ = depthOfFieldConstants(settings, projection, width, height);
        depthOfFieldKey_ = key;
    }
    return depthOfFieldRecord_;
}

std::shared_ptr<GPUTexture> PostProcessor::runBloom(const std::shared_ptr<GPUTexture>& scene,
                                                    PendingExposure* exposure) {
    if (!bloomChain_ || bloomChain_->width != scene->width() || bloomChain_->height != scene->height() ||
        bloomChain_->spread != spreadBloomLevel) {
        // Released before the new one is built, so a failure below leaves no chain at all and the
        // next frame starts over, rather than drawing with images of the wrong size.
        bloomChain_.reset();
        const std::vector<PostProcessMath::MipSize> sizes =
            PostProcessMath::bloomMipSizes(int(scene->width()), int(scene->height()), bloomLevels, bloomMinSize);
        BloomChain chain;
        chain.spread = spreadBloomLevel;
        chain.small = bloomSmallConstants(sizes, scene->width(), scene->height(), spreadBloomLevel);
        // The levels before the small ones are drawn as passes, and so is a
        // spread first level's step up.
        const size_t drawn = sizes.size() - size_t(chain.small.levels);
        // A chain has one step up fewer than it has levels, hence the limit, which needs at least
        // one level. With seven levels, four of them small, three steps up are drawn and three are
        // left to the dispatch; if the first small level is spread, four are drawn and two are
        // left.
        const size_t upDrawn = std::min(drawn + (chain.small.spread ? 1 : 0), sizes.size() - 1);
        // Rounded up to whole shares, and at least one group. With a share of 1000 texels, a level
        // of 240 by 135 would take 33 groups.
        if (chain.small.spread)
            chain.smallGroups = std::max<int64_t>(
                1, (int64_t(sizes[drawn].width) * sizes[drawn].height + bloomSpreadShare - 1) / bloomSpreadShare);
        const auto target = [&](size_t i) {
            return device_->makeRenderTarget(
                RenderTargetDescriptor::color(sizes[i].width, sizes[i].height, TextureFormat::rgba16Float));
        };
        const auto storage = [&](size_t i) {
            return device_->makeTexture(TextureDescriptor{sizes[i].width, sizes[i].height, TextureFormat::rgba16Float, true});
        };
        try {
            // Drawn levels are added first and stored ones after them, so index i of either
            // texture list is level i whichever way it is made. The lookups by drawn + k further
            // down rest on this.
            for (size_t i = 0; i < drawn; ++i) chain.down.push_back(target(i));
            for (size_t i = 0; i < upDrawn; ++i) chain.up.push_back(target(i));
            for (const auto& t : chain.down) chain.downTextures.push_back(t->texture());
            for (const auto& t : chain.up) chain.upTextures.push_back(t->texture());
            for (size_t i = drawn; i < sizes.size(); ++i) chain.downTextures.push_back(storage(i));
            for (size_t i = upDrawn; i + 1 < sizes.size(); ++i) chain.upTextures.push_back(storage(i));
        } catch (const std::exception& error) {
            postPrint(std::string("PostProcessor: bloom unavailable: ") + error.what());
            return nullptr;
        }
        // Down i reads the scene (i = 0) or down i - 1; up i reads down or up i + 1, of the same size.
        for (size_t i = 0; i < drawn; ++i) {
            int64_t w = i == 0 ? scene->width() : sizes[i - 1].width;
            int64_t h = i == 0 ? scene->height() : sizes[i - 1].height;
            chain.downRecords.push_back(bloomDownConstants(w, h, i == 0));
        }
        for (size_t i = 0; i < upDrawn; ++i)
            chain.upRecords.push_back(bloomUpConstants(sizes[i + 1].width, sizes[i + 1].height));
        chain.width = scene->width();
        chain.height = scene->height();
        // Stored only when complete, so a chain that exists has all its textures and records.
        bloomChain_ = std::move(chain);
    }
    const BloomChain& chain = *bloomChain_;
    static const std::string label = "bloom";
    // Points at the image the next step reads without touching reference counts. After the loop it
    // is the last drawn level, or still the scene when the dispatch makes them all.
    const std::shared_ptr<GPUTexture>* source = &scene;
    for (size_t i = 0; i < chain.down.size(); ++i) {
        auto pass = device_->beginPass(chain.down[i], {0, 0, 0, 0}, 1, label);
        pass->setPipeline(bloomDown_);
        pass->setTexture(*source, 1, fragment);
        pass->setSampler(pointSampler_, 1, fragment);
        pass->setSampler(linearSampler_, 2, fragment);
        pushRecord(*pass, chain.downRecords[i]);
        pass->draw(3, 1, 0);
        device_->endPass();
        source = &chain.downTextures[i];
    }
    const size_t drawn = chain.down.size();
    if (chain.small.levels > 0) {
        // Every slot the program names is bound; those past the levels it
        // has repeat the last level, which it never reaches.
        const size_t n = size_t(chain.small.levels);
        // With two small levels, slots 0 to 3 hold levels 0, 1, 1 and 1, counted from the first
        // small one.
        const auto downAt = [&](size_t k) -> const std::shared_ptr<GPUTexture>& {
            return chain.downTextures[drawn + std::min(k, n - 1)];
        };
        // A spread first level's step up is a pass: its slot repeats another
        // level the program makes, which it never writes there.
        const size_t from = chain.small.spread ? 1 : 0;
        const auto upAt = [&](size_t k) -> const std::shared_ptr<GPUTexture>& {
            // Steps up made in the dispatch run from `from` to n - 2. With four levels the slots
            // get 0, 1, 2, or 1, 1, 2 when the first is spread. The test also keeps the clamp's
            // bounds in order; with no such step, the first small level fills the slots.
            return n >= 2 + from ? chain.upTextures[drawn + std::clamp(k, from, n - 2)] : chain.downTextures[drawn];
        };
        // prepareExposure is called only when the combined program exists, and a null record falls
        // back to the plain one.
        const ExposureConstants* metered = exposure && bloomSmallExposure_ ? prepareExposure(*exposure) : nullptr;
        auto pass = device_->beginComputePass(label);
        pass->setPipeline(metered ? bloomSmallExposure_ : bloomSmall_);
        pass->setTexture(*source, 1);
        for (size_t k = 0; k < 4; ++k) pass->setStorageTexture(downAt(k), int64_t(k));
        // Storage slots 4 to 6 follow the four down levels, which leaves slot 7 for the adapted
        // exposure.
        for (size_t k = 0; k < 3; ++k) pass->setStorageTexture(upAt(k), int64_t(4 + k));
        pass->setSampler(linearSampler_, 2);
        pass->setStorageBuffer(bloomGroups_, 0);
        if (metered) {
            // The exposure's group after the levels' ones.
            bindExposure(*pass, *exposure, 3, 4, 7);
            pushRecord(*pass, BloomSmallExposureConstants{chain.small, {0, 0}, *metered});
            pass->dispatch(ComputeSize(chain.smallGroups + 1, 1, 1));
            exposure->metered = true;
        } else {
            pushRecord(*pass, chain.small);
            pass->dispatch(ComputeSize(chain.smallGroups, 1, 1));
        }
        device_->endPass();
    }
    // The steps up drawn as passes start from the small levels' result.
    const size_t upDrawn = chain.up.size();
    // If the dispatch made any step up, its largest one is the start; otherwise it is the smallest
    // level itself. With seven levels and one small one, all six steps are drawn and the start is
    // the last down texture.
    const std::shared_ptr<GPUTexture>* running =
        upDrawn < chain.upTextures.size() ? &chain.upTextures[upDrawn] : &chain.downTextures.back();
    // Counts from the size down to 1 and subtracts inside, because an unsigned index could not
    // step below zero to end the loop. Each step reads the running result and the down level of
    // its own size.
    for (size_t i = chain.up.size(); i >= 1; --i) {
        auto pass = device_->beginPass(chain.up[i - 1], {0, 0, 0, 0}, 1, label);
        pass->setPipeline(bloomUp_);
        pass->setTexture(*running, 1, fragment);
        pass->setTexture(chain.downTextures[i - 1], 2, fragment);
        pass->setSampler(pointSampler_, 1, fragment);
        pass->setSampler(linearSampler_, 2, fragment);
        pushRecord(*pass, chain.upRecords[i - 1]);
        pass->draw(3, 1, 0);
        device_->endPass();
        running = &chain.upTextures[i - 1];
    }
    // The largest step up, at the size of the first level, or the lone down level when the chain
    // has just one.
    return *running;
}

// Works once for a pending exposure and repeats its answer afterwards, so the shared dispatch and
// finishExposure use the same record. Null means there will be no exposure this frame.
const ExposureConstants* PostProcessor::prepareExposure(PendingExposure& pending) {
    if (pending.prepared) return pending.record ? &*pending.record : nullptr;
    // Set before anything can fail, so a failed allocation is not attempted a second time within
    // the frame.
    pending.prepared = true;
    if (!pending.settings || !pending.scene) return nullptr;
    if (!exposureTargets_) {
        try {
            assertMainThread("PostProcessor.exposureTargets");
            ExposureTargets targets;
            // Two single-texel images, one read and one written in turn. They are built in a local
            // and moved over once both exist.
            for (auto& history : targets.historyTextures)
                history = device_->makeTexture(TextureDescriptor{1, 1, TextureFormat::rgba16Float, true});
            exposureTargets_ = std::move(targets);
            exposureCurrent_ = 0;
        } catch (const std::exception& error) {
            postPrint(std::string("PostProcessor: auto exposure unavailable: ") + error.what());
            return nullptr;
        }
    }
    // A rate of 1 is used while there is no earlier result, as on the first frame or after auto
    // exposure was off. Otherwise the frame time and the speed setting decide it.
    float rate = exposureValid_ ? PostProcessMath::adaptationRate(pending.dt, pending.settings->adaptationSpeed) : 1.0f;
    pending.record = ExposureConstants{exposureReduceConstants(pending.scene->width(), pending.scene->height()),
                                       exposureAdaptConstants(*pending.settings, rate)};
    return &*pending.record;
}

// Reads the current history texture and writes the other, so a dispatch does not read the image it
// writes. It needs a successful prepareExposure, which makes the targets. The slots are parameters
// because the three programs place them differently.
void PostProcessor::bindExposure(ComputePass& pass, const PendingExposure& pending, int64_t scene, int64_t previous,
                                 int64_t adapted) const {
    const ExposureTargets& targets = *exposureTargets_;
    pass.setTexture(pending.scene, scene);
    pass.setTexture(targets.historyTextures[size_t(exposureCurrent_)], previous);
    pass.setStorageTexture(targets.historyTextures[size_t(1 - exposureCurrent_)], adapted);
}

std::shared_ptr<GPUTexture> PostProcessor::finishExposure(PendingExposure& pending) {
    const ExposureConstants* record = prepareExposure(pending);
    if (!record) return nullptr;
    if (!pending.metered) {
        // The grid and the adaptation in one workgroup, one thread a cell.
        static const std::string label = "exposure";
        auto pass = device_->beginComputePass(label);
        pass->setPipeline(exposure_);
        bindExposure(*pass, pending, 1, 2, 0);
        pushRecord(*pass, *record);
        pass->dispatch(ComputeSize(1, 1, 1));
        device_->endPass();
    }
    // The swap waits until the dispatch has been recorded with the old order. The index goes 0, 1,
    // 0 and so on, and after it flips the current texture is the one just written.
    exposureCurrent_ = 1 - exposureCurrent_;
    exposureValid_ = true;
    return exposureTargets_->historyTextures[size_t(exposureCurrent_)];
}

void PostProcessor::drawOutput(RenderPass& pass, const std::shared_ptr<GPUTexture>& scene,
                               const PostProcessSettings& settings, const Inputs& inputs) {
    assertMainThread("PostProcessor.drawOutput");
    if (!device_) return;
    // The image that render produced comes first; the caller's own scene serves when neither an
    // effect nor an unfolded blur replaced it.
    const std::shared_ptr<GPUTexture>& image = inputs.scene ? inputs.scene : scene;
    if (!image || !fitsInt32(image->width()) || !fitsInt32(image->height())) return;
    // Advances once a draw, whether or not grain is on, so the pattern moves with the number of
    // draws and not with the clock.
    grainTime_ += grainStep;
    std::shared_ptr<GPUTexture> lut;
    // At zero intensity the name is not even looked up, so no asset is loaded for a table that
    // would not show.
    if (!settings.lut.empty() && settings.lutIntensity > 0) lut = lutTexture(settings.lut);
    std::optional<PostProcessMath::MipSize> bloomSize;
    if (inputs.bloom) bloomSize = PostProcessMath::MipSize{int(inputs.bloom->width()), int(inputs.bloom->height())};
    const TonemapConstants record =
        tonemapConstants(settings, bloomSize, inputs.exposure != nullptr, lutSize(lut), grainTime_, splitPreview);
    const bool folded = inputs.gathered && inputs.depth && inputs.depthOfField;
    // This holds a reference into the pipeline cache while later calls to outputPipeline may add
    // entries, so the cache has to be a container whose elements stay put on insertion, as in
    // std::map or std::unordered_map.
    const std::shared_ptr<RenderPipeline>& pipeline =
        specialisedOutput || folded ? outputPipeline(record, folded) : tonemap_;
    // Tile by tile only when both programs could be made.
    const bool tiled = folded && inputs.tiles && !tilesUnavailable_ && pipeline != tonemap_ &&
                       outputPipeline(record, true, true) != tonemap_;
    pass.setPipeline(pipeline);
    pass.setTexture(image, 1, fragment);
    pass.setTexture(inputs.bloom ? inputs.bloom : black_, 2, fragment);
    // The exposure is the same for every pixel: the vertex stage reads it.
    pass.setTexture(inputs.exposure ? inputs.exposure : black_, 3, ShaderStage::vertex);
    pass.setTexture(lut ? lut : black_, 4, fragment);
    // The sharp image from before depth of field, or the image itself when no blur ran.
    pass.setTexture(inputs.before ? inputs.before : image, 5, fragment);
    if (folded) {
        pass.setTexture(inputs.depth, 6, fragment);
        pass.setTexture(inputs.gathered, 7, fragment);
        pass.setUniformData(bytesOfValue(*inputs.depthOfField), 2, fragment);
    }
    pass.setSampler(pointSampler_, 1, fragment);
    pass.setSampler(linearSampler_, 2, fragment);
    pushRecord(pass, record);
    // The whole image uses vertices 0 to 2, so tiled quads begin at 3 and the vertex stage can
    // tell the two apart by index alone.
    if (!tiled) {
        pass.draw(3, 1, 0);
        return;
    }
    // The vertex stage places the tiles' quads. From vertex 3, six a quad:
    // those left to the full blend, then the plain ones, on the second
    // program, which keeps the bindings.
    pass.setTexture(inputs.tiles, 4, ShaderStage::vertex);
    pass.setTexture(image, 5, ShaderStage::vertex);
    // With 60 by 34 tiles this is 3060, so the first draw covers vertices 3 to 3062 and the second
    // starts at 3063.
    const int64_t vertices = 6 * ((inputs.tiles->width() + 1) / 2) * ((inputs.tiles->height() + 1) / 2);
    pass.draw(vertices, 1, 3);
    pass.setPipeline(outputPipeline(record, true, true));
    pass.draw(vertices, 1, 3 + vertices);
}

const std::shared_ptr<RenderPipeline>& PostProcessor::outputPipeline(const TonemapConstants& record,
                                                                      bool depthOfField, bool plainBlur) {
    // Made for the record's steps, the program runs each of them untested.
    uint32_t steps = specialisedOutput ? outputSteps(record) | 1024u : 0xFFu;
    // These two bits select the blend inside the output program: 256 adds it, and 512 narrows it
    // to tiles that show nothing but the blur. The second is set only together with the first.
    if (depthOfField) steps |= 256u;
    if (depthOfField && plainBlur) steps |= 512u;
    // Curves 0 to 3 can be built into a program. Any other value, or an output that is not
    // specialised, gives -1, which leaves the choice to the record.
    const int32_t curve =
        specialisedOutput && record.tonemapper >= 0 && record.tonemapper <= 3 ? record.tonemapper : -1;
    // Adding one makes the curve non-negative before it is shifted above the ten step and blend
    // bits and the marker 1024. Bloom and a vignette on curve 2 give 17 + 1024 + (3 << 11) = 7185.
    const uint32_t key = steps | uint32_t(curve + 1) << 11;
    if (auto found = outputPipelines_.find(key); found != outputPipelines_.end()) return found->second;
    PipelineDescriptor d = fullScreenPipeline(*tonemapSource_, TextureFormat::rgba8Srgb);
    d.fragmentConstants = {steps, uint32_t(curve)};
    std::shared_ptr<RenderPipeline> made;
    try {
        made = device_->makePipeline(d);
    } catch (const std::exception& error) {
        // Tried once per set: the full program draws the same image, only
        // without depth of field's blend, which then goes back to its pass.
        postPrint(std::string("PostProcessor: output variant unavailable: ") + error.what());
        made = tonemap_;
        // A lost plain-blur program costs the tiles alone, and the fold goes on in one draw. A
        // lost folded program ends folding: render sees the flag next frame and runs the separate
        // blend.
        if (plainBlur) tilesUnavailable_ = true;
        else if (depthOfField) foldUnavailable_ = true;
    }
    // The fallback is stored under the same key, so callers can recognise a failed variant by
    // comparing the result with tonemap_.
    return outputPipelines_.emplace(key, std::move(made)).first->second;
}

void PostProcessor::renderPreview(const std::shared_ptr<GPUTexture>& scene, const PostProcessSettings& settings,
                                  const std::shared_ptr<GPURenderTarget>& target, float dt,
                                  std::optional<Depth> depth) {
    assertMainThread("PostProcessor.renderPreview");
    // Leaves before the depth is exchanged, so an early return has nothing to put back.
    if (!device_ || !target) return;
    // The given depth for this one frame; the owner's comes back after.
    sceneDepth.swap(depth);
    // Runs to the end before the target's pass is begun, since it opens and closes passes of its
    // own.
    Inputs inputs = render(scene, settings, dt);
    static const std::string label = "post fx preview";
    auto pass = device_->beginPass(target, {0, 0, 0, 0}, 1, label);
    drawOutput(*pass, scene, settings, inputs);
    device_->endPass();
    sceneDepth.swap(depth);
}

int PostProcessor::lutSize(const std::shared_ptr<GPUTexture>& lut) const {
    if (!lut) return 0;
    // The same texture as last time has its size at hand; another one is measured from its
    // dimensions. A shape that is no table gives 0.
    if (lastLUT_ && lastLUT_->texture == lut) return lastLUT_->size;
    return PostFXLUT::size(lut->width(), lut->height()).value_or(0);
}

std::shared_ptr<GPUTexture> PostProcessor::lutTexture(const std::string& name) {
    // The weak reference is locked for the length of the call. Below, owner_before in both
    // directions tests that the remembered database is the very same object, which a raw address
    // could not prove once one had been freed and another put in its place.
    std::shared_ptr<AssetDatabase> db = assets.lock();
    if (!db || !device_) return nullptr;
    // A steady frame asks for the same name of an unchanged database: no
    // asset's revision and no path can have moved since.
    if (lastLUT_ && lastLUT_->name == name && !lastLUT_->database.owner_before(db) &&
        !db.owner_before(lastLUT_->database) && lastLUT_->revision == db->revision() &&
        lastLUT_->recordsRevision == db->recordsRevision())
        return lastLUT_->texture;
    // A null result is remembered like a texture, so a name that leads nowhere is not looked up
    // again until the name, the database or one of its revisions changes.
    std::shared_ptr<GPUTexture> texture = lookedUpLUT(name, *db);
    // Assigned rather than emplaced: clang settles the nested record's default
    // constructibility inside the class, before its member defaults exist.
    if (!lastLUT_) lastLUT_ = LUTRequest{};
    lastLUT_->name = name;
    lastLUT_->database = db;
    // Read after the look-up, because loading the asset may itself move the revision. An earlier
    // value would make the next frame look up again for nothing.
    lastLUT_->revision = db->revision();
    lastLUT_->recordsRevision = db->recordsRevision();
    lastLUT_->texture = texture;
    lastLUT_->size = texture ? PostFXLUT::size(texture->width(), texture->height()).value_or(0) : 0;
    return texture;
}

// Resolves the name to an asset, then makes or reuses its texture. The text may be an asset
// reference or a path, with or without the assets folder in front. One entry is kept, for the last
// table used.
std::shared_ptr<GPUTexture> PostProcessor::lookedUpLUT(const std::string& name, AssetDatabase& database) {
    AssetDatabase* db = &database;
    std::string key = trimmedName(name);
    std::optional<AssetID> id;
    if (std::optional<AssetReference> reference = AssetReference::parse(key)) {
        id = reference->asset;
    } else {
        // The view points into key, which outlives it here.
        std::string_view path = key;
        path = withoutAssetsFolder(path);
        id = db->idForPath(path);
    }
    if (!id) return nullptr;
    int64_t revision = db->revision(*id);
    // Catches the case where the database has changed elsewhere but this asset has not, so the
    // strip is not resampled again.
    if (lutCache_ && lutCache_->key == key && lutCache_->revision == revision) return lutCache_->texture;
    std::shared_ptr<GPUTexture> texture;
    if (std::shared_ptr<const TextureAsset> asset = db->texture(AssetReference(*id))) {
        // An asset that is not a usable strip leaves the texture null, as does a failed upload,
        // and that null goes into the cache with the revision.
        if (std::optional<FloatImage> strip = PostFXLUT::strip(*asset)) {
            try {
                texture = makeTexture(*device_, outputStrip(*strip), false);
            } catch (const std::exception& error) {
                postPrint("PostProcessor: LUT " + key + " unavailable: " + error.what());
            }
        }
    }
    // Loading may have moved the asset's revision; the entry keeps the one it was made from.
    lutCache_ = LUTCacheEntry{key, db->revision(*id), texture};
    return texture;
}

} // namespace quarn

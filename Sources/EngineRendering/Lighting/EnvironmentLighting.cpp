/*
 * Turns a scene's environment settings into sky uniforms, a lighting vector and a GPU-drawn atlas
 * for image-based lighting. prepare clears the previous frame's answer, fills sky_ and lighting_
 * and names the source it needs in wanted_. render compares that with computed_, the source the
 * atlas now holds, and redraws on a difference. bindLighting and skyPipeline then serve the main
 * pass, so the order within a frame is prepare, render, bind. This state has no lock and relies on
 * the main-thread asserts.
 */
#include "EngineRendering/Lighting/EnvironmentLighting.h"

#include "EngineCore/Math/Finite.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineGraphics/RenderDevice+Textures.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace quarn {

namespace {

// A non-finite value would make the source key unequal to itself (NaN ≠ NaN)
// and rebuild the atlas every frame, so each is taken through finiteOrZero.
vec4 lanes(const vec3& v) { return {v.x, v.y, v.z, 0}; }

/// Unit length, or zero for a zero or non-finite direction.
vec3 unitOrZero(const vec3& v) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return {0, 0, 0};
    // The squares are summed in double because they leave float's range early: {1e30, 0, 0}
    // squares to 1e60, which overflows a float but here gives {1, 0, 0}. Very short vectors
    // likewise keep a length above zero.
    double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    if (!(length > 0)) return {0, 0, 0};
    return {float(v.x / length), float(v.y / length), float(v.z / length)};
}

// Shared state of the five atlas passes. They take no vertex buffer and draw into half-float
// colour targets, so culling and both depth switches are off; a new atlas pass that needs blending
// or depth cannot use this helper as it is.
std::shared_ptr<RenderPipeline> atlasPipeline(RenderDevice& device, const ResourceBundle& bundle,
                                              const char* fragment) {
    PipelineDescriptor d(ShaderSource::load("post", fragment, bundle), VertexLayout::none());
    d.target = PipelineTarget::color(TextureFormat::rgba16Float);
    d.cullMode = CullMode::none;
    d.depthTest = false;
    d.depthWrite = false;
    return device.makePipeline(d);
}

} // namespace

// Neither pointer ordering before the other means both share one owner. Two empty map pointers
// also count as equal, so for procedural keys the uniforms alone decide, and a map key never
// equals a procedural one because only one of them holds uniforms.
bool EnvironmentLighting::SourceKey::operator==(const SourceKey& other) const {
    // Owner order compares the texture objects themselves; an expired one
    // keeps its control block, so a new map never takes its identity.
    return !map.owner_before(other.map) && !other.map.owner_before(map) && procedural == other.procedural;
}

EnvironmentLighting::EnvironmentLighting(RenderDevice& device, std::shared_ptr<GPUTexture> placeholder,
                                         ResourceBundle bundle, std::function<void(const std::string&)> print)
    : device_(device), placeholder_(std::move(placeholder)), bundle_(std::move(bundle)), print_(std::move(print)) {
    // Nearest filtering lets the atlas passes read single texels of the previous target without
    // blending in neighbours.
    pointSampler_ = device.makeSampler({SamplerFilter::nearest, SamplerMipFilter::none, SamplerAddressMode::clampToEdge});
    linearSampler_ = device.makeSampler({SamplerFilter::linear, SamplerMipFilter::none, SamplerAddressMode::clampToEdge});
    // A lat-long map joins up at its left and right edges, so the address mode repeats. Linear mip
    // filtering is needed because mapLevelOfDetail returns fractional levels.
    mapSampler_ = device.makeSampler({SamplerFilter::linear, SamplerMipFilter::linear, SamplerAddressMode::repeat});
}

// Picks the mip whose width is closest to the atlas's top level, so a large map is not
// undersampled. With a 512 wide top level, a 4096 wide map gives log2(8) = 3, cut to 1 if it has
// just two mips; a 256 wide map gives -1, raised to 0.
float EnvironmentLighting::mapLevelOfDetail(int64_t mapWidth, int64_t mipLevels) {
    if (mapWidth <= 0) return 0;
    float lod = std::log2(float(mapWidth) / float(EnvironmentAtlas::levels[0].width));
    float top = float(std::max<int64_t>(mipLevels - 1, 0));
    return std::isfinite(lod) ? std::clamp(lod, 0.0f, top) : 0.0f;
}

void EnvironmentLighting::prepare(const SceneEnvironment& environment, const std::shared_ptr<GPUTexture>& map,
                                  const vec3& toLight, const vec3& lightColor) {
    assertMainThread("EnvironmentLighting.prepare");
    // Everything decided for the last frame is dropped before the early returns, so each of them
    // leaves no sky and a zero lighting vector. computed_ is kept on purpose: going to a plain
    // colour and back to the same source costs no rebuild.
    sky_.reset();
    lighting_ = {0, 0, 0, 0};
    wanted_.reset();
    if (failed_) return;
    if (environment.sky == SkyMode::color) return;
    const bool mapped = environment.sky == SkyMode::map;
    if (mapped && !map) return;

    SkyUniforms u;
    const float intensity = finiteOrZero(environment.environmentIntensity);
    if (mapped) {
        float r = finiteOrZero(environment.environmentRotation);
        // The rotation travels as cosine and sine. The procedural branch stores 1 and 0 in the
        // same lanes, which is a rotation by zero, so later code can copy them without asking for
        // the kind.
        u.params = {1, intensity, std::cos(r), std::sin(r)};
    } else {
        const ProceduralSky& p = environment.proceduralSky;
        u.params = {0, intensity, 1, 0};
        u.zenith = lanes(finiteOrZero(p.zenithColor));
        u.horizon = lanes(finiteOrZero(p.horizonColor));
        u.ground = lanes(finiteOrZero(p.groundColor));
        u.sunDirection = lanes(unitOrZero(toLight));
        u.sunColor = lanes(finiteOrZero(lightColor));
        float size = finiteOrZero(p.sunSize);
        // Cosine falls as the angle grows, so for a positive size the wider angle comes first and
        // gives the smaller value: size 0.1 gives about 0.9934 and 0.9964.
        u.sun = {std::cos(1.15f * size), std::cos(0.85f * size), finiteOrZero(p.sunIntensity),
                 finiteOrZero(p.sunGlow)};
    }
    // The sky is set before the lighting switch is read, so a scene with image-based lighting
    // turned off still draws its sky.
    sky_ = Sky{u, mapped ? map : nullptr};
    if (!environment.imageBasedLighting) return;

    // Resources are made on the first frame that asks for image-based lighting; scenes that never
    // do so pay nothing for them.
    if (!pipelines_ || !targets_ || !brdfTable_) {
        try {
            makeResources();
        } catch (const std::exception& error) {
            print_(std::string("SceneRenderer: image-based lighting unavailable: ") + error.what());
            // makeResources may have stored the pipelines before a target or the table threw, so
            // the finished part is let go too. The flag then keeps later frames from trying and
            // printing again.
            releaseResources();
            failed_ = true;
            return;
        }
    }
    SourceKey key;
    if (mapped) {
        // The key holds the map weakly and so does not keep an unused texture alive.
        key.map = map;
    } else {
        SkyUniforms source = u;
        // Intensity is cleared in the key's copy, so changing it alone does not redraw the atlas.
        // It reaches the shaders through lighting_ instead, as does a map's rotation.
        source.params = {0, 0, 0, 0};
        key.procedural = source;
    }
    wanted_ = std::move(key);
    lighting_ = {1, u.params.y, u.params.z, u.params.w};
}

// Fills in whichever of the three groups is absent. Each is assembled in a local and stored when
// complete, so a set optional never holds a null member from a half-finished attempt.
void EnvironmentLighting::makeResources() {
    if (!pipelines_) {
        // Each made pipeline is dropped with the record when a later one throws.
        Pipelines made;
        made.base = atlasPipeline(device_, bundle_, "env_base");
        made.prefilter = atlasPipeline(device_, bundle_, "env_prefilter");
        made.downsample = atlasPipeline(device_, bundle_, "env_downsample");
        made.sh = atlasPipeline(device_, bundle_, "env_sh");
        made.pack = atlasPipeline(device_, bundle_, "env_pack");
        pipelines_ = std::move(made);
    }
    if (!targets_) {
        auto target = [&](int64_t width, int64_t height) {
            return device_.makeRenderTarget(RenderTargetDescriptor::color(width, height, TextureFormat::rgba16Float));
        };
        Targets made;
        for (size_t i = 0; i < made.levels.size(); ++i)
            made.levels[i] = target(EnvironmentAtlas::levels[i].width, EnvironmentAtlas::levels[i].height);
        made.reduced = target(EnvironmentAtlas::shSourceWidth, EnvironmentAtlas::shSourceHeight);
        // One texel for each of the nine coefficients.
        made.sh = target(9, 1);
        made.atlas = target(EnvironmentAtlas::width, EnvironmentAtlas::height);
        targets_ = std::move(made);
    }
    if (!brdfTable_) {
        const std::array<vec2, 1024>& table = EnvironmentMath::brdfLUT();
        std::vector<float> pixels;
        pixels.reserve(table.size() * 4);
        // The table's two values go to red and green; 1024 entries become 4096 floats.
        for (const vec2& entry : table) pixels.insert(pixels.end(), {entry.x, entry.y, 0.0f, 1.0f});
        FloatImage image(EnvironmentMath::brdfLUTSize, EnvironmentMath::brdfLUTSize, std::move(pixels));
        brdfTable_ = makeTexture(device_, image, false);
    }
}

void EnvironmentLighting::releaseResources() {
    pipelines_.reset();
    targets_.reset();
    brdfTable_.reset();
    // The key describes the contents of the targets just dropped. If it stayed, render would take
    // freshly made, empty targets for finished ones.
    computed_.reset();
}

void EnvironmentLighting::render() {
    assertMainThread("EnvironmentLighting.render");
    if (!wanted_ || (computed_ && *computed_ == *wanted_)) return;
    if (!pipelines_ || !targets_ || !sky_) return;
    const Pipelines& p = *pipelines_;
    const Targets& t = *targets_;
    const std::array<float, 4> clear{0, 0, 0, 0};
    const auto fragment = ShaderStage::fragment;

    // A copy, because extra is filled in for the base pass alone; sky_ keeps what prepare gave it.
    SkyUniforms u = sky_->uniforms;
    const EnvironmentAtlas::Region& top = EnvironmentAtlas::levels[0];
    float lod = sky_->map ? mapLevelOfDetail(sky_->map->width(), sky_->map->mipLevelCount()) : 0.0f;
    u.extra = {0, lod, float(top.width), float(top.height)};
    auto pass = device_.beginPass(t.levels[0], clear, 1, "environment");
    pass->setPipeline(p.base);
    // The procedural sky has no map, yet the slot still gets a texture.
    pass->setTexture(sky_->map ? sky_->map : placeholder_, 1, fragment);
    pass->setSampler(mapSampler_, 1, fragment);
    pass->setUniformData(u, 2, fragment);
    pass->draw(3, 1, 0);
    device_.endPass();

    // Level 0 came from the base pass. Each further level blurs the one before it, not the
    // original source, so the levels must be drawn in rising order and each pass adds just the
    // missing roughness given by incrementalAlpha.
    for (size_t i = 1; i < t.levels.size(); ++i) {
        const EnvironmentAtlas::Region& source = EnvironmentAtlas::levels[i - 1];
        const EnvironmentAtlas::Region& level = EnvironmentAtlas::levels[i];
        PrefilterConstants constants{source.width, source.height, float(level.width), float(level.height),
                                     EnvironmentAtlas::incrementalAlpha(int(i)), 256};
        pass = device_.beginPass(t.levels[i], clear, 1, "environment");
        pass->setPipeline(p.prefilter);
        pass->setTexture(t.levels[i - 1]->texture(), 1, fragment);
        pass->setSampler(pointSampler_, 1, fragment);
        pass->setPushConstants(constants);
        pass->draw(3, 1, 0);
        device_.endPass();
    }

    auto reduce = [&](const std::shared_ptr<GPURenderTarget>& target, const std::shared_ptr<RenderPipeline>& pipeline,
                      const std::shared_ptr<GPURenderTarget>& source, std::array<int32_t, 2> constants) {
        pass = device_.beginPass(target, clear, 1, "environment");
        pass->setPipeline(pipeline);
        pass->setTexture(source->texture(), 1, fragment);
        pass->setSampler(pointSampler_, 1, fragment);
        pass->setPushConstants(constants);
        pass->draw(3, 1, 0);
        device_.endPass();
    };
    // The coefficient pass reads the reduced image, so these two calls cannot change places.
    reduce(t.reduced, p.downsample, t.levels[0], {top.width / EnvironmentAtlas::shSourceWidth, top.height});
    reduce(t.sh, p.sh, t.reduced, {EnvironmentAtlas::shSourceWidth, EnvironmentAtlas::shSourceHeight});

    pass = device_.beginPass(t.atlas, clear, 1, "environment");
    pass->setPipeline(p.pack);
    pass->setSampler(pointSampler_, 1, fragment);
    auto copy = [&](const std::shared_ptr<GPURenderTarget>& source, EnvironmentAtlas::Region region) {
        // The whole atlas is packed in one pass. The scissor keeps each draw inside its own
        // region, and the region's origin goes to the shader along with it.
        pass->setScissorRect(ScissorRect{region.x, region.y, region.width, region.height});
        pass->setTexture(source->texture(), 1, fragment);
        pass->setPushConstants(std::array<int32_t, 2>{region.x, region.y});
        pass->draw(3, 1, 0);
    };
    for (size_t i = 0; i < t.levels.size(); ++i) copy(t.levels[i], EnvironmentAtlas::levels[i]);
    copy(t.sh, {EnvironmentAtlas::shX, EnvironmentAtlas::shY, 9, 1});
    device_.endPass();

    // Stored after the last pass, so an exception on the way leaves the new source unmatched and a
    // later render starts over.
    computed_ = wanted_;
}

// Placeholders fill both slots when lighting is off, so the shader's bindings stay complete. The
// atlas is bound as it stands: render has to run after prepare, or it may still show an earlier
// source.
void EnvironmentLighting::bindLighting(RenderPass& pass, ShaderStage stage) const {
    const bool lit = lighting_.x > 0;
    pass.setTexture(lit && targets_ ? targets_->atlas->texture() : placeholder_, 6, stage);
    pass.setTexture(lit && brdfTable_ ? brdfTable_ : placeholder_, 7, stage);
    pass.setSampler(linearSampler_, 7, stage);
}

std::shared_ptr<RenderPipeline> EnvironmentLighting::skyPipeline(bool reversedZ, bool mapped, bool encoded,
                                                                 bool tested) {
    assertMainThread("EnvironmentLighting.skyPipeline");
    const std::tuple key{reversedZ, mapped, encoded, tested};
    // Pipelines made earlier are returned even after failed_ is set.
    if (auto found = skyPipelines_.find(key); found != skyPipelines_.end()) return found->second;
    try {
        PipelineDescriptor d(ShaderSource::load("sky", bundle_), VertexLayout::none());
        d.cullMode = CullMode::none;
        // Drawn first, the sky takes the clear's place and needs no depth read.
        d.depthTest = tested;
        d.depthWrite = false;
        // The comparison follows the depth direction and includes equality, so sky fragments pass
        // where their depth matches the stored one.
        d.depthCompare = reversedZ ? CompareFunction::greaterEqual : CompareFunction::lessEqual;
        d.writesMotionVectors = true;
        // The other kind's code leaves the program rather than running under a lane mask.
        d.fragmentConstants = {mapped ? 1u : 0u, encoded ? 1u : 0u};
        auto made = device_.makePipeline(d);
        // Reached only once creation succeeded, so the cache never holds a null pipeline.
        skyPipelines_.emplace(key, made);
        return made;
    } catch (const std::exception& error) {
        print_(std::string("SceneRenderer: sky pipeline creation failed: ") + error.what());
        // sky() hands out a reference to this optional, so a caller holding it sees it turn empty
        // here and must check it again after a null result.
        sky_.reset();
        failed_ = true;
        return nullptr;
    }
}

} // namespace quarn

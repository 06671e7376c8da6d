/*
 * Turns the state left by `prepare` and `simulate` into draw calls, so both have to run earlier in
 * the frame. `draw` walks `order_`, which puts alpha emitters far to near before the others, and
 * for an emitter it picks a cached pipeline, packs the uniforms and issues an indirect draw. The
 * particle count never passes through the CPU here: it sits in the GPU state buffer beside the
 * draw list that the compute pass built. An emitter whose pipeline can't be made is skipped and
 * the rest still draw.
 */
#include "EngineRendering/Effects/ParticleSystem.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/LogText.h"
#include "EngineCore/Threads/MainThread.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstddef>
#include <cstring>

namespace quarn {

// The struct is uploaded as raw bytes, so size and offsets are a contract with the shader's own
// declaration. A field that moves must move on both sides: `colors`, for instance, fills bytes 80
// to 143 as four 16-byte entries.
static_assert(sizeof(ParticleSystem::DrawUniforms) == 272);
static_assert(offsetof(ParticleSystem::DrawUniforms, camera) == 64);
static_assert(offsetof(ParticleSystem::DrawUniforms, colors) == 80);
static_assert(offsetof(ParticleSystem::DrawUniforms, colorTimes) == 144);
static_assert(offsetof(ParticleSystem::DrawUniforms, sizes) == 160);
static_assert(offsetof(ParticleSystem::DrawUniforms, sizeTimes) == 176);
static_assert(offsetof(ParticleSystem::DrawUniforms, params) == 192);
static_assert(offsetof(ParticleSystem::DrawUniforms, counts) == 208);
static_assert(offsetof(ParticleSystem::DrawUniforms, atlas) == 224);
static_assert(offsetof(ParticleSystem::DrawUniforms, atlasFlags) == 240);
static_assert(offsetof(ParticleSystem::DrawUniforms, soft) == 256);

namespace {

float drawFinite(float value) { return std::isfinite(value) ? value : 0.0f; }

} // namespace

ParticleSystem::DrawUniforms ParticleSystem::drawUniforms(const ParticleEmitter& e, const Mat4& viewProjection,
                                                          const vec3& cameraPosition, bool textured,
                                                          const ParticleSceneDepth* depth) {
    DrawUniforms u;
    u.viewProj = viewProjection;
    u.camera = {cameraPosition.x, cameraPosition.y, cameraPosition.z, 0};
    const size_t n = e.color.size(), m = e.sizeOverLife.size();
    float* colorTimes = &u.colorTimes.x;
    float* sizes = &u.sizes.x;
    float* sizeTimes = &u.sizeTimes.x;
    // All four slots are filled even when fewer keys exist, by repeating the last one. Two colour
    // keys give slots 0, 1, 1, 1 with a count of 2; six keys keep the first four; none gives
    // white, with a count of 1.
    for (size_t i = 0; i < 4; ++i) {
        if (n == 0) {
            u.colors[i] = {1, 1, 1, 1};
            colorTimes[i] = 0;
        } else {
            const ParticleColorKey& key = e.color[std::min(i, n - 1)];
            u.colors[i] = key.color;
            colorTimes[i] = key.time;
        }
        if (m == 0) {
            sizes[i] = 1;
            sizeTimes[i] = 0;
        } else {
            const ParticleCurveKey& key = e.sizeOverLife[std::min(i, m - 1)];
            sizes[i] = key.value;
            sizeTimes[i] = key.time;
        }
    }
    u.params = {std::max(drawFinite(e.stretch), 0.0f), e.intensity, std::clamp(drawFinite(e.brightnessVariation), 0.0f, 1.0f),
                e.stretchMode == ParticleStretchMode::streak ? 1.0f : 0.0f};
    u.counts = {float(std::clamp<size_t>(n, 1, 4)), float(std::clamp<size_t>(m, 1, 4)), 0, 0};
    const int64_t columns = e.atlasColumns > 1 ? e.atlasColumns : 1;
    const int64_t rows = e.atlasRows > 1 ? e.atlasRows : 1;
    const int64_t cells = columns * rows;
    // A 4 by 2 atlas has 8 cells: a `frameCount` of 5 stays 5, while 0 or 20 both give 8.
    const int64_t frames = e.frameCount >= 1 ? std::min(e.frameCount, cells) : cells;
    u.atlas = {float(columns), float(rows), float(frames), std::max(drawFinite(e.frameRate), 0.0f)};
    u.atlasFlags = {e.randomStartFrame ? 1.0f : 0.0f, e.frameBlending ? 1.0f : 0.0f, textured ? 1.0f : 0.0f, 0};
    const float shadows = e.receivesShadows ? 1.0f : 0.0f;
    // `draw` passes a depth only when `softness` is above zero. Another caller passing one with
    // zero softness gets an infinite quotient, which the finite pass below turns into 0, the same
    // first value as without depth.
    if (depth) u.soft = {1.0f / e.softness, depth->linear.x, depth->linear.y, shadows};
    else u.soft = {0, 1, 0, shadows};
    // Keys, intensity and the matrix come from files: the shaders see finite values only.
    std::array<float, sizeof(DrawUniforms) / sizeof(float)> lanes;
    std::memcpy(lanes.data(), &u, sizeof u);
    for (float& lane : lanes) lane = drawFinite(lane);
    std::memcpy(static_cast<void*>(&u), lanes.data(), sizeof u);
    return u;
}

// Looks the key up linearly and builds the pipeline on first use. The lit shader is loaded only
// when a lit key first arrives. A failure stores nothing under the key, so the next call with it
// tries again.
std::shared_ptr<RenderPipeline> ParticleSystem::pipeline(const PipelineKey& key) {
    for (const auto& entry : pipelines_)
        if (entry.first == key) return entry.second;
    try {
        if (key.lit && !litShader_)
            litShader_ = ShaderSource::load("particle_lit", "particle", *bundle_);
        PipelineDescriptor descriptor(key.lit ? *litShader_ : shader_, VertexLayout::none());
        descriptor.cullMode = CullMode::none;
        // Particles test against scene depth but don't write it, so those drawn earlier can't cut
        // out later ones and the blend relies on draw order alone.
        descriptor.depthWrite = false;
        descriptor.depthCompare = key.reversedZ ? CompareFunction::greater : CompareFunction::less;
        descriptor.blendMode = blendMode(key.blend);
        std::shared_ptr<RenderPipeline> made = device_->makePipeline(descriptor);
        pipelines_.emplace_back(key, made);
        return made;
    } catch (const std::exception& error) {
        EngineLog::error("pipeline creation failed: " + loggable(error.what()), EngineLog::Category::particles);
        return nullptr;
    }
}

void ParticleSystem::draw(RenderPass& pass, const Mat4& viewProjection, const vec3& cameraPosition, bool reversedZ,
                          const ParticleSceneDepth* sceneDepth) {
    assertMainThread("ParticleSystem::draw");
    for (Entity entity : order_) {
        auto found = emitters_.find(entity);
        if (found == emitters_.end()) continue;
        EmitterState& state = *found->second;
        const ParticleEmitter& emitter = state.emitter;
        std::shared_ptr<RenderPipeline> made = pipeline({emitter.blend, reversedZ, emitter.lit});
        if (!made) continue;
        std::shared_ptr<GPUTexture> texture;
        if (emitter.texture && textureResolver) texture = textureResolver(*emitter.texture);
        // Null here switches soft particles off in the uniforms and binds the white texture in
        // slot 2, so the binding is filled either way.
        const ParticleSceneDepth* depth = emitter.softness > 0 && sceneDepth && sceneDepth->texture ? sceneDepth : nullptr;
        pass.setPipeline(made);
        const DrawUniforms uniforms = drawUniforms(emitter, viewProjection, cameraPosition, texture != nullptr, depth);
        pass.setUniformData(bytesOfValue(uniforms), 2, ShaderStage::all);
        pass.setStorageBuffer(state.particles, 0, 0, ShaderStage::vertex);
        pass.setStorageBuffer(state.drawList, 0, 1, ShaderStage::vertex);
        pass.setTexture(texture ? texture : whiteTexture_, 1, ShaderStage::fragment);
        pass.setTexture(depth ? depth->texture : whiteTexture_, 2, ShaderStage::fragment);
        pass.setSampler(sampler_, 1, ShaderStage::all);
        // The arguments start at byte 0 of the state buffer; its second word is the instance
        // count, the same word `simulate` reads back as the number alive.
        pass.drawIndirect(state.state, 0);
    }
}

} // namespace quarn

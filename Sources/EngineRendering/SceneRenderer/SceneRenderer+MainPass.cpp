#include "EngineRendering/SceneRenderer/SceneRenderer.h"

#include "EngineCore/Threads/MainThread.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace quarn {

bool SceneRenderer::reachedByLights(const Bounds& box, const LightClusters::GPUData& lights) {
    // Rounding in the vertex stage and the interpolation moves a pixel's
    // position by far less than this share of the coordinates' size.
    const float pad = 1e-4f * (std::max({std::abs(box.center.x), std::abs(box.center.y), std::abs(box.center.z)}) +
                               std::max({box.halfExtent.x, box.halfExtent.y, box.halfExtent.z}));
    for (size_t i = 0; i < lights.count; ++i) {
        const vec4& light = lights.positions[i];
        auto gap = [&](float at, float center, float half) {
            return std::max(std::abs(at - center) - half - pad, 0.0f);
        };
        const float dx = gap(light.x, box.center.x, box.halfExtent.x);
        const float dy = gap(light.y, box.center.y, box.halfExtent.y);
        const float dz = gap(light.z, box.center.z, box.halfExtent.z);
        // w is one over the squared range, past which the light's falloff
        // is zero; the margin keeps the shader's own rounding on that side.
        // Anything not finite counts as reached.
        if (!((dx * dx + dy * dy + dz * dz) * light.w >= 1.02f)) return true;
    }
    return false;
}

size_t SceneRenderer::PipelineKeyHash::operator()(const PipelineKey& k) const noexcept {
    size_t h = size_t(k.blending) | size_t(k.doubleSided) << 1 | size_t(k.reversedZ) << 2 |
               size_t(k.alphaTested) << 3 | size_t(k.skinned) << 4 | size_t(k.painted) << 5 | size_t(k.wind) << 6 |
               size_t(k.probes) << 7 | size_t(k.graph.has_value()) << 8 | size_t(k.clusteredLights) << 12 |
               size_t(k.localShadows) << 13 | size_t(k.shadowFilterRadius + 1) << 14 |
               size_t(k.shadingModel + 1) << 18 | size_t(k.surfaceMaps + 1) << 28 |
               size_t(k.environmentLit + 1) << 22 | size_t(k.probeVolumes + 1) << 24 |
               size_t(k.probeReflections + 1) << 26 | size_t(k.probeVolumeAxes) << 36;
    if (k.graph) h ^= std::hash<std::string>()(*k.graph) * 31;
    if (k.fur) h ^= (size_t(*k.fur) + 1) << 9;
    return h;
}

MaterialUniforms::MaterialUniforms(const Material& m, bool reflected) {
    bool pbr = m.shading == ShadingModel::pbr;
    baseColor = m.baseColor;
    params = {m.checker ? 1.0f : 0.0f, m.emissive, pbr ? m.translucency : m.specular, m.shininess};
    auto rows = m.uvTransformRows();
    uvRow0 = rows[0];
    uvRow1 = rows[1];
    // The rows' fourth lanes carry the packed edge wear; bit 23 of the second marks it present.
    if (m.edgeWear) std::tie(uvRow0.w, uvRow1.w) = m.edgeWear->packed();
    surface = {m.metallic, m.roughness, m.normalScale, m.occlusionStrength};
    vec3 e = m.emissiveColor * m.emissiveStrength;
    emissive = {e.x, e.y, e.z, pbr ? 1.0f : 0.0f};
    float encoding = 0;
    if (m.normalTexture) {
        if (m.normalTexture->format() == TextureFormat::bc5Unorm) encoding = 1;
        else if (m.normalTexture->format() == TextureFormat::astc4x4RG) encoding = 2;
    }
    flags = {m.alphaCutoff, m.normalTexture ? 1.0f : 0.0f, encoding, reflected ? 1.0f : 0.0f};
}

std::optional<ShaderSource> SceneRenderer::loadSource(const char* vertex, const char* fragment, const char* failure) {
    try {
        return ShaderSource::load(vertex, fragment, bundle_);
    } catch (const std::exception& error) {
        print(std::string("SceneRenderer: ") + failure + error.what());
        return std::nullopt;
    }
}

std::shared_ptr<RenderPipeline> SceneRenderer::pipeline(const PipelineKey& key) {
    if (auto found = pipelines_.find(key); found != pipelines_.end()) return found->second;
    ShaderSource source = shader_;
    // Variant programs are loaded once per alpha-testing choice; a failure is tried again next time.
    auto variant = [&](std::map<bool, ShaderSource>& cache, const char* vertex, const char* plain, const char* masked,
                       const char* failure) -> const ShaderSource* {
        auto found = cache.find(key.alphaTested);
        if (found == cache.end()) {
            auto loaded = loadSource(vertex, key.alphaTested ? masked : plain, failure);
            if (!loaded) return nullptr;
            found = cache.emplace(key.alphaTested, *loaded).first;
        }
        return &found->second;
    };
    if (key.skinned || key.painted) {
        const ShaderSource* chosen =
            key.skinned ? variant(skinnedShaders_, "mesh_skinned", "mesh", "mesh_mask", "skinning shader unavailable: ")
                        : variant(paintShaders_, "mesh_paint", "mesh_paint", "mesh_paint_mask",
                                  "vertex paint shader unavailable: ");
        if (!chosen) return nullptr;
        source = *chosen;
    } else if (key.alphaTested) {
        if (!maskShader_) maskShader_ = loadSource("mesh", "mesh_mask", "alpha-tested shader unavailable: ");
        if (!maskShader_) return nullptr;
        source = *maskShader_;
    }
    if (key.wind && !key.skinned) {
        auto swaying = windShader(key.painted, key.alphaTested);
        if (!swaying) return nullptr;
        source = *swaying;
    }
    if (key.fur) {
        auto furred = furShader(key.skinned);
        if (!furred) return nullptr;
        source = *furred;
    }
    const char* vertex = key.skinned ? "mesh_skinned"
                         : key.wind  ? (key.painted ? "mesh_paint_wind" : "mesh_wind")
                                     : (key.painted ? "mesh_paint" : "mesh");
    if (key.environmentLit == 1 && !key.probes && !key.graph && !key.fur) {
        // Fixed to the atlas's ambient, the mesh programs read its terms from the vertex stage.
        auto lit = environmentShader(vertex, key.painted, key.alphaTested);
        if (!lit) return nullptr;
        source.spirvVertex = lit->spirvVertex;
        source.spirvFragment = lit->spirvFragment;
    }
    if (key.probes) {
        // The probe-lit program's vertex stage hands the probe records on.
        auto lit = probeShader(vertex, key.painted, key.alphaTested);
        if (!lit) return nullptr;
        source.spirvVertex = lit->spirvVertex;
        source.spirvFragment = lit->spirvFragment;
        source.metalFragmentSource = lit->metalFragmentSource;
    }
    if (key.graph) {
        auto program = graphPrograms_.find(*key.graph);
        if (program == graphPrograms_.end()) return nullptr;
        source.spirvFragment = program->second.spirvFragment;
        source.metalFragmentSource = program->second.metalFragment;
    }
    PipelineDescriptor d(source, key.skinned ? SkinnedMeshVertex::layout() : MeshVertex::layout(),
                         MeshInstance::layout());
    if (key.painted && !key.skinned) d.secondVertexLayout = VertexPaint::layout();
    // Cards are seen from both sides and fade at their edges by coverage.
    const bool cards = key.fur && *key.fur != GroomStyle::shell;
    d.cullMode = key.doubleSided || cards ? CullMode::none : CullMode::back;
    d.alphaToCoverage = cards;
    d.depthWrite = !key.blending;
    d.depthCompare = key.reversedZ ? CompareFunction::greater : CompareFunction::less;
    if (key.painted && key.blending)
        d.depthCompare = key.reversedZ ? CompareFunction::greaterEqual : CompareFunction::lessEqual;
    d.blendMode = key.blending ? BlendMode::alpha : BlendMode::opaque;
    d.writesMotionVectors = !key.blending;
    d.fragmentConstants = {key.clusteredLights ? (key.localShadows ? 2u : 1u) : 0u,
                           uint32_t(int32_t(key.shadowFilterRadius)), uint32_t(int32_t(key.shadingModel)),
                           uint32_t(int32_t(key.surfaceMaps)), uint32_t(int32_t(key.environmentLit))};
    if (key.probes)
        d.fragmentConstants.insert(d.fragmentConstants.end(),
                                   {uint32_t(int32_t(key.probeVolumes)), uint32_t(int32_t(key.probeReflections)),
                                    uint32_t(key.probeVolumeAxes)});
    try {
        auto made = device_->makePipeline(d);
        pipelines_.emplace(key, made);
        return made;
    } catch (const std::exception& error) {
        print(std::string("SceneRenderer: pipeline creation failed: ") + error.what());
        return nullptr;
    }
}

std::optional<ShaderSource> SceneRenderer::variantShader(std::map<std::string, ShaderSource>& cache,
                                                         const std::string& kind, const char* what,
                                                         const std::string& vertex, bool painted, bool alphaTested) {
    const std::string name = std::string("mesh") + (painted ? "_paint" : "") + (alphaTested ? "_mask" : "") + "_" + kind;
    const std::string both = vertex + "_" + kind + "/" + name;
    if (auto found = cache.find(both); found != cache.end()) return found->second;
    try {
        ShaderSource source = ShaderSource::load(vertex + "_" + kind, name, bundle_);
        cache.emplace(both, source);
        return source;
    } catch (const std::exception& error) {
        print(std::string("SceneRenderer: ") + what + " " + name + " unavailable: " + error.what());
        return std::nullopt;
    }
}

bool SceneRenderer::drawsReflection(const Material& m, int64_t skin, const std::shared_ptr<GPUTexture>& reflection) {
    return reflection && skin < 0 && m.shading == ShadingModel::pbr && !m.occlusionTexture &&
           (!m.graph || m.graph->textures.size() < 4);
}

int SceneRenderer::surfaceMapsOf(const Material& m, bool reflected) {
    return (m.texture ? baseColorMap : 0) | (m.metallicRoughnessTexture ? metallicRoughnessMap : 0) |
           (m.normalTexture ? normalMap : 0) | (m.occlusionTexture ? occlusionMap : 0) |
           (m.emissiveTexture ? emissiveMap : 0) | (reflected ? mirror : 0);
}

void SceneRenderer::bindMaterial(int64_t id, RenderPass& pass, int64_t skin,
                                 const std::shared_ptr<GPUTexture>& reflection) {
    const RegisteredMaterial& entry = materials_[size_t(id)];
    const Material& m = entry.material;
    bool reflected = drawsReflection(m, skin, reflection);
    if (auto buffer = graphBuffers_.find(id); buffer != graphBuffers_.end()) {
        pass.setStorageBuffer(buffer->second, 0, 0, ShaderStage::fragment);
        pass.setPushConstants(std::array<float, 4>{graphTime_, m.alphaMode == AlphaMode::mask ? 1.0f : 0.0f,
                                                   m.alphaCutoff, 0});
    }
    if (m.fur) bindFur(m, skin, pass);
    else if (skin >= 0) bindSkin(skin, id, pass);
    else if (m.sways()) bindWind(MaterialUniforms(m, reflected), *m.wind, pass);
    else pass.setUniformData(MaterialUniforms(m, reflected), 2, ShaderStage::fragment);
    auto orWhite = [&](const std::shared_ptr<GPUTexture>& t) { return t ? t : whiteTexture_; };
    pass.setTexture(orWhite(m.texture), 1);
    pass.setTexture(orWhite(m.metallicRoughnessTexture), 2);
    pass.setTexture(orWhite(m.normalTexture), 3);
    pass.setTexture(reflected ? reflection : orWhite(m.occlusionTexture), 4);
    pass.setTexture(orWhite(m.emissiveTexture), 5);
    pass.setSampler(entry.sampler, 1);
}

void SceneRenderer::bindSkin(int64_t skin, std::optional<int64_t> material, RenderPass& pass) {
    assertMainThread("SceneRenderer.bindSkin");
    const std::vector<SkinPose>& skins = prep_.skins;
    const SkinPose* pose = skin >= 0 && skin < int64_t(skins.size()) ? &skins[size_t(skin)] : nullptr;
    if (material) {
        MaterialUniforms uniforms(materials_[size_t(*material)].material, false);
        SkinPose::uniformBlock(&uniforms, pose, skinBlock_);
    } else {
        SkinPose::uniformBlock(nullptr, pose, skinBlock_);
    }
    pass.setUniformData(bytesOf(skinBlock_), 2, ShaderStage::all);
}

void SceneRenderer::drawMainPass(RenderPass& pass, const RenderList& list, const FrameUniforms& uniforms,
                                 const std::optional<TransientBuffer>& instances, bool reversedZ,
                                 const LightClusters::GPUData* lights, const ParticleSceneDepth* sceneDepth,
                                 const SkyView* sky, const std::shared_ptr<GPUTexture>& reflection,
                                 bool probeSpheres) {
    assertMainThread("SceneRenderer.drawMainPass");
    pass.setUniforms(uniforms);
    pass.setTexture(shadowMap_);
    const bool probeLit = uniforms.probes.x != 0 || uniforms.probes.y != 0 || uniforms.probes.z != 0 ||
                          uniforms.probes.w != 0;
    // Probe-lit vertex stages read the first records too.
    const ShaderStage probeStages = probeLit ? ShaderStage::all : ShaderStage::fragment;
    pass.setStorageBuffer(probeBuffer(), 0, 1, probeStages);
    bindLights(lights, pass, ShaderStage::fragment);
    environmentLighting_->bindLighting(pass, ShaderStage::fragment);
    // The atlas-lit mesh programs read its terms in the vertex stage.
    if (uniforms.environment.x > 0) environmentLighting_->bindLighting(pass, ShaderStage::vertex);

    // Before the opaque batches the sky is drawn over the whole view, as the
    // clear was; they repaint every pixel they cover, so the picture is the
    // one the tested sky behind them gives.
    const bool skyFirst = sky && drawsSkyFirst(list, *sky);
    auto drawSkyHere = [&](bool tested) {
        drawSky(pass, *sky, reversedZ, tested);
        // Encoded passes (captures, the mirror) bind the probe buffer again after the sky.
        if (uniforms.reflectionExtra.w > 0.5f) pass.setStorageBuffer(probeBuffer(), 0, 1, probeStages);
    };
    if (skyFirst) drawSkyHere(false);

    std::optional<DrawState> cached;
    for (bool blending : {false, true}) {
        const std::vector<RenderBatch>& batches = blending ? list.transparent() : list.opaque();
        if (blending) {
            // The sky fills what the opaque batches and the probe spheres left.
            cached.reset();
            if (probeSpheres) drawProbeSpheres(pass, reversedZ, encodesSky);
            if (sky && !skyFirst) drawSkyHere(true);
            if (decals_ && sceneDepth) {
                DecalRenderer::Drawn drawn = decals_->draw(
                    pass, uniforms.viewProj, reversedZ, *sceneDepth, graphTime_,
                    [this](const TextureHandle& handle) { return texture(handle); },
                    [this](const MaterialHandle& handle) { return decalGraph(handle.key); });
                // A graph decal's scene depth sits where the environment lighting goes.
                if (drawn.contains(DecalRenderer::Drawn::boundGraph))
                    environmentLighting_->bindLighting(pass, ShaderStage::fragment);
            }
            // Only the main view: editor views have their own cameras.
            if (drawsParticles_ && particles_ && particleView_) {
                // Lit particles are lit per vertex, from the lights the meshes use.
                if (particles_->hasLitEmitters()) {
                    bindLights(lights, pass, ShaderStage::vertex);
                    environmentLighting_->bindLighting(pass, ShaderStage::vertex);
                    pass.setTexture(shadowMap_, 3, ShaderStage::vertex);
                }
                particles_->draw(pass, uniforms.viewProj, particleView_->eye, reversedZ, sceneDepth);
            }
        }
        if (!instances || batches.empty()) continue;
        // Instances that no clustered light reaches draw with the program
        // without the light loop, whose body a device that runs every branch
        // under a lane mask would run once on every pixel; their pixels are
        // the same. The test is one box per instance and light, so a frame
        // of many of both keeps the lit program everywhere.
        const bool splitsByReach = lights && lights->count * list.instances().size() <= maxLightReachTests;
        for (const RenderBatch& batch : batches) {
            const Material& material = materials_[size_t(batch.material)].material;
            const GPUMesh& mesh = meshes_[size_t(batch.mesh)];
            PipelineKey key;
            key.blending = blending;
            key.doubleSided = material.doubleSided;
            key.reversedZ = reversedZ;
            key.clusteredLights = lights != nullptr;
            key.localShadows = key.clusteredLights && uniforms.shadows.info.z + uniforms.shadows.info.w > 0.5f;
            key.alphaTested = material.alphaTested();
            key.skinned = batch.skin >= 0;
            if (material.graph) key.graph = material.graph->key;
            key.wind = material.sways();
            if (material.fur)
                key.fur = material.fur->groom.style == GroomStyle::shell ? GroomStyle::shell : GroomStyle::cards;
            key.painted = batch.skin < 0 && !material.graph && !paintUnavailable_ && mesh.paintBuffer;
            key.probes = probeLit && !material.graph && !material.fur;
            if (specializesPrograms) {
                // The frame's filter radius comes from the same quality.
                key.shadowFilterRadius = int(quality_.shadowFilterRadius());
                if (!material.graph && !material.fur) {
                    key.shadingModel = material.shading == ShadingModel::pbr ? 1 : 0;
                    key.environmentLit = uniforms.environment.x > 0 ? 1 : 0;
                    key.surfaceMaps = surfaceMapsOf(material, drawsReflection(material, batch.skin, reflection));
                }
                if (key.probes) {
                    auto fixed = [](float count) { return count == 0 ? 0 : count == 1 ? 1 : -1; };
                    key.probeVolumes = fixed(uniforms.probes.y);
                    key.probeReflections = fixed(uniforms.probes.x);
                    if (key.probeVolumes == 1) key.probeVolumeAxes = probes_->volumeAxes();
                }
            }
            // Skinned and swaying vertices leave the mesh's box; graph and
            // fur programs keep their lights.
            const bool byReach = splitsByReach && key.clusteredLights && !key.skinned && !key.wind && !key.graph &&
                                 !key.fur;
            const std::vector<MeshInstance>& all = list.instances();
            auto reached = [&](int64_t k) {
                const size_t at = size_t(batch.first + k);
                return at >= all.size() || reachedByLights(mesh.bounds.transformed(all[at].model), *lights);
            };
            // Runs of neighbouring instances alike, in the batch's order, so
            // the depth test meets the pixels as before. A batch whose
            // instances alternate draws its last run lit, so it never costs
            // more than a few draws more.
            int64_t runs = 0;
            for (int64_t start = 0; start < batch.count; ++runs) {
                int64_t end = batch.count;
                PipelineKey runKey = key;
                if (byReach && runs + 1 < maxLightReachRuns) {
                    const bool lit = reached(start);
                    end = start + 1;
                    while (end < batch.count && reached(end) == lit) ++end;
                    runKey.clusteredLights = lit;
                    runKey.localShadows = lit && key.localShadows;
                }
                if (!cached || !(cached->key == runKey)) {
                    auto made = pipeline(runKey);
                    if (!made && runKey.painted) {
                        // Painting stays off for good; the mesh is drawn unpainted.
                        paintUnavailable_ = true;
                        key.painted = false;
                        runKey.painted = false;
                        made = pipeline(runKey);
                    }
                    if (!made) {
                        start = end;
                        continue;
                    }
                    pass.setPipeline(made);
                }
                if (!(cached && cached->material == batch.material && cached->skin < 0 && batch.skin < 0))
                    bindMaterial(batch.material, pass, batch.skin, reflection);
                cached = DrawState{runKey, batch.material, batch.skin};
                pass.setVertexBuffer(mesh.vertexBuffer, 0, 0);
                pass.setIndexBuffer(mesh.indexBuffer, IndexType::uint32);
                pass.setVertexBuffer(instances->buffer,
                                     instances->offset + (batch.first + start) * int64_t(sizeof(MeshInstance)), 1);
                if (runKey.painted) pass.setVertexBuffer(mesh.paintBuffer, 0, 2);
                pass.drawIndexed(mesh.indexCount, end - start);
                start = end;
            }
        }
    }
}

} // namespace quarn

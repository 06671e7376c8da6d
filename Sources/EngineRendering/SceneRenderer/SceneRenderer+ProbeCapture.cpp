#include "EngineRendering/SceneRenderer/SceneRenderer.h"

#include "EngineCore/Threads/MainThread.h"
#include "EngineRendering/Probes/ProbeCapture.h"

#include <cmath>

namespace quarn {

void SceneRenderer::makeBakeResources() {
    assertMainThread("SceneRenderer.makeBakeResources");
    ProbeState& p = *probes_;
    if (p.shPipeline) return;
    p.levels.clear();
    // A pass has a fixed cost on a software device whatever its size, so a
    // capture's faces share one: a row of six, each with its own scissor.
    // Each face starts a tile of the rasteriser's own, so faces smaller than
    // a tile are drawn by six threads, not by the two or three their tiles
    // would give; the stride is a whole number of faces, so a face's columns
    // of clusters still wrap into its own.
    auto strip = [&](int64_t faceSize) {
        constexpr int64_t rasterTile = 64;
        const int64_t stride = faceSize * ((rasterTile + faceSize - 1) / faceSize);
        return std::make_shared<RenderTarget>(device_, 6 * stride, faceSize, false, "probe capture");
    };
    p.reflectionFaces = strip(ReflectionProbeImage::faceSize);
    p.irradianceFaces = strip(IrradianceProbeCapture::faceSize);
    auto image = [&](int64_t width, int64_t height) {
        return device_->makeTexture(TextureDescriptor{width, height, TextureFormat::rgba16Float, true});
    };
    p.levelImage = image(ReflectionProbeImage::levels[0].width, ReflectionProbeImage::levels[0].height);
    for (size_t l = 1; l < ReflectionProbeImage::levels.size(); ++l)
        p.levels.push_back(image(ReflectionProbeImage::levels[l].width, ReflectionProbeImage::levels[l].height));
    p.irradianceImage = image(IrradianceProbeCapture::equirectWidth, IrradianceProbeCapture::equirectHeight);
    p.shImage = image(9, 1);
    p.equirectPipeline = device_->makeComputePipeline(ShaderSource::loadCompute("probe_equirect", bundle_));
    p.prefilterPipeline = device_->makeComputePipeline(ShaderSource::loadCompute("probe_prefilter", bundle_));
    p.shPipeline = device_->makeComputePipeline(ShaderSource::loadCompute("probe_sh", bundle_));
}

SceneRenderer::LightSetup SceneRenderer::captureLight(const Bounds& focus, std::vector<PunctualLight>& lights) {
    ProbeState& p = *probes_;
    LightSetup light;
    if (p.frameLight) {
        light.toLight = p.frameLight->toLight;
        light.color = p.frameLight->color;
        light.intensity = p.frameLight->intensity;
        light.bias = p.frameLight->bias;
    }
    const std::optional<DirectionalLight> sun = ProbeCapture::shadowedSun(p.sun, light.intensity, focus);
    if (!sun && lights.empty()) return light;
    const vec3 c = focus.center;
    const ShadowSetup::Focus view{Mat4::lookAt(c, c - vec3{0, 0, 1}, vec3{0, 1, 0}), std::nullopt, std::nullopt};
    light.shadows = ShadowSetup::build(sun, light.toLight, view, lights, prep_.items, quality_, false);
    return light;
}

void SceneRenderer::captureFaces(const RenderTarget& into, const vec3& eye, const Quat& rotation, float near,
                                 float far, const FrameUniforms& base, const ShadowSetup* shadows,
                                 const std::vector<PunctualLight>& lights, const std::shared_ptr<GPUBuffer>& buffer,
                                 Frame& frame) {
    assertMainThread("SceneRenderer.captureFaces");
    ProbeState& p = *probes_;
    const Mat4 projection = LightProbeMath::faceProjection(near, far);
    const std::array<float, 4> clear = ProbeCapture::encodedClear(p.clearColor);
    // Every draw of the faces binds the given buffer; the state's comes back after.
    std::shared_ptr<GPUBuffer> kept = p.buffer;
    p.buffer = buffer;
    const bool encoded = encodesSky;
    encodesSky = true;
    const int64_t size = into.height();
    const int64_t width = into.width();
    const int64_t stride = width / 6;
    frame.renderPass(into, clear, 1.0f, [&](RenderPass& pass) {
        for (int f = 0; f < 6; ++f) {
            const Mat4 view = LightProbeMath::faceView(f, eye, rotation);
            const Mat4 viewProjection = projection * view;
            // Face f's clip space into its sixth of the row, a face of s
            // pixels every d of a row W = 6d wide: x' = ((x + 1) s + 2 f d) / W - 1.
            Mat4 toStrip = Mat4::identity;
            toStrip.c0.x = float(size) / float(width);
            toStrip.c3.x = float(2 * f * stride + size - width) / float(width);
            p.list.build(prep_.items, Frustum(viewProjection), eye, std::nullopt, true);
            std::optional<TransientBuffer> instances;
            if (!p.list.instances().empty()) instances = frame.upload(p.list.instances());
            FrameUniforms u = base;
            u.viewProj = u.currentViewProj = u.previousViewProj = toStrip * viewProjection;
            u.cameraPos = {eye.x, eye.y, eye.z, base.cameraPos.w};
            u.viewDepth = {};
            u.clusterScale = {};
            u.clusterGrid = {};
            p.clusters.build(lights, view, projection);
            p.clusters.write(*p.lightData);
            const LightClusters::GPUData* lightData = nullptr;
            if (!p.clusters.isEmpty()) {
                lightData = p.lightData.get();
                u.viewDepth = -view.row(2);
                // A face's columns of clusters repeat along the row; the
                // lookup wraps into its own.
                const float side = float(std::max<int64_t>(size, 1));
                u.clusterScale = {16.0f / side, 9.0f / side, p.clusters.sliceScale,
                                  -std::log2(p.clusters.near) * p.clusters.sliceScale};
                u.clusterGrid = {16, 9, 16, 1};
            }
            if (shadows) u.shadows = shadows->uniforms(p.clusters);
            pass.setScissorRect(ScissorRect{f * stride, 0, size, size});
            SkyView sky{projection, view, toStrip};
            drawMainPass(pass, p.list, u, instances, false, lightData, nullptr, &sky, nullptr, false);
        }
    });
    encodesSky = encoded;
    p.buffer = std::move(kept);
}

void SceneRenderer::equirect(const RenderTarget& from, const std::shared_ptr<GPUTexture>& into, ComputePass& pass) {
    assertMainThread("SceneRenderer.equirect");
    ProbeState& p = *probes_;
    const ProbeEquirectConstants constants{int32_t(into->width()), int32_t(into->height()), int32_t(from.height())};
    pass.setPipeline(p.equirectPipeline);
    pass.setTexture(from.texture(), 1);
    pass.setSampler(p.pointSampler, 1);
    pass.setStorageTexture(into, 0);
    pass.setPushConstants(constants);
    pass.dispatch({(into->width() + 7) / 8, (into->height() + 7) / 8, 1});
}

} // namespace quarn

// Render components come out of scene files: any JSON must decode to a
// component or fail with a decoding error, a decoded value must write JSON
// that reads back to the same JSON, and the math each one feeds (levels of
// detail, array placements, wind sway, camera matrices, line meshes) must run
// without a crash on whatever was decoded. The first byte picks the
// component: 'L' a line, 'R' a camera rig, 'P' a reflection probe, 'V' an
// irradiance volume, else its value modulo 10. A probe's derived boxes,
// grid and keys must come out finite for whatever was decoded. A rig
// is read as a scene reads it, numbers that are not finite refused, and
// drives a camera for some frames, one of them with a NaN target: no number
// that is not finite may reach the rig or the camera.
#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Components/Lights.h"
#include "EngineAssets/Components/SceneEnvironment.h"
#include "EngineAssets/Meshes/MeshArray.h"
#include "EngineAssets/Meshes/MeshLOD.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Meshes/Skin.h"
#include "EngineRendering/Animation/CameraRigSystem.h"
#include "EngineRendering/Effects/LineRenderer.h"
#include "EngineRendering/Lighting/PlanarReflection.h"
#include "EngineRendering/Probes/IrradianceVolume.h"
#include "EngineRendering/Probes/ProbeBufferLayout.h"
#include "EngineRendering/Probes/LightProbeMath.h"
#include "EngineRendering/Probes/ReflectionProbe.h"
#include "EngineScene/Files/NonFiniteRefusals.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONWriter.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace {

using namespace quarn;

void exercise(const MeshLOD& lod) {
    for (float d : {0.0f, 5.0f, 50.0f, 1e30f})
        for (int64_t current : {-1, 0, 1, 3}) {
            int64_t level = lod.level(d, current);
            if (level < 0 || level > lod.levelCount()) std::abort();
            (void)lod.mesh(level, MeshHandle::cube);
            (void)lod.material(level);
        }
    if (lod.sphere) (void)MeshLOD::distance(vec3(1, 2, 3), *lod.sphere, Mat4::identity);
}

void exercise(const MeshArray& array) {
    if (array.instanceCount() > MeshArray::maxInstances) std::abort();
    if (array.instanceCount() <= 4096 && int64_t(array.placements().size()) > array.instanceCount()) std::abort();
}

void exercise(const SceneEnvironment& environment) {
    MaterialWind plant;
    (void)WindSway::offset(vec3(0.2f, 1, 0.1f), plant, environment.wind, Mat4::identity, 1.5f);
    (void)WindSway::maxBend(1, 2, environment.wind);
}

void exercise(const Camera& camera) {
    (void)camera.projection(1.5f);
    (void)Camera::viewMatrix(Mat4::identity);
}

void exercise(const Skin& skin) {
    std::vector<Mat4> palette =
        SkinPose::palette(&skin, Mat4::identity, 8, [](Entity) { return std::optional<Mat4>(Mat4::identity); });
    std::vector<vec4> block;
    SkinPose pose(palette, palette);
    SkinPose::uniformBlock(nullptr, &pose, block);
}

void exercise(const LineRenderer& line) {
    LineRenderer::Spec spec{line.points, line.sag,  line.curve,    line.smooth,
                            line.style,  line.width, line.segments, line.sides};
    // Meshes beyond a fuzzing budget only check the refusal arithmetic.
    double samples = double(spec.points.size()) * double(std::max<int64_t>(spec.segments, 1));
    double ring = double(std::max<int64_t>(spec.sides, 3)) + 1;
    if (samples * ring > 1e6) return;
    auto mesh = LineRenderer::geometry(spec);
    if (mesh)
        for (uint32_t index : mesh->indices)
            if (index >= mesh->vertices.size()) std::abort();
}

void exercise(const ReflectionProbe& probe) {
    // Decoding keeps numbers that are not finite out of every field.
    if (!isFinite(probe.halfExtents()) || !isFinite(probe.projectionHalfExtents()) ||
        !isFinite(probe.captureOffset) || !std::isfinite(probe.nearClip) || !std::isfinite(probe.farClip))
        std::abort();
    if (probe.bakeKey(LightProbeFrame()).size() != 27) std::abort();
    (void)LightProbeMath::faceProjection(probe.nearClip, probe.farClip);
    (void)LightProbeMath::influence(vec3(0.5f, 0, 0), probe.halfExtents(), probe.blendDistance);
    // Its record in the probe buffer holds finite numbers only.
    const ProbeBufferLayout layout({{"r", probe, LightProbeFrame()}}, {});
    const std::vector<uint32_t> words = layout.words({}, {}, {});
    for (size_t i = 0; i < 24; ++i)
        if (!std::isfinite(std::bit_cast<float>(words[i]))) std::abort();
}

void exercise(const PlanarReflection& settings) {
    for (float field : {settings.resolutionScale, settings.strength, settings.maxRoughness, settings.blur,
                        settings.distortion, settings.tolerance, settings.clipBias})
        if (!std::isfinite(field)) std::abort();
    ReflectionState state;
    state.plane = {settings, ReflectionPlane()};
    const vec3 eye{0, 2, 4};
    const auto pass = state.setUp(Mat4::lookAt(eye, {0, 0, 0}, {0, 1, 0}), Mat4::perspective(1, 1.5f, 0.1f, 50), eye,
                                  false, {64, 36}, {0, 0, 0, 1});
    if (pass && (pass->size.width < 8 || pass->size.width > 64 || pass->size.height < 8)) std::abort();
}

void exercise(const IrradianceVolume& volume) {
    if (!isFinite(volume.size) || !std::isfinite(volume.normalBias) || !std::isfinite(volume.viewBias)) std::abort();
    const ProbeCounts counts = volume.counts();
    for (int64_t count : counts)
        if (count < 0 || count > IrradianceVolume::maxCount) std::abort();
    if (volume.probeCount() > 0 && !isFinite(volume.localPosition(volume.probeCount() - 1))) std::abort();
    if (volume.bakeKey(LightProbeFrame()).size() != 27) std::abort();
    const ProbeBufferLayout layout({}, {{"v", volume, LightProbeFrame()}});
    const std::vector<uint32_t> words = layout.words({}, {}, {});
    for (size_t i = 0; i < 24; ++i)
        if (!std::isfinite(std::bit_cast<float>(words[i]))) std::abort();
}

bool finiteText(const JSONValue& value) {
    return JSONWriter::write(value, {.nonFiniteAsStrings = false}).has_value();
}

void checkRig(std::string_view text) {
    CodingUserInfo info;
    NonFiniteRefusals refused;
    refused.attach(info);
    CameraRig rig;
    try {
        rig = AssetJSON::decodeFile<CameraRig>(text, info);
    } catch (const Error&) {
        return;
    }
    if (!finiteText(AssetJSON::value(rig))) std::abort();
    World world;
    const Entity camera = world.spawn(Transform(vec3(0, 2, 5)), Camera());
    const Entity target = world.spawn(Transform());
    rig.target = world.ref(target);
    rig.camera = world.ref(camera);
    const Entity rigEntity = world.spawn(Transform(vec3(1, 1, 1)), rig);
    CameraRigSystem& system = addCameraRigs(world);
    world.time.delta = 1.0f / 30;
    for (int frame = 0; frame < 6; ++frame) {
        const float x = frame == 2 ? std::numeric_limits<float>::quiet_NaN() : 0.3f * float(frame);
        world.modify<Transform>(target, [&](Transform& t) { t.position = vec3(x, 0, 0); });
        system.update();
        const CameraRig now = *world.get<CameraRig>(rigEntity);
        if (!finiteText(AssetJSON::value(now)) || !finiteText(AssetJSON::value(*world.get<Transform>(camera))) ||
            !std::isfinite(world.get<Camera>(camera)->fovY))
            std::abort();
        if (now.currentPose() && !isFinite(now.currentPose()->position)) std::abort();
    }
}

template <class T>
void exercise(const T&) {}

template <class T>
void check(std::string_view text) {
    T value;
    try {
        value = AssetJSON::decodeFile<T>(text);
    } catch (const Error&) {
        return;
    }
    JSONValue written = AssetJSON::value(value);
    if (AssetJSON::canonical(AssetJSON::value(AssetJSON::decode<T>(written))) != AssetJSON::canonical(written))
        std::abort();
    exercise(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] == 'L') {
        check<LineRenderer>(text);
        return 0;
    }
    if (data[0] == 'R') {
        checkRig(text);
        return 0;
    }
    if (data[0] == 'P') {
        check<ReflectionProbe>(text);
        return 0;
    }
    if (data[0] == 'V') {
        check<IrradianceVolume>(text);
        return 0;
    }
    if (data[0] == 'M') {
        check<PlanarReflection>(text);
        return 0;
    }
    switch (data[0] % 10) {
    case 0: check<MeshRenderer>(text); break;
    case 1: check<MeshLOD>(text); break;
    case 2: check<MeshArray>(text); break;
    case 3: check<Camera>(text); break;
    case 4: check<DirectionalLight>(text); break;
    case 5: check<PointLight>(text); break;
    case 6: check<SpotLight>(text); break;
    case 7: check<SceneEnvironment>(text); break;
    case 8: check<Skin>(text); break;
    default: check<Wind>(text); break;
    }
    return 0;
}

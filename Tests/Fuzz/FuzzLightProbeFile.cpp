// Light-probe files come from a project's cache folder and from cooked
// packs: any bytes must read as a file or be refused, a file must write the
// same bytes back, and both bake conversions must run on it. A volume bake
// that comes out must hold exactly 36 numbers per probe, and sampling it
// must answer a finite colour or nothing.
#include "EngineRendering/Probes/LightProbeBake.h"
#include "EngineRendering/Probes/LightProbeFile.h"
#include "EngineRendering/Probes/LightProbeMath.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

using namespace quarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    std::optional<LightProbeFile> file = LightProbeFile::read(bytes);
    if (!file) return 0;
    const std::vector<uint8_t> written = file->data();
    if (written.size() != size || !std::equal(written.begin(), written.end(), data)) std::abort();

    if (std::optional<ReflectionProbeBake> reflection = file->reflectionBake("reflection-0000000000000000")) {
        if (int64_t(reflection->words.size()) != ReflectionProbeImage::wordCount) std::abort();
        for (int64_t level = 0; level < 6; ++level) (void)reflection->texel(level, 3, 1);
    }
    if (std::optional<IrradianceVolumeBake> volume = file->volumeBake("irradiance-0000000000000000")) {
        if (int64_t(volume->coefficients.size()) != volume->probeCount() * 36) std::abort();
        IrradianceVolume component;
        component.countX = volume->counts[0];
        component.countY = volume->counts[1];
        component.countZ = volume->counts[2];
        const LightProbeFrame frame(vec3(0.5f, 0, 0), Quat(0.3f, vec3(0, 1, 0)));
        for (const vec3& at : {vec3(0, 0, 0), vec3(1.2f, -0.7f, 3.1f), vec3(-4.9f, 1.9f, 4.9f)})
            if (std::optional<vec3> lit = volume->irradiance(at, vec3(0, 1, 0), vec3(0, 2, 8), component, frame))
                if (!isFinite(*lit)) std::abort();
    }
    return 0;
}

#version 450
// The probe spheres: a reflection probe's sphere mirrors its image (the
// roughest level while only the irradiance is shown); a volume cell's
// sphere shows its coefficients' irradiance toward the normal, dark red
// where the cell is not valid. The instance colour holds the kind (x), the
// row of the record or block (y) and, for a cell, its volume's record row (z).
#include "../../EngineAssets/Shaders/scene_interface.glsl"
#include "../../EngineAssets/Shaders/scene_environment.glsl"

#include "scene_probes.glsl"

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outMotion;

void main() {
    vec3 n = normalize(gl_FrontFacing ? worldNormal : -worldNormal);
    vec3 v = normalize(frame.cameraPos.xyz - worldPosition);
    int row = int(round(vertexColor.y));
    vec3 color;
    if (vertexColor.x < 0.5) {
        int record = row / 8;
        vec3 d = sceneProbeLocalDirection(record, reflect(-v, n));
        int first = int(sceneProbeBuffer.words[32 * record + 24]);
        float roughness = sceneRuntime(frame.probes.z) > 0.5 ? 1.0 : 0.0;
        color = sceneProbeImage(first, d, roughness);
    } else {
        int record = int(round(vertexColor.z)) / 8;
        vec3 local = sceneProbeLocalDirection(record, n);
        float valid;
        vec3 irradiance = sceneProbeBlockIrradiance(row, local, valid);
        color = valid > 0.5 ? irradiance : vec3(0.25, 0.0, 0.0);
    }
    outColor = vec4(color, 1.0);
    outMotion = sceneMotion();
}

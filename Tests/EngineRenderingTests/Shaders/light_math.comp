#version 450
// Runs the shared light and shadow functions over a table of inputs: per
// record (pixel, view depth, cascade depth), the cluster scale, the cascade
// splits, (direction from the light, cascade count) and (border scale,
// depth terms, a shift of the pixel along a row of views); out the cluster,
// cascade, face and the shifted pixel's fragment cluster, and the face
// coordinates.
#include "../../../Sources/EngineBackends/Shaders/bindings.glsl"
#include "../../../Sources/EngineAssets/Shaders/scene_light_math.glsl"
layout(local_size_x = 16) in;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(0), std430) readonly buffer Inputs { vec4 inputs[]; };
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(1), std430) writeonly buffer Outputs { vec4 outputs[]; };
layout(push_constant) uniform Count { uint count; } push;
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= push.count) return;
    vec4 a = inputs[i * 5u];
    vec4 scale = inputs[i * 5u + 1u];
    vec4 splits = inputs[i * 5u + 2u];
    vec4 d = inputs[i * 5u + 3u];
    vec4 e = inputs[i * 5u + 4u];
    int face = scenePointFace(d.xyz);
    outputs[i * 2u] = vec4(float(sceneClusterIndex(a.xy, a.z, scale)), float(sceneCascade(a.w, splits, int(d.w))),
                           float(face), float(sceneFragmentClusterIndex(a.xy + vec2(e.w, 0.0), a.z, scale)));
    outputs[i * 2u + 1u] = vec4(scenePointFaceCoordinates(d.xyz, face, e.x, e.yz), 0.0);
}

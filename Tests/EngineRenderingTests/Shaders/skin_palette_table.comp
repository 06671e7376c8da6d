#version 450
// The shared skinning include over a table of vertices against one skin
// block, for comparison with the C++.
#include "../../../Sources/EngineBackends/Shaders/bindings.glsl"

layout(local_size_x = 64) in;

layout(std430, set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(0)) readonly buffer Block { vec4 rows[]; };
#define SKIN_ROW(i) rows[i]
#include "../../../Sources/EngineRendering/Shaders/skin_palette.glsl"

// position.w: 1 for a point, 0 for a direction.
struct SkinCase {
    vec4 position;
    vec4 joints;
    vec4 weights;
};
layout(std430, set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(1)) readonly buffer Cases { SkinCase cases[]; };
layout(std430, set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(2)) writeonly buffer Results { vec4 results[]; };
layout(push_constant) uniform Push { uint count; } push;

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= push.count) return;
    SkinCase c = cases[i];
    results[2 * i] = vec4(skinApply(8, c.joints, c.weights, c.position), 0.0);
    results[2 * i + 1] = vec4(skinApply(392, c.joints, c.weights, c.position), 0.0);
}

#version 450
#include "../../EngineBackends/Shaders/bindings.glsl"
// Fills storage texture 0 with a value (mode 0) or storage buffer 0 with a
// word per pixel (mode 1).
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE_TEXTURE(0)) uniform writeonly image2D target;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(0), std430) writeonly buffer Words { uint words[]; };
layout(push_constant) uniform Clear {
    vec4 value;
    uvec2 size;
    uint mode;
    uint word;
} clear;
void main() {
    uvec2 p = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(p, clear.size))) return;
    if (clear.mode == 0u) {
        imageStore(target, ivec2(p), clear.value);
    } else {
        words[p.y * clear.size.x + p.x] = clear.word;
    }
}

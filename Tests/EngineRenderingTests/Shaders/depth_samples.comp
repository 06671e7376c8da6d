#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Reads every step-th texel of a depth texture into a buffer, row by row.
#include "../../../Sources/EngineBackends/Shaders/bindings.glsl"
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_TEXTURE(1)) uniform texture2D depth;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(0), std430) writeonly buffer Samples { float samples[]; };
layout(push_constant) uniform Grid { ivec2 size; int step; } push;
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, push.size))) return;
    samples[p.y * push.size.x + p.x] = texelFetch(depth, p * push.step, 0).r;
}

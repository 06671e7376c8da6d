#version 450
// bloom_down's step as a dispatch, one texel an invocation: a software
// device pays no render pass, clear or rasteriser for it.
#define POST_SET QUARN_COMPUTE_SET
#include "bloom_down.glsl"
layout(local_size_x = 8, local_size_y = 8) in;

layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(0), rgba16f) uniform writeonly image2D target;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(target)))) return;
    imageStore(target, p, bloomDownTexel(p));
}

#version 450
#extension GL_EXT_samplerless_texture_functions : require
#include "bindings.glsl"
// Copies texture 1 into storage buffer 0 as four floats per pixel, row by row.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_TEXTURE(1)) uniform texture2D image;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(0), std430) writeonly buffer Pixels { vec4 pixels[]; };
layout(push_constant) uniform Size { ivec2 size; } push;
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, push.size))) return;
    pixels[p.y * push.size.x + p.x] = texelFetch(image, p, 0);
}

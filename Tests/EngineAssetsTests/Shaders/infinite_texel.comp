#version 450
// A reduced image of depth of field blurred throughout (blur 40 in alpha)
// and grey, but for an infinite red at (50, 35).
#include "../../../Sources/EngineBackends/Shaders/bindings.glsl"
layout(local_size_x = 8, local_size_y = 8) in;

layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE_TEXTURE(0), rgba16f) uniform writeonly image2D frame;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(frame)))) return;
    float red = p == ivec2(50, 35) ? uintBitsToFloat(0x7F800000u) : 0.5;
    imageStore(frame, p, vec4(red, 0.5, 0.5, 40.0));
}

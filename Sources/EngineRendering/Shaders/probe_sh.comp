#version 450
// The nine coefficients of a lat-long image, as env_sh's pass makes them,
// written straight into the probe buffer as one 16-word block: halves 0 to
// 26 red, green and blue of coefficients 0 to 8, half 27 the validity in
// value.x, the rest zero. One workgroup, so the sums and the store need no
// pass between them.
#include "../../EngineBackends/Shaders/bindings.glsl"
#include "sky_common.glsl"
layout(local_size_x = 16) in;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_TEXTURE(1)) uniform texture2D source;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_SAMPLER(1)) uniform sampler pointSampler;
// Nine texels: the coefficients rounded as a half-float target keeps them.
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE_TEXTURE(0), rgba16f) uniform coherent image2D rounded;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(0), std430) buffer ProbeBuffer { uint words[]; } probeBuffer;
layout(push_constant) uniform Store {
    ivec4 info; // width, height, first word
    vec4 value;
} store;

#include "sh_projection.glsl"

// Uniform values that decide a loop pass through here, so a software
// driver can't fold them into the program at every bind.
int shRuntime(int uniformValue) { return gl_LocalInvocationIndex > 4096u ? 0 : uniformValue; }

float blockHalf(int h) {
    if (h < 27) {
        vec4 texel = imageLoad(rounded, ivec2(h / 3, 0));
        int lane = h - 3 * (h / 3);
        return lane == 0 ? texel.r : (lane == 1 ? texel.g : texel.b);
    }
    return h == 27 ? store.value.x : 0.0;
}

void main() {
    int i = int(gl_LocalInvocationIndex);
    if (i < 9) {
        imageStore(rounded, ivec2(i, 0), vec4(shCoefficient(i, shRuntime(store.info.x), shRuntime(store.info.y)), 1.0));
    }
    memoryBarrierImage();
    barrier();
    probeBuffer.words[shRuntime(store.info.z) + i] = packHalf2x16(vec2(blockHalf(2 * i), blockHalf(2 * i + 1)));
}

#version 450
// Writes a texture into the probe buffer as half floats. Mode 1: the nine
// texels of a 9 × 1 coefficient target as one 16-word block (halves 0 to 26
// red, green and blue of coefficients 0 to 8, half 27 the validity in
// value.x, the rest zero). Mode 0: every texel of a w × h level as four
// halves in two words, row by row.
#include "../../EngineBackends/Shaders/bindings.glsl"
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_TEXTURE(1)) uniform texture2D source;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_SAMPLER(1)) uniform sampler pointSampler;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(0), std430) buffer ProbeBuffer { uint words[]; } probeBuffer;
layout(push_constant) uniform Store {
    ivec4 info;
    vec4 value;
} store;

// Uniform values that decide a branch pass through here, so a software
// driver can't fold them into the program at every bind.
int probeStoreRuntime(int uniformValue) { return gl_LocalInvocationIndex > 4096u ? 0 : uniformValue; }

float probeStoreHalf(int h) {
    if (h < 27) {
        vec4 texel = texelFetch(sampler2D(source, pointSampler), ivec2(h / 3, 0), 0);
        int lane = h - 3 * (h / 3);
        return lane == 0 ? texel.r : (lane == 1 ? texel.g : texel.b);
    }
    return h == 27 ? store.value.x : 0.0;
}

void main() {
    int width = probeStoreRuntime(store.info.x);
    int height = probeStoreRuntime(store.info.y);
    int first = probeStoreRuntime(store.info.z);
    int mode = probeStoreRuntime(store.info.w);
    ivec2 at = ivec2(gl_GlobalInvocationID.xy);
    if (mode == 1) {
        int word = at.y * 16 + at.x;
        if (at.x >= 16 || word >= 16) return;
        probeBuffer.words[first + word] = packHalf2x16(vec2(probeStoreHalf(2 * word), probeStoreHalf(2 * word + 1)));
        return;
    }
    if (at.x >= width || at.y >= height) return;
    vec4 texel = texelFetch(sampler2D(source, pointSampler), at, 0);
    int word = first + 2 * (at.y * width + at.x);
    probeBuffer.words[word] = packHalf2x16(texel.rg);
    probeBuffer.words[word + 1] = packHalf2x16(texel.ba);
}

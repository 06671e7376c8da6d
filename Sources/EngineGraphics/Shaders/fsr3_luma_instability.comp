#version 450
// Flicker detection: the luma of the last frames, reprojected, kept as
// (previous, the one before, the one before that, unused); a pixel whose luma
// swings back and forth is unstable and its history is trusted less.
#include "fsr3_common.glsl"
layout(local_size_x = 8, local_size_y = 8) in;
TEXTURE(1) dilatedReactive;
TEXTURE(2) dilatedMotion;
TEXTURE(3) previousLumaHistory;
TEXTURE(4) farthestDepthMip1;
TEXTURE(5) luma;
STORAGE(0, rgba16f) writeonly image2D lumaHistory;
STORAGE(1, r16f) writeonly image2D lumaInstability;

void main() {
    ivec2 size = frame.renderSize;
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, size))) return;

    float current = texelFetch(luma, p, 0).r;
    vec4 reactivity = texelFetch(dilatedReactive, p, 0);
    vec2 previousUV = (vec2(p) + 0.5) / vec2(size) + texelFetch(dilatedMotion, p, 0).rg;
    vec4 history = textureLod(sampler2D(previousLumaHistory, linearClamp), previousUV, 0.0);
    bool fresh = frame.frameIndex < 3.0 || reactivity.g > 0.5;
    if (fresh) history = vec4(current);

    float swing = abs(current - history.x);
    float echo = abs(current - history.y);
    float instability = fresh ? 0.0 : clamp((swing - echo) / max(max(current, history.x), 0.05), 0.0, 1.0);
    instability *= 1.0 - reactivity.r;
    imageStore(lumaInstability, p, vec4(instability));
    imageStore(lumaHistory, p, vec4(current, history.x, history.y, 0.0));
}

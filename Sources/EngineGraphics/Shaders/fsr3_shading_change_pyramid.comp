#version 450
// Three levels of mean luma, this frame's (r) beside last frame's reprojected
// to this frame (g), from which the shading change is judged at several
// scales. One workgroup reduces a 64x64 tile of render pixels.
#include "fsr3_common.glsl"
layout(local_size_x = 16, local_size_y = 16) in;
TEXTURE(1) luma;
TEXTURE(2) previousLuma;
TEXTURE(3) dilatedMotion;
STORAGE(0, rg16f) writeonly image2D level1;
STORAGE(1, rg16f) writeonly image2D level2;
STORAGE(2, rg16f) writeonly image2D level3;

shared vec2 tile[32][32];

vec2 lumaPair(ivec2 p) {
    ivec2 size = frame.renderSize;
    p = clampPixel(p, size);
    float current = texelFetch(luma, p, 0).r;
    vec2 uv = (vec2(p) + 0.5) / vec2(size) + texelFetch(dilatedMotion, p, 0).rg;
    bool inside = all(greaterThanEqual(uv, vec2(0.0))) && all(lessThanEqual(uv, vec2(1.0)));
    float previous = inside ? textureLod(sampler2D(previousLuma, linearClamp), uv, 0.0).r : current;
    return vec2(current, previous);
}

void main() {
    uint mips = frame.passConfig.x;
    ivec2 local = ivec2(gl_LocalInvocationID.xy);
    ivec2 base = ivec2(gl_WorkGroupID.xy) * 32;
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            ivec2 t = local * 2 + ivec2(i, j);
            ivec2 q = (base + t) * 2;
            vec2 v = 0.25 * (lumaPair(q) + lumaPair(q + ivec2(1, 0)) + lumaPair(q + ivec2(0, 1)) + lumaPair(q + ivec2(1, 1)));
            tile[t.y][t.x] = v;
            ivec2 h = base + t;
            if (mips >= 1u && all(lessThan(h, imageSize(level1)))) imageStore(level1, h, vec4(v, 0.0, 0.0));
        }
    }
    barrier();
    vec2 v2 = 0.25 * (tile[local.y * 2][local.x * 2] + tile[local.y * 2][local.x * 2 + 1] +
                      tile[local.y * 2 + 1][local.x * 2] + tile[local.y * 2 + 1][local.x * 2 + 1]);
    ivec2 p2 = ivec2(gl_WorkGroupID.xy) * 16 + local;
    if (mips >= 2u && all(lessThan(p2, imageSize(level2)))) imageStore(level2, p2, vec4(v2, 0.0, 0.0));
    barrier();
    tile[local.y][local.x] = v2;
    barrier();
    if (local.x < 8 && local.y < 8) {
        vec2 v3 = 0.25 * (tile[local.y * 2][local.x * 2] + tile[local.y * 2][local.x * 2 + 1] +
                          tile[local.y * 2 + 1][local.x * 2] + tile[local.y * 2 + 1][local.x * 2 + 1]);
        ivec2 p3 = ivec2(gl_WorkGroupID.xy) * 8 + local;
        if (mips >= 3u && all(lessThan(p3, imageSize(level3)))) imageStore(level3, p3, vec4(v3, 0.0, 0.0));
    }
}

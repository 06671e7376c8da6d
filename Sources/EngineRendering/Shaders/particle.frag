#version 450
// The particle's texture or soft disc times its colour, faded where it
// nears the scene surface behind it.
// The depth is fetched without a sampler: depth formats need not filter.
#extension GL_EXT_samplerless_texture_functions : require
#include "particle_draw.glsl"
layout(std140, set = QUARN_FRAGMENT_SET, binding = QUARN_UNIFORM(2)) uniform ParticleDraw PARTICLE_DRAW_BLOCK draw;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D particleTexture;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(2)) uniform texture2D sceneDepth;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_SAMPLER(1)) uniform sampler particleSampler;

layout(location = 0) in vec4 vColor;
layout(location = 1) in vec4 vUV;
layout(location = 2) in vec2 vCorner;
layout(location = 3) in float vFrameBlend;
layout(location = 0) out vec4 outColor;

void main() {
    vec4 color = vColor;
    if (particleRuntime(draw.atlasFlags.z) > 0.5) {
        vec4 a = texture(sampler2D(particleTexture, particleSampler), vUV.xy);
        vec4 b = texture(sampler2D(particleTexture, particleSampler), vUV.zw);
        color *= mix(a, b, vFrameBlend);
    } else {
        float r = length(vCorner);
        color.a *= clamp(1.0 - r * r, 0.0, 1.0);
    }
    if (particleRuntime(draw.soft.x) > 0.0) {
        // Texel for texel: filtering would blend foreground and background depths.
        ivec2 size = textureSize(sceneDepth, 0);
        ivec2 texel = clamp(ivec2(gl_FragCoord.xy), ivec2(0), size - 1);
        float depth = texelFetch(sceneDepth, texel, 0).r;
        float sceneDistance = draw.soft.y / (depth + draw.soft.z);
        float ownDistance = draw.soft.y / (gl_FragCoord.z + draw.soft.z);
        color.a *= clamp((sceneDistance - ownDistance) * draw.soft.x, 0.0, 1.0);
    }
    if (color.a <= 0.0) discard;
    outColor = color;
}

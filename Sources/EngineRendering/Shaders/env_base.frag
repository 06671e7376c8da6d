#version 450
// Level 0 of the environment atlas: the sky's radiance toward each texel
// centre of a lat-long image, from the map or the procedural sky. Intensity
// and rotation are applied where the atlas is read.
#include "../../EngineBackends/Shaders/bindings.glsl"
#include "sky_common.glsl"

layout(std140, set = QUARN_FRAGMENT_SET, binding = QUARN_UNIFORM(2)) uniform Sky SKY_BLOCK sky;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D environmentMap;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_SAMPLER(1)) uniform sampler mapSampler;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

void main() {
    vec2 uv = gl_FragCoord.xy / sky.extra.zw;
    vec3 d = skyEquirectDirection(uv);
    vec3 radiance;
    if (sky.params.x > 0.5) {
        radiance = textureLod(sampler2D(environmentMap, mapSampler), skyEquirectUV(d), sky.extra.y).rgb;
    } else {
        radiance = skyProcedural(d, sky.zenith.rgb, sky.horizon.rgb, sky.ground.rgb, sky.sunDirection.xyz,
                                 sky.sunColor.rgb, sky.sun);
    }
    color = vec4(radiance, 1.0);
}

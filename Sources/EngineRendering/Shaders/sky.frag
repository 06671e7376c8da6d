#version 450
// The sky behind the scene: the procedural gradient and sun, or the
// environment map turned about +Y, both scaled by the intensity. Encoded
// c / (1 + c) when the pass asks for it.
#include "../../EngineBackends/Shaders/bindings.glsl"
#include "sky_common.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D environmentMap;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_SAMPLER(1)) uniform sampler mapSampler;

// 1 for the map, 0 for the procedural sky, fixed in the program; -1 reads params.x.
layout(constant_id = 0) const int skyMapped = -1;
// 1 when the pass encodes, 0 when not, fixed in the program; -1 reads extra.y.
layout(constant_id = 1) const int skyEncoded = -1;

// The sky triangle's corners all have w = 1, so the ray needs no perspective division.
layout(location = 0) noperspective in vec3 skyRay;
// The sky's block as the vertex stage hands it on (see sky.vert).
layout(location = 1) flat in vec4 skyZenith;
layout(location = 2) flat in vec4 skyHorizon;
layout(location = 3) flat in vec4 skyGround;
layout(location = 4) flat in vec4 skyToSun;
layout(location = 5) flat in vec4 skySunColor;
layout(location = 6) flat in vec4 skySun;
layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outMotion;

void main() {
    vec3 ray = skyRay;
    float length2 = dot(ray, ray);
    vec3 d = length2 > 0.0 ? ray * inversesqrt(length2) : vec3(0.0, 0.0, -1.0);
    vec3 radiance;
    if (skyMapped >= 0 ? skyMapped == 1 : skySunColor.w > 0.5) {
        // The map turned by the rotation: a world direction reads the map at
        // the direction turned back.
        float c = skyGround.w;
        float s = skyToSun.w;
        vec3 m = vec3(c * d.x - s * d.z, d.y, s * d.x + c * d.z);
        vec2 uv = skyEquirectUV(m);
        // The seam's jump of u would pick the smallest mip along one column.
        vec2 dx = dFdx(uv);
        vec2 dy = dFdy(uv);
        dx.x -= abs(dx.x) > 0.5 ? sign(dx.x) : 0.0;
        dy.x -= abs(dy.x) > 0.5 ? sign(dy.x) : 0.0;
        radiance = textureGrad(sampler2D(environmentMap, mapSampler), uv, dx, dy).rgb;
    } else {
        radiance = skyProcedural(d, skyZenith.rgb, skyHorizon.rgb, skyGround.rgb, skyToSun.xyz, skySunColor.rgb, skySun);
    }
    radiance *= skyZenith.w;
    if (skyEncoded >= 0 ? skyEncoded == 1 : skyHorizon.w > 0.5) radiance = radiance / (1.0 + radiance);
    outColor = vec4(radiance, 1.0);
    // The sky is at infinity: the camera's turn moves it, which the mesh
    // history does not hold, so it reports no motion.
    outMotion = vec2(0.0);
}

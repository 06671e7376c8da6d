#version 450
// One triangle over the whole view at the far depth; the direction of each
// corner from the inverse of projection times the rotation-only view.
#include "../../EngineBackends/Shaders/bindings.glsl"
#include "sky_common.glsl"

layout(std140, set = QUARN_VERTEX_SET, binding = QUARN_UNIFORM(2)) uniform Sky SKY_BLOCK sky;

layout(location = 0) noperspective out vec3 skyRay;
// The block's lanes the fragments read, handed on unchanged: a software
// rasteriser loads a flat input once a block of pixels, where it gathers a
// uniform lane by lane for every pixel.
layout(location = 1) flat out vec4 skyZenith;     // and the intensity
layout(location = 2) flat out vec4 skyHorizon;    // and the encoding
layout(location = 3) flat out vec4 skyGround;     // and the rotation's cosine
layout(location = 4) flat out vec4 skyToSun;      // and the rotation's sine
layout(location = 5) flat out vec4 skySunColor;   // and 1 for the map
layout(location = 6) flat out vec4 skySun;

void main() {
    vec2 corner = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
    vec2 ndc = corner * 2.0 - 1.0;
    vec4 near = sky.inverseViewProj * vec4(ndc, 0.0, 1.0);
    vec4 far = sky.inverseViewProj * vec4(ndc, 1.0, 1.0);
    // Interpolated as points: a perspective ray is the point itself, an
    // orthographic one the axis from the near to the far plane; chosen here
    // once a corner, so a pixel interpolates one of them and picks nothing.
    skyRay = sky.extra.z > 0.5 ? far.xyz / far.w - near.xyz / near.w : near.xyz / near.w;
    gl_Position = vec4(ndc, sky.extra.x, 1.0);
    skyZenith = vec4(sky.zenith.rgb, sky.params.y);
    skyHorizon = vec4(sky.horizon.rgb, sky.extra.y);
    skyGround = vec4(sky.ground.rgb, sky.params.z);
    skyToSun = vec4(sky.sunDirection.xyz, sky.params.w);
    skySunColor = vec4(sky.sunColor.rgb, sky.params.x);
    skySun = sky.sun;
}

#version 450
// One triangle over the whole view at the far depth; the direction of each
// corner from the inverse of projection times the rotation-only view.
#include "../../EngineBackends/Shaders/bindings.glsl"
#include "sky_common.glsl"

layout(std140, set = QUARN_VERTEX_SET, binding = QUARN_UNIFORM(2)) uniform Sky SKY_BLOCK sky;

layout(location = 0) out vec3 skyRay;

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
}

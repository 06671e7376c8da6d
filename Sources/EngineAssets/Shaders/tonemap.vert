#version 450
// The output pass's vertex stage: the "post" full-screen triangle, and the
// frame's exposure, the same for every pixel, read and raised once per
// vertex rather than once per pixel (with the adapted one when the record
// asks for it; `black` reads 0 EV). From vertex 3 on, in place of the
// triangle, the quads of post_tiles: those left to the full blend, then
// those whose four tiles take only the plain read.
#extension GL_EXT_samplerless_texture_functions : require
#include "../../EngineBackends/Shaders/bindings.glsl"

layout(set = QUARN_VERTEX_SET, binding = QUARN_TEXTURE(3)) uniform texture2D exposureImage;
#define POST_TILE_CHANNEL r
#include "post_tiles.glsl"
// The first lanes of the output's push record.
layout(push_constant) uniform Tonemap {
    float exposure;
    float bloomIntensity;
    int tonemapper;
    float autoExposure;
} post;

layout(location = 0) out vec2 screenCoordinates;
layout(location = 1) flat out float frameExposure;

void main() {
    vec2 corner = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
    vec2 ndc = corner * 2.0 - 1.0;
    if (gl_VertexIndex >= 3) ndc = tiledQuadCorner(gl_VertexIndex - 3);
    screenCoordinates = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    gl_Position = vec4(ndc, 0.0, 1.0);
    float exposure = post.exposure;
    if (post.autoExposure > 0.5) exposure *= exp2(clamp(texelFetch(exposureImage, ivec2(0), 0).r, -64.0, 64.0));
    frameExposure = exposure;
}

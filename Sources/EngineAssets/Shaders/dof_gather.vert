#version 450
// The gather's vertex stage when drawn tile by tile over the half-resolution
// image: the quads of post_tiles, those left to the full spiral, then those
// whose four tiles take every tap at weight one, then those that take none.
#extension GL_EXT_samplerless_texture_functions : require
#include "../../EngineBackends/Shaders/bindings.glsl"

#define POST_TILE_CHANNEL r
#define POST_TILE_KIND gatherQuadKind
int gatherQuadKind(ivec2 quad, ivec2 tiles);
#include "post_tiles.glsl"

// 1 where the quad's four tiles take every tap (red), 2 where they take
// none (green), else 0.
int gatherQuadKind(ivec2 quad, ivec2 tiles) {
    ivec2 first = quad * 2, last = min(first + 1, tiles - 1);
    vec4 kind = min(min(texelFetch(tileImage, first, 0), texelFetch(tileImage, ivec2(last.x, first.y), 0)),
                    min(texelFetch(tileImage, ivec2(first.x, last.y), 0), texelFetch(tileImage, last, 0)));
    return kind.r > 0.5 ? 1 : kind.g > 0.5 ? 2 : 0;
}

layout(location = 0) out vec2 screenCoordinates;

void main() {
    vec2 ndc = tiledQuadCorner(gl_VertexIndex);
    screenCoordinates = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    gl_Position = vec4(ndc, 0.0, 1.0);
}

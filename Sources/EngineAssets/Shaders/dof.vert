#version 450
// The full-resolution blend's vertex stage when drawn tile by tile: the
// quads of post_tiles, those left to the full blend, then those whose four
// tiles take only the reduced blur.
#extension GL_EXT_samplerless_texture_functions : require
#include "../../EngineBackends/Shaders/bindings.glsl"

#define POST_TILE_CHANNEL g
#include "post_tiles.glsl"

layout(location = 0) out vec2 screenCoordinates;

void main() {
    vec2 ndc = tiledQuadCorner(gl_VertexIndex);
    screenCoordinates = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    gl_Position = vec4(ndc, 0.0, 1.0);
}

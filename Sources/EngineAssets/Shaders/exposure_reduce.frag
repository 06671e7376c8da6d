#version 450
// The scene's average log2 luminance over one cell of the 16x16 grid, from
// at most 8x8 evenly spread texels of the cell.
#include "post_common.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D scene;
layout(push_constant) uniform ExposureReduce {
    ivec2 sceneSize;
    ivec2 gridSize;
} reduce;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

void main() {
    ivec2 cell = ivec2(gl_FragCoord.xy);
    vec2 cellSize = vec2(reduce.sceneSize) / vec2(reduce.gridSize);
    ivec2 maxTexel = max(reduce.sceneSize - 1, ivec2(0));
    float sum = 0.0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            vec2 at = (vec2(cell) + (vec2(x, y) + 0.5) / 8.0) * cellSize;
            float l = postLuminance(postFetch(scene, ivec2(at), maxTexel));
            sum += log2(max(l, 1e-5));
        }
    }
    color = vec4(sum / 64.0, 0.0, 0.0, 1.0);
}

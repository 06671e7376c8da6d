#version 450
// A square on the grid's plane centred under the camera, as far as the grid fades.
#include "debug_grid.glsl"
DEBUG_GRID_BLOCK(QUARN_VERTEX_SET)

layout(location = 0) out vec3 worldPosition;

const vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));

void main() {
    float reach = grid.params.z > 0.0 ? grid.params.z : debugGridReach;
    vec2 corner = corners[gl_VertexIndex % 6] * reach + grid.camera.xz;
    worldPosition = vec3(corner.x, grid.camera.w, corner.y);
    gl_Position = grid.viewProj * vec4(worldPosition, 1.0);
}

#version 450
// Minor and major lines every `spacing` and `spacing × majorEvery` metres,
// the x axis (z = 0) and z axis (x = 0) in their own colours, each about
// `lineWidth` pixels wide, faded out towards `fadeDistance`.
#include "debug_grid.glsl"
DEBUG_GRID_BLOCK(QUARN_FRAGMENT_SET)

layout(location = 0) in vec3 worldPosition;
layout(location = 0) out vec4 outColor;

// 1 on a line of the given period, falling to 0 one line width away.
float lineCoverage(vec2 coordinate, float period, float width) {
    vec2 scaled = coordinate / period;
    vec2 perPixel = max(fwidth(scaled), vec2(1e-6));
    vec2 distanceToLine = abs(fract(scaled - 0.5) - 0.5) / perPixel;
    float nearest = min(distanceToLine.x, distanceToLine.y);
    return 1.0 - clamp(nearest - width * 0.5 + 0.5, 0.0, 1.0);
}

float axisCoverage(float coordinate, float width) {
    float perPixel = max(fwidth(coordinate), 1e-6);
    return 1.0 - clamp(abs(coordinate) / perPixel - width * 0.5 + 0.5, 0.0, 1.0);
}

void main() {
    float spacing = grid.params.x;
    float width = max(grid.params.w, 0.5);
    vec2 p = worldPosition.xz;
    vec4 color = grid.minorColor;
    float coverage = lineCoverage(p, spacing, width);
    float major = lineCoverage(p, spacing * grid.params.y, width);
    if (major > 0.0) { color = grid.majorColor; coverage = max(coverage, major); }
    float xAxis = axisCoverage(p.y, width), zAxis = axisCoverage(p.x, width);
    if (xAxis > 0.0) { color = grid.xAxisColor; coverage = max(coverage, xAxis); }
    if (zAxis > 0.0) { color = grid.zAxisColor; coverage = max(coverage, zAxis); }
    float fade = 1.0;
    if (grid.params.z > 0.0) fade = 1.0 - smoothstep(grid.params.z * 0.5, grid.params.z, distance(worldPosition, grid.camera.xyz));
    float alpha = color.a * coverage * fade;
    if (alpha <= 0.0) discard;
    outColor = vec4(color.rgb, alpha);
}

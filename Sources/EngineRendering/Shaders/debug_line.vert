#version 450
// One debug segment per instance, widened into a screen-facing quad of six
// vertices. start.w holds the width: screen pixels when positive, world
// units when negative (turned into pixels at each end's distance).
#include "debug_constants.glsl"

layout(location = 0) in vec4 segmentStart;
layout(location = 1) in vec4 segmentEnd;
layout(location = 2) in vec4 segmentColor;

layout(location = 0) out vec4 vertexColor;

const vec2 corners[6] = vec2[6](vec2(0, -1), vec2(0, 1), vec2(1, 1), vec2(0, -1), vec2(1, 1), vec2(1, -1));

void main() {
    vec4 a = debugLine.viewProj * vec4(segmentStart.xyz, 1.0);
    vec4 b = debugLine.viewProj * vec4(segmentEnd.xyz, 1.0);
    // An end behind the camera is pulled along the segment to just in front of it.
    const float nearW = 1e-4;
    if (a.w < nearW && b.w >= nearW) a = mix(a, b, (nearW - a.w) / (b.w - a.w));
    else if (b.w < nearW && a.w >= nearW) b = mix(b, a, (nearW - b.w) / (a.w - b.w));
    vec2 viewport = max(debugLine.viewport.xy, vec2(1.0));
    vec2 pa = a.xy / max(a.w, nearW) * viewport * 0.5;
    vec2 pb = b.xy / max(b.w, nearW) * viewport * 0.5;
    vec2 along = pb - pa;
    float len = length(along);
    vec2 direction = len > 1e-5 ? along / len : vec2(1.0, 0.0);
    vec2 normal = vec2(-direction.y, direction.x);

    vec2 corner = corners[gl_VertexIndex % 6];
    vec4 clip = corner.x < 0.5 ? a : b;
    float code = segmentStart.w;
    float pixels = code >= 0.0 ? code : -code * debugLine.viewport.w * viewport.y * 0.5 / max(clip.w, nearW);
    // At least one pixel, so thin lines never vanish between samples.
    float halfWidth = max(pixels, 1.0) * 0.5;
    vec2 offset = normal * corner.y * halfWidth / (viewport * 0.5);
    gl_Position = vec4(clip.xy + offset * clip.w, clip.z, clip.w);
    if (a.w < nearW && b.w < nearW) gl_Position = vec4(0.0, 0.0, -1.0, 1.0);
    vertexColor = segmentColor;
}

// The push constants of debug segments and triangles.
layout(push_constant) uniform DebugLineConstants {
    mat4 viewProj;
    // Viewport width and height in pixels, 1 for reversed depth, the projection's vertical scale.
    vec4 viewport;
} debugLine;

#version 450
// A material graph's depth pass: cuts out where the graph's opacity falls
// below the material's threshold.
#include "material_graph.glsl"

// The renderer's depth constants: time, 1, the alpha cutoff; the eye position.
layout(push_constant) uniform GraphDepthPush {
    vec4 params;
    vec4 eye;
} push;

void main() {
    setGraphInputs(push.eye.xyz, push.params.x);
    graphSurface();
    if (gOpacity < push.params.z) discard;
}

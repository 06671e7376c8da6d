#version 450
// A material graph's depth pass: cuts out where the graph's opacity falls
// below the material's threshold.
#include "material_graph.glsl"

layout(push_constant) uniform GraphDepthPush {
    vec4 cameraAndTime; // xyz camera position, w play time in seconds
    vec4 cutout;        // x opacity threshold
} push;

void main() {
    setGraphInputs(push.cameraAndTime.xyz, push.cameraAndTime.w);
    graphSurface();
    if (gOpacity < push.cutout.x) discard;
}

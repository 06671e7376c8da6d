#version 450
// The shared wind include over a table of cases, for comparison with the C++.
#include "../../../Sources/EngineBackends/Shaders/bindings.glsl"
#include "../../../Sources/EngineRendering/Shaders/wind_sway.glsl"

layout(local_size_x = 64) in;

// position.w: the wind time.
struct WindCase {
    vec4 position;
    vec4 plant;
    vec4 axis;
    vec4 wind;
    mat4 model;
};
layout(std430, set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(0)) readonly buffer Cases { WindCase cases[]; };
layout(std430, set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(1)) writeonly buffer Results { vec4 results[]; };
layout(push_constant) uniform Push { uint count; } push;

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= push.count) return;
    WindCase c = cases[i];
    results[i] = vec4(windSwayOffset(c.position.xyz, c.plant, c.axis, c.wind, c.model, c.position.w), 0.0);
}

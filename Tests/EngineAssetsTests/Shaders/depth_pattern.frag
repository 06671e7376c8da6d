#version 450
// A depth image for depth-of-field tests, from the pixel: bands at their own
// distances (the record's near, focus and far), a ramp between focus and
// far, a disc in focus over the far band and a far square over the focus
// band, written as the depth the projection gives each distance.
layout(push_constant) uniform Pattern {
    vec2 projection; // P column 2 z and column 3 z: depth = (-a d + b) / d
    vec2 size;
    vec4 distances;  // near, focus, far
} pattern;

void main() {
    vec2 uv = gl_FragCoord.xy / pattern.size;
    float d = pattern.distances.y;
    if (uv.x > 0.66) d = pattern.distances.z;
    else if (uv.x > 0.33) d = mix(pattern.distances.y, pattern.distances.z, (uv.x - 0.33) / 0.33);
    if (uv.y > 0.8) d = pattern.distances.x;
    if (length((uv - vec2(0.83, 0.4)) * pattern.size / pattern.size.y) < 0.12) d = pattern.distances.y;
    if (all(greaterThan(uv, vec2(0.08, 0.1))) && all(lessThan(uv, vec2(0.22, 0.35)))) d = pattern.distances.z;
    gl_FragDepth = (-pattern.projection.x * d + pattern.projection.y) / d;
}

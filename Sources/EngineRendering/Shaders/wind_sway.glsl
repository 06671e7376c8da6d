// The wind's displacement of a swaying vertex, in the mesh's own space. The
// renderer's programs and the test kernel share it, so the C++ twin can be
// checked against what the GPU computes.
#ifndef QUARN_WIND_SWAY_GLSL
#define QUARN_WIND_SWAY_GLSL

// plant: (root, flutter 0…4); axis: (growth axis, bend per height);
// wind: (horizontal direction x, z, strength 0…10, gustiness 0…1).
vec3 windSwayOffset(vec3 p, vec4 plant, vec4 axis, vec4 wind, mat4 model, float t) {
    vec3 o = plant.xyz;
    vec3 a = axis.xyz;
    float k = axis.w, F = plant.w, S = wind.z, G = wind.w;
    vec2 d = wind.xy;

    vec3 r = (model * vec4(o, 1.0)).xyz;
    vec3 blow = vec3(d.x, 0.0, d.y);
    vec3 w = vec3(dot(model[0].xyz, blow), dot(model[1].xyz, blow), dot(model[2].xyz, blow));
    w = dot(w, w) > 1e-12 ? w / length(w) : vec3(0.0);

    float phase = 1.7 * (0.83 * r.x - 0.57 * r.z) + 0.35 * (r.x * d.x + r.z * d.y);
    float gust = 1.0 + G * ((0.5 * sin(0.61 * t + phase) * sin(0.23 * t + 0.7 * phase) + 0.5) * 1.6 - 0.6);
    float B = S * gust * (0.75 + 0.25 * sin(1.7 * t + 1.3 * phase));
    float h = dot(a, p - o);
    float hc = h > 0.0 ? h : 0.0;
    float b = 0.06 * B * k * hc * hc;
    float sink = 0.5 * b * b / max(hc, 0.001);
    float s = 3.1 * p.x + 2.3 * p.y + 2.7 * p.z;
    float f = sin(s + 7.3 * t + phase) + 0.5 * sin(1.7 * s + 11.1 * t + 2.1 * phase);
    float A = 0.02 * clamp(3.0 * hc, 0.0, 1.0) * (0.4 * gust + 0.6) * S * F * f;
    vec3 flutterDirection = vec3(sin(1.3 * s + 1.0), cos(0.9 * s), sin(1.7 * s + 2.0));
    return b * w - sink * a + A * flutterDirection;
}

#endif

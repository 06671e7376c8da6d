// GGX importance sampling of one roughness level from the level above,
// reading source texels directly; the environment atlas's fragment pass and
// the probes' compute pass share it. The includer declares `source`,
// `pointSampler` and the `prefilter` constants first.
#ifndef QUARN_PREFILTER_COMMON_GLSL
#define QUARN_PREFILTER_COMMON_GLSL

vec2 prefilterHammersley(uint i, uint n) {
    return vec2(float(i) / float(n), float(bitfieldReverse(i)) * 2.3283064365386963e-10);
}

vec3 prefilterFetch(vec3 d) {
    vec2 uv = skyEquirectUV(d);
    ivec2 texel = ivec2(floor(uv * vec2(prefilter.sourceSize)));
    // u lies in [0, 1] give or take a rounding, so one width either way wraps
    // it: the texel a modulo finds, without the integer divisions a software
    // device makes lane by lane.
    int width = prefilter.sourceSize.x;
    texel.x = texel.x < 0 ? texel.x + width : (texel.x >= width ? texel.x - width : texel.x);
    texel.y = clamp(texel.y, 0, prefilter.sourceSize.y - 1);
    return texelFetch(sampler2D(source, pointSampler), texel, 0).rgb;
}

vec4 prefilteredColor(vec2 fragCoord) {
    vec3 n = skyEquirectDirection(fragCoord / prefilter.size);
    vec3 up = abs(n.y) < 0.999 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 tx = normalize(cross(up, n));
    vec3 ty = cross(n, tx);
    float a2 = prefilter.alpha * prefilter.alpha;
    uint count = uint(max(prefilter.samples, 1));
    vec3 sum = vec3(0.0);
    float weight = 0.0;
    for (uint i = 0u; i < count; ++i) {
        vec2 u = prefilterHammersley(i, count);
        float phi = skyTwoPi * u.x;
        float cosTheta = sqrt((1.0 - u.y) / ((a2 - 1.0) * u.y + 1.0));
        float sinTheta = sqrt(max(0.0, 1.0 - cosTheta * cosTheta));
        vec3 h = tx * (sinTheta * cos(phi)) + ty * (sinTheta * sin(phi)) + n * cosTheta;
        // The view is the normal, so the light is the normal reflected about h.
        vec3 l = 2.0 * dot(n, h) * h - n;
        float nl = dot(n, l);
        if (nl <= 0.0) continue;
        sum += prefilterFetch(l) * nl;
        weight += nl;
    }
    return vec4(weight > 0.0 ? sum / weight : prefilterFetch(n), 1.0);
}

#endif

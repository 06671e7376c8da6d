// The sky's constant block and radiance, shared by the sky and the base
// atlas pass, and the lat-long mapping of the atlas.
#ifndef QUARN_SKY_COMMON_GLSL
#define QUARN_SKY_COMMON_GLSL

const float skyPi = 3.1415925;
const float skyTwoPi = 6.283185;

#define SKY_BLOCK                                                                              \
    {                                                                                          \
        mat4 inverseViewProj;                                                                  \
        vec4 params; /* map, intensity, cosine and sine of the rotation */                    \
        vec4 extra;  /* per pass */                                                            \
        vec4 zenith;                                                                           \
        vec4 horizon;                                                                          \
        vec4 ground;                                                                           \
        vec4 sunDirection;                                                                     \
        vec4 sunColor;                                                                         \
        vec4 sun; /* cosines of the outer and inner disc edge, intensity, glow */              \
    }

// u = atan2(x, -z) / 2 pi + 0.5, v = acos(y) / pi.
vec2 skyEquirectUV(vec3 d) {
    return vec2(atan(d.x, -d.z) / skyTwoPi + 0.5, acos(clamp(d.y, -1.0, 1.0)) / skyPi);
}

vec3 skyEquirectDirection(vec2 uv) {
    float phi = (uv.x - 0.5) * skyTwoPi;
    float theta = skyPi * uv.y;
    return vec3(sin(theta) * sin(phi), cos(theta), -sin(theta) * cos(phi));
}

// The procedural gradient and the sun with its glow; sun lanes as the block holds them.
vec3 skyProcedural(vec3 d, vec3 zenith, vec3 horizon, vec3 ground, vec3 toSun, vec3 sunColor, vec4 sun) {
    float y = clamp(d.y, -1.0, 1.0);
    // One root and one blend for both halves: a rasteriser that runs both
    // sides of a choice under a lane mask would pay for two.
    vec3 color = mix(horizon, y >= 0.0 ? zenith : ground, sqrt(abs(y)));
    float c = dot(d, toSun);
    // Widths of zero (a sun of size 0) leave no disc rather than dividing by zero.
    float width = sun.y - sun.x;
    // Worked out before the choice so that it is a select, not a branch.
    float edge = smoothstep(0.0, 1.0, clamp((c - sun.x) / max(width, 1e-7), 0.0, 1.0));
    float disc = width > 1e-7 ? edge : 0.0;
    // The 48th power by squaring (c³ four times over): a few products in
    // place of a logarithm and an exponential.
    float c3 = max(c, 0.0);
    c3 = c3 * c3 * c3;
    float c12 = (c3 * c3) * (c3 * c3);
    float c48 = (c12 * c12) * (c12 * c12);
    float glow = sun.w * c48 * 0.25;
    return color + sunColor * (disc * sun.z + glow);
}

#endif

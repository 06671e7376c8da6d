// Spherical-harmonics coefficient i of a lat-long image's clamped-cosine
// irradiance divided by pi, by the CPU projection's arithmetic. The includer
// declares `source` and `pointSampler` first.
#ifndef QUARN_SH_PROJECTION_GLSL
#define QUARN_SH_PROJECTION_GLSL

// Chosen by comparisons rather than by indexing a constant array, which
// software rasterisers copy into per-pixel memory.
float shBasisValue(int i, vec3 d) {
    if (i == 0) return 0.282095;
    if (i == 1) return 0.488603 * d.y;
    if (i == 2) return 0.488603 * d.z;
    if (i == 3) return 0.488603 * d.x;
    if (i == 4) return 1.092548 * d.x * d.y;
    if (i == 5) return 1.092548 * d.y * d.z;
    if (i == 6) return 0.315392 * (3.0 * d.z * d.z - 1.0);
    if (i == 7) return 1.092548 * d.x * d.z;
    return 0.546274 * (d.x * d.x - d.y * d.y);
}

vec3 shCoefficient(int i, int width, int height) {
    float w = float(width);
    float h = float(height);
    vec3 sum = vec3(0.0);
    for (int y = 0; y < height; ++y) {
        float solidAngle = (cos(skyPi * float(y) / h) - cos(skyPi * float(y + 1) / h)) * skyTwoPi / w;
        float theta = skyPi * (float(y) + 0.5) / h;
        float st = sin(theta);
        float ct = cos(theta);
        for (int x = 0; x < width; ++x) {
            float phi = ((float(x) + 0.5) / w - 0.5) * skyTwoPi;
            vec3 d = vec3(st * sin(phi), ct, -st * cos(phi));
            vec3 radiance = texelFetch(sampler2D(source, pointSampler), ivec2(x, y), 0).rgb;
            sum += radiance * solidAngle * shBasisValue(i, d);
        }
    }
    float scale = i == 0 ? 1.0 : (i < 4 ? 0.6666667 : 0.25);
    return sum * scale;
}

#endif

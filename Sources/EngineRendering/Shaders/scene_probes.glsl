// Light from the probe buffer: reflection probes replace the environment's
// specular by their influence, in the buffer's order; irradiance volumes
// replace the diffuse ambient inside their blend. Records are 32 words:
// rows 0 to 2 of world-to-probe, half extents and blend, then for a
// reflection probe the projection box, the box-projection flag, the capture
// offset, the intensity and (word 24) the image's first texel; for a volume
// the counts, normal and view bias, the intensity and (word 24) the row of
// its first coefficient block. Reflection records come first (frame.probes.x),
// volumes start at record probes.x + probes.w.
#ifndef QUARN_SCENE_PROBES_GLSL
#define QUARN_SCENE_PROBES_GLSL
#extension GL_EXT_control_flow_attributes : require

layout(std430, set = QUARN_FRAGMENT_SET, binding = QUARN_STORAGE(1)) readonly buffer SceneProbeBuffer {
    uint words[];
} sceneProbeBuffer;
// The same words four at a time, as texels: records and coefficient blocks
// start on a multiple of four words, image texels on a multiple of two. A
// software rasteriser gathers storage reads lane by lane but fetches texels
// whole, so the probe-lit programs read nothing else.
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_STORAGE_TEXELS(1)) uniform usamplerBuffer sceneProbeTexels;

uvec4 sceneProbeWords(int q) { return texelFetch(sceneProbeTexels, q); }

// Words 0 to 27 of a record: rows 0 to 2, the half extents and blend, two
// more quads of the kind's numbers and word 24.
struct SceneProbeRecord {
    vec4 row0;
    vec4 row1;
    vec4 row2;
    vec4 box;
    vec4 a;     // projection box and flag, or counts
    vec4 b;     // capture offset and intensity, or normal and view bias and intensity
    int first;  // the image's first texel, or the first coefficient block's row
};

SceneProbeRecord sceneProbeRecordOf(uvec4 q0, uvec4 q1, uvec4 q2, uvec4 q3, uvec4 q4, uvec4 q5, uvec4 q6) {
    return SceneProbeRecord(uintBitsToFloat(q0), uintBitsToFloat(q1), uintBitsToFloat(q2), uintBitsToFloat(q3),
                            uintBitsToFloat(q4), uintBitsToFloat(q5), int(q6.x));
}

SceneProbeRecord sceneProbeRecordAt(int r) {
    int q = 8 * r;
    return sceneProbeRecordOf(sceneProbeWords(q), sceneProbeWords(q + 1), sceneProbeWords(q + 2),
                              sceneProbeWords(q + 3), sceneProbeWords(q + 4), sceneProbeWords(q + 5),
                              sceneProbeWords(q + 6));
}

// A world point into the probe's frame.
vec3 sceneProbeLocal(SceneProbeRecord record, vec3 p) {
    vec4 at = vec4(p, 1.0);
    return vec3(dot(record.row0, at), dot(record.row1, at), dot(record.row2, at));
}
vec3 sceneProbeLocalDirection(SceneProbeRecord record, vec3 d) {
    return vec3(dot(record.row0.xyz, d), dot(record.row1.xyz, d), dot(record.row2.xyz, d));
}
vec3 sceneProbeLocalDirection(int r, vec3 d) { return sceneProbeLocalDirection(sceneProbeRecordAt(r), d); }

// 1 inside the box, smoothly down to 0 over the blend distance inside its faces.
float sceneProbeInfluence(vec3 local, vec3 halfSize, float blend) {
    vec3 inside = halfSize - abs(local);
    float e = min(inside.x, min(inside.y, inside.z));
    if (!(e > 0.0)) return 0.0;
    if (!(blend > 0.0)) return 1.0;
    float t = min(e / blend, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// A texel of a reflection image: two words of half floats.
vec3 sceneProbeTexel(int first, int texel) {
    int at = first + texel;
    uvec4 quad = sceneProbeWords(at >> 1);
    uvec2 pair = (at & 1) == 0 ? quad.xy : quad.zw;
    vec2 rg = unpackHalf2x16(pair.x);
    vec2 ba = unpackHalf2x16(pair.y);
    return vec3(rg, ba.x);
}

// One level of the lat-long chain (256 × 128 halving five times) at the
// lat-long coordinates of a direction in the probe's frame.
vec3 sceneProbeLevel(int first, int level, vec2 uv) {
    int width = 256 >> level;
    int height = 128 >> level;
    int offset = level == 0 ? 0 : (level == 1 ? 32768 : (level == 2 ? 40960 : (level == 3 ? 43008 : (level == 4 ? 43520 : 43648))));
    ivec2 at = clamp(ivec2(uv * vec2(width, height)), ivec2(0), ivec2(width - 1, height - 1));
    return sceneProbeTexel(first, offset + at.y * width + at.x);
}

vec3 sceneProbeImage(int first, vec3 d, float roughness) {
    float position = clamp(roughness, 0.0, 1.0) * 5.0;
    int lower = min(int(position), 4);
    // Both levels read one direction: its arc tangent and cosine found once.
    vec2 uv = vec2(atan(d.x, -d.z) / 6.283185 + 0.5, acos(clamp(d.y, -1.0, 1.0)) / 3.1415925);
    return mix(sceneProbeLevel(first, lower, uv), sceneProbeLevel(first, lower + 1, uv), position - float(lower));
}

// The parallax-corrected direction of a ray from the point toward the
// projection box's faces, seen from the capture point.
vec3 sceneProbeBoxProjected(vec3 local, vec3 ray, vec3 halfSize, vec3 capture) {
    vec3 p = clamp(local, -halfSize, halfSize);
    vec3 safe = mix(ray, vec3(1e-6), lessThan(abs(ray), vec3(1e-6)));
    vec3 t3 = (sign(safe) * halfSize - p) / safe;
    float t = max(min(t3.x, min(t3.y, t3.z)), 0.0);
    vec3 v = p + ray * t - capture;
    float l = length(v);
    return l > 1e-6 ? v / l : ray;
}

// The nine colours of the coefficient block at a row, as halves 0 … 26
// of its first 14 words, and its validity in half 27; four reads of four
// words each.
vec3 sceneProbeBlockIrradiance(int row, vec3 n, out float valid) {
    uvec4 q0 = sceneProbeWords(row);
    uvec4 q1 = sceneProbeWords(row + 1);
    uvec4 q2 = sceneProbeWords(row + 2);
    uvec4 q3 = sceneProbeWords(row + 3);
    vec2 h0 = unpackHalf2x16(q0.x), h1 = unpackHalf2x16(q0.y), h2 = unpackHalf2x16(q0.z);
    vec2 h3 = unpackHalf2x16(q0.w), h4 = unpackHalf2x16(q1.x), h5 = unpackHalf2x16(q1.y);
    vec2 h6 = unpackHalf2x16(q1.z), h7 = unpackHalf2x16(q1.w), h8 = unpackHalf2x16(q2.x);
    vec2 h9 = unpackHalf2x16(q2.y), h10 = unpackHalf2x16(q2.z), h11 = unpackHalf2x16(q2.w);
    vec2 h12 = unpackHalf2x16(q3.x), h13 = unpackHalf2x16(q3.y);
    vec3 sum = vec3(0.0);
    sum += vec3(h0, h1.x) * sceneSHBasis(0, n);
    sum += vec3(h1.y, h2) * sceneSHBasis(1, n);
    sum += vec3(h3, h4.x) * sceneSHBasis(2, n);
    sum += vec3(h4.y, h5) * sceneSHBasis(3, n);
    sum += vec3(h6, h7.x) * sceneSHBasis(4, n);
    sum += vec3(h7.y, h8) * sceneSHBasis(5, n);
    sum += vec3(h9, h10.x) * sceneSHBasis(6, n);
    sum += vec3(h10.y, h11) * sceneSHBasis(7, n);
    sum += vec3(h12, h13.x) * sceneSHBasis(8, n);
    valid = h13.y > 0.5 ? 1.0 : 0.0;
    return max(sum, vec3(0.0));
}

// With one volume, the axes along which it has two or more probes (bits x,
// y, z); along the others the second corner is the first again with a
// weight of zero, so the program leaves it out. 7 takes all eight.
layout(constant_id = 7) const int sceneProbeVolumeAxes = 7;

// The volume's trilinear, back-face-weighted irradiance at a point, whose
// place in the volume's frame is `m`; w of the result is the weight found
// (0 without a valid neighbour).
vec4 sceneProbeVolume(SceneProbeRecord record, vec3 m, vec3 position, vec3 normal, vec3 v) {
    vec3 h = record.box.xyz;
    vec3 counts = record.a.xyz;
    float normalBias = record.b.x;
    float viewBias = record.b.y;
    int firstRow = record.first;
    ivec3 c = ivec3(counts);
    vec3 n = sceneProbeLocalDirection(record, normal);
    vec3 b = sceneProbeLocal(record, position + normal * normalBias + v * viewBias);
    vec3 g = clamp((h + b) / max(2.0 * h, vec3(1e-6)) * counts - 0.5, vec3(0.0), counts - 1.0);
    ivec3 cell = min(ivec3(floor(g)), max(c - 2, ivec3(0)));
    vec3 f = g - vec3(cell);
    vec3 slab = 2.0 * h / max(counts, vec3(1.0));
    vec3 sum = vec3(0.0);
    float total = 0.0;
    // Unrolled, each corner's offsets and weight lanes are constants.
    [[unroll]] for (int corner = 0; corner < 8; ++corner) {
        if ((corner & ~sceneProbeVolumeAxes) != 0) continue;
        ivec3 bit = ivec3(corner & 1, (corner >> 1) & 1, (corner >> 2) & 1);
        ivec3 at = min(cell + bit, c - 1);
        vec3 w3 = mix(1.0 - f, f, vec3(bit));
        int index = (at.z * c.y + at.y) * c.x + at.x;
        int row = firstRow + 4 * index;
        vec3 toProbe = -h + slab * (vec3(at) + 0.5) - m;
        // The cosine toward the probe by one reciprocal root, in place of a
        // root and three divisions for the unit direction.
        float d2 = dot(toProbe, toProbe);
        float facing = ((d2 > 1e-10 ? dot(toProbe, n) * inversesqrt(d2) : 0.0) + 1.0) * 0.5;
        float valid;
        vec3 irradiance = sceneProbeBlockIrradiance(row, n, valid);
        float weight = w3.x * w3.y * w3.z * (facing * facing + 0.2) * valid;
        sum += irradiance * weight;
        total += weight;
    }
    return total > 1e-5 ? vec4(sum / total, total) : vec4(0.0);
}

#ifdef SCENE_PROBES
#include "scene_probe_records.glsl"

// The numbers of volumes and of reflection probes when the pipeline fixes
// them at 0 or 1; -1 reads them from the frame. At 1 the record comes flat
// from the vertex stage and no loop is left; at 0 that kind's code leaves
// the program, which rasterisers that run every branch under a lane mask
// would otherwise pay for on every pixel.
layout(constant_id = 5) const int sceneProbeVolumes = -1;
layout(constant_id = 6) const int sceneProbeReflections = -1;

// The diffuse ambient with one volume's irradiance blended in by its influence.
vec3 sceneProbeVolumeDiffuse(vec3 diffuse, SceneProbeRecord record, SceneSurface s, vec3 v) {
    vec3 local = sceneProbeLocal(record, s.position);
    float weight = sceneProbeInfluence(local, record.box.xyz, record.box.w);
    if (weight <= 0.0) return diffuse;
    vec4 lit = sceneProbeVolume(record, local, s.position, s.normal, v);
    if (lit.w <= 0.0) return diffuse;
    return mix(diffuse, lit.rgb * record.b.z, weight);
}

// One reflection probe's image added by its influence over what the probes
// before it left.
void sceneProbeReflection(SceneProbeRecord record, vec3 position, vec3 r, float roughness, inout vec3 specular,
                          inout float remaining) {
    vec3 local = sceneProbeLocal(record, position);
    float weight = sceneProbeInfluence(local, record.box.xyz, record.box.w) * remaining;
    if (weight <= 0.0) return;
    vec3 ray = sceneProbeLocalDirection(record, r);
    if (record.a.w > 0.5) ray = sceneProbeBoxProjected(local, ray, record.a.xyz, record.b.xyz);
    specular += sceneProbeImage(record.first, ray, roughness) * record.b.w * weight;
    remaining -= weight;
}

// Needs scene_lighting.glsl first.
vec3 sceneProbeAmbient(SceneSurface s) {
    vec3 v = normalize(frame.cameraPos.xyz - s.position);
    bool phong = sceneShadingModel >= 0 ? sceneShadingModel == 0 : !sceneRuntime(s.pbr);
    float roughness = phong ? sqrt(2.0 / (max(s.shininess, 1.0) + 2.0)) : s.roughness;
    float metallic = phong ? 0.0 : s.metallic;
    vec3 f0 = phong ? vec3(0.04 * s.specular) : mix(vec3(0.04), s.albedo, s.metallic);
    vec3 r = reflect(-v, s.normal);

    // What the scene lends without probes.
    bool environment = sceneEnvironmentAmbientOn();
    vec3 diffuse = environment ? sceneEnvironmentIrradiance(s.normal) * frame.environment.y
                               : mix(frame.groundColor.rgb, frame.skyColor.rgb, s.normal.y * 0.5 + 0.5) *
                                     frame.skyColor.w;
    vec3 baseSpecular = environment ? sceneEnvironmentSpecular(r, roughness) * frame.environment.y : vec3(0.0);

    int reflections = sceneProbeReflections >= 0 ? sceneProbeReflections : sceneRuntime(int(frame.probes.x));
    int volumes = sceneProbeVolumes >= 0 ? sceneProbeVolumes : sceneRuntime(int(frame.probes.y));

    if (sceneProbeVolumes == 1) {
        diffuse = sceneProbeVolumeDiffuse(
            diffuse,
            sceneProbeRecordOf(sceneVolumeRecord[0], sceneVolumeRecord[1], sceneVolumeRecord[2], sceneVolumeRecord[3],
                               sceneVolumeRecord[4], sceneVolumeRecord[5], sceneVolumeRecord[6]),
            s, v);
    } else {
        int firstVolume = sceneRuntime(int(frame.probes.x)) + sceneRuntime(int(frame.probes.w));
        for (int j = 0; j < volumes; ++j)
            diffuse = sceneProbeVolumeDiffuse(diffuse, sceneProbeRecordAt(firstVolume + j), s, v);
    }

    vec3 specular = vec3(0.0);
    float remaining = 1.0;
    if (sceneProbeReflections == 1) {
        sceneProbeReflection(sceneProbeRecordOf(sceneReflectionRecord[0], sceneReflectionRecord[1],
                                                sceneReflectionRecord[2], sceneReflectionRecord[3],
                                                sceneReflectionRecord[4], sceneReflectionRecord[5],
                                                sceneReflectionRecord[6]),
                             s.position, r, roughness, specular, remaining);
    } else {
        for (int i = 0; i < reflections && remaining > 0.0; ++i)
            sceneProbeReflection(sceneProbeRecordAt(i), s.position, r, roughness, specular, remaining);
    }
    specular += baseSpecular * remaining;

    if (!environment && reflections == 0 && volumes == 0) return s.albedo * diffuse * s.occlusion;
    float nv = clamp(dot(s.normal, v), 1e-4, 1.0);
    vec2 ab = sceneEnvironmentBRDF(nv, roughness);
    float diffuseWeight = phong || !environment ? 1.0 : 1.0 - metallic;
    return (s.albedo * diffuseWeight * diffuse + specular * (f0 * ab.x + ab.y)) * s.occlusion;
}

#endif

#endif

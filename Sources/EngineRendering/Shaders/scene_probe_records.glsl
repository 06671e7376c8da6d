// The first reflection probe's record and the first volume's, as words 0 to
// 27 of each, read in the vertex stage and handed on flat: a software
// rasteriser loads a flat input once a block of pixels, where it fetches a
// buffer texel lane by lane for every pixel. Read only by programs whose
// counts are fixed at one (see scene_probes.glsl).
#ifndef QUARN_SCENE_PROBE_RECORDS_GLSL
#define QUARN_SCENE_PROBE_RECORDS_GLSL

#ifdef SCENE_VERTEX_STAGE
layout(set = QUARN_VERTEX_SET, binding = QUARN_STORAGE_TEXELS(1)) uniform usamplerBuffer sceneProbeVertexTexels;
#define SCENE_PROBE_RECORD_VARYING flat out
#else
#define SCENE_PROBE_RECORD_VARYING flat in
#endif

layout(location = 9) SCENE_PROBE_RECORD_VARYING uvec4 sceneReflectionRecord[7];
layout(location = 16) SCENE_PROBE_RECORD_VARYING uvec4 sceneVolumeRecord[7];

#ifdef SCENE_VERTEX_STAGE
void sceneProbeRecordsOut() {
    // Clamped into the buffer rather than tested: a frame without one kind
    // hands on words the fragments never read.
    int last = max(textureSize(sceneProbeVertexTexels) - 1, 0);
    int firstVolume = max(int(frame.probes.x) + int(frame.probes.w), 0);
    for (int k = 0; k < 7; ++k) {
        sceneReflectionRecord[k] = texelFetch(sceneProbeVertexTexels, min(k, last));
        sceneVolumeRecord[k] = texelFetch(sceneProbeVertexTexels, min(8 * firstVolume + k, last));
    }
}
#endif

#endif

// The draw record both particle stages read (uniform 2).
#ifndef QUARN_PARTICLE_DRAW_GLSL
#define QUARN_PARTICLE_DRAW_GLSL
#include "particle_common.glsl"
#define PARTICLE_DRAW_BLOCK                                                                        \
    {                                                                                              \
        mat4 viewProj;                                                                             \
        vec4 camera;                                                                               \
        vec4 colors[4];                                                                            \
        vec4 colorTimes;                                                                           \
        vec4 sizes;                                                                                \
        vec4 sizeTimes;                                                                            \
        vec4 params;     /* stretch, intensity, brightness variation, streak */                    \
        vec4 counts;     /* colour keys, size keys */                                              \
        vec4 atlas;      /* columns, rows, frames, frame rate */                                   \
        vec4 atlasFlags; /* random start, blending, textured */                                    \
        vec4 soft;       /* 1 / softness, depth linearisation, receives shadows */                 \
    }
#endif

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

// Uniform values that decide a branch or a loop's count pass through here.
// Lavapipe otherwise folds them into the program at every bind and keeps
// each rebuilt copy, so memory grows with every draw. Neither index nor w
// is ever negative, so the value is unchanged but no longer traceable to
// a buffer.
#ifdef PARTICLE_VERTEX_STAGE
#define PARTICLE_NEVER (gl_VertexIndex < 0)
#else
#define PARTICLE_NEVER (gl_FragCoord.w < 0.0)
#endif
float particleRuntime(float uniformValue) { return PARTICLE_NEVER ? 0.0 : uniformValue; }
int particleRuntime(int uniformValue) { return PARTICLE_NEVER ? 0 : uniformValue; }
#endif

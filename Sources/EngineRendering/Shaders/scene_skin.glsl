// The skin block's vertex-stage view: 8 vectors of material constants (the
// fragment stage reads them as its material block), then this frame's and
// the previous frame's palettes of 128 joints, three rows each.
#ifndef QUARN_SCENE_SKIN_GLSL
#define QUARN_SCENE_SKIN_GLSL
#include "../../EngineBackends/Shaders/bindings.glsl"

layout(std140, set = QUARN_VERTEX_SET, binding = QUARN_UNIFORM(2)) uniform SceneSkin {
    vec4 rows[776];
} skinBlock;

#define SKIN_ROW(i) skinBlock.rows[i]
#include "skin_palette.glsl"

layout(location = 14) in vec4 joints;
layout(location = 15) in vec4 weights;

const int skinCurrent = 8;
const int skinPrevious = 392;

#endif

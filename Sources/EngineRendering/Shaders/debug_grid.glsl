#include "../../EngineBackends/Shaders/bindings.glsl"
// The ground grid's uniforms, read by both stages.
#define DEBUG_GRID_BLOCK(set_) \
    layout(std140, set = set_, binding = QUARN_UNIFORM(2)) uniform DebugGrid { \
        mat4 viewProj; \
        vec4 camera; \
        vec4 params; \
        vec4 minorColor; \
        vec4 majorColor; \
        vec4 xAxisColor; \
        vec4 zAxisColor; \
    } grid;
// How far the grid reaches when it does not fade.
const float debugGridReach = 1000.0;

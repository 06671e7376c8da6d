// The fur block's vertex-stage view: the material's constants (the fragment
// stage reads them as its material block), a zero vector, then the groom:
//   8 length, strand spacing, root and tip thickness
//   9 clumping, curl, frizz, droop (gravity by softness)
//  10 softness, length variation, colour noise, specular
//  11 linear root colour, 1 for cards
//  12 linear tip colour, strands per card
//  13 wind direction x, z, strength, gustiness
//  14 wind time, previous wind time, has a surface texture, mask inverted
// and for skinned fur the joints' spring offsets and both palettes.
#ifndef QUARN_SCENE_FUR_GLSL
#define QUARN_SCENE_FUR_GLSL
#include "../../EngineBackends/Shaders/bindings.glsl"

#ifndef FUR_VECTORS
#define FUR_VECTORS 16
#endif

layout(std140, set = QUARN_VERTEX_SET, binding = QUARN_UNIFORM(2)) uniform SceneFur {
    vec4 v[FUR_VECTORS];
} furBlock;

#endif

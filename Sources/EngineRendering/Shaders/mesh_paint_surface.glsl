// The painted fragment programs: the paint's colour already multiplies the
// vertex colour; its surface lanes scale roughness, metalness and emission.
#include "mesh_surface.glsl"

layout(location = 8) in vec4 paintSurface;

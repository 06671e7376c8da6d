// The paint stream of painted meshes (binding 2), passed on to the fragment.
layout(location = 14) in vec4 paintColor;
layout(location = 15) in vec4 paintSurfaceIn;
layout(location = 8) out vec4 paintSurface;

#define MESH_VERTEX_COLOR (instanceColor * paintColor)
#define MESH_VERTEX_EXTRA paintSurface = paintSurfaceIn;

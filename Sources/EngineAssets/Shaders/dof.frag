#version 450
// Depth of field's last step, in a pass of its own: the full-resolution
// blend of dof_composite over the scene.
#include "dof_composite.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D scene;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(3)) uniform texture2D gathered;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

void main() { color = vec4(dofComposite(scene, gathered, ivec2(gl_FragCoord.xy)), 1.0); }

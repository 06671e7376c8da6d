#version 450
// Depth of field's last step, in a pass of its own: the full-resolution
// blend of dof_composite over the scene, made for the reduction its blur
// was gathered at (on: a quarter, off: half).
#include "dof_composite.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D scene;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(3)) uniform texture2D gathered;
layout(constant_id = 0) const bool dofQuarter = false;
// Over half-resolution tiles whose every pixel takes only the reduced blur
// (dof_tiles): that read, without the blend.
layout(constant_id = 1) const bool dofFarOnly = false;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    color = vec4(dofFarOnly ? dofHalfBlur(gathered, p) : dofComposite(scene, gathered, p, dofQuarter), 1.0);
}

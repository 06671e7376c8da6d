#version 450
// The selection outline's mask: the mesh placed by its instance's model
// matrix, then by the view.
layout(push_constant) uniform OutlineMask {
    mat4 viewProj;
    vec4 color;
} outline;

layout(location = 0) in vec3 position;
layout(location = 3) in vec4 model0;
layout(location = 4) in vec4 model1;
layout(location = 5) in vec4 model2;
layout(location = 6) in vec4 model3;

void main() {
    gl_Position = outline.viewProj * (mat4(model0, model1, model2, model3) * vec4(position, 1.0));
}

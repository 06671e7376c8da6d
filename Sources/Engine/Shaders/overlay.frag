#version 450
// The overlay's colours are straight alpha; the pipeline blends them.
layout(location = 0) in vec4 vertexColor;
layout(location = 0) out vec4 color;
void main() {
    color = vertexColor;
}

#version 450
// Red from a boolean and green from a number set when the pipeline is made.
layout(constant_id = 0) const bool red = true;
layout(constant_id = 1) const uint green = 0u;
layout(location = 0) in vec4 vColor;
layout(location = 0) out vec4 color;
void main() { color = vec4(red ? 1.0 : 0.0, float(green) / 255.0, 0.0, vColor.a); }

#version 450
// One triangle over the whole target, no vertex buffer; the texture
// coordinates of the pixel (y down) for full-screen passes.
layout(location = 0) out vec2 screenCoordinates;
void main() {
    vec2 corner = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
    vec2 ndc = corner * 2.0 - 1.0;
    screenCoordinates = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    gl_Position = vec4(ndc, 0.0, 1.0);
}

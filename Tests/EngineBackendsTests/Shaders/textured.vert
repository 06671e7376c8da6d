#version 450
// A quad over the whole target from the vertex index; uv (0, 0) at the top left.
layout(location = 0) out vec2 uv;
layout(push_constant) uniform Push { vec2 uvScale; } push;
void main() {
    vec2 corners[6] = vec2[](vec2(0, 0), vec2(0, 1), vec2(1, 0), vec2(1, 0), vec2(0, 1), vec2(1, 1));
    vec2 c = corners[gl_VertexIndex];
    uv = c * push.uvScale;
    gl_Position = vec4(c.x * 2.0 - 1.0, 1.0 - c.y * 2.0, 0.0, 1.0);
}

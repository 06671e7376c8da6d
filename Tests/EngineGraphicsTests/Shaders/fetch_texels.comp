#version 450
// Reads every texel of a (block-compressed) texture as the GPU decodes it.
layout(local_size_x = 64) in;
layout(set = 0, binding = 0) uniform sampler2D source;
layout(set = 0, binding = 1) buffer Texels { vec4 texels[]; };
layout(push_constant) uniform Size { int width; int height; } size;
void main() {
    int i = int(gl_GlobalInvocationID.x);
    if (i >= size.width * size.height) return;
    texels[i] = texelFetch(source, ivec2(i % size.width, i / size.width), 0);
}

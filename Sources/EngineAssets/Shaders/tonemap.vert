#version 450
// The output pass's vertex stage: the "post" full-screen triangle, and the
// frame's exposure, the same for every pixel, read and raised once per
// vertex rather than once per pixel (with the adapted one when the record
// asks for it; `black` reads 0 EV). From vertex 3 on, in place of the
// triangle, six vertices a quad of 64x64 pixels (2x2 of the tiles dof_tiles
// classifies), all in one instance, as a software rasteriser sets each
// instance up as a draw of its own: the first n quads' worth draw those left
// to the full blend, the next n those whose four tiles are all plain. Where
// the four quads of a 128x128 block are of one kind, its first draws the
// block: that rasteriser bins by 64x64 and shades a bin a triangle covers
// whole faster than one a triangle's edge crosses. The others fall to a
// point and draw nothing.
#extension GL_EXT_samplerless_texture_functions : require
#include "../../EngineBackends/Shaders/bindings.glsl"

layout(set = QUARN_VERTEX_SET, binding = QUARN_TEXTURE(3)) uniform texture2D exposureImage;
layout(set = QUARN_VERTEX_SET, binding = QUARN_TEXTURE(4)) uniform texture2D tileImage;
// Of the frame's size.
layout(set = QUARN_VERTEX_SET, binding = QUARN_TEXTURE(5)) uniform texture2D frameImage;
// The first lanes of the output's push record.
layout(push_constant) uniform Tonemap {
    float exposure;
    float bloomIntensity;
    int tonemapper;
    float autoExposure;
} post;

layout(location = 0) out vec2 screenCoordinates;
layout(location = 1) flat out float frameExposure;

// 1 where a quad's four tiles are all plain, else 0.
int plainQuad(ivec2 quad, ivec2 tiles) {
    ivec2 first = quad * 2, last = min(first + 1, tiles - 1);
    float plain = min(min(texelFetch(tileImage, first, 0).r, texelFetch(tileImage, ivec2(last.x, first.y), 0).r),
                      min(texelFetch(tileImage, ivec2(first.x, last.y), 0).r, texelFetch(tileImage, last, 0).r));
    return plain > 0.5 ? 1 : 0;
}

void main() {
    vec2 corner = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
    vec2 ndc = corner * 2.0 - 1.0;
    if (gl_VertexIndex >= 3) {
        ivec2 tiles = textureSize(tileImage, 0);
        ivec2 count = (tiles + 1) / 2;
        int quads = count.x * count.y;
        int v = gl_VertexIndex - 3;
        int wanted = v / (6 * quads);
        int q = v / 6 - wanted * quads;
        int k = v - (v / 6) * 6;
        // Two triangles: (0, 0) (1, 0) (0, 1), (0, 1) (1, 0) (1, 1).
        ivec2 c = ivec2(k == 1 || k == 4 || k == 5 ? 1 : 0, k == 2 || k == 3 || k == 5 ? 1 : 0);
        ivec2 quad = ivec2(q % count.x, q / count.x);
        int found = plainQuad(quad, tiles);
        ivec2 block = quad / 2, lastQuad = min(block * 2 + 1, count - 1);
        bool whole = plainQuad(block * 2, tiles) == found && plainQuad(ivec2(lastQuad.x, block.y * 2), tiles) == found &&
                     plainQuad(ivec2(block.x * 2, lastQuad.y), tiles) == found && plainQuad(lastQuad, tiles) == found;
        bool draws = found == wanted && (!whole || quad == block * 2);
        ivec2 size = textureSize(frameImage, 0);
        // Shared corners come from the same integers: no gap, no overlap.
        // Row 0 is at the top, at y = 1.
        vec2 edge = vec2(min(whole ? (block + c) * 128 : (quad + c) * 64, size)) / vec2(size);
        ndc = draws ? vec2(edge.x * 2.0 - 1.0, 1.0 - edge.y * 2.0) : vec2(-2.0);
    }
    screenCoordinates = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    gl_Position = vec4(ndc, 0.0, 1.0);
    float exposure = post.exposure;
    if (post.autoExposure > 0.5) exposure *= exp2(clamp(texelFetch(exposureImage, ivec2(0), 0).r, -64.0, 64.0));
    frameExposure = exposure;
}

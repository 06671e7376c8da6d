// The quads a tiled pass draws over the 32x32 tiles dof_tiles classifies:
// six vertices a quad of 64x64 pixels (2x2 tiles), all in one instance, as
// a software rasteriser sets each instance up as a draw of its own. Of the
// vertices from the first of these, the first n quads' worth draw those left
// to the full program, the next n those whose four tiles are all of the
// cheaper kind (the tile image's POST_TILE_CHANNEL). Where the four quads of
// a 128x128 block are of one kind, its first draws the block: that
// rasteriser bins by 64x64 and shades a bin a triangle covers whole faster
// than one a triangle's edge crosses. Where the first tile's alpha says that
// every tile is of one kind (found where the tiles were made), the first
// quad of that kind draws the frame's one triangle instead. The others fall
// to a point and draw nothing.
#ifndef QUARN_POST_TILES_GLSL
#define QUARN_POST_TILES_GLSL

layout(set = QUARN_VERTEX_SET, binding = QUARN_TEXTURE(4)) uniform texture2D tileImage;
// Of the frame's size.
layout(set = QUARN_VERTEX_SET, binding = QUARN_TEXTURE(5)) uniform texture2D frameImage;

// A quad's kind, by default plainQuad's; a pass with more kinds than two
// names its own function (declared before this file, defined after).
#ifndef POST_TILE_KIND
#define POST_TILE_KIND plainQuad
#endif

// 1 where a quad's four tiles are all of the cheaper kind, else 0.
int plainQuad(ivec2 quad, ivec2 tiles) {
    ivec2 first = quad * 2, last = min(first + 1, tiles - 1);
    float plain = min(min(texelFetch(tileImage, first, 0).POST_TILE_CHANNEL,
                          texelFetch(tileImage, ivec2(last.x, first.y), 0).POST_TILE_CHANNEL),
                      min(texelFetch(tileImage, ivec2(first.x, last.y), 0).POST_TILE_CHANNEL,
                          texelFetch(tileImage, last, 0).POST_TILE_CHANNEL));
    return plain > 0.5 ? 1 : 0;
}

// The clip-space corner of vertex v of the quads.
vec2 tiledQuadCorner(int v) {
    ivec2 tiles = textureSize(tileImage, 0);
    ivec2 count = (tiles + 1) / 2;
    int quads = count.x * count.y;
    int wanted = v / (6 * quads);
    int q = v / 6 - wanted * quads;
    int k = v - (v / 6) * 6;
    if (texelFetch(tileImage, ivec2(0), 0).a > 0.5) {
        // The "post" triangle, whose edges lie outside the frame.
        bool draws = q == 0 && k < 3 && wanted == POST_TILE_KIND(ivec2(0), tiles);
        return draws ? vec2(float((k << 1) & 2), float(k & 2)) * 2.0 - 1.0 : vec2(-2.0);
    }
    // Two triangles: (0, 0) (1, 0) (0, 1), (0, 1) (1, 0) (1, 1).
    ivec2 c = ivec2(k == 1 || k == 4 || k == 5 ? 1 : 0, k == 2 || k == 3 || k == 5 ? 1 : 0);
    ivec2 quad = ivec2(q % count.x, q / count.x);
    int found = POST_TILE_KIND(quad, tiles);
    ivec2 block = quad / 2, lastQuad = min(block * 2 + 1, count - 1);
    bool whole = POST_TILE_KIND(block * 2, tiles) == found && POST_TILE_KIND(ivec2(lastQuad.x, block.y * 2), tiles) == found &&
                 POST_TILE_KIND(ivec2(block.x * 2, lastQuad.y), tiles) == found && POST_TILE_KIND(lastQuad, tiles) == found;
    bool draws = found == wanted && (!whole || quad == block * 2);
    ivec2 size = textureSize(frameImage, 0);
    // Shared corners come from the same integers: no gap, no overlap.
    // Row 0 is at the top, at y = 1.
    vec2 edge = vec2(min(whole ? (block + c) * 128 : (quad + c) * 64, size)) / vec2(size);
    return draws ? vec2(edge.x * 2.0 - 1.0, 1.0 - edge.y * 2.0) : vec2(-2.0);
}

#endif

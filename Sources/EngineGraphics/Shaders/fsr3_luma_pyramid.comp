#version 450
// The farthest view depth of each half-resolution pixel. One workgroup
// covers a 64x64 tile of render pixels.
#include "fsr3_common.glsl"
layout(local_size_x = 16, local_size_y = 16) in;
TEXTURE(1) luma;
TEXTURE(2) farthestDepth;
STORAGE(0, r16f) writeonly image2D farthestDepthMip1;

void main() {
    ivec2 size = frame.renderSize;
    ivec2 halfSize = imageSize(farthestDepthMip1);
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            ivec2 h = ivec2(gl_WorkGroupID.xy) * 32 + ivec2(gl_LocalInvocationID.xy) * 2 + ivec2(i, j);
            if (any(greaterThanEqual(h, halfSize))) continue;
            // The render pixels this half pixel covers (all of a side below 4).
            ivec2 from = h * size / halfSize;
            ivec2 to = max(from + 1, (h + 1) * size / halfSize);
            float farthest = 0.0;
            for (int y = from.y; y < to.y; ++y)
                for (int x = from.x; x < to.x; ++x)
                    farthest = max(farthest, texelFetch(farthestDepth, ivec2(x, y), 0).r);
            imageStore(farthestDepthMip1, h, vec4(farthest));
        }
    }
}

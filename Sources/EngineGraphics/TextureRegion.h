#pragma once
#include "EngineGraphics/GPUResources.h"
#include "EngineGraphics/RenderResolution.h"

#include <cstdint>

namespace quarn {

/// Whether `region` lies inside `source` and a rectangle of its size with its
/// top left corner at (x, y) inside `destination`: what a copy between them needs.
inline bool copyFits(const GPUTexture& source, const PixelRect& region, const GPUTexture& destination, int64_t x,
                     int64_t y) {
    auto inside = [](int64_t x0, int64_t y0, int64_t w, int64_t h, const GPUTexture& t) {
        return x0 >= 0 && y0 >= 0 && w >= 0 && h >= 0 && x0 <= t.width() - w && y0 <= t.height() - h;
    };
    return inside(region.x, region.y, region.width, region.height, source) &&
           inside(x, y, region.width, region.height, destination);
}

} // namespace quarn

/*
 * Packs rectangles left to right in rows, choosing the row by best height fit.
 */
#include "EngineText/ShelfPacker.h"

namespace quarn {

std::optional<std::pair<int64_t, int64_t>> ShelfPacker::pack(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0 || width > width_ || height > height_) return std::nullopt;
    Shelf* best = nullptr;
    // With shelves 10 and 14 tall, a 12-tall request takes the 14; among equal heights the
    // earliest wins.
    for (Shelf& s : shelves)
        if (s.height >= height && width_ - s.used >= width && (!best || s.height < best->height)) best = &s;
    if (best) {
        std::pair<int64_t, int64_t> at{best->used, best->y};
        best->used += width;
        return at;
    }
    if (nextY + height > height_) return std::nullopt;
    shelves.push_back(Shelf{nextY, height, width});
    nextY += height;
    return std::pair<int64_t, int64_t>{0, nextY - height};
}

float ShelfPacker::fill() const {
    // Counts full shelf height, so space above shorter rectangles is taken too.
    int64_t taken = 0;
    for (const Shelf& s : shelves) taken += s.height * s.used;
    return float(taken) / float(width_ * height_);
}

} // namespace quarn

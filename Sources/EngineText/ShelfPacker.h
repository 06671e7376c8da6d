#pragma once
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quarn {

/// A shelf allocator over one width × height area: rectangles go on the
/// shortest shelf with room, or on a new shelf exactly as tall as they are
/// opened below the last one. Shelves keep their height; nothing is freed.
class ShelfPacker {
public:
    /// Both must be positive.
    ShelfPacker(int64_t width, int64_t height) : width_(width), height_(height) {}

    /// The top-left corner of a width × height rectangle, or nothing when it
    /// is empty, larger than the area or has no room.
    std::optional<std::pair<int64_t, int64_t>> pack(int64_t width, int64_t height);

    int64_t width() const { return width_; }
    int64_t height() const { return height_; }
    /// The share of the area that shelves have handed out.
    float fill() const;

private:
    struct Shelf {
        int64_t y, height, used;
    };
    int64_t width_, height_;
    std::vector<Shelf> shelves;
    int64_t nextY = 0;
};

} // namespace quarn

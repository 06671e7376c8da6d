/*
 * Implements drawing on a sprite's pixels, along with the points, rectangles, tool names and clips
 * it works with. Each edit finds its target through toolsCel, which yields a cel only if the
 * indices are in range and its size matches the canvas; after that, a point inside the canvas can
 * be indexed as y * width + x. Drawing calls turn input points into pixels, apply the mirror and
 * skip whatever falls off the canvas, so bad indices and coordinates are ignored and not reported.
 * Selections are copied out into a clip that owns its pixels, and moving one is built from copy,
 * clear and paste. Coordinates may span the full 64-bit range, hence the saturating, wrapping and
 * 128-bit arithmetic.
 */
#include "EngineAssets/Sprites/PixelSprite.h"

#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <limits>

namespace quarn {

namespace {

// Sums and differences of caller coordinates stop at the ends of the range:
// a point at 2^63 - 1 moved right stays far off the canvas instead of
// wrapping onto it.
int64_t toolsAdd(int64_t a, int64_t b) {
    // A sum overflows only when both operands have the same sign, so the sign of b alone tells
    // which end was passed.
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

// The mirror coordinate size - 1 - v, wrapped: a coordinate off the canvas
// always maps to one off the canvas, and no signed overflow happens.
int64_t toolsMirror(int64_t size, int64_t v) { return int64_t(uint64_t(size) - 1 - uint64_t(v)); }

// Writes the numbers as an unkeyed sequence with no names, so their order is the format. The
// decode functions must read them back in the same order.
void toolsEncodeLanes(Encoder& encoder, std::initializer_list<int64_t> lanes) {
    UnkeyedEncodingContainer c = encoder.unkeyedContainer();
    for (int64_t lane : lanes) c.encode(lane);
}

} // namespace

// MARK: Vocabulary

void Coding<PixelPoint>::encode(const PixelPoint& p, Encoder& encoder) { toolsEncodeLanes(encoder, {p.x, p.y}); }

// Reads x and then y, matching the order in encode.
PixelPoint Coding<PixelPoint>::decode(Decoder& decoder) {
    UnkeyedDecodingContainer c = decoder.unkeyedContainer();
    PixelPoint p;
    p.x = c.decode<int64_t>();
    p.y = c.decode<int64_t>();
    return p;
}

void Coding<PixelRect>::encode(const PixelRect& r, Encoder& encoder) {
    toolsEncodeLanes(encoder, {r.x, r.y, r.width, r.height});
}

// Reads four numbers in the order x, y, width, height; swapping two of these lines would still
// decode but give a different rectangle.
PixelRect Coding<PixelRect>::decode(Decoder& decoder) {
    UnkeyedDecodingContainer c = decoder.unkeyedContainer();
    PixelRect r;
    r.x = c.decode<int64_t>();
    r.y = c.decode<int64_t>();
    r.width = c.decode<int64_t>();
    r.height = c.decode<int64_t>();
    return r;
}

// The list fromName searches, built once on first use. A tool missing from it could not be found
// by its name.
const std::array<PixelTool, 7>& PixelTool::allCases() {
    static const std::array<PixelTool, 7> cases{pencil, line, rect, fill, eraser, picker, select};
    return cases;
}

std::string_view PixelTool::name() const {
    switch (value) {
    case pencil: return "pencil";
    case line: return "line";
    case rect: return "rect";
    case fill: return "fill";
    case eraser: return "eraser";
    case picker: return "picker";
    case select: return "select";
    }
    // Reached only for a value outside the cases above, which then reads as the pencil.
    return "pencil";
}

// The match is exact, including case, so "Pencil" finds nothing.
std::optional<PixelTool> PixelTool::fromName(std::string_view text) {
    for (PixelTool tool : allCases())
        if (tool.name() == text) return tool;
    return std::nullopt;
}

// Establishes that the pixel count equals width times height, which rows() and paste() depend on.
// Negative sizes become 0, a clip above the pixel limit becomes 0 by 0, and a pixel list of the
// wrong length is replaced by zeros as a whole, not padded or cut.
PixelClip::PixelClip(int64_t width, int64_t height, std::vector<uint8_t> pixels)
    : width(std::max<int64_t>(width, 0)), height(std::max<int64_t>(height, 0)), pixels(std::move(pixels)) {
    // The product of two 64-bit sizes can need more than 64 bits. The members are named through
    // this because the parameters hide them and still hold the unclamped values.
    __int128 count = __int128(this->width) * this->height;
    if (count > maxPixels) {
        this->width = 0;
        this->height = 0;
        count = 0;
    }
    if (__int128(this->pixels.size()) != count) this->pixels.assign(std::size_t(count), 0);
}

std::vector<std::string> PixelClip::rows() const {
    std::vector<std::string> texts;
    // The constructor does not limit the height of a clip with width 0, since its pixel count is 0
    // for any height. It has to be limited here, before one string per row is made.
    if (width == 0) {
        // Rows of no pixels; a height past the pixel limit cannot be made.
        if (height <= maxPixels) texts.assign(std::size_t(height), std::string());
        return texts;
    }
    texts.reserve(std::size_t(height));
    for (int64_t r = 0; r < height; ++r) {
        std::string text(std::size_t(width), '.');
        for (int64_t c = 0; c < width; ++c) text[std::size_t(c)] = PixelSprite::character(pixels[std::size_t(r * width + c)]);
        texts.push_back(std::move(text));
    }
    return texts;
}

// MARK: Pixels

namespace {

// The cel of a frame and layer, or none when either is out of range.
PixelSprite::Cel* toolsCel(PixelSprite& sprite, int64_t frame, int64_t layer) {
    if (layer < 0 || layer >= int64_t(sprite.layers.size()) || frame < 0 || frame >= int64_t(sprite.frames.size()))
        return nullptr;
    std::vector<PixelSprite::Cel>& cels = sprite.layers[std::size_t(layer)].cels;
    if (frame >= int64_t(cels.size())) return nullptr;
    PixelSprite::Cel& cel = cels[std::size_t(frame)];
    // A cel of another size counts as missing. This check is what lets the callers index any point
    // on the canvas without testing the cel's length again.
    return int64_t(cel.size()) == sprite.pixelCount() ? &cel : nullptr;
}

// Casting const away is fine here because the other overload only reads the sprite, and the result
// becomes const again on return.
const PixelSprite::Cel* toolsCel(const PixelSprite& sprite, int64_t frame, int64_t layer) {
    return toolsCel(const_cast<PixelSprite&>(sprite), frame, layer);
}

// Has to hold before y * width + x is used: an x equal to the width would otherwise land on the
// next row.
inline bool toolsInside(const PixelSprite& sprite, int64_t x, int64_t y) {
    return x >= 0 && x < sprite.width && y >= 0 && y < sprite.height;
}

} // namespace

// Does nothing if the cel is missing or the point is off the canvas.
void PixelSprite::setPixel(int64_t frame, int64_t layer, int64_t x, int64_t y, uint8_t value) {
    Cel* cel = toolsCel(*this, frame, layer);
    if (cel && toolsInside(*this, x, y)) (*cel)[std::size_t(y * width + x)] = value;
}

// Returns 0 for a missing cel or a point off the canvas, the same as for an empty pixel, so a
// caller cannot tell them apart.
uint8_t PixelSprite::pixel(int64_t frame, int64_t layer, int64_t x, int64_t y) const {
    const Cel* cel = toolsCel(*this, frame, layer);
    return cel && toolsInside(*this, x, y) ? (*cel)[std::size_t(y * width + x)] : 0;
}

// Returns one, two or four points with the original first. On an 8 by 8 canvas with both mirrors,
// 1, 2 gives 1, 2 then 6, 2 then 1, 5 then 6, 5. A point on the middle line of an odd size is its
// own image and appears twice.
std::vector<PixelPoint> PixelSprite::mirrored(PixelPoint point, PixelMirror mirror) const {
    std::vector<PixelPoint> points{point};
    if (mirror.contains(PixelMirror::horizontal)) points.emplace_back(toolsMirror(width, point.x), point.y);
    if (mirror.contains(PixelMirror::vertical)) {
        // The count is fixed before the loop, which appends to the same list and would otherwise
        // mirror its own results without end.
        const std::size_t n = points.size();
        for (std::size_t i = 0; i < n; ++i) points.emplace_back(points[i].x, toolsMirror(height, points[i].y));
    }
    return points;
}

void PixelSprite::plot(const std::vector<PixelPoint>& points, uint8_t value, int64_t frame, int64_t layer,
                       PixelMirror mirror) {
    // Looked up once for the whole stroke; the canvas test comes after mirroring and is made for
    // each image separately.
    Cel* cel = toolsCel(*this, frame, layer);
    if (!cel) return;
    for (PixelPoint p : points)
        for (PixelPoint q : mirrored(p, mirror))
            if (toolsInside(*this, q.x, q.y)) (*cel)[std::size_t(q.y * width + q.x)] = value;
}

std::vector<PixelPoint> PixelSprite::linePoints(PixelPoint from, PixelPoint to) {
    // In 128 bits: the differences of two 64-bit coordinates need 65.
    const __int128 dx = from.x < to.x ? __int128(to.x) - from.x : __int128(from.x) - to.x;
    // Kept negative, so that the single error term below can be compared with both differences.
    const __int128 dy = -(from.y < to.y ? __int128(to.y) - from.y : __int128(from.y) - to.y);
    // A line this long is reduced to its two ends, which bounds both the memory and the loop. The
    // result still starts at from and ends at to.
    if (std::max(dx, -dy) >= maxStrokePoints) {
        if (from == to) return {from};
        return {from, to};
    }
    const int64_t sx = from.x < to.x ? 1 : -1, sy = from.y < to.y ? 1 : -1;
    std::vector<PixelPoint> points;
    points.reserve(std::size_t(std::max(dx, -dy)) + 1);
    // Bresenham's method: err tracks the distance from the ideal line. From 0, 0 to 3, 1 it starts
    // at 2 and the points are 0, 0 then 1, 0 then 2, 1 then 3, 1.
    __int128 err = dx + dy;
    int64_t x = from.x, y = from.y;
    while (true) {
        points.emplace_back(x, y);
        if (x == to.x && y == to.y) break;
        // Both tests use the value from before either step, so a single pass can move in x and y
        // at once, giving a diagonal step.
        const __int128 e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    return points;
}

std::vector<PixelPoint> PixelSprite::rectPoints(PixelPoint corner, PixelPoint other, bool filled) {
    const PixelRect r = PixelRect::corners(corner, other);
    // The number of points is worked out first, so an oversized rectangle returns an empty list
    // before memory is reserved. A 4 by 3 outline has 8 + 6 - 4 = 10 points, as each corner is in
    // two sides. That formula fails for a single row or column: 1 by 5 would give 8, so the plain
    // product is used.
    const __int128 count = filled ? __int128(r.width) * r.height
                                  : (r.width == 1 || r.height == 1 ? __int128(r.width) * r.height
                                                                   : 2 * __int128(r.width) + 2 * __int128(r.height) - 4);
    if (count > maxStrokePoints) return {};
    std::vector<PixelPoint> points;
    points.reserve(std::size_t(count));
    const int64_t x0 = r.x, y0 = r.y, x1 = r.x + r.width - 1, y1 = r.y + r.height - 1;
    // The loops test for the last coordinate after using it, so a rectangle ending at the largest
    // 64-bit value stops without incrementing past it.
    for (int64_t y = y0;; ++y) {
        const bool edgeRow = y == y0 || y == y1;
        if (filled || edgeRow) {
            for (int64_t x = x0;; ++x) {
                points.emplace_back(x, y);
                if (x == x1) break;
            }
        } else {
            points.emplace_back(x0, y);
            // A rectangle one column wide has the same left and right edge, and its point is added
            // only once.
            if (x1 != x0) points.emplace_back(x1, y);
        }
        if (y == y1) break;
    }
    return points;
}

// Flood fill over pixels that touch by a side, not diagonally, and share the value under the seed.
// Each mirror image of the point is a seed of its own.
void PixelSprite::fill(PixelPoint at, uint8_t value, int64_t frame, int64_t layer, PixelMirror mirror) {
    Cel* found = toolsCel(*this, frame, layer);
    if (!found) return;
    Cel& cel = *found;
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    // Kept between calls: once it has grown to a region's size, a fill
    // allocates nothing.
    thread_local std::vector<uint32_t> stack;
    for (PixelPoint seed : mirrored(at, mirror)) {
        if (!toolsInside(*this, seed.x, seed.y)) continue;
        const uint32_t start = uint32_t(std::size_t(seed.y) * w + std::size_t(seed.x));
        // Read again for each seed, since an earlier one may already have filled this region. Its
        // value then equals the new one and the seed is skipped; without that test, written pixels
        // would still match the target and be pushed again.
        const uint8_t target = cel[start];
        if (target == value) continue;
        // Each pixel is written as it is pushed, so it is pushed only once
        // and the stack never holds more than the cel.
        uint8_t* const values = cel.data();
        // Room for one entry per pixel is made up front, so the pushes below need no bounds check.
        if (stack.size() < w * h) stack.resize(w * h);
        // Locals, not the vector, so a byte written to the cel does not make
        // the compiler reload the stack's pointers.
        uint32_t* const bottom = stack.data();
        uint32_t* top = bottom;
        values[start] = value;
        *top++ = start;
        while (top != bottom) {
            const uint32_t i = *--top;
            // Recovers the coordinates from the index: with width 8, index 17 is row 2, column 1.
            // The column tests below keep the fill from running over the side edge into the
            // neighboring row.
            const std::size_t y = i / w, x = i - y * w;
            if (x > 0 && values[i - 1] == target) values[i - 1] = value, *top++ = i - 1;
            if (x + 1 < w && values[i + 1] == target) values[i + 1] = value, *top++ = i + 1;
            if (y > 0 && values[i - w] == target) values[i - w] = value, *top++ = uint32_t(i - w);
            if (y + 1 < h && values[i + w] == target) values[i + w] = value, *top++ = uint32_t(i + w);
        }
    }
}

// The points mean different things to each tool: a connected path for pencil, line and eraser, two
// opposite corners for the rectangle, and separate seeds for the fill. The eraser ignores the
// value and writes 0.
void PixelSprite::draw(PixelTool tool, const std::vector<PixelPoint>& points, uint8_t value, int64_t frame,
                       int64_t layer, bool filled, PixelMirror mirror) {
    if (points.empty()) return;
    switch (tool) {
    case PixelTool::pencil:
    case PixelTool::line:
    case PixelTool::eraser: {
        const uint8_t written = tool == PixelTool::eraser ? 0 : value;
        std::vector<PixelPoint> path{points.front()};
        // Each segment begins with the point the previous one ended on, so its first point is
        // skipped. A single input point leaves just itself in the path and draws a dot.
        for (std::size_t i = 1; i < points.size(); ++i) {
            std::vector<PixelPoint> segment = linePoints(points[i - 1], points[i]);
            path.insert(path.end(), segment.begin() + 1, segment.end());
        }
        plot(path, written, frame, layer, mirror);
        return;
    }
    case PixelTool::rect: {
        // Only the part on the canvas matters (a mirror image of a point off
        // the canvas is off it too), so a rectangle of any size costs no
        // more than the canvas.
        Cel* cel = toolsCel(*this, frame, layer);
        if (!cel) return;
        // From the corners themselves: a span of the whole 64-bit range has
        // no width that fits.
        const int64_t x0 = std::min(points.front().x, points.back().x), x1 = std::max(points.front().x, points.back().x);
        const int64_t y0 = std::min(points.front().y, points.back().y), y1 = std::max(points.front().y, points.back().y);
        const int64_t left = std::max<int64_t>(x0, 0), right = std::min<int64_t>(x1, width - 1);
        const int64_t top = std::max<int64_t>(y0, 0), bottom = std::min<int64_t>(y1, height - 1);
        for (int64_t y = top; y <= bottom; ++y)
            for (int64_t x = left; x <= right; ++x) {
                // Edges are compared with the original corners, not the clipped ones. If x0 is -3,
                // drawing starts at column 0, but that column is not an edge and the outline stays
                // open there.
                if (!filled && y != y0 && y != y1 && x != x0 && x != x1) continue;
                for (PixelPoint q : mirrored({x, y}, mirror))
                    if (toolsInside(*this, q.x, q.y)) (*cel)[std::size_t(q.y * width + q.x)] = value;
            }
        return;
    }
    case PixelTool::fill:
        for (PixelPoint p : points) fill(p, value, frame, layer, mirror);
        return;
    case PixelTool::picker:
    // These two tools change no pixels.
    case PixelTool::select: return;
    }
}

// Draws text rows with one character per pixel and returns the characters that have no value.
// Those leave their pixel as it was but still use up a column, so the rest of the row stays
// aligned. They are collected even when the cel is missing or the point is off the canvas.
std::set<std::string> PixelSprite::stamp(const std::vector<std::string>& rows, int64_t x, int64_t y, int64_t frame,
                                         int64_t layer, bool clear) {
    std::set<std::string> unknown;
    Cel* cel = toolsCel(*this, frame, layer);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int64_t py = toolsAdd(y, int64_t(std::min<std::size_t>(r, std::size_t(std::numeric_limits<int64_t>::max()))));
        int64_t column = 0;
        // Goes by grapheme cluster and not by byte, so a character of several bytes takes one
        // column.
        for (std::string_view cluster : utf8::graphemeClusters(rows[r])) {
            const int64_t px = toolsAdd(x, column++);
            std::optional<uint8_t> written;
            // Dots and spaces are gaps that let the old pixel show through, unless clear asks for
            // them to be written as empty.
            if (cluster == "." || cluster == " ") {
                if (clear) written = 0;
            } else if (std::optional<uint8_t> v = value(cluster)) {
                written = *v;
            } else {
                unknown.emplace(cluster);
            }
            if (written && cel && toolsInside(*this, px, py)) (*cel)[std::size_t(py * width + px)] = *written;
        }
    }
    return unknown;
}

void PixelSprite::clearCel(int64_t frame, int64_t layer) {
    // The size stays the same; only the values are set to 0.
    if (Cel* cel = toolsCel(*this, frame, layer)) std::fill(cel->begin(), cel->end(), uint8_t(0));
}

// MARK: Selections

std::optional<PixelClip> PixelSprite::copy(PixelRect rect, int64_t frame, int64_t layer) const {
    const Cel* cel = toolsCel(*this, frame, layer);
    // The clip has the size of the clamped rectangle, which may be smaller than the one asked for.
    const PixelRect r = rect.clamped(width, height);
    if (!cel || r.isEmpty()) return std::nullopt;
    std::vector<uint8_t> pixels;
    pixels.reserve(std::size_t(r.width * r.height));
    for (int64_t y = r.y; y < r.y + r.height; ++y) {
        // The pixels of a row lie next to each other, so each row is copied as one range.
        const auto row = cel->begin() + std::ptrdiff_t(y * width + r.x);
        pixels.insert(pixels.end(), row, row + std::ptrdiff_t(r.width));
    }
    return PixelClip(r.width, r.height, std::move(pixels));
}

// Takes no layer: each pixel is the result of pick() for the frame at that point.
std::optional<PixelClip> PixelSprite::copyMerged(PixelRect rect, int64_t frame) const {
    const PixelRect r = rect.clamped(width, height);
    if (frame < 0 || frame >= int64_t(frames.size()) || r.isEmpty()) return std::nullopt;
    std::vector<uint8_t> pixels;
    pixels.reserve(std::size_t(r.width * r.height));
    for (int64_t y = r.y; y < r.y + r.height; ++y)
        for (int64_t x = r.x; x < r.x + r.width; ++x) pixels.push_back(pick(frame, x, y));
    return PixelClip(r.width, r.height, std::move(pixels));
}

void PixelSprite::paste(const PixelClip& clip, int64_t x, int64_t y, int64_t frame, int64_t layer, bool opaque) {
    Cel* cel = toolsCel(*this, frame, layer);
    // The clip's sizes are checked against its pixel list again, because the loop below indexes by
    // them.
    if (!cel || clip.height <= 0 || clip.width <= 0 ||
        __int128(clip.pixels.size()) != __int128(clip.width) * clip.height)
        return;
    // Only the clip's rows and columns that land on the canvas.
    const __int128 wideC0 = std::max<__int128>(0, -__int128(x)), wideC1 = std::min<__int128>(clip.width, __int128(width) - x);
    // In 128 bits, since negating the smallest 64-bit value would overflow. The columns work the
    // same way: a clip 4 wide pasted at x -2 on a canvas 3 wide gives the range 2 to 4, so its
    // columns 2 and 3 land on 0 and 1.
    const __int128 wideR0 = std::max<__int128>(0, -__int128(y)), wideR1 = std::min<__int128>(clip.height, __int128(height) - y);
    if (wideC0 >= wideC1 || wideR0 >= wideR1) return;
    // The ranges now lie between 0 and the clip's size, so narrowing them loses nothing.
    const int64_t c0 = int64_t(wideC0), c1 = int64_t(wideC1), r0 = int64_t(wideR0), r1 = int64_t(wideR1);
    for (int64_t r = r0; r < r1; ++r)
        for (int64_t c = c0; c < c1; ++c) {
            const uint8_t v = clip.pixels[std::size_t(r * clip.width + c)];
            // Empty pixels of the clip leave the canvas as it is unless opaque is set, in which
            // case they erase.
            if (v != 0 || opaque) (*cel)[std::size_t((y + r) * width + (x + c))] = v;
        }
}

void PixelSprite::clear(PixelRect rect, int64_t frame, int64_t layer) {
    Cel* cel = toolsCel(*this, frame, layer);
    const PixelRect r = rect.clamped(width, height);
    if (!cel || r.isEmpty()) return;
    // Works through the same clamped rectangle as copy(), so move() clears exactly the pixels it
    // has picked up.
    for (int64_t y = r.y; y < r.y + r.height; ++y) {
        const auto row = cel->begin() + std::ptrdiff_t(y * width + r.x);
        std::fill(row, row + std::ptrdiff_t(r.width), uint8_t(0));
    }
}

// The pixels are taken before the source is cleared, and the clip owns them, so source and target
// may overlap. Nothing is cleared if there was nothing to copy. Pixels moved off the canvas are
// lost.
void PixelSprite::move(PixelRect rect, int64_t dx, int64_t dy, int64_t frame, int64_t layer, bool copy) {
    std::optional<PixelClip> clip = this->copy(rect, frame, layer);
    if (!clip) return;
    if (!copy) clear(rect, frame, layer);
    const PixelRect r = rect.clamped(width, height);
    // The offset applies to the corner of the clamped rectangle, because that is where the clip
    // begins. The paste is not opaque, so empty pixels in the selection do not erase what lies at
    // the target.
    paste(*clip, toolsAdd(r.x, dx), toolsAdd(r.y, dy), frame, layer, false);
}

} // namespace quarn

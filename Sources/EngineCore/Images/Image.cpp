#include "EngineCore/Images/Image.h"

#include "EngineCore/Diagnostics/EngineLog.h"

#include <limits>
#include <string>

namespace quarn {

namespace detail {
int64_t imageValueCount(int64_t width, int64_t height) {
    if (width < 0 || height < 0) return -1;
    int64_t count = 0;
    if (__builtin_mul_overflow(width, height, &count) || __builtin_mul_overflow(count, int64_t(4), &count)) return -1;
    return count;
}
} // namespace detail

namespace {
std::string sizeText(int64_t width, int64_t height) { return std::to_string(width) + "x" + std::to_string(height); }

void checkCount(const char* type, int64_t width, int64_t height, size_t count) {
    int64_t expected = detail::imageValueCount(width, height);
    if (expected < 0 || uint64_t(expected) != count)
        engineFatal(std::string(type) + " of " + sizeText(width, height) + " needs width * height * 4 values, got " +
                    std::to_string(count));
}
} // namespace

const std::vector<uint8_t>& Image::noPixels() {
    static const std::vector<uint8_t> none;
    return none;
}

Image::Image(int64_t width, int64_t height, std::vector<uint8_t> pixels) : width_(width), height_(height) {
    checkCount("An image", width, height, pixels.size());
    if (!pixels.empty()) pixels_ = std::make_shared<const std::vector<uint8_t>>(std::move(pixels));
}

Image::Image(int64_t width, int64_t height, std::span<const uint8_t> bgra, int64_t bytesPerRow)
    : width_(width), height_(height) {
    int64_t count = detail::imageValueCount(width, height);
    if (count < 0) engineFatal("An image of " + sizeText(width, height) + " is not possible");
    int64_t rowBytes = width * 4;
    if (bytesPerRow < rowBytes)
        engineFatal("BGRA rows of " + std::to_string(bytesPerRow) + " bytes cannot hold " + std::to_string(width) +
                    " pixels");
    if (height > 0) {
        // The last row only needs its pixels, not the whole pitch.
        int64_t needed = 0;
        if (__builtin_mul_overflow(height - 1, bytesPerRow, &needed) ||
            __builtin_add_overflow(needed, rowBytes, &needed) || uint64_t(needed) > bgra.size())
            engineFatal("A BGRA buffer of " + std::to_string(bgra.size()) + " bytes is too short for " +
                        std::to_string(height) + " rows of " + std::to_string(bytesPerRow) + " bytes");
    }
    std::vector<uint8_t> pixels(static_cast<std::size_t>(count));
    uint8_t* out = pixels.data();
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* row = bgra.data() + y * bytesPerRow;
        for (int64_t x = 0; x < width; ++x, out += 4, row += 4) {
            out[0] = row[2];
            out[1] = row[1];
            out[2] = row[0];
            out[3] = row[3];
        }
    }
    if (!pixels.empty()) pixels_ = std::make_shared<const std::vector<uint8_t>>(std::move(pixels));
}

FloatImage::FloatImage(int64_t width, int64_t height, std::vector<float> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {
    checkCount("A float image", width, height, pixels_.size());
}

} // namespace quarn

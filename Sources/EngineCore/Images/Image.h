#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace quarn {

/// An 8-bit RGBA picture: rows top first, four bytes per pixel (R, G, B, A),
/// rows packed with no gap. `pixels()` always holds exactly width · height · 4
/// bytes; the constructors stop the program on anything else, so no image with
/// an inconsistent size can exist. A plain value, safe to hand between threads.
/// The pixels never change once made, so copies share them: handing a cached
/// picture on costs no pixel copy.
class Image {
public:
    /// The empty 0x0 image.
    Image() = default;
    /// Takes `pixels` as they are; a byte count other than width · height · 4
    /// (or a negative or overflowing size) stops the program.
    Image(int64_t width, int64_t height, std::vector<uint8_t> pixels);
    /// From BGRA rows `bytesPerRow` apart (GPU read-backs): red and blue are
    /// swapped and bytes past width · 4 in each row are skipped. A pitch below
    /// width · 4, or a buffer shorter than the rows it claims, stops the
    /// program instead of reading past its end.
    Image(int64_t width, int64_t height, std::span<const uint8_t> bgra, int64_t bytesPerRow);

    int64_t width() const { return width_; }
    int64_t height() const { return height_; }
    const std::vector<uint8_t>& pixels() const { return pixels_ ? *pixels_ : noPixels(); }

    /// The image as PNG bytes. Throws PNGEncodeError for an image with no
    /// pixels, which the format cannot hold.
    std::vector<uint8_t> pngData() const;
    /// Creates or empties the file and streams the PNG into it. Throws
    /// FileError when the file cannot be created or written (a partly written
    /// file stays), PNGEncodeError for an image with no pixels (nothing is
    /// created then).
    void writePNG(const std::filesystem::path& path) const;

    friend bool operator==(const Image& a, const Image& b) {
        return a.width_ == b.width_ && a.height_ == b.height_ &&
               (a.pixels_ == b.pixels_ || a.pixels() == b.pixels());
    }

private:
    static const std::vector<uint8_t>& noPixels();

    int64_t width_ = 0;
    int64_t height_ = 0;
    /// Null for an image without pixels.
    std::shared_ptr<const std::vector<uint8_t>> pixels_;
};

/// A 32-bit float RGBA picture (HDR environments, colour lookup tables): the
/// layout of `Image` with four floats per pixel, linear and unclamped; the
/// count is width · height · 4, enforced the same way.
class FloatImage {
public:
    FloatImage() = default;
    FloatImage(int64_t width, int64_t height, std::vector<float> pixels);

    int64_t width() const { return width_; }
    int64_t height() const { return height_; }
    const std::vector<float>& pixels() const { return pixels_; }

    friend bool operator==(const FloatImage&, const FloatImage&) = default;

private:
    int64_t width_ = 0;
    int64_t height_ = 0;
    std::vector<float> pixels_;
};

namespace detail {
/// width · height · 4 when both are non-negative and the product fits, else -1.
int64_t imageValueCount(int64_t width, int64_t height);
} // namespace detail

} // namespace quarn

// PNG goes through libspng and JPEG through TurboJPEG, both hardened against
// hostile files upstream; stb_image reads only TGA and Radiance HDR here. Its
// functions are static in this translation unit, so nothing clashes with
// another copy of the library elsewhere in a program.
#include "EngineCore/Images/ImageDecoder.h"

#include "EngineCore/Files/FileRead.h"

#include <cmath>
#include <cstring>

#include <spng.h>
#include <turbojpeg.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_TGA
#define STBI_ONLY_HDR
#define STBI_NO_STDIO
// Per side; a hostile header cannot make the decoder allocate beyond this.
#define STBI_MAX_DIMENSIONS 16384
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <memory>

namespace quarn {

int64_t DecodedImage::width() const {
    return std::visit([](const auto& i) { return i.width(); }, image);
}
int64_t DecodedImage::height() const {
    return std::visit([](const auto& i) { return i.height(); }, image);
}

namespace ImageDecoder {
namespace {

// The decoders take int lengths.
constexpr size_t maximumBytes = size_t(1) << 31;
constexpr int64_t maximumSide = 16384;
// 16384 x 8192: the largest environment maps in use; 512 MiB as RGBA8.
constexpr int64_t maximumPixels = int64_t(1) << 27;
// Deflate turns one input byte into at most 1032 output bytes.
constexpr int64_t deflateExpansion = 1032;
// A JPEG spends at least one bit on each 8x8 block of its smallest
// component, which may be sampled at 1/16 of the full resolution.
constexpr int64_t jpegPixelsPerByte = 8 * 64 * 16;
// TGA run packets cover 128 pixels, HDR runs 127 per component.
constexpr int64_t stbPixelsPerByte = 128;
// Text, profiles and other chunks the decoder keeps while reading.
constexpr size_t pngAncillaryLimit = size_t(64) << 20;

[[noreturn]] void fail(std::span<const uint8_t> bytes, const char* reason) {
    if (bytes.empty()) throw ImageDecodeError("Image data is empty");
    // An unknown chunk type of zero bytes makes stb_image's text empty.
    if (!reason || !*reason) reason = "unknown error";
    throw ImageDecodeError(std::string("Could not decode image: ") + reason);
}

void screenInput(std::span<const uint8_t> bytes) {
    if (bytes.empty()) fail(bytes, nullptr);
    if (bytes.size() >= maximumBytes) fail(bytes, "too large");
}

void screenSide(std::span<const uint8_t> bytes, int64_t width, int64_t height) {
    if (width > maximumSide || height > maximumSide) fail(bytes, "too large");
}

// Refuses a size before any pixels are allocated: beyond the limits, or more
// pixels than the input could possibly describe, so a small file cannot make
// the decoder allocate for a picture it does not hold.
void screenSize(std::span<const uint8_t> bytes, int64_t width, int64_t height, int64_t decodedBytes,
                int64_t expansion) {
    screenSide(bytes, width, height);
    if (width * height > maximumPixels) fail(bytes, "too large");
    if (decodedBytes / expansion > int64_t(bytes.size())) fail(bytes, "data too short for the image size");
}

enum class Format { png, jpeg, other };

Format formatOf(std::span<const uint8_t> bytes) {
    static constexpr uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (bytes.size() >= sizeof png && std::memcmp(bytes.data(), png, sizeof png) == 0) return Format::png;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return Format::jpeg;
    return Format::other;
}

// PNG

struct SpngFree {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

class PNGReader {
public:
    explicit PNGReader(std::span<const uint8_t> bytes) : bytes_(bytes), ctx_(spng_ctx_new(0)) {
        if (!ctx_) fail(bytes, "out of memory");
        check(spng_set_png_buffer(ctx_.get(), bytes.data(), bytes.size()));
        // No chunk can be longer than the input that carries it.
        check(spng_set_chunk_limits(ctx_.get(), bytes.size(), pngAncillaryLimit));
        check(spng_get_ihdr(ctx_.get(), &header_));
        screenSide(bytes, header_.width, header_.height);
    }

    Size size() const { return {header_.width, header_.height}; }

    Image decode() {
        static constexpr int channels[7] = {1, 0, 3, 1, 2, 0, 4};
        int64_t width = header_.width, height = header_.height;
        int64_t rowBytes = (width * channels[header_.color_type % 7] * header_.bit_depth + 7) / 8;
        screenSize(bytes_, width, height, rowBytes * height, deflateExpansion);
        size_t length = 0;
        check(spng_decoded_image_size(ctx_.get(), SPNG_FMT_RGBA8, &length));
        std::vector<uint8_t> pixels(length);
        check(spng_decode_image(ctx_.get(), pixels.data(), length, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS));
        return Image(width, height, std::move(pixels));
    }

private:
    void check(int code) const {
        if (code != 0) fail(bytes_, spng_strerror(code));
    }

    std::span<const uint8_t> bytes_;
    std::unique_ptr<spng_ctx, SpngFree> ctx_;
    spng_ihdr header_{};
};

// JPEG

struct TurboJPEGFree {
    void operator()(void* h) const { tjDestroy(h); }
};

// Adobe CMYK as stored (255 means no ink): each colour scaled by the black.
uint8_t scaleByBlack(uint8_t value, uint8_t black) {
    unsigned t = unsigned(value) * black + 128;
    return uint8_t((t + (t >> 8)) >> 8);
}

// One handle per reader: a handle that has failed once keeps failing.
class JPEGReader {
public:
    explicit JPEGReader(std::span<const uint8_t> bytes) : bytes_(bytes), handle_(tjInitDecompress()) {
        if (!handle_) fail(bytes, "out of memory");
        check(tjDecompressHeader3(handle_.get(), bytes.data(), (unsigned long)bytes.size(), &width_, &height_,
                                  &subsampling_, &colorspace_));
        // Tables alone, without a frame, read as success.
        if (width_ <= 0 || height_ <= 0) fail(bytes, "no frame header");
        screenSide(bytes, width_, height_);
    }

    Size size() const { return {width_, height_}; }

    Image decode() {
        int64_t pixelCount = int64_t(width_) * height_;
        screenSize(bytes_, width_, height_, pixelCount, jpegPixelsPerByte);
        bool cmyk = colorspace_ == TJCS_CMYK || colorspace_ == TJCS_YCCK;
        std::vector<uint8_t> pixels(size_t(pixelCount) * 4);
        check(tjDecompress2(handle_.get(), bytes_.data(), (unsigned long)bytes_.size(), pixels.data(), width_, 0,
                            height_, cmyk ? TJPF_CMYK : TJPF_RGBA, TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING));
        if (cmyk)
            for (size_t i = 0; i < pixels.size(); i += 4) {
                uint8_t black = pixels[i + 3];
                for (size_t c = 0; c < 3; ++c) pixels[i + c] = scaleByBlack(pixels[i + c], black);
                pixels[i + 3] = 255;
            }
        return Image(width_, height_, std::move(pixels));
    }

private:
    // Warnings count as failures: the library's error code cannot tell a
    // warning followed by an error from a warning alone, and a truncated
    // picture would otherwise arrive filled with grey.
    void check(int result) const {
        if (result != 0) fail(bytes_, tjGetErrorStr2(handle_.get()));
    }

    std::span<const uint8_t> bytes_;
    std::unique_ptr<void, TurboJPEGFree> handle_;
    int width_ = 0, height_ = 0, subsampling_ = 0, colorspace_ = 0;
};

// TGA and HDR

// The reason is reset so a failure never reports an earlier call's text.
void screenStb(std::span<const uint8_t> bytes) {
    stbi__g_failure_reason = nullptr;
    int x = 0, y = 0, channels = 0;
    if (stbi_info_from_memory(bytes.data(), int(bytes.size()), &x, &y, &channels)) {
        // The HDR reader takes a side of 0 from the header.
        if (x <= 0 || y <= 0) fail(bytes, "zero-sized image");
        screenSize(bytes, x, y, int64_t(x) * y, stbPixelsPerByte);
    }
    stbi__g_failure_reason = nullptr;
}

struct StbFree {
    void operator()(void* p) const { stbi_image_free(p); }
};

template <class Value, class Result>
Result copyOut(Value* data, int x, int y) {
    std::unique_ptr<Value, StbFree> owned(data);
    size_t count = size_t(x) * size_t(y) * 4;
    return Result(x, y, std::vector<Value>(data, data + count));
}

// The float conversion stb_image applies to 8-bit sources: gamma 2.2 on the
// colours, alpha linear.
FloatImage toFloat(const Image& image) {
    std::vector<float> values(image.pixels().size());
    const auto& pixels = image.pixels();
    for (size_t i = 0; i < values.size(); ++i) {
        float v = float(pixels[i]) / 255.0f;
        values[i] = i % 4 == 3 ? v : float(std::pow(double(v), double(2.2f)));
    }
    return FloatImage(image.width(), image.height(), std::move(values));
}

} // namespace

Image decode(std::span<const uint8_t> bytes) {
    screenInput(bytes);
    switch (formatOf(bytes)) {
    case Format::png: return PNGReader(bytes).decode();
    case Format::jpeg: return JPEGReader(bytes).decode();
    case Format::other: break;
    }
    screenStb(bytes);
    int x = 0, y = 0, channels = 0;
    stbi_uc* data = stbi_load_from_memory(bytes.data(), int(bytes.size()), &x, &y, &channels, 4);
    if (!data) fail(bytes, stbi_failure_reason());
    return copyOut<stbi_uc, Image>(data, x, y);
}

FloatImage decodeFloat(std::span<const uint8_t> bytes) {
    screenInput(bytes);
    if (formatOf(bytes) != Format::other) return toFloat(decode(bytes));
    screenStb(bytes);
    int x = 0, y = 0, channels = 0;
    float* data = stbi_loadf_from_memory(bytes.data(), int(bytes.size()), &x, &y, &channels, 4);
    if (!data) fail(bytes, stbi_failure_reason());
    return copyOut<float, FloatImage>(data, x, y);
}

bool isHDR(std::span<const uint8_t> bytes) {
    if (bytes.empty() || bytes.size() >= maximumBytes) return false;
    return stbi_is_hdr_from_memory(bytes.data(), int(bytes.size())) != 0;
}

DecodedImage decodeAny(std::span<const uint8_t> bytes) {
    if (isHDR(bytes)) return {decodeFloat(bytes)};
    return {decode(bytes)};
}

DecodedImage decodeAny(const std::filesystem::path& path) { return decodeAny(std::span<const uint8_t>(readWholeFile(path))); }

Image decode(const std::filesystem::path& path) { return decode(std::span<const uint8_t>(readWholeFile(path))); }

Size size(std::span<const uint8_t> bytes) {
    screenInput(bytes);
    switch (formatOf(bytes)) {
    case Format::png: return PNGReader(bytes).size();
    case Format::jpeg: return JPEGReader(bytes).size();
    case Format::other: break;
    }
    stbi__g_failure_reason = nullptr;
    int x = 0, y = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &x, &y, &channels)) fail(bytes, stbi_failure_reason());
    if (x <= 0 || y <= 0) fail(bytes, "zero-sized image");
    return {x, y};
}

} // namespace ImageDecoder
} // namespace quarn

// The one translation unit that compiles the stb_image decoder, limited to the
// four formats the engine reads. Its functions are static here, so nothing
// clashes with another copy of the library elsewhere in a program.
#include "EngineCore/ImageDecoder.h"

#include "EngineCore/AtomicWrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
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

// The library takes an int length.
constexpr size_t maximumBytes = size_t(1) << 31;
// 16384 x 8192: the largest environment maps in use; 512 MiB as RGBA8.
constexpr int64_t maximumPixels = int64_t(1) << 27;

[[noreturn]] void fail(std::span<const uint8_t> bytes, const char* reason = nullptr) {
    if (bytes.empty()) throw ImageDecodeError("Image data is empty");
    if (!reason) reason = stbi__g_failure_reason;
    // An unknown chunk type of zero bytes makes the library's text empty.
    if (!reason || !*reason) reason = "unknown error";
    throw ImageDecodeError(std::string("Could not decode image: ") + reason);
}

// Checks the size and the header before the library allocates pixels; the
// reason is reset so a failure never reports an earlier call's text.
void screen(std::span<const uint8_t> bytes) {
    if (bytes.empty()) fail(bytes);
    if (bytes.size() >= maximumBytes) fail(bytes, "too large");
    stbi__g_failure_reason = nullptr;
    int x = 0, y = 0, channels = 0;
    if (stbi_info_from_memory(bytes.data(), int(bytes.size()), &x, &y, &channels) &&
        int64_t(x) * int64_t(y) > maximumPixels)
        fail(bytes, "too large");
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

std::vector<uint8_t> readWholeFile(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int code = errno;
        throw FileError(path, code, "couldn't read " + path.string() + ": " + std::strerror(code));
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int code = errno;
            ::close(fd);
            throw FileError(path, code, "couldn't read " + path.string() + ": " + std::strerror(code));
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

} // namespace

Image decode(std::span<const uint8_t> bytes) {
    screen(bytes);
    int x = 0, y = 0, channels = 0;
    stbi_uc* data = stbi_load_from_memory(bytes.data(), int(bytes.size()), &x, &y, &channels, 4);
    if (!data) fail(bytes);
    return copyOut<stbi_uc, Image>(data, x, y);
}

FloatImage decodeFloat(std::span<const uint8_t> bytes) {
    screen(bytes);
    int x = 0, y = 0, channels = 0;
    float* data = stbi_loadf_from_memory(bytes.data(), int(bytes.size()), &x, &y, &channels, 4);
    if (!data) fail(bytes);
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
    if (bytes.empty()) fail(bytes);
    if (bytes.size() >= maximumBytes) fail(bytes, "too large");
    stbi__g_failure_reason = nullptr;
    int x = 0, y = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &x, &y, &channels)) fail(bytes);
    return {x, y};
}

} // namespace ImageDecoder
} // namespace quarn

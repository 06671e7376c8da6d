#include "EngineCore/Images/Image.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Images/PNGEncoder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quarn {

std::vector<uint8_t> Image::pngData() const {
    std::vector<uint8_t> out;
    PNGEncoder::encode(width_, height_, pixels(),
                       [&](std::span<const uint8_t> piece) { out.insert(out.end(), piece.begin(), piece.end()); });
    return out;
}

void Image::writePNG(const std::filesystem::path& path) const {
    // Refused sizes must not leave an empty file behind.
    detail::checkPNGSize(width_, height_);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        int code = errno;
        throw FileError(path, code, "couldn't create " + path.string() + ": " + std::strerror(code));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }  // a failure to close changes nothing for the caller
    } closer{fd};
    PNGEncoder::encode(width_, height_, pixels(), [&](std::span<const uint8_t> piece) {
        if (!writeAllToDescriptor(fd, piece)) {
            int code = errno;
            throw FileError(path, code, "couldn't write " + path.string() + ": " + std::strerror(code));
        }
    });
}

} // namespace quarn

#include "EngineCore/Files/FileRead.h"

#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace {
[[noreturn]] void failRead(const std::filesystem::path& path, int code) {
    throw FileError(path, code, "couldn't read " + path.string() + ": " + std::strerror(code));
}

[[noreturn]] void failTooLarge(const std::filesystem::path& path, std::size_t limit) { throwFileTooLarge(path, limit); }
} // namespace

void throwFileTooLarge(const std::filesystem::path& path, std::size_t limit) {
    std::string size;
    if (limit % (std::size_t(1) << 20) == 0) size = std::to_string(limit >> 20) + " MiB";
    else if (limit % 1024 == 0) size = std::to_string(limit >> 10) + " KiB";
    else size = std::to_string(limit) + " bytes";
    throw FileError(path, EFBIG, "couldn't read " + path.string() + ": larger than " + size, "larger than " + size);
}

void requireRegularFile(int fd, const std::filesystem::path& displayPath) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) failRead(displayPath, errno);
    if (S_ISREG(st.st_mode)) return;
    if (S_ISDIR(st.st_mode)) failRead(displayPath, EISDIR);
    throw FileError(displayPath, EINVAL, "couldn't read " + displayPath.string() + ": not a regular file",
                    "not a regular file");
}

std::vector<uint8_t> readToEnd(int fd, const std::filesystem::path& displayPath, std::size_t limit) {
    // A regular file reads straight into a vector of the size left, sparing
    // the regrowth and copies of reading in pieces; what a growing file adds
    // meanwhile, or any other descriptor, is read in pieces after.
    std::vector<uint8_t> bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const off_t position = ::lseek(fd, 0, SEEK_CUR);
        if (position >= 0 && position < st.st_size) {
            // Refused before anything that size is allocated.
            if (uint64_t(st.st_size - position) > limit) failTooLarge(displayPath, limit);
            bytes.resize(std::size_t(st.st_size - position));
        }
    }
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failRead(displayPath, errno);
        if (n == 0) break;
        filled += std::size_t(n);
    }
    bytes.resize(filled);
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failRead(displayPath, errno);
        if (n == 0) break;
        if (std::size_t(n) > limit - bytes.size()) failTooLarge(displayPath, limit);
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

FileDescriptor openRegularFile(const std::filesystem::path& path) {
    // Non-blocking, so that opening a pipe with no writer returns at once
    // and is then refused; a regular file reads as always.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) failRead(path, errno);
    requireRegularFile(fd.get(), path);
    return fd;
}

std::vector<uint8_t> readWholeFile(const std::filesystem::path& path, std::size_t limit) {
    FileDescriptor fd = openRegularFile(path);
    return readToEnd(fd.get(), path, limit);
}

} // namespace quarn

#include "EngineCore/Files/MappedFile.h"

#include "EngineCore/Files/AtomicWrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace {
[[noreturn]] void fail(const std::filesystem::path& path, int code) {
    throw FileError(path, code, "couldn't read " + path.string() + ": " + std::strerror(code));
}
} // namespace

std::shared_ptr<const MappedFile> MappedFile::open(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(path, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        int code = errno;
        ::close(fd);
        fail(path, code);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        fail(path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    std::size_t size = std::size_t(info.st_size);
    void* address = nullptr;
    if (size > 0) {
        address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (address == MAP_FAILED) {
            int code = errno;
            ::close(fd);
            fail(path, code);
        }
    }
    // The mapping keeps the file's pages; the descriptor is not needed.
    ::close(fd);
    return std::shared_ptr<const MappedFile>(new MappedFile(address, size));
}

MappedFile::~MappedFile() {
    if (address_ && size_ > 0) ::munmap(address_, size_);
}

} // namespace quarn

/*
 * Turns a regular file into a read-only memory mapping shared through a reference-counted object.
 * Opening by path borrows a descriptor just long enough to map it, and the last owner's release
 * unmaps the pages.
 */
#include "EngineCore/Files/MappedFile.h"

#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileDescriptor.h"
#include "EngineCore/Files/FileRead.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace {
[[noreturn]] void failMapping(const std::filesystem::path& path, int code) {
    throw FileError(path, code, "couldn't read " + path.string() + ": " + std::strerror(code));
}
} // namespace

std::shared_ptr<const MappedFile> MappedFile::open(const std::filesystem::path& path) {
    // Non-blocking: a pipe with no writer would otherwise hold the open.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) failMapping(path, errno);
    return map(fd.get(), path);
}

std::shared_ptr<const MappedFile> MappedFile::map(int fd, const std::filesystem::path& displayPath) {
    requireRegularFile(fd, displayPath);
    struct stat info {};
    if (::fstat(fd, &info) != 0) failMapping(displayPath, errno);
    std::size_t size = std::size_t(info.st_size);
    void* address = nullptr;
    // An empty file skips the call, since mmap rejects a length of zero; the null address and size
    // 0 then give an empty span and nothing to unmap.
    if (size > 0) {
        address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (address == MAP_FAILED) failMapping(displayPath, errno);
    }
    // The mapping keeps the file's pages; the descriptor is not needed.
    return std::shared_ptr<const MappedFile>(new MappedFile(address, size));
}

MappedFile::~MappedFile() {
    if (address_ && size_ > 0) ::munmap(address_, size_);
}

} // namespace quarn

#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/SecureRandom.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quarn {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& path, int code, const char* action) {
    throw FileError(path, code, "couldn't " + std::string(action) + " " + path.string() + ": " + std::strerror(code));
}

void writeAtomically(const fs::path& path, std::span<const uint8_t> bytes, unsigned mode,
                     const std::function<void()>& beforeCommit, bool flush) {
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    fs::path temp = folder / ("." + path.filename().string() + ".tmp-" + randomHex128());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) fail(path, errno, "write");
    if (!writeAllToDescriptor(fd, bytes) || (flush && ::fsync(fd) != 0)) {
        int code = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        fail(path, code, "write");
    }
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(temp.c_str());
        fail(path, code, "write");
    }
    if (beforeCommit) {
        try {
            beforeCommit();
        } catch (...) {
            ::unlink(temp.c_str());
            throw;
        }
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(temp.c_str());
        fail(path, code, "replace");
    }
    if (!flush) return;
    // The rename is durable only once the folder entry is on disk too.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

bool writeAllToDescriptor(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(size_t(n));
    }
    return true;
}

bool writeAllToDescriptor(int fd, std::string_view text) {
    return writeAllToDescriptor(fd, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void writeFileAtomically(const fs::path& path, std::span<const uint8_t> bytes, unsigned mode,
                         const std::function<void()>& beforeCommit) {
    writeAtomically(path, bytes, mode, beforeCommit, true);
}

void writeFileAtomically(const fs::path& path, std::string_view text, unsigned mode) {
    writeFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), mode);
}

void writeCacheFileAtomically(const fs::path& path, std::string_view text, unsigned mode) {
    writeAtomically(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), mode, {}, false);
}

} // namespace quarn

#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/SecureRandom.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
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
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) fail(path, errno, "write");
    try {
        writeFileAtomicallyAt(dir, path.filename().string(), path, bytes, mode, flush, beforeCommit);
    } catch (...) {
        ::close(dir);
        throw;
    }
    ::close(dir);
}

// Swaps a finished temporary file with the regular file or link holding
// `name`, then removes the old file. False, with nothing changed, where
// there is nothing to swap with, it is a folder, or the file system cannot
// swap; the caller renames then.
bool exchangeIntoPlace(int folder, const std::string& temp, const std::string& name) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) return false;
    if (::renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0) return false;
    if (::unlinkat(folder, temp.c_str(), 0) == 0) return true;
    // A folder slipped into the name since the look: put it back and let
    // the rename report it.
    ::renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_EXCHANGE);
    return false;
}

} // namespace

void writeFileAtomicallyAt(int folder, const std::string& name, const fs::path& displayPath,
                           std::span<const uint8_t> bytes, unsigned mode, bool durable,
                           const std::function<void()>& beforeCommit) {
    std::string temp = "." + name + ".tmp-" + randomHex128();
    int fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) fail(displayPath, errno, "write");
    if (!writeAllToDescriptor(fd, bytes) || (durable && ::fsync(fd) != 0)) {
        int code = errno;
        ::close(fd);
        ::unlinkat(folder, temp.c_str(), 0);
        fail(displayPath, code, "write");
    }
    if (::close(fd) != 0) {
        int code = errno;
        ::unlinkat(folder, temp.c_str(), 0);
        fail(displayPath, code, "write");
    }
    if (beforeCommit) {
        try {
            beforeCommit();
        } catch (...) {
            ::unlinkat(folder, temp.c_str(), 0);
            throw;
        }
    }
    // The rename replaces whatever holds the name, a link included, and
    // never writes through it. A cache write swaps the two files instead
    // and removes the old one under the temporary name: ext4 flushes the
    // new file's data when a rename replaces another file, and that wait
    // is most of a cache store.
    if (!durable && exchangeIntoPlace(folder, temp, name)) return;
    if (::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) {
        int code = errno;
        ::unlinkat(folder, temp.c_str(), 0);
        fail(displayPath, code, "replace");
    }
    // The rename is durable only once the folder entry is on disk too.
    if (durable) ::fsync(folder);
}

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

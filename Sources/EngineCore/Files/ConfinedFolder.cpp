#include "EngineCore/Files/ConfinedFolder.h"

#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Files/PathStrings.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quarn {

namespace fs = std::filesystem;

namespace {

// Cleared for good once the kernel answers that it has no openat2.
std::atomic<bool> kernelLookup{true};

std::string linkAwareReason(int code) { return code == ELOOP ? "a symbolic link is in the way" : std::strerror(code); }

[[noreturn]] void confinedFail(const fs::path& path, int code, const char* action) {
    std::string reason = linkAwareReason(code);
    throw FileError(path, code, std::string("couldn't ") + action + " " + path.string() + ": " + reason, reason);
}

// The pieces of a relative path, or none when one is "." or "..": those
// are never resolved here, so nothing climbs out by its text.
std::optional<std::vector<std::string>> piecesOf(std::string_view relative) {
    std::vector<std::string> pieces;
    for (std::string_view piece : pathPieces(relative)) {
        if (piece == "." || piece == ".." || piece.find('\0') != std::string_view::npos) return std::nullopt;
        pieces.emplace_back(piece);
    }
    return pieces;
}

// A relative path already as the kernel's lookup takes it: pieces joined by
// single slashes, none of them empty, ".", ".." or holding a NUL.
bool isPlainRelative(std::string_view relative) {
    if (relative.empty()) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        const std::string_view piece =
            relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (piece.empty() || piece == "." || piece == ".." || piece.find('\0') != std::string_view::npos) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::vector<std::string> checkedPieces(const ConfinedFolder& folder, std::string_view relative, const char* action) {
    std::optional<std::vector<std::string>> pieces = piecesOf(relative);
    if (!pieces) confinedFail(folder.pathOf(relative), EINVAL, action);
    return std::move(*pieces);
}

// One piece opened from the folder `at`, never through a link: a link is
// ELOOP whatever the flags (O_DIRECTORY alone would say ENOTDIR).
int openPiece(int at, const std::string& name, int flags, unsigned mode = 0) {
    int fd = ::openat(at, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno == ENOTDIR) {
        struct stat st {};
        if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) errno = ELOOP;
        else errno = ENOTDIR;
    }
    return fd;
}

// `path` opened beneath `base` by the kernel's own lookup: the descriptor,
// or -1 with errno set; none when the kernel has no openat2.
std::optional<int> kernelOpen(int base, const char* path, int flags, unsigned mode) {
    open_how how{};
    how.flags = uint64_t(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        long fd = ::syscall(SYS_openat2, base, path, &how, sizeof how);
        if (fd >= 0) return int(fd);
        if (errno == EINTR) continue;
        if (errno != ENOSYS) return -1;
        break;
    }
    kernelLookup.store(false, std::memory_order_relaxed);
    return std::nullopt;
}

// The first `count` pieces opened beneath `base` with `flags`; -1 with
// errno set when that fails.
int openBeneath(int base, const std::vector<std::string>& pieces, std::size_t count, int flags, unsigned mode = 0) {
    if (count == 0) return ::openat(base, ".", flags | O_CLOEXEC, mode);
    if (kernelLookup.load(std::memory_order_relaxed)) {
        std::string joined;
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) joined += '/';
            joined += pieces[i];
        }
        if (std::optional<int> fd = kernelOpen(base, joined.c_str(), flags, mode)) return *fd;
    }
    // Kernels without openat2: each folder opened from the one before it,
    // none through a link, so the walk never leaves `base`.
    FileDescriptor current;
    int at = base;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        int next = openPiece(at, pieces[i], O_RDONLY | O_DIRECTORY);
        if (next < 0) {
            int code = errno;
            current.reset();
            errno = code;
            return -1;
        }
        current = FileDescriptor(next);
        at = next;
    }
    int fd = openPiece(at, pieces[count - 1], flags, mode);
    int code = errno;
    current.reset();
    errno = code;
    return fd;
}

// The open parent of an item and the item's own name. A name directly in
// the folder uses the folder's own descriptor: opening it again would only
// add two system calls to every write, remove and rename.
struct Parent {
    FileDescriptor opened;
    int fd = -1;
    std::string name;
    int get() const { return fd; }
};

Parent parentOf(const ConfinedFolder& folder, std::string_view relative, const char* action) {
    std::vector<std::string> pieces = checkedPieces(folder, relative, action);
    if (pieces.empty()) confinedFail(folder.pathOf(relative), EINVAL, action);
    if (pieces.size() == 1) return Parent{FileDescriptor(), folder.descriptor(), std::move(pieces.back())};
    int fd = openBeneath(folder.descriptor(), pieces, pieces.size() - 1, O_RDONLY | O_DIRECTORY);
    if (fd < 0) confinedFail(folder.pathOf(relative), errno, action);
    return Parent{FileDescriptor(fd), fd, std::move(pieces.back())};
}

// Removes the folder `name` in `parent` with everything in it, walking
// down with an explicit stack (a project's tree can be as deep as anyone
// made it) and never through a link: each level is opened from the one
// above without following, and links are unlinked as names.
int removeTree(int parent, const std::string& name) {
    struct Level {
        DIR* dir;
        std::string name;
    };
    std::vector<Level> stack;
    auto closeAll = [&] {
        for (Level& level : stack) ::closedir(level.dir);
    };
    auto push = [&](int at, const std::string& child) {
        int fd = openPiece(at, child, O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            int code = errno;
            ::close(fd);
            errno = code;
            return false;
        }
        stack.push_back({dir, child});
        return true;
    };
    if (!push(parent, name)) return errno;
    while (!stack.empty()) {
        Level& top = stack.back();
        int at = ::dirfd(top.dir);
        errno = 0;
        const dirent* entry = ::readdir(top.dir);
        if (entry) {
            std::string child = entry->d_name;
            if (child == "." || child == "..") continue;
            struct stat st {};
            if (::fstatat(at, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;
                int code = errno;
                closeAll();
                return code;
            }
            if (S_ISDIR(st.st_mode)) {
                if (!push(at, child)) {
                    int code = errno;
                    closeAll();
                    return code;
                }
            } else if (::unlinkat(at, child.c_str(), 0) != 0 && errno != ENOENT) {
                int code = errno;
                closeAll();
                return code;
            }
            continue;
        }
        if (errno != 0) {
            int code = errno;
            closeAll();
            return code;
        }
        std::string done = top.name;
        ::closedir(top.dir);
        stack.pop_back();
        int above = stack.empty() ? parent : ::dirfd(stack.back().dir);
        if (::unlinkat(above, done.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            int code = errno;
            closeAll();
            return code;
        }
    }
    return 0;
}

} // namespace

ConfinedFolder ConfinedFolder::open(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) confinedFail(folder, errno, "open");
    return ConfinedFolder(FileDescriptor(fd), folder);
}

fs::path ConfinedFolder::pathOf(std::string_view relative) const {
    fs::path result = path_;
    for (std::string_view piece : pathPieces(relative)) result /= fs::path(std::string(piece));
    return result;
}

ConfinedFolder ConfinedFolder::folder(std::string_view relative) const {
    std::vector<std::string> pieces = checkedPieces(*this, relative, "open");
    int fd = openBeneath(descriptor(), pieces, pieces.size(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) confinedFail(pathOf(relative), errno, "open");
    return ConfinedFolder(FileDescriptor(fd), pathOf(relative));
}

ConfinedFolder ConfinedFolder::makeFolders(std::string_view relative, InTheWay inTheWay) const {
    std::vector<std::string> pieces = checkedPieces(*this, relative, "create");
    FileDescriptor current(::openat(descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current) confinedFail(path_, errno, "open");
    fs::path reached = path_;
    // Piece by piece from the open folder before it, so a folder is made
    // only where a real folder holds it.
    for (const std::string& piece : pieces) {
        reached /= piece;
        int next = openPiece(current.get(), piece, O_RDONLY | O_DIRECTORY);
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(current.get(), piece.c_str(), 0755) != 0 && errno != EEXIST) confinedFail(reached, errno, "create");
            next = openPiece(current.get(), piece, O_RDONLY | O_DIRECTORY);
        }
        if (next < 0 && (errno == ELOOP || errno == ENOTDIR) && inTheWay == InTheWay::replace) {
            // Removed as a name: a link goes, never what it points at.
            if (::unlinkat(current.get(), piece.c_str(), 0) != 0 && errno != ENOENT) confinedFail(reached, errno, "create");
            if (::mkdirat(current.get(), piece.c_str(), 0755) != 0 && errno != EEXIST) confinedFail(reached, errno, "create");
            next = openPiece(current.get(), piece, O_RDONLY | O_DIRECTORY);
        }
        if (next < 0) confinedFail(reached, errno, "create");
        current = FileDescriptor(next);
    }
    return ConfinedFolder(std::move(current), reached);
}

std::optional<struct stat> ConfinedFolder::status(std::string_view relative) const {
    struct stat st {};
    // A name in this folder needs no parent opened: fstatat on it never
    // follows a link or leaves the folder. One already plain is looked at as
    // it is, without taking it apart.
    char name[256];
    if (relative.size() < sizeof name && relative.find('/') == std::string_view::npos && isPlainRelative(relative)) {
        std::memcpy(name, relative.data(), relative.size());
        name[relative.size()] = '\0';
        if (::fstatat(descriptor(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
        return st;
    }
    std::optional<std::vector<std::string>> pieces = piecesOf(relative);
    if (!pieces) return std::nullopt;
    if (pieces->empty()) {
        if (::fstat(descriptor(), &st) != 0) return std::nullopt;
        return st;
    }
    if (pieces->size() == 1) {
        if (::fstatat(descriptor(), pieces->front().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
        return st;
    }
    FileDescriptor parent(openBeneath(descriptor(), *pieces, pieces->size() - 1, O_RDONLY | O_DIRECTORY));
    if (!parent) return std::nullopt;
    if (::fstatat(parent.get(), pieces->back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return st;
}

FileDescriptor ConfinedFolder::openForReading(std::string_view relative) const {
    struct stat status {};
    return openForReading(relative, status);
}

FileDescriptor ConfinedFolder::openForReading(std::string_view relative, struct stat& status) const {
    // Non-blocking, so a pipe with no writer opens at once and is refused.
    constexpr int flags = O_RDONLY | O_NONBLOCK;
    std::optional<int> opened;
    // Caches read many small files by paths already in the kernel's form:
    // those go to it as they are, with no pieces taken apart and joined.
    char path[256];
    if (kernelLookup.load(std::memory_order_relaxed) && relative.size() < sizeof path && isPlainRelative(relative)) {
        std::memcpy(path, relative.data(), relative.size());
        path[relative.size()] = '\0';
        opened = kernelOpen(descriptor(), path, flags, 0);
    }
    if (!opened) {
        std::vector<std::string> pieces = checkedPieces(*this, relative, "read");
        opened = openBeneath(descriptor(), pieces, pieces.size(), flags);
    }
    FileDescriptor fd(*opened);
    if (!fd) confinedFail(pathOf(relative), errno, "read");
    if (::fstat(fd.get(), &status) != 0) confinedFail(pathOf(relative), errno, "read");
    if (!S_ISREG(status.st_mode)) requireRegularFile(fd.get(), pathOf(relative));
    return fd;
}

std::vector<uint8_t> ConfinedFolder::read(std::string_view relative, std::size_t limit) const {
    struct stat st {};
    FileDescriptor fd = openForReading(relative, st);
    if (uint64_t(st.st_size) > limit) throwFileTooLarge(pathOf(relative), limit);
    // Asked for one byte more than its size, a file that answers exactly its
    // size has ended: caches read many small files, and this spares them a
    // second status and the read that only finds the end. A file that grew
    // meanwhile is read on to its end, or to one byte past the limit.
    const std::size_t expected = std::size_t(st.st_size);
    const std::size_t most = limit == SIZE_MAX ? limit : limit + 1;
    std::vector<uint8_t> bytes(expected + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled >= most) throwFileTooLarge(pathOf(relative), limit);
            bytes.resize(std::min(most, bytes.size() + std::max<std::size_t>(bytes.size(), 65536)));
        }
        const std::size_t asked = bytes.size() - filled;
        const ssize_t n = ::read(fd.get(), bytes.data() + filled, asked);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) confinedFail(pathOf(relative), errno, "read");
        if (n == 0) break;
        filled += std::size_t(n);
        if (std::size_t(n) < asked && filled == expected) break;
    }
    if (filled > limit) throwFileTooLarge(pathOf(relative), limit);
    bytes.resize(filled);
    return bytes;
}

FileDescriptor ConfinedFolder::createNew(std::string_view relative, unsigned mode) const {
    Parent parent = parentOf(*this, relative, "create");
    int fd = openPiece(parent.get(), parent.name, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd < 0) confinedFail(pathOf(relative), errno, "create");
    return FileDescriptor(fd);
}

void ConfinedFolder::writeReplacing(std::string_view relative, std::span<const uint8_t> bytes) const {
    Parent parent = parentOf(*this, relative, "write");
    if (::unlinkat(parent.get(), parent.name.c_str(), 0) != 0 && errno != ENOENT)
        confinedFail(pathOf(relative), errno, "write");
    FileDescriptor fd(openPiece(parent.get(), parent.name, O_WRONLY | O_CREAT | O_EXCL, 0644));
    if (!fd) confinedFail(pathOf(relative), errno, "write");
    if (!writeAllToDescriptor(fd.get(), bytes)) confinedFail(pathOf(relative), errno, "write");
    if (::close(fd.release()) != 0) confinedFail(pathOf(relative), errno, "write");
}

void ConfinedFolder::writeAtomically(std::string_view relative, std::span<const uint8_t> bytes, bool durable,
                                     unsigned mode) const {
    Parent parent = parentOf(*this, relative, "write");
    writeFileAtomicallyAt(parent.get(), parent.name, pathOf(relative), bytes, mode, durable);
}

void ConfinedFolder::writeAtomically(std::string_view relative, std::string_view text, bool durable,
                                     unsigned mode) const {
    writeAtomically(relative, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), durable, mode);
}

void ConfinedFolder::remove(std::string_view relative) const {
    Parent parent = parentOf(*this, relative, "remove");
    struct stat st {};
    if (::fstatat(parent.get(), parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        confinedFail(pathOf(relative), errno, "remove");
    int code = 0;
    if (S_ISDIR(st.st_mode))
        code = removeTree(parent.get(), parent.name);
    else if (::unlinkat(parent.get(), parent.name.c_str(), 0) != 0)
        code = errno;
    if (code != 0) confinedFail(pathOf(relative), code, "remove");
}

void ConfinedFolder::removeFile(std::string_view relative) const {
    Parent parent = parentOf(*this, relative, "remove");
    if (::unlinkat(parent.get(), parent.name.c_str(), 0) != 0) confinedFail(pathOf(relative), errno, "remove");
}

void ConfinedFolder::rename(std::string_view from, std::string_view to, bool replace) const {
    Parent source = parentOf(*this, from, "move");
    Parent target = parentOf(*this, to, "move");
    const char* a = source.name.c_str();
    const char* b = target.name.c_str();
    int result;
    if (replace) {
        result = ::renameat(source.get(), a, target.get(), b);
    } else {
        result = ::renameat2(source.get(), a, target.get(), b, RENAME_NOREPLACE);
        // A file system that cannot refuse by itself: check, then rename.
        if (result != 0 && errno == EINVAL) {
            struct stat st {};
            if (::fstatat(target.get(), b, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                errno = EEXIST;
            } else {
                result = ::renameat(source.get(), a, target.get(), b);
            }
        }
    }
    if (result != 0) {
        int code = errno;
        std::string reason = linkAwareReason(code);
        throw FileError(pathOf(from), code,
                        "couldn't move " + pathOf(from).string() + " to " + pathOf(to).string() + ": " + reason, reason);
    }
}

std::vector<std::string> ConfinedFolder::names(std::string_view relative) const {
    std::vector<std::string> pieces = checkedPieces(*this, relative, "list");
    int fd = openBeneath(descriptor(), pieces, pieces.size(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) confinedFail(pathOf(relative), errno, "list");
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int code = errno;
        ::close(fd);
        confinedFail(pathOf(relative), code, "list");
    }
    std::vector<std::string> list;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") list.emplace_back(name);
    }
    int code = errno;
    ::closedir(dir);
    if (code != 0) confinedFail(pathOf(relative), code, "list");
    return list;
}

bool ConfinedFolder::setKernelLookup(bool enabled) { return kernelLookup.exchange(enabled); }

} // namespace quarn

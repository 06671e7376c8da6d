#include "EngineCore/Files/PrivateFolder.h"
#include "EngineCore/Files/AtomicWrite.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace fs = std::filesystem;

fs::path perUserTemporaryFolder(std::string_view name) {
    const char* tmp = std::getenv("TMPDIR");
    fs::path base = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
    return base / (std::string(name) + "-" + std::to_string(getuid()));
}

namespace {
[[noreturn]] void refuse(const fs::path& folder, int code, const std::string& problem) {
    throw FileError(folder, code, folder.string() + " is not a private folder: " + problem);
}
} // namespace

void ensurePrivateFolder(const fs::path& folder) {
    // Every missing folder on the way is made 0700. One that exists keeps its
    // mode: it may be shared (a sticky temporary folder), and changing it
    // would lock its other users out.
    fs::path partial;
    for (const fs::path& part : folder) {
        partial /= part;
        if (part.empty() || ::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
        int code = errno;
        throw FileError(partial, code, "couldn't create " + partial.string() + ": " + std::strerror(code));
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        int code = errno;
        throw FileError(folder, code, "couldn't create " + folder.string() + ": " + std::strerror(code));
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) refuse(folder, ENOTDIR, "not a directory");
    if (st.st_uid != ::geteuid()) refuse(folder, EPERM, "owned by another user");
    // Without the sticky bit, anyone who may write here may also replace our files.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
        refuse(folder, EPERM, "other users can write to it");
}

} // namespace quarn

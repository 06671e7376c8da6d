#include "EngineCore/PrivateFolder.h"
#include "EngineCore/AtomicWrite.h"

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

void ensurePrivateFolder(const fs::path& folder) {
    std::error_code ec;
    if (!folder.parent_path().empty()) fs::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw FileError(folder, errno, "couldn't create " + folder.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        throw FileError(folder, errno, "couldn't create " + folder.string() + ": " + std::strerror(errno));
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
        throw FileError(folder, ENOTDIR, folder.string() + " is not a private folder: not a directory");
    if (st.st_uid != getuid())
        throw FileError(folder, EPERM, folder.string() + " is not a private folder: owned by another user");
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        throw FileError(folder, errno, folder.string() + " is not a private folder: " + std::strerror(errno));
}

} // namespace quarn

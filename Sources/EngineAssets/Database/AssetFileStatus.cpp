#include "EngineAssets/Database/AssetFileStatus.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <system_error>
#include <unistd.h>

namespace quarn {

namespace fs = std::filesystem;

AssetFileStatus AssetFileStatus::of(const struct stat& st) {
    // Seconds from 1970 to 2001, the reference date the stored times count from.
    constexpr double referenceDate = 978307200.0;
    return AssetFileStatus{int64_t(st.st_size),
                           double(st.st_mtim.tv_sec) - referenceDate + double(st.st_mtim.tv_nsec) * 1e-9,
                           S_ISREG(st.st_mode), S_ISLNK(st.st_mode)};
}

std::optional<AssetFileStatus> AssetFileStatus::of(const fs::path& path, bool followLinks) {
    struct stat st {};
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
    return of(st);
}

bool isPathInside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f) {
        if (f->empty()) continue;
        if (p == path.end() || *p != *f) return false;
        ++p;
    }
    return true;
}

namespace {

// Each folder is read through its own descriptor and each item's status
// taken relative to it, so no item costs a lookup of its whole path.
struct TreeWalk {
    const std::function<void(const AssetTreeItem&)>& visit;
    std::string url;
    std::string path;
    bool failed = false;

    // Walks the open folder `fd`, which it closes; `path` and `url` name it.
    void folder(int fd) {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            failed = true;
            return;
        }
        std::unique_ptr<DIR, int (*)(DIR*)> closing(dir, ::closedir);
        size_t pathLength = path.size(), urlLength = url.size();
        while (!failed) {
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry) {
                failed = errno != 0;
                break;
            }
            std::string_view name = entry->d_name;
            // Hidden items are skipped and not entered; "." and ".." are among them.
            if (name.starts_with('.')) continue;
            struct stat st {};
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (pathLength > 0) path += '/';
            path += name;
            if (!url.ends_with('/')) url += '/';
            url += name;
            visit(AssetTreeItem{url, path, std::string_view(path).substr(path.size() - name.size()), st});
            // Links are never entered: their own status is not a folder's.
            if (S_ISDIR(st.st_mode)) {
                int sub = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0)
                    folder(sub);
                else if (errno != EACCES)
                    failed = true;
            }
            path.resize(pathLength);
            url.resize(urlLength);
        }
    }
};

} // namespace

bool walkAssetTree(const fs::path& folder, const std::function<void(const AssetTreeItem&)>& visit) {
    std::error_code ec;
    fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that may not be read is walked as an empty one.
    if (fd < 0) return errno == EACCES;
    TreeWalk walk{visit, base.native(), {}};
    walk.folder(fd);
    return true;
}

bool walkAssetTree(int folder, const fs::path& base, const std::function<void(const AssetTreeItem&)>& visit) {
    int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES;
    TreeWalk walk{visit, base.native(), {}};
    walk.folder(fd);
    return true;
}

} // namespace quarn

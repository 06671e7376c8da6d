/*
 * Turns stat results into asset file statuses, tests whether a path lies in a folder, and walks a
 * folder's tree, giving the visitor each entry that is not hidden with its '/'-joined path
 * relative to that folder.
 */
#include "EngineAssets/AssetFileStatus.h"

#include <system_error>

namespace quarn {

namespace fs = std::filesystem;

AssetFileStatus AssetFileStatus::of(const struct stat& st) {
    // Seconds from 1970 to 2001, the reference date the stored times count from.
    constexpr double referenceDate = 978307200.0;
    // A tv_sec of 978307201 with a tv_nsec of 500000000 gives 1.5.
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
        // A trailing slash yields an empty last component, which must not count against the path.
        if (f->empty()) continue;
        // Whole components are compared, so /a/bc is not inside /a/b, while a folder is inside
        // itself. Nothing is normalised first.
        if (p == path.end() || *p != *f) return false;
        ++p;
    }
    return true;
}

bool walkAssetTree(const fs::path& folder, const std::function<void(const AssetTreeItem&)>& visit) {
    std::error_code ec;
    fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    fs::recursive_directory_iterator walk(base, fs::directory_options::skip_permission_denied, ec);
    if (ec) return false;
    std::string path;
    for (auto end = fs::recursive_directory_iterator(); walk != end; walk.increment(ec)) {
        if (ec) break;
        const fs::path& url = walk->path();
        if (url.filename().native().starts_with('.')) {
            // Keeps the contents of a hidden folder out along with the folder.
            walk.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        // lstat describes a link itself; an entry that has vanished since it was listed is passed
        // over.
        if (::lstat(url.c_str(), &st) != 0) continue;
        path.clear();
        for (const fs::path& piece : url.lexically_relative(base)) {
            if (!path.empty()) path += '/';
            path += piece.native();
        }
        if (path.empty() || path.starts_with("..")) continue;
        visit(AssetTreeItem{url, path, st});
    }
    return true;
}

} // namespace quarn

#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace quarn {

/// What the asset side keeps of a file's state: its size and content
/// modification time in seconds since 2001-01-01 00:00:00 UTC.
struct AssetFileStatus {
    int64_t size = 0;
    double modified = 0;
    bool isRegularFile = false;
    bool isLink = false;

    /// The status of the file (of a link itself unless `followLinks`), or
    /// none when it cannot be had.
    static std::optional<AssetFileStatus> of(const std::filesystem::path& path, bool followLinks = true);
    static AssetFileStatus of(const struct stat& status);

    friend bool operator==(const AssetFileStatus&, const AssetFileStatus&) = default;
};

/// Whether `path` is `folder` or lies below it, compared by whole
/// components as given (resolve links on both sides first).
bool isPathInside(const std::filesystem::path& path, const std::filesystem::path& folder);

/// One item met by `walkAssetTree`.
struct AssetTreeItem {
    /// The walked path: the resolved base, "/" and `path`.
    const std::string& url;
    /// Relative to the base, "/"-separated.
    const std::string& path;
    /// The item's own name, the last piece of `path`.
    std::string_view name;
    /// The item's own status (a link's, not its target's).
    const struct stat& status;
};

/// The one walk of a folder tree on the asset side: every item below the
/// folder (resolved first) with its own status, hidden names (a leading
/// ".") skipped and not entered, links neither followed nor entered, so
/// nothing outside the folder is reached. False when the folder cannot be
/// walked; a failure part-way ends the walk.
bool walkAssetTree(const std::filesystem::path& folder, const std::function<void(const AssetTreeItem&)>& visit);
/// The same walk of an open folder (the descriptor stays the caller's),
/// each item's `url` being `base`, "/" and its path.
bool walkAssetTree(int folder, const std::filesystem::path& base,
                   const std::function<void(const AssetTreeItem&)>& visit);

} // namespace quarn

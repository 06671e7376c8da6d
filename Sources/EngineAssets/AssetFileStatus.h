#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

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
};

} // namespace quarn

#include "EngineAssets/AssetFileStatus.h"

#include <sys/stat.h>

namespace quarn {

std::optional<AssetFileStatus> AssetFileStatus::of(const std::filesystem::path& path, bool followLinks) {
    struct stat st {};
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
    // Seconds from 1970 to 2001, the reference date the stored times count from.
    constexpr double referenceDate = 978307200.0;
    return AssetFileStatus{int64_t(st.st_size),
                           double(st.st_mtim.tv_sec) - referenceDate + double(st.st_mtim.tv_nsec) * 1e-9,
                           S_ISREG(st.st_mode), S_ISLNK(st.st_mode)};
}

} // namespace quarn

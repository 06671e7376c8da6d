/*
 * Derives display text from plain data: an asset's file name from its path, and a one-line account
 * of a scan from the report's lists.
 */
#include "EngineAssets/Database/AssetRecord.h"

namespace quarn {

std::string AssetRecord::fileName() const {
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    // Empty or all slashes: returned as it is, which also keeps `end - 1` below from wrapping
    // around. For "a/b//", `end` is 3 and the slash found at 1 gives "b".
    if (end == 0) return path;
    std::size_t start = path.rfind('/', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    return path.substr(start, end - start);
}

bool AssetScanReport::hasChanges() const {
    return !added.empty() || !moved.empty() || !removed.empty() || !reassigned.empty() || !imported.empty();
}

std::string AssetScanReport::summary() const {
    std::string text;
    auto part = [&text](std::size_t count, const char* what) {
        if (count == 0) return;
        if (!text.empty()) text += ", ";
        text += std::to_string(count) + what;
    };
    part(added.size(), " added");
    part(moved.size(), " moved");
    part(removed.size(), " removed");
    part(reassigned.size(), " duplicate ids replaced");
    part(orphanedSidecars.size(), " orphaned sidecars");
    part(imported.size(), " imported");
    // A negative count is shown as none, since the cast would turn it into a huge number.
    part(upToDate > 0 ? std::size_t(upToDate) : 0, " up to date");
    part(errors.size(), " failed");
    return text.empty() ? "no changes" : text;
}

} // namespace quarn

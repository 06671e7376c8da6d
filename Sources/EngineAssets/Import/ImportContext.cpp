#include "EngineAssets/Import/ImportContext.h"

#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Database/AssetFileStatus.h"
#include "EngineAssets/Database/ContentHash.h"
#include "EngineCore/Files/ConfinedFolder.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Files/PathStrings.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace quarn {

namespace fs = std::filesystem;

void DependencyLog::record(LibraryIndex::Dependency dependency) {
    std::lock_guard lock(mutex_);
    std::string path = dependency.path;
    byPath_.insert_or_assign(std::move(path), std::move(dependency));
}

std::vector<LibraryIndex::Dependency> DependencyLog::all() const {
    std::lock_guard lock(mutex_);
    std::vector<LibraryIndex::Dependency> list;
    list.reserve(byPath_.size());
    for (const auto& [path, dependency] : byPath_) list.push_back(dependency);
    return list;
}

namespace {

std::vector<std::string> pieces(std::string_view path) {
    std::vector<std::string_view> views = pathPieces(path);
    return {views.begin(), views.end()};
}

} // namespace

std::string ImportContext::normalizedPath(std::string_view assetPath, std::string_view relativePath) {
    std::vector<std::string> folder = pieces(assetPath);
    if (!folder.empty()) folder.pop_back();
    for (std::string& piece : pieces(relativePath)) {
        if (piece == ".") continue;
        if (piece == "..") {
            if (!folder.empty()) folder.pop_back();
            continue;
        }
        folder.push_back(std::move(piece));
    }
    std::string joined;
    for (const std::string& piece : folder) {
        if (!joined.empty()) joined += '/';
        joined += piece;
    }
    return joined;
}

fs::path ImportContext::assetsFolder() const {
    fs::path folder = sourceURL;
    for (std::size_t n = pieces(assetPath).size(); n > 0; --n) folder = folder.parent_path();
    return folder;
}

namespace {

// The Assets folder opened from its parent, itself not a link.
ConfinedFolder openAssets(const fs::path& assets) {
    return ConfinedFolder::open(assets.parent_path()).folder(assets.filename().string());
}

} // namespace

std::vector<uint8_t> ImportContext::data() const {
    // A source of the project is read beneath its Assets folder, so a folder
    // swapped for a link since the scan leads nowhere else.
    fs::path assets = assetsFolder();
    fs::path expected = assets;
    for (const std::string& piece : pieces(assetPath)) expected /= piece;
    if (assetPath.empty() || expected != sourceURL) return readWholeFile(sourceURL);
    return openAssets(assets).read(assetPath);
}

std::optional<AssetID> AssetPathTable::find(std::string_view path) const {
    if (!paths_) return std::nullopt;
    // The renderer looks paths up every frame: reuse one key buffer per
    // thread rather than allocating a string per look-up.
    thread_local std::string key;
    key.assign(path);
    auto found = paths_->find(key);
    if (found == paths_->end()) return std::nullopt;
    return found->second;
}

const AssetPathTable::Map& AssetPathTable::all() const {
    static const Map none;
    return paths_ ? *paths_ : none;
}

std::optional<AssetID> ImportContext::asset(std::string_view relativePath) const {
    return assetsByPath.find(normalizedPath(assetPath, relativePath));
}

std::vector<uint8_t> ImportContext::readDependency(std::string_view relativePath) {
    std::string path = normalizedPath(assetPath, relativePath);
    auto missing = [&] { dependencyLog->record({path, "", -1, 0}); };
    // Exactly the recorded file, beneath Assets and reached without a link,
    // a regular file and no pipe: what the re-import check looks at too.
    std::vector<uint8_t> bytes;
    struct stat st {};
    try {
        fs::path assets = assetsFolder();
        ConfinedFolder folder = openAssets(assets);
        FileDescriptor fd = folder.openForReading(path);
        if (::fstat(fd.get(), &st) != 0) st = {};
        bytes = readToEnd(fd.get(), folder.pathOf(path));
    } catch (const FileError& error) {
        missing();
        if (error.code == ELOOP) throw AssetError::unreadable(path + ": " + error.reason);
        throw;
    } catch (...) {
        missing();
        throw;
    }
    AssetFileStatus status = AssetFileStatus::of(st);
    dependencyLog->record({path, ContentHash::hex(bytes), st.st_mode ? status.size : int64_t(bytes.size()),
                           st.st_mode ? status.modified : 0});
    return bytes;
}

} // namespace quarn

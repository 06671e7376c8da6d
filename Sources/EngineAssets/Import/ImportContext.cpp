#include "EngineAssets/Import/ImportContext.h"

#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Database/AssetFileStatus.h"
#include "EngineAssets/Database/ContentHash.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Files/PathStrings.h"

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

std::vector<uint8_t> ImportContext::data() const { return readWholeFile(sourceURL); }

std::optional<AssetID> AssetPathTable::find(std::string_view path) const {
    if (!paths_) return std::nullopt;
    auto found = paths_->find(std::string(path));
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
    fs::path assets = assetsFolder();
    fs::path file = assets;
    for (const std::string& piece : pieces(path)) file /= piece;
    auto missing = [&] { dependencyLog->record({path, "", -1, 0}); };

    // The recorded path stays inside Assets by its form; a link must not
    // lead the read out of it.
    std::error_code ec;
    fs::path resolvedAssets = fs::weakly_canonical(assets, ec);
    fs::path resolved = ec ? fs::path() : fs::weakly_canonical(file, ec);
    if (ec || !isPathInside(resolved, resolvedAssets)) {
        missing();
        throw AssetError::unreadable(path + ": it lies outside the project's Assets folder");
    }
    std::vector<uint8_t> bytes;
    try {
        bytes = readWholeFile(file);
    } catch (...) {
        missing();
        throw;
    }
    std::optional<AssetFileStatus> status = AssetFileStatus::of(file);
    dependencyLog->record({path, ContentHash::hex(bytes), status ? status->size : int64_t(bytes.size()),
                           status ? status->modified : 0});
    return bytes;
}

} // namespace quarn

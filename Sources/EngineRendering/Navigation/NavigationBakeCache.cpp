/*
 * Keeps baked navigation meshes as compact JSON under their bake key, by giving a general bake
 * cache the settings for this one kind of file. A load runs from stored bytes to decoding, and a
 * store from encoding to writing and pruning. All file and pack access goes through the one member
 * `cache_`, so only the key test, the JSON conversion and the choice of backing are decided here.
 */
#include "EngineRendering/Navigation/NavigationBakeCache.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace quarn {

namespace fs = std::filesystem;

namespace {

// Shared by both constructors, so a folder and a pack apply the same key test and size bound.
const BakeKind navigationKind{
    .extension = NavigationBakeCache::fileExtension,
    .maxFileBytes = NavigationBakeCache::maxFileBytes,
    .isKey = &NavigationBakeCache::isKey,
    .table = &AssetPackManifest::navigation,
    .blobName = "navigation mesh",
    .keyName = "navigation bake key",
    .storeFailure = "Navigation: couldn't cache the navmesh in ",
};

} // namespace

NavigationBakeCache::NavigationBakeCache(fs::path directory) : cache_(navigationKind, std::move(directory)) {}

NavigationBakeCache::NavigationBakeCache(std::shared_ptr<const AssetPack> pack) : cache_(navigationKind, std::move(pack)) {}

std::shared_ptr<NavigationBakeCache> NavigationBakeCache::forAssets(const AssetDatabase& database) {
    // A mounted pack wins outright: the project's library folder is then not consulted, even for a
    // key the pack lacks.
    if (database.pack()) return std::make_shared<NavigationBakeCache>(database.pack());
    return std::make_shared<NavigationBakeCache>(database.project().libraryURL() / std::string(libraryFolder));
}

bool NavigationBakeCache::isKey(std::string_view key) {
    // "0123456789abcdef" passes, while the same digits in capitals or cut to 15 fail. No dot or
    // slash can pass, so a key cannot lead out of the folder.
    return key.size() == 16 &&
           std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::vector<uint8_t>> NavigationBakeCache::packed(const std::string& key) const {
    return cache_.packed(key);
}

std::optional<std::vector<uint8_t>> NavigationBakeCache::bytes(const std::string& key) const { return cache_.bytes(key); }

std::optional<NavMesh> NavigationBakeCache::decode(std::span<const uint8_t> bytes) {
    try {
        return AssetJSON::decodeFile<NavMesh>(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception&) {
        // A decoding exception becomes a plain miss, so callers cannot tell damaged bytes from
        // absent ones.
        return std::nullopt;
    }
}

std::string NavigationBakeCache::encode(const NavMesh& mesh) { return JSONWriter::compact(AssetJSON::value(mesh)); }

std::optional<NavMesh> NavigationBakeCache::load(const std::string& key) const {
    std::optional<std::vector<uint8_t>> stored = bytes(key);
    return stored ? decode(*stored) : std::nullopt;
}

void NavigationBakeCache::store(const NavMesh& mesh, const std::string& key) {
    // The callable holds `mesh` by reference, so it is valid only during this call.
    cache_.store(key, maxFiles, [&] { return encode(mesh); });
}

void NavigationBakeCache::prune() const { cache_.prune(maxFiles); }

std::unordered_map<std::string, fs::path> NavigationBakeCache::files(const fs::path& folder) {
    std::unordered_map<std::string, fs::path> table;
    // Should a key come twice, the later path replaces the earlier one.
    for (auto& [key, path] : BakeCache::files(folder, fileExtension)) table[key] = std::move(path);
    return table;
}

} // namespace quarn

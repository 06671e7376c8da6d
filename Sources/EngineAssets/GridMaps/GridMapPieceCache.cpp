#include "EngineAssets/GridMaps/GridMapPieceCache.h"

#include "EngineAssets/Database/AssetArtifacts.h"
#include "EngineAssets/Database/AssetFileStatus.h"
#include "EngineAssets/Database/ContentHash.h"
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineCore/Files/ConfinedFolder.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <sys/stat.h>

namespace quarn {

namespace fs = std::filesystem;
using Dependency = LibraryIndex::Dependency;

namespace {

void encodePieceDependency(KeyedEncodingContainer c, const Dependency& d) {
    c.encode(d.path, "path");
    c.encode(d.hash, "hash");
    c.encode(d.size, "size");
    c.encode(d.modified, "modified");
}

Dependency decodePieceDependency(KeyedDecodingContainer c) {
    return {c.decode<std::string>("path"), c.decode<std::string>("hash"), c.decode<int64_t>("size"),
            c.decode<double>("modified")};
}

// A recorded path the cache may look at: relative, "/"-separated, with no
// empty, "." or ".." piece, so it stays beneath the Assets folder.
bool isPlainPiecePath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view piece = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

bool keptPieceKind(AssetKind kind) {
    return std::find(GridMapPieceCache::keptKinds.begin(), GridMapPieceCache::keptKinds.end(), kind) !=
           GridMapPieceCache::keptKinds.end();
}

// Rebuilds an asset from a manifest, reading blobs from the folder.
std::optional<ImportedAsset> decodePieceArtifacts(const AssetArtifacts::Manifest& manifest,
                                                  const ConfinedFolder& folder) {
    std::vector<uint8_t> bytes;
    return AssetArtifacts::decode(manifest, [&](const std::string& name) -> std::optional<std::span<const uint8_t>> {
        try {
            bytes = folder.read(name);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        return std::span<const uint8_t>(bytes);
    });
}

} // namespace

void GridMapPieceCache::Key::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(importer, "importer");
    c.encode(version, "version");
    c.encode(settings, "settings");
    encodePieceDependency(c.nestedContainer("source"), source);
    UnkeyedEncodingContainer list = c.nestedUnkeyedContainer("dependencies");
    for (const Dependency& d : dependencies) encodePieceDependency(list.nestedContainer(), d);
}

GridMapPieceCache::Key GridMapPieceCache::Key::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Key key;
    key.importer = c.decode<std::string>("importer");
    key.version = c.decode<int64_t>("version");
    key.settings = c.decode<std::string>("settings");
    key.source = decodePieceDependency(c.nestedContainer("source"));
    UnkeyedDecodingContainer list = c.nestedUnkeyedContainer("dependencies");
    while (!list.isAtEnd()) key.dependencies.push_back(decodePieceDependency(list.nestedContainer()));
    return key;
}

GridMapPieceCache::GridMapPieceCache(fs::path cacheFolder, fs::path assetsRoot)
    : assetsRoot_(std::move(assetsRoot)) {
    cacheFolder = cacheFolder.lexically_normal();
    if (!cacheFolder.has_filename()) cacheFolder = cacheFolder.parent_path();
    directory_ = cacheFolder / "pieces";
    library_ = cacheFolder;
    std::vector<std::string> last;
    for (int i = 0; i < 3 && library_.has_relative_path(); ++i) {
        last.insert(last.begin(), library_.filename().string());
        library_ = library_.parent_path();
    }
    for (const std::string& piece : last) piecesPath_ += piece + "/";
    piecesPath_ += "pieces";
}

GridMapPieceCache::GridMapPieceCache(GridMapPieceCache&&) noexcept = default;
GridMapPieceCache& GridMapPieceCache::operator=(GridMapPieceCache&&) noexcept = default;
GridMapPieceCache::~GridMapPieceCache() = default;

std::optional<GridMapPieceCache> GridMapPieceCache::make(const ImportContext& context, fs::path assetsRoot) {
    if (!context.cacheDirectory) return std::nullopt;
    return GridMapPieceCache(*context.cacheDirectory, std::move(assetsRoot));
}

const ConfinedFolder* GridMapPieceCache::libraryFolder() {
    if (!libraryFolder_) {
        try {
            libraryFolder_ = std::make_unique<ConfinedFolder>(ConfinedFolder::open(library_));
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    return libraryFolder_.get();
}

// Held open once it exists: every own hit reads through it.
const ConfinedFolder* GridMapPieceCache::piecesFolder() {
    if (!piecesFolder_) {
        const ConfinedFolder* library = libraryFolder();
        if (!library) return nullptr;
        try {
            piecesFolder_ = std::make_unique<ConfinedFolder>(library->folder(piecesPath_));
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    return piecesFolder_.get();
}

// Pieces mostly share a folder, so the last one looked in is kept open and
// a source costs one status call.
const ConfinedFolder* GridMapPieceCache::sourceFolder(std::string_view relative) {
    const ConfinedFolder* assets = assetsFolder();
    if (!assets || relative.empty()) return assets;
    if (!sourceFolder_ || sourceFolderPath_ != relative) {
        sourceFolder_.reset();
        try {
            sourceFolder_ = std::make_unique<ConfinedFolder>(assets->folder(relative));
        } catch (const std::exception&) {
            return nullptr;
        }
        sourceFolderPath_ = relative;
    }
    return sourceFolder_.get();
}

const ConfinedFolder* GridMapPieceCache::assetsFolder() {
    if (!assetsFolder_) {
        try {
            assetsFolder_ = std::make_unique<ConfinedFolder>(ConfinedFolder::open(assetsRoot_));
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    return assetsFolder_.get();
}

std::optional<ImportedAsset> GridMapPieceCache::read(const AssetID& id, std::string_view path,
                                                     const AnyAssetImporter& importer, std::string_view settings,
                                                     DependencyLog& log) {
    used_.insert(id.description());
    if (std::optional<ImportedAsset> own = readOwn(id, importer, settings, log)) {
        ++hits_;
        return own;
    }
    if (std::optional<ImportedAsset> stored = readDatabase(id, path, importer, settings, log)) {
        ++databaseHits_;
        return stored;
    }
    ++misses_;
    return std::nullopt;
}

std::optional<std::vector<Dependency>> GridMapPieceCache::allCurrent(const Dependency& source,
                                                                     const std::vector<Dependency>& others) {
    std::vector<Dependency> refreshed;
    refreshed.reserve(others.size() + 1);
    for (std::size_t i = 0; i <= others.size(); ++i) {
        std::optional<Dependency> now = current(i == 0 ? source : others[i - 1]);
        if (!now) return std::nullopt;
        refreshed.push_back(std::move(*now));
    }
    return refreshed;
}

std::optional<ImportedAsset> GridMapPieceCache::readOwn(const AssetID& id, const AnyAssetImporter& importer,
                                                        std::string_view settings, DependencyLog& log) {
    const ConfinedFolder* pieces = piecesFolder();
    if (!pieces) return std::nullopt;
    try {
        // Every file is read through the pieces folder, never through a
        // link, and bounded by `readLimit`.
        const std::string name = id.description();
        auto readEntryFile = [&](const std::string& relative) { return pieces->read(relative, readLimit); };
        std::vector<uint8_t> bytes = readEntryFile(name + "/key.json");
        const Key key = AssetJSON::decodeFile<Key>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (key.importer != importer.name || key.version != importer.version ||
            !utf8::canonicallyEqual(key.settings, settings))
            return std::nullopt;
        std::optional<std::vector<Dependency>> refreshed = allCurrent(key.source, key.dependencies);
        if (!refreshed) return std::nullopt;
        const std::string import = name + "/import/";
        bytes = readEntryFile(import + "import.json");
        const AssetArtifacts::Manifest manifest = AssetJSON::decodeFile<AssetArtifacts::Manifest>(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (manifest.version != 1 || manifest.vertexStride != 64) return std::nullopt;
        std::optional<ImportedAsset> asset = AssetArtifacts::decode(
            manifest, [&](const std::string& blob) -> std::optional<std::span<const uint8_t>> {
                // Blob names are plain names inside the folder, never paths out of it.
                if (blob.empty() || blob == "." || blob == ".." || blob.find('/') != std::string::npos)
                    return std::nullopt;
                bytes = readEntryFile(import + blob);
                return std::span<const uint8_t>(bytes);
            });
        if (!asset) return std::nullopt;
        for (Dependency& d : *refreshed) log.record(std::move(d));
        return asset;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<ImportedAsset> GridMapPieceCache::readDatabase(const AssetID& id, std::string_view path,
                                                             const AnyAssetImporter& importer,
                                                             std::string_view settings, DependencyLog& log) {
    if (!index_) index_ = LibraryIndex::load(library_ / "AssetDatabase.json");
    auto found = index_->assets.find(id.description());
    if (found == index_->assets.end()) return std::nullopt;
    const LibraryIndex::Entry& e = found->second;
    if (e.path != path || e.error || !e.importer || *e.importer != importer.name ||
        e.importerVersion != importer.version || !utf8::canonicallyEqual(e.settings, settings))
        return std::nullopt;
    const Dependency source{e.path, e.sourceHash, e.size, e.modified};
    std::optional<std::vector<Dependency>> refreshed =
        allCurrent(source, e.dependencies ? *e.dependencies : std::vector<Dependency>());
    if (!refreshed) return std::nullopt;
    const ConfinedFolder* library = libraryFolder();
    if (!library) return std::nullopt;
    std::optional<ImportedAsset> asset;
    try {
        const ConfinedFolder artifacts = library->folder("Artifacts/" + id.description());
        std::optional<AssetArtifacts::Manifest> manifest = AssetArtifacts::readManifest(artifacts);
        if (!manifest) return std::nullopt;
        // Blobs of dropped kinds are never read.
        std::erase_if(manifest->objects, [](const AssetArtifacts::Object& o) { return !keptPieceKind(o.kind); });
        asset = decodePieceArtifacts(*manifest, artifacts);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!asset) return std::nullopt;
    for (const Dependency& d : *refreshed) log.record(d);
    const Dependency refreshedSource = refreshed->front();
    refreshed->erase(refreshed->begin());
    write(*asset, id, importer, settings, refreshedSource, *refreshed);
    return asset;
}

std::optional<Dependency> GridMapPieceCache::current(const Dependency& record) {
    if (!isPlainPiecePath(record.path)) return std::nullopt;
    const std::string_view path = record.path;
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const ConfinedFolder* parent = sourceFolder(path.substr(0, nameStart == 0 ? 0 : slash));
    // A link or anything but a regular file counts as missing, as the
    // import context records it; so does a folder on the way that is not
    // there or is a link.
    std::optional<struct stat> status;
    if (parent) status = parent->status(path.substr(nameStart));
    if (!status || !S_ISREG(status->st_mode)) {
        if (record.hash.empty()) return record;
        return std::nullopt;
    }
    if (record.hash.empty()) return std::nullopt;
    const ConfinedFolder* assets = assetsFolder();
    if (!assets) return std::nullopt;
    const AssetFileStatus file = AssetFileStatus::of(*status);
    if (file.size == record.size && file.modified == record.modified) return record;
    try {
        if (willReadContents) willReadContents(record.path);
        if (ContentHash::hexContentsOf(*assets, record.path) != record.hash) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    Dependency refreshed = record;
    refreshed.size = file.size;
    refreshed.modified = file.modified;
    return refreshed;
}

void GridMapPieceCache::write(const ImportedAsset& asset, const AssetID& id, const AnyAssetImporter& importer,
                              std::string_view settings, const Dependency& source,
                              const std::vector<Dependency>& dependencies) {
    const std::string name = id.description();
    used_.insert(name);
    const ConfinedFolder* library = libraryFolder();
    if (!library) return;
    const std::string entryPath = piecesPath_ + "/" + name;
    try {
        library->remove(entryPath);
    } catch (const std::exception&) {
    }
    try {
        const AssetArtifacts::Encoded encoded = AssetArtifacts::encode(slim(asset));
        const ConfinedFolder entry = library->makeFolders(entryPath, ConfinedFolder::InTheWay::replace);
        const ConfinedFolder import = entry.makeFolders("import");
        AssetArtifacts::write(encoded.manifest, encoded.files, import);
        const Key key{importer.name, importer.version, std::string(settings), source, dependencies};
        entry.writeAtomically("key.json", AssetJSON::encode(key));
    } catch (const std::exception&) {
        try {
            library->remove(entryPath);
        } catch (const std::exception&) {
        }
    }
}

void GridMapPieceCache::removeUnused() {
    const ConfinedFolder* library = libraryFolder();
    if (!library) return;
    std::vector<std::string> names;
    try {
        names = library->names(piecesPath_);
    } catch (const std::exception&) {
        return;
    }
    for (const std::string& name : names) {
        if (used_.contains(name)) continue;
        try {
            library->remove(piecesPath_ + "/" + name);
        } catch (const std::exception&) {
        }
    }
}

ImportedAsset GridMapPieceCache::slim(const ImportedAsset& asset) {
    ImportedAsset out;
    out.main = asset.main;
    for (const ImportedObject& object : asset.objects)
        if (keptPieceKind(object.kind())) out.objects.push_back(object);
    return out;
}

} // namespace quarn
